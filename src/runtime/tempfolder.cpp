/*
 * Settles the path for temporary files from the environment, then works out the folder name that
 * belongs to the data folder and user, and caches it. With settings at hand the name is built
 * under the settings lock: both ids are read, and whatever is not found is generated and stored.
 * Without settings the cached name answers, so a later call gets the real name only if the cache
 * was filled while gvCfg was set. The cache is shared between threads behind a mutex; gvTempPath
 * and gvCfg are used here without one.
 */
#include "runtime/tempfolder.h"

#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/native.h"
#include "platform/process.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/hvcfg.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"

namespace {

std::mutex cacheMutex;
// Allocated once and never freed, so the string still exists for code that runs while static
// objects are being destroyed.
std::string& nameCache() {
    static auto* cache = new std::string;
    return *cache;
}

// Environment names are matched without regard to case, as Windows matches them.
std::optional<std::string> envNoCase(const std::string& name) {
    std::string upper = name, lower = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    // Three spellings are tried and the first one set wins: "hviTemp" is looked up as hviTemp,
    // HVITEMP and hvitemp.
    for (const std::string& n : {name, upper, lower}) {
        if (std::optional<std::string> v = platform::getEnv(n)) return v;
    }
    return std::nullopt;
}

// The same 32 digits that encodeBase32 writes; lower-case letters are refused.
bool isBase32Digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'); }

bool isBase32(const std::string& s, size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (!isBase32Digit(c)) return false;
    return true;
}

// Empty when the id has no key folder; generateMachineIdStr and reset then leave the file alone.
std::string machineIdFile(const std::string& dataDirId) {
    const std::string key = oaTempDirKeyFolder(dataDirId);
    return key.empty() ? std::string() : key + "/machineId";
}

// The file and line reported are those of this helper, so the expression text is what tells the
// calls apart.
void check(int result, const char* expression) {
    if (result != OATempDirNameGenerator::PASS)
        assertFailed(HV_CONSISTENCY_CHK, expression, __FILE__, __LINE__);
}

}  // namespace

void encodeBase32(uint32_t number, std::string& out, int width) {
    out.assign(size_t(width > 0 ? width : 0), '0');
    // Filled from the right, five bits at a time: 1000 at width 3 gives 8, then 31 (V), then 0, so
    // "0V8".
    for (int i = width - 1; i >= 0; --i) {
        const uint32_t digit = number & 31;
        out[size_t(i)] = char(digit < 10 ? '0' + digit : 'A' + (digit - 10));
        number >>= 5;
    }
}

std::string tempPathWithSeparator(const std::string& path) {
    if (path.empty()) return path;
    const char last = path.back();
    if (last == '\\' || last == ':' || last == '/') return path;
    // A slash anywhere marks a Linux path: "/var/tmp" becomes "/var/tmp/", while "D:\work" becomes
    // "D:\work\".
    const bool nativePath = path.find('/') != std::string::npos;
    return path + (nativePath ? "/" : "\\");
}

// Expects the path with its separator already added: "." is refused only once it has become ".\".
// Two dots are refused anywhere, even inside a folder name such as "a..b".
bool isValidTempPath(const std::string& path) {
    return !(path.empty() || path == "\\" || path == "/" || path == ".\\" || path == "./" ||
             path.find("..") != std::string::npos);
}

void setTempPath() {
    HV_TRACE("setTempPath");
    // The system's own temporary folder stands where Windows always had TMP and TEMP.
    const std::string system = platform::getEnv("TMPDIR").value_or("/tmp");
    // Only fills an empty path; one set earlier stays unless a usable folder from the environment
    // replaces it below.
    if (gv->gvTempPath.empty() && platform::native::usableFolder(system)) gv->gvTempPath = system;

    std::optional<std::string> values[3];
    const char* names[3] = {"tmp", "temp", "hviTemp"};
    for (int i = 0; i < 3; ++i) {
        values[i] = envNoCase(names[i]);
        if (values[i] && platform::native::usableFolder(*values[i])) gv->gvTempPath = *values[i];
    }
    gv->gvTempPath = tempPathWithSeparator(gv->gvTempPath);
    // Linux has no short names: the path is already its long form.
    if (!isValidTempPath(gv->gvTempPath)) {
        std::string text = "gvTempPath=\"" + gv->gvTempPath + "\"";
        text += "\nTMP=\"" + values[0].value_or("") + "\"";
        text += "\nTEMP=\"" + values[1].value_or("") + "\"";
        // TMP and TEMP are shown even when unset, as empty text; this one appears only when it
        // exists.
        if (values[2]) text += "\nHVITEMP=\"" + *values[2] + "\"";
        setErrorSourceFile("hvtemppath");
        errorHandlerBase(hverr::BAD_TEMP_PATH, 0, text.c_str(), true);
    }
    std::string name;
    OATempDirNameGenerator::initialize(name);
    OATempDirNameGenerator::setCachedName(name);
}

