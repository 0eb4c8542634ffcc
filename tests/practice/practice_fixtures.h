// Shared fixtures of the practice-management tests: a data folder with the
// engine started, a catalogue view with the 21 shipped files of area 0 (and
// any further files and areas a test adds), stand-in client and contact files
// in the table of shipped files, and the module globals put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "practice/kqcatalogview.h"
#include "practice/kqfile.h"
#include "practice/kqfiletable.h"
#include "practice/kqrec.h"
#include "practice/kqsysfiles.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "support/temp_folder.h"

namespace practicetest {

struct CatFile {
    std::string name;
    std::string title;
    int32_t flags = 0;
    std::unique_ptr<FileDefObj> def;
};

// An area's number is its position in TestCatalog::areas, and a file's number its position in
// files, so reordering either renumbers them.
struct CatArea {
    std::string name;
    std::vector<CatFile> files;
};

// The shipped files of area 0: name, title and catalogue flags.
struct ShippedItem {
    const char* name;
    const char* title;
    int32_t flags;
};
// The position in this array is the file number handed to kqShippedFile, so the order has to match
// the table: KQCLIENT is 0, KQRELATE 6, KQWKFLOW 18.
inline const ShippedItem kShipped[21] = {
    {"KQCLIENT", "Client", 67},
    {"KQJRNL", "Journal", 81},
    {"KQCAL", "Calendar", 69},
    {"KQDOCMGT", "Document Management", 81},
    {"KQFEE", "Fee", 81},
    {"KQCOST", "Cost", 81},
    {"KQRELATE", "Contact", 73},
    {"KQCALCOD", "Calendar Code", 73},
    {"KQEMPL", "Timekeeper", 3273},
    {"KQCAT", "Category", 3273},
    {"KQTCODE", "Transaction Code", 3273},
    {"KQTBCODE", "Task Code", 3273},
    {"KQLOC", "Location", 3273},
    {"KQMACRO", "Text Macro", 449},
    {"KQSECCAS", "Secure Client", 449},
    {"KQRELLNK", "Contact Category", 449},
    {"KQAUDIT", "Record History", 449},
    {"KQENOTE", "eNote", 4289},
    {"KQWKFLOW", "ZezeRozo", 449},
    {"KQBILLTO", "Bill To", 1233},
    {"KQOLLOG", "Outlook Sync Log", 449},
};

class TestCatalog : public KQCatalogView {
public:
    TestCatalog() {
        CatArea system{"KQSYSTEM", {}};
        for (int no = 0; no < 21; ++no) {
            CatFile f{kShipped[no].name, kShipped[no].title, kShipped[no].flags, nullptr};
            // A row without makeDef leaves the definition null, and aopFileDef then returns null
            // for a file that does exist in the catalogue.
            if (const auto& row = kqShippedFile(no); row.makeDef) f.def = row.makeDef();
            system.files.push_back(std::move(f));
        }
        areas.push_back(std::move(system));
    }

    int aopFileCnt(int area) override { return valid(area) ? int(areas[size_t(area)].files.size()) : 0; }
    std::string aopName(int area) override { return valid(area) ? areas[size_t(area)].name : ""; }
    // KQ_FILE_USER is answered before the area is looked at, so the user file has the same name in
    // every area, even an invalid one.
    std::string aopFileName(int area, int no) override {
        if (no == KQ_FILE_USER) return "HVUSER";
        return item(area, no) ? item(area, no)->name : "";
    }
    std::string aopFileTitle(int area, int no) override {
        if (no == KQ_FILE_USER) return "User";
        return item(area, no) ? item(area, no)->title : "";
    }
    // The user file sits directly below the data root, without an area folder. With an empty
    // dataRoot, file 2 of area 0 gives KQSYSTEM\KQCAL.
    std::string aopFullName(int area, int no) override {
        if (no == KQ_FILE_USER) return dataRoot + "HVUSER";
        return dataRoot + aopName(area) + "\\" + aopFileName(area, no);
    }
    // The catalogue keeps ownership; the pointer holds until renewDef replaces the definition or
    // the catalogue goes.
    FileDefObj* aopFileDef(int area, int no) override {
        return item(area, no) ? item(area, no)->def.get() : nullptr;
    }
    int32_t aopFileFlags(int area, int no) override { return item(area, no) ? item(area, no)->flags : 0; }
    // Compares without regard to case and returns the first match, or -1 for an unknown area or
    // name. Unlike aopFileName, it needs a valid area even for HVUSER.
    int aopFileNo(int area, const std::string& name) override {
        if (!valid(area)) return -1;
        if (::strcasecmp(name.c_str(), "HVUSER") == 0) return KQ_FILE_USER;
        const auto& files = areas[size_t(area)].files;
        for (size_t i = 0; i < files.size(); ++i)
            if (::strcasecmp(files[i].name.c_str(), name.c_str()) == 0) return int(i);
        return -1;
    }
    std::string getDataRoot() override { return dataRoot; }
    // Takes over the definition and returns the new file's number, so the first file added to area
    // 0 gets 21. Names are not checked for duplicates; aopFileNo would go on finding the earlier
    // one.
    int addAopFile(int area, const std::string& name, const std::string& title, int32_t flags,
                   std::unique_ptr<FileDefObj> def) override {
        if (!valid(area)) return -1;
        areas[size_t(area)].files.push_back({name, title, flags, std::move(def)});
        return int(areas[size_t(area)].files.size()) - 1;
    }

