/*
 * Turns the version-15 access-group and user records into their version-16 form and reports how
 * many users had Worldox on. The manager lists four files and sends only "hvaccess" and "hvuser"
 * through dedicated readers, and those only when the stored definition is below 16; the rest takes
 * the base class's path. A reader's convert first lets the base class fill the new record, then
 * corrects fields in it, going back to the old record where the old bytes or profile text are
 * needed. The log pointer and the two counters are shared globals: buildFileTable sets the log,
 * the user reader fills the counters, and convertFile reads them afterwards.
 */
#include "rules/scconvfile.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "conversion/convassert.h"
#include "conversion/convlog.h"
#include "files/hvfileutil.h"
#include "records/basefld.h"
#include "records/genericfile.h"
#include "records/supportdef.h"
#include "records/textflds.h"
#include "rules/featureuse.h"
#include "rules/managers.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"
#include "settings/hvaccess.h"
#include "settings/hvconfig.h"
#include "settings/hvuser.h"

ConvLog* gvSCConvLog = nullptr;
int32_t oldUserCount = -1;
int32_t worldoxUserCount = 0;

namespace {

// A field the definition lacks and a field without text both read as an empty string, so callers
// need no check of their own.
std::string fieldText(CtRecObj& rec, const char* name) {
    BaseFld* fld = rec.getFileDef()->searchFldName(name) ? rec.fldPtr(name) : nullptr;
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

// A field missing from the definition is skipped silently, which lets the same rules run on
// records that lack some of the fields.
void setFieldText(CtRecObj& rec, const char* name, const std::string& value) {
    if (!rec.getFileDef()->searchFldName(name)) return;
    rec.fldPtr(name)->cvtFromStr(value.c_str());
}

std::string trimmedText(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Changes ASCII letters only; other bytes stay as they are, whatever the locale.
std::string upperText(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// When the text is all blanks the search finds nothing and the whole text is erased.
void trimRight(std::string& text) {
    const size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

// Only the leading digits count: "15.2" gives 15 and is below 16, "16" is not. Text that does not
// start with a number gives 0 and so also counts as an old file.
bool storedBelow16(const FileDefObj& def) { return std::atoi(def.defVersion.c_str()) < 16; }

// ---------------------------------------------------------------- the manager

SCConvManager::SCConvManager(std::vector<std::string>* filesLeft, ConvLog* log)
    : ConvManager(filesLeft, log) {}

void SCConvManager::buildFileTable() {
    HV_TRACE("SCConvManager::buildFileTable");
    // A table built merely to count rows must not redirect the shared log that the user reader and
    // the mail conversion write to.
    if (!countingRows) gvSCConvLog = pLog;
    auto access = std::make_unique<AccessFileDefObj>();
    access->fileDesc = "Access";
    addTableRec("hvaccess", std::move(access));
    auto config = std::make_unique<GupoExFileDefObj>();
    config->fileDesc = "Configuration";
    addTableRec("hvconfig", std::move(config));
    auto support = std::make_unique<HVSupportFileDefObj>();
    support->fileDesc = "Support Log";
    addTableRec("hvsupprt", std::move(support));
    auto user = std::make_unique<UserFileDefObj>();
    user->fileDesc = "User";
    user->extHdrSw = true;
    addTableRec("hvuser", std::move(user));
}

std::unique_ptr<ConvFileObj> SCConvManager::createOldFile(ConvTableRec& row) {
    HV_TRACE("SCConvManager::createOldFile");
    const bool access = row.name == "hvaccess";
    const bool user = row.name == "hvuser";
    // Other files, rows without an old definition and files already at version 16 take the generic
    // path.
    if ((!access && !user) || !row.pOldDef || !storedBelow16(*row.pOldDef))
        return ConvManager::createOldFile(row);
    // Every record goes through its reader, whatever the definitions say.
    row.result = DATA_CHANGED;
    // The old file has to leave its name before the new one is created under it. If the move
    // fails, the row gets no reader and the log says why.
    std::string temp = moveToTempFile(row.name);
    if (temp.empty()) {
        if (pLog) pLog->writeConvLog("Unable to move file aside: " + row.name + ".dat", true);
        return nullptr;
    }
    // The temporary name goes into the row before a reader is built, because the row is all the
    // reader is given to find the file by.
    row.pTempName = std::move(temp);
    if (access) return std::make_unique<AccessFileObj15>(&row, 0);
    return std::make_unique<UserFileObj15>(&row, 0);
}

// The mail settings and the usage report hang on the "hvuser" row, after the base class has
// converted it, since the counters are complete only then. The result of the base class is passed
// on unchanged.
DefCompareResult SCConvManager::convertFile(ConvTableRec& row) {
    HV_TRACE("SCConvManager::convertFile");
    const DefCompareResult result = ConvManager::convertFile(row);
    if (row.name != "hvuser") return result;
    ConvertSMTPConfig();
    FeatureInfo report(4002, "MIGRAT Worldox Usage");
    // No users of version 15 give a share of 0.
    report.numbers[0] = oldUserCount > 0 ? double(worldoxUserCount) * 100.0 / double(oldUserCount) : 0.0;
    // With 5 Worldox users among 20 the three numbers are 25.0, 5 and 20.
    report.numbers[1] = double(worldoxUserCount);
    report.numbers[2] = double(oldUserCount);
    trackFeature(report);
    return result;
}

void registerSystemConfigurationRules() {
    ConvSystemRules rules;
    rules.makeManager = [](const ConvManagerArgs& args) -> std::unique_ptr<ConvManager> {
        return std::make_unique<SCConvManager>(args.filesLeft, args.log);
    };
    registerConvSystem(SYS_SC, std::move(rules));
}

// ---------------------------------------------------------------- access groups

namespace {

// The length is the number of flags the field must hold after normalising. The fixed positions
// written in AccessRecObj15::convert have to stay below it: the highest are 169 of 250 in W9, 109
// of 200 in KQ, 35 of 70 in GL and 48 of 70 in TR.
struct AccessArray {
    const char* field;
    size_t length;
};
// In the order they are normalised.
const AccessArray kArrays[] = {
    {"SM_ACCESS_FLAGS", 20}, {"W9_ACCESS_FLAGS", 250}, {"KQ_ACCESS_FLAGS", 200},
    {"GL_ACCESS_FLAGS", 70}, {"AP_ACCESS_FLAGS", 70},  {"TR_ACCESS_FLAGS", 70},
};

constexpr int IDO_CLIENT_BROWSE = 0;
constexpr int IDO_BILLING_ASSISTANT = 42;
constexpr int IDO_TMKPR_PROFITABILITY = 106;
constexpr int IDO_EMAIL_STMT_MNGR = 160;
constexpr int IDO_CONTACT_BROWSE = 161;
constexpr int IDO_EMAIL_TEMPLATE_LIST = 165;
constexpr int IDO_REP_EMAIL_STMT = 166;
constexpr int IDO_KDRINTEG_DET_FUND_VIEW = 167;
constexpr int IDO_INACTIVITY_REPORT = 168;
constexpr int IDO_RENAME_CONTACT = 169;
constexpr int IDO_KQ_RENAME_CONTACT = 103;
constexpr int IDO_KQ_MERGE_CONTACT = 104;
constexpr int IDO_TA_RENAME_CONTACT = 44;
constexpr int IDO_TA_CONTACT_BROWSE = 45;

}  // namespace

// Cuts or pads to exactly n characters, then replaces what is neither "Y" nor "N". For n = 5,
// "YxN" becomes "YNNNN"; a lower-case "y" also becomes "N", so a doubtful flag never grants a
// right.
std::string AccessRecObj15::normalizeFlags(const std::string& text, size_t n) {
    std::string flags = text.substr(0, std::min(text.size(), n));
    flags.resize(n, 'N');
    for (char& c : flags)
        if (c != 'Y' && c != 'N') c = 'N';
    return flags;
}

// Works on the arrays as the base class copied them into the new record. All six are normalised
// first, so that the fixed positions used below exist; the SM and AP arrays need nothing more. The
// other four are then edited as local strings and written back.
bool AccessRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("AccessRecObj15::convert");
    if (!dest || !ConvRecObj::convert(dest)) return false;
    std::map<std::string, std::string> arrays;
    for (const AccessArray& a : kArrays) {
        std::string flags = normalizeFlags(fieldText(*dest, a.field), a.length);
        CONV_CHECK(flags.size() == a.length, "flags.GetLength() == ACCESS_ARRAY_SIZE");
        setFieldText(*dest, a.field, flags);
        arrays[a.field] = std::move(flags);
    }
    // References into the map, so each edit below changes the stored array; nothing reaches the
    // record until setFieldText is called.
    std::string& wb = arrays["W9_ACCESS_FLAGS"];
    std::string& kq = arrays["KQ_ACCESS_FLAGS"];
    std::string& gl = arrays["GL_ACCESS_FLAGS"];
    std::string& tr = arrays["TR_ACCESS_FLAGS"];

    // New positions take the value of an older, related right: a group with "Y" at 54 gets "Y" at
    // both 160 and 166. The sources lie outside the positions written here, so the order of these
    // copies does not matter.
    wb[158] = wb[60];
    wb[159] = wb[61];
    wb[IDO_EMAIL_TEMPLATE_LIST] = wb[85];
    wb[IDO_EMAIL_STMT_MNGR] = wb[54];
    wb[IDO_REP_EMAIL_STMT] = wb[54];
    wb[IDO_INACTIVITY_REPORT] = wb[64];
    wb[IDO_KDRINTEG_DET_FUND_VIEW] = wb[7];
    // These two rights start switched off for each group, whatever the old array held at their
    // positions.
    wb[IDO_TMKPR_PROFITABILITY] = 'N';
    wb[IDO_BILLING_ASSISTANT] = 'N';
    setFieldText(*dest, "W9_ACCESS_FLAGS", wb);

    gl[35] = 'N';
    gl[30] = 'N';
    setFieldText(*dest, "GL_ACCESS_FLAGS", gl);

    // ZezeRozo rights for groups that may use practice management at all.
    if (kq.find('Y') != std::string::npos)
        for (int i = 99; i <= 102; ++i) kq[size_t(i)] = 'Y';
    // These are granted to every group, so they must come after the search for a "Y" above; set
    // earlier, they would make that search succeed for groups without a single right.
    kq[105] = kq[106] = kq[107] = 'Y';
    kq[44] = 'N';
    // Crosses from one array to the other: the right at 109 follows the group's client browse flag
    // in the W9 array.
    kq[109] = wb[IDO_CLIENT_BROWSE];
    setFieldText(*dest, "KQ_ACCESS_FLAGS", kq);

    // Contact rights follow the client rights the group had.
    for (int i = 0; i < 4; ++i) {
        // Four consecutive flags are copied as a block: W9 flags 0 to 3 go to 161 to 164 and TR
        // flags 0 to 3 go to 45 to 48. With "YYNN" at the start of W9, positions 161 and 162
        // become "Y" and 163 and 164 become "N".
        wb[size_t(IDO_CONTACT_BROWSE + i)] = wb[size_t(i)];
        tr[size_t(IDO_TA_CONTACT_BROWSE + i)] = tr[size_t(i)];
    }
    // Renaming follows the third flag of the same client block, while in the KQ array both
    // renaming and merging follow flag 6.
    wb[IDO_RENAME_CONTACT] = wb[2];
    kq[IDO_KQ_RENAME_CONTACT] = kq[6];
    tr[IDO_TA_RENAME_CONTACT] = tr[2];
    kq[IDO_KQ_MERGE_CONTACT] = kq[6];
    // W9 and KQ are written a second time because the contact flags were added after their first
    // writing.
    setFieldText(*dest, "W9_ACCESS_FLAGS", wb);
    setFieldText(*dest, "KQ_ACCESS_FLAGS", kq);
    setFieldText(*dest, "TR_ACCESS_FLAGS", tr);
    return true;
}

// When the file did not open, no record reader is attached and the object stays closed for the
// caller to notice.
AccessFileObj15::AccessFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    if (!isOpen()) return;
    setConvRec(std::make_unique<AccessRecObj15>(*fileDef()));
    // Physical order, every record as it is, like every old file.
    setIndex(-1);
    setAlwaysValid(1);
}

std::unique_ptr<CtFileObj> AccessFileObj15::createNewFile(ConvTableRec*) {
    HV_TRACE("AccessFileObj15::createNewFile");
    // The new file builds the program's definition afresh.
    accessFileDef().clear(true);
    return std::make_unique<AccessFileObj>(CONV_OPEN_NEW);
}

// ---------------------------------------------------------------- users

namespace {

// The contact fields of the practice-management contact file that hold a file
// name, from the definition stored in it; none when it is not there.
std::set<std::string> contactFileNameFields() {
    std::set<std::string> names;
    const std::string name = "KQSYSTEM\\KQRELATE";
    if (!hvFileExists(name + ".dat")) return names;
    {
        // The inner block closes the contact file before its generic definition is dropped below,
        // so the definition is not forgotten while the object still uses it.
        GenericCtFileObj contacts(name, nullptr, CONV_OPEN_NO_LOOKUPS | CT_OPEN_TOLERANT_FLAG);
        if (contacts.isOpen() && contacts.fileDef()) {
            const FileDefObj& def = *contacts.fileDef();
            // Physical field numbers start at 1, hence the inclusive upper bound.
            for (int32_t i = 1; i <= def.fieldCount(); ++i)
                if (const FldDefObj* f = def.getFldPhy(i); f && f->type == FILENAMETEXT)
                    names.insert(upperText(f->name));
        }
    }
    convForgetGenericDef(name);
    return names;
}

}  // namespace

UserFileObj15::UserFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    if (!isOpen()) return;
    auto rec = std::make_unique<UserRecObj15>(*fileDef());
    // Collected once for the file and kept in the record reader, so the contact file is not opened
    // again for each user.
    rec->fileNameFields = contactFileNameFields();
    setConvRec(std::move(rec));
    setIndex(-1);
    setAlwaysValid(1);
    // Only the first reader to open sets the count; -1 means not counted yet, so a file with 0
    // users is still told apart from one not seen.
    if (oldUserCount == -1) oldUserCount = int32_t(recordCount());
}

std::unique_ptr<CtFileObj> UserFileObj15::createNewFile(ConvTableRec*) {
    HV_TRACE("UserFileObj15::createNewFile");
    userFileDef().clear(true);
    return std::make_unique<UserFileObj>(CONV_OPEN_NEW);
}

// Finds "[section]", limits the search to the text before the next "[", and returns what follows
// "key=" up to the end of that line. From "[KQ3 Worldox Integration]", CR LF, "Integrate=1" the
// key "Integrate" gives "1". Both names are matched with case. On false the output is untouched.
bool UserRecObj15::profileValue(const std::string& stored, const std::string& section, const std::string& key,
                                std::string* out) {
    if (!out) return false;
    std::string text = stored;
    // Removes the block padding, which would otherwise become part of a last value that has no
    // line end.
    trimRight(text);
    const std::string header = "[" + section + "]";
    size_t at = text.find(header);
    if (at == std::string::npos) return false;
    size_t body = at + header.size();
    if (text.compare(body, 2, "\r\n") == 0) body += 2;
    const size_t end = std::min(text.find('[', body), text.size());
    const std::string probe = key + "=";
    for (size_t pos = body; pos < end;) {
        const size_t found = text.find(probe, pos);
        if (found == std::string::npos || found + probe.size() > end) return false;
        // The key counts only at the start of a line; a longer key that merely ends in the same
        // letters, such as "XIntegrate=", is passed over and the search goes on one character
        // further.
        if (found == body || text[found - 1] == '\n') {
            const size_t from = found + probe.size();
            const size_t stop = std::min(text.find('\r', from), end);
            *out = text.substr(from, stop - from);
            return true;
        }
        pos = found + 1;
    }
    return false;
}

bool UserRecObj15::getUserProfileStr(const std::string& section, const std::string& key, std::string* out) {
    return profileValue(fieldText(*this, "PREFERENCES"), section, key, out);
}

// Clears the output when the key is missing, so an empty string stands for "no customisation" and
// the convert functions supply their default list.
void UserRecObj15::readNavigProfile(const std::string& section, std::string& out, const std::string& key) {
    if (!getUserProfileStr(section, key, &out)) out.clear();
}

// Replaces the key's line, or inserts it directly after the section header, or appends a new
// section at the end. The new line carries its CR LF in front, so the text after the insertion
// point keeps its own line break.
void UserRecObj15::putNavigValue(std::string& text, const std::string& section, const std::string& key,
                                 const std::string& value) {
    trimRight(text);
    const std::string header = "[" + section + "]";
    const std::string line = "\r\n" + key + "=" + value;
    const size_t at = text.find(header);
    if (at == std::string::npos) {
        text += "\r\n" + header + line;
    } else {
        const size_t body = at + header.size();
        const size_t end = std::min(text.find('[', body), text.size());
        const size_t found = text.find("\r\n" + key + "=", body);
        if (found == std::string::npos || found >= end) {
            text.insert(body, line);
        } else {
            // The search starts 2 characters on, past the line break that opens the found line;
            // otherwise it would find that same break and replace nothing. A last line without a
            // break runs to the end of the section.
            const size_t next = text.find("\r\n", found + 2);
            const size_t stop = (next == std::string::npos || next > end) ? end : next;
            text.replace(found, stop - found, line);
        }
    }
    // Pads to the next multiple of 4096: 5000 characters get 3192 blanks and become 8192, while an
    // exact multiple gets none. The trimming at the start keeps the padding from growing with each
    // call.
    if (const size_t rest = text.size() % 4096; rest != 0) text.append(4096 - rest, ' ');
}

void UserRecObj15::writeNavigProfile(const std::string& section, const std::string& value,
                                     const std::string& key, CtRecObj* dest) {
    // An empty value leaves an existing entry alone rather than blanking it.
    if (value.empty() || !dest) return;
    std::string text = fieldText(*dest, "PREFERENCES");
    putNavigValue(text, section, key, value);
    // The profile keeps its blank padding: the suite's programs find it
    // whole blocks of 4096 long.
    if (!dest->getFileDef()->searchFldName("PREFERENCES")) return;
    BaseFld* fld = dest->fldPtr("PREFERENCES");
    if (auto* memo = dynamic_cast<MemoFld*>(fld))
        memo->setStr(text.c_str(), false);
    else
        fld->cvtFromStr(text.c_str());
}

namespace {

using Translation = std::map<long, long>;

// Old command ids and their new ones, one map per navigator. The index is the system number and
// must agree with the order of kNavigDefaults and kNavigSections below.
const Translation kNavigTranslations[5] = {
    {{32811, 33234},
     {32831, 33235},
     {32832, 33236},
     {32858, 33237},
     {32859, 33238},
     {32860, 33239},
     {32950, 33240}},
    {{35080, 33234},
     {35031, 33235},
     {35032, 33236},
     {35041, 33237},
     {35038, 33238},
     {35040, 33239},
     {40083, 33240},
     {35083, 0}},
    {{32851, 33237}, {32859, 33238}, {32828, 33239}, {32943, 33240}},
    {{32858, 33237}, {32774, 33239}, {32857, 33240}},
    {{32851, 33237}, {32822, 33238}, {32835, 33239}, {32900, 33240}},
};

// Full lists for users without a customisation. They are handed out without translation, so they
// have to hold version-16 ids already.
const char* const kNavigDefaults[5] = {
    "32778,33235,33236,32833,32810,32822,32868,33206,32930,57666,33237,57665",
    "35030,35070,35005,35069,35009,35015,35018,35025,35074,35004,35079,57665",
    "32809,32810,32811,32817,32816,32815,33218,32820,33206,57666,33237,57665",
    "32771,32773,32783,32782,32797,32781,33206,57666,33237,57665",
    "32806,32807,32826,32832,32813,32814,32840,32815,33206,57666,33237,57665",
};

const char* const kNavigSections[5] = {
    "RORER Navigator Customization", "KQ3 Navigator Customization",  "WVYB Navigator Customization",
    "WKDR Navigator Customization",  "WFDX Navigator Customization",
};

}  // namespace

// Translates a comma-separated list id by id and keeps order and count; ids without an entry pass
// through. For system 0, "32811,32778" becomes "33234,32778". An empty list gives the default, and
// a system outside 0 to 4 returns the list as it came.
std::string UserRecObj15::convertMainFolder(const std::string& list, int system) {
    if (system < 0 || system > 4) return list;
    if (list.empty()) return kNavigDefaults[system];
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string token =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long id = std::strtol(token.c_str(), nullptr, 10);
        if (auto it = kNavigTranslations[system].find(id); it != kNavigTranslations[system].end())
            id = it->second;
        // The test on start keeps the comma count right from the second token on.
        if (!out.empty() || start > 0) out += ",";
        out += std::to_string(id);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Only a missing list is filled in; a user's own list needs no translation here, and the same
// holds for the file folder below.
std::string UserRecObj15::convertDKReportFolder(const std::string& list) {
    return list.empty() ? "\\rwman|\\tconflc|\\cntsrch|\\docsrch|\\CaseSum|\\dalyrpt|\\gcalrpt|\\gtskrpt|"
                          "\\fdefrpt|\\inacrpt"
                        : list;
}

std::string UserRecObj15::convertDKFileFolder(const std::string& list) {
    return list.empty() ? "\\fileopen|kqsystem,KQCLIENT|kqsystem,kqcal|kqsystem,kqrelate|kqsystem,kqjrnl|"
                          "kqsystem,kqdocmgt|kqsystem,kqfee|kqsystem,kqcost|kqsystem,kqenote"
                        : list;
}

bool UserRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("UserRecObj15::convert");
    if (!dest || !ConvRecObj::convert(dest)) return false;
    const std::string userId = trimmedText(fieldText(*dest, "USER_ID"));

    // 1. A private-settings tree that is not hexadecimal text is dropped with the profile.
    const std::string registry = fieldText(*dest, "REGISTRY");
    // Digits and upper-case A to F are accepted. The first other character clears both fields and
    // ends the loop, so the log gets one line per user; an empty tree passes.
    for (char c : registry) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) continue;
        setFieldText(*dest, "REGISTRY", "");
        setFieldText(*dest, "PREFERENCES", "");
        if (gvSCConvLog)
            gvSCConvLog->writeConvLog(
                fmt("The User Profile for %s was reset because it was corrupt.", userId.c_str()), true);
        break;
    }

