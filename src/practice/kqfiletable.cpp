#include "practice/kqfiletable.h"

#include <array>

#include "practice/kqbillto.h"
#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "practice/kqlookup.h"
#include "practice/kqsecure.h"
#include "practice/kqsysfiles.h"
#include "records/auditfile.h"

namespace {

std::array<KQShippedFile, KQ_SHIPPED_FILE_COUNT> makeTable() {
    std::array<KQShippedFile, KQ_SHIPPED_FILE_COUNT> table;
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
    table[KQ_FILE_AUDIT] = {
        [] { return std::unique_ptr<FileDefObj>(new AuditFileDefObj()); },
        [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new KQAuditFileObj(flags)); },
    };
    return table;
}

std::array<KQShippedFile, KQ_SHIPPED_FILE_COUNT>& table() {
    static std::array<KQShippedFile, KQ_SHIPPED_FILE_COUNT> rows = makeTable();
    return rows;
}

}  // namespace

const KQShippedFile& kqShippedFile(int fileNo) {
    static const KQShippedFile kNone;
    if (fileNo < 0 || fileNo >= KQ_SHIPPED_FILE_COUNT) return kNone;
    return table()[size_t(fileNo)];
}

KQShippedFile setKQShippedFile(int fileNo, KQShippedFile row) {
    if (fileNo < 0 || fileNo >= KQ_SHIPPED_FILE_COUNT) return {};
    KQShippedFile previous = std::move(table()[size_t(fileNo)]);
    table()[size_t(fileNo)] = std::move(row);
    return previous;
}
