// migrata_headless --data <folder>: the program's own start-up and wizard
// without windows, for the crash tests. A user who presses Next on every page
// and takes each message box's default button, or the answers given in
// MIGRATA_ANSWERS ("yes,no,ok,cancel", in the order the boxes come). Each box
// shown is printed on standard output as "message: <text>" ("error: <text>"
// for an error dialog). MIGRATA_FAULT arms the platform's fault points for the
// whole process (the fault's counts start with the program):
//   count     counts the calls that write or flush; printed at the end as
//             "disk calls: <n>", and, counting every file's, each write
//             of the conversion log as "log write: <n> <bytes>" (the call's
//             number and the bytes the log held before it), so that a line
//             of the log can be found among the run's calls; with
//             MIGRATA_WATCH=<text>, each call on a file whose name holds
//             that text (case aside) as "watched: <n> <path>", so that a
//             stop can be put just after a file's last write
//   kill:N    the Nth such call ends the process as a kill does
//   cut:N     the Nth such call ends it as a power cut does: what the files
//             had not flushed to the disk by then is lost too
//   eio:N     the Nth such call fails with an I/O error
//   enospc:N  the Nth such call and every one after it fail: the disk is full
// Each followed by "@<end>" counts only the calls on files whose path ends so,
// case aside ("kill:3@w9billto.dat": the third write or flush of the bill-to file).
// A folder's flush counts too when the folder's path ends so: a data folder
// named "...w9billto.dat" would shift the count.
// MIGRATA_CANCEL_AT=<page> has the user press Cancel as soon as that page
// shows (0 first, 1 installation, 2 phone, 3 convert).
// Each task dialog shown is printed as "task dialog: conflicting activities"
// or "task dialog: active user list"; the conflicting activities are looked at
// every 5 seconds until none is left, or MIGRATA_TASK_WAIT=<n> has the user
// cancel the wait after n looks (0: at once).
// An answer "text=yes" answers every box whose text holds that text (case
// ignored), before the answers in order.
//
// migrata_headless --dump <folder>: prints every engine data file of the
// folder, its subfolders included, as the engine gives it back: its header
// values, its resource records (the stored definition byte for byte among
// them), each index's key count and each record by its id and field by
// field, memo fields by their texts, so that two folders can be compared
// record for record.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/datafile.h"
#include "engine/errors.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "records/ctrec.h"
#include "records/ctsession.h"
#include "records/filedef.h"
#include "records/flddef.h"
#include "records/genericfile.h"
#include "tasks/hvtask.h"
#include "wizard/startup.h"
#include "ui/headless.h"
#include "wizard/appstart.h"

