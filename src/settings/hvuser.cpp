/*
 * Lays out the user file's records, gives typed access to one record, and finds, adds and updates
 * records in the open file. A search makes a record current, and the profile and integration
 * methods then work on that record, so the search has to come first; the group methods search for
 * themselves and can leave another record current. Profile settings are one text in PREFERENCES:
 * the string helpers at the top look up or change a key in it, and the file object loads the text,
 * edits it and stores it back under the record's lock.
 */
#include "settings/hvuser.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "records/basefld.h"
#include "records/textflds.h"
#include "records/cttrans.h"
#include "records/deftable.h"
#include "records/genericfile.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

// Lengths of 0 are the ones the type dictates (user ID 9, 32-bit integer 4,
// yes/no 1); variable-length texts have none.
const FldRow kUserFields[] = {
    {.name = "USER_ID", .desc = "", .type = USERID},
    {.name = "USER_INIT", .desc = "", .type = ALPHATEXT, .length = 4},
    {.name = "USER_NAME", .desc = "", .type = ALPHATEXT, .length = 31},
    {.name = "PASSWORD", .desc = "", .type = ALPHATEXT, .length = 21, .attribs = FLD_ENCRYPTED},
    {.name = "VERIF_ID", .desc = "", .type = ALPHATEXT, .length = 5},
    {.name = "ACCESS1", .desc = "", .type = ALPHATEXT, .length = 9, .attribs = FLD_ENCRYPTED},
    {.name = "ACCESS2", .desc = "", .type = ALPHATEXT, .length = 9, .attribs = FLD_ENCRYPTED},
    {.name = "ACCESS3", .desc = "", .type = ALPHATEXT, .length = 9, .attribs = FLD_ENCRYPTED},
    {.name = "ACCESS4", .desc = "", .type = ALPHATEXT, .length = 9, .attribs = FLD_ENCRYPTED},
    {.name = "ACCESS5", .desc = "", .type = ALPHATEXT, .length = 9, .attribs = FLD_ENCRYPTED},
    {.name = "USE_TIMEKEEPERS", .desc = "", .type = BOOLVAL, .length = 1},
    {.name = "TIMEKEEPER1", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER2", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER3", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER4", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER5", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER6", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER7", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER8", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER9", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER10", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER11", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER12", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER13", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER14", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER15", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER16", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER17", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER18", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER19", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "TIMEKEEPER20", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "MSG_COUNT", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "GROUP_SW", .desc = "", .type = BOOLVAL, .length = 1},
    {.name = "LOGIN_USER_SW", .desc = "", .type = BOOLVAL, .length = 1},
    {.name = "TXT_COLOR", .desc = "", .type = LONGVAL},
    {.name = "BK_COLOR", .desc = "", .type = LONGVAL},
    {.name = "EMAIL_ADDRESS", .desc = "", .type = EMAILADDR, .length = 101},
    {.name = "PHONE", .desc = "", .type = ALPHATEXT, .length = 26},
    {.name = "FAX_PHONE", .desc = "", .type = ALPHATEXT, .length = 26},
    {.name = "DIZEDIDU_SW", .desc = "", .type = BOOLVAL},
    {.name = "INACTIVE_USER_SW", .desc = "", .type = BOOLVAL},
    {.name = "ALPHA_1", .desc = "", .type = ALPHATEXT, .length = 36},
    {.name = "ALPHA_2", .desc = "", .type = ALPHATEXT, .length = 36},
    {.name = "ALPHA_3", .desc = "", .type = ALPHATEXT, .length = 36},
    {.name = "LONGINT_1", .desc = "", .type = LONGVAL},
    {.name = "LONGINT_2", .desc = "", .type = LONGVAL},
    {.name = "LONGINT_3", .desc = "", .type = LONGVAL},
    {.name = "BOOLEAN_1", .desc = "", .type = BOOLVAL},
    {.name = "BOOLEAN_2", .desc = "", .type = BOOLVAL},
    {.name = "BOOLEAN_3", .desc = "", .type = BOOLVAL},
    {.name = "PREFERENCES", .desc = "", .type = MEMOTEXT},
    {.name = "REGISTRY", .desc = "", .type = MEMOTEXT},
    {.name = "USER_ID_LIST", .desc = "", .type = MEMOTEXT},
    {.name = "INTEGRATION_PREFS", .desc = "", .type = MEMOTEXT},
    {.name = "MEMO_1", .desc = "", .type = MEMOTEXT},
    {.name = "MEMO_2", .desc = "", .type = MEMOTEXT},
    {.name = "MEMO_3", .desc = "", .type = MEMOTEXT},
};

