#include "wizard/status.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "conversion/convlog.h"
#include "conversion/removeconv.h"
#include "dialogs/hvmsgbox.h"
#include "engine/datafile.h"
#include "engine/session.h"
#include "files/hvfileutil.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "records/ctengine.h"
#include "records/genericfile.h"
#include "runtime/fmt.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"
#include "wizard/runmarker.h"

uint8_t gvIncompatibleExe = 0;
uint8_t gvPhonePageNeeded = 0;
uint8_t gvInterruptedRun = 0;
uint8_t gvUndoneRunBackup = 0;

namespace {

// The version this program needs of the suite's version-16 programs.
constexpr uint16_t kReqMajor = 16, kReqMinor = 1, kReqBuild = 2, kReqRevision = 1084;

const char* const kProgramFiles[ProgramFileTable::kCount] = {
    "apmain.exe",   "apreport.exe", "apcheck.exe",  "kqmain.exe",   "kqreport.exe", "kqtimer.exe",
    "kqsync.exe",   "kqimport.exe", "kqmerge.exe",  "kqoutlk.dll",  "glmain.exe",   "glreport.exe",
    "glbudget.exe", "glimport.exe", "hvbackup.exe", "hvrestor.exe", "hvreindx.exe", "hvtask.exe",
    "hvsrvr.exe",   "hvmon.exe",    "hvprint.dll",  "hvexpr.dll",   "hvctree.dll",  "hvcrypt.dll",
    "hvzip.dll",    "hvhelp.chm",   "hvupdate.exe", "scmain.exe",   "hvrename.exe", "scuser.exe",
    "scaccess.exe", "scfirm.exe",   "scmail.exe",   "wbreport.exe", "wbstmt.exe",   "wbpost.exe",
    "wbimport.exe", "wbexport.exe", "wbtrust.exe",  "wbqbook.exe",  "wbfunds.exe",  "wbmain.exe",
    "wbverify.exe", "trmain.exe",   "trreport.exe", "trcheck.exe",  "trimport.exe", "hvview.exe",
    "hvlist.exe",
};

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool readWhole(const std::string& suitePath, std::string* bytes) {
    const platform::Resolved r = platform::resolve(suitePath);
    if (r.error != 0) return false;
    // Program files and catalogues; a file far larger than any program is not one of them.
    return platform::native::readWhole(r.path, bytes, size_t(256) << 20) == 0;
}

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The first bytes of a flat file as text, up to the first zero (at most 20).
std::string flatMark(const std::string& name) {
    const platform::Resolved r = platform::resolve(name);
    if (r.error != 0) return {};
    std::string bytes;
    if (platform::native::readPrefix(r.path, 20, &bytes) != 0) return {};
    return bytes.substr(0, bytes.find('\0'));
}

struct SystemRow {
    int system;
    const char* markFile;
    int exeNo;
    std::vector<std::string> oldConfigs;
};

const std::vector<SystemRow>& systemRows() {
    static const std::vector<SystemRow> rows = {
        {2, "wkq3lst.dat", 3, {"kqconfig.dat", "kq3.lst"}},
        {1, "w9custom.dat", 41, {"wbcustom.dta"}},
        {4, "k9config.dat", 10, {"k9config.dta", "glconfig.dta", "k8config.dta"}},
        {6, "q9config.dat", 0, {"q9config.dta", "apconfig.dta", "q8config.dta"}},
        {5, "f9config.dat", 43, {"f9config.dta", "trconfig.dat"}},
    };
    return rows;
}

// The number after a signature's first four characters ("HVIV17" gives 17).
int signatureVersion(const std::string& signature) {
    int n = 0;
    for (size_t i = 4; i < signature.size() && std::isdigit(static_cast<unsigned char>(signature[i])); ++i)
        n = n * 10 + (signature[i] - '0');
    return n;
}

bool newExeEither(const std::string& mainExe, const std::string& tempExe) {
    return isNewExe(mainExe) || isNewExe(tempExe);
}

}  // namespace

