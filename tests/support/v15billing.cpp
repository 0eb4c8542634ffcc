// The billing files whose version-16 definitions exist, but for the client
// file (written with the contacts' folder) and the contact file (new in
// version 16): each stamped as version 15, in the version-16 layout but for
// the fields whose meaning version 16 changed, with a record per client.
#include <string>

#include "billing/archfile.h"
#include "billing/billto.h"
#include "billing/category.h"
#include "billing/codefiles.h"
#include "billing/cost.h"
#include "billing/emailtmpl.h"
#include "billing/fee.h"
#include "billing/funds.h"
#include "billing/glamap.h"
#include "billing/note.h"
#include "billing/payment.h"
#include "billing/secclnt.h"
#include "billing/split.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "billing/tranfile.h"
#include "billing/verif.h"
#include "billing/verifdefs.h"
#include "ledgers/apcost.h"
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

template <class Def, Def& (*Get)()>
FileDefObj& as() {
    return Get();
}

// The ledger's payment link was its WIP payment sequence, and its write-offs
// packed the timekeeper into the statement number.
void ledger15(DerivedDef::Parts& parts) {
    dropField(parts, "PYMT_LINK");
    dropField(parts, "APPLYTO_TKPR_NUM");
    addField(parts, "WIP_PYMT_SEQNO", LONGVAL, 4);
}
// The archive's one sequence field became a payment link and a WIP sequence.
void archive15(DerivedDef::Parts& parts) {
    dropField(parts, "PYMT_LINK");
    dropField(parts, "WIP_SEQNO");
    addField(parts, "COST_PYMT_SEQNO", LONGVAL, 4);
}
// Pre-bill tracking marked final bills.
void track15(DerivedDef::Parts& parts) { addField(parts, "FINAL_BILL_SW", BOOLVAL, 1); }
// The merchant password was kept scrambled without the field saying so.
void merchant15(DerivedDef::Parts& parts) {
    for (FldDefObj& f : parts.fields)
        if (f.name == "PAYFUSE_PWD") f.setEncryptedSw(false);
}

