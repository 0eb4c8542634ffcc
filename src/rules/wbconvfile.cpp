#include "rules/wbconvfile.h"
#include "rules/wbcustomconv.h"

#include <algorithm>
#include <functional>

#include "billing/archfile.h"
#include "billing/billto.h"
#include "billing/category.h"
#include "billing/client.h"
#include "billing/codefiles.h"
#include "billing/contact.h"
#include "billing/emailtmpl.h"
#include "billing/funds.h"
#include "billing/glamap.h"
#include "billing/ledger.h"
#include "billing/merchant.h"
#include "billing/note.h"
#include "billing/productivity.h"
#include "billing/rates.h"
#include "billing/secclnt.h"
#include "billing/split.h"
#include "billing/stmtdetail.h"
#include "billing/stmtfiles.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "billing/trustlink.h"
#include "billing/verif.h"
#include "billing/verifdefs.h"
#include "billing/wbfiledef.h"
#include "billing/wbglobals.h"
#include "conversion/convlog.h"
#include "engine/datafile.h"
#include "files/hvfileutil.h"
#include "ledgers/apcost.h"
#include "platform/paths.h"
#include "records/auditfile.h"
#include "records/genericfile.h"
#include "rules/contactcopies.h"
#include "rules/managers.h"
#include "rules/scconvfile.h"
#include "runtime/trace.h"

