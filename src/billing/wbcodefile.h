// What the billing code files (timekeepers, transaction codes, categories,
// task codes, locations, text macros) and the per-client files mirrored into
// practice management share: the mirror settings every such file object is
// built with, the opening and searching of its practice-management copy, and
// the small readers and refusals of their field checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class BaseFld;
class SyncFileObj;

namespace wbcode {

// The mirror settings of a billing file with one practice-management copy:
// the billing file manager, the copy's mirror id (also the file id of its
// sync audit entries), its title and the mirroring switch, on when practice management
// is installed (and billing too, when `withBilling`).
void setUpMirror(SyncFileObj& file, const char* mirrorId, const char* title, bool withBilling);

// Opens the practice-management copy of a mirror id into the file's mirror
// slot (unless it is open) with the open flags, and switches the copy's own
// mirroring into billing off so that no change echoes back.
void openMirror(SyncFileObj& file, int index, const char* mirrorId, uint32_t flags);

// Exact searches on index 1 of an open file (a mirror copy or a billing
// file): by a 2-byte number or by a text; the index in use is restored.
// 1 when found (the record is then current), else 0.
int searchNumber(SyncFileObj* file, int16_t number);
int searchText(SyncFileObj* file, const std::string& text);

// The integer value of a text: its optional sign and leading decimal digits
// after leading blanks, 0 when there are none.
long intValue(const char* text);
// The decimal value read the same way, with an optional fraction and exponent.
double decValue(const char* text);

// The name a field check is about: the given name, else the field's own.
const char* fieldName(const char* name, BaseFld* fld);

// A refusal of a field check: the code and its text (short when the caller
// passed the field object, the sentence otherwise) unless a text of the
// class's own is given. Always false.
bool refuse(int code, BaseFld* fld, std::string& message, int& codeOut, const char* text = nullptr);

// Whether the QuickBooks rules of the code files apply (mode 2 and a company).
bool quickBooksRules();

}  // namespace wbcode
