// The trust-link files and the QuickBooks payment layout: layouts, records
// through their index and by client or ledger entry, the unique index, their
// own record locks against the client-level lock test, and the bad-record line.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "billing/trustlink.h"
#include "billing_fixtures.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "billing/ledger.h"
#include "standin_client.h"

namespace {

using namespace billingtest;

// A file of a definition-only layout, through the plain record layer.
class PlainFile : public CtFileObj {
public:
    // The definition goes into def_ before openFile, which is handed just a name and flags. The
    // record is made after the open; own_ keeps ownership and rec_ borrows its raw pointer.
    PlainFile(FileDefObj& def, const char* name, uint32_t flags) {
        def_ = &def;
        openFile(name, flags);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    // The own_ member is destroyed after this body and before the base destructor runs, so rec_ is
    // cleared here to leave the base no dangling pointer.
    ~PlainFile() override { rec_ = nullptr; }

private:
    std::unique_ptr<CtRecObj> own_;
};

// Copies sizeof v raw bytes into the field with no conversion and no length check, so T must have
// the stored width: int16_t for the 2-byte BANK, double for the 8-byte AMOUNT. Going through
// memcpy also copes with fields at odd offsets, such as AMOUNT at 25.
template <class T>
void put(CtRecObj& r, const char* name, T v) {
    std::memcpy(r.fldRef(name).getBufPtr(), &v, sizeof v);
}

// The counterpart of put, under the same width rule. T appears only in the return type, so the
// caller has to name it.
template <class T>
T get(CtRecObj& r, const char* name) {
    T v;
    std::memcpy(&v, r.fldRef(name).getBufPtr(), sizeof v);
    return v;
}

class TrustLinkTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedWB_ = globalsWB();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        // This format is static and applies to client ids throughout the process, which is why the
        // old letter and decimals are saved first and put back in TearDown.
        ClientIdFld::setStaticVars('N', 2);
        client_ = std::make_unique<StandInClient>();
        ledger_ = std::make_unique<LedgerFileObj>(client_.get(), 0);
        for (const char* id : {"1.00", "2.00"}) ASSERT_TRUE(client_->add(id, "Client"));
        client_->clearRecord();
    }
    void TearDown() override {
        // The ledger file was given a raw pointer to the client file, so it goes first.
        ledger_.reset();
        client_.reset();
        // Tests below change gvKeyType and gvMatterLength, so the whole set of globals is put
        // back.
        globalsWB() = savedWB_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Hands back the result of the add instead of asserting it, because one caller expects a
    // duplicate to be refused.
    bool addClientLink(ClientTrustFileObj& f, const char* client, int16_t bank, double amount) {
        CtRecObj& r = *f.rec();
        r.initializeRecord();
        f.rec()->setClientId(client);
        put(r, "BANK", bank);
        put(r, "AMOUNT", amount);
        return f.addRecordPF();
    }
    // A failed ASSERT in a void helper leaves just the helper; the calling test is marked failed
    // but runs on.
    void addLedgerLink(LedgerTrustFileObj& f, const char* client, int32_t ref, int16_t bank, double amount) {
        LedgerTrustRecObj& r = *f.rec();
        r.initializeRecord();
        r.setClientId(client);
        put(r, "REFERENCE_NUMBER", ref);
        put(r, "BANK", bank);
        // The amount passes through setAmount, not put: 1.234 is expected to read back as 1.23.
        r.setAmount(amount);
        ASSERT_TRUE(f.addRecordPF());
    }

    GlobalVarsWB savedWB_;
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
    std::unique_ptr<StandInClient> client_;
    std::unique_ptr<LedgerFileObj> ledger_;
};

}  // namespace

TEST(TrustLinkLayout, TheDocumentedFixedPartsAndOffsets) {
    struct Field {
        const char* name;
        // An offset of -1 skips the offset check. DESC uses it: its 4096 bytes are no part of the
        // 273-byte fixed length.
        int32_t offset;
        int32_t length;
    };
    struct File {
        FileDefObj& def;
        const char* title;
        int32_t fixed;
        std::vector<Field> fields;
        bool duplicates;
    };
    // In each layout the listed fields start at 10 and follow without gaps, and the last one ends
    // at the fixed length: 25 + 8 = 33, 29 + 8 = 37, 232 + 41 = 273.
    const File files[] = {
        {clientTrustFileDef(),
         "CLIENT Trust Bill",
         33,
         {{"CLIENT_ID", 10, 13}, {"BANK", 23, 2}, {"AMOUNT", 25, 8}},
         false},
        {ledgerTrustFileDef(),
         "Ledger Trust Bill",
         37,
         {{"CLIENT_ID", 10, 13}, {"REFERENCE_NUMBER", 23, 4}, {"BANK", 27, 2}, {"AMOUNT", 29, 8}},
         false},
        {qbPymtFileDef(),
         "QuickBooks Pymt G/L",
         273,
         {{"PYMT_SEQNO", 10, 4},
          {"QB_ACCT", 14, 160},
          {"CHECK_NO", 174, 4},
          {"DBCR", 178, 1},
          {"DATE", 179, 4},
          {"AMOUNT", 183, 8},
          {"NAME", 191, 41},
          {"WORKDESC", 232, 41},
          {"DESC", -1, 4096}},
         true},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.title);
        EXPECT_EQ(f.def.fileDesc, f.title);
        CtRecObj rec(f.def);
        EXPECT_EQ(rec.fixedLen(), f.fixed);
        ASSERT_EQ(f.def.fieldCount(), int32_t(f.fields.size()));
        for (size_t i = 0; i < f.fields.size(); ++i) {
            // Physical field numbers count from 1, the expected rows from 0.
            const FldDefObj* d = f.def.getFldPhy(int32_t(i + 1));
            EXPECT_EQ(d->name, f.fields[i].name);
            if (f.fields[i].offset >= 0) {
                EXPECT_EQ(d->offset, f.fields[i].offset) << d->name;
            }
            EXPECT_EQ(d->length, f.fields[i].length) << d->name;
        }
        ASSERT_EQ(f.def.indexCount(), 1);
        EXPECT_EQ(f.def.getIndDef(1)->duplicateSw(), f.duplicates);
    }
}