int32_t* convStatWord(int system) {
    switch (system) {
        case 0:
            return &gvConvStatSC;
        case 1:
            return &gvConvStatWB;
        case 2:
            return &gvConvStatKQ;
        case 4:
            return &gvConvStatGL;
        case 5:
            return &gvConvStatTR;
        case 6:
            return &gvConvStatAP;
        default:
            return nullptr;
    }
}

std::string ProgramFileTable::fileName(int number) {
    if (number < 0 || number >= kCount)
        throw std::out_of_range("ProgramFileTable: no entry " + std::to_string(number));
    return kProgramFiles[number];
}

std::string ProgramFileTable::tempName(int number) {
    std::string name = fileName(number);
    if (number == kRenameTool) return name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size()) return name;
    name[dot + 1] = '_';
    return name;
}

int getExeVers(const std::string& name, uint16_t* major, uint16_t* minor, uint16_t* build,
               uint16_t* revision) {
    HV_TRACE("getExeVers");
    if (name.empty()) return -1;
    std::string bytes;
    if (!readWhole(name, &bytes)) return -1;
    // The fixed version block: signature, structure version, then the file
    // version's high and low words.
    for (size_t at = 0; at + 16 <= bytes.size(); at += 4) {
        if (le32(bytes, at) != 0xFEEF04BDu) continue;
        const uint32_t ms = le32(bytes, at + 8), ls = le32(bytes, at + 12);
        if (major) *major = uint16_t(ms >> 16);
        if (minor) *minor = uint16_t(ms & 0xFFFF);
        if (build) *build = uint16_t(ls >> 16);
        if (revision) *revision = uint16_t(ls & 0xFFFF);
        return int(ms >> 16);
    }
    return -1;
}

bool isNewExe(const std::string& name) {
    HV_TRACE("isNewExe");
    if (name.empty()) return false;
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
    const int v = getExeVers(name, &major, &minor, &build, &revision);
    if (v < 16) return false;
    if (major == kReqMajor && minor < kReqMinor) {
        std::string text =
            "This conversion program is incompatible with one or more of the installed programs.\r\n\r\n";
        text += fmt("\tmigrat16.exe - version  %d.%d.%d.%d", kReqMajor, kReqMinor, kReqBuild, kReqRevision);
        text += fmt("\r\n\t%s - version %d.%d.%d.%d", name.c_str(), major, minor, build, revision);
        text += "\r\n\r\nPlease contact technical support at 1-800-555-0116.";
        MsgBox(text, 0x10);
        gvIncompatibleExe = 1;
    }
    return true;
}

bool isOldData(int system, const std::string& mark) {
    static const std::vector<std::pair<int, std::vector<std::string>>> marks = {
        {1, {"VANT9", "VANT10", "VANT11", "VANT12", "VANT14"}},
        {2, {"KQ310", "KQ10b", "KQ10c", "KQ10d", "KQ11", "KQ12", "KQ14"}},
        {4, {"OLDKDR11", "OLDKDR12", "OLDKDR14"}},
        {5, {"OLDFDX10", "OLDFDX11", "OLDFDX12", "OLDFDX14"}},
        {6, {"OLDVYB11", "OLDVYB12", "OLDVYB14"}},
    };
    for (const auto& [sys, list] : marks)
        if (sys == system)
            return std::any_of(list.begin(), list.end(),
                               [&](const std::string& m) { return startsWithNoCase(mark, m); });
    return false;
}

bool hasOldFiles(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return hvFileExists(n); });
}

bool readKQCatalogueHead(const std::string& path, std::string* mark, int32_t* skipStatus, bool* listsWhole) {
    if (listsWhole) *listsWhole = false;
    std::string b;
    if (!readWhole(path, &b)) return false;
    size_t at = 0;
    bool ok = true;
    const auto str = [&]() {
        const size_t end = b.find('\0', at);
        if (end == std::string::npos) {
            ok = false;
            return std::string();
        }
        std::string s = b.substr(at, end - at);
        at = end + 1;
        return s;
    };
    const auto i32 = [&]() {
        if (at + 4 > b.size()) {
            ok = false;
            return int32_t(0);
        }
        const int32_t v = int32_t(le32(b, at));
        at += 4;
        return v;
    };
    *mark = str();
    *skipStatus = 0;
    if (!ok) return false;
    // From here a catalogue cut short still has its mark.
    const int32_t areas = i32();
    for (int32_t a = 0; ok && a < areas; ++a) {
        str(), str(), str();
        const int32_t files = i32();
        for (int32_t f = 0; ok && f < files; ++f) str(), str(), i32();
    }
    if (listsWhole) *listsWhole = ok;
    if (!ok || at + 1 > b.size()) return true;
    ++at;  // client-id format letter
    i32();
    str(), str();
    i32(), i32(), i32();
    str();
    if (!ok) return true;  // an old catalogue without its tail: the mark still counts
    if (at + 4 > b.size()) return true;
    i32();  // QuickBooks link kind
    if (at + 392 > b.size()) return true;
    str();  // link text
    *skipStatus = i32();
    return true;
}