namespace {

bool sameNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

// One row of the billing file table.
struct WBFileRow {
    const char* name;
    std::function<std::unique_ptr<FileDefObj>()> make;
    const char* title;  // null: the definition's own
    bool extHeader = false;
    bool huge = false;
};

template <class T, class... Args>
std::function<std::unique_ptr<FileDefObj>()> def(Args... args) {
    return [=] { return std::unique_ptr<FileDefObj>(new T(args...)); };
}

// The order is the order of conversion: the funds file comes before the
// archive, whose new WIP numbers continue the funds file's serial numbers, and
// the client file before the files that read it.
const std::vector<WBFileRow>& wbFileTable() {
    static const std::vector<WBFileRow> rows = {
        {"w9q9cost", def<APCostFileDefObj>(), "AP Cost Link"},
        {"w9fund", def<FundFileDefObj>(), nullptr, true},
        {"w9arch", def<ArchFileDefObj>(), "Archive"},
        {"w9bfreq", def<BillFreqFileDefObj>(), "Billing Frequency"},
        {"w9cat", def<CatFileDefObj>(), "Category"},
        {"w9catpr", def<ProdFileDefObj>(true), nullptr},
        {"w9client", def<ClientFileDefObj>(), nullptr, true},
        {"w9billto", def<BilltoFileDefObj>(), "Bill To"},
        {"w9clntct", def<ClntCustFileDefObj>(), nullptr},
        {"w9clrate", def<ClntRateFileDefObj>(), nullptr},
        {"w9cntact", def<ContactFileDefObj>(), "Contact"},
        {"w9cost", def<CostFileDefObj>(), nullptr},
        {"w9costrt", def<CostRateFileDefObj>(), "Cost Rate"},
        {"w9cprod", def<OptProdFileDefObj>(true), nullptr},
        {"w9empl", def<EmplFileDefObj>(), nullptr},
        {"w9emplpr", def<ProdFileDefObj>(false), nullptr},
        {"w9emplra", def<RATkRuleFileDefObj>(), nullptr},
        {"w9etmplt", def<EmailTemplFileDefObj>(), "E-mail Template"},
        {"w9fee", def<FeeFileDefObj>(), nullptr},
        {"w9glamap", def<GLAcctMapFileDefObj>(), "KDR Integration Setup"},
        {"w9ldgal", def<LedgerAllocFileDefObj>(), "Ledger Allocation"},
        {"w9ledger", def<LedgerFileDefObj>(), "Ledger", true},
        {"w9loc", def<LocationFileDefObj>(), "Location"},
        {"w9macro", def<TextMacroFileDefObj>(), "Text Macro"},
        {"w9note", def<NoteFileDefObj>(), "Note"},
        {"w9pymt", def<PymtFileDefObj>(), nullptr},
        {"w9qbpymt", def<QBPymtFileDefObj>(), "QuickBooks Pymt G/L"},
        {"w9seccas", def<SecClntFileDefObj>(), nullptr},
        {"w9split", def<SplitFileDefObj>(), "Split Fee"},
        {"w9stcode", def<StmtCodeFileDefObj>(), "Statement Template"},
        {"w9stdtal", def<StmtDetailAllocFileDefObj>(), "Statement Detail Allocation"},
        {"w9stmtdt", def<StmtDetailFileDefObj>(), "Statement Detail"},
        {"w9stnote", def<GlobalNoteFileDefObj>(), "Statement Notes"},
        {"w9strack", def<StmtTrackFileDefObj>(), "Pre-Bill Tracking"},
        {"w9synckq", def<AuditFileDefObj>(), "Record History", false, true},
        {"w9f9clnt", def<ClientTrustFileDefObj>(), nullptr},
        {"w9f9ledg", def<LedgerTrustFileDefObj>(), "Ledger Trust Bill"},
        {"w9tbbudg", def<TaskBudgetFileDefObj>(), nullptr},
        {"w9tbcode", def<TaskCodeFileDefObj>(), "Task Code"},
        {"w9tcode", def<TcodeFileDefObj>(), "Transaction Code"},
        {"w9tprod", def<OptProdFileDefObj>(false), nullptr},
        {"w9ccauth", def<CCAuthFileDefObj>(), "Credit Card Authorization"},
        {"w9mrchnt", def<MerchantFileDefObj>(), "Merchant"},
        {"w9fndver", def<FundVerFileDefObj>(), nullptr},
        {"w9stracv", def<StmtTrackVerFileDefObj>(), "E-mail Statements Verification"},
        {"w9vverif", def<UpdStmtVerFileDefObj>(true), nullptr},
        {"w9uverif", def<UpdStmtVerFileDefObj>(false), nullptr},
        {"w9rverif", def<WrtOffVerFileDefObj>(true), nullptr},
        {"w9overif", def<WrtOffVerFileDefObj>(false), nullptr},
        {"w9wverif", def<WrtUpDnVerFileDefObj>(), "Write-Up/Down Verification"},
        {"w9averif", def<FlatFeeVerFileDefObj>(), "Flat Fee Verification"},
        {"w9sverif", def<SplitFeeVerFileDefObj>(), "Split Fee Verification"},
        {"w9tverif", def<TransfVerFileDefObj>(), "Transfer Transactions Verification"},
        {"w9feever", def<FeeVerFileDefObj>(), "Fee Verification"},
        {"w9cstver", def<CostVerFileDefObj>(), "Cost Verification"},
        {"w9pytver", def<PymtVerFileDefObj>(), "Payment Verification"},
    };
    return rows;
}

// The funds file's serial-number counter, read without its class.
bool readFundsCounter(int64_t* counter) {
    convForgetGenericDef("w9fund");
    bool read = false;
    {
        GenericCtFileObj funds("w9fund", nullptr, CONV_OPEN_NO_LOOKUPS | CT_OPEN_TOLERANT_FLAG);
        read = funds.isOpen() && funds.engineFile() &&
               funds.engineFile()->getHeaderValue(engine::kHeaderSerial, counter) == engine::kOk;
    }
    convForgetGenericDef("w9fund");
    return read;
}

bool writeFundsCounter(int64_t counter) {
    convForgetGenericDef("w9fund");
    bool written = false;
    {
        GenericCtFileObj funds("w9fund", nullptr,
                               CT_OPEN_EXCLUSIVE | CT_OPEN_DATA_ONLY | CT_OPEN_TOLERANT_FLAG);
        written = funds.isOpen() && funds.engineFile() &&
                  funds.engineFile()->putHeaderValue(engine::kHeaderSerial, counter) == engine::kOk;
        if (written) funds.flush();
    }
    convForgetGenericDef("w9fund");
    return written;
}

}  // namespace

bool wbStoredAs16(const std::string& name) {
    if (!hvFileExists(name + ".dat")) return false;
    convForgetGenericDef(name);
    bool is16 = false;
    {
        GenericCtFileObj file(name, nullptr, CONV_OPEN_NO_LOOKUPS | CT_OPEN_TOLERANT_FLAG);
        is16 = file.isOpen() && file.fileDef() && !storedBelow16(*file.fileDef());
    }
    convForgetGenericDef(name);
    return is16;
}

WBConvManager::WBConvManager(std::vector<std::string>* filesLeft, ConvLog* log, ConvRunState* run,
                             std::array<std::string, 4> phoneFields)
    : ConvManager(filesLeft, log), run_(run ? run : &ownRun_), phoneFields_(std::move(phoneFields)) {}

