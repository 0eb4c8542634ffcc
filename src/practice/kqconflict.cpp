/*
 * Keeps the conflict-check word and phonetic index files in step with saved records, and handles
 * the settings that turn this upkeep on or off. A save reaches updateConflictIndexFiles, which
 * splits the flagged fields into words, drops excluded ones and adds one key per new word and one
 * per new phonetic code, each ending in the record's location. Both index files are opened, and
 * created if missing, when the first key needs them. The process-wide index update types decide
 * whether any of this runs: updateCOIGlobals loads them from the settings along with the exclude
 * list, and turnOffConflictCheck sets them to 2 and can delete the files.
 */
#include "practice/kqconflict.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "engine/datafile.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "files/hvfileutil.h"
#include "files/htmlhelpconv.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "practice/kqcatalogview.h"
#include "practice/kqrec.h"
#include "records/ctengine.h"
#include "records/cttrans.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "settings/gupoexwrap.h"
#include "ui/interaction.h"

// Lets updateConflictIndexFiles show its size warning; cleared once the box has been shown, so
// that later saves do not repeat it.
bool gvWarnConChkSize = true;

namespace {

constexpr int kLLFileOpen = 1610;
constexpr int kLLFileCreate = 1620;
constexpr int kLLFileClose = 1630;
constexpr int kFileAdd = 1340;
constexpr int kSettingsScope = 2;
constexpr int32_t kEngineKeyType = 12;
constexpr int kHeaderValueNo = 20;

// The installed list, or null, in which case no word is excluded. Nothing here deletes it, so its
// lifetime is up to whoever installs it.
KQConChkExcludeList* gExcludeList = nullptr;
// The exclude file's modification time as last seen.
bool gExcludeTimeSeen = false;
// Means something only while gExcludeTimeSeen is true; updateCOIGlobals compares it to avoid
// reading an unchanged file again.
int64_t gExcludeTime = 0;

// The file name and source name travel through shared state, so both have to be set before
// errorHandlerBase runs.
void report(int code, int16_t location, const std::string& fileName, const char* message) {
    gv->gvErrFileName = fileName;
    setErrorSourceFile("kqconchk");
    errorHandlerBase(code, location, message, true);
}

// Apostrophe, hyphen, period and underscore count as word characters, so "O'Neil" and
// "Smith-Jones" each stay one word. The cast matters because isalnum is undefined for negative
// char values.
bool isWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '\'' || c == '-' || c == '.' || c == '_';
}

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }
// strchr also finds a string's terminating zero, so without the first test the '\0' that stands
// for "no letter here" would match every set.
bool oneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The engine mode bits of the program's transaction mode.
uint32_t indexMode() {
    const uint32_t mode = uint32_t(gv->gvTransactionMode);
    // The added 0x8000 bit matters only when the index is created; openFile masks the mode with
    // 0x30 for opening, which keeps 48 and 16 whole and drops that bit.
    return mode == 48 ? (mode | 0x8000u) : mode;
}

// The engine and the platform::native calls here are given this resolved path, while hvAccess and
// hvDeleteFile get the program's own file name.
std::string hostPath(const std::string& name) { return platform::resolve(name, true).path; }

// isExcluded rejects these whatever the loaded file contains, so they get no index keys while an
// exclude list is installed.
const char* const kSearchWords[] = {"AND", "OR",     "NOT",        "CONTAINS",
                                    "TO",  "ANDANY", "XFIRSTWORD", "XLASTWORD"};

}  // namespace

// ---------------------------------------------------------------- keys and words

uint8_t* buildConChkLocationKey(uint8_t* out, const int32_t& aopNo, const int32_t& fileNo,
                                const uint32_t& seqNo) {
    // Just the low byte of each number is stored, so values must fit in one byte to stay distinct.
    // The sequence number goes most significant byte first, so comparing bytes orders by record:
    // 258 becomes 0, 0, 1, 2.
    out[0] = uint8_t(aopNo & 0xFF);
    out[1] = uint8_t(fileNo & 0xFF);
    out[2] = uint8_t(seqNo >> 24);
    out[3] = uint8_t(seqNo >> 16);
    out[4] = uint8_t(seqNo >> 8);
    out[5] = uint8_t(seqNo);
    return out + 6;
}