// The single index has the user ID as its key; searchUser and expandGroup select it as number 1.
const IdxRow kUserIndexes[] = {
    {.name = nullptr, .segs = {{"USER_ID"}}},
};

constexpr int32_t kVerifResNumber = 1;
// The number takes the two bytes at offset 4, that is bytes 4 and 5, so a reader needs at least 6
// bytes of the resource.
constexpr size_t kVerifOffset = 4;
// The resource also holds the file's version signature and its marker (bytes 6 to 15).
constexpr size_t kVerifResMinLen = 16;
constexpr int kLastVerifId = 9999;
constexpr size_t kProfileBlock = 4096;

// ---- the profile text

const char* const kWhite = " \t\r\n\v\f";

void trimRight(std::string& text) {
    // A text of nothing but white space has no last character to keep and becomes empty.
    const size_t end = text.find_last_not_of(kWhite);
    text.erase(end == std::string::npos ? 0 : end + 1);
}

// Only the "\n" in front is tested, so lines ended by "\r\n" and by a bare "\n" both count.
bool atLineStart(const std::string& text, size_t pos) { return pos == 0 || text[pos - 1] == '\n'; }

// Where the header line "[section]" is: it must start a line and be the whole
// line, so a section name inside another line's value is no header.
size_t findHeader(const std::string& text, const std::string& section) {
    const std::string header = "[" + section + "]";
    // A hit that is no header does not end the search; it goes on one character later, so "x=[A]"
    // is passed over and a real "[A]" line further down is still found. The comparison is
    // case-sensitive.
    for (size_t at = text.find(header); at != std::string::npos; at = text.find(header, at + 1)) {
        const size_t after = at + header.size();
        if (!atLineStart(text, at)) continue;
        if (after == text.size() || text[after] == '\r' || text[after] == '\n') return at;
    }
    return std::string::npos;
}

// A section runs to the next line that starts with "[" (the next header); a
// "[" inside a value does not end it.
size_t sectionEnd(const std::string& text, size_t from) {
    // The result is the position of the next header's "[", so the line break in front of that
    // header still belongs to this section.
    for (size_t at = text.find('[', from); at != std::string::npos; at = text.find('[', at + 1))
        if (atLineStart(text, at)) return at;
    return text.size();
}

// Right-trimmed, then blanks up to the next multiple of the block.
void padProfile(std::string& text) {
    // Trimming first keeps the padding from growing with each save: 5000 characters of text get
    // 3192 blanks and make 8192. A length that is already a multiple of 4096, zero included, gets
    // none.
    trimRight(text);
    if (const size_t rest = text.size() % kProfileBlock; rest != 0) text.append(kProfileBlock - rest, ' ');
}

