// Stand-ins of the practice-management side for the billing tests: practice
// files under their mirror ids with the practice field names the billing
// files read and write (each able to refuse its writes), a fake of the
// practice links that opens them, and a fake of the ledger links that
// remembers what it was told. Practice management itself is built above the
// billing library; these stand where it will.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "billing/wblinks.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/flddef.h"
#include "records/syncfile.h"

namespace billingtest {

struct PracticeFileSpec {
    const char* mirrorId;
    const char* file;  // base name in the data folder
    std::vector<FldRow> fields;
    std::vector<IdxRow> indexes;
};

inline FldRow mirrored(const char* name, int32_t type, int32_t length = 0) {
    return {.name = name, .desc = name, .type = type, .length = length, .attribs = FLD_MIRROR};
}
inline FldRow own(const char* name, int32_t type, int32_t length = 0) {
    return {.name = name, .desc = name, .type = type, .length = length};
}

// The practice files the billing files mirror into, with the fields they
// exchange; index 1 is the key the billing side searches by.
inline const std::vector<PracticeFileSpec>& practiceFileSpecs() {
    static const std::vector<PracticeFileSpec> specs = {
        {"KQCLIENT",
         "kqclient",
         {mirrored("Client_ID", CLIENTID), mirrored("Name", ALPHATEXT, 51),
          mirrored("Contact", ALPHATEXT, 51), mirrored("Desc", ALPHATEXT, 51), mirrored("Category", SHORTVAL),
          mirrored("Prim_Tkpr", SHORTVAL), mirrored("Sec_Tkpr", SHORTVAL), mirrored("Orig_Tkpr", SHORTVAL),
          mirrored("Date_Open", DATEVAL), mirrored("Inactive", ALPHATEXT, 2),
          mirrored("Task_Based_Billing", ALPHATEXT, 2)},
         {{.name = "Client", .segs = {{"Client_ID"}}}}},
        {"KQRELATE",
         "kqrelate",
         {mirrored("RP_Key", ALPHATEXT, 51), mirrored("Name", ALPHATEXT, 51),
          mirrored("Work_Phone", PHONENO, 32), mirrored("Addr1_City", ALPHATEXT, 21),
          own("Practice_Note", ALPHATEXT, 21)},
         {{.name = "Key", .segs = {{"RP_Key"}}}}},
        {"KQEMPL",
         "kqempl",
         {mirrored("Empl", SHORTVAL), mirrored("Name", ALPHATEXT, 31), mirrored("Initials", ALPHATEXT, 4),
          mirrored("Inactive", BOOLVAL), mirrored("Rate1", MONEYVAL)},
         {{.name = "Empl", .segs = {{"Empl"}}}}},
        {"KQTCODE",
         "kqtcode",
         {mirrored("Tcode", SHORTVAL), mirrored("Alpha_Code", ALPHATEXT, 9), mirrored("Tcode_Type", SHORTVAL),
          mirrored("Rate", MONEYVAL), mirrored("Amount", MONEYVAL), mirrored("Exp_Adv_Fee_Type", CHARVAL),
          mirrored("Bill_Code", CHARVAL), mirrored("Hours", DOUBLEVAL), mirrored("Desc", ALPHATEXT, 41)},
         {{.name = "Tcode", .segs = {{"Tcode"}}}}},
        {"KQCAT",
         "kqcat",
         {mirrored("Category_Number", SHORTVAL), mirrored("Description", ALPHATEXT, 41),
          mirrored("Code_Set", ALPHATEXT, 11)},
         {{.name = "Category", .segs = {{"Category_Number"}}}}},
        {"KQTBCODE",
         "kqtbcode",
         {mirrored("Phase_Activity_ID", ALPHATEXT, 7), mirrored("Description", ALPHATEXT, 71),
          mirrored("Tcode_Translation", SHORTVAL), own("Practice_Only", ALPHATEXT, 11)},
         {{.name = "Task Code", .segs = {{"Phase_Activity_ID"}}}}},
        {"KQMACRO",
         "kqmacro",
         {mirrored("Macro_Text", ALPHATEXT, 11), mirrored("Full_Text", ALPHATEXT, 201)},
         {{.name = "Macro", .segs = {{"Macro_Text"}}}}},
        {"KQLOC",
         "kqloc",
         {mirrored("Location_ID", ALPHATEXT, 11), mirrored("Description", ALPHATEXT, 41),
          own("Practice_Only", ALPHATEXT, 11)},
         {{.name = "Location", .segs = {{"Location_ID"}}}}},
        {"KQTIMER",
         "kqjrnl",
         {own("Record_Type", CHARVAL), mirrored("Client_ID", CLIENTID), mirrored("Desc", ALPHATEXT, 81)},
         {{.name = "Type Client", .segs = {{"Record_Type"}, {"Client_ID"}, {"Entry Order"}}}}},
        {"KQSECCAS",
         "kqseccas",
         {mirrored("Client_ID", CLIENTID), mirrored("User_ID", ALPHATEXT, 9)},
         {{.name = "Client User", .segs = {{"Client_ID"}, {"User_ID"}}}}},
        {"KQBILLTO",
         "kqbillto",
         {mirrored("Client_ID", CLIENTID), mirrored("Record_No", SHORTVAL),
          mirrored("Contact", ALPHATEXT, 51), mirrored("Description", ALPHATEXT, 51),
          mirrored("Addr_No", SHORTVAL), mirrored("Email_Addr_No", SHORTVAL),
          mirrored("Contact_Lookup_Sw", SHORTVAL)},
         {{.name = "Client Record", .segs = {{"Client_ID"}, {"Record_No"}}}}},
        {"KQFEE",
         "kqfee",
         {mirrored("Client_ID", CLIENTID), own("Archived", BOOLVAL), own("Mirror_Seq_No", LONGVAL),
          mirrored("Description", ALPHATEXT, 81)},
         {{.name = "Client", .segs = {{"Client_ID"}, {"Entry Order"}}},
          {.name = "Archived", .segs = {{"Archived"}, {"Mirror_Seq_No"}, {"Entry Order"}}}}},
        {"KQCOST",
         "kqcost",
         {mirrored("Client_ID", CLIENTID), mirrored("Timekeeper", SHORTVAL), mirrored("Date", DATEVAL),
          mirrored("Tcode", SHORTVAL), mirrored("Hold", CHARVAL), mirrored("Amount", MONEYVAL),
          mirrored("Description", ALPHATEXT, 81), own("Archived", BOOLVAL), own("Mirror_Seq_No", LONGVAL)},
         {{.name = "Client", .segs = {{"Client_ID"}, {"Entry Order"}}},
          {.name = "Archived", .segs = {{"Archived"}, {"Mirror_Seq_No"}, {"Entry Order"}}}}},
    };
    return specs;
}

class PracticeFileDef : public FileDefObj {
public:
    explicit PracticeFileDef(const PracticeFileSpec& spec) : spec_(spec) {}
    const PracticeFileSpec& spec() const { return spec_; }
    void addFieldsIndexes() override {
        addFieldTable(*this, spec_.fields);
        addIndexTable(*this, spec_.indexes);
    }

private:
    const PracticeFileSpec& spec_;
};

// A practice file under its mirror id. Its own mirroring back into billing is
// off (it is opened as a billing file's mirror); while `refusing` is set it
// refuses every add, update and delete as an engine error.
class PracticeFile : public SyncFileObj {
public:
    PracticeFile(FileDefObj& def, const std::string& name, uint32_t flags, const bool& refusing)
        : refusing_(refusing) {
        def_ = &def;
        openFile(name, flags & ~uint32_t(0x80000));
        if (isOpen()) {
            own_ = std::make_unique<CtLookupRecObj>(def, this);
            rec_ = own_.get();
        }
    }
    ~PracticeFile() override { rec_ = nullptr; }