TEST(TrustLinkLayout, TheClientTrustNameFollowsTheClientPrompt) {
    // A plain TEST has no fixture to restore the globals, so they are saved here and put back at
    // the end.
    const GlobalVarsWB saved = globalsWB();
    for (auto [prompt, title] : {std::pair<const char*, const char*>{"Matter", "Matter Trust Bill"},
                                 std::pair<const char*, const char*>{"", "Client Trust Bill"}}) {
        globalsWB().gvClientPrompt = prompt;
        // A fresh local definition is initialised after the prompt is set, leaving the shared one
        // alone. An empty prompt falls back to "Client".
        ClientTrustFileDefObj def;
        def.staticFileInit();
        EXPECT_EQ(def.fileDesc, title);
    }
    globalsWB() = saved;
}

TEST_F(TrustLinkTest, ClientLinksStepByClientAndAreUniquePerBank) {
    {
        ClientTrustFileObj links(client_.get(), 0);
        ASSERT_TRUE(links.isOpen());
        ASSERT_TRUE(addClientLink(links, "2.00", 4, 40.0));
        ASSERT_TRUE(addClientLink(links, "1.00", 9, 90.0));
        ASSERT_TRUE(addClientLink(links, "1.00", 3, 30.0));
        // The same client and bank again: refused by the unique index.
        EXPECT_FALSE(addClientLink(links, "1.00", 3, 31.0));
        // The refusal above was expected, so whatever it reported is dropped. Four adds were tried
        // and three records must remain.
        handler_.reports.clear();
        EXPECT_EQ(links.recordCount(), 3);

        // stepByClient takes only a direction; the client to follow is the one the client file
        // stands on, so that record is found first.
        ASSERT_TRUE(client_->searchMain(ClientIdFld("1.00").cvtToStr()));
        std::vector<int> banks;
        for (bool more = links.stepByClient(CT_FIRST); more; more = links.stepByClient(CT_NEXT))
            banks.push_back(get<int16_t>(*links.rec(), "BANK"));
        // Bank 9 was added before bank 3, so the order comes from the index. Bank 4 belongs to
        // client 2.00 and must not show up.
        EXPECT_EQ(banks, (std::vector<int>{3, 9}));
        // The step that finds no more leaves the last record in the buffer, here bank 9 with 90.0.
        EXPECT_DOUBLE_EQ(get<double>(*links.rec(), "AMOUNT"), 90.0);

        // Its own records are locked in its own file; the lock test asks the client.
        ASSERT_TRUE(links.lockRecord(0));
        EXPECT_TRUE(links.engineFile()->holdsLock(links.getCurrOffset()));
        EXPECT_FALSE(client_->engineFile()->holdsLock(client_->getCurrOffset()));
        EXPECT_FALSE(links.isRecordLocked(1));
        // The link's own lock is released before the client is locked, so the true answer below
        // can come only from the client's lock.
        links.unlockRecord();
        ASSERT_TRUE(client_->lockRecord(0));
        EXPECT_TRUE(links.isRecordLocked(1));
        client_->unlockRecord();
    }
    // The links file is closed by now. Emptying the map keeps the generic open from reusing a
    // remembered definition, so the comparison is with the stored one.
    genericFileDefMap().clearAll();
    GenericCtFileObj stored("w9f9clnt", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    EXPECT_EQ(stored.fileDef()->compareToNew(clientTrustFileDef()), DEF_UNCHANGED);
}

TEST_F(TrustLinkTest, LedgerLinksStepByTheLedgerEntryInBankOrder) {
    {
        LedgerTrustFileObj links(ledger_.get(), 0);
        ASSERT_TRUE(links.isOpen());
        // Entry 7 of client 1.00 gets banks 12, 0 and 99, out of order. Entries 8 and 6 of that
        // client and entry 7 of client 2.00 are neighbours on each side that the walk has to leave
        // out.
        addLedgerLink(links, "1.00", 7, 12, 1.234);
        addLedgerLink(links, "1.00", 7, 0, 5.0);
        addLedgerLink(links, "1.00", 8, 1, 8.0);
        addLedgerLink(links, "1.00", 6, 1, 6.0);
        addLedgerLink(links, "2.00", 7, 1, 2.0);
        addLedgerLink(links, "1.00", 7, 99, 99.0);
        // stepByLedger takes its client and reference from the ledger file's current record, so
        // the ledger must stand on entry 7 first.
        standLedger(*ledger_, "1.00", 7);
        std::vector<int> banks;
        std::vector<double> amounts;
        for (bool more = links.stepByLedger(CT_FIRST); more; more = links.stepByLedger(CT_NEXT)) {
            banks.push_back(get<int16_t>(*links.rec(), "BANK"));
            amounts.push_back(get<double>(*links.rec(), "AMOUNT"));
        }
        EXPECT_EQ(banks, (std::vector<int>{0, 12, 99}));
        EXPECT_EQ(amounts, (std::vector<double>{5.0, 1.23, 99.0}));

        // Locked while the client record of the entry's client is locked.
        ASSERT_TRUE(client_->searchMain(ClientIdFld("1.00").cvtToStr()));
        EXPECT_FALSE(links.isRecordLocked(1));
        ASSERT_TRUE(client_->lockRecord(0));
        EXPECT_TRUE(links.isRecordLocked(1));
        client_->unlockRecord();

        // With no ledger file there is no client to ask, and both modes answer false.
        LedgerTrustFileObj noLedger(nullptr, 0);
        EXPECT_FALSE(noLedger.isRecordLocked(1));
        EXPECT_FALSE(noLedger.isRecordLocked(2));
    }
    {
        // The payment layout is created and compared only, records through the
        // plain record layer.
        PlainFile pay(qbPymtFileDef(), "w9qbpymt", CT_OPEN_VARLEN);
        ASSERT_TRUE(pay.isOpen());
        // Number 5 is added twice and both adds must succeed, since this index allows duplicates.
        // DESC is a variable field, hence the open with CT_OPEN_VARLEN.
        for (int32_t seq : {5, 3, 5}) {
            pay.rec()->initializeRecord();
            put(*pay.rec(), "PYMT_SEQNO", seq);
            pay.rec()->fldRef("QB_ACCT").cvtFromStr("Checking");
            pay.rec()->fldRef("DESC").cvtFromStr(("payment " + std::to_string(seq)).c_str());
            ASSERT_TRUE(pay.addRecordPF());
        }
        pay.setIndex(1);
        std::vector<int32_t> seqs;
        for (bool more = pay.stepRecord(CT_FIRST); more; more = pay.stepRecord(CT_NEXT))
            seqs.push_back(get<int32_t>(*pay.rec(), "PYMT_SEQNO"));
        EXPECT_EQ(seqs, (std::vector<int32_t>{3, 5, 5}));
        // Both records numbered 5 carry the same text, so it does not matter which of them the
        // walk ends on.
        EXPECT_EQ(std::string(pay.rec()->fldRef("DESC").cvtToStr()), "payment 5");
    }
    genericFileDefMap().clearAll();
    for (auto [file, def] : {std::pair<const char*, FileDefObj*>{"w9f9ledg", &ledgerTrustFileDef()},
                             std::pair<const char*, FileDefObj*>{"w9qbpymt", &qbPymtFileDef()}}) {
        GenericCtFileObj stored(file, nullptr, 0);
        ASSERT_TRUE(stored.isOpen()) << file;
        EXPECT_EQ(stored.fileDef()->compareToNew(*def), DEF_UNCHANGED) << file;
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(TrustLinkTest, TheBadRecordTestUsesEachFilesLabel) {
    ClientTrustFileObj clientLinks(client_.get(), 0);
    LedgerTrustFileObj ledgerLinks(ledger_.get(), 0);
    // The ids are set in the record buffers only; no record is added to either file.
    clientLinks.rec()->setClientId("1.00");
    ledgerLinks.rec()->setClientId("123.45");
    globalsWB().gvKeyType = 'N';
    globalsWB().gvMatterLength = 2;
    // With a key type of N and length 2, matching the two decimals set in SetUp, mode 1 answers 1
    // and mode 2 answers 0.
    for (CtFileObj* f : std::initializer_list<CtFileObj*>{&clientLinks, &ledgerLinks}) {
        EXPECT_EQ(f->delBadData(1, 0), 1);
        EXPECT_EQ(f->delBadData(2, 0), 0);
    }
    // The ids still carry two decimals, so a length of 3 turns the mode 2 answer to 1.
    globalsWB().gvMatterLength = 3;
    EXPECT_EQ(clientLinks.delBadData(2, 0), 1);
    std::ostringstream out;
    // Mode 3 writes the message to the stream. The id is right-aligned: ten blanks stand before
    // 1.00, eight before 123.45.
    clientLinks.delBadData(3, out);
    ledgerLinks.delBadData(3, out);
    EXPECT_EQ(out.str(),
              "Client Trust File: Invalid Record has been deleted.  Client ID =          1.00\n"
              "Ledger Trust File: Invalid Record has been deleted.  Client ID =        123.45\n");
}
