#include "wizard/runcheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <set>

#include "conversion/hvconvfile.h"
#include "conversion/removeconv.h"
#include "engine/datafile.h"
#include "engine/probe.h"
#include "engine/session.h"
#include "files/hvfileutil.h"
#include "ledgers/glreport.h"
#include "platform/file.h"
#include "platform/fsinfo.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "records/ctengine.h"
#include "records/genericfile.h"
#include "rules/glconv.h"
#include "rules/managers.h"
#include "rules/wbcustomconv.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "wizard/glclients.h"
#include "wizard/status.h"

namespace {

constexpr int kRunOrder[] = {SYS_SC, SYS_KQ, SYS_GL, SYS_WB, SYS_AP, SYS_TR};

// No flat file of the suite is near this size; a larger one is not read whole.
constexpr size_t kFlatReadLimit = 1 << 20;

// The bytes the fields of the payables', the trust and the ledger's log file
// take: a shorter file has lost some of them.
constexpr size_t kAPLogFields = 51;
constexpr size_t kTRLogFields = 32;
constexpr size_t kGLLogFields = 52;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string folderOf(const std::string& name) {
    const size_t at = name.find_last_of("\\/");
    return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

std::string baseOf(const std::string& name) {
    const size_t at = name.find_last_of("\\/");
    return at == std::string::npos ? name : name.substr(at + 1);
}

bool readOnly(const std::string& path) {
    const uint32_t attributes = platform::getFileAttributes(path);
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_READONLY);
}

// At most kFlatReadLimit bytes of a flat file; false when it cannot be read.
bool readFlat(const std::string& name, std::string* bytes, uint64_t* size) {
    platform::File file;
    if (!file.open(name, platform::File::Read, platform::File::ShareRead | platform::File::ShareWrite,
                   platform::File::Disposition::OpenExisting))
        return false;
    const int64_t length = file.size();
    if (length < 0) return false;
    *size = uint64_t(length);
    bytes->assign(size_t(std::min<uint64_t>(*size, kFlatReadLimit)), '\0');
    size_t got = 0;
    if (!file.readAt(0, bytes->data(), bytes->size(), &got)) return false;
    bytes->resize(got);
    return true;
}

bool markedVersion15or16(const std::string& bytes) {
    const std::string mark = lower(bytes.substr(0, 6));
    return mark == "hviv15" || mark == "hviv16";
}

// The text of a settings file as lines, without the zero bytes a record
// may be padded with at its end.
std::vector<std::string> textLines(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find_last_not_of('\0') + 1);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool numberValue(const std::string& value) {
    size_t at = value.find_first_not_of(' ');
    if (at == std::string::npos) return false;
    if (value[at] == '-') ++at;
    bool digit = false;
    for (; at < value.size(); ++at) {
        if (std::isdigit(static_cast<unsigned char>(value[at])))
            digit = true;
        else if (value[at] != '.')
            return false;
    }
    return digit;
}

// A line of comma-separated values of the kinds given: 'n' a number, 'c' one
// character.
bool lineFits(const std::string& line, const std::string& kinds) {
    std::vector<std::string> values;
    size_t start = 0;
    for (size_t at; (at = line.find(',', start)) != std::string::npos; start = at + 1)
        values.push_back(line.substr(start, at - start));
    values.push_back(line.substr(start));
    if (values.size() != kinds.size()) return false;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 'n' && !numberValue(values[i])) return false;
        if (kinds[i] == 'c' && values[i].size() != 1) return false;
    }
    return true;
}

// The settings files of comma-separated lines: each line after the mark is
// one of the forms the version-15 or version-16 layout gives it.
bool settingsFit(const std::string& bytes, const std::vector<std::vector<std::string>>& layout) {
    const std::vector<std::string> lines = textLines(bytes);
    if (lines.size() < layout.size() + 1) return false;
    for (size_t i = 0; i < layout.size(); ++i) {
        const std::vector<std::string>& forms = layout[i];
        if (std::none_of(forms.begin(), forms.end(), [&](const std::string& f) { return lineFits(lines[i + 1], f); }))
            return false;
    }
    return true;
}

