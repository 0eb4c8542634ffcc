// The ledgers' version-15 files: the general ledger's client list with one
// folder per client (its ISAM files, its log and report configuration), the
// payables files and the trust files. Version 15 kept vendor and account
// numbers in the old eight-byte number fields; every other field is as
// version 16 has it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ledgers/apbank.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "ledgers/apvendor.h"
#include "ledgers/apverif.h"
#include "ledgers/glaccount.h"
#include "ledgers/gldefs.h"
#include "ledgers/gljournal.h"
#include "ledgers/trbank.h"
#include "ledgers/trfilesh_master.h"
#include "ledgers/trtrans.h"
#include "records/basefld.h"
#include "records/idflds.h"
#include "support/v15folder.h"

namespace v15 {

namespace {

template <class Def, Def& (*Get)()>
FileDefObj& as() {
    return Get();
}

// Vendor and account numbers in their version-15 fields.
void oldNumbers(DerivedDef::Parts& parts) {
    for (FldDefObj& f : parts.fields) {
        if (f.type != GLACCOUNT && f.type != VENDORID) continue;
        f.type = f.type == GLACCOUNT ? KDRACCT_OLD : VENDOR_OLD;
        f.length = 8;
    }
}

const std::vector<IsamSpec>& glFiles() {
    static const std::vector<IsamSpec> files = {
        {"k9accrul", &as<GLAccrualFileDefObj, glAccrualFileDef>, &oldNumbers},
        {"k9dept", &as<DeptFileDefObj, deptFileDef>, &oldNumbers},
        {"k9jnldep", &as<JrnlDepFileDefObj, jrnlDepFileDef>, &oldNumbers},
        {"k9jrmstr", &as<JrnlNameFileDefObj, jrnlNameFileDef>, &oldNumbers},
        {"k9mstr", &as<AccountFileDefObj, accountFileDef>, &oldNumbers},
        {"k9recur", &as<RecurFileDefObj, recurFileDef>, &oldNumbers},
        {"k9trans", &as<JournalFileDefObj, journalFileDef>, &oldNumbers, {}, 0, 10},
        {"k9verif", &as<JrnlVerifFileDefObj, jrnlVerifFileDef>, &oldNumbers},
    };
    return files;
}

const std::vector<IsamSpec>& apFiles() {
    static const std::vector<IsamSpec> files = {
        {"q9vendor", &as<VendorFileDefObj, vendorFileDef>, &oldNumbers, {}, 2},
        {"q9bank", &as<APBankFileDefObj, apBankFileDef>, &oldNumbers},
        {"q9chkvod", &as<APVoidChkFileDefObj, apVoidChkFileDef>, &oldNumbers},
        {"q9invgl", &as<APInvGLFileDefObj, apInvGLFileDef>, &oldNumbers, {}, 0, 1},
        {"q9mscvnd", &as<MiscVendorFileDefObj, miscVendorFileDef>, &oldNumbers, {}, 2},
        {"q9invoic", &as<InvoiceFileDefObj, invoiceFileDef>, &oldNumbers, {}, 4, 1},
        {"q9recgl", &as<APRecurGLFileDefObj, apRecurGLFileDef>, &oldNumbers},
        {"q9recur", &as<APRecurFileDefObj, apRecurFileDef>, &oldNumbers},
        {"q9verif", &as<APVerifFileDefObj, apVerifFileDef>, &oldNumbers},
    };
    return files;
}

const std::vector<IsamSpec>& trustFiles() {
    static const std::vector<IsamSpec> files = {
        {"f9bank", &as<BankFileDefObj, trBankFileDef>, &oldNumbers},
        {"f9chkvod", &as<VoidChkFileDefObj, trVoidChkFileDef>, &oldNumbers},
        // Version 15 kept the trust masters as version 16 does: only restamped.
        {"f9mstr", &as<MasterFileDefObj, masterFileDef>},
        {"f9payee", &as<PayeeFileDefObj, payeeFileDef>, &oldNumbers},
        {"f9trans", &as<ChkDepFileDefObj, chkDepFileDef>, &oldNumbers, {}, 0, 2},
        {"f9verif", &as<ChkDepVerFileDefObj, chkDepVerFileDef>, &oldNumbers, {}, 0, 1},
    };
    return files;
}

// The accounts (and the like) of each ledger client in an office-sized folder.
constexpr int kOfficeLedgerAccounts = 50;

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

}  // namespace

OldNumberMasks::OldNumberMasks()
    : account_(KDRAccountObject_Old::staticMask().mask), vendor_(VendorFld_Old::staticMask().mask) {
    KDRAccountObject_Old::setStaticVars(kOldAccountFormat);
    VendorFld_Old::setStaticVars(kOldVendorFormat);
}

OldNumberMasks::~OldNumberMasks() {
    KDRAccountObject_Old::setStaticVars(account_);
    VendorFld_Old::setStaticVars(vendor_);
}

std::string glClientList(const std::vector<GLClient>& clients) {
    std::string bytes;
    for (const GLClient& c : clients) {
        std::string name = c.name;
        if (c.deleted) name.insert(name.begin(), '*');
        putFixed(bytes, name, 60, ' ');
        putFixed(bytes, c.folder, 60, ' ');
        bytes += c.sw1 ? 'Y' : 'N';
        bytes += c.sw2 ? 'Y' : 'N';
        bytes += twoDigits(c.number);
    }
    return bytes;
}

std::string glClientCount(int count) {
    char text[8];
    std::snprintf(text, sizeof text, "%4d", count);
    return text;
}

std::string glLog15(int periodMonth, int periodYear, const std::string& firstDate, int fiscalStart,
                    const std::string& format, const std::string& mark) {
    std::string bytes;
    putFixed(bytes, mark, 6, ' ');
    bytes.append(2, '\0');
    bytes += periodMonth ? twoDigits(periodMonth) : "MM";
    bytes += periodYear >= 0 ? twoDigits(periodYear) : "YY";
    putFixed(bytes, firstDate, 8, ' ');
    bytes += twoDigits(fiscalStart);
    putFixed(bytes, format, 2, ' ');
    putLe(bytes, 0, 4);
    putFixed(bytes, "", 8, ' ');
    for (int i = 0; i < 4; ++i) putLe(bytes, 0, 4);
    return bytes;
}

std::string glReportConfig15(const std::string& text, int number, int digit) {
    std::string bytes;
    putFixed(bytes, text, 60, ' ');
    bytes += twoDigits(number);
    bytes += char('0' + digit % 10);
    bytes.append(57, ' ');
    return bytes;
}

std::string repDef(const std::string& signature, const std::string& name, const std::string& user,
                   const std::string& body) {
    std::string bytes;
    putFixed(bytes, signature, 13);
    putFixed(bytes, name, 9);
    putFixed(bytes, "Report kept as saved", 72);
    putFixed(bytes, user, 9);
    putFixed(bytes, "", 2);
    bytes += "       \r\n";
    return bytes + body;
}

std::string repDefKey(const std::string& key, int mask, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "KEY %3d %12.*f", mask, mask % 10, value);
    return key + " " + text + "\r\n";
}