// Sets the key in the text: a new section at the end, a new key line first in
// its section, or the key's line replaced.
void putProfileValue(std::string& text, const std::string& section, const std::string& key,
                     const std::string& value) {
    const size_t header = findHeader(text, section);
    if (header == std::string::npos) {
        // The leading line break puts the header at the start of a line, without which findHeader
        // would not see it.
        text += "\r\n[" + section + "]\r\n" + key + "=" + value;
        return;
    }
    // The position just behind the "]": the name plus two brackets, so for "[AB]" at 0 it is 4.
    // The section's body starts there with the line break that ends the header.
    const size_t pos = header + section.size() + 2;
    const std::string body = text.substr(pos, sectionEnd(text, pos) - pos);
    // The new line carries its break in front and none behind. Inserted right after the header it
    // leaves the following lines intact: setting b=2 in "[S]\r\na=1" gives "[S]\r\nb=2\r\na=1".
    const std::string line = "\r\n" + key + "=" + value;
    // Every line of the body begins with its line break, so the match starts a line.
    const size_t at = body.find("\r\n" + key + "=");
    if (at == std::string::npos) {
        text.insert(pos, line);
        return;
    }
    // The search starts 2 characters on, past the line's own leading break, and stops before the
    // next line's break, which stays in place. The last line has no next break and runs to the end
    // of the body.
    size_t lineEnd = body.find("\r\n", at + 2);
    if (lineEnd == std::string::npos) lineEnd = body.size();
    text.replace(pos + at, lineEnd - at, line);
}

// The key's value in the section: the first line of the section that starts
// with "key=".
bool findProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string* value) {
    const size_t header = findHeader(text, section);
    if (header == std::string::npos) return false;
    size_t start = header + section.size() + 2;
    // The start has to lie behind the header's line break, so that the first key of the section is
    // seen to start a line.
    if (text.compare(start, 2, "\r\n") == 0)
        start += 2;
    else if (start < text.size())
        ++start;  // a lone line break
    const size_t end = sectionEnd(text, start);
    const std::string needle = key + "=";
    // A hit at or beyond the end belongs to a later section, so a key that is missing here is not
    // answered from there.
    for (size_t at = text.find(needle, start); at != std::string::npos && at < end;
         at = text.find(needle, at + 1)) {
        // Passes over hits inside a line: a search for "b=" must not stop at "ab=1" or at "x=b=2".
        if (!atLineStart(text, at)) continue;
        const size_t from = at + needle.size();
        size_t to = text.find_first_of("\r\n", from);
        // The value stops at the first line break or at the section's end, whichever comes first.
        // "key=" with nothing behind it is found and gives the empty text, which differs from a
        // missing key.
        if (to == std::string::npos || to > end) to = end;
        value->assign(text, from, to - from);
        return true;
    }
    return false;
}

// A null field and a field without text both give the empty text, so the record's getters never
// pass on a null pointer.
std::string fieldText(BaseFld* fld) {
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

// Just the byte value 1 counts as yes; other values, a null field or a field without a buffer read
// as no.
bool byteIsOne(BaseFld* fld) { return fld && fld->getBufPtr() && fld->getBufPtr()[0] == 1; }

// Replaces in one pass and does not look again at what it has put in: "||" to "|" turns "a||b"
// into "a|b". The text searched for must not be empty, or the position would not move on and the
// loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t at = 0;
    for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
        out.append(text, at, hit - at);
        out.append(to);
        at = hit + from.size();
    }
    out.append(text, at);
    text = std::move(out);
}

// Empty parts are kept, also the one behind a closing bar: "5|7|" gives "5", "7" and "", and an
// empty text gives one empty part.
std::vector<std::string> splitBar(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', at)) {
        parts.push_back(text.substr(at, bar - at));
        at = bar + 1;
    }
    parts.push_back(text.substr(at));
    return parts;
}

}  // namespace

// ---- definition

UserFileDefObj::UserFileDefObj() {
    fileDesc = "User";
    extHdrSw = true;
}

