// Version-15 data folders for the conversion's tests, benchmarks and the demo
// folder. Each system that has version-16 files writes its version-15 files:
// ISAM files through the engine's generic record layer with version-15
// definitions (the version-16 layout without the fields version 16 added, with
// the fields and lengths version 15 had), stamped "15, ...", and flat files
// byte by byte. The builder answers what it wrote as tables, so a test knows
// what to expect; the same options give the same files. It works in the
// running data folder with the engine started, or, through buildDemoFolder,
// in a folder of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "records/filedef.h"
#include "records/flddef.h"

namespace v15 {

// Field name -> text of one record; an empty record leaves a gap in the
// sequence numbers (it is added and deleted again).
using Values = std::map<std::string, std::string>;

struct Options {
    // Each member has its default, so options can be given in part.
    std::set<std::string> systems{};  // the systems to write by name; empty: every one
    std::set<std::string> omit{};     // base names of files not to write (lower case)
    // Files written with their version-16 layout (the comparison then finds
    // nothing to copy), still stamped as version 15; by base name. The value
    // is the comparison result asked for: 0.
    std::map<std::string, int> result{};
    int clientCount = 3;
    // The practice-management folder of the conversion's whole run (see
    // writePracticeConversion): written with the practice files when set.
    bool practiceConversion = false;
    // The office's clients and contacts as version 15 keeps them: the
    // practice-management folder of the whole run, and the billing client
    // and bill-to files of writeBillingClients in place of the sample
    // bill-to file; each client file with at least the fixed clients and
    // minMadeClients made ones, clientCount in all when that is more, and
    // two and a half contacts a client (makeClients).
    bool officeClients = false;
    // The made clients an officeClients folder holds at the least.
    int minMadeClients = 24;
    // An office-sized folder: each client's transactions over this many
    // years in the files that hold transactions (each file's own yearly
    // count, IsamSpec::perYear), a record per client in the files kept per
    // client, a few hundred in every other, and the general ledger kept for
    // this many ledger clients besides its fixed three. 0, 0: the tests'
    // small folder, a sample record per client in every file. Files written
    // in bulk are counted, not tabled (Written::bulk).
    int years = 0;
    int ledgerClients = 0;
    // A general-ledger client whose folder lies outside the data folder, as
    // the client list may name one by an absolute path: that native folder
    // ("" for none, at most kOutsideLedgerRoom characters), written after
    // the other clients with report configuration as the first client has.
    std::string outsideLedger;
};

// The room the client list's folder field has for an outside ledger's path.
inline constexpr size_t kOutsideLedgerRoom = 60;

// The options of an office's folder at a scale: at 1 about 500 MB (10,000
// clients, five years of transactions, 100 ledger clients), growing with it.
Options officeOptions(double scale);

// What was written: per ISAM file its records in the order added, per flat
// file its bytes.
struct Written {
    std::map<std::string, std::vector<Values>> isam;
    std::map<std::string, std::vector<uint32_t>> seqNos;  // per ISAM record, 0 for a gap
    std::map<std::string, std::string> flat;
    std::vector<std::string> systems;  // the systems written, in order
    std::map<std::string, int64_t> bulk;  // per ISAM file written in bulk: its record count
};

// One system's writer; later systems add their row to the table in v15folder.cpp.
struct SystemWriter {
    const char* name;
    bool (*write)(const Options& options, Written& written, std::string* why);
};
const std::vector<SystemWriter>& systemWriters();

// Writes the systems into the running data folder (the engine started there).
// False, nothing written, when the folder holds anything already.
bool buildFolder(const Options& options, Written* written, std::string* why);

// The demo program's work: makes the folder the data folder, starts the
// engine, builds, closes. False with a reason when the folder is not empty or
// cannot be used.
bool buildDemoFolder(const std::string& folder, const Options& options, Written* written, std::string* why);

// ---- helpers for the systems' writers

// A definition made of another one's fields and indexes, changed by an edit:
// the version-15 form of a version-16 definition.
class DerivedDef : public FileDefObj {
public:
    struct Parts {
        std::vector<FldDefObj> fields;
        std::vector<IndexDefObj> indexes;
    };
    DerivedDef(FileDefObj& source, void (*edit)(Parts&));
    void addFieldsIndexes() override;

private:
    Parts parts_;
};
// Writes an ISAM file: the records through a generic open with the definition,
// then the definition stamped with the version text. False on any failure.
// Fields named in scrambled are stored in the scrambled form whatever the
// definition says (version 15 kept the access groups so without saying it).
// Each value in the table becomes the text the file gives back for it.
bool writeIsam(const std::string& name, FileDefObj& def, std::vector<Values>& records,
               const std::string& version, const std::set<std::string>& scrambled, std::string* why,
               std::vector<uint32_t>* seqNos = nullptr);
// Writes an ISAM file of count records in bulk: record n is the sample
// record n % samples.size() (made from samples, through the record layer, once)
// with the fields of its unique indexes set to sampleRecords' values of
// record n, so every key stays apart. The records go in without their index,
// in the writes' own batches, and the index is built at the end in one pass.
bool writeIsamBulk(const std::string& name, FileDefObj& def, const std::vector<Values>& samples,
                   int64_t count, const std::string& version, std::string* why);
// Sample records of a definition, record n of count: texts with Windows-1252
// accents, the second record's at their full length, the last record's empty
// (but for the fields of a unique index, which always get a value, so every
// record can be added and found); numbers, money, dates and switches that
// differ from record to record.
std::vector<Values> sampleRecords(FileDefObj& def, int count);

// One ISAM file of a table of files: its base name, its version-16
// definition and the edit that makes the version-15 one of it (none: the
// version-16 layout), the names of its fields kept scrambled, and a count of
// records other than the options' client count (0: that count).
struct IsamSpec {
    const char* name;
    FileDefObj& (*def)();
    void (*edit)(DerivedDef::Parts&) = nullptr;
    std::set<std::string> scrambled = {};
    int records = 0;
    // In an office-sized folder: the file's records per client and year, and
    // per client besides (both 0: a file of at most a few hundred records).
    int perYear = 0;
    int perClient = 0;
};
// Writes each file of the table not left out by the options into folder (a
// data-folder prefix ending in a backslash, or empty), its records from
// sampleRecords, fixed up by adjust when given; the tables of what was
// written are keyed by the folder and the base name. A file asked for by
// the options' result is written in its version-16 layout.
bool writeIsamTable(const std::vector<IsamSpec>& files, const std::string& folder, const Options& options,
                    Written& out, std::string* why,
                    void (*adjust)(const std::string& name, std::vector<Values>& records) = nullptr);
// Removes a field from a definition's parts, and every index over it.
void dropField(DerivedDef::Parts& parts, const std::string& name);
// Adds a field to a definition's parts, after the field named after (at the end when empty).
void addField(DerivedDef::Parts& parts, const char* name, int32_t type, int32_t length,
              const char* after = "");

// The little-endian bytes of flat files.
void putLe(std::string& out, uint64_t value, int bytes);
// A text at a fixed width: cut to it, the rest filled with fill bytes.
void putFixed(std::string& out, const std::string& text, size_t width, char fill = '\0');

// A file of bytes at a data-folder path.
bool writeFlat(const std::string& name, const std::string& bytes, std::string* why);

// The hexadecimal text of a settings tree: folders of string values.
struct TreeFolder {
    std::string name;
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<TreeFolder> folders;
};
std::string treeHex(const TreeFolder& root);

// The version text of a version-15 file, and the one a definition needing
// only a restamp or a new index carries.
inline constexpr const char* kV15Version = "15, 2, 0, 412";

// The manager's e-mail preferences of the demo users, as the user file keeps them.
std::string managerRegistry();

// The built-in systems' writers.
bool writeSystemConfiguration(const Options& options, Written& written, std::string* why);
// The billing files kept beside the client data: a record per client of the
// options' client count in each.
// Also the firm file "hvfirm.dat" (1381 bytes) and the version-15 billing
// settings "w9custom.dat" (9087 bytes), as flat files.
bool writeBilling(const Options& options, Written& written, std::string* why);
// Version-15 client files rich in repeated names, and the version-15 bill-to
// file (none when its name is empty: practice management, where one client's
// matters share its id), for the contact builder (v15clients.cpp).
std::unique_ptr<FileDefObj> clientDef15(bool webPage, bool billToCode);
std::vector<Values> contactRichClients();
std::vector<Values> contactRichBilltos();
bool writeContactClients(const std::string& clientFile, const std::string& billtoFile, bool webPage,
                         bool billToCode, Written& written, std::string* why);
inline constexpr size_t kCustom15Length = 9087;
// The billing readers' cases in the sample records, the first of them as far
// as a file has records: the ledger's write-offs with their packed numbers
// (WIP_PYMT_SEQNO 500 on), the archive's record types and sources (every
// EXPENSE_ADVANCE 'C', COST_PYMT_SEQNO 300 on), the funds file's first record
// applied 'C' and its serial-number counter, and the pre-bill tracking file's
// final bills of clients "100" and "200" around a record of client zero
// (STATEMENT_NUMBER 7 on).
inline const std::vector<int32_t> kLedgerWriteOffs = {-4003, -1001, -1000, -2, -1, 57};
struct ArchiveCase {
    char type;
    char source;
};
inline const std::vector<ArchiveCase> kArchiveCases = {{'C', 'W'}, {'F', 'D'}, {'P', 'A'},
                                                       {'U', 'D'}, {'U', 'M'}, {'U', 'A'}};
inline constexpr int64_t kFundsCounter15 = 120;
// The billing client file (the contact builder's clients, client "101" for the
// second matter, and "900" of billing alone; client "100" has its final
// statement run, number 42) and the version-15 bill-to file, written into the
// running data folder.
bool writeBillingClients(Written& written, std::string* why);
// The same with the made clients of the options (officeClients, clientCount)
// after the fixed ones, and their bill-to records.
bool writeBillingClients(const Options& options, Written& written, std::string* why);

// The office's clients beyond the fixed ones, made from their number n:
// client ids from kMadeClientIds + n; names from a pool of a sixth as many,
// so each is shared by about six clients (persons "Last/First", firms), with
// Windows-1252 accents; no contact person, the client itself ("*Same") or a
// person; the four phones in each of their 16 layouts, extensions now and
// then; e-mail and web addresses, secured (every 37th) and inactive clients;
// bill-to codes "Y", "N", "D" and none. Nine in ten are in billing, nine in
// ten in practice management (every tenth in billing alone, the next in
// practice management alone); every third billing client has a version-15
// bill-to record (name and address, address alone, or neither). The
// contacts: keys "Last/First N", every fiftieth the one before it in
// capitals, phones in every layout, e-mail addresses, and every tenth such
// address in the e-mail cross-reference.
inline constexpr int kMadeClientIds = 20000;
struct MadeClients {
    std::vector<Values> billing, billtos, practice, contacts, emailXref;
};
MadeClients makeClients(int clients, int contacts);
// The counts of made clients and contacts the options ask for beside the
// fixed ones.
int madeClientCount(const Options& options, int fixed);
int madeContactCount(const Options& options, int fixed);
// The general ledger: its client list "k9client.dat" (with its count in
// "k9client.idx") and "k9config.dat", and per client that is not deleted a
// folder with its ISAM files and its log "k9log.dat" (client 3's already
// marked "HVIV16"); for client 1 the report configurations "K9ASCCFG.DAT" and
// "K9PENCFG.DAT" (120 bytes each) and two report definitions, "BAL.gld"
// (an account range to 99999.99, saved without a user) and "LONGNAME9.gld".
// Flat files are keyed by their path.
bool writeGeneralLedger(const Options& options, Written& written, std::string* why);
// The payables files and the trust files in the data folder. Payables: a
// regular vendor "1" and a miscellaneous vendor "2" with two payee addresses;
// four invoices (another payee; address 1; no address; address 99, not on
// file); banks printing on the L1572 form; the report definition "AP1.APD"
// with vendor ranges 1 to 999999 and 1 to 99999 in the old mask 60. Trust:
// banks, voided checks, masters (in the version-16 layout), payees,
// transactions (the first with a description of two lines) and their
// verification entries.
// Beside them the settings and logs of both, flat files in their version-15
// form: "q9config.dat" (its ledger line without the account format; vendor
// ids of six digits), the 128-byte "q9log.dat", "f9config.dat" and the
// 128-byte "f9log.dat", each marked "HVIV15".
bool writePayables(const Options& options, Written& written, std::string* why);
bool writeTrust(const Options& options, Written& written, std::string* why);

// The practice-management files but the client and contact files, and the
// version-15 catalogue: its areas with their files (name, title, flags).
bool writePractice(const Options& options, Written& written, std::string* why);
struct CatalogueFile {
    std::string name;
    std::string title;
    int32_t flags = 0;
};
struct CatalogueArea {
    std::string name;
    std::string title;
    std::string path;
    std::vector<CatalogueFile> files;
};
const std::vector<CatalogueArea>& catalogue15();
std::string catalogueBytes15(const std::vector<CatalogueArea>& areas);
// The practice-management folder a whole conversion runs on, beside what
// writePractice writes: the client file "KQSYSTEM\\KQCLIENT" and the contact
// file "KQSYSTEM\\KQRELATE" in their version-15 layouts (states of 30
// characters, accented names, texts at their full lengths, the contacts'
// e-mail addresses in "Email_Address", which the firm lengthened to 121
// characters, one of them longer than version 16 keeps, a contact whose
// record carries the sequence number -1, the last of its file, its
// sequence number 0xFFFFFFFF in the tables); the old cross-reference files
// "KQSYSTEM\\KQXREF" and "hvemxref"; the import definitions 5 and 1001
// ("kqsystem\\kqimpdfn") with their field maps ("kqsystem\\kqimptfm"); the
// attachment stores "KQArc0" and "KQArc1" and the index "KQArc3.idx" alone;
// the conflict-check index files and the linked-document index folder
// "KQSYSTEM\\DOCIDX" (flat files). The firm's client-related file
// "LITIG\\LITCASE" gains a field "Fax", a contact "Party" with a virtual
// field copying its "Email_Address", lookups to system files 18 and 19, and
// keeps its index named like the program's "Client ID" as the firm's own.
// The made clients and contacts of the options (madeClientCount) follow the
// fixed ones, and their e-mail addresses the cross-reference's first record.
bool writePracticeConversion(const Options& options, Written& written, std::string* why);
// The attachment-store layout of the "KQArc" files.
std::unique_ptr<FileDefObj> kqStoreDef();
// The version-15 definitions of the practice-management client file
// (address, phones and e-mail address in the record, name and contact person
// as text) and contact file (one address in Addr1 to Zip, the fax, mobile
// phone and e-mail address of the program as "Fax_Phone", "Cell_Phone" and
// "Email_Address"), with the state as long as given; a firm may have
// lengthened the contacts' e-mail address, and may have fields of its own
// (a work-phone extension and two more addresses).
std::unique_ptr<FileDefObj> kqClientDef15(int32_t stateLength);
std::unique_ptr<FileDefObj> kqContactDef15(int32_t stateLength, int32_t emailLength = 101,
                                           bool userArea = false);
// The firm's system lookup file: its number in the catalogue's flat list.
inline constexpr int32_t kCourtLookupFileNo = 18;

// The account and vendor formats of the version-15 ledgers' number fields.
inline constexpr double kOldAccountFormat = 6.2;
inline constexpr double kOldVendorFormat = 6.0;

// The old number fields read and write their values through the masks of
// version 15's formats; an object sets them for its life and then gives back
// the masks in use before.
class OldNumberMasks {
public:
    OldNumberMasks();
    ~OldNumberMasks();
    OldNumberMasks(const OldNumberMasks&) = delete;
    OldNumberMasks& operator=(const OldNumberMasks&) = delete;

private:
    double account_;
    double vendor_;
};

// One entry of the general ledger's client list, and the list the builder writes.
struct GLClient {
    std::string name;
    std::string folder;
    bool sw1 = false;
    bool sw2 = false;
    int number = 0;
    bool deleted = false;
};
const std::vector<GLClient>& glClients();
// The ledger clients of the options: the fixed three, then the office's own
// ("Ledger N" in folder "glNNN", numbered on from 4), then the one outside.
std::vector<GLClient> glClients(const Options& options);
// The flat files' bytes, from their layouts: the client list's 124-byte
// entries, its key file's count, a client's 52-byte version-15 log and a
// 120-byte version-15 report configuration.
std::string glClientList(const std::vector<GLClient>& clients);
std::string glClientCount(int count);
std::string glLog15(int periodMonth, int periodYear, const std::string& firstDate, int fiscalStart,
                    const std::string& format, const std::string& mark = "HVIV15");
std::string glReportConfig15(const std::string& text, int number, int digit);
// A report definition: the 114-byte header (signature, name, kept bytes,
// user, seven blanks CR LF) and the body; a range value's line.
std::string repDef(const std::string& signature, const std::string& name, const std::string& user,
                   const std::string& body);
std::string repDefKey(const std::string& key, int mask, double value);
// The body of a payables definition: a title, then the ten vendor ranges,
// the first two from 1 to the given ends, the others 0 to 0.
std::string apVendorRangesBody(int mask, double end0, double end1);

}  // namespace v15
