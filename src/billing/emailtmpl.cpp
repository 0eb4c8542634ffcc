/*
 * Lays out the e-mail template file and gives the two operations its users need: opening it and
 * finding a template by id. The constructor takes the shared definition, opens the file, checks
 * its version and only then creates the record. searchMain reads into that record, so the record a
 * caller holds changes with each successful search.
 */
#include "billing/emailtmpl.h"

#include <string>

#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

const FldRow kTemplFields[] = {
    {.name = "TEMPLATE_ID", .desc = "Template Id", .type = EMAILTEMPLATE},
    {.name = "DESCRIPTION", .desc = "Description", .type = ALPHATEXT, .length = 51},
    {.name = "FROM_NAME", .desc = "From Name", .type = ALPHATEXT, .length = 51},
    {.name = "FROM_ADDRESS", .desc = "From Address", .type = EMAILADDR, .length = 101},
    {.name = "REPLY_TO_ADDRESS", .desc = "Reply To Address", .type = EMAILADDR, .length = 101},
    {.name = "CC_ADDRESS", .desc = "Cc Address", .type = EMAILADDR, .length = 1001},
    {.name = "BCC_ADDRESS", .desc = "Bcc Address", .type = EMAILADDR, .length = 1001},
    {.name = "SUBJECT", .desc = "Subject", .type = ALPHATEXT, .length = 200},
    {.name = "BODY", .desc = "Body", .type = MEMOTEXT, .length = 45001},
};

const IdxRow kTemplIndexes[] = {
    {.name = nullptr, .segs = {{"TEMPLATE_ID"}}},
};

constexpr uint32_t kVarLenRecords = 0x400;
constexpr uint32_t kTolerantOpen = 0x4000;
constexpr const char* kTemplFile = "w9etmplt";

}  // namespace

EmailTemplFileDefObj::EmailTemplFileDefObj() { fileDesc = "E-mail Template"; }

void EmailTemplFileDefObj::addFieldsIndexes() {
    HV_TRACE("EmailTemplFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kTemplFields);
    addIndexTable(*this, kTemplIndexes);
}

EmailTemplFileDefObj& emailTemplFileDef() { return wbDef<EmailTemplFileDefObj, WBG::EmailTempl>(); }

EmailTemplFileObj::EmailTemplFileObj(uint32_t flags) {
    HV_TRACE("EmailTemplFileObj::EmailTemplFileObj");
    def_ = &emailTemplFileDef();
    openFile(kTemplFile, flags | kVarLenRecords);
    // A tolerant open that fails leaves record_ and rec_ null, and searchMain answers false in
    // that state.
    if ((flags & kTolerantOpen) && !isOpen()) return;
    checkFileVers(16, 0, 0, 164, 4);
    record_ = std::make_unique<EmailTemplRecObj>(*def_);
    rec_ = record_.get();
}

EmailTemplFileObj::~EmailTemplFileObj() {
    rec_ = nullptr;
    record_.reset();
}

bool EmailTemplFileObj::searchMain(const char* id) {
    HV_TRACE("EmailTemplFileObj::searchMain");
    if (!id || !isOpen() || !rec_) return false;
    // The id as the field stores it: cut to its width less one, without
    // trailing blanks.
    const FldDefObj* fd = def_->getFldPhy(1);
    std::string key(id);
    // The cut comes before the trim, so a blank exposed at the new end goes too: at width 11, a
    // 15-character id keeps 10 characters, less any trailing blanks.
    if (fd && key.size() >= size_t(fd->length)) key.resize(size_t(fd->length - 1));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // The caller's index is put back whether or not the id was found.
    const int previous = setIndex(1);
    bko.reset();
    bko + key;
    const bool found = searchRecord(0);
    setIndex(previous);
    return found;
}
