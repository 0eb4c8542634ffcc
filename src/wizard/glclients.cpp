#include "wizard/glclients.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/paths.h"

namespace {

constexpr size_t kRecordLength = 124;
constexpr size_t kFolderAt = 60, kFolderLength = 60;

std::string readNative(const std::string& suitePath) {
    const platform::Resolved r = platform::resolve(suitePath);
    if (r.error != 0) return {};
    std::ifstream in(r.path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<GLClientEntry> readGLClientList() {
    std::vector<GLClientEntry> clients;
    const std::string key = readNative("k9client.idx");
    if (key.size() < 4) return clients;
    const long count = std::strtol(key.substr(0, 4).c_str(), nullptr, 10);
    const std::string data = readNative("k9client.dat");
    for (long n = 1; n <= count; ++n) {
        const size_t at = size_t(n - 1) * kRecordLength;
        if (at + kRecordLength > data.size()) break;
        GLClientEntry e;
        e.number = int32_t(n);
        e.deleted = data[at] == '*';
        std::string folder = data.substr(at + kFolderAt, kFolderLength);
        folder = folder.substr(0, folder.find('\0'));
        while (!folder.empty() && folder.back() == ' ') folder.pop_back();
        e.folder = folder;
        clients.push_back(std::move(e));
    }
    return clients;
}

std::vector<BkGLClient> ListedGLClients::clients() {
    std::vector<BkGLClient> out;
    for (const GLClientEntry& e : readGLClientList()) out.push_back({e.number, e.deleted, {}, e.folder});
    return out;
}
