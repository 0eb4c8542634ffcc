// The suite's version-16 main programs, as the installation leaves them in
// the data folder before the conversion runs: the wizard converts a system's
// version-15 data only when its version-16 program is there. Each stand-in
// holds just the version block the wizard reads (16.1.2.1084).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace v15 {

inline std::string v16ProgramBytes() {
    std::string b = "MZ";
    b.resize(64, '\0');
    auto put32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
    };
    put32(0xFEEF04BDu);
    put32(0x00010000u);
    put32(uint32_t(16) << 16 | 1);
    put32(uint32_t(2) << 16 | 1084);
    b.append(32, '\0');
    return b;
}

// Writes the main program of each named system (the builder's names) into the
// folder; false with a reason when one cannot be written.
inline bool writeV16Programs(const std::string& folder, const std::vector<std::string>& systems,
                             std::string* why) {
    static const std::map<std::string, const char*> programs = {
        {"System Configuration", "scmain.exe"},
        {"Vanto", "wbmain.exe"},
        {"Docketra", "kqmain.exe"},
        {"General Ledger", "glmain.exe"},
        {"Accounts Payable", "apmain.exe"},
        {"Trust Accounting", "trmain.exe"},
    };
    for (const std::string& system : systems) {
        const auto it = programs.find(system);
        if (it == programs.end()) continue;
        const std::filesystem::path path = std::filesystem::path(folder) / it->second;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << v16ProgramBytes();
        out.close();
        if (!out) {
            if (why) *why = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

}  // namespace v15
