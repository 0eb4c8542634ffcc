/*
 * Rewrites the vendor and account bounds stored in report definition files so that they fit the
 * new id masks. The two convert functions at the end fill a RangeRewrite with the old decimals and
 * highest id from the globals and the new decimals from the field's static mask, so both must be
 * set beforehand. rewriteReportRanges then loads each file as a fixed header and a text body,
 * shapes its bounds through the id field and saves it whole. A file with any unreadable bound is
 * logged and left unchanged.
 */
#include "rules/repdef.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion/convlog.h"
#include "files/hvfileutil.h"
#include "platform/fsinfo.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "runtime/reportdefaults.h"
#include "runtime/trace.h"

namespace {

// Widths count the closing null: a name has at most 8 characters, and the 12 of "WAPREPDEF 01"
// fill the 13-byte signature slot, directly before the name at 13.
constexpr size_t kNameAt = 13, kNameWidth = 9;
constexpr size_t kUserAt = 94, kUserWidth = 9;
constexpr size_t kSignatureWidth = 13;
constexpr size_t kTrailerAt = 105;

std::string slot(const std::array<char, REPDEF_HEADER_LENGTH>& header, size_t at, size_t width) {
    const char* p = header.data() + at;
    return std::string(p, strnlen(p, width));
}

// Clears the slot first and cuts the text to width - 1, so no rest of a longer old value stays
// behind and a null ends the slot.
void putSlot(std::array<char, REPDEF_HEADER_LENGTH>& header, size_t at, size_t width,
             const std::string& text) {
    std::memset(header.data() + at, 0, width);
    std::memcpy(header.data() + at, text.data(), std::min(text.size(), width - 1));
}

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Removes the line of a key (the key, then a blank or the line's end) from the defaults.
void removeKeyLine(std::string& body, const std::string& key) {
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find("\r\n", at);
        const size_t next = end == std::string::npos ? body.size() : end + 2;
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(at, end - at);
        // The character after the key is tested too, so that "Vendor:BegNum1" would not take a
        // line for "Vendor:BegNum10" with it.
        if (line.compare(0, key.size(), key) == 0 && (line.size() == key.size() || line[key.size()] == ' ')) {
            // The next line has now moved to this position, so it is examined without advancing;
            // repeated lines of the key all go.
            body.erase(at, next - at);
            continue;
        }
        at = next;
    }
}

void logLine(ConvLog* log, const std::string& text) {
    if (log) log->writeConvLog(text, false);
}

}  // namespace

// ---------------------------------------------------------------- files

RepDefFile::RepDefFile(std::string ext, std::string dir, std::string sig)
    : extension(std::move(ext)), folder(std::move(dir)), signature(std::move(sig)) {}

RepDefFile_AP::RepDefFile_AP() : RepDefFile(".apd", globalsAP().payablesPath, "WAPREPDEF 01") {}

RepDefFile_GL::RepDefFile_GL() : RepDefFile(".gld", globalsGL().clientPath, "WGLREPDEF 01") {}

// Nothing is put between folder and name, so the folder must already end with its separator.
std::string RepDefFile::path(const std::string& name) const { return folder + name + extension; }

bool RepDefFile::exists(const std::string& name) const { return hvFileExists(path(name)); }

std::string RepDefFile::name() const { return slot(header, kNameAt, kNameWidth); }

std::string RepDefFile::userId() const { return slot(header, kUserAt, kUserWidth); }

bool RepDefFile::loadHdr(const std::string& name) {
    HV_TRACE("RepDefFile::loadHdr");
    header.fill(0);
    if (name.empty() || name.size() > kNameWidth - 1 || !exists(name)) return false;
    std::string bytes;
    if (platform::native::readPrefix(platform::resolve(path(name), true).path, header.size(), &bytes) != 0)
        return false;
    if (bytes.size() < header.size()) return false;
    std::memcpy(header.data(), bytes.data(), header.size());
    if (userId().empty()) putSlot(header, kUserAt, kUserWidth, "(BLANK)");
    if (slot(header, 0, kSignatureWidth) != signature) return false;
    // save() builds its path from the name in the header. If a definition was copied to another
    // file name, keeping the old name here would make save() write over the file it was copied
    // from.
    if (!sameText(this->name(), name)) putSlot(header, kNameAt, kNameWidth, name);
    return true;
}

