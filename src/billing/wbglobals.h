// The billing system's per-thread record and the billing settings: the loader
// that fills the billing module's record of firm-wide settings (GlobalVarsWB)
// from "w9custom.dat" and "wbgst.dta", the check of the settings file's data
// version, and the first-code services the record defaults call.
#pragma once

#include <cstdint>

class CustomFileObj;
class CustomRecObj;

// The per-thread timekeeper restriction: whether the thread's user may use
// only some timekeepers, and which (up to 20 numbers, 0 for an empty slot).
// Each thread has its own, all zero until the billing module fills it: with
// the switch off every timekeeper is allowed.
struct GlobalVarsThreadWB {
    int32_t gvTkprRestricted = 0;  // 0: no restriction
    int16_t gvAllowedTkpr[20] = {};
};

// The calling thread's record, made zero on the thread's first call.
GlobalVarsThreadWB* getGlobalVarsThreadWB();

// Classifies the settings file by its data-version mark: -1 no file (only
// when none is given) or an empty one; 0 "HVIV16A" with a whole version-16
// record; 1 old or foreign data ("HVIV16A" at another size, or a mark that
// does not begin "HVIV16"); 2 another "HVIV16" mark. A given file stays the
// caller's and has its record read afterwards.
int checkVantoVersionString(CustomFileObj* file = nullptr);

// Fills the billing settings from the settings file. -1: no settings file or
// an empty one; 1: old data, the user has been told; neither changes a thing.
// Otherwise every setting is filled and the check's 0 or 2 is answered.
int readCustomFile();
// Sets the billing settings' globals from a settings record of the version-16
// layout, as readCustomFile does from the file.
void setCustomGlobals(CustomRecObj& r);

// The text shown when the settings file holds data of another version.
inline constexpr const char* WB_OLD_DATA_MESSAGE =
    "Vanto version 16 will only operate with data that has been converted to version 16 format.  "
    "Conversion program(s) must be run before continuing.";

// The first timekeeper the thread's user may use, the first category and the
// first transaction code of a kind ('F' fees, 'E' expenses, 'P' payments, 'C'
// credits, 'D' write-downs, 'R' receipts; any other value: the first code).
// Each is read once from its code file and kept until a refresh (a reset for
// the transaction codes, which forgets every kind and answers 0). A code file
// that does not exist answers 0 and is not made: these are called while the
// conversion copies records, before the code files may have been converted.
int16_t get1stTimekeeper(bool refresh = false);
int16_t get1stCategory(bool refresh = false);
int16_t get1stTcode(char kind, bool reset = false);
// Forgets every first code read, as opening another data folder needs.
void forgetFirstCodes();

// 1 when the thread's user may use the timekeeper (always for 0 or without a
// restriction), else 0.
int timekeeperAccess(int16_t tkpr);