// The key is the word, a zero byte, the six location bytes, then blanks up to the fixed length.
// The location follows the word directly instead of sitting at a fixed offset: for "SMITH" the
// zero is at 5 and the location at 6 to 11. A word over the maximum is cut, so longer words that
// agree up to there share a key. The buffer must hold KQ_CONCHK_KEY_LEN bytes.
void buildConChkKey(uint8_t* out, const std::string& word, const uint8_t* location) {
    const size_t n = std::min(word.size(), size_t(KQ_CONCHK_WORD_MAX));
    std::memset(out, ' ', KQ_CONCHK_KEY_LEN);
    std::memcpy(out, word.data(), n);
    // The zero ends the word ahead of the binary location bytes, so "SMITH" and "SMITHS" cannot
    // run together with what follows them.
    out[n] = 0;
    std::memcpy(out + n + 1, location, 6);
}

bool reduceLenIfEndingPeriod(const char* word, size_t* length) {
    const size_t before = *length;
    while (*length > 0 && word[*length - 1] == '.') --*length;
    return *length != before;
}

bool reduceLenIfPossesive(const char* word, size_t* length) {
    // A text of two characters or fewer is left alone, so stripping leaves at least one character:
    // "a's" becomes "a", but "'s" stays.
    if (*length <= 2) return false;
    if (word[*length - 2] != '\'' || (word[*length - 1] != 's' && word[*length - 1] != 'S')) return false;
    *length -= 2;
    return true;
}

// Returns a pointer into the caller's text, not a terminated copy, so the word is valid only with
// *length and while that text lives. The cursor moves behind the untrimmed word, so a stripped
// ending is not read again as a word. Null means the text is used up.
const char* nextConChkWord(const char** cursor, size_t* length) {
    const char* p = *cursor;
    for (;;) {
        while (*p && !isWordChar(*p)) ++p;
        if (!*p) {
            *cursor = p;
            return nullptr;
        }
        const char* word = p;
        while (*p && isWordChar(*p)) ++p;
        size_t n = size_t(p - word);
        reduceLenIfEndingPeriod(word, &n);
        // Stripping a possessive can uncover another period, so the two trims alternate until
        // neither applies: "J.'s" goes to "J." and then "J", while "Smith's." loses its period
        // first and then the possessive.
        while (reduceLenIfPossesive(word, &n))
            if (!reduceLenIfEndingPeriod(word, &n)) break;
        // A run made only of periods trims down to nothing; the loop then goes on to the next
        // word.
        if (n > 0) {
            *cursor = p;
            *length = n;
            return word;
        }
    }
}

