// Process-wide global records: the program's identity, the user, the engine
// state and the flags that the error handler and the message pump consult. One static instance, reached
// through `gv`.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class HvCfg;  // the settings-file object

struct GlobalVarsHV {
    GlobalVarsHV();

    int32_t gvProgramId = 0;
    int32_t gvEngineMode = 0;         // 0 closed, 1 single-user, 2 multi-user or client
    void* gvEngineLibrary = nullptr;  // the started engine, owned by the engine session
    std::string gvLocalInstallDir;
    int32_t gvProfession = 'L';     // legal
    int16_t gvTransactionMode = 0;  // 0 = no engine transactions, else 16 or 48
    int32_t gvUseDirector = 0;      // 1 when the server file configures the server service
    uint8_t gvTrackFeatures = 0;
    std::string gvUserId;
    std::string gvUserName;
    int32_t gvPrivilegedUser = 0;
    std::string gvVerifierId;
    int32_t gvLoginNumber = 0;
    std::string gvCN;           // the firm name
    std::string gvErrFileName;  // the file named by the next file error report
    std::string gvDataDirId;
    std::string gvTempPath;
    std::string gvCurrencySymbol = "$";
    uint8_t gvServerMode = 0;
    std::string gvServerName;
    std::string gvServerName2;
    std::string gvServerVersion;
    uint8_t gvDateOverride = 0;  // 1: HVGetLocalTime answers the override date
    int16_t gvOverrideYear = 0;
    int16_t gvOverrideMonth = 0;
    int16_t gvOverrideDayOfWeek = 0;
    int16_t gvOverrideDay = 0;
    uint8_t gvExclusiveTask = 0;       // the current task runs exclusively
    uint8_t gvRecordLockingOff = 0;    // record locking is off for the exclusive task
    uint8_t gvProtectedExclusive = 0;  // the exclusive mode keeps locks and transactions
    HvCfg* gvCfg = nullptr;
    std::atomic<uint8_t> gvInProgressTimer{0};
    std::atomic<int32_t> gvInErrorHandler{0};
    std::atomic<int32_t> gvExitStarted{0};
    int32_t gvInitDone = 0;
    int32_t gvBeeHivesAborted = 0;
    int32_t gvExitDone = 0;
    uint32_t gvMainThreadId = 0;  // the thread that built the record
    std::string gvReleaseDate;
    std::string gvVersionNumber;
    std::atomic<int32_t> gvGlobalLockCount{0};
    std::atomic<int32_t> gvLockWaitCount{0};
    const void* gvEmptyDate = nullptr;  // the program-wide empty date field
    int16_t gvHighestTkpr = 32767;      // the installation's highest timekeeper number
    // Which systems are installed. A billing file mirrors into practice
    // management only while both of the first two are set.
    int32_t gvWBInstalled = 0;
    int32_t gvKQInstalled = 0;
    int32_t gvAPInstalled = 0;
    int32_t gvTRInstalled = 0;
};

extern GlobalVarsHV* const gv;

// The data folder in the suite's form, ending in a backslash ("\srv\Firm\"),
// or "" while none is set. The folder itself is kept in one place, the platform
// layer's (platform::setDataFolder); this is how the suite's code reads it.
std::string hviPath();

// Per-system module records, built with their defaults at start-up.
struct GlobalVarsKQ {
    void* fileList = nullptr;  // the practice-management file catalogue
    std::string text1;
    char clientIdFormat = 'N';
    int32_t clientIdDecimals = 2;
    std::string clientLabel = "Client";
    std::string timekeeperLabel = "Timekeeper";
    std::string text2;
    int32_t recordHistory = 1;
    int32_t recordHistoryLimitMb = 50;
    int32_t changeLog = 0;
    int32_t gvGroupWiseOn = 0;
    void* gvCalRightsMgr = nullptr;
    int32_t gvKeepCLMisc = 0;
    int32_t indexUpdateTypes[3] = {2, 2, 2};
    int32_t quickBooksKind = 0;
    std::string quickBooksLink;
    int32_t gvTkprRestricted = 0;
    int16_t gvAllowedTkpr[20] = {};
};

