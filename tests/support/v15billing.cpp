// The billing files whose version-16 definitions exist, but for the client
// file (written with the contacts' folder) and the contact file (new in
// version 16): each stamped as version 15, in the version-16 layout but for
// the fields whose meaning version 16 changed, with a record per client.
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "billing/archfile.h"
#include "billing/billto.h"
#include "billing/category.h"
#include "billing/client.h"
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
#include "engine/datafile.h"
#include "platform/paths.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/genericfile.h"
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
// The funds file kept the short record header; version 16 gives it the
// extended one.
class FundFileDefObj15 : public FundFileDefObj {
public:
    FundFileDefObj15() { extHdrSw = false; }
};
FileDefObj& funds15() {
    static FundFileDefObj15 def;
    return def;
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
        {"w9fund", &funds15},
        {"w9fndver", &as<FundVerFileDefObj, fundVerFileDef>},
        {"w9ledger", &as<LedgerFileDefObj, ledgerFileDef>, &ledger15, {}, 0, 2},
        {"w9ldgal", &as<LedgerAllocFileDefObj, ledgerAllocFileDef>, nullptr, {}, 0, 1},
        {"w9stmtdt", &as<StmtDetailFileDefObj, stmtDetailFileDef>, nullptr, {}, 0, 1},
        {"w9stdtal", &as<StmtDetailAllocFileDefObj, stmtDetailAllocFileDef>, nullptr, {}, 0, 1},
        {"w9emplra", &as<RATkRuleFileDefObj, raTkRuleFileDef>},
        {"w9clrate", &as<ClntRateFileDefObj, clntRateFileDef>, nullptr, {}, 0, 0, 1},
        {"w9costrt", &as<CostRateFileDefObj, costRateFileDef>},
        {"w9f9clnt", &as<ClientTrustFileDefObj, clientTrustFileDef>, nullptr, {}, 0, 0, 1},
        {"w9f9ledg", &as<LedgerTrustFileDefObj, ledgerTrustFileDef>, nullptr, {}, 0, 1},
        {MERCHANT_FILE, &as<MerchantFileDefObj, merchantFileDef>, &merchant15, {"PAYFUSE_PWD"}},
        {CC_AUTH_FILE, &as<CCAuthFileDefObj, ccAuthFileDef>},
        {TASK_BUDGET_FILE, &as<TaskBudgetFileDefObj, taskBudgetFileDef>},
        {CLNT_CUST_FILE, &as<ClntCustFileDefObj, clntCustFileDef>, nullptr, {}, 0, 0, 1},
        {STMT_CODE_FILE, &as<StmtCodeFileDefObj, stmtCodeFileDef>},
        {STMT_TRACK_FILE, &as<StmtTrackFileDefObj, stmtTrackFileDef>, &track15},
        {"w9q9cost", &as<APCostFileDefObj, apCostFileDef>},
        {"w9arch", &as<ArchFileDefObj, archFileDef>, &archive15, {}, 0, 1},
        {BILL_FREQ_FILE, &as<BillFreqFileDefObj, billFreqFileDef>},
        {CAT_FILE, &as<CatFileDefObj, catFileDef>},
        {CAT_PROD_FILE, &as<ProdFileDefObj, catProdFileDef>},
        {"w9billto", &as<BilltoFileDefObj, billtoFileDef>},
        {COST_FILE, &as<CostFileDefObj, costFileDef>, nullptr, {}, 0, 2},
        {CAT_OPT_PROD_FILE, &as<OptProdFileDefObj, catOptProdFileDef>},
        {EMPL_FILE, &as<EmplFileDefObj, emplFileDef>},
        {EMPL_PROD_FILE, &as<ProdFileDefObj, emplProdFileDef>},
        {"w9etmplt", &as<EmailTemplFileDefObj, emailTemplFileDef>},
        {FEE_FILE, &as<FeeFileDefObj, feeFileDef>, nullptr, {}, 0, 5},
        {"w9glamap", &as<GLAcctMapFileDefObj, glAcctMapFileDef>},
        {"w9loc", &as<LocationFileDefObj, locationFileDef>},
        {"w9macro", &as<TextMacroFileDefObj, textMacroFileDef>},
        {"w9note", &as<NoteFileDefObj, noteFileDef>, nullptr, {}, 0, 1},
        {PYMT_FILE, &as<PymtFileDefObj, pymtFileDef>, nullptr, {}, 0, 1},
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

// The rule cases of the billing readers, written over the sample records in
// place (numbers, codes and switches only, so the samples' texts stay as they
// are); a file with fewer records gets the first of them.
// One-letter values are given as chars: GCC 12 takes the copy of a one-letter literal for an overlap.
void billingCases(const std::string& name, std::vector<Values>& records) {
    const size_t n = records.size();
    if (name == "w9ledger") {
        for (size_t i = 0; i < n && i < kLedgerWriteOffs.size(); ++i) {
            records[i]["RECORD_TYPE"] = 'W';
            records[i]["APPLYTO_STMT_NUM"] = std::to_string(kLedgerWriteOffs[i]);
            records[i]["WIP_PYMT_SEQNO"] = std::to_string(500 + i);
        }
    } else if (name == "w9arch") {
        for (size_t i = 0; i < n && i < kArchiveCases.size(); ++i) {
            records[i]["REC_TYPE"] = std::string(1, kArchiveCases[i].type);
            records[i]["SOURCE"] = std::string(1, kArchiveCases[i].source);
            records[i]["EXPENSE_ADVANCE"] = 'C';
            records[i]["COST_PYMT_SEQNO"] = std::to_string(300 + i);
        }
    } else if (name == "w9fund") {
        if (n > 0) records[0]["FUND_APPLICATION"] = 'C';
    } else if (name == STMT_TRACK_FILE) {
        // A final bill of a client whose final statement run is done, a record
        // without a client, and a final bill of a client without that run.
        const char* const clients[] = {"100", "0", "200"};
        for (size_t i = 0; i < n && i < 3; ++i) {
            records[i]["CLIENT_ID"] = clients[i];
            records[i]["FINAL_BILL_SW"] = i == 1 ? "N" : "Y";
            records[i]["STATEMENT_NUMBER"] = std::to_string(7 + i);
        }
    }
}

// The version-15 bill-to layout of the contact builder's files.
class BilltoDef15 : public FileDefObj {
public:
    BilltoDef15() { fileDesc = "Bill To"; }
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "CLIENT_ID", .desc = "Client ID", .type = ALPHATEXT, .length = 16},
            {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 51},
            {.name = "ADDRESS1", .desc = "Address 1", .type = ALPHATEXT, .length = 36},
            {.name = "ADDRESS2", .desc = "Address 2", .type = ALPHATEXT, .length = 36},
            {.name = "ADDRESS3", .desc = "Address 3", .type = ALPHATEXT, .length = 36},
            {.name = "CITY", .desc = "City", .type = ALPHATEXT, .length = 21},
            {.name = "STATE", .desc = "State", .type = ALPHATEXT, .length = 4},
            {.name = "ZIPCODE", .desc = "Zip Code", .type = ALPHATEXT, .length = 11},
            {.name = "COUNTRY", .desc = "Country", .type = ALPHATEXT, .length = 21},
        };
        const IdxRow indexes[] = {
            {.name = "Client ID", .desc = "Client ID", .segs = {{"CLIENT_ID"}}},
            {.name = "Name", .desc = "Name", .attribs = IDX_DUPLICATES, .segs = {{"NAME"}}},
        };
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