// Codes the first run of letters by sound, so that spellings which sound alike can share a code:
// "KNIGHT" loses its K, its GH is silent, and "NT" remains. A non-letter ends the run, so
// "O'BRIEN" is coded from "O" alone. Returns 1 and leaves *code untouched when there is no letter.
// A return of 0 can still give an empty code, as for "W", so callers must test for that.
int buildConChkPhoneticKey(const std::string& text, std::string* code) {
    size_t start = 0;
    while (start < text.size() && !isLetter(text[start])) ++start;
    if (start == text.size()) return 1;
    size_t end = start;
    while (end < text.size() && isLetter(text[end])) ++end;
    std::string w = upper(text.substr(start, end - start));
    // Openings with a silent or shifted first letter are rewritten before the scan, so the rules
    // below see the spoken start: "XAVIER" is coded as "SAVIER" (SFR) and "WHITE" as "WITE" (WT).
    if (w[0] == 'X') {
        w[0] = 'S';
    } else if (w.rfind("PN", 0) == 0 || w.rfind("AE", 0) == 0 || w.rfind("KN", 0) == 0 ||
               w.rfind("GN", 0) == 0 || w.rfind("WR", 0) == 0) {
        w.erase(0, 1);
    } else if (w.rfind("WH", 0) == 0) {
        w.erase(1, 1);
    }
    const size_t n = w.size();
    std::string out;
    // The length is tested before each letter, and X adds two characters, so a code can reach six.
    for (size_t i = 0; i < n && out.size() < 5; ++i) {
        const char c = w[i];
        const char prev = i > 0 ? w[i - 1] : '\0';
        const char next = i + 1 < n ? w[i + 1] : '\0';
        const char after = i + 2 < n ? w[i + 2] : '\0';
        const bool first = i == 0;
        const bool last = i + 1 == n;
        // A doubled letter counts once. C is exempt because its two halves can sound different:
        // "ACCENT" gives K for the first and S for the second, AKSNT in all.
        if (c != 'C' && c == prev) continue;
        if (isVowel(c)) {
            if (first) out += c;
            continue;
        }
        switch (c) {
            case 'B':
                // B is silent in a final MB: "LAMB" gives LM.
                if (!(last && prev == 'M')) out += 'B';
                break;
            case 'C':
                if (prev == 'S' && oneOf(next, "EIY")) break;
                if (next == 'I' && after == 'A')
                    out += 'X';
                else if (oneOf(next, "EIY"))
                    out += 'S';
                else if (prev == 'S' && next == 'H')
                    out += 'K';
                else if (next == 'H')
                    out += (first && isVowel(after)) ? 'K' : 'X';
                else
                    out += 'K';
                break;
            case 'D':
                out += (next == 'G' && oneOf(after, "EIY")) ? 'J' : 'T';
                break;
            case 'F':
            case 'J':
            case 'L':
            case 'M':
            case 'N':
            case 'R':
                out += c;
                break;
            case 'G': {
                // The end of the name counts as a vowel behind "GH".
                const bool silentGH = next == 'H' && after != '\0' && !isVowel(after);
                // The G is silent in a closing IGN or IGNED: "SIGN" gives SN and "SIGNED" SNT.
                const bool silentGN = prev == 'I' && next == 'N' &&
                                      (i + 2 == n || w.compare(i + 1, std::string::npos, "NED") == 0);
                if (silentGH || silentGN || (prev == 'D' && oneOf(next, "EIY"))) break;
                out += oneOf(next, "EIY") ? 'J' : 'K';
                break;
            }
            case 'H':
                // H is coded only before a vowel. Behind C, S, P, T or G it is skipped, because
                // those cases have already looked ahead at it.
                if (!last && (first || !oneOf(prev, "CSPTG")) && isVowel(next)) out += 'H';
                break;
            case 'K':
                // The C of a CK has already given the K: "BACK" is BK.
                if (prev != 'C') out += 'K';
                break;
            case 'P':
                out += next == 'H' ? 'F' : 'P';
                break;
            case 'Q':
                out += 'K';
                break;
            case 'S':
                // SH, and SIO or SIA inside the word, share the code X: "ASIA" gives AX.
                if ((!first && next == 'I' && (after == 'O' || after == 'A')) || next == 'H')
                    out += 'X';
                else
                    out += 'S';
                break;
            case 'T':
                if (!first && next == 'I' && (after == 'O' || after == 'A'))
                    out += 'X';
                else if (next == 'H') {
                    // The digit 0 stands for the TH sound: "SMITH" gives SM0. The T of TCH adds
                    // nothing, because the CH after it supplies the X: "MITCHELL" is MXL.
                    if (prev != 'T') out += '0';
                } else if (!(next == 'C' && after == 'H'))
                    out += 'T';
                break;
            case 'V':
                out += 'F';
                break;
            case 'W':
            case 'Y':
                if (isVowel(next)) out += c;
                break;
            case 'X':
                out += "KS";
                break;
            case 'Z':
                out += 'Z';
                break;
            default:
                break;
        }
    }
    *code = out;
    return 0;
}

// ---------------------------------------------------------------- exclude list

bool KQConChkExcludeList::initExcludeList(const std::string& path) {
    // A word list of a few thousand lines; a far larger file is not one.
    std::string text;
    if (platform::native::readWhole(hostPath(path), &text, size_t(16) << 20) != 0) return false;
    // Cleared only after the read succeeded, so an unreadable or oversized file leaves the
    // previous list in force.
    words_.clear();
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (line.size() > 255) line.resize(255);
        // Lines are stored with their case unchanged, while isExcluded is asked about upper-case
        // words, so entries must be in upper case to match.
        addWord(line);
    }
    return true;
}

// Keeps words_ sorted and free of duplicates, which the binary search in isExcluded depends on.
// With "A" and "THE" stored, "OF" steps back past "THE" and is inserted at 1. Empty lines are
// ignored.
void KQConChkExcludeList::addWord(const std::string& line) {
    if (line.empty()) return;
    // Scanning from the end keeps an already sorted file cheap to load.
    size_t at = words_.size();
    while (at > 0 && line < words_[at - 1]) --at;
    if (at > 0 && words_[at - 1] == line) return;
    words_.insert(words_.begin() + std::ptrdiff_t(at), line);
}

