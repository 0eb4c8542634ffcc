// The ledgers' records' fields by name.
#include "ledgers/ledgerfields.h"

#include "files/fixedfld.h"
#include "records/basefld.h"
#include "runtime/fmt.h"

namespace ledger {

std::string text(CtRecObj& rec, const char* name) {
    // A null result becomes an empty string here, because std::string must not be built from a
    // null pointer.
    const char* t = rec.fldRef(name).cvtToStr();
    return t ? t : "";
}

char firstChar(CtRecObj& rec, const char* name) {
    const std::string t = text(rec, name);
    return t.empty() ? '\0' : t[0];
}

void put(CtRecObj& rec, const char* name, const std::string& value) {
    rec.fldRef(name).cvtFromStr(value.c_str());
}

double number(CtRecObj& rec, const char* name) { return rec.fldRef(name).cvtToDouble(); }

void putMoney(CtRecObj& rec, const char* name, double value) {
    // The amount is rounded before it is formatted, and goes in as text like any other value: 12.5
    // is stored from "12.50".
    put(rec, name, fmt("%.2f", roundToCents(value)));
}

}  // namespace ledger