// The billing client file kept the final statement run with each client.
// Its client id was the client-id field and its bill-to code a character, as
// version 16 keeps them; every other field keeps its version-15 length (a
// state of 20 characters), whatever version 16 made of the field of its name.
void billingClient15(DerivedDef::Parts& parts) {
    ClientFileDefObj& v16 = clientFileDef();
    v16.staticFileInit();
    for (FldDefObj& f : parts.fields) {
        const FldDefObj* now = v16.searchFldName(f.name);
        if (now && now->isStored() && (now->type == CLIENTID || now->type == CHARVAL)) {
            f.type = now->type;
            f.length = now->length;
        }
    }
    addField(parts, "_FIN_STMT_RUN", BOOLVAL, 1);
    addField(parts, "Statement_Num", LONGVAL, 4);
}

// Sets the serial-number counter of a file written.
bool setSerialCounter(const std::string& name, int64_t counter, std::string* why) {
    bool done = false;
    {
        GenericCtFileObj file(name, nullptr, CT_OPEN_EXCLUSIVE | CT_OPEN_DATA_ONLY);
        int64_t now = 0;
        done = file.isOpen() && file.engineFile() &&
               file.engineFile()->getHeaderValue(engine::kHeaderSerial, &now) == engine::kOk &&
               (now >= counter ||
                file.engineFile()->putHeaderValue(engine::kHeaderSerial, counter) == engine::kOk);
        if (done) file.flush();
    }
    genericFileDefMap().clearAll();
    if (!done && why) *why = "unable to set the serial-number counter of " + name;
    return done;
}

}  // namespace

std::string firmFile() {
    std::string bytes;
    putFixed(bytes, "M\xFCller & S\xF8rensen LLP", 61);
    putFixed(bytes, "Colorado", 16);
    putFixed(bytes, "1200 Grant Street", 34);
    putFixed(bytes, "Suite 400", 34);
    putFixed(bytes, "", 34);
    putFixed(bytes, "Denver", 21);
    putFixed(bytes, "84-1234567", 12);
    putFixed(bytes, "303-555-0100", 26);
    putFixed(bytes, "303-555-0101", 26);
    putFixed(bytes, "CO-99812", 15);
    putFixed(bytes, "office@example.com", 101);
    putFixed(bytes, std::string(1000, 'w'), 1001);  // the longest web address
    return bytes;
}

