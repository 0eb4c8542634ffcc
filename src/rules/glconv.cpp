/*
 * Converts ledger clients one after another: convert points the global client path at a client's
 * folder, runs the base manager over its data files, then handles the report configuration and
 * report definitions, and stamps the client's log last. The table-building methods name only the
 * current client's files while converting_ is set, and otherwise list files across the clients.
 * The steps here take the folder from globalsGL().clientPath, so it must be set before them. A
 * client whose log bears the stamp is skipped when the run is repeated.
 */
#include "rules/glconv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "conversion/convlog.h"
#include "conversion/removeconv.h"
#include "files/fixedfld.h"
#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "ledgers/glaccount.h"
#include "ledgers/glconfig.h"
#include "ledgers/gldefs.h"
#include "ledgers/glfile.h"
#include "ledgers/gljournal.h"
#include "ledgers/glreport.h"
#include "rules/apconv.h"
#include "rules/convrun.h"
#include "rules/managers.h"
#include "rules/repdef.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

bool sameTextNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The eight files of a client in the order they are converted.
template <class Def>
std::unique_ptr<FileDefObj> titled(const char* title) {
    auto def = std::make_unique<Def>();
    def->fileDesc = title;
    return def;
}

struct GLRow {
    const char* base;
    std::unique_ptr<FileDefObj> (*make)();
};

const GLRow kGLRows[] = {
    {"k9accrul", [] { return titled<GLAccrualFileDefObj>("Accrual Posting"); }},
    {"k9dept", [] { return titled<DeptFileDefObj>("Department"); }},
    {"k9jnldep", [] { return titled<JrnlDepFileDefObj>("Deposit"); }},
    {"k9jrmstr", [] { return titled<JrnlNameFileDefObj>("Journal Master"); }},
    {"k9mstr", [] { return titled<AccountFileDefObj>("KDR Account"); }},
    {"k9recur", [] { return titled<RecurFileDefObj>("Recurring Entry"); }},
    {"k9trans", [] { return titled<JournalFileDefObj>("Journal"); }},
    {"k9verif", [] { return titled<JrnlVerifFileDefObj>("Journal Verification"); }},
};

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

// ---------------------------------------------------------------- report configuration

void ConfigRecObj15::bufferToStruct() {
    const char* b = buffer();
    char textBuffer[61];
    text = fixedFldToStr(textBuffer, b, 60);
    // The digits in the buffer have no terminating zero, so atoi gets terminated copies. "07" and
    // " 7" both give 7, and blanks give 0.
    const char two[3] = {b[60], b[61], '\0'};
    const char one[2] = {b[62], '\0'};
    number = int16_t(std::atoi(two));
    digit = int16_t(std::atoi(one));
}

void ConfigRecObj15::structToBuffer() {
    char* b = buffer();
    // The fill leaves blanks in bytes 63 to 119, which no field writes.
    std::memset(b, ' ', size_t(GL_REPORT_CONFIG_LENGTH_15));
    strToFixedFld(b, text.c_str(), 60u);
    numToFixedFld(b + 60, number, 2);
    numToFixedFld(b + 62, digit, 1);
}

ConfigFileObj15::ConfigFileObj15(const std::string& fileName, int32_t openFlags)
    : DataFileObj(fileName, openFlags) {
    setRecordObject(std::make_unique<ConfigRecObj15>());
    setIndex(2);
}

// A file of another length counts as holding no version-15 record, so convertConfigFiles does not
// convert a file that already has the new, longer form.
int32_t ConfigFileObj15::recordCount() { return fileSize() == GL_REPORT_CONFIG_LENGTH_15 ? 1 : 0; }

// The new form is built beside the old file under its name with 16 added, K9ASCCFG.DAT16 for
// K9ASCCFG.DAT; then the old file is moved away and the new one renamed. The files found on disk
// tell where an earlier run stopped, so the method can be repeated. A file missing in both forms
// is no failure, and when one file fails the other is still tried.
bool GLConvManager::convertConfigFiles() {
    HV_TRACE("GLConvManager::convertConfigFiles");
    bool ok = true;
    for (const char* base : {"K9ASCCFG.DAT", "K9PENCFG.DAT"}) {
        const std::string name = globalsGL().clientPath + base;
        const auto failed = [&] {
            ok = false;
            failedFiles.push_back(lowerCase(name));
        };
        const std::string made = name + "16";
        if (!hvFileExists(name)) {
            // A run ended between moving the old file away and renaming the
            // new one: the new one goes into place.
            if (hvFileExists(made) && hvMoveFile(made, name, 0) != 0) failed();
            continue;
        }
        bool converted = false;
        {
            // This block ends the lives of both file objects before their files are moved and
            // renamed below.
            ConfigFileObj15 old(name, 0x1000);
            if (old.recordCount() == 1) {
                old.readRecord(1);
                // On the disk before it takes the old file's name, which is
                // removed first: a power cut then leaves one or the other whole.
                ConfigFileObj fresh(made, MFO_SHARED | MFO_CREATE | MFO_WRITE_THROUGH);
                fresh.rec()->text = old.rec()->text;
                fresh.rec()->number = old.rec()->number;
                fresh.rec()->digit = old.rec()->digit;
                fresh.writeRecord(1);
                converted = true;
            }
        }
        if (converted) {
            // The rename is tried only once the old file is out of the way; otherwise the new form
            // keeps its 16 name and convert treats the client as incomplete.
            if (!hvRemoveConvInClient(globalsGL().clientPath, base, 0) || hvMoveFile(made, name, 0) != 0) failed();
        } else if (hvFileExists(made)) {
            // Not made from this file in this pass: it is not the file's new
            // form, so it goes where the user can still find it.
            if (!hvRemoveConvInClient(globalsGL().clientPath, std::string(base) + "16", 0)) failed();
        }
    }
    return ok;
}