void UserFileDefObj::addFieldsIndexes() {
    HV_TRACE("UserFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kUserFields);
    addIndexTable(*this, kUserIndexes);
}

// Built on the first call and kept until the program ends. Both functions return the same layout
// but separate objects, so a plain and a prefixed file open at the same time do not share one
// definition.
UserFileDefObj& userFileDef() {
    static UserFileDefObj def;
    return def;
}

UserFileDefObj& prefixedUserFileDef() {
    static UserFileDefObj def;
    return def;
}

// ---- record

void UserRecObj::initializeRecord() {
    // The base class has to run first, since clearing the record afterwards would wipe the two
    // colours.
    CtRecObj::initializeRecord();
    setTxtColor(0);
    setBkColor(0xFFFFFF);
}

bool UserRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                             BaseFld* fld) {
    // The general checks come first, and their refusal, with its message and code, goes back
    // unchanged.
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    const char* fldName = name;
    // A caller may pass just the field; its name is then taken from the field's definition. With
    // neither there is no way to tell that it is a USER_ID, and the value passes.
    if (!fldName && fld && fld->getFldDef()) fldName = fld->getFldDef()->name.c_str();
    if (!fldName || ::strcasecmp(fldName, "USER_ID") != 0 || !text) return true;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        // Compares plain ASCII ranges, so the result does not depend on the locale and accented
        // letters are refused. An empty text has no character to refuse and passes. The bar that
        // separates IDs in member lists is refused too.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '(' || c == ')' || c == '_';
        if (!allowed) {
            message = "Only letters, numbers and underscores allowed.";
            code = FV_INVALID_FORMAT;
            return false;
        }
    }
    return true;
}

std::string UserRecObj::userId() {
    // The cache is static and so shared by every record object; each accessor needs one of its own
    // because it stands for a single field name.
    static FldNoCache cache;
    return fieldText(fldPtr(cachedFldPhyNo("USER_ID", cache)));
}

std::string UserRecObj::userIdList() { return fieldText(fldPtr("USER_ID_LIST")); }

std::string UserRecObj::getAccess(int n) {
    static FldNoCache cache;
    if (n < 1 || n > 5) return "";
    // Counts on from ACCESS1, so slot 3 reads ACCESS3. This holds only while the five ACCESS rows
    // stand next to each other, in order, in the field table.
    return fieldText(fldPtr(cachedFldPhyNo("ACCESS1", cache) + n - 1));
}

std::string UserRecObj::getPreferences() {
    static FldNoCache cache;
    return fieldText(fldPtr(cachedFldPhyNo("PREFERENCES", cache)));
}

void UserRecObj::setPreferences(const std::string& text) {
    static FldNoCache cache;
    BaseFld* fld = fldPtr(cachedFldPhyNo("PREFERENCES", cache));
    // Stored as given: the blanks that fill the profile's last block stay.
    if (auto* memo = dynamic_cast<MemoFld*>(fld))
        memo->setStr(text.c_str(), false);
    else
        fld->cvtFromStr(text.c_str());
}

std::string UserRecObj::getIntegrationPrefs() {
    static FldNoCache cache;
    return fieldText(fldPtr(cachedFldPhyNo("INTEGRATION_PREFS", cache)));
}

bool UserRecObj::groupSw() {
    static FldNoCache cache;
    return byteIsOne(fldPtr(cachedFldPhyNo("GROUP_SW", cache)));
}

bool UserRecObj::loginUserSw() {
    static FldNoCache cache;
    return byteIsOne(fldPtr(cachedFldPhyNo("LOGIN_USER_SW", cache)));
}

bool UserRecObj::inactiveUserSw() {
    static FldNoCache cache;
    return byteIsOne(fldPtr(cachedFldPhyNo("INACTIVE_USER_SW", cache)));
}

void UserRecObj::setVerifId(const std::string& text) {
    static FldNoCache cache;
    fldPtr(cachedFldPhyNo("VERIF_ID", cache))->cvtFromStr(text.c_str());
}

void UserRecObj::setTxtColor(int32_t color) {
    static FldNoCache cache;
    // The colour goes in as decimal text through the field's own conversion: 0xFFFFFF is passed as
    // "16777215".
    fldPtr(cachedFldPhyNo("TXT_COLOR", cache))->cvtFromStr(std::to_string(color).c_str());
}