    // Replaces the definition of a shipped file by a fresh one from its row.
    void renewDef(int no) {
        // Needed after a row is exchanged, since the catalogue otherwise keeps the definition it
        // built from the old row. The number must be that of a shipped file, as it indexes area 0
        // unchecked. A row without makeDef leaves the present definition in place.
        if (const auto& row = kqShippedFile(no); row.makeDef) areas[0].files[size_t(no)].def = row.makeDef();
    }

    std::vector<CatArea> areas;
    std::string dataRoot;

private:
    bool valid(int area) const { return area >= 0 && area < int(areas.size()); }
    // Returns null for a number out of range. The pointer leads into a vector and is void once a
    // file or area is added, so it should not be kept.
    CatFile* item(int area, int no) {
        if (!valid(area) || no < 0 || no >= int(areas[size_t(area)].files.size())) return nullptr;
        return &areas[size_t(area)].files[size_t(no)];
    }
};

// ---- stand-ins of the client and contact files

class StandInClientDef : public KQFileDefObj {
public:
    StandInClientDef() : KQFileDefObj(true) { fileDesc = "Client"; }
    // Client_ID has to stay the first field and the segment of the first index, because KeyedFile
    // searches by field 1 on index 1.
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .attribs = 0x3, .lookupNo = 0},
            {.name = "Name", .desc = "Client Name", .type = RELPTY, .length = 55, .lookupNo = 6},
            {.name = "Contact", .desc = "Contact Name", .type = RELPTY, .length = 55, .lookupNo = 6},
            {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL},
            {.name = "Secure_Client", .desc = "Secure Client", .type = BOOLVAL},
            {.name = "Task_Based_Billing", .desc = "Task Based Billing", .type = BOOLVAL},
        };
        const IdxRow indexes[] = {{.name = "Client ID", .desc = "Client ID", .segs = {{"Client_ID"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

// Exact search of the first field on index 1.
template <class Base>
class KeyedFile : public Base {
public:
    using Base::Base;
    // Borrows the record's first field to turn the text into a key in that field's own format. The
    // field's old content is put back before the search, so that restoring it cannot overwrite
    // what the search leaves in the record. The previous index is set again on a hit and a miss
    // alike. Null text, or no record, counts as not found.
    bool searchMain(const char* text) override {
        if (!text || !this->rec()) return false;
        BaseFld* key = this->rec()->fldPtr(1);
        const std::string saved = key->cvtToStr() ? key->cvtToStr() : "";
        key->cvtFromStr(text);
        const int previous = this->setIndex(1);
        this->bko.reset();
        key->appendBko(&this->bko);
        key->cvtFromStr(saved.c_str());
        const bool found = this->searchRecord(0);
        this->setIndex(previous);
        return found;
    }
};

class StandInClientFile : public KeyedFile<KQFileObj> {
public:
    // Area and file number are fixed here, which lets a table row create the file from the flags
    // alone.
    explicit StandInClientFile(uint32_t flags) : KeyedFile<KQFileObj>(0, KQ_FILE_CLIENT, flags) {}
};

class StandInContactDef : public KQFileDefObj {
public:
    StandInContactDef() : KQFileDefObj(true) { fileDesc = "Contact"; }
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "RP_Key", .desc = "Contact ID", .type = ALPHATEXT, .length = 51, .attribs = 0x3},
            {.name = "Organization", .desc = "Organization", .type = ALPHATEXT, .length = 51},
        };
        const IdxRow indexes[] = {{.name = "RP Key", .desc = "RP Key", .segs = {{"RP_Key"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

class StandInContactFile : public KeyedFile<KQFileObj> {
public:
    explicit StandInContactFile(uint32_t flags) : KeyedFile<KQFileObj>(0, KQ_FILE_RELATE, flags) {}
};

// The user-defined file of area 1: the client-related layout and the user's
// own fields, a contact and an audited note.
class EstateDef : public KQCaseRelFileDefObj {
public:
    void addFieldsIndexes() override {
        // The inherited fields go in first, so Party and Notes follow them in field order.
        KQCaseRelFileDefObj::addFieldsIndexes();
        const FldRow fields[] = {
            {.name = "Party", .desc = "Party", .type = RELPTY, .length = 55, .lookupNo = 6},
            {.name = "Notes", .desc = "Notes", .type = ALPHATEXT, .length = 41, .attribs = 0x4},
        };
        addFieldTable(*this, fields);
    }
};

// A definition of the practice-management base over the given fields and
// indexes, for the shipped files whose own layouts live elsewhere.
class TableDef : public KQFileDefObj {
public:
    TableDef(const char* title, std::vector<FldRow> fields, std::vector<IdxRow> indexes,
             bool selfLookup = true)
        : KQFileDefObj(selfLookup), fields_(std::move(fields)), indexes_(std::move(indexes)) {
        fileDesc = title;
    }
    void addFieldsIndexes() override {
        addFieldTable(*this, fields_);
        addIndexTable(*this, indexes_);
    }

private:
    std::vector<FldRow> fields_;
    std::vector<IdxRow> indexes_;
};

// Puts a stand-in row for a shipped file in the table for the life of the
// object: a TableDef and a plain practice-management file.
class ScopedStandIn {
public:
    ScopedStandIn(int no, const char* title, std::vector<FldRow> fields, std::vector<IdxRow> indexes)
        : no_(no) {
        // The call returns the row it replaces, kept for the destructor. The lambdas hold their
        // own copies of the field and index rows and build a new object on each call, but title is
        // copied as a pointer, so its text has to outlive the row. A catalogue built earlier needs
        // renewDef to see the new layout.
        saved_ = setKQShippedFile(
            no, {[=] { return std::unique_ptr<FileDefObj>(new TableDef(title, fields, indexes)); },
                 [no](uint32_t flags) {
                     return std::unique_ptr<CtFileObj>(new KeyedFile<KQFileObj>(0, no, flags));
                 }});
    }
    ~ScopedStandIn() { setKQShippedFile(no_, std::move(saved_)); }

private:
    int no_;
    KQShippedFile saved_;
};

inline std::string text(CtRecObj& rec, const char* name) {
    const char* t = rec.fldRef(name).cvtToStr();
    return t ? t : "";
}

class PracticeFolderTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        testsupport::EngineFolderTest::SetUp();
        savedKQ_ = globalsKQ();
        savedPrivileged_ = gv->gvPrivilegedUser;
        gv->gvPrivilegedUser = 0;
        gv->gvUserId = "ANNA";
        savedClient_ = setKQShippedFile(
            KQ_FILE_CLIENT,
            {[] { return std::unique_ptr<FileDefObj>(new StandInClientDef()); },
             [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new StandInClientFile(flags)); }});
        savedContact_ = setKQShippedFile(
            KQ_FILE_RELATE,
            {[] { return std::unique_ptr<FileDefObj>(new StandInContactDef()); },
             [](uint32_t flags) { return std::unique_ptr<CtFileObj>(new StandInContactFile(flags)); }});
        catalog_ = std::make_unique<TestCatalog>();
        CatArea estate{"ESTATE", {}};
        estate.files.push_back({"WILLS", "Wills", 0, std::make_unique<EstateDef>()});
        // The constructor has already added KQSYSTEM as area 0, so ESTATE becomes area 1 and WILLS
        // its file 0.
        catalog_->areas.push_back(std::move(estate));
        savedCatalog_ = setKQCatalog(catalog_.get());
        testsupport::writeNative(native("KQSYSTEM/.keep"), "");
        testsupport::writeNative(native("ESTATE/.keep"), "");
    }
    void TearDown() override {
        // The global catalogue pointer is switched back before the object is destroyed, so that it
        // never points at a deleted catalogue.
        setKQCatalog(savedCatalog_);
        catalog_.reset();
        setKQShippedFile(KQ_FILE_CLIENT, std::move(savedClient_));
        setKQShippedFile(KQ_FILE_RELATE, std::move(savedContact_));
        globalsKQ() = savedKQ_;
        gv->gvPrivilegedUser = savedPrivileged_;
        testsupport::EngineFolderTest::TearDown();
    }

    // Adds a client through the client file.
    void addClient(const char* id, bool secure, bool inactive, bool taskBased = false) {
        StandInClientFile clients(0);
        ASSERT_TRUE(clients.isOpen());
        CtRecObj& r = *clients.rec();
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr(id);
        r.fldRef("Secure_Client").cvtFromStr(secure ? "Y" : "N");
        r.fldRef("Inactive").cvtFromStr(inactive ? "Y" : "N");
        // Unlike the fields above, this one may be absent from the layout; taskBased then has no
        // effect.
        if (BaseFld* f = r.fldPtr("Task_Based_Billing")) f->cvtFromStr(taskBased ? "Y" : "N");
        ASSERT_TRUE(clients.addRecordPF());
    }
    // Returns the new record's sequence number. It uses EXPECT_TRUE because the ASSERT macros can
    // only be used in functions returning void, so a failure is recorded and the code runs on.
    uint32_t addContact(const char* key) {
        StandInContactFile contacts(0);
        EXPECT_TRUE(contacts.isOpen());
        CtRecObj& r = *contacts.rec();
        r.initializeRecord();
        r.fldRef("RP_Key").cvtFromStr(key);
        EXPECT_TRUE(contacts.addRecordPF());
        return contacts.getCurrSeqNo();
    }

    std::unique_ptr<TestCatalog> catalog_;

private:
    GlobalVarsKQ savedKQ_;
    int32_t savedPrivileged_ = 0;
    KQShippedFile savedClient_;
    KQShippedFile savedContact_;
    KQCatalogView* savedCatalog_ = nullptr;
};

}  // namespace practicetest