// Why a flat file cannot be converted as it is; "" when it can.
std::string flatProblem(const std::string& name, const std::string& bytes, uint64_t size) {
    const std::string base = lower(baseOf(name));
    // Billing's rules answer for their settings file themselves (below). A
    // settings file they would refuse stops the whole run here, not billing
    // alone: the other systems would convert and be marked version 16 around a
    // billing left at version 15, sharing its clients, contacts and ledger
    // links; refused before any change, the office restores the one file and
    // converts every system in one run.
    if (base == "w9custom.dat") return {};
    if (base == "wkq3lst.dat") {
        std::string mark;
        int32_t skip = 0;
        bool whole = false;
        if (!readKQCatalogueHead(name, &mark, &skip, &whole) || !markedVersion15or16(mark)) return "damaged";
        if (!whole) return "cut short";
        return {};
    }
    // A ledger client's report settings are one record of the old length or,
    // converted by an earlier run, of the new one; the converter leaves a file
    // of any other length as it is, so the client would keep settings the
    // version-16 programs cannot read.
    if (base == "k9asccfg.dat" || base == "k9pencfg.dat") {
        if (size == uint64_t(GL_REPORT_CONFIG_LENGTH_15) || size == uint64_t(GL_REPORT_CONFIG_LENGTH))
            return {};
        return size < uint64_t(GL_REPORT_CONFIG_LENGTH) ? "cut short"
                                                        : "damaged (longer than its one record)";
    }
    // The settings and log files that carry a version mark.
    static const std::set<std::string> marked = {"q9config.dat", "q9log.dat", "f9config.dat",
                                                 "f9log.dat",    "k9config.dat", "k9log.dat"};
    if (!marked.count(base)) return {};
    if ((base == "q9log.dat" && size < kAPLogFields) || (base == "f9log.dat" && size < kTRLogFields) ||
        (base == "k9log.dat" && size < kGLLogFields))
        return "cut short";
    if (!markedVersion15or16(bytes)) return "damaged (its version mark is missing)";
    if (base == "q9config.dat" &&
        !settingsFit(bytes, {{"nnnnn"}, {"ncccc"}, {"cc"}, {"cncccccc", "cnccccccn"}, {"nc"}}))
        return "damaged (its settings cannot be read)";
    if (base == "f9config.dat" && !settingsFit(bytes, {{"cnccccn"}, {"ccnc"}}))
        return "damaged (its settings cannot be read)";
    if (base == "k9config.dat" && !settingsFit(bytes, {{"ccc"}})) return "damaged (its settings cannot be read)";
    return {};
}

// Why an engine open's answer keeps a file from being converted; "" for none.
std::string openProblem(int answer) {
    switch (answer) {
        case engine::kOk:
            return {};
        case engine::kCorrupt:
        case engine::kUnknownFormat:
            return "damaged";
        case engine::kFileInUse:
        case engine::kBusy:
            return "in use by another program";
        case engine::kAccessDenied:
            return "permission denied";
        default:
            return "cannot be read (" + engine::answerText(answer) + ")";
    }
}