void UserRecObj::setBkColor(int32_t color) {
    static FldNoCache cache;
    fldPtr(cachedFldPhyNo("BK_COLOR", cache))->cvtFromStr(std::to_string(color).c_str());
}

// ---- open file

UserFileObj::UserFileObj(uint32_t flags, const char* prefix) {
    HV_TRACE("UserFileObj::UserFileObj");
    // A non-null prefix, even an empty one, selects the second definition. It is set before the
    // open and used again for the record object below.
    def_ = prefix ? &prefixedUserFileDef() : &userFileDef();
    openFile(prefix ? std::string(fmt("%shvuser", prefix)) : std::string("hvuser"), flags | CT_OPEN_SYSCFG);
    if (!isOpen()) return;
    // When the version check answers false or the open is raw, the constructor ends here and
    // userRec() stays null; the methods that work on a record test for that.
    if (!checkFileVers(16, 0, 0, 454, 4) || (flags & CT_OPEN_RAW)) return;
    record_ = std::make_unique<UserRecObj>(*def_);
    rec_ = record_.get();
}

UserFileObj::~UserFileObj() {
    // rec_ only points at the object that record_ owns, so it is cleared before that object is
    // destroyed.
    rec_ = nullptr;
    record_.reset();
    if (isOpen() && !(openFlags() & CT_OPEN_RAW)) flush();
}

bool UserFileObj::searchUser(const std::string& userId) {
    HV_TRACE("UserFileObj::searchUser");
    // The caller's index is put back whether or not the user is found, but a found record stays
    // current.
    const int previous = setIndex(1);
    bko.reset();
    bko + userId;
    const bool found = searchRecord(0);
    setIndex(previous);
    return found;
}

bool UserFileObj::searchMain(const char* text) { return searchUser(text ? text : ""); }

uint16_t UserFileObj::getLastVerifId() {
    if (!readResRec(USER_SIG_RES_TYPE, kVerifResNumber)) return 0;
    size_t length = 0;
    const uint8_t* data = getResBuffer(&length);
    // A missing or short resource reads as 0, so the first number handed out is 1.
    if (!data || length < kVerifOffset + 2) return 0;
    uint16_t number = 0;
    std::memcpy(&number, data + kVerifOffset, 2);
    return number;
}

void UserFileObj::setLastVerifId(uint16_t number) {
    HV_TRACE("UserFileObj::setLastVerifId");
    size_t length = 0;
    if (readResRec(USER_SIG_RES_TYPE, kVerifResNumber)) {
        // Locked and read again before the change, because the whole resource is written back and
        // the bytes around the number must be the present ones.
        lockRereadResRec();
        getResBuffer(&length);
    }
    // A resource that is missing or short starts as zeros where it had nothing.
    if (length < kVerifResMinLen) {
        setResBufferSize(kVerifResMinLen);
        // Clears just the part that was not read: after 6 bytes it fills 6 to 15, and with no
        // resource all 16.
        std::memset(getResBuffer(nullptr) + length, 0, kVerifResMinLen - length);
    }
    std::memcpy(getResBuffer(nullptr) + kVerifOffset, &number, 2);
    updateResRec(USER_SIG_RES_TYPE, kVerifResNumber);
}

bool UserFileObj::addRecordPF() {
    HV_TRACE("UserFileObj::addRecordPF");
    // A data-only open takes records as they are: a copy keeps each user's
    // verification number.
    if (openFlags() & CT_OPEN_DATA_ONLY) return CtFileObj::addRecordPF();
    // Held as an int, so that adding 1 to the largest 16-bit value does not wrap. After 9999 comes
    // 10000, which is over the limit and becomes 1, stored in the record as "0001".
    int number = getLastVerifId() + 1;
    if (number > kLastVerifId) number = 1;
    userRec()->setVerifId(fmt("%04d", number));
    // The counter is saved before the record is added, so a refused add leaves a gap and not a
    // number that is handed out twice.
    setLastVerifId(uint16_t(number));
    return CtFileObj::addRecordPF();
}