    bool addRecordPF() override { return refusing_ ? refuse(1340) : SyncFileObj::addRecordPF(); }
    bool updateRecord(CtRecObj* record = nullptr) override {
        return refusing_ ? refuse(1360) : SyncFileObj::updateRecord(record);
    }
    bool deleteRecord() override { return refusing_ ? refuse(1370) : SyncFileObj::deleteRecord(); }
    // The journal's records made from billing notes are its billing notes.
    int newRecord(CtRecObj& src) override {
        const int result = SyncFileObj::newRecord(src);
        if (fileDef()->searchFldName("Record_Type")) rec_->fldRef("Record_Type").cvtFromStr("B");
        return result;
    }

    // The first record of index 1 whose key fields hold the given values
    // (the fields of the key up to its entry-order part).
    bool find(const std::vector<std::pair<const char*, const char*>>& values) {
        CtRecObj wanted(*fileDef());
        wanted.initializeRecord();
        for (const auto& [name, text] : values) wanted.fldRef(name).cvtFromStr(text);
        std::string key;
        bool entryOrder = false;
        for (const SegRow& seg : static_cast<PracticeFileDef*>(fileDef())->spec().indexes[0].segs) {
            if (std::string(seg.fldName) == "Entry Order") {
                entryOrder = true;
                break;
            }
            BaseFld& f = wanted.fldRef(seg.fldName);
            key.append(reinterpret_cast<const char*>(f.getBufPtr()), size_t(f.getFldDef()->length));
        }
        setIndex(1);
        if (!searchRecord(key.data(), int(key.size()), entryOrder ? 1 : 0)) return false;
        for (const auto& [name, text] : values)
            if (std::string(rec_->fldRef(name).cvtToStr()) != wanted.fldRef(name).cvtToStr()) {
                clearRecord();
                return false;
            }
        return true;
    }
    // The main key is the first field of index 1.
    bool searchMain(const char* text) override {
        const char* field = static_cast<PracticeFileDef*>(fileDef())->spec().indexes[0].segs[0].fldName;
        return text && find({{field, text}});
    }
    std::string get(const char* name) { return rec_->fldRef(name).cvtToStr(); }
    bool add(const std::vector<std::pair<const char*, const char*>>& values) {
        rec_->initializeRecord();
        for (const auto& [name, text] : values) rec_->fldRef(name).cvtFromStr(text);
        return addRecordPF();
    }

private:
    // As the engine refuses a write: the file's error set and reported.
    bool refuse(int code) {
        setLastError(code);
        reportError(code, 9, "refused");
        return false;
    }
    const bool& refusing_;
    std::unique_ptr<CtLookupRecObj> own_;
};

// The practice side as the billing files reach it.
class FakePracticeLinks : public PracticeLinks {
public:
    FakePracticeLinks() {
        for (const PracticeFileSpec& spec : practiceFileSpecs()) {
            defs_[spec.mirrorId] = std::make_unique<PracticeFileDef>(spec);
            names_[spec.mirrorId] = spec.file;
            refusing[spec.mirrorId] = false;
        }
    }
    std::unique_ptr<SyncFileObj> openFile(const std::string& mirrorId, uint32_t flags) override {
        opened.push_back(mirrorId);
        auto def = defs_.find(mirrorId);
        if (def == defs_.end()) return nullptr;
        return std::make_unique<PracticeFile>(*def->second, names_[mirrorId], flags, refusing[mirrorId]);
    }
    int searchW9Case(SyncFileObj& journal, const std::string& clientId) override {
        auto& file = static_cast<PracticeFile&>(journal);
        return file.find({{"Record_Type", "B"}, {"Client_ID", clientId.c_str()}}) ? 1 : 0;
    }
    int searchCase(SyncFileObj& secureCases, const std::string& clientId,
                   const std::string& userId) override {
        auto& file = static_cast<PracticeFile&>(secureCases);
        return file.find({{"Client_ID", clientId.c_str()}, {"User_ID", userId.c_str()}}) ? 1 : 0;
    }
    int archivedMirror() override { return archived; }
    void setArchivedMirror(int on) override { archived = on; }

