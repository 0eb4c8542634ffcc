// The e-mail address cross-reference: its definition as stored in a new file,
// and the address-book records kept for a client's e-mail addresses as the
// client is added, changed and deleted.
#include "settings/hvemxref.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/deftable.h"
#include "records/genericfile.h"
#include "runtime/errtable.h"
#include "support/engine_folder.h"
#include "support/v15_file.h"

namespace {

using testsupport::OpenFile;

// A client file as far as the cross-reference reads it: the fields that give
// the display key, the e-mail fields and a text that is no e-mail.
class ClientDef : public FileDefObj {
public:
    // staticFileInit() is called from the constructor body, where the object already is a
    // ClientDef, so a virtual call made from it reaches the addFieldsIndexes() below.
    ClientDef() {
        fileDesc = "Clients";
        staticFileInit();
    }
    // Notes stands between the two e-mail fields on purpose of order: a search for e-mail fields
    // must pass over it and still find Alt_Email_Address behind it.
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = ALPHATEXT, .length = 13},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 81},
            {.name = "Contact", .desc = "Contact", .type = ALPHATEXT, .length = 41},
            {.name = "Email_Address", .desc = "E-mail", .type = EMAILADDR},
            {.name = "Notes", .desc = "Notes", .type = MEMOTEXT},
            {.name = "Alt_Email_Address", .desc = "Alternate E-mail", .type = EMAILADDR},
        };
        const IdxRow indexes[] = {{.name = "Client_ID", .segs = {{"Client_ID"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

// One cross-reference record as read back.
struct Row {
    // Rows are built by position in rows() and bookRow(), so the order of these members must match
    // both. The defaulted comparison takes in each member.
    std::string key, keyFn, address, addressFn, aop, aopFile;
    int32_t refSeqNo;
    int32_t lastUsed;
    char book;
    bool secure;
    std::string clientKey;
    bool operator==(const Row&) const = default;
};

// The test library finds this by argument-dependent lookup, so it has to stay in the namespace of
// Row.
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.key << "|" << r.keyFn << "|" << r.address << "|" << r.addressFn << "|" << r.aop << "|"
        << r.aopFile << "|" << r.refSeqNo << "|" << r.lastUsed << "|" << r.book << "|" << r.secure << "|"
        << r.clientKey << "}";
}

// Counts what reaches the file.
class CountingXRef : public EmailXRefFileObj {
public:
    using EmailXRefFileObj::EmailXRefFileObj;
    // The counters go up before the call is passed on, so an attempt that fails is counted as
    // well.
    bool addRecordPF() override {
        ++adds;
        return EmailXRefFileObj::addRecordPF();
    }
    // Default arguments are taken from the static type of the object, so the default is repeated
    // here for calls made through CountingXRef.
    bool updateRecord(CtRecObj* record = nullptr) override {
        ++rewrites;
        return EmailXRefFileObj::updateRecord(record);
    }
    bool deleteRecord() override {
        ++deletes;
        return EmailXRefFileObj::deleteRecord();
    }
    int adds = 0, rewrites = 0, deletes = 0;
};

class EmailXRefTest : public testsupport::EngineFolderTest {
protected:
    // The base is set up first and torn down last, so both files are opened and closed while its
    // set-up is in force.
    void SetUp() override {
        EngineFolderTest::SetUp();
        clients_ = std::make_unique<OpenFile>("kqclient", &clientDef_);
        xref_ = std::make_unique<CountingXRef>(0);
        // This is a plain pointer to the object clients_ owns. A test that makes a new clients_
        // has to set it again.
        source_.sourceFile = clients_.get();
        source_.areaName = "KQSYSTEM";
        source_.areaFileName = "KQCLIENT";
        source_.keyFieldList = "Client_ID";
    }
    void TearDown() override {
        xref_.reset();
        clients_.reset();
        EngineFolderTest::TearDown();
    }

    // Adds a client and leaves it current, as the client file hands it over.
    void addClient(const std::string& id, const std::string& email, const std::string& alt = "",
                   const std::string& name = "") {
        clients_->rec()->initializeRecord();
        clients_->set("Client_ID", id);
        clients_->set("Email_Address", email);
        clients_->set("Alt_Email_Address", alt);
        clients_->set("Name", name);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(clients_->addRecordPF());
        // The source's key follows the client added last. A test that goes back to an earlier
        // client has to set it itself.
        source_.clientRpKey = id;
    }
    // Cross-reference records point to their client by this sequence number. It belongs to the
    // client that is current, so it changes with the next addClient().
    int32_t clientSeq() const { return int32_t(clients_->getCurrSeqNo()); }

    // Every record of the file in reference order.
    std::vector<Row> rows() {
        std::vector<Row> out;
        // Reads through an object of its own, so the rows come from the file and not from whatever
        // the buffer of xref_ still holds.
        EmailXRefFileObj f(0);
        EmailXRefRecObj& r = *f.getEmailXRefRecObj();
        // Within one client this order goes by key field name, then by e-mail field name, so
        // ALT_EMAIL_ADDRESS comes before EMAIL_ADDRESS in the expected rows.
        f.setIndex(EMXREF_REFERENCE_INDEX);
        for (bool more = f.stepRecord(CT_FIRST); more; more = f.stepRecord(CT_NEXT)) {
            out.push_back({r.key(), r.keyFieldName(), r.emailAddress(), r.emailAddressFieldName(),
                           r.aopName(), r.aopFileName(), r.refSeqNo(), r.lastUsed(), r.addressBook(),
                           r.secureClient(), r.clientRpKey()});
        }
        return out;
    }
    // The address-book record the client file writes for one address.
    Row bookRow(const std::string& key, const std::string& address, const char* addressFn, bool secure,
                int32_t lastUsed = 0) {
        // Sequence number and client key are taken at the time of the call, so the client the row
        // is meant for must be the current one.
        return {key,         "CLIENT_ID", address, addressFn, "KQSYSTEM",         "KQCLIENT",
                clientSeq(), lastUsed,    'Y',     secure,    source_.clientRpKey};
    }
    // A temporary record as another program of the suite writes one.
    void addTempRecord(const char* keyFn, int32_t seq, const std::string& address) {
        // Written through a separate object, so the counters of xref_ do not move.
        EmailXRefFileObj f(0);
        EmailXRefRecObj& r = *f.getEmailXRefRecObj();
        r.initializeRecord();
        r.key("temp");
        r.keyFieldName(keyFn);
        r.emailAddress(address);
        r.emailAddressFieldName("EMAIL_ADDRESS");
        // The same AOP names as in source_ give the temporary record the reference of the client's
        // own records; the book flag 'N' sets it apart.
        r.aopName("KQSYSTEM");
        r.aopFileName("KQCLIENT");
        r.refSeqNo(seq);
        r.addressBook('N');
        ASSERT_TRUE(f.addRecordPF());
    }
    void resetCounts() { xref_->adds = xref_->rewrites = xref_->deletes = 0; }

    // clients_ is given the address of this definition, which therefore stands first: members are
    // destroyed in reverse order.
    ClientDef clientDef_;
    std::unique_ptr<OpenFile> clients_;
    std::unique_ptr<CountingXRef> xref_;
    EmailXRefSource source_;
};

}  // namespace

TEST_F(EmailXRefTest, TheDefinitionStoredInANewFileReadsBackAsTheTable) {
    // SetUp has already created the file. It has to be closed before its two parts are removed, so
    // that the open below starts from nothing.
    xref_.reset();
    for (const char* f : {"hvemxref.dat", "hvemxref.idx"}) std::filesystem::remove(native(f));
    {
        EmailXRefFileObj created(0);
        ASSERT_TRUE(created.isOpen());
        EXPECT_FALSE(created.fileExisted());
    }
    // No definition is passed in, so the fields and indexes checked below are those held by the
    // file.
    GenericCtFileObj stored("hvemxref", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    const FileDefObj& def = *stored.fileDef();
    EXPECT_EQ(def.fileDesc, "Email Cross Ref.");
    EXPECT_FALSE(def.extHdrSw);  // the 10-byte record header

    struct Field {
        const char* name;
        int32_t type;
        int32_t offset;
        int32_t length;
        const char* desc;
    };
    // Each offset is the one before plus its length: 10 + 51 = 61, 61 + 20 = 81, 81 + 101 = 182,
    // and so on to Client_RP_Key at 230.
    const Field fields[] = {
        {"Key", 15, 10, 51, "Key"},
        {"Key_FN", 15, 61, 20, "Key Field Name"},
        {"Email_Address", 15, 81, 101, "E-mail Address"},
        {"Email_Address_FN", 15, 182, 20, "E-mail Address Field Name"},
        {"AOP_Name", 15, 202, 9, "AOP"},
        {"AOP_File_Name", 15, 211, 9, "AOP File"},
        {"Ref_Seq_No", 22, 220, 4, "Ref SeqNo"},
        {"Last_Used", 22, 224, 4, "Last Used"},
        {"AddressBook", 28, 228, 1, "In Address Book"},
        {"Secure_Client", 14, 229, 1, "Secure Client"},
        {"Client_RP_Key", 15, 230, 51, "Client ID/Contact"},
    };
    ASSERT_EQ(def.fieldCount(), int32_t(std::size(fields)));
    for (size_t i = 0; i < std::size(fields); ++i) {
        const Field& want = fields[i];
        const FldDefObj* f = def.getFldPhy(int32_t(i + 1));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, want.name);
        EXPECT_EQ(f->type, want.type) << want.name;
        EXPECT_EQ(f->offset, want.offset) << want.name;
        EXPECT_EQ(f->length, want.length) << want.name;
        EXPECT_EQ(f->desc, want.desc) << want.name;
        EXPECT_EQ(f->attribs, uint32_t(FLD_LOCKED)) << want.name;
    }
    // The last field ends the record: 230 + 51 = 281. With no variable fields, this is the whole
    // record.
    EXPECT_EQ(def.recLen, 281);
    EXPECT_EQ(def.varFldCount, 0);

    using Seg = IndexDefObj::SegInfo;
    struct Index {
        const char* name;
        const char* desc;
        std::vector<Seg> segs;
    };
    const Index indexes[] = {
        {"Key_Index", "Key Order - stepEmailKey", {{51, 0, "Key"}}},
        {"Email_Address_Index", "E-mail Address Order - stepEmailAddress", {{51, 0, "Email_Address"}}},
        {"Email_Address_Book_Index",
         "E-mail Address Book Order",
         {{51, 0, "Email_Address"}, {0, 0, "AddressBook"}}},
        {"ADDRESS_BOOK_INDEX",
         "ADDRESS BOOL ORDER",
         {{0, 0, "AddressBook"}, {51, 0, "Key"}, {51, 0, "Email_Address"}}},
        {"Reference_Index",
         "Reference_Order - addUpdateRecord",
         {{0, 0, "AOP_Name"},
          {0, 0, "AOP_File_Name"},
          {0, 0, "Ref_Seq_No"},
          {0, 0, "Key_FN"},
          {0, 0, "Email_Address_FN"}}},
    };
    ASSERT_EQ(def.indexCount(), int32_t(std::size(indexes)));
    for (size_t i = 0; i < std::size(indexes); ++i) {
        const IndexDefObj& index = def.indexes()[i];
        EXPECT_EQ(index.name, indexes[i].name);
        EXPECT_EQ(index.desc, indexes[i].desc) << indexes[i].name;
        // Duplicates have to be allowed: a later test writes twelve temporary records and the
        // client's own under one and the same five-part reference.
        EXPECT_EQ(index.attribs, uint32_t(IDX_DUPLICATES | IDX_PROGRAM)) << indexes[i].name;
        EXPECT_EQ(index.segs, indexes[i].segs) << indexes[i].name;
    }
    // The key bytes each index takes: a 51-byte segment over the 101-byte address.
    EXPECT_EQ(def.segmentDesc(3, 1)->length, 51);
    // Index 5, segment 3 is Ref_Seq_No. Its declared length of 0 becomes the field's full 4 bytes.
    EXPECT_EQ(def.segmentDesc(5, 3)->length, 4);

    // The program's definition is the stored one: nothing to convert.
    EXPECT_EQ(def.compareToNew(emailXRefFileDef()), DEF_UNCHANGED);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(EmailXRefTest, ACopyUnderAPrefixIsItsOwnFileOverTheSecondDefinition) {
    EmailXRefFileObj copy(0, "old");
    ASSERT_TRUE(copy.isOpen());
    // The addresses are compared, not the contents: file and copy must each work on a definition
    // object of their own.
    EXPECT_EQ(copy.fileDef(), &emailXRefPrefixedFileDef());
    EXPECT_EQ(xref_->fileDef(), &emailXRefFileDef());
    EXPECT_TRUE(testsupport::existsNative(native("oldhvemxref.dat")));

    addClient("C1", "c1@firm.com");
    copy.addRecords(source_);
    // One client added through the copy must appear there and leave the unprefixed file empty.
    EXPECT_EQ(copy.recordCount(), 1);
    EXPECT_EQ(xref_->recordCount(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

// Takes one client through add, secure, not secure and delete. After each step the whole file is
// compared, so a record left behind or added twice shows as well.
TEST_F(EmailXRefTest, ClientAddressesFollowTheSecureFlag) {
    addClient("C1", "c1@firm.com", "c1.home@mail.com");

    // Not secure: the alternate address stays out of the book.
    xref_->addRecords(source_);
    // The list was empty before the call: addRecords() fills it in the source from the e-mail
    // fields it finds, and later calls meet the filled list.
    EXPECT_EQ(source_.emailFieldList, "Email_Address|Alt_Email_Address");
    EXPECT_EQ(rows(), (std::vector<Row>{bookRow("C1", "c1@firm.com", "EMAIL_ADDRESS", false)}));

    // What other programs count on the record survives its updates.
    {
        EmailXRefFileObj other(0);
        other.setIndex(EMXREF_REFERENCE_INDEX);
        ASSERT_TRUE(other.stepRecord(CT_FIRST));
        // The count is written through another object, so xref_ has to pick it up from the file;
        // an update that built the record afresh would put it back to 0.
        other.getEmailXRefRecObj()->lastUsed(7);
        ASSERT_TRUE(other.updateRecord());
    }

    source_.secureClient = true;
    // The update does two things at once: it adds a record for the alternate address, with a count
    // of 0, and rewrites the existing one with the secure flag while keeping its 7.
    xref_->updateRecords(source_);
    EXPECT_EQ(rows(), (std::vector<Row>{bookRow("C1", "c1.home@mail.com", "ALT_EMAIL_ADDRESS", true),
                                        bookRow("C1", "c1@firm.com", "EMAIL_ADDRESS", true, 7)}));

    source_.secureClient = false;
    // Dropping the flag makes the alternate address unwanted, so this update also deletes a
    // record.
    xref_->updateRecords(source_);
    EXPECT_EQ(rows(), (std::vector<Row>{bookRow("C1", "c1@firm.com", "EMAIL_ADDRESS", false, 7)}));

    // Deleting the client removes its records.
    xref_->deleteRecords(source_);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(EmailXRefTest, AnUnchangedSourceRewritesNothing) {
    // Display keys whose stored form differs from the value: characters the
    // filter drops, a key longer than 50 characters, a blank left at the end.
    const char* names[] = {
        "Baker",
        "Smith & Jones",
        "Garcia, Hill (Chicago) + partners in litigation and appellate practice",
        "Evans &",
    };
    // The display key is taken from Name here, since the cases differ in that field.
    source_.keyFieldList = "Name";
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The number gives each client an id of its own.
        addClient(std::string("ID") + std::to_string(clientSeq() + 1), "office@firm.com", "", name);
        xref_->addRecords(source_);
        resetCounts();

        // The new key must be compared in its stored form. "Smith & Jones" is stored as "Smith
        // Jones", and a comparison with the raw value would rewrite the record on each call. The
        // second update shows that the first left nothing to do.
        xref_->updateRecords(source_);
        xref_->updateRecords(source_);
        EXPECT_EQ(xref_->adds, 0);
        EXPECT_EQ(xref_->rewrites, 0);
        EXPECT_EQ(xref_->deletes, 0);

        // A changed address is one rewrite of the one record.
        clients_->set("Email_Address", "desk@firm.com");
        // The new address is set in the client's buffer and not written to the client file;
        // updateRecords() works from the current record as it stands in memory.
        xref_->updateRecords(source_);
        EXPECT_EQ(xref_->adds, 0);
        EXPECT_EQ(xref_->rewrites, 1);
        EXPECT_EQ(xref_->deletes, 0);
    }
    const std::vector<Row> all = rows();
    // Reference order follows the client sequence numbers, so all[i] belongs to names[i].
    ASSERT_EQ(all.size(), std::size(names));
    EXPECT_EQ(all[0].key, "Baker");
    // The dropped "&" leaves the blanks on both sides of it, hence two in a row.
    EXPECT_EQ(all[1].key, "Smith  Jones");
    // The cut comes before the filter: the first 50 characters end in "litigation an", and
    // dropping the comma, both brackets and the plus sign leaves 46.
    EXPECT_EQ(all[2].key, "Garcia Hill Chicago  partners in litigation an");
    // Dropping "&" leaves "Evans " with a blank at the end, which is not kept.
    EXPECT_EQ(all[3].key, "Evans");
    for (const Row& r : all) EXPECT_EQ(r.address, "desk@firm.com");
    EXPECT_TRUE(handler_.reports.empty());
}

// The temporary records share all five parts of the reference with the client's own record, so the
// index alone cannot tell them apart. The search has to go on until it meets the flag 'Y'.
TEST_F(EmailXRefTest, TemporaryRecordsOfTheReferenceDoNotHideTheAddressBookRecord) {
    addClient("C1", "c1@firm.com");
    // Twelve temporary records of the same reference, written before the
    // client's own record, come first in the reference order.
    for (int i = 0; i < 12; ++i)
        addTempRecord("CLIENT_ID", clientSeq(), "sent" + std::to_string(i) + "@mail.com");
    xref_->addRecords(source_);
    resetCounts();

    xref_->updateRecords(source_);
    // An update that gave up among the twelve temporary records would take the client's record for
    // missing and add a second one.
    EXPECT_EQ(xref_->adds, 0);

    clients_->set("Email_Address", "c1@newfirm.com");
    xref_->updateRecords(source_);
    EXPECT_EQ(xref_->adds, 0);
    // The single rewrite must hit the client's own record; the check of the 'Y' rows below shows
    // that it did.
    EXPECT_EQ(xref_->rewrites, 1);
    std::vector<Row> book;
    for (const Row& r : rows())
        if (r.book == 'Y') book.push_back(r);
    EXPECT_EQ(book, (std::vector<Row>{bookRow("C1", "c1@newfirm.com", "EMAIL_ADDRESS", false)}));

    xref_->deleteRecords(source_);
    const std::vector<Row> left = rows();
    // All twelve stay here, where they carry the key field name CLIENT_ID. The next test writes
    // its temporary records under Name and sees eleven of them go.
    EXPECT_EQ(left.size(), 12u);
    for (const Row& r : left) EXPECT_EQ(r.book, 'N');
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(EmailXRefTest, DeletingAClientRemovesUpToElevenOfItsTemporaryRecords) {
    addClient("C1", "c1@firm.com");
    // Kept now, because clientSeq() answers for the second client once that one is added.
    const int32_t first = clientSeq();
    xref_->addRecords(source_);
    for (int i = 0; i < 13; ++i) addTempRecord("Name", first, "to" + std::to_string(i) + "@mail.com");
    addClient("C2", "c2@firm.com");
    const int32_t second = clientSeq();
    xref_->addRecords(source_);
    for (int i = 0; i < 2; ++i) addTempRecord("Name", second, "cc" + std::to_string(i) + "@mail.com");

    // Deletion works on the client that is current, so the first one is read back and its key
    // restored; addClient() had left both at C2.
    ASSERT_TRUE(clients_->readSeqNo(uint32_t(first)));
    source_.clientRpKey = "C1";
    xref_->deleteRecords(source_);

    int firstTemp = 0, secondTemp = 0, book = 0;
    // Sorts what is left by book flag and client, so that a deletion reaching into the second
    // client's records would show.
    for (const Row& r : rows()) {
        if (r.book == 'Y') {
            ++book;
            EXPECT_EQ(r.key, "C2");
        } else if (r.refSeqNo == first) {
            ++firstTemp;
        } else {
            ++secondTemp;
        }
    }
    EXPECT_EQ(book, 1);
    // Thirteen were written and one deletion takes at most eleven, so two remain.
    EXPECT_EQ(firstTemp, 2);
    EXPECT_EQ(secondTemp, 2);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(EmailXRefTest, AddressesAndClientKeysAreCutToTheirFields) {
    const std::string address = std::string(108, 'a') + "@firm.com";  // 117 characters
    const std::string clientKey(60, 'K');
    addClient("C1", address);
    // Set after addClient(), which would otherwise overwrite it with the id.
    source_.clientRpKey = clientKey;
    xref_->addRecords(source_);
    const std::vector<Row> all = rows();
    ASSERT_EQ(all.size(), 1u);
    // The 101-byte address field keeps 100 characters and the 51-byte client key keeps 50.
    EXPECT_EQ(all[0].address, address.substr(0, 100));
    EXPECT_EQ(all[0].clientKey, clientKey.substr(0, 50));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(EmailXRefTest, ANameStoredLastSlashFirstIsTheDisplayKeyFirstLast) {
    // An empty name in the key list stands for the source's name.
    source_.keyFieldList = "Client_ID|";
    addClient("C1", "js@firm.com", "", "Smith/John");
    xref_->addRecords(source_);
    std::vector<Row> all = rows();
    ASSERT_EQ(all.size(), 2u);
    // The record with the empty key field name sorts ahead of CLIENT_ID, so the name comes first.
    EXPECT_EQ(all[0].key, "John Smith");
    EXPECT_EQ(all[0].keyFn, "");
    EXPECT_EQ(all[1].key, "C1");
    EXPECT_EQ(all[1].keyFn, "CLIENT_ID");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(EmailXRefTest, FieldValuesOfTheSource) {
    struct Case {
        const char* field;
        const char* stored;  // into Name, or into Contact for "CONTACT"
        bool answer;
        const char* text;
    };
    // The turn at the slash belongs to the empty field name: "Smith/John" read as NAME stays as it
    // is. With nothing behind the slash the text is kept, and with nothing before it the joining
    // blank remains, as in "John ". Leading asterisks are dropped for CONTACT but not for NAME,
    // and a lone "*" stays.
    const Case cases[] = {
        {"", "Smith/John", true, "John Smith"},
        {"", "Smith/", true, "Smith/"},
        {"", "/John", true, "John "},
        {"", "Acme Corp", true, "Acme Corp"},
        {"NAME", "Smith/John", true, "Smith/John"},
        {"CONTACT", "**Jane Doe", true, "Jane Doe"},
        {"CONTACT", "*", true, "*"},
        {"NAME", "*Star", true, "*Star"},
        {"Fax", "Smith/John", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.stored);
        clients_->rec()->initializeRecord();
        clients_->set(std::string(c.field) == "CONTACT" ? "Contact" : "Name", c.stored);
        // A text already in place shows that an unknown field clears the result as well as
        // answering false.
        std::string text = "left over";
        EXPECT_EQ(EmailXRefFileObj::getFieldValue(*clients_, c.field, text), c.answer);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(EmailXRefTest, WhatGetsNoRecord) {
    const std::string marker = "\x01\x01";
    struct Case {
        const char* what;
        std::string keyList;
        std::string id;
        std::string email;
        size_t records;
    };
    // The third case gives "C1" from both Client_ID and Contact and expects one record, since the
    // same key and address are not entered twice. An unknown key field yields no record and,
    // unlike an unknown e-mail field, no report.
    const Case cases[] = {
        {"a blank address", "Client_ID", "C1", "   ", 0},
        {"an empty key value", "Client_ID", "", "x@firm.com", 0},
        {"a key value repeated by another key field", "Client_ID|Contact", "C1", "x@firm.com", 1},
        {"the missing-value marker as address and key", "Email_Address", marker, marker, 0},
        {"a key field the source lacks", "Fax", "C1", "x@firm.com", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both objects are closed before their files are removed, so each case starts with empty
        // files.
        xref_.reset();
        clients_.reset();
        for (const char* f : {"hvemxref.dat", "hvemxref.idx", "kqclient.dat", "kqclient.idx"})
            std::filesystem::remove(native(f));
        clients_ = std::make_unique<OpenFile>("kqclient", &clientDef_);
        xref_ = std::make_unique<CountingXRef>(0);
        source_.sourceFile = clients_.get();
        source_.keyFieldList = c.keyList;
        // The previous case's addRecords() filled this list; clearing it makes the next call work
        // it out again.
        source_.emailFieldList.clear();
        addClient(c.id, c.email);
        // Contact repeats the id for the case with two key fields. It is set in the buffer alone,
        // after the client was added, and addRecords() reads it from there.
        clients_->set("Contact", c.id);
        xref_->addRecords(source_);
        EXPECT_EQ(rows().size(), c.records);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(EmailXRefTest, AnEmailFieldTheSourceLacksIsReportedAndSkipped) {
    addClient("C1", "c1@firm.com");
    // The three names take three paths: Fax_Email is unknown and reported, Email_Address gives the
    // record, and Notes exists but is no e-mail field, so it is passed over without a report.
    source_.emailFieldList = "Fax_Email|Email_Address|Notes";
    xref_->addRecords(source_);
    EXPECT_EQ(rows(), (std::vector<Row>{bookRow("C1", "c1@firm.com", "EMAIL_ADDRESS", false)}));
    EXPECT_EQ(handler_.codes(), (std::vector<int>{hverr::CONSISTENCY_CHK}));
    // The report carries the text of the failed condition, so rewording that condition in the
    // program changes this expectation.
    EXPECT_EQ(handler_.expressions(), (std::vector<std::string>{"pFldObj != 0"}));
}

TEST_F(EmailXRefTest, ACounterNumbersTheRecordsOfAFileRebuiltWithoutItsIndexes) {
    // The object from SetUp is closed first, so that the file is not held open with its indexes
    // while it is filled without them.
    xref_.reset();
    addClient("C1", "c1@firm.com", "c1.home@mail.com");
    source_.secureClient = true;
    int32_t counter = 500;
    {
        EmailXRefFileObj rebuilt(CT_OPEN_DATA_ONLY);
        ASSERT_TRUE(rebuilt.isOpen());
        // The counter gives each record its number and then moves on: 500 and 501 are used, and
        // 502 is left for the next record.
        rebuilt.addRecords(source_, &counter);
    }
    EXPECT_EQ(counter, 502);
    int answer = -1;
    // The records were added to the data alone, so the index is rebuilt before the file is opened
    // in the normal way. The answer starts at -1 to show that the call sets it.
    ASSERT_TRUE(CtFileObj::rebuildStaleIndex("hvemxref", &answer));
    EXPECT_EQ(answer, 0);
    EmailXRefFileObj f(0);
    // Numbers follow the order of the e-mail fields in the source: the main address gets 500, the
    // alternate one 501.
    EXPECT_TRUE(f.readSeqNo(500));
    EXPECT_EQ(f.getEmailXRefRecObj()->emailAddressFieldName(), "EMAIL_ADDRESS");
    EXPECT_TRUE(f.readSeqNo(501));
    EXPECT_EQ(f.getEmailXRefRecObj()->emailAddressFieldName(), "ALT_EMAIL_ADDRESS");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(EmailXRefTest, AFileThatDoesNotOpen) {
    xref_.reset();
    // The file is overwritten with 4096 bytes of 'x', which is no data file, so both opens below
    // must fail.
    testsupport::writeNative(native("hvemxref.dat"), std::string(4096, 'x'));
    {
        // With the tolerant flag the failure shows in isOpen() and lastError() alone. There is no
        // record object either, so a caller has to test isOpen() before using it.
        EmailXRefFileObj quiet(CT_OPEN_TOLERANT_FLAG);
        EXPECT_FALSE(quiet.isOpen());
        EXPECT_NE(quiet.lastError(), 0);
        EXPECT_EQ(quiet.getEmailXRefRecObj(), nullptr);
        EXPECT_TRUE(handler_.reports.empty());
    }
    {
        // The same failure without the flag is reported once. This block must come second, because
        // the first one expects the list of reports to be empty.
        EmailXRefFileObj loud(0);
        EXPECT_FALSE(loud.isOpen());
        // The assertion has to stop the test when nothing was reported, since the next line takes
        // the first report.
        ASSERT_EQ(handler_.codes(), (std::vector<int>{hverr::ISAM_FILE_OPEN}));
        EXPECT_EQ(handler_.reports[0].fileName, "hvemxref");
    }
}
