/*
 * Builds and serves the table that maps each area 0 file number to two functions, one making the
 * file's definition object and one opening a file object on it. makeTable fills the rows once, on
 * the first use of table(), and both public functions reach them through it. Lookups hand out a
 * reference to the live row, while a replacement moves the old row out to the caller, who can put
 * it back later. Definitions and files are made only when a row's function is called, and the
 * caller owns what it returns.
 */
#include "practice/kqfiletable.h"

#include <array>

#include "practice/kqbillto.h"
#include "practice/kqcalendar.h"
#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "practice/kqjournal.h"
#include "practice/kqlookup.h"
#include "practice/kqsecure.h"
#include "practice/kqsmallfiles.h"
#include "practice/kqsysfiles.h"
#include "practice/kqtrans.h"
#include "practice/kqzeze.h"
#include "records/auditfile.h"

namespace {

// Rows are placed by their KQFileNo value, so the order of the assignments does not matter. A
// number left out would keep two empty functions, as std::function starts empty. Every number from
// 0 to 20 is assigned here; KQ_FILE_USER (1024) lies outside the array and must not be used as an
// index.
std::array<KQShippedFile, KQ_SHIPPED_FILE_COUNT> makeTable() {
    std::array<KQShippedFile, KQ_SHIPPED_FILE_COUNT> table;
    // The lambdas capture nothing, so a row can be called any number of times, and each call makes
    // a new object. The open flags are passed to the file class unchanged.
    table[KQ_FILE_CLIENT] = {
        [] { return std::unique_ptr<FileDefObj>(new KQCaseFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQCaseFileObj(flags)); },
    };
    table[KQ_FILE_RELATE] = {
        [] { return std::unique_ptr<FileDefObj>(new KQRelPtyFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQRelPtyFileObj(flags)); },
    };
    table[KQ_FILE_CALCOD] = {
        [] { return std::unique_ptr<FileDefObj>(new KQCalRefFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQCalRefFileObj(flags)); },
    };
    table[KQ_FILE_EMPL] = {
        [] { return std::unique_ptr<FileDefObj>(new KQTkprFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQTkprFileObj(flags)); },
    };
    table[KQ_FILE_CAT] = {
        [] { return std::unique_ptr<FileDefObj>(new KQCatFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQCatFileObj(flags)); },
    };
    table[KQ_FILE_TCODE] = {
        [] { return std::unique_ptr<FileDefObj>(new KQTcodeFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQTcodeFileObj(flags)); },
    };
    table[KQ_FILE_TBCODE] = {
        [] { return std::unique_ptr<FileDefObj>(new KQTaskCodeFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQTaskCodeFileObj(flags)); },
    };
    table[KQ_FILE_LOC] = {
        [] { return std::unique_ptr<FileDefObj>(new KQLocFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQLocFileObj(flags)); },
    };
    table[KQ_FILE_MACRO] = {
        [] { return std::unique_ptr<FileDefObj>(new KQTextMacroFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQTextMacroFileObj(flags)); },
    };
    table[KQ_FILE_SECCAS] = {
        [] { return std::unique_ptr<FileDefObj>(new KQSecCaseFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQSecCaseFileObj(flags)); },
    };
    table[KQ_FILE_BILLTO] = {
        [] { return std::unique_ptr<FileDefObj>(new KQBillToFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQBillToFileObj(flags)); },
    };
    table[KQ_FILE_RELLNK] = {
        [] { return std::unique_ptr<FileDefObj>(new KQRPLinkFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQRPLinkFileObj(flags)); },
    };
    table[KQ_FILE_JRNL] = {
        [] { return std::unique_ptr<FileDefObj>(new KQTimerFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQTimerFileObj(flags)); },
    };
    table[KQ_FILE_WKFLOW] = {
        [] { return std::unique_ptr<FileDefObj>(new KQWorkMacroFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQWorkMacroFileObj(flags)); },
    };
    // The calendar's constructor takes another argument before the flags, and this row fixes it at
    // 0.
    table[KQ_FILE_CAL] = {
        [] { return std::unique_ptr<FileDefObj>(new KQCalFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQCalFileObj(0, flags)); },
    };
    table[KQ_FILE_FEE] = {
        [] { return std::unique_ptr<FileDefObj>(new KQFeeFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQFeeFileObj(flags)); },
    };
    table[KQ_FILE_COST] = {
        [] { return std::unique_ptr<FileDefObj>(new KQCostFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQCostFileObj(flags)); },
    };
    table[KQ_FILE_DOCMGT] = {
        [] { return std::unique_ptr<FileDefObj>(new KQDocHistFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQDocHistFileObj(flags)); },
    };
    table[KQ_FILE_ENOTE] = {
        [] { return std::unique_ptr<FileDefObj>(new KQIMFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQIMFileObj(flags)); },
    };
    table[KQ_FILE_OLLOG] = {
        [] { return std::unique_ptr<FileDefObj>(new KQOLLogFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQOLLogFileObj(flags)); },
    };
    // The definition class here comes from the record layer, the same AuditFileDefObj that
    // KQFileManager uses for its mirror audit files; only the file class is this system's own.
    table[KQ_FILE_AUDIT] = {
        [] { return std::unique_ptr<FileDefObj>(new AuditFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQAuditFileObj(flags)); },
    };
    return table;
}

// A function-local static is built on the first call, so the table is ready even for code that
// runs during static initialisation. The rows stay writable because setKQShippedFile changes them
// in place.
std::array<KQShippedFile, KQ_SHIPPED_FILE_COUNT>& table() {
    static std::array<KQShippedFile, KQ_SHIPPED_FILE_COUNT> rows = makeTable();
    return rows;
}

}  // namespace

const KQShippedFile& kqShippedFile(int fileNo) {
    // Shared answer for numbers such as -1 or 21. Both of its functions are empty, and calling an
    // empty std::function throws std::bad_function_call, so test the function before calling it.
    static const KQShippedFile kNone;
    if (fileNo < 0 || fileNo >= KQ_SHIPPED_FILE_COUNT) return kNone;
    // This refers to the row itself, not a copy: a later setKQShippedFile for the same number
    // changes what a kept reference sees.
    return table()[size_t(fileNo)];
}

KQShippedFile setKQShippedFile(int fileNo, KQShippedFile row) {
    // An empty row comes back for an outside number too, so the result alone does not show whether
    // the new row was stored.
    if (fileNo < 0 || fileNo >= KQ_SHIPPED_FILE_COUNT) return {};
    // The old row must be moved out before the next line overwrites it. Passing the returned row
    // in again restores the earlier state.
    KQShippedFile previous = std::move(table()[size_t(fileNo)]);
    table()[size_t(fileNo)] = std::move(row);
    return previous;
}