bool UserFileObj::writeUserProfileStr(const char* section, const char* key, const char* value, const char*) {
    HV_TRACE("UserFileObj::writeUserProfileStr");
    // A progress report of an index rebuild must not write into a data file.
    if (gv->gvInProgressTimer.load() != 0) return false;
    if (!userRec() || !hasCurrent()) return false;
    CtTransProc transaction;
    // The lock reads the record again, so another program's keys are kept.
    if (lockEx(0) != CT_LOCKED) return false;
    // Has to follow the lock: a text fetched earlier would miss keys written in between, and
    // storing it would drop them.
    std::string text = userRec()->getPreferences();
    putProfileValue(text, section ? section : "", key ? key : "", value ? value : "");
    padProfile(text);
    userRec()->setPreferences(text);
    const bool written = updateRecord();
    unlockEx();
    return written;
}

bool UserFileObj::getUserProfileStr(const char* section, const char* key, const char*, char* buffer,
                                    size_t size, const char*) {
    // The default text is not used: when the key is missing the answer is false and the caller
    // supplies its own default.
    const char* value = getUserProfileStrHV(section, key);
    if (!value || !buffer) return false;
    // With size 3 the value "abcdef" gives "abc" and a zero, four bytes in all, which is why the
    // buffer needs one byte more than size.
    const size_t n = strnlen(value, size);
    std::memcpy(buffer, value, n);
    buffer[n] = '\0';
    return true;
}

const char* UserFileObj::getUserProfileStrHV(const char* section, const char* key) {
    if (!userRec()) return nullptr;
    std::string text = userRec()->getPreferences();
    // Takes off the blanks that fill the last block, which would otherwise be read as part of the
    // last key's value.
    trimRight(text);
    if (!findProfileValue(text, section ? section : "", key ? key : "", &profileValue)) return nullptr;
    return profileValue.c_str();
}

bool UserFileObj::getIntegrationStr(const char* part1, const char* part2, std::string* out) {
    if (!out || !userRec()) return false;
    const std::string text = userRec()->getIntegrationPrefs();
    const std::string tag = fmt("[%s:%s]", part1 ? part1 : "", part2 ? part2 : "");
    const size_t at = text.find(tag);
    if (at == std::string::npos) return false;
    const size_t from = at + tag.size();
    // The block ends at the next "[" wherever it stands, also in the middle of a line, unlike a
    // section of the profile text. The last block runs to the end of the text.
    size_t to = text.find('[', from);
    if (to == std::string::npos) to = text.size();
    out->assign(text, from, to - from);
    return true;
}

bool UserFileObj::updateTimerTaskList(int32_t seqNo, bool remove, bool add) {
    HV_TRACE("UserFileObj::updateTimerTaskList");
    if (!add && !remove) return true;
    // Makes the running user's record current, and it stays current for the caller. Without such a
    // record there is no list to change, which counts as success.
    if (!searchUser(gv->gvUserId)) return true;
    const std::string entry = fmt("%d", seqNo);
    const char* stored = getUserProfileStrHV("KQTimer", "seqNoList");
    if (add) {
        if (!stored) return writeUserProfileStr("KQTimer", "seqNoList", (entry + "|").c_str());
        // Copied, because the stored pointer leads into profileValue and is good only until the
        // next lookup.
        const std::string list = stored;
        const std::string first = list.substr(0, list.find('|'));
        // The first entry has no bar in front and needs its own comparison; the others are found
        // between two bars. In "5|7|" the 7 is found as "|7|" and the 5 as the first entry, and
        // neither is added again.
        if (list.find("|" + entry + "|") != std::string::npos || std::atoi(first.c_str()) == seqNo)
            return true;
        // Each entry is written with a bar behind it, so adding 9 to "5|7|" gives "9|5|7|" and the
        // search between bars keeps working.
        return writeUserProfileStr("KQTimer", "seqNoList", (entry + "|" + list).c_str());
    }
    if (!stored) return true;
    // Whole entries only: removing 5 leaves 15 and 55.
    const std::vector<std::string> parts = splitBar(stored);
    std::string kept;
    bool removed = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // The empty part behind the closing bar is no entry. Removing 7 from "5|7|9|" leaves
        // "5|9|".
        if (last && parts[i].empty()) break;
        if (parts[i] == entry) {
            removed = true;
            continue;
        }
        kept += parts[i];
        if (!last) kept += '|';
    }
    // A number that was not in the list needs no write, and so no lock.
    if (!removed) return true;
    return writeUserProfileStr("KQTimer", "seqNoList", kept.c_str());
}