bool RepDefFile::load(const std::string& name) {
    HV_TRACE("RepDefFile::load");
    body.clear();
    if (!loadHdr(name)) return false;
    std::string bytes;
    // A definition is a few kilobytes; a file far beyond that is not one.
    constexpr size_t kMostBytes = size_t(16) << 20;
    if (platform::native::readWhole(platform::resolve(path(name), true).path, &bytes, kMostBytes) != 0)
        return false;
    // A file of exactly the header's length still loads, with an empty body.
    if (bytes.size() > REPDEF_HEADER_LENGTH) body = bytes.substr(REPDEF_HEADER_LENGTH);
    return true;
}

bool RepDefFile::save() {
    HV_TRACE("RepDefFile::save");
    putSlot(header, 0, kSignatureWidth, signature);
    // Seven blanks, a carriage return and a line feed make the 9 bytes; the literal's closing null
    // is not copied.
    std::memcpy(header.data() + kTrailerAt, "       \r\n", 9);
    putSlot(header, kUserAt, kUserWidth, gv->gvUserId);
    std::string bytes(header.data(), header.size());
    bytes += body;
    // Flushed before it takes the name: a power cut leaves the old definition or the new one.
    return platform::replaceFileWhole(platform::resolve(path(name()), true).path, bytes, platform::kModeOfOld);
}

// ---------------------------------------------------------------- ranges

std::vector<std::pair<std::string, std::string>> apVendorRanges() {
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 0; i < 10; ++i)
        keys.emplace_back("Vendor:BegNum" + std::to_string(i), "Vendor:EndNum" + std::to_string(i));
    return keys;
}

std::vector<std::pair<std::string, std::string>> glAccountRanges() {
    return {{"AcctDept:BegAcctNo", "AcctDept:EndAcctNo"}};
}

// Six digits and two decimals give "999999.99"; without decimals there is no point, and four
// digits give "9999". A negative digit count is taken as 0.
std::string oldAllNines(int intDigits, int decimals) {
    std::string text(size_t(std::max(intDigits, 0)), '9');
    if (decimals > 0) text.append(1, '.').append(size_t(decimals), '9');
    return text;
}

namespace {

// One bound as the system's id field shapes it.
class Bound {
public:
    explicit Bound(bool vendor) {
        if (vendor)
            field_ = std::make_unique<VendorFld>();
        else
            field_ = std::make_unique<GLAccountFld>();
    }
    void setFromDouble(double value) { field_->setFromDouble(value); }
    void setAllNines() { field_->setAllNines(); }
    std::string text() {
        const char* t = field_->cvtToStr();
        return t ? t : "";
    }
    double value() { return std::atof(text().c_str()); }

private:
    std::unique_ptr<MaskedIdFld> field_;
};

// Why a file is left as it is; empty when it was read.
std::string readRanges(RepDefFile& file, const std::string& name, const RangeRewrite& rewrite,
                       std::vector<double>& values) {
    // Stops at the first key that fails. On success the values stand as begin, end, begin, end in
    // the order of rewrite.ranges, which the writing loop relies on.
    if (!file.load(name)) return "it is not a report definition of this program";
    SelObjBase selection;
    selection.setKeySelector(90 + rewrite.oldDecimals);
    values.clear();
    for (const auto& [begin, end] : rewrite.ranges) {
        for (const std::string* key : {&begin, &end}) {
            double number = 0;
            // Reset for each key, so that the count tested below belongs to this key alone.
            selection.resetBadValueCount();
            if (!selection.getDefValue(file.body, *key, 'K', SelValue(&number)))
                return "it has no value for " + *key;
            if (selection.badValueCount() > 0) return "its value for " + *key + " has other decimals";
            values.push_back(number);
        }
    }
    return "";
}

}  // namespace

