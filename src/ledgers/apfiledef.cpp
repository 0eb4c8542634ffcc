/*
 * Gives the payables files their common base: a definition filled from a layout table, a record
 * whose fields are reached by name, and a file object that opens by its definition and owns its
 * record. The typed getters and setters all go through fld and copy bytes directly in the field's
 * buffer.
 */
#include "ledgers/apfiledef.h"

#include <cstring>

#include "files/fixedfld.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "runtime/trace.h"

APFileDefObj::APFileDefObj(const APFileLayout& layout) : layout_(layout) { fileDesc = layout.title; }

void APFileDefObj::addFieldsIndexes() {
    HV_TRACE("APFileDefObj::addFieldsIndexes");
    addFieldTable(*this, layout_.fields);
    addIndexTable(*this, layout_.indexes);
}

// The first use of a name adds a cache entry, which cachedFldPhyNo receives along with the name;
// later uses find the same entry.
BaseFld& APRecObj::fld(const char* name) {
    auto [it, added] = cache_.try_emplace(name);
    (void)added;
    return *fldPtr(cachedFldPhyNo(name, it->second));
}

std::string APRecObj::text(const char* name) { return fld(name).cvtToStr(); }

void APRecObj::setText(const char* name, const std::string& text) { fld(name).cvtFromStr(text.c_str()); }

namespace {

// Copies sizeof(T) bytes without checking the field's type, so the getter must match the field:
// getLong on a two-byte field would take in two bytes beyond it. Copying also avoids any need for
// alignment.
template <class T>
T getRaw(BaseFld& f) {
    T v;
    std::memcpy(&v, f.getBufPtr(), sizeof v);
    return v;
}

template <class T>
void setRaw(BaseFld& f, T v) {
    std::memcpy(f.getBufPtr(), &v, sizeof v);
}

}  // namespace

int16_t APRecObj::getShort(const char* name) { return getRaw<int16_t>(fld(name)); }
void APRecObj::setShort(const char* name, int16_t value) { setRaw(fld(name), value); }
int32_t APRecObj::getLong(const char* name) { return getRaw<int32_t>(fld(name)); }
void APRecObj::setLong(const char* name, int32_t value) { setRaw(fld(name), value); }
double APRecObj::getMoney(const char* name) { return getRaw<double>(fld(name)); }
// Amounts are rounded to cents when stored, not when read.
void APRecObj::setMoney(const char* name, double value) { setRaw(fld(name), roundToCents(value)); }
char APRecObj::getChar(const char* name) { return getRaw<char>(fld(name)); }
void APRecObj::setChar(const char* name, char c) { setRaw(fld(name), c); }
bool APRecObj::getBool(const char* name) { return getRaw<uint8_t>(fld(name)) != 0; }
void APRecObj::setBool(const char* name, bool on) { setRaw<uint8_t>(fld(name), on ? 1 : 0); }
DateFld& APRecObj::date(const char* name) { return static_cast<DateFld&>(fld(name)); }

APFileObj::~APFileObj() {
    delete rec_;
    rec_ = nullptr;
}

void APFileObj::open(APFileDefObj& def, uint32_t flags, std::unique_ptr<APRecObj> record) {
    def_ = &def;
    openFile(def.layout().baseName, flags);
    // A tolerated failure leaves no record object attached, so callers using that flag must test
    // rec() first.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    rec_ = record.release();
}

// The key is the number's four bytes in memory order and may contain NULs, so its length must be
// used.
std::string seqNoKey(uint32_t seqNo) {
    std::string key(sizeof seqNo, '\0');
    std::memcpy(key.data(), &seqNo, sizeof seqNo);
    return key;
}
