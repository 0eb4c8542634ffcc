#include "settings/hvconfig.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "records/deftable.h"
#include "records/numflds.h"
#include "records/textflds.h"
#include "runtime/trace.h"

namespace {

// The length attribute of every field is what the suite's other programs
// declare: 0 for SCOPE and 32 for every later field, whatever width the type
// gives it.
const FldRow kConfigFields[] = {
    {.name = "SCOPE", .desc = "Scope", .type = SHORTVAL, .length = 0},
    {.name = "FOLDER", .desc = "Folder", .type = ALPHATEXT, .length = 32},
    {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 32},
    {.name = "OFFLINE", .desc = "Offline", .type = BOOLVAL, .length = 32},
    {.name = "VAL_TYPE", .desc = "Value Type", .type = SHORTVAL, .length = 32},
    {.name = "VALUE", .desc = "Value", .type = MEMOTEXT, .length = 32},
    {.name = "PATH", .desc = "Path", .type = MEMOTEXT, .length = 32},
};

// Records of equal scope, folder and name are told apart by PATH, so the key
// admits duplicates.
const IdxRow kConfigIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"SCOPE"}, {"FOLDER"}, {"NAME"}}},
};

// The leading decimal number of a text: blanks, an optional sign, the digits
// up to the first other character; no digits give 0. The magnitude stops
// growing once it is past every 32-bit value.
struct LeadingNumber {
    bool negative = false;
    uint64_t magnitude = 0;
    bool tooBig = false;
};

LeadingNumber leadingNumber(const std::string& text) {
    LeadingNumber n;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (n.tooBig) continue;
        n.magnitude = n.magnitude * 10 + uint64_t(text[i] - '0');
        if (n.magnitude > std::numeric_limits<uint32_t>::max()) n.tooBig = true;
    }
    return n;
}

// As the run-time library's atoi: a number beyond the 32-bit range gives the
// nearest end of it.
int32_t readInt(const std::string& text) {
    const LeadingNumber n = leadingNumber(text);
    const int64_t limit = n.negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                     : int64_t(std::numeric_limits<int32_t>::max());
    const int64_t m = n.tooBig ? limit : std::min<int64_t>(int64_t(n.magnitude), limit);
    return int32_t(n.negative ? -m : m);
}

// As strtoul: a negative number wraps, one beyond 32 bits gives the largest.
uint32_t readDWord(const std::string& text) {
    const LeadingNumber n = leadingNumber(text);
    if (n.tooBig) return std::numeric_limits<uint32_t>::max();
    const uint32_t m = uint32_t(n.magnitude);
    return n.negative ? uint32_t(0u - m) : m;
}

int16_t shortOf(BaseFld* f) {
    auto* s = dynamic_cast<ShortFld*>(f);
    return s ? s->getValue() : 0;
}

void setShort(BaseFld* f, int16_t value) {
    if (auto* s = dynamic_cast<ShortFld*>(f)) s->setValue(value);
}

std::string textOf(BaseFld* f) {
    const char* text = f ? f->cvtToStr() : nullptr;
    return text ? text : "";
}

void setText(BaseFld* f, const std::string& text) {
    if (f) f->cvtFromStr(text.c_str());
}

// A variable-length text keeps the text exactly, trailing blanks included (a
// blank character value is the text " ").
void setExactText(BaseFld* f, const std::string& text) {
    if (auto* memo = dynamic_cast<MemoFld*>(f))
        memo->setStr(text.c_str(), false);
    else
        setText(f, text);
}

}  // namespace

// ---------------------------------------------------------------- definition

GupoExFileDefObj::GupoExFileDefObj() { fileDesc = "Configuration"; }

