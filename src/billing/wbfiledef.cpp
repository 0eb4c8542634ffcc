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

CtLookupFileObj* WBFileDefObj::openLUFile(int32_t type, int32_t, void* extra) {
    HV_TRACE("WBFileDefObj::openLUFile");
    const uint32_t flags = extra ? uint32_t(*static_cast<const int32_t*>(extra)) : 0;
    CtLookupFileObj* file = nullptr;
    switch (type) {
        case CLIENTID:
            file = new ClientFileObj(uint32_t(flags));
            break;
        case TKPR:
            file = new EmplFileObj(flags);
            break;
        case CATNO:
            file = new CatFileObj(flags);
            break;
        case TCODE:
            file = new TcodeFileObj(flags);
            break;
        case TASKCODE:
            file = new TaskCodeFileObj(flags);
            break;
        case LOCATIONID:
            file = new LocationFileObj(flags);
            break;
        case MACROID:
            file = new TextMacroFileObj(flags);
            break;
        case EMAILTEMPLATE:
            file = new EmailTemplFileObj(flags);
            break;
        case RELPTY:
            // Client names and contact persons are contacts. Looking a name up
            // makes no contact file: records copied before the contacts are
            // converted leave the folder as it was.
            if (!hvFileExists("w9cntact.dat")) return nullptr;
            file = new ContactFileObj(flags);
            break;
        default:
            // No billing file holds codes of this type; the definition's
            // lookup registry then has no file for it.
            return nullptr;
    }
    // A file that a tolerant open could not open serves no lookup.
    if (!file->isOpen()) {
        delete file;
        return nullptr;
    }
    return file;
}

FeeFileDefObj::FeeFileDefObj() : WBFileDefObj(false) { construct(*this, "Fee"); }

CostFileDefObj::CostFileDefObj() : WBFileDefObj(false) { construct(*this, "Cost"); }

PymtFileDefObj::PymtFileDefObj() : WBFileDefObj(false) { construct(*this, "Payment"); }

void LogFileDefObj::addFieldsIndexes() {
    HV_TRACE("LogFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kLogFields);
}

LogFileDefObj& logFileDef() { return wbDef<LogFileDefObj, WBG::Log>(); }
