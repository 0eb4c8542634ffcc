/*
 * Loads the firm-wide billing settings and finds the first usable codes of the code files.
 * readCustomFile has checkVantoVersionString read the settings record and judge its mark, then
 * passes that same record to setCustomGlobals, which copies it into the shared globals and adjusts
 * the values that depend on others. The first-code functions scan a code file through openCodeFile
 * and keep a nonzero answer in file-level variables. The timekeeper scan also asks
 * timekeeperAccess, which reads the calling thread's own restriction.
 */
#include "billing/wbglobals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "billing/category.h"
#include "billing/custom.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "dialogs/hvmsgbox.h"
#include "files/hvfile.h"
#include "files/hvfileutil.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

// The record ends with its thread, so the pointer must not be kept beyond that; another thread's
// call gets a different record.
GlobalVarsThreadWB* getGlobalVarsThreadWB() {
    thread_local GlobalVarsThreadWB record;
    return &record;
}

namespace {

// A field of the settings record by name; the number is looked up once (again
// while definitions may change).
BaseFld& field(CustomRecObj& rec, const char* name, FldNoCache& cache) {
    // The pointer is used without a test, so the name must be one that the record's layout has.
    return *rec.fldPtr(rec.cachedFldPhyNo(name, cache));
}

std::string text(CustomRecObj& rec, const char* name, FldNoCache& cache) {
    return field(rec, name, cache).cvtToStr();
}
char firstChar(CustomRecObj& rec, const char* name, FldNoCache& cache) {
    const char* t = field(rec, name, cache).cvtToStr();
    return t ? t[0] : '\0';
}
int16_t shortValue(CustomRecObj& rec, const char* name, FldNoCache& cache) {
    // A field of another class fails the cast and reads as 0. The long, yes and double readers
    // below treat a type mismatch the same way.
    auto* f = dynamic_cast<ShortFld*>(&field(rec, name, cache));
    return f ? f->getValue() : int16_t(0);
}
int32_t longValue(CustomRecObj& rec, const char* name, FldNoCache& cache) {
    auto* f = dynamic_cast<LongFld*>(&field(rec, name, cache));
    return f ? f->getValue() : 0;
}
int32_t yes(CustomRecObj& rec, const char* name, FldNoCache& cache) {
    auto* f = dynamic_cast<BoolFld*>(&field(rec, name, cache));
    return f && f->isTrue() ? 1 : 0;
}
double doubleValue(CustomRecObj& rec, const char* name, FldNoCache& cache) {
    auto* f = dynamic_cast<DoubleFld*>(&field(rec, name, cache));
    return f ? f->getValue() : 0.0;
}
// Member n (from 1) of a run of consecutive fields that starts at `first`.
BaseFld& groupMember(CustomRecObj& rec, const char* first, FldNoCache& cache, int n) {
    // Only the first field is looked up by name; the rest are reached by position, so n = 3 reads
    // the field two places after `first`. The run must therefore stay adjacent and in order in the
    // layout.
    return *rec.fldPtr(rec.cachedFldPhyNo(first, cache) + n - 1);
}

}  // namespace

int checkVantoVersionString(CustomFileObj* given) {
    HV_TRACE("checkVantoVersionString");
    std::unique_ptr<CustomFileObj> made;
    CustomFileObj* file = given;
    if (!file) {
        if (!hvFileExists("w9custom.dat")) return -1;
        made = std::make_unique<CustomFileObj>(0x1000);
        file = made.get();
    }
    const int64_t size = file->fileSize();
    // An empty file has no record, so this is settled before the read.
    if (size == 0) return -1;
    (void)file->readRecord();
    static FldNoCache cache;
    const std::string mark = text(*file->rec(), "SYSTEM_ID", cache);
    // "HVIV16A" goes on to the size test, "HVIV16B" gives 2 and "HVIV15A" gives 1. A mark shorter
    // than six characters cannot match the prefix and also gives 1.
    if (mark != "HVIV16A") return mark.compare(0, 6, "HVIV16") == 0 ? 2 : 1;
    // The file must be exactly one record long; a single byte more or less gives 1 in spite of the
    // right mark.
    return size == int64_t(CustomFileObj::fileDef().recLen) ? 0 : 1;
}