    // 2. Worldox integration.
    std::string integrate;
    // Reads the profile of the new record, after step 1, so a profile that was just reset does not
    // count as a Worldox user.
    if (profileValue(fieldText(*dest, "PREFERENCES"), "KQ3 Worldox Integration", "Integrate", &integrate) &&
        std::atoi(integrate.c_str()) == 1) {
        trackFeature(FeatureInfo(2005, "Worldox Usage", fieldText(*dest, "USER_ID"), "ON"));
        ++worldoxUserCount;
    }

    // 3. Version 15 kept the access groups scrambled without saying so.
    const FldDefObj* access1 = getFileDef()->searchFldName("ACCESS1");
    // The old definition decides: when it marks ACCESS1 as encrypted, the values copied by the
    // base class stand and the whole step is skipped.
    if (access1 && !(access1->attribs & FLD_ENCRYPTED)) {
        for (int n = 1; n <= 5; ++n) {
            const std::string name = "ACCESS" + std::to_string(n);
            if (!getFileDef()->searchFldName(name) || !dest->getFileDef()->searchFldName(name)) continue;
            BaseFld* from = fldPtr(name);
            // Takes the stored bytes rather than the field's text, because the old definition does
            // not say they are scrambled and its text form would not be decrypted.
            const uint8_t* raw = from->getBufPtr();
            const FldDefObj* def = from->getFldDef();
            const size_t width = def ? size_t(def->length) : 0;
            bool zero = true;
            char bytes[9] = {};
            // Bytes beyond the field's width read as zero. Nine bytes are tested but only the
            // first eight are kept, which leaves the ninth element of the array as the closing
            // NUL.
            for (size_t i = 0; i < 9; ++i) {
                const char b = (raw && i < width) ? char(raw[i]) : 0;
                if (i < 8) bytes[i] = b;
                if (b != 0) zero = false;
            }
            // A slot of nothing but zero bytes means no group; it is written as empty text instead
            // of being put through the decryption.
            if (zero) {
                setFieldText(*dest, name.c_str(), "");
            } else {
                const char* plain = encryptToAscii(bytes, 8);
                setFieldText(*dest, name.c_str(), plain ? plain : "");
            }
        }
    }

    // 4. Outlook and Exchange.
    convertIntegration(*dest);

    // 5. Navigator customisations.
    for (int system = 0; system < 5; ++system) {
        std::string list;
        // Each list is read from the old record and written to the new one. The list is never
        // empty after convertMainFolder, so every section ends up with a "Main Folder" entry.
        readNavigProfile(kNavigSections[system], list, "Main Folder");
        writeNavigProfile(kNavigSections[system], convertMainFolder(list, system), "Main Folder", dest);
    }
    std::string reports, files;
    readNavigProfile("KQ3 Navigator Customization", reports, "Report Folder");
    writeNavigProfile("KQ3 Navigator Customization", convertDKReportFolder(reports), "Report Folder", dest);
    readNavigProfile("KQ3 Navigator Customization", files, "File Folder");
    writeNavigProfile("KQ3 Navigator Customization", convertDKFileFolder(files), "File Folder", dest);
    return true;
}