// ---------------------------------------------------------------- the manager

GLConvManager::GLConvManager(std::vector<std::string>* filesLeft, ConvLog* log, bool payablesOnly)
    : ConvManager(filesLeft, log), payablesOnlyMode(payablesOnly) {}

// While converting or counting rows, the base manager gets the name under the current client path,
// with -1 for both numbers whatever the caller passed. Otherwise the row is added to the table
// directly, and only when its .dat file exists.
void GLConvManager::addTableRec(const std::string& name, std::unique_ptr<FileDefObj> newDef, int, int) {
    HV_TRACE("GLConvManager::addTableRec");
    if (converting_ || countingRows) {
        ConvManager::addTableRec(globalsGL().clientPath + name, std::move(newDef), -1, -1);
        return;
    }
    // Listing only: what an interrupted run left is finished when the client
    // is converted, not now.
    const std::string path = listPrefix_ + name;
    if (!newDef || !hvFileExists(path + ".dat")) return;
    ConvTableRec row;
    row.aopNo = -1;
    row.fileNo = -1;
    row.name = lowerCase(path);
    newDef->staticFileInit();
    row.newDef = std::move(newDef);
    fileTable.push_back(std::move(row));
}

void GLConvManager::buildFileTable() {
    HV_TRACE("GLConvManager::buildFileTable");
    if (converting_) {
        for (const GLRow& row : kGLRows) addTableRec(row.base, row.make());
        return;
    }
    std::vector<std::string> folders;
    const std::vector<GLClientInfo> clients = listGLClients();
    for (const GLClientInfo& client : clients)
        if (!client.deleted || payablesOnlyMode || countingRows)
            folders.push_back(fixPath(client.folder, true));
    // With no clients, an empty folder gives file names without one, matching the single pass that
    // convert makes in the payables-only form.
    if ((payablesOnlyMode || countingRows) && clients.empty()) folders.push_back("");
    for (const std::string& folder : folders) {
        listPrefix_ = folder;
        for (const GLRow& row : kGLRows) addTableRec(row.base, row.make());
    }
    listPrefix_.clear();
}

JournalFileObj15::JournalFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {}

std::unique_ptr<CtFileObj> JournalFileObj15::createNewFile(ConvTableRec*) {
    HV_TRACE("JournalFileObj15::createNewFile");
    journalFileDef().clear(true);
    return std::make_unique<JournalFileObj>(CONV_OPEN_NEW);
}

// Only a journal with changed data gets its own reader; other rows go to the base class. The name
// test is case-sensitive and relies on the lower-case base names in kGLRows. When the old file
// cannot be moved aside, the failure is logged and the answer is null.
std::unique_ptr<ConvFileObj> GLConvManager::createOldFile(ConvTableRec& row) {
    HV_TRACE("GLConvManager::createOldFile");
    if (!endsWith(row.name, "k9trans") || row.result != DATA_CHANGED) return ConvManager::createOldFile(row);
    std::string temp = moveToTempFile(row.name);
    if (temp.empty()) {
        if (pLog) pLog->writeConvLog("Unable to move file aside: " + row.name + ".dat", true);
        return nullptr;
    }
    row.pTempName = std::move(temp);
    return std::make_unique<JournalFileObj15>(&row, 0);
}

namespace {
// Whether the client's log (in its folder, a suite path ending in a
// backslash, or none) bears the version-16 stamp.
bool ledgerStamped(const std::string& clientPath) {
    if (!hvFileExists(clientPath + "k9log.dat")) return false;
    GlobalVarsGL& gl = globalsGL();
    // GLLogFileObj is given no path and goes by the global one, so clientPath is swapped for the
    // read and then put back. The record stays in logFile for the comparison.
    const std::string was = gl.clientPath;
    gl.clientPath = clientPath;
    GLLogFileObj logFile(0x1000);
    logFile.readRecord();
    gl.clientPath = was;
    return sameTextNoCase(logFile.rec()->mark, GL_VERSION_MARK);
}

// convert looks this name up in the run's stampedBefore set, and registerLedgerRules lists stamped
// logs under it, so both must build it here. It carries no .dat.
std::string ledgerLogName(const std::string& clientPath) { return lowerCase(clientPath + "k9log"); }
}  // namespace