bool KQConChkExcludeList::isExcluded(const std::string& upperWord) const {
    if (std::binary_search(words_.begin(), words_.end(), upperWord)) return true;
    for (const char* w : kSearchWords)
        if (upperWord == w) return true;
    return false;
}

// Returns the list installed before, so that the caller can put it back or dispose of it.
KQConChkExcludeList* setConChkExcludeList(KQConChkExcludeList* list) {
    KQConChkExcludeList* previous = gExcludeList;
    gExcludeList = list;
    return previous;
}

KQConChkExcludeList* conChkExcludeList() { return gExcludeList; }

// ---------------------------------------------------------------- index files

ConChkFileObj::ConChkFileObj(std::string name) : name_(std::move(name)) {}

ConChkFileObj::~ConChkFileObj() {
    if (open_) closeFile();
}

// Creates the index when it is missing, then opens it. Each failure after the session check is
// reported here, so callers need only stop on false.
bool ConChkFileObj::openFile(bool exclusive) {
    HV_TRACE("ConChkFileObj::openFile");
    engine::Session* session = ctSession();
    if (!session) return false;
    const uint32_t mode = indexMode();
    if (hvAccess(name_, 0) != 0) {
        // Only one program creates the file: the second test runs under the lock.
        GlobalLockFile lockFile;
        lockFile.lockRecord();
        if (hvAccess(name_, 0) != 0) {
            const std::string path = hostPath(name_);
            if (session->createIndexOnly(path, KQ_CONCHK_KEY_LEN, false, mode, kEngineKeyType) !=
                engine::kOk) {
                lockFile.unlockRecord();
                report(kLLFileCreate, 0, name_, "");
                return false;
            }
            // The new file is opened exclusively just to set its header value and must be closed
            // again before the ordinary open below. The lock is held until then, so a program
            // waiting on it does not find a half-prepared file.
            std::unique_ptr<engine::IndexFile> made;
            engine::OpenOptions options;
            options.exclusive = true;
            options.transactionBits = mode & 0x30u;
            if (session->openIndexOnly(path, options, &made) != engine::kOk ||
                made->putHeaderValue(kHeaderValueNo, gv->gvTransactionMode == 16 ? 1024 : 512) !=
                    engine::kOk) {
                lockFile.unlockRecord();
                report(kLLFileCreate, 1, name_, "");
                return false;
            }
            if (made->close() != engine::kOk) {
                lockFile.unlockRecord();
                report(kLLFileClose, 0, name_, "");
                return false;
            }
        }
        lockFile.unlockRecord();
    }
    engine::OpenOptions options;
    options.exclusive = exclusive;
    options.transactionBits = mode & 0x30u;
    int rc = session->openIndexOnly(hostPath(name_), options, &file_);
    // A file whose mode does not match the requested transaction bits is tried once more with
    // default options.
    if (rc == engine::kModeMismatch) {
        engine::OpenOptions shared;
        rc = session->openIndexOnly(hostPath(name_), shared, &file_);
    }
    open_ = rc == engine::kOk;
    if (!open_) report(kLLFileOpen, 0, name_, "");
    return open_;
}

// Returns true only when the key was new and stored. A duplicate returns false silently, since the
// record already has that word; other engine failures are reported.
bool ConChkFileObj::addKey(const uint8_t* key, int32_t position) {
    HV_TRACE("ConChkFileObj::addKey");
    gv->gvErrFileName = name_;
    engine::Session* session = ctSession();
    if (!open_ || !session) return false;
    int savePoint = 0;
    const int saveRc = session->setSavePoint(&savePoint);
    // Having no save point is acceptable only when no transaction is running; otherwise a
    // duplicate could not be undone, so the key is refused.
    const bool noTransaction = saveRc == engine::kNoTransaction && !isInTransaction();
    if (saveRc != engine::kOk && !noTransaction) {
        report(kFileAdd, 4, name_, "Unable to set transaction save point");
        return false;
    }
    const int rc =
        file_->addKey(std::string_view(reinterpret_cast<const char*>(key), KQ_CONCHK_KEY_LEN), position);
    if (rc == engine::kDuplicateKey) {
        // A rejected duplicate is an expected outcome, so the transaction is taken back to the
        // point before it and the caller's other work can go on.
        if (saveRc == engine::kOk) {
            const int restoreRc = session->restoreSavePoint(savePoint);
            if (restoreRc != engine::kOk && !(restoreRc == engine::kNoTransaction && !isInTransaction()))
                report(kFileAdd, 3, name_, "Unable to restore transaction save point");
        }
        return false;
    }
    if (rc != engine::kOk) {
        report(kFileAdd, 4, name_, "");
        return false;
    }
    return true;
}

