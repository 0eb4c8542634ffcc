/*
 * Holds the helpers shared by the code files: setting up and opening the practice-side mirror,
 * looking up a code by its key, turning typed text into numbers, and reporting a refused value.
 * The searches leave the file on the index it had before, and the number parsers take the leading
 * part that fits and ignore the rest.
 */
#include "billing/wbcodefile.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "billing/wbfilemgr.h"
#include "billing/wblinks.h"
#include "records/basefld.h"
#include "records/flddef.h"
#include "records/syncfile.h"
#include "runtime/globals.h"

namespace wbcode {

void setUpMirror(SyncFileObj& file, const char* mirrorId, const char* title, bool withBilling) {
    file.fileMgr = &w9FileManager();
    file.fileIdStr = mirrorId;
    file.auxIdStr = title;
    file.syncCount = 1;
    // With withBilling set both products must be installed: gvKQInstalled 1 and gvWBInstalled 0
    // give off, but on when withBilling is false.
    const bool on = gv->gvKQInstalled != 0 && (!withBilling || gv->gvWBInstalled != 0);
    file.syncSw[0] = on ? 1 : 0;
}

void openMirror(SyncFileObj& file, int index, const char* mirrorId, uint32_t flags) {
    // An open mirror is kept. After a failed open the slot stays null, so a later call tries
    // again.
    if (file.mirFile[index]) return;
    file.mirFile[index] = openPracticeFile(mirrorId, flags);
    if (!file.mirFile[index]) return;
    file.mirFile[index]->setSyncSys(1, false);
}

int searchNumber(SyncFileObj* file, int16_t number) {
    if (!file || !file->isOpen() || !file->rec()) return 0;
    const int previous = file->setIndex(1);
    file->bko.reset();
    file->bko + number;
    const bool found = file->searchRecord(0);
    // Restored whether or not the number was found, so the caller's reading order is not
    // disturbed.
    file->setIndex(previous);
    return found ? 1 : 0;
}

int searchText(SyncFileObj* file, const std::string& text) {
    if (!file || !file->isOpen() || !file->rec()) return 0;
    const int previous = file->setIndex(1);
    file->bko.reset();
    file->bko + text;
    const bool found = file->searchRecord(0);
    file->setIndex(previous);
    return found ? 1 : 0;
}

// Null, blank or wordy text gives 0, and " -45x" gives -45.
long intValue(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    while (*p >= '0' && *p <= '9' && value < 100000000000L) value = value * 10 + (*p++ - '0');
    return negative ? -value : value;
}

double decValue(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // Only the characters of a decimal number: no hexadecimal, no words.
    std::string number;
    if (*p == '+' || *p == '-') number += *p++;
    while (std::isdigit(static_cast<unsigned char>(*p))) number += *p++;
    if (*p == '.') {
        number += *p++;
        while (std::isdigit(static_cast<unsigned char>(*p))) number += *p++;
    }
    // The exponent is added only when digits stand before and after the e: "1.5e3" gives 1500,
    // "1e" gives 1.
    if ((*p == 'e' || *p == 'E') && number.find_first_of("0123456789") != std::string::npos) {
        std::string exponent(1, *p++);
        if (*p == '+' || *p == '-') exponent += *p++;
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            while (std::isdigit(static_cast<unsigned char>(*p))) exponent += *p++;
            number += exponent;
        }
    }
    return std::strtod(number.c_str(), nullptr);
}

// An explicit name wins over the definition's. The pointer may lead into the field definition, so
// it must not outlive it.
const char* fieldName(const char* name, BaseFld* fld) {
    if (name) return name;
    if (fld && fld->getFldDef()) return fld->getFldDef()->name.c_str();
    return "";
}

// The answer is always false, so a check can set code and message and fail in one return
// statement.
bool refuse(int code, BaseFld* fld, std::string& message, int& codeOut, const char* text) {
    codeOut = code;
    message = text ? std::string(text) : fldValMsg(code, fld ? 14 : -1);
    return false;
}

// Both settings are needed: an integration value of exactly 2 and a company name that is filled
// in.
bool quickBooksRules() { return globalsWB().gvQBIntegration == 2 && !globalsWB().gvQBCompany.empty(); }

}  // namespace wbcode
