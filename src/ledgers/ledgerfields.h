// The ledgers' records' fields by name, for the file rules of the general
// ledger and trust accounting. A name the record's layout lacks is the record
// layer's fatal error.
#pragma once

#include <string>

#include "records/ctrec.h"

namespace ledger {

std::string text(CtRecObj& rec, const char* name);
// The first letter of a text field, '\0' when it is empty.
char firstChar(CtRecObj& rec, const char* name);
void put(CtRecObj& rec, const char* name, const std::string& value);
double number(CtRecObj& rec, const char* name);
// The amount rounded to cents.
void putMoney(CtRecObj& rec, const char* name, double value);

}  // namespace ledger