int readCustomFile() {
    HV_TRACE("readCustomFile");
    if (!hvFileExists("w9custom.dat")) return -1;
    CustomFileObj file(0x1000);
    // The check also reads the record that setCustomGlobals takes below, so it has to come first.
    const int result = checkVantoVersionString(&file);
    if (result == 1) {
        // Only old data is reported to the user; a missing or empty file returns -1 silently.
        MsgBox(WB_OLD_DATA_MESSAGE, 0);
        return 1;
    }
    if (result == -1) return -1;

    setCustomGlobals(*file.rec());
    return result;
}

void setCustomGlobals(CustomRecObj& r) {
    GlobalVarsWB& wb = globalsWB();
    // Each cache belongs to one field name; sharing one between two names could give the second
    // the first one's field number. A run of fields needs a cache for its first member only.
    static FldNoCache cKeyType, cMatter, cMonth, cClient, cTkpr,
               cPhone[4], cEmail, cFeeV, cCostV, cPymtV, cFundV,
               cVerDel, cFdx, cFdxBal, cFdxWip, cKq3, cQb, cQbCo,
               cQbTimer, cQbClient, cTimerMin, cTimerInc, cNumbering, cAge,
               cFeeTax, cExpTax, cAdvTax, cTax, cFinchg, cFinOnFin,
               cFinRate, cAutoFee, cAutoExp, cAutoAdv, cAutoAll, cBalWips,
               cBalStmt, cBillInc, cKdr, cKdrClient, cKdrFeeComp, cAccrual,
               cKdrFunds, cCcPymt, cCcFund;
    static const char* const kPhone[4] = {"PHONE1_PROMPT", "PHONE2_PROMPT", "PHONE3_PROMPT", "PHONE4_PROMPT"};

    wb.gvKeyType = firstChar(r, "KEY_TYPE", cKeyType);
    wb.gvMatterLength = shortValue(r, "MATTER_LENGTH", cMatter);
    wb.gvBeginReportMonth = shortValue(r, "BEGIN_REPORT_MONTH", cMonth);
    wb.gvClientPrompt = convertPromptStr(text(r, "CLIENT_PROMPT", cClient));
    wb.gvTimekeeperPrompt = convertPromptStr(text(r, "TIMEKEEPER_PROMPT", cTkpr));
    std::string* phones[4] = {&wb.gvPhone1Prompt, &wb.gvPhone2Prompt, &wb.gvPhone3Prompt, &wb.gvPhone4Prompt};
    for (int i = 0; i < 4; ++i) *phones[i] = convertPromptStr(text(r, kPhone[i], cPhone[i]));
    wb.gvEmailPrompt = convertPromptStr(text(r, "EMAIL_PROMPT", cEmail));
    wb.gvFeeVerification = yes(r, "FEE_VERIFICATION", cFeeV);
    wb.gvCostVerification = yes(r, "COST_VERIFICATION", cCostV);
    wb.gvPymtVerification = yes(r, "PYMT_VERIFICATION", cPymtV);
    wb.gvFundVerification = yes(r, "FUND_VERIFICATION", cFundV);
    wb.gvVerifDelete = yes(r, "VERIF_DELETE", cVerDel);
    wb.gvFDXIntegration = yes(r, "FDX_INTEGRATION", cFdx);
    wb.gvFDXBalanceStmt = yes(r, "FDX_BALANCE_STMT", cFdxBal);
    wb.gvFDXWipOnly = yes(r, "FDX_WIP_ONLY", cFdxWip);
    wb.gvKQ3Integration = yes(r, "KQ3_INTEGRATION", cKq3);
    wb.gvQBIntegration = longValue(r, "QB_INTEGRATION", cQb);
    wb.gvQBCompany = text(r, "QB_COMPANY", cQbCo);
    wb.gvQBTimer = longValue(r, "QB_TIMER", cQbTimer);
    wb.gvQBClientSw = yes(r, "QB_CLIENTSW", cQbClient);
    wb.gvTimerMinimum = doubleValue(r, "TIMER_MINIMUM", cTimerMin);
    wb.gvTimerIncrement = doubleValue(r, "TIMER_INCREMENT", cTimerInc);
    wb.gvNumberingLevel = firstChar(r, "NUMBERING_LEVEL", cNumbering);
    // AGE_CATEGORY1 goes into element 0, while the tax and finance-charge rates below use the
    // field's number as the index and leave element 0 alone: TAX_RATE9 is gvTaxRate[9].
    for (int n = 1; n <= 5; ++n) {
        auto* f = dynamic_cast<ShortFld*>(&groupMember(r, "AGE_CATEGORY1", cAge, n));
        wb.gvAgeCategory[n - 1] = f ? f->getValue() : int16_t(0);
    }
    wb.gvFeeTaxSw = yes(r, "FEE_TAX_SW", cFeeTax);
    wb.gvExpTaxSw = yes(r, "EXP_TAX_SW", cExpTax);
    wb.gvAdvTaxSw = yes(r, "ADV_TAX_SW", cAdvTax);
    for (int n = 1; n <= 9; ++n) {
        auto* f = dynamic_cast<DoubleFld*>(&groupMember(r, "TAX_RATE1", cTax, n));
        wb.gvTaxRate[n] = f ? f->getValue() : 0.0;
    }
    wb.gvFinanceCharge = yes(r, "FINANCE_CHARGE", cFinchg);
    wb.gvFinchgOnFinchg = yes(r, "FINCHG_ON_FINCHG", cFinOnFin);
    for (int n = 1; n <= 5; ++n) {
        auto* f = dynamic_cast<DoubleFld*>(&groupMember(r, "FINCHG_RATE1", cFinRate, n));
        wb.gvFinchgRate[n] = f ? f->getValue() : 0.0;
    }
    wb.gvAutoFeeTcode = shortValue(r, "AUTO_FEE_TCODE", cAutoFee);
    wb.gvAutoExpTcode = shortValue(r, "AUTO_EXP_TCODE", cAutoExp);
    wb.gvAutoAdvTcode = shortValue(r, "AUTO_ADV_TCODE", cAutoAdv);
    wb.gvAutoAllTcode = shortValue(r, "AUTO_ALL_TCODE", cAutoAll);
    wb.gvFundBalOnlyWips = yes(r, "FUND_BAL_ONLY_WIPS", cBalWips);
    wb.gvFundBalOnlyStmt = yes(r, "FUND_BAL_ONLY_STMT", cBalStmt);
    wb.gvFundBillIncrement = shortValue(r, "FUND_BILL_INCREMENT", cBillInc);
    wb.gvKDRIntegration = yes(r, "KDR_INTEGRATION", cKdr);
    wb.gvKDRClient = shortValue(r, "KDR_CLIENT", cKdrClient);
    wb.gvKDRFeeComp = yes(r, "KDR_FEE_COMP", cKdrFeeComp);
    wb.gvAccrualSw = yes(r, "ACCRUAL_SW", cAccrual);
    wb.gvKDRFunds = yes(r, "KDR_FUNDS", cKdrFunds);
    // Accrual posting and funds go to the general ledger only through its
    // integration; fee compensation stands on its own.
    if (wb.gvKDRIntegration == 0) {
        // Has to follow the reads of both switches, which would otherwise put the stored values
        // back.
        wb.gvKDRFunds = 0;
        wb.gvAccrualSw = 0;
    }
    wb.gvCCEnablePymtSw = yes(r, "CC_ENABLE_PYMT_SW", cCcPymt);
    wb.gvCCEnableFundSw = yes(r, "CC_ENABLE_FUND_SW", cCcFund);

    // The presence of this file alone turns GST on; no field of the settings record does. Its rate
    // is the ninth tax rate, so the tax loop above must already have run.
    if (hvAccess("wbgst.dta", 0) == 0) {
        wb.gvGstActive = 1;
        wb.gvGstRate = wb.gvTaxRate[9];
        MainFileObj gst("wbgst.dta", 0x1000);
        char line[61] = {};
        const size_t got = gst.hvRead(line, 60);
        // The text ends at the first carriage return, line feed or zero byte, or after the bytes
        // read, at most 60: "AB\r\nCD" gives "AB".
        size_t len = 0;
        while (len < got && line[len] != '\r' && line[len] != '\n' && line[len] != '\0') ++len;
        wb.gvGstLine.assign(line, len);
    } else {
        // gvGstLine is not cleared here, so gvGstActive must be consulted before the text is used.
        wb.gvGstActive = 0;
        wb.gvGstRate = 0.0;
    }

    // Client-id fields take the key type and matter length from static variables, so both are
    // passed on at every load, once they have been read.
    ClientIdFld::setStaticVars(wb.gvKeyType, wb.gvMatterLength);
    // Only a factor still at zero becomes 1; one already set is kept.
    if (globalsGL().acctFactor == 0.0) globalsGL().acctFactor = 1.0;
}

