/*
 * Builds the process-wide record and the per-system module records, turns program numbers into
 * texts and times code over the platform's counter. The main record is a static object reached
 * through a constant pointer, while each module record is built at the first call of its accessor
 * and then shared by every caller. The program texts go through one table lookup.
 */
#include "runtime/globals.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"

// The building thread's id is kept because Cfg::lockFile compares against it to decide whether it
// may show a waiting window.
GlobalVarsHV::GlobalVarsHV() : gvMainThreadId(platform::currentThreadId()) {}

namespace {
// Built while static objects are built, which happens on the main thread.
GlobalVarsHV theGlobals;
}  // namespace

// A constant address, so the pointer is set before any constructor runs. The record behind it is
// not yet built then, so static constructors elsewhere must not rely on its fields.
GlobalVarsHV* const gv = &theGlobals;

std::string hviPath() {
    std::string folder = platform::dataFolder();
    // back() below needs at least one character.
    if (folder.empty()) return folder;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

GlobalVarsKQ& globalsKQ() {
    static GlobalVarsKQ r;
    return r;
}
GlobalVarsWB& globalsWB() {
    static GlobalVarsWB r;
    return r;
}
int32_t gvOldAcctMainDigits = 0;
int32_t gvOldAcctDecimals = 0;

GlobalVarsGL& globalsGL() {
    static GlobalVarsGL r;
    return r;
}
int32_t oldVendorIntDigits = 0;
int32_t oldVendorDecimals = 0;

GlobalVarsAP& globalsAP() {
    static GlobalVarsAP r;
    return r;
}
GlobalVarsTR& globalsTR() {
    static GlobalVarsTR r;
    return r;
}

namespace {
struct ProgramRow {
    ProgramId id;
    const char* name;
    const char* code;
    const char* shortName;
};
constexpr ProgramRow programRows[] = {
    {0, "System Configuration", "SC", "System Configuration"},
    {1, "Vanto", "W9", "Vanto"},
    {2, "Docketra", "DK", "Docketra"},
    {4, "General Ledger", "K9", "KDR"},
    {5, "Trust Accounting", "F9", "FDX"},
    {6, "Accounts Payable", "Q9", "VYB"},
    {20, "Migrata", "CV", "Conversion"},
};
// Gives null for a number not in the table, such as 3; the callers turn that into "Unknown".
const ProgramRow* findProgram(ProgramId id) {
    for (const ProgramRow& row : programRows)
        if (row.id == id) return &row;
    return nullptr;
}
}  // namespace

ProgramId getProgramId() { return gv->gvProgramId; }
std::string programIdToName(ProgramId id) {
    const ProgramRow* r = findProgram(id);
    return r ? r->name : "Unknown";
}
std::string programIdToCode(ProgramId id) {
    const ProgramRow* r = findProgram(id);
    return r ? r->code : "Unknown";
}
std::string programIdToShortName(ProgramId id) {
    const ProgramRow* r = findProgram(id);
    return r ? r->shortName : "Unknown";
}
std::string getProgramName() { return programIdToName(getProgramId()); }
std::string getProgramCode() { return programIdToCode(getProgramId()); }

CodeTimer::CodeTimer(const std::string& name, bool flag) : name_(name), flag_(flag) {}

void CodeTimer::start() {
    if (running_) return;
    startCount_ = platform::clock().perfCounter();
    running_ = true;
}

void CodeTimer::stop() {
    if (!running_) return;
    stopCount_ = platform::clock().perfCounter();
    // Spans add up over start and stop pairs: 300 and 200 ticks at a frequency of 1000 give 0.5
    // seconds.
    total_ += stopCount_ - startCount_;
    running_ = false;
}

double CodeTimer::elapsed() const {
    int64_t ticks = total_;
    // A running span is counted without ending it.
    if (running_) ticks += platform::clock().perfCounter() - startCount_;
    const int64_t frequency = platform::clock().perfFrequency();
    return frequency > 0 ? double(ticks) / double(frequency) : 0.0;
}

void CodeTimer::reset() {
    startCount_ = stopCount_ = total_ = 0;
    running_ = false;
}