// Reads the current record without a null test, so callers make sure that there is a record object
// and that the right user is current. Each flag that is set switches one of the two rules off.
bool UserFileObj::passesUserRules(bool includeInactive, bool includeNonLogin) {
    UserRecObj* rec = userRec();
    if (!includeInactive && rec->inactiveUserSw()) return false;
    if (!includeNonLogin && !rec->loginUserSw()) return false;
    return true;
}

std::string UserFileObj::expandGroup(const std::string& token, bool includeInactive, bool includeNonLogin,
                                     bool keepUsers) {
    HV_TRACE("UserFileObj::expandGroup");
    if (!userRec()) return "";
    // The index is put back at the end, but the current record is not: afterwards it is whichever
    // one was read last.
    const int previous = setIndex(1);
    std::string result;
    if (::strcasecmp(token.c_str(), "ALL") == 0) {
        // The walk starts from a cleared record and not from the one that happened to be current.
        clearRecord();
        std::vector<std::string> ids;
        while (stepRecord(CT_NEXT)) {
            // Groups have records of their own in this file and are left out, so "ALL" gives users
            // only.
            if (userRec()->groupSw() || !passesUserRules(includeInactive, includeNonLogin)) continue;
            ids.push_back(userRec()->userId());
        }
        for (const std::string& id : ids) result += (result.empty() ? "" : "|") + id;
    } else if (searchUser(token)) {
        if (userRec()->groupSw()) {
            // A copy of the list, taken before the searches below replace the group's record with
            // those of its members.
            std::string members = userRec()->userIdList();
            replaceAll(members, "||", "|");
            if (includeInactive && includeNonLogin) {
                // With both rules off no member is looked up, so IDs without a user record stay in
                // the list. The filtered branch drops them, because their search fails.
                result = members;
            } else {
                for (const std::string& member : splitBar(members))
                    if (searchUser(member) && passesUserRules(includeInactive, includeNonLogin))
                        result += member + "|";
            }
            // Either branch can leave a bar at the end, and the result must not carry one.
            if (!result.empty() && result.back() == '|') result.pop_back();
        } else if ((includeInactive && includeNonLogin) || keepUsers ||
                   passesUserRules(includeInactive, includeNonLogin)) {
            // A user named directly is given back as it was asked for, not as stored. With
            // keepUsers it passes even when inactive or without login; the members of a group are
            // not spared in this way.
            result = token;
        }
    }
    setIndex(previous);
    return result;
}

std::string UserFileObj::expandTokenStr(const std::string& tokens, bool includeInactive, bool includeNonLogin,
                                        bool keepUsers) {
    HV_TRACE("UserFileObj::expandTokenStr");
    HVString result;
    for (const std::string& token : splitBar(tokens)) {
        const std::string expanded = expandGroup(token, includeInactive, includeNonLogin, keepUsers);
        // A token that matches nothing, or whose users are all ruled out, adds no empty entry.
        // Joining as a union keeps a user who is named directly and again through a group from
        // appearing twice.
        if (!expanded.empty()) result.unionTokens('|', expanded);
    }
    return result;
}