// ---------------------------------------------------------------- first codes

namespace {

// A code file read through the definition stored in it, never made: a missing
// file, or one whose stored layout lacks a field asked for, holds no codes.
class StoredCodeFile : public GenericCtFileObj {
public:
    explicit StoredCodeFile(const std::string& name)
        : GenericCtFileObj(name, nullptr, CT_OPEN_TOLERANT_FLAG) {
        // After a failed open no record is made, which is why openCodeFile tests isOpen() and
        // rec() before using the file.
        if (!isOpen()) return;
        ownRec_ = std::make_unique<CtRecObj>(*fileDef());
        // rec_ only borrows the record; ownRec_ owns it and must live as long as this object.
        rec_ = ownRec_.get();
    }
};

// The codes of an existing code file: through its class when the file holds
// the program's layout, else (old data the conversion has not yet replaced)
// through the definition stored in it, which opening through the class would
// overwrite.
class CodeReader {
public:
    // Takes over the file, which stays open until the reader is destroyed.
    explicit CodeReader(std::unique_ptr<CtFileObj> file) : file_(std::move(file)) {}
    bool stepRecord(int direction) { return file_->stepRecord(direction); }
    bool has(const char* name) const { return file_->fileDef()->searchFldName(name) != nullptr; }
    std::string value(const char* name) const {
        // The callers below ask has() about each name before reading it, since a stored layout may
        // lack the field.
        const char* t = file_->rec()->fldRef(name).cvtToStr();
        return t ? t : "";
    }
    // Going through the text makes the reading independent of the stored field's numeric class; a
    // text without leading digits gives 0.
    long number(const char* name) const { return std::strtol(value(name).c_str(), nullptr, 10); }

private:
    std::unique_ptr<CtFileObj> file_;
};

// Null means that no codes can be read. The stored version counts by its leading whole number:
// "16.2" passes as 16, while "15.9" gives 15 and the file stays with its stored definition, as
// does a version-16 file whose layout differs from the program's.
template <class F>
std::unique_ptr<CodeReader> openCodeFile(const char* name, const FileDefObj& programDef) {
    if (!hvFileExists(std::string(name) + ".dat")) return nullptr;
    std::unique_ptr<CtFileObj> file = std::make_unique<StoredCodeFile>(name);
    if (!file->isOpen() || !file->rec()) return nullptr;
    // Only a file already stamped version 16 opens through its class: that open
    // writes the class's definition into the file, which would then pass as
    // converted before the conversion reached it.
    if (std::atoi(file->fileDef()->defVersion.c_str()) >= 16 &&
        file->fileDef()->compareToNew(programDef) == DEF_UNCHANGED) {
        // The stored-layout object is released before the class opens the same file, so the two
        // never hold it together.
        file.reset();
        file = std::make_unique<F>(CT_OPEN_TOLERANT_FLAG);
        if (!file->isOpen() || !file->rec()) return nullptr;
    }
    return std::make_unique<CodeReader>(std::move(file));
}

// Zero in these variables means not found yet, so a search that finds nothing is repeated on the
// next call.
int16_t gFirstTkpr = 0;
int16_t gFirstCategory = 0;
int16_t gFirstTcode[7] = {};  // F, E, P, C, D, R, any other kind

// 'F' gives 0, 'P' 2 and 'R' 5. Letters are matched by case, so 'f' falls into slot 6 with every
// other unknown kind; they can share it because tcodeTaken accepts any code for them.
int tcodeSlot(char kind) {
    static const char kinds[] = "FEPCDR";
    const char* at = kind ? std::strchr(kinds, kind) : nullptr;
    return at ? int(at - kinds) : 6;
}

// Kind 'C' takes what 'P' or 'E' would take. A code of type 5 marked 'F' is taken for 'F' but not
// for 'E' or 'C'; one of type 9 is taken for 'P' and 'C'.
bool tcodeTaken(char kind, long type, char expAdvFee) {
    const bool feeOrExp = type == 0 || type == 5;
    switch (kind) {
        case 'F':
            return feeOrExp || type == 6;
        case 'E':
            return feeOrExp && expAdvFee != 'F';
        case 'P':
            return type == 1 || type == 2 || type == 3 || type == 9;
        case 'C':
            return type == 1 || type == 2 || type == 3 || type == 9 || (feeOrExp && expAdvFee != 'F');
        case 'D':
            return type == 4;
        case 'R':
            return type == 7;
        default:
            return true;
    }
}

}  // namespace