std::string convMarkFile(int system) {
    for (const SystemRow& row : systemRows())
        if (row.system == system) return row.markFile;
    return {};
}

void setSystemStats(int system, int32_t* status, const std::string& markFile, const std::string& mainExe,
                    const std::string& tempExe, const std::string& v15Mark, const std::string& v16Mark) {
    HV_TRACE("setSystemStats");
    if (!status || markFile.empty() || mainExe.empty() || tempExe.empty() || v15Mark.empty() ||
        v16Mark.empty())
        return;
    bool hasMarkFile = hvFileExists(markFile);
    std::string mark;
    if (system == 2 && hasMarkFile) {
        // A catalogue that describes no data counts as none; one that cannot
        // be read has an unrecognised mark.
        int32_t skip = 0;
        if (!readKQCatalogueHead(markFile, &mark, &skip)) mark.clear();
        if (skip != 0) hasMarkFile = false;
    }
    if (hasMarkFile) {
        if (system != 2) mark = flatMark(markFile);
        if (startsWithNoCase(mark, v16Mark))
            *status = CONV_STAT_DONE;
        else if (startsWithNoCase(mark, v15Mark))
            *status = newExeEither(mainExe, tempExe) ? CONV_STAT_TO_CONVERT : CONV_STAT_OLD_EXE;
        else
            *status = isOldData(system, mark) ? CONV_STAT_TOO_OLD : CONV_STAT_UNKNOWN;
        return;
    }
    for (const SystemRow& row : systemRows())
        if (row.system == system && hasOldFiles(row.oldConfigs)) {
            *status = CONV_STAT_TOO_OLD;
            return;
        }
    if (!hvFileExists(mainExe) && !hvFileExists(tempExe))
        *status = CONV_STAT_NONE;
    else
        *status = newExeEither(mainExe, tempExe) ? CONV_STAT_NO_DATA : CONV_STAT_NO_DATA_OLD;
}

bool systemPresent(int system) {
    if (system == 0) return true;
    for (const SystemRow& row : systemRows()) {
        if (row.system != system) continue;
        bool hasData = hvFileExists(row.markFile);
        if (hasData && system == 2) {
            // A catalogue that describes no data counts as none.
            std::string mark;
            int32_t skip = 0;
            if (readKQCatalogueHead(row.markFile, &mark, &skip) && skip != 0) hasData = false;
        }
        return hasData || hasOldFiles(row.oldConfigs) ||
               hvFileExists(ProgramFileTable::fileName(row.exeNo)) ||
               hvFileExists(ProgramFileTable::tempName(row.exeNo));
    }
    return false;
}

namespace {
// The user file's signature read from its data file alone, with nothing
// written; false, with the engine's answer in error, when the file does not open.
bool dataFileUserSignature(const std::string& name, std::string* signature, int* error) {
    engine::Session* session = ctSession();
    if (!session) return false;
    engine::OpenOptions options;
    options.raw = true;
    std::unique_ptr<engine::DataFile> file;
    if (const int rc = session->open(engine::Paths::forBase(platform::toNative(name)), options, &file);
        rc != engine::kOk) {
        *error = rc;
        return false;
    }
    engine::Resource res;
    if (file->readResource(USER_SIG_RES_TYPE, 1, &res) == engine::kOk)
        *signature = userFileSignature(reinterpret_cast<const uint8_t*>(res.data.data()), res.data.size());
    file->close();
    return true;
}
}  // namespace

