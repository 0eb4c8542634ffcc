/*
 * Appends a billing client to a fixed-width text file, one line per call. appendVantoKQLine opens
 * the file, copies the client's fields into the record's members and adds the record while holding
 * the file's system lock. structToBuffer turns those members into the line: 435 columns of data
 * followed by a carriage return and a line feed.
 */
#include "billing/vantokq.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "billing/client.h"
#include "records/basefld.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

// A field that converts to a null pointer reads as empty, so the callers can build strings from it
// freely.
std::string textOf(ClientRecObj& client, const char* name) {
    const char* text = client.fldRef(name).cvtToStr();
    return text ? text : "";
}

std::string cut(std::string text, size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

// Only one leading star goes: "*Smith" becomes "Smith" and "**Smith" becomes "*Smith".
std::string withoutStar(const std::string& text) {
    return !text.empty() && text[0] == '*' ? text.substr(1) : text;
}

// Left-aligned into the blanks of the line, cut to the width.
void put(char* line, size_t at, size_t width, const std::string& text) {
    // Copies neither padding nor a closing zero, so the line must be filled with blanks
    // beforehand.
    std::memcpy(line + at, text.data(), std::min(width, text.size()));
}

// Pads with zeros to three digits, so 7 is written as "007". Exactly three characters are copied,
// which keeps the next column intact; values from 0 to 999 fit.
void putNumber(char* line, size_t at, int16_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.*d", 3, int(value));
    std::memcpy(line + at, digits, 3);
}

}  // namespace

VantoKQRecObj::VantoKQRecObj() : MainRecObj(VANTO_KQ_LINE_LENGTH) {}

// Leaves kind alone, so the caller sets it separately. DATE_OPEN and CLOSE_DATE must be date
// fields, as their casts are unchecked.
VantoKQRecObj& VantoKQRecObj::operator=(ClientRecObj& client) {
    clientId.cvtFromStr(textOf(client, "CLIENT_ID").c_str());
    name = textOf(client, "NAME");
    desc = textOf(client, "DESC");
    addr1 = textOf(client, "ADDR1");
    addr2 = textOf(client, "ADDR2");
    addr3 = textOf(client, "ADDR3");
    city = textOf(client, "CITY");
    state = textOf(client, "STATE");
    zip = textOf(client, "ZIP");
    primTkpr = int16_t(client.fldRef("PRIM_TKPR").cvtToDouble());
    secTkpr = int16_t(client.fldRef("SEC_TKPR").cvtToDouble());
    origTkpr = int16_t(client.fldRef("ORIG_TKPR").cvtToDouble());
    category = int16_t(client.fldRef("CATEGORY").cvtToDouble());
    contact = swapName(textOf(client, "CONTACT"));
    phone1 = cut(textOf(client, "Phone1"), 12);
    phone2 = cut(textOf(client, "Phone2"), 12);
    misc1 = cut(textOf(client, "MISC_1"), 35);
    misc2 = cut(textOf(client, "MISC_2"), 35);
    misc3 = cut(textOf(client, "MISC_3"), 35);
    dateOpen.setDayNumber(static_cast<DateFld&>(client.fldRef("DATE_OPEN")).getDayNumber());
    closeDate.setDayNumber(static_cast<DateFld&>(client.fldRef("CLOSE_DATE")).getDayNumber());
    return *this;
}

// Writes exactly eight characters, month first and without a closing zero: 9 March 2021 becomes
// "03092021".
void VantoKQRecObj::dateConvert(char* dest, const DateFld& date) {
    // The date's own four-digit year: a two-digit year widened by a window
    // would move dates outside 1970-2069 by a century. A date no eight digits
    // can hold is left blank like an empty one, never written in part.
    int year = 0, month = 0, day = 0;
    // Day number 0 leaves all three parts at 0, which the range test below turns into blanks.
    if (date.getDayNumber() != 0) date.dateToInts4(&year, &month, &day);
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        std::memset(dest, ' ', 8);
        return;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d%02d%04d", month, day, year);
    std::memcpy(dest, digits, 8);
}

void VantoKQRecObj::structToBuffer() {
    char* line = buffer();
    // The blanks must come first, since the later steps overwrite only the columns they fill.
    // Columns 300 and 426 stay blank: phone1 ends at 299, and phone2 is cut to 12 characters
    // although its column holds 13.
    std::memset(line, ' ', VANTO_KQ_LINE_LENGTH);
    line[435] = '\r';
    line[436] = '\n';
    line[0] = kind;
    const char* id = clientId.cvtToStr();
    put(line, 1, 12, id ? id : "");
    put(line, 13, 50, name);
    put(line, 63, 50, withoutStar(desc));
    put(line, 113, 35, addr1);
    put(line, 148, 35, addr2);
    put(line, 183, 35, addr3);
    put(line, 218, 20, city);
    put(line, 238, 3, state);
    put(line, 241, 10, zip);
    putNumber(line, 251, primTkpr);
    putNumber(line, 254, secTkpr);
    putNumber(line, 257, origTkpr);
    putNumber(line, 260, category);
    put(line, 263, 25, withoutStar(contact));
    put(line, 288, 12, phone1);
    put(line, 301, 35, withoutStar(misc1));
    put(line, 336, 35, withoutStar(misc2));
    put(line, 371, 35, withoutStar(misc3));
    dateConvert(line + 406, dateOpen);
    put(line, 414, 13, phone2);
    dateConvert(line + 427, closeDate);
}

// An argument of -1 selects the default flags, 68; other values are passed on unchanged.
VantoKQFileObj::VantoKQFileObj(int32_t openFlags)
    : DataFileObj(VANTO_KQ_FILE_NAME, openFlags == -1 ? 68 : openFlags) {
    setRecordObject(std::make_unique<VantoKQRecObj>());
    setIndex(2);
}

VantoKQFileObj::~VantoKQFileObj() = default;

void appendVantoKQLine(ClientRecObj& client, char kind) {
    HV_TRACE("appendVantoKQLine");
    VantoKQFileObj file(0x1000);
    *file.rec() = client;
    // The fields are copied before the lock is taken, so it is held only while kind is set and the
    // line added.
    file.lockSystemFile();
    file.rec()->kind = kind;
    file.addRecord();
    file.unlockSystemFile();
}