std::string customFile15() {
    std::string bytes(kCustom15Length, '\0');
    auto text = [&](size_t offset, size_t width, const std::string& value) {
        bytes.replace(
            offset, width,
            value.substr(0, width - 1) + std::string(width - std::min(value.size(), width - 1), '\0'));
    };
    auto number = [&](size_t offset, uint64_t value, int width) {
        std::string le;
        putLe(le, value, width);
        bytes.replace(offset, size_t(width), le);
    };
    auto real = [&](size_t offset, double value) {
        uint64_t raw = 0;
        std::memcpy(&raw, &value, sizeof raw);
        number(offset, raw, 8);
    };
    text(0, 9, "HVIV15");                       // SYSTEM_ID
    bytes[9] = 'N';                             // KEY_TYPE
    number(10, 2, 2);                           // MATTER_LENGTH
    number(12, 7, 2);                           // BEGIN_REPORT_MONTH
    text(14, 11, "Matter");                     // CLIENT_PROMPT
    text(25, 11, "Attorney");                   // TIMEKEEPER_PROMPT
    text(36, 13, "Office");                     // PHONE1_PROMPT
    text(49, 13, "Home");                       // PHONE2_PROMPT
    text(62, 13, "Fax");                        // PHONE3_PROMPT
    text(75, 13, "Cellular");                   // PHONE4_PROMPT
    text(88, 13, "E-mail");                     // EMAIL_PROMPT
    bytes[101] = 1;                             // AUTO_SPELL_CHECK
    real(113, 0.25);                            // TIMER_MINIMUM
    real(143, 7.125);                           // TAX_RATE1
    real(270, 1.5);                             // MIN_FINCHG_AMT
    text(282, 9, "DRAFT");                      // DRAFT_STMT_CODE
    text(291, 9, "FINAL");                      // FINAL_STMT_CODE
    number(336, 12, 2);                         // AUTO_COST_TCODE, which version 16 drops
    text(348, 120, "M\xFCller & S\xF8rensen");  // HEADING_LINE1
    text(8680, 11, "January");                  // MONTH1
    bytes[9086] = 1;                            // CC_ENABLESW
    return bytes;
}

bool writeBilling(const Options& options, Written& out, std::string* why) {
    // The office's bill-to file is the version-15 one of its clients.
    Options table = options;
    if (options.officeClients) table.omit.insert("w9billto");
    if (!writeIsamTable(billingFiles(), "", table, out, why, &billingCases)) return false;
    if (!options.omit.count("w9fund") && !setSerialCounter("w9fund", kFundsCounter15, why)) return false;
    const std::pair<const char*, std::string> flat[] = {{"hvfirm.dat", firmFile()},
                                                        {"w9custom.dat", customFile15()}};
    for (const auto& [name, bytes] : flat) {
        if (options.omit.count(std::string(name).substr(0, std::string(name).find('.')))) continue;
        if (!writeFlat(name, bytes, why)) return false;
        out.flat[name] = bytes;
    }
    return !options.officeClients || options.omit.count("w9client") || writeBillingClients(options, out, why);
}

bool writeBillingClients(Written& out, std::string* why) { return writeBillingClients(Options(), out, why); }

bool writeBillingClients(const Options& options, Written& out, std::string* why) {
    std::vector<Values>& clients = out.isam["w9client"];
    clients = contactRichClients();
    // Billing keeps one record per client id: the second matter is a client of its own.
    clients[1]["Client_ID"] = "101";
    clients[0]["_FIN_STMT_RUN"] = "Y";
    clients[0]["Statement_Num"] = "42";
    clients[2]["Statement_Num"] = "43";
    // A client of billing alone.
    clients.push_back({{"Client_ID", "900"},
                       {"Name", "Ledger Only Partners"},
                       {"Contact", "Ann Other"},
                       {"Addr1", "77 Quay Rd"},
                       {"City", "Boston"},
                       {"Phone", "555-9000"},
                       {"Phone_Ext", "   "},
                       {"Cellular_Phone", "555-9009"},
                       {"Bill_To_Code", "Y"}});
    const int fixed = int(clients.size());
    MadeClients made = makeClients(madeClientCount(options, fixed), 0);
    clients.insert(clients.end(), made.billing.begin(), made.billing.end());
    std::unique_ptr<FileDefObj> base = clientDef15(true, true);
    DerivedDef def(*base, &billingClient15);
    if (!writeIsam("w9client", def, clients, kV15Version, {}, why, &out.seqNos["w9client"])) return false;
    // In place of the sample bill-to file, the version-15 one of these clients.
    for (const char* ext : {".dat", ".idx"}) {
        std::error_code ec;
        std::filesystem::remove(platform::toNative(std::string("w9billto") + ext), ec);
    }
    out.seqNos.erase("w9billto");
    std::vector<Values>& billtos = out.isam["w9billto"];
    billtos = contactRichBilltos();
    billtos.insert(billtos.end(), made.billtos.begin(), made.billtos.end());
    BilltoDef15 billtoDef;
    return writeIsam("w9billto", billtoDef, billtos, kV15Version, {}, why, &out.seqNos["w9billto"]);
}

}  // namespace v15