void ConChkFileObj::closeFile() {
    if (file_) file_->close();
    file_.reset();
    open_ = false;
}

// A closed file counts as 0 keys.
int64_t ConChkFileObj::keyCount() {
    int64_t keys = 0;
    if (open_ && file_) file_->keyCount(&keys);
    return keys;
}

// ---------------------------------------------------------------- upkeep

KQConChkUpdate::KQConChkUpdate() = default;
KQConChkUpdate::~KQConChkUpdate() = default;

namespace {

// Holds only for a record that has both fields, with a positive root number and an origin of -1 or
// -2.
bool isCalendarOccurrence(CtRecObj& record) {
    if (!record.fldPtr("Root_SeqNo") || !record.fldPtr("Orig_Template_SeqNo")) return false;
    const long root = std::strtol(kqFldText(record, "Root_SeqNo").c_str(), nullptr, 10);
    const long origin = std::strtol(kqFldText(record, "Orig_Template_SeqNo").c_str(), nullptr, 10);
    return root > 0 && (origin == -1 || origin == -2);
}

}  // namespace

// Adds keys for words that are in the current record but not in the previous one; it removes none.
// A null previous record makes every word a candidate.
void KQConChkUpdate::updateConflictIndexFiles(KQFileObj& file, CtRecObj* previous) {
    HV_TRACE("KQConChkUpdate::updateConflictIndexFiles");
    // Only type 0 means updating at each save; turnOffConflictCheck sets 2, which ends the work
    // here.
    if (globalsKQ().indexUpdateTypes[0] != 0) return;
    CtRecObj* current = file.rec();
    FileDefObj* def = file.fileDef();
    if (!current || !def) return;
    // Calendar occurrences are left out, whether the record was one before the change or is one
    // now.
    if (file.aopNo() == 0 && file.fileNo() == KQ_FILE_CAL &&
        ((previous && isCalendarOccurrence(*previous)) || isCalendarOccurrence(*current)))
        return;
    std::vector<std::string> fields;
    for (const std::string& name : def->defaultOrder()) {
        // The 0x10 attribute bit marks the fields whose words are indexed; a file without such
        // fields has nothing to do.
        const FldDefObj* fd = def->searchFldName(name);
        if (fd && (fd->attribs & 0x10)) fields.push_back(fd->name);
    }
    if (fields.empty()) return;
    uint8_t location[6];
    const int32_t aopNo = file.aopNo();
    const int32_t fileNo = file.fileNo();
    const uint32_t seqNo = current->sequenceNo();
    buildConChkLocationKey(location, aopNo, fileNo, seqNo);
    std::unordered_set<std::string> words(1009);
    std::unordered_set<std::string> codes(1009);
    // The previous record goes first and only fills the word set, so its words are already known
    // when the current one is read. Changing "Smith" to "Smith Jones" therefore adds just JONES
    // and its code JNS.
    for (CtRecObj* record : {previous, current}) {
        if (!record) continue;
        const bool indexing = record == current;
        for (const std::string& name : fields) {
            BaseFld* fld = record->fldPtr(name);
            if (!fld) continue;
            const char* raw = fld->cvtToStr();
            std::string textValue = raw ? raw : "";
            // HTML memo text is converted first, so that tags do not end up as words.
            if (fld->getFldDef() && fld->getFldDef()->type == MEMOTEXT36)
                textValue = convertHtmlToAscii(textValue, 0);
            const char* cursor = textValue.c_str();
            size_t length = 0;
            while (const char* w = nextConChkWord(&cursor, &length)) {
                const std::string word = upper(std::string(w, std::min(length, size_t(KQ_CONCHK_WORD_MAX))));
                if (gExcludeList && gExcludeList->isExcluded(word)) continue;
                // The set also catches repeats within the record, so a word found in several
                // fields is tried once.
                if (!words.insert(word).second) continue;
                if (!indexing) continue;
                uint8_t key[KQ_CONCHK_KEY_LEN];
                buildConChkKey(key, word, location);
                if (!words_) words_ = std::make_unique<ConChkFileObj>(KQ_COI_WORD_INDEX);
                if (!words_->isOpen() && !words_->openFile(false)) return;
                // The phonetic key is attempted only after a new word key went in. The codes set
                // then stops a second key when two new words sound alike.
                if (!words_->addKey(key, int32_t(seqNo))) continue;
                std::string code;
                if (buildConChkPhoneticKey(word, &code) != 0 || code.empty() || !codes.insert(code).second)
                    continue;
                buildConChkKey(key, code, location);
                if (!phonetic_) phonetic_ = std::make_unique<ConChkFileObj>(KQ_COI_PHONETIC_INDEX);
                if (!phonetic_->isOpen() && !phonetic_->openFile(false)) return;
                phonetic_->addKey(key, int32_t(seqNo));
            }
        }
    }
    // Looked at only when this call or an earlier one on the same object opened the word file, so
    // saves without new words skip the count.
    if (gvWarnConChkSize && words_ && words_->isOpen()) {
        const bool tooLarge =
            words_->keyCount() > KQ_CONCHK_WARN_KEYS ||
            (phonetic_ && phonetic_->isOpen() && phonetic_->keyCount() > KQ_CONCHK_WARN_KEYS);
        if (tooLarge) {
            ui::MessageRequest request;
            request.kind = ui::MessageRequest::TimedBox;
            request.text =
                "Your intermediate Conflict/Contact index files are getting too large to maintain and may "
                "affect "
                "your system's performance.  You should rebuild your Docketra Conflict/Contact index files "
                "as "
                "soon as possible.";
            request.icon = ui::IconInformation;
            request.buttons = {ui::Button{"OK", ui::IDOK}};
            request.helpId = 1139;
            ui::interaction().showMessage(request);
            gvWarnConChkSize = false;
        }
    }
}

