/*
 * Builds the field and index tables of three code files and the file objects that search them and
 * billing's copies of them. Each constructor sets the mirror switches first and then makes a
 * record object, unless the open was raw or gave no definition. A search in the file itself moves
 * to index 1, builds the key in bko and puts the caller's index back. A mirror search needs
 * openMirrorFile before it and takes its key from the text given or, when that is empty, from the
 * current record. For the client and user pairs, the user id is scrambled before it goes into a
 * key of the file itself.
 */
#include "practice/kqsecure.h"

#include <cstring>

#include "billing/clientfile.h"
#include "billing/codefiles.h"
#include "billing/secclnt.h"
#include "practice/kqbillmirror.h"
#include "practice/kqfilemgr.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// The name Location_ID is used again as text in kLocIndexes and in searchMirrorFile, so a rename
// has to be made in all three places.
const FldRow kLocFields[] = {
    {.name = "Location_ID",
     .desc = "Location ID",
     .type = LOCATIONID,
     .length = 9,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_LOC},
    {.name = "Description", .desc = "Description", .type = ALPHATEXT, .length = 41, .attribs = 0x4002},
};
const IdxRow kLocIndexes[] = {
    {.name = "Location ID", .desc = "Location ID", .attribs = IDX_PROGRAM, .segs = {{"Location_ID"}}},
};

const FldRow kMacroFields[] = {
    {.name = "Macro_Text",
     .desc = "Macro Text",
     .type = MACROID,
     .length = 11,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_MACRO},
    {.name = "Full_Text", .desc = "Full Text", .type = MEMOTEXT, .length = 1024, .attribs = 0x4002},
};
const IdxRow kMacroIndexes[] = {
    {.name = "Macro", .desc = "Macro ID", .attribs = IDX_PROGRAM, .segs = {{"Macro_Text"}}},
};

// The length of User_ID also sets the size of a search key: the constructor of KQSecCaseFileObj
// reads it into userIdLen_, the number of scrambled bytes that scrambledUser returns.
const FldRow kSecCaseFields[] = {
    {.name = "Client_ID",
     .desc = "Client ID",
     .type = CLIENTID,
     .length = 13,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_CLIENT},
    {.name = "User_ID",
     .desc = "User ID",
     .type = USERID,
     .length = 9,
     .attribs = 0xc4003,
     .lookupNo = KQ_FILE_USER},
};
// The same pair in both orders. searchCase uses index 1 and appends the client before the user, so
// the first row has to keep its place and its segment order.
const IdxRow kSecCaseIndexes[] = {
    {.name = "Client_User",
     .desc = "For Internal Use",
     .attribs = IDX_PROGRAM,
     .segs = {{"Client_ID"}, {"User_ID"}}},
    {.name = "User_Client",
     .desc = "For Internal Use",
     .attribs = IDX_PROGRAM,
     .segs = {{"User_ID"}, {"Client_ID"}}},
};

// Mirror settings of a code file copied by billing: one mirror system (or
// none), on while billing is installed and the file is not itself opened as
// billing's mirror.
void setMirror(KQFileObj& file, int32_t systems, uint32_t openFlags) {
    file.fileMgr = &kqFileManager();
    file.syncCount = systems;
    file.syncSw[0] = gv->gvWBInstalled != 0 && !(openFlags & KQ_OPEN_NO_SYNC) ? 1 : 0;
}

bool exactSearch(KQFileObj& file, const char* text) {
    if (!text || !file.isOpen()) return false;
    // The key buffer and the chosen index belong to the file object and outlive this call. The old
    // key is therefore cleared first, and the index is restored whether or not a record was found.
    const int previous = file.setIndex(1);
    file.bko.reset();
    file.bko + text;
    const bool found = file.searchRecord(0);
    file.setIndex(previous);
    return found;
}

}  // namespace

KQLocFileDefObj::KQLocFileDefObj() : KQFileDefObj(true) { fileDesc = "Location"; }
void KQLocFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kLocFields);
    addIndexTable(*this, kLocIndexes);
}