// Clears all three caches without opening a file; the next call for each code searches again.
void forgetFirstCodes() {
    gFirstTkpr = 0;
    gFirstCategory = 0;
    std::fill(std::begin(gFirstTcode), std::end(gFirstTcode), int16_t(0));
}

int16_t get1stTimekeeper(bool refresh) {
    HV_TRACE("get1stTimekeeper");
    // The kept number is overwritten only when a record passes the access test, so a refresh that
    // finds none answers the earlier number.
    if (gFirstTkpr != 0 && !refresh) return gFirstTkpr;
    auto file = openCodeFile<EmplFileObj>("w9empl", emplFileDef());
    if (!file || !file->has("EMPL")) return gFirstTkpr;
    while (file->stepRecord(2)) {
        const auto tkpr = int16_t(file->number("EMPL"));
        if (timekeeperAccess(tkpr)) {
            gFirstTkpr = tkpr;
            break;
        }
    }
    return gFirstTkpr;
}

int16_t get1stCategory(bool refresh) {
    HV_TRACE("get1stCategory");
    if (gFirstCategory != 0 && !refresh) return gFirstCategory;
    auto file = openCodeFile<CatFileObj>("w9cat", catFileDef());
    if (!file || !file->has("CATEGORY_NUMBER")) return gFirstCategory;
    // One step is enough, as categories have no access test to pass.
    if (file->stepRecord(0)) gFirstCategory = int16_t(file->number("CATEGORY_NUMBER"));
    return gFirstCategory;
}

