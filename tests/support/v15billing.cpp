// The billing files whose version-16 definitions exist: each written with its
// version-16 layout, stamped as version 15, and a few records per client
// whose values come from the fields' types: texts with Windows-1252 accents,
// one at its maximum length, one empty; numbers, money and switches that
// differ from record to record.
#include <string>

#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/merchant.h"
#include "billing/productivity.h"
#include "billing/rates.h"
#include "billing/stmtdetail.h"
#include "billing/stmtfiles.h"
#include "billing/trustlink.h"
#include "records/basefld.h"
#include "support/v15folder.h"

namespace v15 {

namespace {

struct BillingFile {
    const char* name;
    FileDefObj& (*def)();
};

template <class Def, Def& (*Get)()>
FileDefObj& as() {
    return Get();
}

const BillingFile kBillingFiles[] = {
    {"w9fund", &as<FundFileDefObj, fundFileDef>},
    {"w9fndver", &as<FundVerFileDefObj, fundVerFileDef>},
    {"w9ledger", &as<LedgerFileDefObj, ledgerFileDef>},
    {"w9ldgal", &as<LedgerAllocFileDefObj, ledgerAllocFileDef>},
    {"w9stmtdt", &as<StmtDetailFileDefObj, stmtDetailFileDef>},
    {"w9stdtal", &as<StmtDetailAllocFileDefObj, stmtDetailAllocFileDef>},
    {"w9emplra", &as<RATkRuleFileDefObj, raTkRuleFileDef>},
    {"w9clrate", &as<ClntRateFileDefObj, clntRateFileDef>},
    {"w9costrt", &as<CostRateFileDefObj, costRateFileDef>},
    {"w9f9clnt", &as<ClientTrustFileDefObj, clientTrustFileDef>},
    {"w9f9ledg", &as<LedgerTrustFileDefObj, ledgerTrustFileDef>},
    {MERCHANT_FILE, &as<MerchantFileDefObj, merchantFileDef>},
    {CC_AUTH_FILE, &as<CCAuthFileDefObj, ccAuthFileDef>},
    {TASK_BUDGET_FILE, &as<TaskBudgetFileDefObj, taskBudgetFileDef>},
    {CLNT_CUST_FILE, &as<ClntCustFileDefObj, clntCustFileDef>},
    {STMT_CODE_FILE, &as<StmtCodeFileDefObj, stmtCodeFileDef>},
    {STMT_TRACK_FILE, &as<StmtTrackFileDefObj, stmtTrackFileDef>},
};

// The value of one field in record n of a file.
std::string valueFor(const FldDefObj& f, int n, int count) {
    if (f.isVirtual()) return {};
    switch (f.type) {
        case ALPHATEXT:
        case MEMOTEXT: {
            if (n == count - 1) return {};  // the last record leaves its texts empty
            std::string text = "Caf\xE9 R\xF6sti " + std::to_string(n + 1);
            if (n == 1 && f.type == ALPHATEXT && f.length > 1) {
                text = std::string(size_t(f.length - 1), '\xE0');
                text.replace(0, std::min<size_t>(text.size(), 4),
                             std::to_string(1000 + n).substr(0, text.size()));
            }
            if (f.type == ALPHATEXT && f.length > 1 && text.size() > size_t(f.length - 1))
                text.resize(size_t(f.length - 1));
            return text;
        }
        case SHORTVAL:
        case LONGVAL:
        case TKPR:
        case CATNO:
            return std::to_string(n + 1);
        case MONEYVAL:
        case DOUBLEVAL:
            return std::to_string(n * 125 + 10) + ".25";
        case BOOLVAL:
            return n % 2 ? "Y" : "N";
        default:
            return {};
    }
}

}  // namespace

bool writeBilling(const Options& options, Written& out, std::string* why) {
    const int count = options.clientCount > 0 ? options.clientCount : 1;
    for (const BillingFile& file : kBillingFiles) {
        if (options.omit.count(file.name)) continue;
        DerivedDef def(file.def(), nullptr);
        std::vector<Values>& records = out.isam[file.name];
        records.clear();
        def.staticFileInit();
        for (int n = 0; n < count; ++n) {
            Values values;
            for (int32_t i = 1; i <= def.fieldCount(); ++i) {
                const FldDefObj& f = *def.getFldPhy(i);
                const std::string value = valueFor(f, n, count);
                if (!value.empty()) values[f.name] = value;
            }
            records.push_back(std::move(values));
        }
        if (!writeIsam(file.name, def, records, kV15Version, {}, why, &out.seqNos[file.name])) return false;
    }
    return true;
}

}  // namespace v15