// Why an ISAM file cannot be converted as it is: each file of its pair with its
// cause; none when it can.
std::vector<RunCheckProblem> isamProblems(const std::string& name) {
    engine::Session* session = ctSession();
    if (!session) return {};
    const std::string dataName = name + ".dat";
    const auto one = [&](const std::string& why) { return std::vector<RunCheckProblem>{{dataName, why}}; };
    // The pair is looked for once: the checks below read it by the paths found.
    bool dataThere = false;
    const engine::Paths paths = engine::Paths::forBase(platform::toNative(name), &dataThere);
    const std::string& data = paths.data;
    if (!dataThere) return one("cannot be read");
    // The engine opens no file through a link; said as such, not as the
    // failed read it would give.
    // (A name the look found a regular file is none.)
    const std::pair<const std::string*, bool> looks[] = {{&paths.data, paths.dataFound.has_value()},
                                                         {&paths.index, paths.indexFound.has_value()}};
    for (const auto& [file, regular] : looks) {
        platform::native::EntryKind kind;
        if (!regular && platform::native::entryKind(*file, &kind) == 0 &&
            kind == platform::native::EntryKind::Link)
            return {{file == &paths.data ? dataName : name + ".idx",
                     "a link to another file, not a data file (nothing is read or written through a link)"}};
    }
    // A journal beside the file whose header is not zeroed (the engine zeroes
    // the header of a journal whose commit ended) holds a commit that was cut
    // short: the length the file declares holds only once the check below has
    // rolled it back. The journal's name is SQLite's, exactly as written.
    std::string journalHead;
    const bool hotJournal = platform::native::readPrefix(data + "-journal", 1, &journalHead) == 0 &&
                            !journalHead.empty() && journalHead[0] != '\0';
    // The length the look above found serves until the check has changed the file.
    const auto cutShort = [&](bool looked) {
        const int64_t declared = engine::declaredLength(data);
        if (declared <= 0) return false;
        if (looked && paths.dataFound) return paths.dataFound->size < declared;
        platform::DirEntry now;
        return platform::getEntry(data, &now) && int64_t(now.size) < declared;
    };
    if (!hotJournal && cutShort(true)) return one("cut short");

    // Every page of the pair is read before anything opens the file for its
    // records: damage anywhere in either file is named here, not met half-way
    // through the conversion.
    std::vector<ConvDamage> damage;
    const int answer = convVerifyFile(name, paths, &damage);
    if (hotJournal && cutShort(false)) return one("cut short");
    if (!damage.empty()) {
        std::vector<RunCheckProblem> problems;
        for (const ConvDamage& d : damage) problems.push_back({d.file, d.cause, d.detail});
        return problems;
    }
    if (const std::string why = openProblem(answer); !why.empty()) return one(why);

    // The stored definition the conversion compares with the new one, read by
    // the one open that also shows whether the file opens at all.
    convForgetGenericDef(name);
    bool defined = false;
    {
        GenericCtFileObj stored(name, nullptr, CT_OPEN_RAW | CT_OPEN_TOLERANT_FLAG);
        defined = stored.lastError() == 0 && stored.fileDef() && stored.fileDef()->fieldCount() > 0;
    }
    convForgetGenericDef(name);
    if (defined) return {};
    // No definition came: the file may not open, or open without one.
    engine::OpenOptions options;
    options.raw = true;
    std::unique_ptr<engine::DataFile> file;
    const int rc = session->open(engine::Paths::forBase(platform::toNative(name)), options, &file);
    if (file) file->close();
    if (const std::string why = openProblem(rc); !why.empty()) return one(why);
    return one("damaged (its stored definition cannot be read)");
}