KQTextMacroFileDefObj::KQTextMacroFileDefObj() : KQFileDefObj(true) { fileDesc = "Text Macro"; }
void KQTextMacroFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kMacroFields);
    addIndexTable(*this, kMacroIndexes);
}

KQSecCaseFileDefObj::KQSecCaseFileDefObj() : KQFileDefObj(false) { fileDesc = "Secure Client"; }
void KQSecCaseFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kSecCaseFields);
    addIndexTable(*this, kSecCaseIndexes);
}

// ---------------------------------------------------------------- location, macro

KQLocFileObj::KQLocFileObj(uint32_t openFlags) : KQFileObj(0, KQ_FILE_LOC, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQLocFileObj::KQLocFileObj");
    // Locations come from billing only: billing's location file carries its
    // changes here, none go back.
    setMirror(*this, 0, openFlags);
    // A quiet open that failed stops here without making a record object. The mirror settings are
    // already in place by then, as they are for raw opens, which stop at the next test.
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    if ((openFlags & KQ_OPEN_RAW) || !fileDef()) return;
    setRecord(std::make_unique<KQLocRecObj>(this, fileDef()));
}

bool KQLocFileObj::searchLocation(const char* locationId) { return exactSearch(*this, locationId); }

KQTextMacroFileObj::KQTextMacroFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_MACRO, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQTextMacroFileObj::KQTextMacroFileObj");
    setMirror(*this, 1, openFlags);
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    if ((openFlags & KQ_OPEN_RAW) || !fileDef()) return;
    setRecord(std::make_unique<KQTextMacroRecObj>(this, fileDef()));
}

bool KQTextMacroFileObj::searchMacro(const char* macroId) { return exactSearch(*this, macroId); }

// ---------------------------------------------------------------- secure clients

KQSecCaseFileObj::KQSecCaseFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_SECCAS, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQSecCaseFileObj::KQSecCaseFileObj");
    setMirror(*this, 1, openFlags);
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    if ((openFlags & KQ_OPEN_RAW) || !fileDef()) return;
    setRecord(std::make_unique<KQSecCaseRecObj>(this, fileDef()));
    // The order matters: scrambledUser works through rec() and userIdLen_, so the record and the
    // field length must be set before the current user's id is scrambled. The key is made once, so
    // a later change of gvUserId does not reach it.
    if (const FldDefObj* fd = fileDef()->searchFldName("USER_ID")) userIdLen_ = fd->length;
    myUserKey_ = scrambledUser(gv->gvUserId.c_str());
}

// Returns a block of exactly userIdLen_ bytes. The explicit length keeps zero bytes inside the
// scrambled id, which a plain C string copy would cut off. For a User_ID length of 9 the
// conversion is given 8 and 9, and 9 bytes are copied. A record must exist; null is treated as an
// empty id.
std::string KQSecCaseFileObj::scrambledUser(const char* userId) {
    const char* stored = rec()->asciiToEncrypt(userId ? userId : "", userIdLen_ - 1, userIdLen_);
    return std::string(stored, size_t(userIdLen_));
}

bool KQSecCaseFileObj::searchCase(const ClientIdFld& clientId, const char* userId) {
    HV_TRACE("KQSecCaseFileObj::searchCase");
    if (!isOpen() || !rec()) return false;
    // Only a null user id stands for the current user. An empty string is scrambled and searched
    // like any other id.
    const std::string user = userId ? scrambledUser(userId) : myUserKey_;
    const int previous = setIndex(1);
    bko.reset();
    ClientIdFld id(clientId);
    id.appendBko(&bko);
    // The parts follow the segments of index 1, client and then user. addBuffer is told no length,
    // so the string has to hold the whole scrambled field.
    bko.addBuffer(user.data());
    const bool found = searchRecord(0);
    setIndex(previous);
    return found;
}

bool KQSecCaseFileObj::searchMain(const char* text) {
    const std::string all = text ? text : "";
    // "SMITH,JD" gives client SMITH and user JD. Without a comma the whole text is the client and
    // the user is an empty string, not null, so searchCase does not fall back to the current user.
    const size_t comma = all.find(',');
    ClientIdFld id(all.substr(0, comma).c_str());
    const std::string user = comma == std::string::npos ? std::string() : all.substr(comma + 1);
    return searchCase(id, user.c_str());
}