namespace {

using platform::faults::Fault;
using platform::faults::Op;

// Whole lines straight to the descriptor: a stopped process leaves none half-written.
void say(const std::string& kind, std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    const std::string line = kind + ": " + text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(1, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class PrintingHeadless : public ui::Headless {
public:
    ui::MessageAnswer showMessage(const ui::MessageRequest& request) override {
        say("message", request.text);
        for (const auto& [text, answer] : byText)
            if (lower(request.text).find(text) != std::string::npos) {
                ui::MessageAnswer a;
                a.result = answer;
                record(Event::Message, request.text, answer);
                return a;
            }
        return Headless::showMessage(request);
    }
    std::vector<std::pair<std::string, int>> byText;
    int showErrorDialog(const ui::ErrorDialogRequest& request) override {
        say("error", request.number + " " + request.message);
        return Headless::showErrorDialog(request);
    }
};

class PrintingTaskDialogs : public HeadlessTaskDialogs {
public:
    int conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t programId, int mode,
                     const void* owner) override {
        say("task dialog", "conflicting activities");
        return HeadlessTaskDialogs::conflictList(tracker, row, programId, mode, owner);
    }
    void activeUserList(int mode, const void* parent) override {
        say("task dialog", "active user list");
        HeadlessTaskDialogs::activeUserList(mode, parent);
    }
};

int answerOf(const std::string& word) {
    if (word == "yes") return ui::IDYES;
    if (word == "no") return ui::IDNO;
    if (word == "ok") return ui::IDOK;
    if (word == "cancel") return ui::IDCANCEL;
    return 0;
}

bool scriptAnswers(PrintingHeadless& ui, const char* list) {
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string word = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        std::string text;
        if (const size_t eq = word.rfind('='); eq != std::string::npos) {
            text = lower(word.substr(0, eq));
            word = word.substr(eq + 1);
        }
        const int answer = answerOf(word);
        if (answer == 0) return false;
        if (text.empty())
            ui.scriptAnswer(answer);
        else
            ui.byText.emplace_back(text, answer);
    }
    return true;
}

std::string hex(std::string_view bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool isEngineFile(const std::string& path) {
    platform::File f;
    if (!f.open(path, platform::File::Read, platform::File::ShareRead | platform::File::ShareWrite,
                platform::File::Disposition::OpenExisting))
        return false;
    char head[16] = {};
    size_t got = 0;
    return f.readAt(0, head, sizeof head, &got) && got == sizeof head &&
           std::memcmp(head, "SQLite format 3", 16) == 0;
}

// A data file opened with the definition stored in it, with a record of its own.
class StoredDefFile : public GenericCtFileObj {
public:
    explicit StoredDefFile(const std::string& name) : GenericCtFileObj(name, nullptr, 0x4000) {
        if (fileDef() == nullptr) return;
        ownRec_ = std::make_unique<CtRecObj>(*fileDef());
        rec_ = ownRec_.get();
    }
};

// The parts of a record header: the short one's, then the extended one's.
struct HeaderPart {
    const char* name;
    size_t offset, length;
};
constexpr HeaderPart kHeaderParts[] = {{"_DELETE", 0, 2},       {"_SEQUENCE_NO", 2, 4}, {"_INTERNAL", 6, 4},
                                       {"_CREATED_BY", 10, 9},  {"_CREATED_AT", 19, 8}, {"_UPDATED_BY", 27, 9},
                                       {"_UPDATED_AT", 36, 8},  {"_FLAGS", 44, 4}};

// One record as "name=bytes|" items: the header's parts, each field of the
// fixed part by its bytes, each memo field by its text (the variable part
// holds them in order, each ending in a zero byte), and the bytes of either
// part no field holds ("_UNNAMED", "_VARIABLE_REST"), so that no stored byte
// goes unseen.
std::string recordLine(FileDefObj& def, CtRecObj& rec) {
    const std::string_view bytes = rec.bytes();
    const size_t header = size_t(rec.headerLen());
    const size_t fixed = std::min(bytes.size(), size_t(rec.fixedLen()));
    std::string line;
    for (const HeaderPart& part : kHeaderParts)
        if (part.offset + part.length <= header)
            line += std::string(part.name) + "=" + hex(bytes.substr(part.offset, part.length)) + "|";
    std::vector<bool> held(fixed, false);
    for (size_t i = 0; i < header && i < fixed; ++i) held[i] = true;
    const int32_t fields = def.fieldCount();
    const int32_t firstMemo = fields - def.varFldCount + 1;
    for (int32_t no = 1; no < firstMemo; ++no) {
        const FldDefObj* f = def.getFldPhy(no);
        if (f == nullptr || !f->isStored() || f->offset < 0 || f->length <= 0 ||
            size_t(f->offset) + size_t(f->length) > fixed)
            continue;
        line += f->name + "=" + hex(bytes.substr(size_t(f->offset), size_t(f->length))) + "|";
        for (size_t i = size_t(f->offset); i < size_t(f->offset) + size_t(f->length); ++i) held[i] = true;
    }
    std::string unnamed;
    for (size_t i = 0; i < fixed; ++i)
        if (!held[i]) unnamed += bytes[i];
    if (unnamed.find_first_not_of('\0') != std::string::npos) line += "_UNNAMED=" + hex(unnamed) + "|";
    size_t at = fixed;
    for (int32_t no = std::max(firstMemo, 1); no <= fields; ++no) {
        const FldDefObj* f = def.getFldPhy(no);
        size_t end = at < bytes.size() ? bytes.find('\0', at) : std::string_view::npos;
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view text = at < bytes.size() ? bytes.substr(at, end - at) : std::string_view();
        line += (f ? f->name : "_MEMO" + std::to_string(no)) + "=" + hex(text) + "|";
        at = std::min(bytes.size(), end + 1);
    }
    if (at < bytes.size()) {
        const std::string_view rest = bytes.substr(at);
        if (rest.find_first_not_of('\0') != std::string_view::npos) line += "_VARIABLE_REST=" + hex(rest) + "|";
    }
    return line;
}

// One data file: "file <name>", a "header" line per header value set, a
// "resource" line per resource record (type, number, name and data; the
// stored definition is one of them, byte for byte), a "keys" line per index,
// then a "record" line per record in the order of the file's first index: its
// id, then recordLine.
void dumpFile(const std::string& name) {
    genericFileDefMap().clearAll();
    StoredDefFile file(name);
    say("file", name);
    FileDefObj* def = file.fileDef();
    engine::DataFile* data = file.engineFile();
    if (!file.isOpen() || def == nullptr || data == nullptr || file.rec() == nullptr) {
        say("unreadable", name);
        return;
    }
    // The header values are numbered below 64.
    for (int number = 1; number < 64; ++number) {
        int64_t value = 0;
        if (data->getHeaderValue(number, &value) == engine::kOk && value != 0)
            say("header", std::to_string(number) + "=" + std::to_string(value));
    }
    // Resource records by their ids, which only grow: every id up to a long
    // stretch without one.
    constexpr int64_t kMissesAfterLast = 512;
    for (int64_t id = 1, last = 0; id <= last + kMissesAfterLast; ++id) {
        engine::Resource r;
        if (data->readResourceAt(id, &r) != engine::kOk) continue;
        last = id;
        say("resource", std::to_string(r.type) + "/" + std::to_string(r.number) + " " + hex(r.name) + " " +
                            hex(r.data));
    }
    // Each index's key count: an index that lost or kept a key its records
    // do not give shows, though the records read in the first one's order
    // are alike.
    for (int index = 0; index < data->indexCount(); ++index) {
        int64_t keys = -1;
        if (data->keyCount(index, &keys) != engine::kOk) keys = -1;
        say("keys", std::to_string(index) + "=" + std::to_string(keys));
    }
    // The record's place in the file (its id, which never changes) first.
    for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
        say("record", "_ID=" + std::to_string(data->currentOffset()) + "|" + recordLine(*def, *file.rec()));
}

void dumpFolder(const std::string& folder) {
    for (const platform::DirEntry& e : platform::listDirectory(folder.empty() ? "." : folder)) {
        const std::string path = folder.empty() ? e.name : folder + "\\" + e.name;
        if (e.isDirectory) {
            dumpFolder(path);
            continue;
        }
        const std::string low = lower(e.name);
        if (low.size() > 4 && low.compare(low.size() - 4, 4, ".dat") == 0 && isEngineFile(path))
            dumpFile(path.substr(0, path.size() - 4));
    }
}

int dump(const std::string& folder) {
    if (!enterDataFolder(folder)) return 1;
    initializeDatabase(false);
    dumpFolder("");
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    return 0;
}

// A write of the conversion log, with its number among the run's calls, and
// a call on a watched file (MIGRATA_WATCH).
void sayLogWrite(Op op, const std::string& path, int seen) {
    static const std::string watched = [] {
        const char* text = std::getenv("MIGRATA_WATCH");
        return text ? lower(text) : std::string();
    }();
    if (!watched.empty() && lower(path.substr(path.find_last_of('/') + 1)).find(watched) != std::string::npos)
        say("watched", std::to_string(seen) + " " + path);
    static const std::string log = "/migrat16.log";
    if (op != Op::Write || path.size() < log.size() || lower(path.substr(path.size() - log.size())) != log) return;
    struct stat st{};
    const long long bytes = ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
    say("log write", std::to_string(seen) + " " + std::to_string(bytes));
}

// False when the text names no fault this program knows.
bool armFault(const char* text, bool* counting) {
    *counting = false;
    if (!text || !*text) return true;
    std::string s = text;
    // "@<end>": only the calls on files whose path ends so count.
    std::string ending;
    if (const size_t at = s.find('@'); at != std::string::npos) {
        ending = s.substr(at + 1);
        s.resize(at);
        if (ending.empty()) return false;
    }
    if (s == "count") {
        platform::faults::arm({Op::WriteOrSync, ending, 1 << 30});
        if (ending.empty()) platform::faults::watch(sayLogWrite);
        *counting = true;
        return true;
    }
    const size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = s.substr(0, colon);
    char* end = nullptr;
    const long nth = std::strtol(s.c_str() + colon + 1, &end, 10);
    if (nth < 1 || *end != '\0') return false;
    Fault f{Op::WriteOrSync, ending, int(nth)};
    if (kind == "kill")
        f.stop = true;
    else if (kind == "cut")
        f.stop = f.powerCut = true;
    else if (kind == "eio")
        f.error = EIO;
    else if (kind == "enospc")
        f = Fault{Op::WriteOrSync, ending, int(nth), ENOSPC, true};
    else
        return false;
    platform::faults::arm(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return dump(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--data") == 0) data = argv[2];
    if (data.empty()) {
        std::fprintf(stderr, "usage: migrata_headless --data <folder> | --dump <folder>\n");
        return 2;
    }
    PrintingHeadless ui;
    ui::setInteraction(&ui);
    bool counting = false;
    if (!scriptAnswers(ui, std::getenv("MIGRATA_ANSWERS")) || !armFault(std::getenv("MIGRATA_FAULT"), &counting)) {
        std::fprintf(stderr, "migrata_headless: MIGRATA_ANSWERS or MIGRATA_FAULT not understood\n");
        return 2;
    }
    PrintingTaskDialogs taskDialogs;
    if (const char* wait = std::getenv("MIGRATA_TASK_WAIT"); wait && *wait) taskDialogs.cancelAfter = std::atoi(wait);
    AppFrontEnd front;
    front.version = "16.0.0";
    front.taskDialogs = &taskDialogs;
    const char* cancelAt = std::getenv("MIGRATA_CANCEL_AT");
    const int cancelPage = cancelAt && *cancelAt ? std::atoi(cancelAt) : -1;
    front.makeWizard = [cancelPage](ConvSheetServices services, std::shared_ptr<UpdateCheck> check,
                                    ConvBackupRunner& backup) -> std::unique_ptr<AppWizard> {
        auto wizard = std::make_unique<HeadlessWizard>(std::move(services), std::move(check), backup);
        wizard->cancelAt(cancelPage);
        return wizard;
    };
    const int status = runConversionApp(data, front);
    if (counting) say("disk calls", std::to_string(platform::faults::seen().at(0)));
    ui::setInteraction(nullptr);
    return status;
}
