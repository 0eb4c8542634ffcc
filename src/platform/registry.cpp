#include "platform/registry.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/winerror.h"

// An open key: the hive and the path below its root.
struct platform::HKEY__ {
    int hive = 0;
    std::vector<std::string> path;
    uint32_t access = 0;
};

namespace platform {

namespace {

std::mutex gHandlesMutex;

std::set<HKEY>& openHandles() {
    static std::set<HKEY> handles;
    return handles;
}

bool isPredefined(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
           key == HKEY_USERS;
}

}  // namespace

uint32_t regCloseKey(HKEY key) {
    if (isPredefined(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    if (openHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

}  // namespace platform