std::string OATempDirNameGenerator::cachedName() {
    std::lock_guard lock(cacheMutex);
    return nameCache();
}

void OATempDirNameGenerator::setCachedName(const std::string& name) {
    std::lock_guard lock(cacheMutex);
    nameCache() = name;
}

int OATempDirNameGenerator::initialize(std::string& name) {
    HV_TRACE("OATempDirNameGenerator::initialize");
    HvCfg* cfg = gv->gvCfg;
    if (!cfg) {
        name = cachedName();
        if (!name.empty()) return 1;
        name = "HVITemp";
        return 0;
    }
    // The lock is held from the first read until the counter is stored, so that two processes
    // starting together do not take the same number.
    cfg->lock("HV", "OATempDir");
    std::string dataDirId, machineId;
    if (!read(dataDirId, machineId)) {
        if (dataDirId.empty())
            check(generateDataDirIdStr(dataDirId), "generateDataDirIdStr(dataDirIdStr) == PASS");
        // This fails when the counter has run out. The reset puts it back to 0, so the second
        // attempt starts again at "000" under a new data-folder id.
        if (generateMachineIdStr(dataDirId, machineId) != PASS) {
            reset(dataDirId);
            check(generateDataDirIdStr(dataDirId), "generateDataDirIdStr(dataDirIdStr) == PASS");
            check(generateMachineIdStr(dataDirId, machineId),
                  "generateMachineIdStr(dataDirIdStr, machineIdStr) == PASS");
        }
    }
    cfg->unlock();
    // A data folder that got its id just now has it for this run as well, so that
    // its errors are kept and logged.
    if (gv->gvDataDirId.empty()) gv->gvDataDirId = dataDirId;
    name = dataDirId + machineId;
    return 1;
}

std::string OATempDirNameGenerator::getDataDirIdStr() {
    std::string name;
    initialize(name);
    return name.substr(0, 5);
}

// After FAIL, dataDirId tells the caller what is missing: empty means both ids must be made,
// filled means only the user's id.
int OATempDirNameGenerator::read(std::string& dataDirId, std::string& machineId) {
    HvCfg* cfg = gv->gvCfg;
    machineId.clear();
    if (!cfg || !cfg->get("dataDirId", dataDirId)) {
        dataDirId.clear();
        return FAIL;
    }
    // The id comes from a file that every user of the data folder can write, and it
    // names folders: only the form it is made in is taken.
    if (!isBase32(dataDirId, 5)) {
        dataDirId.clear();
        return FAIL;
    }
    const std::optional<std::string> stored = readUserStateFile(machineIdFile(dataDirId));
    if (!stored || !isBase32(*stored, 3)) return FAIL;
    machineId = *stored;
    return PASS;
}

int OATempDirNameGenerator::generateDataDirIdStr(std::string& dataDirId) {
    platform::LocalTime now;
    HVGetLocalTime(&now);
    // Whole days since 1 January, so 0 on that day. Even a leap year has only 31,622,400 seconds,
    // which fits in five digits (33,554,432 values). Midnight on 2 January is 86400, or "02KC0".
    const int64_t days =
        platform::daysFromCivil(now.year, now.month, now.day) - platform::daysFromCivil(now.year, 1, 1);
    const int64_t seconds = days * 86400 + now.hour * 3600 + now.minute * 60 + now.second;
    encodeBase32(uint32_t(seconds), dataDirId, 5);
    gv->gvCfg->set("dataDirId", dataDirId);
    return PASS;
}

int OATempDirNameGenerator::generateMachineIdStr(const std::string& dataDirId, std::string& machineId) {
    int32_t next = 0;
    if (!gv->gvCfg->get("nextMachineId", next)) next = 0;
    // 32767 is "VVV", the last three-digit number. Handing it out stores 32768, so the next call
    // fails and initialize starts over.
    if (next < 0 || next > 32767) return FAIL;
    encodeBase32(uint32_t(next), machineId, 3);
    // A failure to remember it is not reported: the next start hands out another.
    const std::string file = machineIdFile(dataDirId);
    if (!file.empty()) writeUserStateFile(file, machineId);
    gv->gvCfg->set("nextMachineId", next + 1);
    return PASS;
}

// Removes only the calling user's id file; ids kept under the old data-folder id are not looked up
// once a new one is made.
void OATempDirNameGenerator::reset(const std::string& dataDirId) {
    if (!dataDirId.empty()) {
        const std::string file = machineIdFile(dataDirId);
        if (!file.empty()) removeUserStateFile(file);
    }
    gv->gvCfg->set("dataDirId", std::string());
    gv->gvCfg->set("nextMachineId", int32_t(0));
}