void WBConvManager::buildFileTable() {
    HV_TRACE("WBConvManager::buildFileTable");
    // The timekeeper label in some titles comes from the settings. Settings
    // still in the version-15 layout are not read: the reader would tell the
    // user the data is old, which the conversion is about to mend.
    const int version = checkVantoVersionString();
    if (version == 0 || version == 2) readCustomFile();
    if (!listingOnly) settleBilltoAside();
    for (const WBFileRow& r : wbFileTable()) {
        std::unique_ptr<FileDefObj> d = r.make();
        if (r.title) d->fileDesc = r.title;
        if (r.extHeader) d->extHdrSw = true;
        if (r.huge) d->setHugeFileSw(true);
        addTableRec(r.name, std::move(d), -1, -1);
    }
}

namespace {

// Whether the client file's copy is finished: then the client reader's
// contact pass is done for good. False too when there is no client file.
bool clientPassDone(const std::string& client) {
    const std::string clientAside = ConvManager::getTempFileName(client);
    if (hvFileExists(clientAside + ".dat")) return hvFileExists(client + ".dat") && ConvFileObj::copyFinished(client);
    return wbStoredAs16(client);
}

bool clientPassDone() { return clientPassDone("w9client"); }

}  // namespace

bool settleContactPassCopies(ConvLog* log, ContactPass pass, const std::string& client) {
    HV_TRACE("settleContactPassCopies");
    ContactPassCopies copies(log, pass);
    if (!platform::directoryExists(copies.folder())) return true;
    return copies.whole() && !clientPassDone(client) ? copies.putBack() : copies.drop();
}

void WBConvManager::settleBilltoAside() {
    HV_TRACE("WBConvManager::settleBilltoAside");
    // The client reader's contact pass sets the version-15 bill-to file aside
    // and writes the new one before the client records are copied; the old
    // file goes only once the client file's copy is finished. A run that
    // ended in between leaves both: with the client copy finished the new
    // bill-to file is whole, otherwise the client file goes back to version 15
    // and the pass runs again from the old bill-to file.
    const std::string client = "w9client";
    if (!hvFileExists(getTempFileName(client) + ".dat") && !hvFileExists(client + ".dat")) return;
    const bool clientDone = clientPassDone();
    const std::string billto = "w9billto";
    const std::string aside = getTempFileName(billto);
    const auto remove = [this](const std::string& base, const std::string& what) {
        for (const char* ext : {".dat", ".idx"})
            if (!hvRemove(base + ext, 1) && pLog) pLog->writeConvLog("Unable to delete file: " + base + ext, true);
        if (pLog) pLog->writeConvLog(base + ": " + what, false);
    };
    if (hvFileExists(aside + ".dat")) {
        // Not finished: the generic resume of the bill-to file deletes the
        // unfinished new file and moves the old one back.
        if (clientDone) remove(aside, "the interrupted bill-to pass was complete; " + aside + " was deleted");
    } else if (!clientDone && wbStoredAs16(billto)) {
        // No old bill-to file, and a new one from a pass that did not finish.
        remove(billto, "the unfinished new file of an interrupted bill-to pass was deleted");
    }
}

WBReader WBConvManager::readerFor(const std::string& name) {
    if (sameNoCase(name, "w9client")) return WBReader::Client;
    if (sameNoCase(name, "w9ledger")) return WBReader::Ledger;
    if (sameNoCase(name, "w9arch")) return WBReader::Arch;
    if (sameNoCase(name, "w9strack")) return WBReader::StmtTrack;
    if (sameNoCase(name, "w9mrchnt")) return WBReader::Merchant;
    if (name == "w9fund") return WBReader::Fund;
    return WBReader::None;
}