    // A practice file of a mirror id opened by the test itself.
    std::unique_ptr<PracticeFile> open(const std::string& mirrorId) {
        std::unique_ptr<SyncFileObj> file = openFile(mirrorId, 0);
        opened.pop_back();
        return std::unique_ptr<PracticeFile>(static_cast<PracticeFile*>(file.release()));
    }

    std::map<std::string, bool> refusing;  // by mirror id
    std::vector<std::string> opened;       // mirror ids, in order
    int archived = 0;

private:
    std::map<std::string, std::unique_ptr<PracticeFileDef>> defs_;
    std::map<std::string, std::string> names_;
};

class FakeLedgerLinks : public LedgerLinks {
public:
    bool trustAccountsExist(const std::string& clientId) override {
        return trustClients.count(clientId) != 0;
    }
    void deleteCostLinks(char fileLetter, int32_t seqNo) override { deleted.emplace_back(fileLetter, seqNo); }

    std::set<std::string> trustClients;
    std::vector<std::pair<char, int32_t>> deleted;
};

// Installs a fake for the length of a scope.
template <class Links, Links* (*Set)(Links*)>
class Installed {
public:
    explicit Installed(Links* links) : before_(Set(links)) {}
    ~Installed() { Set(before_); }

private:
    Links* before_;
};
using PracticeInstalled = Installed<PracticeLinks, setPracticeLinks>;
using LedgerInstalled = Installed<LedgerLinks, setLedgerLinks>;

}  // namespace billingtest