namespace {
std::unique_ptr<KQConflictUpdater> makeConChkUpdate() { return std::make_unique<KQConChkUpdate>(); }
}  // namespace

// Only registers the maker; no index file is opened until a record brings a new word.
void installKQConflictIndexes() { setKQConflictUpdaterMaker(&makeConChkUpdate); }

// ---------------------------------------------------------------- settings

namespace {

// The order matches the three entries of indexUpdateTypes, and the texts are part of the setting
// paths: typePath(1) is "Search|Index Update Type|E-mail attachments". Rewording one would lose
// track of the value stored under it.
const char* const kTypeNames[3] = {"Conflict of interest fields", "E-mail attachments", "Linked documents"};

std::string typePath(int kind) { return std::string("Search|Index Update Type|") + kTypeNames[kind]; }

void writeInt(const std::string& path, int value) {
    HvGupoExWrap<int> setting(kSettingsScope, path, 0);
    setting = value;
    setting.write();
}

}  // namespace

// Loads the three update types into the globals and then refreshes the exclude list. Without a
// catalog it returns early and the globals keep their values.
void updateCOIGlobals() {
    HV_TRACE("updateCOIGlobals");
    if (!kqCatalog()) return;
    int types[3] = {0, 0, 0};
    for (int kind = 0; kind < 3; ++kind) {
        HvGupoExWrap<int> setting(kSettingsScope, typePath(kind), 0);
        setting.read();
        types[kind] = int(setting);
    }
    HvGupoExWrap<bool> firstTime(kSettingsScope, "Search|First Time", true);
    firstTime.read();
    // The first run chooses the starting types. Where a client file already exists, word indexing
    // stays on only if its index is there too, and the other two start at 2; without a client file
    // all three start at 0. The choice is stored and the flag cleared, so later runs use the
    // settings as read.
    if (bool(firstTime)) {
        if (hvAccess("kqsystem\\kqclient.dat", 0) == 0) {
            types[0] = hvAccess("KQSYSTEM\\COIMAIN.IDX", 0) == 0 ? 0 : 2;
            types[1] = types[2] = 2;
        } else {
            types[0] = types[1] = types[2] = 0;
        }
        for (int kind = 0; kind < 3; ++kind) writeInt(typePath(kind), types[kind]);
        firstTime = false;
        firstTime.write();
    }
    for (int kind = 0; kind < 3; ++kind) globalsKQ().indexUpdateTypes[kind] = types[kind];
    if (gExcludeList && hvAccess("KQSYSTEM\\COIEXCLD.TXT", 0) == 0) {
        platform::native::Status st;
        const bool known = platform::native::status(hostPath("KQSYSTEM\\COIEXCLD.TXT"), &st) == 0;
        const int64_t mtime = known ? st.mtimeNs : 0;
        // An unchanged modification time skips the reload. When the time cannot be read, the list
        // is loaded again each time.
        if (known && gExcludeTimeSeen && mtime == gExcludeTime) return;
        if (known) {
            gExcludeTime = mtime;
            gExcludeTimeSeen = true;
        }
        gExcludeList->initExcludeList("KQSYSTEM\\COIEXCLD.TXT");
    }
}