// Clients are numbered by their position in the list, so a skipped one still uses up its number:
// with client 2 deleted, the next one converted is client 3. Without a log nothing is converted at
// all.
void GLConvManager::convert() {
    HV_TRACE("GLConvManager::convert");
    if (!pLog) return;
    const std::vector<GLClientInfo> clients = listGLClients();
    int32_t count = int32_t(clients.size());
    // An empty client list in the payables-only form still means one pass, with a null client and
    // an empty path.
    if (payablesOnlyMode && count == 0) count = 1;
    GlobalVarsGL& gl = globalsGL();
    for (int32_t n = 1; n <= count; ++n) {
        // Rows left from the client before would otherwise count in this client's completeness
        // test.
        fileTable.clear();
        const GLClientInfo* client = n <= int32_t(clients.size()) ? &clients[size_t(n - 1)] : nullptr;
        if (client && client->deleted && !payablesOnlyMode) continue;
        gl.clientPath = client ? fixPath(client->folder, true) : std::string();
        const std::string logName = gl.clientPath + "k9log.dat";
        const bool logExists = hvFileExists(logName);
        if (logExists && ledgerStamped(gl.clientPath)) {
            // A run that resumes an interrupted one finds the clients that
            // run finished: that is no fault of the data. A client converted
            // before that run began still is, as that run said.
            const bool before = !pLog->continuesEarlierRun() ||
                                (run_ && run_->stampedBefore.count(ledgerLogName(gl.clientPath)));
            pLog->writeConvLog(fmt("KDR data for KDR client %ld has already been converted.", long(n)), before);
            continue;
        }
        gl.clientNo = n;
        if (client) readGLClientFile();
        // The client's values come from its version-15 log; the log itself
        // is stamped only once everything of the client is converted.
        if (logExists) readGLLogFile(false, true);

        // The flag makes buildFileTable and addTableRec work on this client alone; without it they
        // would list the files of the other clients too.
        converting_ = true;
        ConvManager::convert();
        converting_ = false;
        bool complete = true;
        // Rows with another result do not count; a changed one without copyDone holds back the
        // stamp, so the next run takes up this client again.
        for (const ConvTableRec& row : fileTable)
            if (row.result == DATA_CHANGED && !row.copyDone) complete = false;
        if (!convertConfigFiles()) complete = false;
        convertGLReportDefinitions(pLog);

        // A client whose folder is gone gets no new log either.
        const bool folderThere = gl.clientPath.empty() || platform::resolve(gl.clientPath).error == 0;
        // logExists was taken before the conversion. A client without a log gets one only outside
        // the payables-only form and when its folder can be resolved; an empty path counts as
        // present.
        if (complete && (logExists || (!payablesOnlyMode && folderThere))) {
            // The stamp is on the disk before the run's status that follows it.
            GLLogFileObj logFile(MFO_SHARED | MFO_WRITE_THROUGH | MFO_SKIP_DELETED);
            // The record is read first so that its other values are written back with the new
            // mark.
            logFile.readRecord();
            logFile.rec()->mark = GL_VERSION_MARK;
            logFile.writeRecord();
        }
        if (complete)
            pLog->writeConvLog(fmt("Client %d Complete", int(n)), false);
        else
            pLog->writeConvLog(fmt("KDR data for KDR client %ld was not completely converted; run the "
                                   "conversion again to finish it.",
                                   long(n)),
                               true);
        if (n < count) pLog->writeConvLog("", false);
    }
    fileTable.clear();
}

// ---------------------------------------------------------------- registration

void registerLedgerRules() {
    // Only the ledger's manager is handed the run state, and only the ledger supplies
    // stampedBefore; payables and trust accounts register just a factory.
    ConvSystemRules gl;
    gl.makeManager = [](const ConvManagerArgs& args) -> std::unique_ptr<ConvManager> {
        auto manager = std::make_unique<GLConvManager>(args.filesLeft, args.log, args.glOnlyForAP);
        manager->setRunState(args.run);
        return manager;
    };
    gl.stampedBefore = [] {
        std::vector<std::string> stamped;
        // The empty folder covers the payables-only form without a client, and deleted clients are
        // looked at as well. A folder that turns up twice, such as a client's empty one, enters
        // its log name once.
        std::vector<std::string> folders{""};
        for (const GLClientInfo& client : listGLClients()) folders.push_back(fixPath(client.folder, true));
        for (const std::string& folder : folders)
            if (ledgerStamped(folder) && std::find(stamped.begin(), stamped.end(), ledgerLogName(folder)) == stamped.end())
                stamped.push_back(ledgerLogName(folder));
        return stamped;
    };
    registerConvSystem(SYS_GL, std::move(gl));
    ConvSystemRules ap;
    ap.makeManager = [](const ConvManagerArgs& args) -> std::unique_ptr<ConvManager> {
        return std::make_unique<APConvManager>(args.filesLeft, args.log);
    };
    registerConvSystem(SYS_AP, std::move(ap));
    ConvSystemRules tr;
    tr.makeManager = [](const ConvManagerArgs& args) -> std::unique_ptr<ConvManager> {
        return std::make_unique<TRConvManager>(args.filesLeft, args.log);
    };
    registerConvSystem(SYS_TR, std::move(tr));
}