bool initStats() {
    HV_TRACE("initStats");
    gvIncompatibleExe = 0;
    gvInterruptedRun = 0;
    gvUndoneRunBackup = 0;
    gvConvStatSC = CONV_STAT_NONE;
    const std::string scExe = ProgramFileTable::fileName(27), scTemp = ProgramFileTable::tempName(27);
    if (hvFileExists("hviuser.dat")) {
        const double size = fileSizeNoOpen("hviuser.dat");
        if (size > 10)
            gvConvStatSC = CONV_STAT_TOO_OLD;
        else
            hvRemoveConv("hviuser.dat", 0);
    }
    // A run stopped while it converted the user file (its marker still there)
    // left the version-15 data set aside as hvuser_15, or only its index there,
    // and the file under its own name half copied or without its index. The
    // version-15 data is read where it is, from the data file alone and without
    // a write: the resume or the restore settles the rest.
    const bool runStopped = hvFileExists(RUN_MARKER_NAME);
    const bool userSetAside = runStopped && hvFileExists("hvuser_15.dat");
    const bool withoutIndex = userSetAside || (runStopped && hvFileExists("hvuser_15.idx"));
    if (gvConvStatSC == CONV_STAT_NONE && (userSetAside || hvFileExists("hvuser.dat"))) {
        const std::string userName = userSetAside ? "hvuser_15" : "hvuser";
        std::string signature;
        int error = 0;
        bool opened = false;
        if (withoutIndex) {
            opened = dataFileUserSignature(userName, &signature, &error);
        } else {
            GenericCtFileObj user(userName, nullptr, CT_OPEN_TOLERANT_FLAG);
            opened = user.isOpen();
            if (opened)
                signature = user.getUserFileVers();
            else
                error = int(user.lastError());
        }
        if (!opened) {
            MsgBox(fmt("Error opening %s.dat (%d). The conversion can't proceed.", userName.c_str(), error));
            return false;
        }
        if (signature == "HVIV15")
            gvConvStatSC = newExeEither(scExe, scTemp) ? CONV_STAT_TO_CONVERT : CONV_STAT_OLD_EXE;
        else if (signature == "HVIV16" || signature == "HVIV16A")
            // "HVIV16A" is the version-16 mark the suite's later builds write.
            gvConvStatSC = CONV_STAT_DONE;
        else
            gvConvStatSC = signatureVersion(signature) > 16 ? CONV_STAT_UNKNOWN : CONV_STAT_TOO_OLD;
    } else if (gvConvStatSC == CONV_STAT_NONE && (hvFileExists(scExe) || hvFileExists(scTemp))) {
        gvConvStatSC = newExeEither(scExe, scTemp) ? CONV_STAT_NO_DATA : CONV_STAT_NO_DATA_OLD;
    }
    if (gvIncompatibleExe) return false;

    for (const SystemRow& row : systemRows()) {
        int32_t* word = convStatWord(row.system);
        *word = CONV_STAT_NONE;
        setSystemStats(row.system, word, row.markFile, ProgramFileTable::fileName(row.exeNo),
                       ProgramFileTable::tempName(row.exeNo), "HVIV15", "HVIV16");
        if (gvIncompatibleExe) return false;
    }

    // A run that did not finish: its systems are reported as interrupted
    // unless the folder was put back to version 15, when the marker is stale.
    RunMarker marker;
    if (readRunMarker(&marker)) {
        if (!marker.systems.empty() && runUndone(marker)) {
            removeRunMarker();
            // Only a backup the stopped run made itself is its own to replace;
            // one an earlier run left stays beside the new one.
            gvUndoneRunBackup = marker.backedUp ? 1 : 0;
        } else {
            gvInterruptedRun = 1;
            for (int system : marker.systems)
                if (int32_t* word = convStatWord(system)) *word = CONV_STAT_INTERRUPTED;
        }
    }
    // The log's places serve only the resume of an unfinished run (a marker
    // that cannot be read counts as one). A run stopped after its marker went
    // beside the backup, before its log took the places away, leaves them to
    // no one.
    if (!gvInterruptedRun) platform::deleteFile(CONV_LOG_PLACES_NAME);
    return true;
}
