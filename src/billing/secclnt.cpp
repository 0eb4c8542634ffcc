/*
 * Lays out the table of client and user pairs, opens it with its mirror, and answers whether a
 * user may see a client. User ids are compared in scrambled form, so each search key passes
 * through the same helper, which cuts the id to the field before scrambling it. The pair search
 * runs on the first index and the cache loader on the second. For the mirror, one method writes a
 * record's pair as a comma-joined text and another splits such a text again to search the practice
 * copy.
 */
#include "billing/secclnt.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "billing/clientfile.h"
#include "billing/wbcodefile.h"
#include "billing/wblinks.h"
#include "billing/wbregistry.h"
#include "records/deftable.h"
#include "records/fldscramble.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

const FldRow kSecClntFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .attribs = FLD_MIRROR},
    {.name = "USER_ID", .desc = "User Id", .type = USERID, .attribs = FLD_MIRROR | FLD_ENCRYPTED},
};

// The first index finds one exact pair; the second puts the user first, so that a user id alone is
// enough to walk all of that user's clients.
const IdxRow kSecClntIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"USER_ID"}}},
    {.name = nullptr, .segs = {{"USER_ID"}, {"CLIENT_ID"}}},
};

// The stored form of a user id in a field of that length.
std::string scrambled(const std::string& userId, int32_t fieldLen) {
    // Keeps at most one character less than the field length: with a length of 9, a 12-character
    // id is cut to 8. The inner max turns a length of 0 into 0 characters, where -1 cast to size_t
    // would become a huge count.
    const size_t n = std::min(userId.size(), size_t(std::max(fieldLen - 1, 0)));
    return scrambleFieldText(userId.c_str(), n);
}

std::string textOf(BaseFld& fld) {
    const char* t = fld.cvtToStr();
    return t ? t : "";
}

}  // namespace

void SecClntFileDefObj::addFieldsIndexes() {
    HV_TRACE("SecClntFileDefObj::addFieldsIndexes");
    fileDesc = globalsWB().gvClientPrompt + " Security";
    addFieldTable(*this, kSecClntFields);
    addIndexTable(*this, kSecClntIndexes);
}

SecClntFileDefObj& secClntFileDef() { return wbDef<SecClntFileDefObj, WBG::SecClnt>(); }

SecClntFileObj::SecClntFileObj(ClientFileObj* clientFile, uint32_t flags)
    : WBClientSyncFileObj(clientFile, "Secure Client File") {
    HV_TRACE("SecClntFileObj::SecClntFileObj");
    wbcode::setUpMirror(*this, "KQSECCAS", "Secure Client File", true);
    def_ = &secClntFileDef();
    openFile("w9seccas", flags);
    // After a failed tolerant open no record is attached, which is why searchClient tests rec_
    // first.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<SecClntRecObj>(*def_);
    rec_ = record_.get();
    // A raw open stops here with its record attached but hasCurrentUser_ still false, so searches
    // must then name a user.
    if (flags & CT_OPEN_RAW) return;
    userIdLen_ = def_->getFldLen("USER_ID");
    currentUser_ = scrambled(gv->gvUserId, userIdLen_);
    hasCurrentUser_ = true;
}

SecClntFileObj::~SecClntFileObj() {
    // The mirror goes first, and rec_ is cleared before its owner frees the record, so the base
    // destructor sees no dangling pointer.
    mirFile[0].reset();
    rec_ = nullptr;
    record_.reset();
}

int SecClntFileObj::searchClient(BaseFld& clientId, const char* userId) {
    HV_TRACE("SecClntFileObj::searchClient");
    if (!rec_) return 0;
    // A file opened raw knows no current user: nothing to search for.
    if (!userId && !hasCurrentUser_) return 0;
    const int previous = setIndex(1);
    bko.reset();
    clientId.appendBko(&bko);
    // currentUser_ was scrambled at opening and must not be scrambled again; a user id passed in
    // is plain text.
    const std::string user = userId ? scrambled(userId, def_->getFldLen("USER_ID")) : currentUser_;
    bko + user;
    const bool found = searchRecord(0);
    // The caller's index is put back whether or not the pair was found.
    setIndex(previous);
    return found ? 1 : 0;
}

void SecClntFileObj::openMirrorFile(int index) { wbcode::openMirror(*this, index, "KQSECCAS", 0); }

int SecClntFileObj::searchMirrorFile(int index, int) {
    SyncFileObj* copy = mirFile[index].get();
    PracticeLinks* links = practiceLinks();
    if (!copy || !links) return 0;
    return links->searchCase(*copy, textOf(rec_->fldRef("CLIENT_ID")), textOf(rec_->fldRef("USER_ID"))) ? 1
                                                                                                        : 0;
}

int SecClntFileObj::searchMirrorFile(int index, const std::string& keyText) {
    SyncFileObj* copy = mirFile[index].get();
    PracticeLinks* links = practiceLinks();
    if (!copy || !links) return 0;
    // Splits at the first comma: "ABC,JDOE" gives client ABC and user JDOE. Without a comma the
    // whole text is the client and the user is empty.
    const size_t comma = keyText.find(',');
    ClientIdFld client;
    client.cvtFromStr(keyText.substr(0, comma).c_str());
    const std::string user = comma == std::string::npos ? std::string() : keyText.substr(comma + 1);
    return links->searchCase(*copy, textOf(client), user) ? 1 : 0;
}

std::string SecClntFileObj::mainKeyDesc() {
    return "Client: " + textOf(rec_->fldRef("CLIENT_ID")) + "  User: " + textOf(rec_->fldRef("USER_ID"));
}

std::string SecClntFileObj::mirSrchKey() {
    return textOf(rec_->fldRef("CLIENT_ID")) + "," + textOf(rec_->fldRef("USER_ID"));
}

void WBSecureClientCache::loadCacheFromFile(const std::string& userId) {
    HV_TRACE("WBSecureClientCache::loadCacheFromFile");
    SecClntFileObj file(nullptr, 0);
    if (!file.isOpen() || !file.rec()) return;
    file.changeSet(0);
    file.setIndex(2);
    file.bko.reset();
    // The key holds the user id alone, the leading segment of index 2, so the loop runs through
    // that user's pairs.
    file.bko + scrambled(userId, file.fileDef()->getFldLen("USER_ID"));
    file.clearRecord();
    while (file.stepSet(CT_NEXT)) {
        std::string id = textOf(file.rec()->fldRef("CLIENT_ID"));
        for (char& c : id) c = char(std::toupper(static_cast<unsigned char>(c)));
        addValidClient(id, userId);
    }
}

WBSecureClientCache& getWBSecureClientCache() {
    return wbGlobals().get<WBSecureClientCache>(WBG::SecureCache);
}