int rewriteReportRanges(const RangeRewrite& rewrite, ConvLog* log) {
    HV_TRACE("rewriteReportRanges");
    if (!rewrite.kind) return 0;
    const RepDefFile& kind = *rewrite.kind;
    FindDataCrt entry;
    HvFindHandle search = hvfindfirst(kind.folder + "*" + kind.extension, &entry);
    if (!search) return 0;
    // The whole list first: the files are replaced while it is walked.
    std::vector<FindDataCrt> entries;
    // hvfindfirst has already filled the first entry, so it is stored before hvfindnext is asked
    // for another.
    do entries.push_back(entry);
    while (hvfindnext(search.get(), &entry) == 0);
    search.reset();

    int rewritten = 0;
    for (const FindDataCrt& found : entries) {
        if (found.attrib & 0x16) continue;  // folders, hidden and system files
        const std::string fileName = found.name;
        const size_t dot = fileName.rfind('.');
        const std::string name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
        RepDefFile file(kind.extension, kind.folder, kind.signature);
        std::vector<double> values;
        const std::string why = readRanges(file, name, rewrite, values);
        if (!why.empty()) {
            logLine(log,
                    "   Report definition " + kind.folder + fileName + " was left as it is: " + why + ".");
            continue;
        }
        // Each bound through the id field; the old all-nines becomes the new one.
        std::vector<double> rewrittenValues;
        for (double value : values) {
            Bound bound(rewrite.vendor);
            bound.setFromDouble(value);
            std::string text = bound.text();
            // When the text is all blanks, find_first_not_of returns npos and the erase empties
            // it, which the next test allows for.
            text.erase(0, text.find_first_not_of(' '));
            // A bound equal to the old highest id becomes the highest id of the new mask, so a
            // range that ran to the end still does.
            if (!text.empty() && sameText(text, rewrite.oldMax)) bound.setAllNines();
            rewrittenValues.push_back(bound.value());
        }
        // The old lines can go now because the bounds are held in rewrittenValues. All are removed
        // before the first new value is set.
        for (const auto& [begin, end] : rewrite.ranges) {
            removeKeyLine(file.body, begin);
            removeKeyLine(file.body, end);
        }
        SelObjBase selection;
        selection.setKeySelector(90 + rewrite.newDecimals);
        size_t i = 0;
        for (const auto& [begin, end] : rewrite.ranges) {
            // i moves on twice for each range, begin then end, in the order in which readRanges
            // stored them.
            selection.setDefValue(file.body, begin, 'K', SelValue(&rewrittenValues[i++]));
            selection.setDefValue(file.body, end, 'K', SelValue(&rewrittenValues[i++]));
        }
        if (file.save())
            ++rewritten;
        else if (log) {
            log->writeConvLog("Unable to write report definition: " + kind.folder + fileName, true);
        }
    }
    return rewritten;
}

int convertAPReportDefinitions(ConvLog* log) {
    HV_TRACE("convertAPReportDefinitions");
    const RepDefFile_AP kind;
    RangeRewrite rewrite;
    rewrite.kind = &kind;
    rewrite.ranges = apVendorRanges();
    rewrite.oldDecimals = oldVendorDecimals;
    rewrite.newDecimals = VendorFld::staticMask().decimals;
    rewrite.oldMax = oldAllNines(oldVendorIntDigits, oldVendorDecimals);
    rewrite.vendor = true;
    return rewriteReportRanges(rewrite, log);
}

int convertGLReportDefinitions(ConvLog* log) {
    HV_TRACE("convertGLReportDefinitions");
    // No client log read yet: the account format is not known.
    if (globalsGL().acctFormat == 0.0) return 0;
    // The constructor copies the client path from the globals, so they must name the client's
    // folder by now. rewrite only points to kind, which has to live until the call returns.
    const RepDefFile_GL kind;
    RangeRewrite rewrite;
    rewrite.kind = &kind;
    rewrite.ranges = glAccountRanges();
    rewrite.oldDecimals = gvOldAcctDecimals;
    rewrite.newDecimals = GLAccountFld::staticMask().decimals;
    rewrite.oldMax = oldAllNines(gvOldAcctMainDigits, gvOldAcctDecimals);
    rewrite.vendor = false;
    return rewriteReportRanges(rewrite, log);
}