// A name matched against a pattern where "*" stands for any run of characters.
bool wildMatch(const std::string& pattern, const std::string& name) {
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string suiteForm(const std::string& path) {
    std::string s = lower(path);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

}  // namespace

bool convSystemRuns(int system) {
    switch (system) {
        case SYS_SC:
            return gvConvStatSC == CONV_STAT_TO_CONVERT;
        case SYS_KQ:
            return gvConvStatKQ == CONV_STAT_TO_CONVERT;
        case SYS_GL:
            return (gvConvStatGL == CONV_STAT_TO_CONVERT || gvConvStatAP == CONV_STAT_TO_CONVERT) &&
                   gvConvStatGL != CONV_STAT_DONE;
        case SYS_WB:
            return (gvConvStatWB == CONV_STAT_TO_CONVERT || gvConvStatTR == CONV_STAT_TO_CONVERT) &&
                   gvConvStatWB != CONV_STAT_DONE;
        case SYS_AP:
            return gvConvStatAP == CONV_STAT_TO_CONVERT;
        case SYS_TR:
            return gvConvStatTR == CONV_STAT_TO_CONVERT;
        default:
            return false;
    }
}

std::vector<std::string> convRunFiles(const std::array<std::string, 4>& phoneFields) {
    HV_TRACE("convRunFiles");
    std::vector<std::string> list;
    std::set<std::string> seen;
    for (int system : kRunOrder) {
        if (!convSystemRuns(system)) continue;
        const ConvSystemRules* rules = convSystemRules(system);
        if (!rules) continue;
        ConvManagerArgs args;
        args.glOnlyForAP = gvConvStatGL != CONV_STAT_TO_CONVERT && gvConvStatAP == CONV_STAT_TO_CONVERT;
        args.billingStatus = gvConvStatWB;
        args.phoneFields = phoneFields;
        std::unique_ptr<ConvManager> manager = rules->makeManager(args);
        if (!manager) continue;
        manager->listingOnly = true;
        manager->listFileTable();
        for (const ConvTableRec& row : manager->fileTable) {
            const std::string name = lower(row.name);
            if (seen.insert(name).second) list.push_back(name);
        }
    }
    return list;
}

size_t convTableCapacity() {
    HV_TRACE("convTableCapacity");
    // A manager made here takes the run's globals for its life: the running
    // one's come back.
    ConvManager* const running = gvConvManager;
    ConvLog* const runningLog = gvConvFileLog;
    size_t rows = 0;
    bool anyRules = false;
    for (int system : kRunOrder) {
        const ConvSystemRules* rules = convSystemRules(system);
        if (!rules) continue;
        anyRules = true;
        std::unique_ptr<ConvManager> manager = rules->makeManager(ConvManagerArgs{});
        if (!manager) continue;
        manager->listingOnly = true;
        manager->countingRows = true;
        manager->buildFileTable();
        if (manager->rowsUncounted) {
            anyRules = false;
            break;
        }
        rows += manager->rowsOffered;
    }
    gvConvManager = running;
    gvConvFileLog = runningLog;
    return anyRules ? rows : SIZE_MAX;
}

std::vector<std::string> convRunFlatFiles() {
    HV_TRACE("convRunFlatFiles");
    std::vector<std::string> names;
    if (convSystemRuns(SYS_KQ)) names.emplace_back("wkq3lst.dat");
    if (convSystemRuns(SYS_GL)) {
        names.emplace_back("k9config.dat");
        // The clients the ledger's conversion goes through: in payables-only
        // mode every one on the list, or the data folder when there is none.
        const bool onlyForAP = gvConvStatGL != CONV_STAT_TO_CONVERT;
        const std::vector<GLClientEntry> clients = readGLClientList();
        std::vector<std::string> folders;
        for (const GLClientEntry& client : clients)
            if (!client.deleted || onlyForAP) folders.push_back(fixPath(client.folder, true));
        if (onlyForAP && clients.empty()) folders.emplace_back();
        for (const std::string& folder : folders)
            for (const char* base : {"k9log.dat", "K9ASCCFG.DAT", "K9PENCFG.DAT"}) names.push_back(folder + base);
    }
    if (convSystemRuns(SYS_WB)) names.emplace_back(W9CUSTOM_FILE);
    if (convSystemRuns(SYS_AP)) {
        names.emplace_back("q9config.dat");
        names.emplace_back("q9log.dat");
    }
    if (convSystemRuns(SYS_TR)) {
        names.emplace_back("f9config.dat");
        names.push_back(globalsTR().trustPath + "f9log.dat");
    }
    std::erase_if(names, [](const std::string& n) { return !hvFileExists(n); });
    return names;
}

std::vector<RunCheckProblem> checkRunFiles(const std::vector<std::string>& isamFiles,
                                           const std::vector<std::string>& flatFiles,
                                           const BackupNameSet& backupNames,
                                           const std::function<void(const std::string&)>& onFile) {
    HV_TRACE("checkRunFiles");
    const auto looking = [&](const std::string& file) {
        if (onFile) onFile(file);
    };
    std::vector<RunCheckProblem> problems;
    const auto add = [&](const std::string& file, const std::string& cause) {
        problems.push_back({file, cause});
    };

    // The folders the run renames and creates files in.
    std::vector<std::string> folders{""};
    for (const std::string& name : isamFiles) folders.push_back(folderOf(name));
    for (const std::string& name : flatFiles) folders.push_back(folderOf(name));
    std::set<std::string> seenFolders;
    for (const std::string& folder : folders) {
        if (!seenFolders.insert(lower(folder)).second) continue;
        const std::string path = folder.empty() ? std::string(".") : folder;
        if (!platform::directoryExists(path)) continue;
        if (readOnly(path) || !platform::checkAccess(path, true, true, true))
            add(folder.empty() ? platform::toNative(".") : folder, "permission denied on the folder");
        // The folders files are moved aside into, the data folder's and those
        // of ledger clients named by an absolute path: none may lead elsewhere.
        if (folder.empty() || folder[0] == '\\' || folder[0] == '/')
            for (const std::string& link : linkedAsideFolders(folder))
                add(link, "a link to another place: the files moved aside would go there");
    }

    const auto checkCovered = [&](const std::string& file) {
        if (!backupNames.empty() && !backupNames.covers(file)) add(file, "not in the backup");
    };
    for (const std::string& name : isamFiles) {
        const std::string data = name + ".dat", index = name + ".idx";
        // One look a file answers both whether it is there and whether it is read-only.
        const uint32_t dataAttributes = hvExistingAttributes(data);
        if (dataAttributes == platform::INVALID_FILE_ATTRIBUTES) continue;
        looking(data);
        const uint32_t indexAttributes = hvExistingAttributes(index);
        const bool hasIndex = indexAttributes != platform::INVALID_FILE_ATTRIBUTES;
        if (dataAttributes & platform::FILE_ATTRIBUTE_READONLY) add(data, "read-only");
        if (hasIndex && (indexAttributes & platform::FILE_ATTRIBUTE_READONLY)) add(index, "read-only");
        for (const RunCheckProblem& p : isamProblems(name)) add(p.file, p.cause);
        checkCovered(data);
        if (hasIndex) checkCovered(index);
    }
    for (const std::string& name : flatFiles) {
        looking(name);
        if (readOnly(name)) add(name, "read-only");
        std::string bytes;
        uint64_t size = 0;
        if (!readFlat(name, &bytes, &size))
            add(name, "cannot be read");
        else if (const std::string why = flatProblem(name, bytes, size); !why.empty())
            add(name, why);
        checkCovered(name);
    }
    // The settings each converting system's rules read before their first
    // change, as they will read them: a file they would refuse leaves the
    // system unconverted.
    for (int system : kRunOrder) {
        const ConvSystemRules* rules = convSystemRuns(system) ? convSystemRules(system) : nullptr;
        if (!rules || !rules->settingsProblems) continue;
        for (const ConvDamage& d : rules->settingsProblems()) add(d.file, d.cause);
    }
    return problems;
}

std::string runCheckMessage(const std::vector<RunCheckProblem>& problems) {
    std::string text = "The conversion cannot start: these files cannot be converted as they are.\r\n";
    for (const RunCheckProblem& p : problems) text += "\r\n\t" + p.file + ": " + p.cause;
    text +=
        "\r\n\r\nNothing has been changed.  Repair or restore these files, or give this program the "
        "permission it needs, and run MIGRAT16.EXE again.";
    return text;
}

bool backupNameCovers(const std::string& pattern, const std::string& file) {
    return BackupNameSet({pattern}).covers(file);
}

BackupNameSet::BackupNameSet(const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) add(p);
}

void BackupNameSet::add(const std::string& pattern) {
    const std::string p = suiteForm(pattern);
    Folder& folder = folders_[folderOf(p)];
    std::string base = baseOf(p);
    if (base.find_first_of("*?") == std::string::npos)
        folder.names.insert(std::move(base));
    else
        folder.patterns.push_back(std::move(base));
}

bool BackupNameSet::covers(const std::string& file) const {
    const std::string f = suiteForm(file);
    const auto folder = folders_.find(folderOf(f));
    if (folder == folders_.end()) return false;
    const std::string base = baseOf(f);
    if (folder->second.names.count(base)) return true;
    return std::any_of(folder->second.patterns.begin(), folder->second.patterns.end(),
                       [&](const std::string& p) { return wildMatch(p, base); });
}
