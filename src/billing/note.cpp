/*
 * Stores client notes by client and type, finds them by that pair, and supplies the hooks through
 * which the 'N' notes are matched with the practice-management journal. A sync pass is set up by
 * syncStepSetup, moved on by stepSync, and compared through the upper-case keys of getSyncKey. The
 * hooks read the shared current record, so the file must have opened and a record must be current.
 */
#include "billing/note.h"

#include <cctype>
#include <cstring>

#include "billing/clientfile.h"
#include "billing/wbcodefile.h"
#include "billing/wblinks.h"
#include "billing/wbregistry.h"
#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

const FldRow kNoteFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .attribs = FLD_MIRROR},
    {.name = "RECORD_TYPE", .desc = "Record Type", .type = CHARVAL},
    {.name = "DESC", .desc = "Note Text", .type = MEMOTEXT, .length = 10500, .attribs = FLD_MIRROR},
};

const IdxRow kNoteIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"RECORD_TYPE"}}},
    {.name = nullptr, .segs = {{"RECORD_TYPE"}, {"CLIENT_ID"}}},
};

std::string upper(std::string text) {
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void NoteFileDefObj::addFieldsIndexes() {
    HV_TRACE("NoteFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kNoteFields);
    addIndexTable(*this, kNoteIndexes);
}

NoteFileDefObj& noteFileDef() { return wbDef<NoteFileDefObj, WBG::Note>(); }

BaseFld& NoteRecObj::clientId() {
    static FldNoCache cache;
    return *fldPtr(cachedFldPhyNo("CLIENT_ID", cache));
}

char NoteRecObj::getRecordType() {
    static FldNoCache cache;
    const char* t = fldPtr(cachedFldPhyNo("RECORD_TYPE", cache))->cvtToStr();
    // A missing text gives the zero character, which matches no note type.
    return t ? t[0] : '\0';
}

void NoteRecObj::setRecordType(char type) {
    static FldNoCache cache;
    const char text[2] = {type, '\0'};
    fldPtr(cachedFldPhyNo("RECORD_TYPE", cache))->cvtFromStr(text);
}

std::string NoteRecObj::getDesc() {
    BaseFld* f = fldPtr("DESC");
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}

NoteFileObj::NoteFileObj(ClientFileObj* clientFile, uint32_t flags)
    : WBClientSyncFileObj(clientFile, "Note File") {
    HV_TRACE("NoteFileObj::NoteFileObj");
    wbcode::setUpMirror(*this, "KQTIMER", "Note File", true);
    def_ = &noteFileDef();
    // Variable-length records suit the note text, which may run to 10500.
    openFile("w9note", flags | CT_OPEN_VARLEN);
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<NoteRecObj>(*def_);
    rec_ = record_.get();
}

NoteFileObj::~NoteFileObj() {
    // The mirror file is let go while this object's record still exists.
    mirFile[0].reset();
    rec_ = nullptr;
    record_.reset();
}

int NoteFileObj::searchType(BaseFld& clientId, char type) {
    HV_TRACE("NoteFileObj::searchType");
    if (!rec_) return 0;
    const int previous = setIndex(1);
    // The key parts follow index 1, client id and then type; another order would not match the
    // index.
    bko.reset();
    clientId.appendBko(&bko);
    bko + type;
    const bool found = searchRecord(0);
    // The caller's index is put back, whether or not the note was found.
    setIndex(previous);
    return found ? 1 : 0;
}

int NoteFileObj::searchType(char type) {
    // The client record's field 1 serves as the id, so a client must be current.
    if (!clientFile_ || !clientFile_->rec() || !clientFile_->hasCurrent()) return 0;
    return searchType(*clientFile_->rec()->fldPtr(1), type);
}

void NoteFileObj::openMirrorFile(int index) { wbcode::openMirror(*this, index, "KQTIMER", 0); }

int NoteFileObj::searchMirrorFile(int index, int) {
    SyncFileObj* journal = mirFile[index].get();
    PracticeLinks* links = practiceLinks();
    if (!journal || !links) return 0;
    // The journal search gets the id in upper case, the same form getSyncKey hands out.
    return links->searchW9Case(*journal, upper(record_->clientId().cvtToStr())) ? 1 : 0;
}

bool NoteFileObj::syncFilter() { return record_ && record_->getRecordType() == 'N'; }

int NoteFileObj::newRecord(CtRecObj& src) {
    const int result = SyncFileObj::newRecord(src);
    // Set after the base call, so that the type is 'N' whatever that call left in the record.
    record_->setRecordType('N');
    return result;
}

std::string NoteFileObj::mainKeyDesc() {
    return std::string("Notes for Client ID: ") + record_->clientId().cvtToStr();
}

std::string NoteFileObj::mirSrchKey() { return record_->clientId().cvtToStr(); }

void NoteFileObj::syncStepSetup() {
    // Index 2 begins with the record type, so the single key part 'N' confines the steps to those
    // notes, in client order.
    setIndex(2);
    changeSet(0);
    bko.reset();
    bko + 'N';
}

bool NoteFileObj::stepSync() { return stepSet(CT_NEXT); }

void NoteFileObj::getSyncKey(std::string* key) {
    if (key) *key = upper(record_->clientId().cvtToStr());
}

int NoteFileObj::syncKeyCompare(const uint8_t* a, const uint8_t* b) {
    // Both keys must end in a zero byte, as strcmp reads up to it.
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}
