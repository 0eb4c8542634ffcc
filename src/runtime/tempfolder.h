// The temporary folder of the process and the temporary-folder name of each pair
// of data folder and user.
//
// The name is eight characters: a five-character id of the data folder, kept in the
// shared settings file "hvcfg.dat", followed by a three-character id of the user,
// handed out from a counter in the same file and remembered in the user's own state
// under the data folder's id.
#pragma once

#include <cstdint>
#include <string>

// Settles gvTempPath from the environment and fills the name cache. The system's
// temporary folder ($TMPDIR, else /tmp) comes first, then "tmp", "temp" and
// "hviTemp": the last one that names a folder the user can read and write wins. A
// path that is empty, a bare root, the current folder or holds ".." is refused with
// the error 1180.
void setTempPath();

// The path with its final separator: none after a bare drive ("C:"), else a
// backslash or, for a Linux path, a slash.
std::string tempPathWithSeparator(const std::string& path);
// False for an empty path, "\" or "/", ".\" or "./", or one holding "..".
bool isValidTempPath(const std::string& path);

class OATempDirNameGenerator {
public:
    static constexpr int PASS = 1;
    static constexpr int FAIL = 0;

    // With the settings file (gvCfg): the data-folder id and the user's id, made
    // when missing, and 1. Without it: the cached name and 1, or "HVITemp" and 0.
    static int initialize(std::string& name);
    // The first five characters of the name.
    static std::string getDataDirIdStr();
    // 1 when the settings file holds a five-character data-folder id and the user's
    // state a three-character id for it; a data-folder id of another form is emptied.
    static int read(std::string& dataDirId, std::string& machineId);
    // Seconds since the start of the year, as five base-32 digits, into the settings.
    static int generateDataDirIdStr(std::string& dataDirId);
    // The next user's id from the counter (0 to 32767), remembered for the user;
    // FAIL when the counter is outside its range.
    static int generateMachineIdStr(const std::string& dataDirId, std::string& machineId);
    // Forgets the data folder's ids: the user's id, the data-folder id and the counter.
    static void reset(const std::string& dataDirId);

    // The name cache that setTempPath fills.
    static std::string cachedName();
    static void setCachedName(const std::string& name);
};

// A non-negative number as `width` base-32 digits ("0"-"9", "A"-"V"), most
// significant first; bits above the width are dropped.
void encodeBase32(uint32_t number, std::string& out, int width);