const std::vector<GLClient>& glClients() {
    // The second entry is deleted: its folder is never written.
    static const std::vector<GLClient> clients = {
        {"Main Ledger", "gl01", true, false, 1, false},
        {"Old Ledger", "gl02", false, false, 2, true},
        {"Caf\xE9 Holdings", "gl03", false, true, 3, false},
    };
    return clients;
}

std::vector<GLClient> glClients(const Options& options) {
    std::vector<GLClient> clients = glClients();
    for (int i = 0; i < options.ledgerClients; ++i) {
        const int number = int(clients.size()) + 1;
        char folder[16];
        std::snprintf(folder, sizeof folder, "gl%03d", number);
        clients.push_back({"Ledger " + std::to_string(number), folder, false, false, number, false});
    }
    if (!options.outsideLedger.empty())
        clients.push_back({"Outside Ledger", options.outsideLedger, false, false, int(clients.size()) + 1, false});
    return clients;
}

bool writeGeneralLedger(const Options& given, Written& out, std::string* why) {
    const OldNumberMasks masks;
    if (!given.outsideLedger.empty()) {
        std::error_code ec;
        // Nothing is made for a path the list cannot hold.
        if (given.outsideLedger.size() <= kOutsideLedgerRoom && given.outsideLedger[0] == '/')
            std::filesystem::create_directories(given.outsideLedger, ec);
        if (given.outsideLedger.size() > kOutsideLedgerRoom || given.outsideLedger[0] != '/' ||
            !std::filesystem::is_empty(given.outsideLedger, ec) || ec) {
            if (why) *why = "the ledger folder outside cannot be named in the client list or made empty: " +
                            given.outsideLedger;
            return false;
        }
    }
    const std::vector<GLClient> clients = glClients(given);
    // An office's ledger clients each keep their own accounts and journals,
    // not a record per billing client (the old account numbers of a chart
    // run out past a thousand).
    Options options = given;
    if (options.years > 0 || options.clientCount > kOfficeLedgerAccounts) options.clientCount = kOfficeLedgerAccounts;
    std::map<std::string, std::string> flat;
    if (!options.omit.count("k9client")) {
        flat["k9client.dat"] = glClientList(clients);
        flat["k9client.idx"] = glClientCount(int(clients.size()));
    }
    if (!options.omit.count("k9config")) flat["k9config.dat"] = "HVIV15\r\nY,N,N\r\n";
    for (const GLClient& c : clients) {
        if (c.deleted) continue;
        const std::string folder = c.folder + "\\";
        if (!writeIsamTable(glFiles(), folder, options, out, why)) return false;
        // The last client was converted by an earlier run.
        if (!options.omit.count("k9log"))
            flat[folder + "k9log.dat"] =
                glLog15(6, 9, "01/01/09", 1, "82", c.number == 3 ? "HVIV16" : "HVIV15");
        // Only the first client keeps report configuration and report
        // definitions, and the one outside its configuration.
        const bool outside = !options.outsideLedger.empty() && c.folder == options.outsideLedger;
        if (c.number != 1 && !outside) continue;
        if (!options.omit.count("k9asccfg"))
            flat[folder + "K9ASCCFG.DAT"] = glReportConfig15("Balance sheet by department", 12, 3);
        if (!options.omit.count("k9pencfg"))
            flat[folder + "K9PENCFG.DAT"] = glReportConfig15("Pending entries", 4, 0);
        if (!options.omit.count("gld") && !outside) {
            const std::string body = "Title Trial balance\r\n" + repDefKey("AcctDept:BegAcctNo", 82, 100) +
                                     repDefKey("AcctDept:EndAcctNo", 82, 99999.99);
            flat[folder + "BAL.gld"] = repDef("WGLREPDEF 01", "BAL", "", body);
            flat[folder + "LONGNAME9.gld"] = repDef("WGLREPDEF 01", "LONGNAME", "JANE", body);
        }
    }
    for (const auto& [name, bytes] : flat) {
        if (!writeFlat(name, bytes, why)) return false;
        out.flat[name] = bytes;
    }
    return true;
}