// Sets the chosen types to 2 and returns the three values from before, so a caller can restore
// them. With globalsOnly nothing but memory changes: no message, deletion or stored setting. With
// types 0, 0, 2 and only attachments chosen, it returns 0, 0, 2 and leaves 0, 2, 2.
std::vector<int32_t> turnOffConflictCheck(bool globalsOnly, bool warn, bool conflictFields, bool attachments,
                                          bool linkedDocuments, const std::string& dataFolder) {
    HV_TRACE("turnOffConflictCheck");
    int32_t* types = globalsKQ().indexUpdateTypes;
    const std::vector<int32_t> before(types, types + 3);
    if (!conflictFields && !attachments && !linkedDocuments) return before;
    // The message is skipped when all three types are already 2, as nothing would be newly
    // disabled.
    if (!globalsOnly && warn && (types[0] != 2 || types[1] != 2 || types[2] != 2)) {
        ui::MessageRequest request;
        request.text =
            "Search features have been disabled.  Use the Search | Search Settings program to modify the "
            "Index "
            "Properties and rebuild the indexes.";
        request.icon = ui::IconInformation;
        request.buttons = {ui::Button{"OK", ui::IDOK}};
        ui::interaction().showMessage(request);
    }
    if (!globalsOnly) {
        deleteConflictFiles(conflictFields, attachments, linkedDocuments, dataFolder);
        if (conflictFields) {
            // The rebuild date is zeroed along with the type, since the index it referred to has
            // just been deleted.
            writeInt("Search|Index Date|COI fields rebuild", 0);
            writeInt(typePath(0), 2);
        }
        if (attachments) {
            writeInt("Search|Index Date|E-mail attachments rebuild", 0);
            writeInt("Search|Index Date|E-mail attachments refresh", 0);
            writeInt(typePath(1), 2);
        }
        if (linkedDocuments) {
            writeInt("Search|Index Date|Linked documents rebuild", 0);
            writeInt("Search|Index Date|Linked documents refresh", 0);
            writeInt(typePath(2), 2);
        }
    }
    if (conflictFields) types[0] = 2;
    if (attachments) types[1] = 2;
    if (linkedDocuments) types[2] = 2;
    return before;
}

// Missing files and folders are passed over, so calling this again does no harm. An empty
// dataFolder leaves the names without a prefix.
void deleteConflictFiles(bool conflictFiles, bool attachmentIndex, bool documentIndex,
                         const std::string& dataFolder) {
    HV_TRACE("deleteConflictFiles");
    const std::string folder = dataFolder.empty() ? std::string() : fixPath(dataFolder, true);
    if (conflictFiles)
        for (const char* name : {"KQSYSTEM\\COIMAIN.IDX", "KQSYSTEM\\COIPHON.IDX", "KQSYSTEM\\COIMAINW.IDX",
                                 "KQSYSTEM\\COIPHONW.IDX"})
            if (hvAccess(folder + name, 0) == 0) hvDeleteFile(folder + name);
    const std::pair<bool, const char*> folders[] = {{attachmentIndex, "KQSYSTEM\\ATTIDX"},
                                                    {documentIndex, "KQSYSTEM\\DOCIDX"}};
    for (const auto& [chosen, path] : folders) {
        if (!chosen || hvAccess(folder + path, 0) != 0) continue;
        emptyDirectory(folder + path, true);
    }
}
