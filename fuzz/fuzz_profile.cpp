// The INI and registry stand-in files, as another program or a damaged disk may
// leave them: the input is written as a private-profile file and read section
// by section and key by key, then as a registry store and walked key by key.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/ini.h"
#include "platform/registry.h"

namespace {

void readProfile(const std::string& file) {
    for (const std::string& section : platform::profileSections(file)) {
        for (const std::string& key : platform::profileKeys(section, file))
            (void)platform::readProfileValue(section, key, file);
    }
    char buffer[300];
    platform::getPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, file);
    platform::getPrivateProfileString("Update Check", nullptr, "", buffer, sizeof buffer, file);
    platform::getPrivateProfileString("Update Check", "Server", "none", buffer, sizeof buffer, file);
}

// Every key and value below the root, breadth first, with a bound on the keys.
void readRegistry(platform::HKEY root) {
    std::vector<std::string> pending = {""};
    for (size_t k = 0; k < pending.size() && k < 10000; ++k) {
        platform::HKEY key = nullptr;
        if (platform::regOpenKeyEx(root, pending[k].c_str(), 0x20019, &key) != 0) continue;
        for (uint32_t i = 0;; ++i) {
            char name[256];
            uint32_t nameSize = sizeof name;
            if (platform::regEnumKeyEx(key, i, name, &nameSize) != 0) break;
            pending.push_back(pending[k].empty() ? std::string(name) : pending[k] + "\\" + name);
        }
        for (uint32_t i = 0;; ++i) {
            char name[256];
            uint32_t nameSize = sizeof name, type = 0, dataSize = 512;
            unsigned char value[512];
            if (platform::regEnumValue(key, i, name, &nameSize, &type, value, &dataSize) != 0) break;
            uint32_t querySize = sizeof value;
            platform::regQueryValueEx(key, name, &type, value, &querySize);
        }
        platform::regCloseKey(key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzzing::installHandler(), true);
    (void)ready;
    readProfile(fuzzing::writeScratch("profile.ini", data, size));
    const std::string store = fuzzing::writeScratch("HKCU.registry", data, size);
    platform::setRegistryStores(store, fuzzing::scratchFolder() + "/HKLM.registry");
    readRegistry(platform::HKEY_CURRENT_USER);
    return 0;
}