void GupoExFileDefObj::addFieldsIndexes() {
    HV_TRACE("GupoExFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kConfigFields);
    addIndexTable(*this, kConfigIndexes);
}

void GupoExFileDefObj::writeDefToFile(DefResourceFile& file) {
    HV_TRACE("GupoExFileDefObj::writeDefToFile");
    // The layout has fixed the widths of SCOPE, OFFLINE and VAL_TYPE; they are
    // stored with their declared attributes and laid out again when read.
    std::vector<std::pair<FldDefObj*, int32_t>> laidOut;
    for (const FldRow& row : kConfigFields) {
        FldDefObj* fld = searchFldName(row.name);
        if (!fld || fld->length == row.length) continue;
        laidOut.emplace_back(fld, fld->length);
        fld->length = row.length;
    }
    struct Restore {
        std::vector<std::pair<FldDefObj*, int32_t>>& fields;
        ~Restore() {
            for (auto& [fld, length] : fields) fld->length = length;
        }
    } restore{laidOut};
    FileDefObj::writeDefToFile(file);
}

GupoExFileDefObj& gupoExFileDef() {
    static GupoExFileDefObj def;
    return def;
}

// ---------------------------------------------------------------- record

template <>
bool GupoExRecObj::getVal<std::string>(std::string& value) {
    const int16_t t = getValType();
    if (t != GUPO_STRING && t != GUPO_FOLDER) return false;
    value = getValue();
    return true;
}

template <>
bool GupoExRecObj::getVal<bool>(bool& value) {
    if (getValType() != GUPO_BOOL) return false;
    const std::string text = getValue();
    if (text != "1" && text != "0") return false;
    value = text == "1";
    return true;
}

template <>
bool GupoExRecObj::getVal<int32_t>(int32_t& value) {
    if (getValType() != GUPO_INT) return false;
    value = readInt(getValue());
    return true;
}

template <>
bool GupoExRecObj::getVal<uint32_t>(uint32_t& value) {
    if (getValType() != GUPO_DWORD) return false;
    value = readDWord(getValue());
    return true;
}

template <>
bool GupoExRecObj::getVal<char>(char& value) {
    if (getValType() != GUPO_CHAR) return false;
    const std::string text = getValue();
    value = text.empty() ? '\0' : text[0];
    return true;
}

template <>
bool GupoExRecObj::getVal<int16_t>(int16_t& value) {
    if (getValType() != GUPO_SHORT) return false;
    value = int16_t(readInt(getValue()));
    return true;
}

void GupoExRecObj::setTextVal(const std::string& text, int16_t valType) {
    setValType(valType);
    setValue(text);
}

void GupoExRecObj::setStringVal(const std::string& text) { setTextVal(text, GUPO_STRING); }

void GupoExRecObj::setBoolVal(bool flag) { setTextVal(flag ? "1" : "0", GUPO_BOOL); }

void GupoExRecObj::setIntVal(int32_t value) { setTextVal(std::to_string(value), GUPO_INT); }

void GupoExRecObj::setDWordVal(uint32_t value) { setTextVal(std::to_string(value), GUPO_DWORD); }

// The character 0 prints as the empty text, which reads back as 0.
void GupoExRecObj::setCharVal(char c) { setTextVal(c ? std::string(1, c) : std::string(), GUPO_CHAR); }

void GupoExRecObj::setShortVal(int16_t value) { setTextVal(std::to_string(value), GUPO_SHORT); }

// The first five fields keep their numbers in a cache by the suite's field
// accessor convention; VALUE and PATH are looked up on every call.

int16_t GupoExRecObj::getScope() {
    static FldNoCache no;
    return shortOf(fldPtr(cachedFldPhyNo("SCOPE", no)));
}

void GupoExRecObj::setScope(int16_t scope) {
    static FldNoCache no;
    setShort(fldPtr(cachedFldPhyNo("SCOPE", no)), scope);
}

std::string GupoExRecObj::getFolder() {
    static FldNoCache no;
    return textOf(fldPtr(cachedFldPhyNo("FOLDER", no)));
}

void GupoExRecObj::setFolder(const std::string& text) {
    static FldNoCache no;
    setText(fldPtr(cachedFldPhyNo("FOLDER", no)), text);
}

std::string GupoExRecObj::getName() {
    static FldNoCache no;
    return textOf(fldPtr(cachedFldPhyNo("NAME", no)));
}

void GupoExRecObj::setName(const std::string& text) {
    static FldNoCache no;
    setText(fldPtr(cachedFldPhyNo("NAME", no)), text);
}

void GupoExRecObj::setOffline(bool flag) {
    static FldNoCache no;
    if (auto* f = dynamic_cast<BoolFld*>(fldPtr(cachedFldPhyNo("OFFLINE", no)))) f->setBool(flag);
}

int16_t GupoExRecObj::getValType() {
    static FldNoCache no;
    return shortOf(fldPtr(cachedFldPhyNo("VAL_TYPE", no)));
}

void GupoExRecObj::setValType(int16_t valType) {
    static FldNoCache no;
    setShort(fldPtr(cachedFldPhyNo("VAL_TYPE", no)), valType);
}

std::string GupoExRecObj::getValue() { return textOf(fldPtr("VALUE")); }

void GupoExRecObj::setValue(const std::string& text) { setExactText(fldPtr("VALUE"), text); }

std::string GupoExRecObj::getPath() { return textOf(fldPtr("PATH")); }

void GupoExRecObj::setPath(const std::string& text) { setExactText(fldPtr("PATH"), text); }

// ---------------------------------------------------------------- open file

GupoExFileObj::GupoExFileObj(uint32_t flags) {
    HV_TRACE("GupoExFileObj::GupoExFileObj");
    GupoExFileDefObj& def = gupoExFileDef();
    // The program's own layout: a definition without fields would take the
    // one the existing file holds, whatever program stored it.
    if (def.fieldCount() == 0) def.staticFileInit();
    def_ = &def;
    openFile("hvconfig", flags);
    if (!isOpen() || (flags & CT_OPEN_RAW)) return;
    record_ = std::make_unique<GupoExRecObj>(*def_);
    rec_ = record_.get();
}

GupoExFileObj::~GupoExFileObj() {
    rec_ = nullptr;
    record_.reset();
}
