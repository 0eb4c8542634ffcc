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
    uint8_t gvDefsMayChange = 0;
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

struct GlobalVarsWB {
    std::string phoneLabels[4];
    int32_t glInterface = 0;
    int16_t glClientNumber = 0;
    char gvKeyType = 'N';
    int32_t gvMatterLength = 0;
    std::string gvClientPrompt = "CLIENT";
    std::string clientLabel = "Client";
    std::string timekeeperPrompt = "TIMEKEEPER";
    int32_t fundVerification = 0;
    int32_t gvQBIntegration = 0;
};

struct GlobalVarsGL {
    int32_t currentClient = 0;
    std::string clientFolder;  // with a trailing backslash
    double accountFormat = 0.0;
    int32_t accountDecimals = 0;
    int32_t accountWholeDigits = 0;
    double amountFactor = 1.0;
};

struct GlobalVarsAP {
    int32_t reserved = 0;
};

struct GlobalVarsTR {
    char clientIdFormat = 'N';
    int32_t clientIdDigits = 0;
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
