#include "files/fileerror.h"

#include <ctime>

#include "dialogs/modal.h"
#include "files/hvfile.h"
#include "platform/clock.h"

void throwErrException(int code, int16_t location, int isamError, uint32_t osError,
                       const std::string& message, const std::string& traceback) {
    throw HvFatalErrException(code, location, isamError, int32_t(osError), message, traceback);
}

void installFileLayerFatalHooks() {
    FatalErrorHooks& hooks = fatalErrorHooks();
    hooks.releaseGlobalLocks = [] { releaseThreadFileLocks(); };
    // The error dialog is the one usable window while an error is shown.
    hooks.beginTrueModal = [] { return int(getModalizer().beginTrueModal(nullptr, true)); };
    hooks.endTrueModal = [](int cookie) { getModalizer().endTrueModal(uint32_t(cookie)); };
    hooks.lockOwner = [](const std::string& fileName) -> std::optional<LockOwnerInfo> {
        // Shared and quiet: the handler must not report while it reports.
        MainFileObj file(fileName, 0x4002);
        if (file.openError() != 0) return std::nullopt;
        LockOwnerInfo info;
        int64_t lockTime = 0;
        RVal result = file.getLockInfo(info.userId, &info.tracebackPath, &info.loginNumber, &lockTime);
        info.ok = bool(result);
        if (info.ok) {
            // The owner record's time is the lock file's write time, shown in local time.
            std::time_t t = std::time_t(lockTime);
            std::tm tm{};
            localtime_r(&t, &tm);
            info.lockTime = platform::civilFromMs(
                platform::daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400000LL +
                (tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec) * 1000LL);
        } else {
            info.message = result.getMsg();
        }
        return info;
    };
}