std::string KQSecCaseFileObj::mainKeyDesc() {
    return std::string(fmt("Client: %s  User: %s", kqFldText(*rec(), "Client_ID").c_str(),
                           kqFldText(*rec(), "User_ID").c_str())
                           .c_str());
}

// Joins the pair in the form that searchMain and searchMirrorFile split again at the first comma.
// A record must exist.
std::string KQSecCaseFileObj::mirSrchKey() {
    return kqFldText(*rec(), "Client_ID") + "," + kqFldText(*rec(), "User_ID");
}

// ---------------------------------------------------------------- billing mirrors

void KQLocFileObj::openMirrorFile(int index) {
    if (index == 0) kqSetBillingMirror(*this, 0, std::make_unique<LocationFileObj>(0));
}
// The second argument is not used. The empty text makes the other overload take the key from the
// current record.
int KQLocFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }
int KQLocFileObj::searchMirrorFile(int index, const std::string& keyText) {
    // An index other than 0, a mirror not yet opened and a mirror of another class all end as a
    // null pointer and give 0.
    auto* billing = index == 0 ? dynamic_cast<LocationFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing || (keyText.empty() && !rec())) return 0;
    return billing->searchLocation(keyText.empty() ? kqFldText(*rec(), "Location_ID") : keyText) == 1 ? 1 : 0;
}

void KQTextMacroFileObj::openMirrorFile(int index) {
    if (index == 0) kqSetBillingMirror(*this, 0, std::make_unique<TextMacroFileObj>(0));
}
int KQTextMacroFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }
int KQTextMacroFileObj::searchMirrorFile(int index, const std::string& keyText) {
    auto* billing = index == 0 ? dynamic_cast<TextMacroFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing || (keyText.empty() && !rec())) return 0;
    return billing->searchMacro(keyText.empty() ? kqFldText(*rec(), "Macro_Text") : keyText) == 1 ? 1 : 0;
}

void KQSecCaseFileObj::openMirrorFile(int index) {
    // A mirror that is already open is kept, so no second pair of billing files is built.
    if (index != 0 || mirFile[0]) return;
    auto clients = std::make_unique<ClientFileObj>(0);
    // The pair file is built on a raw pointer to the client file, which must therefore live as
    // long as the pair file does. Both are handed over together.
    auto pairs = std::make_unique<SecClntFileObj>(clients.get(), 0);
    kqSetBillingMirror(*this, 0, std::move(pairs), std::move(clients));
}
int KQSecCaseFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }
int KQSecCaseFileObj::searchMirrorFile(int index, const std::string& keyText) {
    auto* billing = index == 0 ? dynamic_cast<SecClntFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing || (keyText.empty() && !rec())) return 0;
    std::string client = keyText.empty() ? kqFldText(*rec(), "Client_ID") : keyText;
    std::string user = keyText.empty() ? kqFldText(*rec(), "User_ID") : std::string();
    // A given text replaces both parts of the record's pair: "SMITH,JD" searches for SMITH and JD,
    // while "SMITH" searches with an empty user. The user id goes to billing's search as it is,
    // without scrambledUser.
    if (!keyText.empty()) {
        const size_t comma = keyText.find(',');
        client = keyText.substr(0, comma);
        if (comma != std::string::npos) user = keyText.substr(comma + 1);
    }
    ClientIdFld id(client.c_str());
    return billing->searchClient(id, user.c_str()) == 1 ? 1 : 0;
}

int kqSearchSecureCase(SyncFileObj& file, const std::string& clientId, const std::string& userId) {
    auto* cases = dynamic_cast<KQSecCaseFileObj*>(&file);
    if (!cases) return 0;
    ClientIdFld id(clientId.c_str());
    // An empty user id becomes null here and so means the user current at opening, unlike in
    // searchMain, where it stays an empty id. A file of another class gives 0, the same as a pair
    // not found.
    return cases->searchCase(id, userId.empty() ? nullptr : userId.c_str()) ? 1 : 0;
}