namespace {

// The sequence number of the first payee address, once it is written.
uint32_t gFirstAddress = 0;

// A regular vendor (1) and a miscellaneous one (2) with two payee addresses;
// invoices of another payee, of a valid address, of none and of one not on
// file; banks printing on the L1572 form.
void payablesRecords(const std::string& name, std::vector<Values>& records) {
    if (name == "q9vendor") {
        records[0]["VENDOR"] = "1";
        records[0]["NAME"] = "Regular Vendor";
        records[0]["MISC_VENDOR"] = "N";
        records[1]["VENDOR"] = "2";
        records[1]["NAME"] = "Miscellaneous";
        records[1]["MISC_VENDOR"] = "Y";
    } else if (name == "q9mscvnd") {
        records[0] = {{"NAME", "Ann Payee"}, {"ADDR1", "1 Main St"},  {"ADDR2", "Suite 2"},
                      {"ADDR3", "Floor 3"},  {"CITY", "Springfield"}, {"STATE", "IL"},
                      {"ZIP", "62701"},      {"COUNTRY", "USA"}};
        records[1] = {{"NAME", "Bob Payee"}, {"CITY", "Shelbyville"}};
    } else if (name == "q9invoic") {
        const struct {
            const char* vendor;
            const char* payee;
            const char* miscSeqNo;
        } invoices[] = {{"1", "Someone Else", "0"},
                        {"2", "Old Payee", ""},
                        {"2", "Kept Payee", "0"},
                        {"2", "Dangling Payee", "99"}};
        for (size_t i = 0; i < records.size() && i < 4; ++i) {
            records[i]["VENDOR"] = invoices[i].vendor;
            records[i]["PAYEE"] = invoices[i].payee;
            records[i]["MISC_SEQNO"] =
                *invoices[i].miscSeqNo ? invoices[i].miscSeqNo : std::to_string(gFirstAddress);
            records[i]["REF_NUM"] = std::to_string(i + 1);
        }
    } else if (name == "q9bank") {
        for (Values& bank : records)
            if (!bank.empty()) bank["USE_L1572"] = "Y";
    }
}

}  // namespace