int16_t get1stTcode(char kind, bool reset) {
    HV_TRACE("get1stTcode");
    if (reset) {
        std::memset(gFirstTcode, 0, sizeof gFirstTcode);
        return 0;
    }
    // A reference, so that the assignment in the loop fills the slot of this kind and later calls
    // return before opening the file.
    int16_t& cache = gFirstTcode[tcodeSlot(kind)];
    if (cache != 0) return cache;
    auto file = openCodeFile<TcodeFileObj>("w9tcode", tcodeFileDef());
    // All three fields are needed: two decide whether a code is taken and the third is the answer.
    if (!file || !file->has("TCODE") || !file->has("TCODE_TYPE") || !file->has("EXP_ADV_FEE_TYPE")) return 0;
    while (file->stepRecord(2)) {
        const std::string expAdvFee = file->value("EXP_ADV_FEE_TYPE");
        // An empty mark is passed as a zero character, which is not 'F', so a type 0 code without
        // a mark is taken for kind 'E'.
        if (tcodeTaken(kind, file->number("TCODE_TYPE"), expAdvFee.empty() ? '\0' : expAdvFee[0])) {
            cache = int16_t(file->number("TCODE"));
            break;
        }
    }
    return cache;
}

int timekeeperAccess(int16_t tkpr) {
    const GlobalVarsThreadWB* t = getGlobalVarsThreadWB();
    // Number 0 is settled here, before the search, because empty slots of the list hold 0 too.
    // With the switch on and 3 and 7 listed, 7 gives 1 and 5 gives 0.
    if (t->gvTkprRestricted == 0 || tkpr == 0) return 1;
    for (int16_t allowed : t->gvAllowedTkpr)
        if (allowed == tkpr) return 1;
    return 0;
}