const std::vector<IsamSpec>& billingFiles() {
    static const std::vector<IsamSpec> files = {
    {"w9fund", &as<FundFileDefObj, fundFileDef>},
    {"w9fndver", &as<FundVerFileDefObj, fundVerFileDef>},
    {"w9ledger", &as<LedgerFileDefObj, ledgerFileDef>, &ledger15},
    {"w9ldgal", &as<LedgerAllocFileDefObj, ledgerAllocFileDef>},
    {"w9stmtdt", &as<StmtDetailFileDefObj, stmtDetailFileDef>},
    {"w9stdtal", &as<StmtDetailAllocFileDefObj, stmtDetailAllocFileDef>},
    {"w9emplra", &as<RATkRuleFileDefObj, raTkRuleFileDef>},
    {"w9clrate", &as<ClntRateFileDefObj, clntRateFileDef>},
    {"w9costrt", &as<CostRateFileDefObj, costRateFileDef>},
    {"w9f9clnt", &as<ClientTrustFileDefObj, clientTrustFileDef>},
    {"w9f9ledg", &as<LedgerTrustFileDefObj, ledgerTrustFileDef>},
    {MERCHANT_FILE, &as<MerchantFileDefObj, merchantFileDef>, &merchant15, {"PAYFUSE_PWD"}},
    {CC_AUTH_FILE, &as<CCAuthFileDefObj, ccAuthFileDef>},
    {TASK_BUDGET_FILE, &as<TaskBudgetFileDefObj, taskBudgetFileDef>},
    {CLNT_CUST_FILE, &as<ClntCustFileDefObj, clntCustFileDef>},
    {STMT_CODE_FILE, &as<StmtCodeFileDefObj, stmtCodeFileDef>},
    {STMT_TRACK_FILE, &as<StmtTrackFileDefObj, stmtTrackFileDef>, &track15},
    {"w9q9cost", &as<APCostFileDefObj, apCostFileDef>},
    {"w9arch", &as<ArchFileDefObj, archFileDef>, &archive15},
    {BILL_FREQ_FILE, &as<BillFreqFileDefObj, billFreqFileDef>},
    {CAT_FILE, &as<CatFileDefObj, catFileDef>},
    {CAT_PROD_FILE, &as<ProdFileDefObj, catProdFileDef>},
    {"w9billto", &as<BilltoFileDefObj, billtoFileDef>},
    {COST_FILE, &as<CostFileDefObj, costFileDef>},
    {CAT_OPT_PROD_FILE, &as<OptProdFileDefObj, catOptProdFileDef>},
    {EMPL_FILE, &as<EmplFileDefObj, emplFileDef>},
    {EMPL_PROD_FILE, &as<ProdFileDefObj, emplProdFileDef>},
    {"w9etmplt", &as<EmailTemplFileDefObj, emailTemplFileDef>},
    {FEE_FILE, &as<FeeFileDefObj, feeFileDef>},
    {"w9glamap", &as<GLAcctMapFileDefObj, glAcctMapFileDef>},
    {"w9loc", &as<LocationFileDefObj, locationFileDef>},
    {"w9macro", &as<TextMacroFileDefObj, textMacroFileDef>},
    {"w9note", &as<NoteFileDefObj, noteFileDef>},
    {PYMT_FILE, &as<PymtFileDefObj, pymtFileDef>},
    {"w9qbpymt", &as<QBPymtFileDefObj, qbPymtFileDef>},
    {"w9seccas", &as<SecClntFileDefObj, secClntFileDef>},
    {SPLIT_FILE, &as<SplitFileDefObj, splitFileDef>},
    {GLOBAL_NOTE_FILE, &as<GlobalNoteFileDefObj, globalNoteFileDef>},
    {TASKCODE_FILE, &as<TaskCodeFileDefObj, taskCodeFileDef>},
    {TCODE_FILE, &as<TcodeFileDefObj, tcodeFileDef>},
    {TCODE_OPT_PROD_FILE, &as<OptProdFileDefObj, tcodeOptProdFileDef>},
    {STMT_TRACK_VER_FILE, &as<StmtTrackVerFileDefObj, stmtTrackVerFileDef>},
    {UNDO_UPD_STMT_VERIF_FILE, &as<UpdStmtVerFileDefObj, undoUpdStmtVerFileDef>},
    {UPD_STMT_VERIF_FILE, &as<UpdStmtVerFileDefObj, updStmtVerFileDef>},
    {REV_WRT_OFF_VERIF_FILE, &as<WrtOffVerFileDefObj, revWrtOffVerFileDef>},
    {WRT_OFF_VERIF_FILE, &as<WrtOffVerFileDefObj, wrtOffVerFileDef>},
    {WRT_UP_DN_VERIF_FILE, &as<WrtUpDnVerFileDefObj, wrtUpDnVerFileDef>},
    {FLAT_FEE_VERIF_FILE, &as<FlatFeeVerFileDefObj, flatFeeVerFileDef>},
    {SPLIT_FEE_VERIF_FILE, &as<SplitFeeVerFileDefObj, splitFeeVerFileDef>},
    {TRANSF_VERIF_FILE, &as<TransfVerFileDefObj, transfVerFileDef>},
    {FEE_VERIF_FILE, &as<FeeVerFileDefObj, feeVerFileDef>},
    {COST_VERIF_FILE, &as<CostVerFileDefObj, costVerFileDef>},
    {PYMT_VERIF_FILE, &as<PymtVerFileDefObj, pymtVerFileDef>},
    };
    return files;
}

}  // namespace

bool writeBilling(const Options& options, Written& out, std::string* why) {
    return writeIsamTable(billingFiles(), "", options, out, why);
}

}  // namespace v15
