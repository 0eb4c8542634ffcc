#include "billing/wbfiledef.h"

#include "billing/category.h"
#include "billing/clientfile.h"
#include "billing/codefiles.h"
#include "billing/contact.h"
#include "billing/emailtmpl.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "billing/wbezeval.h"
#include "billing/wbregistry.h"

#include "files/hvfileutil.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

const FldRow kLogFields[] = {
    {.name = "CURRENT_MONTH", .desc = "Current Month", .type = SHORTVAL},
    {.name = "CURRENT_YEAR", .desc = "Current Year", .type = SHORTVAL},
    {.name = "UPDATE_IN_PROGRESS", .desc = "Update In Progress", .type = BOOLVAL},
    {.name = "LAST_MTD_CLEAR_DATE", .desc = "Last MTD Clear Date", .type = DATEVAL},
    {.name = "LAST_YTD_CLEAR_DATE", .desc = "Last YTD Clear Date", .type = DATEVAL},
    {.name = "UNUPDATE_IN_PROGRESS", .desc = "Un-Update In Progress", .type = BOOLVAL},
    {.name = "EMPL_PROD_DATE", .desc = "Empl Prod Date", .type = DATEVAL},
    {.name = "CAT_PROD_DATE", .desc = "Cat Prod Date", .type = DATEVAL},
    {.name = "RECPT_ALLOC_DATE", .desc = "Recpt Alloc Date", .type = DATEVAL},
    {.name = "BEGINING_STMT_NUMBER", .desc = "Beginning Stmt Number", .type = LONGVAL},
    {.name = "END_STMT_NUMBER", .desc = "End Stmt Number", .type = LONGVAL},
};

// The settings every definition on the billing base is built with.
void construct(WBFileDefObj& def, const char* title) {
    def.extHdrSw = true;
    def.fileDesc = title;
}

}  // namespace

std::unique_ptr<CtRecEvaluator> WBFileDefObj::createEzEval() { return std::make_unique<WBEzEval>(); }

namespace {

// The billing file that holds the codes of each kind of lookup field.
struct LookupKind {
    int32_t type;
    FileDefObj& (*def)();
    CtLookupFileObj* (*open)(uint32_t flags);
};

template <class File>
CtLookupFileObj* openAs(uint32_t flags) {
    return new File(flags);
}

template <class Def, Def& (*Get)()>
FileDefObj& defAs() {
    return Get();
}

const LookupKind kLookupKinds[] = {
    {CLIENTID, &defAs<ClientFileDefObj, clientFileDef>, &openAs<ClientFileObj>},
    {TKPR, &defAs<EmplFileDefObj, emplFileDef>, &openAs<EmplFileObj>},
    {CATNO, &defAs<CatFileDefObj, catFileDef>, &openAs<CatFileObj>},
    {TCODE, &defAs<TcodeFileDefObj, tcodeFileDef>, &openAs<TcodeFileObj>},
    {TASKCODE, &defAs<TaskCodeFileDefObj, taskCodeFileDef>, &openAs<TaskCodeFileObj>},
    {LOCATIONID, &defAs<LocationFileDefObj, locationFileDef>, &openAs<LocationFileObj>},
    {MACROID, &defAs<TextMacroFileDefObj, textMacroFileDef>, &openAs<TextMacroFileObj>},
    {EMAILTEMPLATE, &defAs<EmailTemplFileDefObj, emailTemplFileDef>, &openAs<EmailTemplFileObj>},
    // Client names and contact persons are contacts.
    {RELPTY, &defAs<ContactFileDefObj, contactFileDef>, &openAs<ContactFileObj>},
};

// No billing file holds codes of any other type; the definition's lookup
// registry then has no file for it.
const LookupKind* lookupKind(int32_t type) {
    for (const LookupKind& kind : kLookupKinds)
        if (kind.type == type) return &kind;
    return nullptr;
}

}  // namespace

CtLookupFileObj* WBFileDefObj::openLUFile(int32_t type, int32_t, void* extra) {
    HV_TRACE("WBFileDefObj::openLUFile");
    const uint32_t flags = extra ? uint32_t(*static_cast<const int32_t*>(extra)) : 0;
    const LookupKind* kind = lookupKind(type);
    if (!kind) return nullptr;
    // Looking a name up makes no contact file: records copied before the
    // contacts are converted leave the folder as it was.
    if (type == RELPTY && !hvFileExists("w9cntact.dat")) return nullptr;
    CtLookupFileObj* file = kind->open(flags);
    // A file that a tolerant open could not open serves no lookup.
    if (!file->isOpen()) {
        delete file;
        return nullptr;
    }
    return file;
}

FileDefObj* WBFileDefObj::getLUFileDef(int32_t type, int32_t) {
    const LookupKind* kind = lookupKind(type);
    return kind ? &kind->def() : nullptr;
}

FeeFileDefObj::FeeFileDefObj() : WBFileDefObj(false) { construct(*this, "Fee"); }

CostFileDefObj::CostFileDefObj() : WBFileDefObj(false) { construct(*this, "Cost"); }

PymtFileDefObj::PymtFileDefObj() : WBFileDefObj(false) { construct(*this, "Payment"); }

void LogFileDefObj::addFieldsIndexes() {
    HV_TRACE("LogFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kLogFields);
}

LogFileDefObj& logFileDef() { return wbDef<LogFileDefObj, WBG::Log>(); }