// The billing system's firm-wide settings, as the billing settings loader
// fills them from "w9custom.dat" and "wbgst.dta"; until it runs they hold the
// defaults below. Switches are 1 for yes, 0 for no. The timer values and the
// rates are plain numbers: the field types live above this layer.
struct GlobalVarsWB {
    char gvKeyType = 'N';        // client-number format letter
    int32_t gvMatterLength = 2;  // digits of the matter part
    int16_t gvBeginReportMonth = 1;
    std::string gvClientPrompt = "CLIENT";
    std::string gvTimekeeperPrompt = "TIMEKEEPER";
    std::string gvPhone1Prompt = "OFFICE";
    std::string gvPhone2Prompt = "HOME";
    std::string gvPhone3Prompt = "FAX";
    std::string gvPhone4Prompt = "CELLULAR";
    std::string gvEmailPrompt = "E-MAIL";
    int32_t gvFeeVerification = 1;
    int32_t gvCostVerification = 1;
    int32_t gvPymtVerification = 1;
    int32_t gvFundVerification = 1;
    int32_t gvVerifDelete = 0;
    int32_t gvFDXIntegration = 0;
    int32_t gvFDXBalanceStmt = 0;
    int32_t gvFDXWipOnly = 0;
    int32_t gvKQ3Integration = 0;  // client adds and changes go to the link file
    double gvTimerMinimum = 0.1;
    double gvTimerIncrement = 0.1;
    char gvNumberingLevel = 'F';  // 'C': statements numbered per client
    int16_t gvAgeCategory[5] = {30, 60, 90, 120, 180};
    int32_t gvFeeTaxSw = 0;
    int32_t gvExpTaxSw = 0;
    int32_t gvAdvTaxSw = 0;
    double gvTaxRate[10] = {};  // by rate number, 1 to 9
    int32_t gvFinanceCharge = 0;
    int32_t gvFinchgOnFinchg = 0;
    double gvFinchgRate[6] = {};  // by rate number, 1 to 5
    int32_t gvGstActive = 0;
    double gvGstRate = 0.0;
    std::string gvGstLine;
    int16_t gvAutoFeeTcode = 0;
    int16_t gvAutoExpTcode = 0;
    int16_t gvAutoAdvTcode = 0;
    int16_t gvAutoAllTcode = 0;
    int32_t gvFundBalOnlyWips = 0;
    int32_t gvFundBalOnlyStmt = 0;
    int16_t gvFundBillIncrement = 0;
    int32_t gvQBIntegration = 0;  // QuickBooks integration mode
    std::string gvQBCompany;      // QuickBooks company name
    int32_t gvQBTimer = 0;
    int32_t gvQBClientSw = 0;
    int32_t gvKDRIntegration = 0;  // general-ledger integration
    int16_t gvKDRClient = 0;       // its general-ledger client number
    int32_t gvKDRFeeComp = 0;
    int32_t gvAccrualSw = 0;
    int32_t gvKDRFunds = 0;
    int32_t gvCCEnablePymtSw = 0;
    int32_t gvCCEnableFundSw = 0;
};

// The general ledger's module record: the current general-ledger client (from
// "k9client.dat"), the firm-wide switches (from "k9config.dat") and the
// client's period, fiscal year and account format (from its "k9log.dat").
struct GlobalVarsGL {
    bool customSw1 = false, customSw2 = false, customSw3 = false;
    int32_t clientNo = 0;    // 0 before the first client is read
    std::string clientPath;  // the client's folder, with a trailing backslash
    std::string clientName;
    int16_t clientValue = 0;
    bool clientSw1 = false, clientSw2 = false;
    int32_t clientMode = 0;   // 2 when clientSw2 is set
    double acctFormat = 0.0;  // whole digits.decimals (9.2); 0 until a log was read
    int32_t acctDecimals = 0;
    int32_t acctDigits = 0;
    int32_t acctMainDigits = 0;  // digits before the point
    double acctFactor = 0.0;     // 10 to the power acctDecimals; 0 until known
    double amountFactor = 1.0;
    int32_t retainedSeqNo = 0;  // the retained-earnings account's record, 0 for none
    // Period and fiscal-year dates as day numbers, 0 for none.
    int32_t periodStart = 0, periodEnd = 0;
    int32_t periodIndex = 0;  // 0 to 11 within the fiscal year
    int32_t fiscalStartMonth = 1;
    int32_t fiscalYearStart = 0, priorYearStart = 0, secondPriorYearStart = 0;
    // Two values every log read sets to 30 and 99; carried for the rest of the suite.
    int32_t extra1 = 30, extra2 = 99;
};
// The version-15 account layout, for the conversion of report definitions.
extern int32_t gvOldAcctMainDigits;
extern int32_t gvOldAcctDecimals;

// The payables module record, filled from "q9config.dat" and "q9log.dat".
struct GlobalVarsAP {
    std::string payablesPath;   // empty: the data folder
    double vendorFormat = 8.2;  // d.e of the vendor id; 9.e once the configuration is read
    int32_t vendorWidth = 9;
    int32_t vendorDecimals = 2;
    int32_t vendorIntDigits = 6;
    double vendorScale = 2;
    int16_t periods[5] = {};
    bool optionFlags[4] = {};
    bool billingLinkSw = false;  // deleting an invoice removes its billing cost links
    char line3Code = 'N';
    bool glLinkSw = false;  // deleting an invoice or recurring entry removes its distribution lines
    int16_t glClientNo = 1;
    bool line4Flag = false;
    char line4Codes[3] = {'D', '\0', 'C'};
    bool line4Flag2 = false;
    int16_t line5Number = 0;
    bool line5Flag = false;
    int32_t logDates[7] = {};  // day numbers, 0 for an empty date
    bool logFlag = false;
};
// The vendor-id format the data was kept in before version 16.
extern int32_t oldVendorIntDigits;
extern int32_t oldVendorDecimals;

// The trust system's module record.
struct GlobalVarsTR {
    char clientIdFormat = 'N';   // the client-id key type
    int32_t clientIdDigits = 0;  // and its length
    std::string trustPath;       // put in front of "f9log.dat"; empty for the data folder
};

GlobalVarsKQ& globalsKQ();
GlobalVarsWB& globalsWB();
GlobalVarsGL& globalsGL();
GlobalVarsAP& globalsAP();
GlobalVarsTR& globalsTR();

// The suite's program numbers and the texts that name them.
using ProgramId = int32_t;
ProgramId getProgramId();
std::string programIdToName(ProgramId id);
std::string programIdToCode(ProgramId id);
std::string programIdToShortName(ProgramId id);
std::string getProgramName();
std::string getProgramCode();

// Elapsed time over the high-resolution counter of the platform clock.
class CodeTimer {
public:
    CodeTimer(const std::string& name, bool flag);
    virtual ~CodeTimer() = default;
    void start();
    void stop();
    double elapsed() const;  // seconds
    void reset();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    int64_t startCount_ = 0;
    int64_t stopCount_ = 0;
    int64_t total_ = 0;
    bool running_ = false;
    bool flag_;
};