std::unique_ptr<ConvFileObj> WBConvManager::createOldFile(ConvTableRec& row) {
    HV_TRACE("WBConvManager::createOldFile");
    // A file already in the version-16 layout gets the generic handling, so
    // that a second run changes nothing.
    const bool v15 = row.pOldDef && storedBelow16(*row.pOldDef);
    // The bill-to file is built by the client file's contact pass: when the
    // client file did not convert (its pass refused, or its copy failed),
    // converting it alone would read the client records in the wrong layout.
    if (sameNoCase(row.name, "w9billto") && std::find(failedFiles.begin(), failedFiles.end(), "w9client") != failedFiles.end()) {
        if (pLog) pLog->writeConvLog("Not converted: w9billto.dat is built with w9client.dat, which did not convert", true);
        return nullptr;
    }
    const WBReader reader = v15 ? readerFor(row.name) : WBReader::None;
    if (reader == WBReader::None) return ConvManager::createOldFile(row);

    // The merchant password moves to another storage: every record is copied.
    if (reader == WBReader::Merchant) row.result = DATA_CHANGED;
    // The files the client reader's contact pass writes are copied before it
    // changes any of them, and before the client file moves aside.
    if (reader == WBReader::Client && !ContactPassCopies(pLog).keep()) return nullptr;
    if (row.result == DATA_CHANGED) {
        std::string temp = moveToTempFile(row.name);
        if (temp.empty()) {
            if (pLog) pLog->writeConvLog("Unable to move file aside: " + row.name + ".dat", true);
            return nullptr;
        }
        row.pTempName = std::move(temp);
    }
    std::unique_ptr<ConvFileObj> file;
    switch (reader) {
        case WBReader::Client:
            file = std::make_unique<ClientFileObj15>(&row, CONV_OPEN_OLD, *run_, phoneFields_, pLog);
            break;
        case WBReader::Ledger:
            file = std::make_unique<LedgerFileObj15>(&row, CONV_OPEN_OLD);
            break;
        case WBReader::Arch:
            file = std::make_unique<ArchFileObj15>(&row, CONV_OPEN_OLD, run_->archSeqCounter);
            break;
        case WBReader::StmtTrack:
            file = std::make_unique<StmtTrackFileObj15>(&row, CONV_OPEN_OLD);
            break;
        case WBReader::Merchant:
            file = std::make_unique<MerchantFileObj15>(&row, 0);
            break;
        case WBReader::Fund:
            file = std::make_unique<FundFileObj15>(&row, CONV_OPEN_OLD);
            break;
        case WBReader::None:
            break;
    }
    // Physical order, every record as it is.
    file->setIndex(-1);
    file->setAlwaysValid(1);
    return file;
}

DefCompareResult WBConvManager::convertFile(ConvTableRec& row) {
    HV_TRACE("WBConvManager::convertFile");
    const int32_t before = run_->archSeqCounter;
    const DefCompareResult result = ConvManager::convertFile(row);
    if (row.name == "w9client" && row.pTempName && row.copyDone) {
        // The client records are all in the new file: the version-15 bill-to
        // file their contact pass read is needed no more, nor the copies of
        // the files it wrote.
        const std::string aside = getTempFileName("w9billto");
        for (const char* ext : {".dat", ".idx"})
            if (hvFileExists(aside + ext) && !hvRemove(aside + ext, 1) && pLog)
                pLog->writeConvLog("Unable to delete file: " + aside + ext, true);
        ContactPassCopies(pLog).drop();
    } else if (row.name == "w9fund") {
        // The copy keeps the higher of the old and the new counter.
        int64_t counter = 0;
        if (readFundsCounter(&counter)) run_->archSeqCounter = int32_t(counter);
    } else if (row.name == "w9arch") {
        // Only numbers handed out move the funds file's counter, and a
        // funds file that is not there is not made for it. A resume that
        // takes the copy a stopped run finished hands out none: the numbers
        // that copy handed out are in the file, and the counter moves past
        // them when the run stopped before it moved it.
        int64_t next = run_->archSeqCounter != before ? int64_t(run_->archSeqCounter) + 1 : 0;
        int64_t counter = 0;
        if (next == 0 && hvFileExists("w9fund.dat") && readFundsCounter(&counter))
            if (const int64_t highest = highestArchNumber(); highest > 0 && highest >= counter) next = highest + 1;
        if (next > 0 && hvFileExists("w9fund.dat") && !writeFundsCounter(next) && pLog)
            pLog->writeConvLog("Unable to write the serial-number counter of w9fund.dat", true);
    }
    return result;
}

void WBConvManager::cleanup() { ConvManager::cleanup(); }

void registerBillingRules() {
    ConvSystemRules rules;
    rules.makeManager = [](const ConvManagerArgs& args) -> std::unique_ptr<ConvManager> {
        return std::make_unique<WBConvManager>(args.filesLeft, args.log, args.run, args.phoneFields);
    };
    // A settings file billing cannot read leaves every billing file as it is.
    // A resume first puts back what the client pass of the stopped run changed.
    rules.beforeConvert = [](const ConvManagerArgs& args) {
        return settleContactPassCopies(args.log, ContactPass::Billing, "w9client") &&
               prepareW9Custom(args.log);
    };
    rules.settingsProblems = [] {
        std::vector<ConvDamage> found;
        if (std::string why = w9CustomProblem(); !why.empty()) found.push_back({W9CUSTOM_FILE, std::move(why)});
        return found;
    };
    rules.afterConvert = [](const ConvManagerArgs& args) { finishW9Custom(args.filesConverted); };
    registerConvSystem(SYS_WB, std::move(rules));
}