std::string apVendorRangesBody(int mask, double end0, double end1) {
    std::string body = "Title Aged payables\r\n";
    for (int i = 0; i < 10; ++i) {
        const double begin = i < 2 ? 1 : 0;
        const double end = i == 0 ? end0 : i == 1 ? end1 : 0;
        body += repDefKey("Vendor:BegNum" + std::to_string(i), mask, begin);
        body += repDefKey("Vendor:EndNum" + std::to_string(i), mask, end);
    }
    return body;
}

namespace {

// Writes each flat file of a table not left out by the options (by its base
// name, lower case) into the data folder and the written tables.
bool writeFlatFiles(const std::vector<std::pair<std::string, std::string>>& files, const Options& options,
                    Written& out, std::string* why) {
    for (const auto& [name, bytes] : files) {
        if (options.omit.count(name.substr(0, name.find('.')))) continue;
        if (!writeFlat(name, bytes, why)) return false;
        out.flat[name] = bytes;
    }
    return true;
}

std::string apConfig15() {
    // Version 15 kept no account format on the ledger line; vendor ids of
    // six digits without decimals, as the vendor fields are written.
    return "HVIV15\r\n"
           "120,90,60,30,0\r\n"
           "60,Y,N,Y,N\r\n"
           "N,N\r\n"
           "Y,1,N,D,D,0,C,N\r\n"
           "7,Y\r\n";
}

std::string apLog15() {
    std::string bytes;
    putFixed(bytes, "HVIV15", 6, ' ');
    bytes += "  ";
    bytes += "063009";  // date 1
    bytes += "070109";  // date 2
    bytes += 'Y';       // the flag
    bytes += "mmddyy";  // date 3, empty
    bytes += "123108";  // date 4
    bytes += "mmddyy";  // dates 5 to 7, empty
    bytes += "mmddyy";
    bytes += "mmddyy";
    bytes.append(77, ' ');
    return bytes;
}

std::string trConfig15() { return "HVIV15\r\nN,2,Y,N,Y,T,3\r\nN,Y,1,N\r\n"; }

std::string trLog15() {
    std::string bytes;
    putFixed(bytes, "HVIV15", 7, ' ');
    bytes += ' ';
    putFixed(bytes, "06/30/09", 8, ' ');
    putFixed(bytes, "07/01/09", 8, ' ');
    putFixed(bytes, "", 8, ' ');  // date 3, empty
    bytes.append(94, ' ');
    bytes += "\r\n";
    return bytes;
}

}  // namespace

bool writePayables(const Options& options, Written& out, std::string* why) {
    const OldNumberMasks masks;
    // The invoices name the first payee address by its sequence number.
    const std::vector<IsamSpec>& files = apFiles();
    const auto invoices = std::find_if(files.begin(), files.end(),
                                       [](const IsamSpec& f) { return std::string(f.name) == "q9invoic"; });
    const std::vector<IsamSpec> before(files.begin(), invoices), after(invoices, files.end());
    if (!writeIsamTable(before, "", options, out, why, &payablesRecords)) return false;
    const auto addresses = out.seqNos.find("q9mscvnd");
    gFirstAddress = addresses != out.seqNos.end() && !addresses->second.empty() ? addresses->second[0] : 0;
    if (!writeIsamTable(after, "", options, out, why, &payablesRecords)) return false;
    if (!writeFlatFiles({{"q9config.dat", apConfig15()}, {"q9log.dat", apLog15()}}, options, out, why))
        return false;
    if (options.omit.count("apd")) return true;
    const std::string name = "AP1.APD";
    const std::string bytes = repDef("WAPREPDEF 01", "AP1", "JANE", apVendorRangesBody(60, 999999, 99999));
    if (!writeFlat(name, bytes, why)) return false;
    out.flat[name] = bytes;
    return true;
}

namespace {

// A transaction's description of more than one line.
void trustRecords(const std::string& name, std::vector<Values>& records) {
    if (name == "f9trans" && !records.empty())
        records[0]["DESCRIPTION"] = "Retainer deposit\r\nReceived by check";
}

}  // namespace

bool writeTrust(const Options& options, Written& out, std::string* why) {
    const OldNumberMasks masks;
    return writeIsamTable(trustFiles(), "", options, out, why, &trustRecords) &&
           writeFlatFiles({{"f9config.dat", trConfig15()}, {"f9log.dat", trLog15()}}, options, out, why);
}

}  // namespace v15
