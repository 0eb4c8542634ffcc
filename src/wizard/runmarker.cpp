#include "wizard/runmarker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "records/filedef.h"
#include "records/genericfile.h"
#include "runtime/trace.h"
#include "wizard/status.h"

namespace {

constexpr const char* kHead = "MIGRAT16 RUN";

bool beginsV15(const std::string& mark) {
    static const std::string v15 = "hviv15";
    if (mark.size() < v15.size()) return false;
    for (size_t i = 0; i < v15.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(mark[i])) != v15[i]) return false;
    return true;
}

std::string firstBytes(const std::string& name, size_t count) {
    const platform::Resolved r = platform::resolve(name);
    if (r.error != 0) return {};
    std::ifstream in(r.path, std::ios::binary);
    std::string b(count, '\0');
    in.read(b.data(), std::streamsize(count));
    b.resize(size_t(in.gcount()));
    return b.substr(0, b.find('\0'));
}

}  // namespace

bool writeRunMarker(const RunMarker& marker) {
    HV_TRACE("writeRunMarker");
    std::ostringstream text;
    text << kHead << "\n"
         << "SYSTEMS";
    for (int s : marker.systems) text << ' ' << s;
    text << "\n";
    for (const std::string& f : marker.files) text << "FILE " << f << "\n";
    text << "END\n";
    const std::string body = text.str();
    const std::string path = platform::resolve(RUN_MARKER_NAME, true).path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, body.data(), body.size()) == ssize_t(body.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The marker's folder entry must reach the disk too.
    const int dir = ::open(platform::dataFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ok;
}

bool readRunMarker(RunMarker* marker) {
    *marker = {};
    const platform::Resolved r = platform::resolve(RUN_MARKER_NAME);
    if (r.error != 0) return false;
    std::ifstream in(r.path, std::ios::binary);
    if (!in) return false;
    std::string line;
    RunMarker read;
    bool head = false, end = false;
    while (std::getline(in, line)) {
        if (line == kHead) {
            head = true;
        } else if (line.rfind("SYSTEMS", 0) == 0) {
            std::istringstream words(line.substr(7));
            for (int s; words >> s;) read.systems.push_back(s);
        } else if (line.rfind("FILE ", 0) == 0) {
            read.files.push_back(line.substr(5));
        } else if (line == "END") {
            end = true;
        }
    }
    // Only a whole marker names its run; a torn one says a run began.
    if (head && end) *marker = std::move(read);
    return true;
}

bool removeRunMarker() { return platform::deleteFile(RUN_MARKER_NAME) || !hvFileExists(RUN_MARKER_NAME); }

std::string systemDataMark(int system) {
    switch (system) {
        case 0: {
            if (!hvFileExists("hvuser.dat")) return {};
            GenericCtFileObj user("hvuser", nullptr, 0x4000);
            return user.isOpen() ? user.getUserFileVers() : std::string();
        }
        case 2: {
            std::string mark;
            int32_t skip = 0;
            return readKQCatalogueHead("wkq3lst.dat", &mark, &skip) ? mark : std::string();
        }
        case 1:
            return firstBytes("w9custom.dat", 20);
        case 4:
            return firstBytes("k9config.dat", 20);
        case 6:
            return firstBytes("q9config.dat", 20);
        case 5:
            return firstBytes("f9config.dat", 20);
        default:
            return {};
    }
}

bool runUndone(const RunMarker& marker) {
    HV_TRACE("runUndone");
    for (const std::string& name : marker.files) {
        if (hvFileExists(name + "_15.dat") || hvFileExists(name + "_15.idx")) return false;
        if (!hvFileExists(name + ".dat")) continue;
        GenericCtFileObj file(name, nullptr, 0x4000);
        // A file that does not open cannot be vouched for.
        if (!file.isOpen() || !file.fileDef()) return false;
        if (file.fileDef()->getDefVersion() == CURRENT_DEF_VERSION) return false;
    }
    for (int system : marker.systems) {
        const std::string mark = systemDataMark(system);
        // A system without its mark file had nothing to stamp.
        if (!mark.empty() && !beginsV15(mark)) return false;
    }
    return true;
}
