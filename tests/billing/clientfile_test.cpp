// The open billing client file: opened by name and through the billing file
// manager, searched by id in any typed form, cloned, answering for its
// client's lock (which the per-client files lock through), and reaching its
// practice-management copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "billing/clientfile.h"
#include "billing/funds.h"
#include "billing/split.h"
#include "billing/wbfilemgr.h"
#include "billing/wbregistry.h"
#include "billing_fixtures.h"
#include "practice_standins.h"
#include "records/basefld.h"
#include "records/idflds.h"
#include "records/textflds.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

// Drives the client file object against files in the billing test folder. Tests add clients with
// addPlain, make one current with searchMain, and read it back through text, since the locks, the
// main key match and the mirror search answer for the current client. The id format is static
// state in ClientIdFld, so it is saved before each test and put back after. The mirror tests
// declare the practice links ahead of the client file, so the links are destroyed after the file
// that uses them. In moveMirrorFlds the destination record comes first and the source second.
class ClientFileTest : public BillingFolderTest {
protected:
    // The format in force is saved before it is replaced. Under 'N' with 2 decimals a typed "12.5"
    // is shown as "12.50", which the expected texts below rely on.
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
    }
    // The practice switch is cleared here because the mirroring test's loop ends with it at 1. The
    // base tear-down comes last, after this class has undone its own changes.
    void TearDown() override {
        gv->gvKQInstalled = 0;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Adds a client through the record layer's plain add.
    static void addPlain(ClientFileObj& file, const char* id, const char* desc) {
        // Emptying the record first keeps fields of the previously added client out of this one.
        file.clientRec()->initializeRecord();
        file.clientRec()->fldRef("Client_ID").cvtFromStr(id);
        file.clientRec()->fldRef("Desc").cvtFromStr(desc);
        // The qualified name turns off virtual dispatch, so an override in ClientFileObj would not
        // run. A failed ASSERT returns from this helper only: the test is marked failed, but its
        // caller carries on.
        ASSERT_TRUE(file.CtLookupFileObj::addRecordPF()) << id;
    }
    // Returning a std::string makes comparisons go by content rather than by pointer, and gives
    // the caller a copy that later field calls cannot change.
    static std::string text(ClientFileObj& file, const char* name) {
        return file.clientRec()->fldRef(name).cvtToStr();
    }

    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(ClientFileTest, TheClientFileOpensByNameAndThroughTheBillingFileManager) {
    std::unique_ptr<CtFileObj> byName = openBillingFile("W9CLIENT", 0);
    auto* client = dynamic_cast<ClientFileObj*>(byName.get());
    // An ASSERT, because every check below goes through this pointer; a null cast means the name
    // opened a different class.
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->isOpen());
    EXPECT_TRUE(testsupport::existsNative(native("w9client.dat")));
    ASSERT_NE(client->clientRec(), nullptr);
    ASSERT_NE(client->origRecord(), nullptr);
    // Two separate record objects are required, so that writing into one cannot alter the other.
    EXPECT_NE(client->clientRec(), client->origRecord());
    EXPECT_EQ(client->fileDef(), &clientFileDef());
    // The object carries the practice-side name even though it was opened as "W9CLIENT", and the
    // manager accepts that name as well further down.
    EXPECT_EQ(client->fileIdStr, "KQCLIENT");
    EXPECT_EQ(client->fileMgr, &w9FileManager());
    // One mirror, so slot 0 is the only one the mirror tests use.
    EXPECT_EQ(client->syncCount, 1);
    // Nothing made on demand yet.
    EXPECT_EQ(client->billtoFile, nullptr);
    EXPECT_EQ(client->noteFile, nullptr);
    EXPECT_EQ(client->contactFile, nullptr);
    EXPECT_EQ(client->deleteRateRecords, 1);

    // openFile hands back a raw pointer that the unique_ptr takes over. The first object is still
    // open at this point, so the file is open twice.
    std::unique_ptr<CtFileObj> byMirror(w9FileManager().openFile("KQCLIENT"));
    ASSERT_NE(dynamic_cast<ClientFileObj*>(byMirror.get()), nullptr);
    EXPECT_TRUE(byMirror->isOpen());
}

TEST_F(ClientFileTest, MirroringFollowsWhetherPracticeManagementIsInstalled) {
    for (int installed : {0, 1}) {
        // The global is set before a new file object is built on each pass, so neither pass can
        // inherit the switch from the other.
        gv->gvKQInstalled = installed;
        ClientFileObj file(0);
        EXPECT_EQ(file.syncSw[0], installed);
        EXPECT_EQ(file.needToSync(), installed == 1);
    }
}

TEST_F(ClientFileTest, AToleratedOpenThatFailsLeavesNoRecords) {
    // 4096 bytes of 'x' stand where a data file belongs, so the file exists but cannot be opened
    // as one.
    putFile("w9client.dat", std::string(4096, 'x'));
    {
        // With the tolerant flag the failure shows only in isOpen and lastError, with nothing
        // reported. The inner block ends this object before the plain open is tried.
        ClientFileObj tolerant(CT_OPEN_TOLERANT_FLAG);
        EXPECT_FALSE(tolerant.isOpen());
        EXPECT_NE(tolerant.lastError(), 0);
        EXPECT_EQ(tolerant.clientRec(), nullptr);
        EXPECT_EQ(tolerant.origRecord(), nullptr);
        // This has to be checked before the plain open below, which does add a report to the same
        // handler.
        EXPECT_TRUE(handler_.reports.empty());
    }
    ClientFileObj plain(0);
    EXPECT_FALSE(plain.isOpen());
    EXPECT_FALSE(handler_.reports.empty());
    // A plain open that fails still has its record, so a non-null record is no proof of an open
    // file; isOpen has to be asked.
    EXPECT_NE(plain.clientRec(), nullptr);
}

TEST_F(ClientFileTest, AClientIsFoundByItsIdInAnyTypedFormAndTheIndexInUseStays) {
    ClientFileObj file(0);
    ASSERT_TRUE(file.isOpen());
    addPlain(file, "12.5", "Twelve");
    addPlain(file, "7", "Seven");
    addPlain(file, "100.01", "Hundred");
    struct Case {
        const char* typed;
        bool found;
        const char* desc;
    };
    // Ids are compared by value, not by text: "007" finds 7 and "  12.50" finds 12.5. "100.1"
    // means 100.10 and so misses 100.01, and an empty id finds nothing.
    const Case cases[] = {
        {"12.5", true, "Twelve"}, {"  12.50", true, "Twelve"},
        {"007", true, "Seven"},   {"100.01", true, "Hundred"},
        {"100.1", false, ""},     {"13", false, ""},
        {"", false, ""},
    };
    // Neither search may leave the file on another index, whether it finds the client or not. Two
    // starting indexes are tried so that a search which merely ended on a fixed index would be
    // caught.
    for (int index : {1, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + " on index " + std::to_string(index));
            file.setIndex(index);
            EXPECT_EQ(file.searchMain(c.typed), c.found);
            EXPECT_EQ(file.currentIndex(), index);
            if (c.found) {
                EXPECT_EQ(text(file, "Desc"), c.desc);
            }

            ClientIdFld id(c.typed);
            // Set again so that the searchClient check starts from a known index even if
            // searchMain had moved it.
            file.setIndex(index);
            EXPECT_EQ(file.searchClient(id), c.found);
            EXPECT_EQ(file.currentIndex(), index);
        }
    }
}

TEST_F(ClientFileTest, TheMainKeyMatchesTheCurrentClientAsAnyIdIsTyped) {
    ClientFileObj file(0);
    addPlain(file, "12.5", "Twelve");
    // The client just added would otherwise still be current, and the next check needs a file with
    // no current record.
    file.clearRecord();
    EXPECT_FALSE(file.isMainKeyMatch("12.50"));  // no current record
    ASSERT_TRUE(file.searchMain("12.5"));
    struct Case {
        const char* typed;
        bool match;
    };
    // The decimals count by place: "12.50" equals 12.5, while "12.05" does not, and "12" means
    // 12.00.
    const Case cases[] = {{"12.5", true}, {"12.50", true},  {"  12.5 ", true},
                          {"12", false},  {"12.05", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(file.isMainKeyMatch(c.typed), c.match) << c.typed;
}

TEST_F(ClientFileTest, ACloneIsASecondIndependentOpenOfTheFile) {
    ClientFileObj file(0);
    addPlain(file, "1", "One");
    // The clone belongs to the caller. Being declared after the original, it is closed first;
    // second only borrows the pointer.
    std::unique_ptr<CtFileObj> copy(file.clone(0));
    auto* second = dynamic_cast<ClientFileObj*>(copy.get());
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->isOpen());
    EXPECT_NE(second->clientRec(), file.clientRec());
    // The add goes through the clone, so finding client 2 through the first object further down
    // shows that both work on the same stored data.
    addPlain(*second, "2", "Two");
    ASSERT_TRUE(second->searchMain("1"));
    EXPECT_EQ(text(*second, "Desc"), "One");
    // The first still stands on the client it added last, and sees the other's.
    EXPECT_EQ(text(file, "Desc"), "One");
    ASSERT_TRUE(file.searchMain("2"));
    EXPECT_EQ(text(file, "Desc"), "Two");
    // Moving the first object to client 2 must not move the clone, which keeps its own position
    // and record.
    EXPECT_EQ(text(*second, "Desc"), "One");
}

TEST_F(ClientFileTest, TheClientsLockIsAnsweredForItAndForTheFilesThatLockThroughIt) {
    ClientFileObj file(0);
    addPlain(file, "1", "One");
    addPlain(file, "2", "Two");
    ASSERT_TRUE(file.searchMain("1"));
    EXPECT_FALSE(file.isClientLocked());
    EXPECT_TRUE(file.isRecordLocked(2));  // mode 2 asks for no lock
    ASSERT_TRUE(file.lockRecord(0));
    EXPECT_TRUE(file.isClientLocked());
    EXPECT_TRUE(file.isRecordLocked(0));

    // The client's funds records count as locked while the client is.
    FundFileObj funds(&file, 0);
    // The funds file is given the client file and is declared after it, so it goes away before the
    // object it asks about locks.
    ASSERT_TRUE(funds.isOpen());
    // No funds record is stored. The id in the record buffer is enough: client 1 is current and
    // locked, so "1" answers true and "2" answers false.
    funds.fundRec()->initializeRecord();
    funds.fundRec()->fldRef("CLIENT_ID").cvtFromStr("1");
    EXPECT_TRUE(funds.isRecordLocked(1));
    funds.fundRec()->fldRef("CLIENT_ID").cvtFromStr("2");
    EXPECT_FALSE(funds.isRecordLocked(1));

    // Another client current: not locked, though the first still is.
    ASSERT_TRUE(file.searchMain("2"));
    EXPECT_FALSE(file.isClientLocked());
    // The lock stays with client 1 while the file stands elsewhere, so coming back finds it still
    // held. The unlock is then made with that client current.
    ASSERT_TRUE(file.searchMain("1"));
    EXPECT_TRUE(file.isClientLocked());
    file.unlockRecord();
    EXPECT_FALSE(file.isClientLocked());
}

TEST_F(ClientFileTest, ThePracticeCopyOfTheCurrentClientIsFoundThroughThePracticeLinks) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    auto copy = practice.open("KQCLIENT");
    ASSERT_TRUE(copy->add({{"Client_ID", "12.5"}, {"Desc", "Twelve"}}));
    // The copy is closed once its single client is stored. Only 12.5 goes in, which leaves 7 as
    // the client without a practice copy.
    copy.reset();

    ClientFileObj file(0);
    addPlain(file, "12.5", "Twelve");
    addPlain(file, "7", "Seven");
    file.openMirrorFile(0);
    SyncFileObj* mirror = file.getMirrorFile();
    ASSERT_NE(mirror, nullptr);
    // The list holds what the billing side opened; the test's own practice.open above is not in
    // it.
    EXPECT_EQ(practice.opened, std::vector<std::string>{"KQCLIENT"});
    EXPECT_FALSE(mirror->needToSync());  // its own mirroring back is off
    file.openMirrorFile(0);              // the open one is used again
    EXPECT_EQ(file.getMirrorFile(), mirror);
    EXPECT_EQ(practice.opened.size(), 1u);

    ASSERT_TRUE(file.searchMain("12.5"));
    // With no key given, the search uses the billing file's current client, so the result follows
    // searchMain: 1 for 12.5 and 0 for 7.
    EXPECT_EQ(file.searchMirrorFile(0, 0), 1);
    EXPECT_EQ(file.mainKeyDesc(), "Client ID:        12.50");
    // The key is the formatted id, right-aligned to 12 characters: seven blanks and "12.50".
    EXPECT_EQ(file.mirSrchKey(), "       12.50");
    ASSERT_TRUE(file.searchMain("7"));
    EXPECT_EQ(file.searchMirrorFile(0, 0), 0);
    file.closeMirrorFile(0);
    EXPECT_EQ(file.getMirrorFile(), nullptr);
    // Searching after the close is allowed and answers 0, the same as a client that was not found.
    EXPECT_EQ(file.searchMirrorFile(0, 0), 0);
}

}  // namespace

namespace {

TEST_F(ClientFileTest, MirrorFieldsMoveBothWaysWithTheBillingRulesOnlyIntoBilling) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    auto copy = practice.open("KQCLIENT");
    ClientFileObj file(0);
    CtRecObj& kq = *copy->rec();
    ClientRecObj& billing = *file.clientRec();
    struct Case {
        const char* what;
        const char* kqTask;
        const char* kqInactive;
        const char* progress;  // the billing client's Progress_Billing
        const char* inactive;  // the billing client's INACTIVE before
        const char* secured;   // the billing client's Secure_Client
        const char* wantTask;
        const char* wantInactive;
    };
    // Task billing survives only without progress billing: "Y" with progress "Y" becomes "N", with
    // progress "N" it stays "Y". The inactive mark follows the practice side here, as no split fee
    // exists in this test.
    const Case cases[] = {
        {"task billing onto progress billing", "Y", "N", "Y", "N", "N", "N", "N"},
        {"task billing without progress billing", "Y", "N", "N", "N", "N", "Y", "N"},
        {"made inactive, in no split fee", "N", "Y", "N", "N", "Y", "N", "Y"},
        {"made active", "N", "N", "N", "Y", "Y", "N", "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kq.initializeRecord();
        kq.fldRef("Client_ID").cvtFromStr("12.5");
        kq.fldRef("Desc").cvtFromStr("From practice");
        kq.fldRef("Task_Based_Billing").cvtFromStr(c.kqTask);
        kq.fldRef("Inactive").cvtFromStr(c.kqInactive);
        kq.fldRef("Category").cvtFromStr("7");
        billing.initializeRecord();
        billing.fldRef("Progress_Billing").cvtFromStr(c.progress);
        billing.fldRef("INACTIVE").cvtFromStr(c.inactive);
        billing.fldRef("Secure_Client").cvtFromStr(c.secured);
        // Planted in the destination to show that a move leaves fields outside the mirror set
        // alone.
        billing.fldRef("Hourly_Rate").cvtFromStr("150");
        file.moveMirrorFlds(billing, kq);
        EXPECT_STREQ(billing.fldRef("Client_ID").cvtToStr(), ClientIdFld("12.5").cvtToStr());
        EXPECT_EQ(billing.getDesc(), "From practice");  // names match without regard to case
        EXPECT_EQ(billing.getCategory(), 7);
        EXPECT_STREQ(billing.fldRef("Task_Based_Billing").cvtToStr(), c.wantTask);
        EXPECT_STREQ(billing.fldRef("INACTIVE").cvtToStr(), c.wantInactive);
        EXPECT_STREQ(billing.fldRef("Hourly_Rate").cvtToStr(), "150.00");  // not a mirror field
        // The practice record was changed in memory the same way.
        EXPECT_STREQ(kq.fldRef("Task_Based_Billing").cvtToStr(), c.wantTask);
        const bool secured = std::string(c.secured) == "Y";
        // Name and Contact stop being lookup fields when the billing client is secured, and are
        // lookups again when it is not. The cast to a reference throws if the field has another
        // class, which fails the test.
        for (const char* name : {"Name", "Contact"})
            EXPECT_EQ(dynamic_cast<RelPtyFld&>(billing.fldRef(name)).isLookup(), !secured) << name;
    }

    // Into the practice copy the billing values go as they are.
    billing.initializeRecord();
    billing.fldRef("Client_ID").cvtFromStr("3");
    // Progress and task billing are both on, a pair that would lose task billing on the way into
    // billing. Moving the other way it must arrive as "Y", with the source unchanged.
    billing.fldRef("Progress_Billing").cvtFromStr("Y");
    billing.setTaskBasedBilling(true);
    billing.fldRef("Desc").cvtFromStr("From billing");
    kq.initializeRecord();
    file.moveMirrorFlds(kq, billing);
    EXPECT_EQ(std::string(kq.fldRef("Task_Based_Billing").cvtToStr()), "Y");
    EXPECT_EQ(std::string(kq.fldRef("Desc").cvtToStr()), "From billing");
    EXPECT_TRUE(billing.getTaskBasedBilling());
}

TEST_F(ClientFileTest, AClientInASplitFeeStaysActiveWhenThePracticeSideEndsIt) {
    {
        // The block closes the split file before any move, so the client file has to find the
        // split fees in the stored records.
        SplitFileObj splits(nullptr, 0);
        for (const auto& [main, split] : {std::pair{"20", "21"}, std::pair{"30", "31"}}) {
            splits.rec()->initializeRecord();
            splits.rec()->fldRef("MAIN_CLIENT_ID").cvtFromStr(main);
            splits.rec()->fldRef("MAIN_RECORD_SW").cvtFromStr("Y");
            splits.rec()->fldRef("SPLIT_CLIENT_ID").cvtFromStr(split);
            ASSERT_TRUE(splits.addRecordPF());
        }
    }
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    auto copy = practice.open("KQCLIENT");
    ClientFileObj file(0);
    CtRecObj& kq = *copy->rec();
    ClientRecObj& billing = *file.clientRec();
    struct Case {
        const char* id;
        const char* inactiveBefore;  // the billing client's
        const char* want;
    };
    // The stored split fees are 20 with 21 and 30 with 31, so 25 falls in the gap and 40 past the
    // end. The rule only keeps an active client active; it does not revive 20 when that client was
    // inactive before.
    const Case cases[] = {
        {"20", "N", "N"},  // main client of a split fee
        {"21", "N", "N"},  // split client
        {"31", "N", "N"},  // split client of the last split fee
        {"25", "N", "Y"},  // between two split fees, in neither
        {"40", "N", "Y"},  // after every split fee
        {"20", "Y", "Y"},  // already inactive: nothing to keep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.inactiveBefore);
        // Both records are filled afresh on each pass, because a move can change the source as
        // well as the destination.
        kq.initializeRecord();
        kq.fldRef("Client_ID").cvtFromStr(c.id);
        kq.fldRef("Inactive").cvtFromStr("Y");
        billing.initializeRecord();
        billing.fldRef("INACTIVE").cvtFromStr(c.inactiveBefore);
        file.moveMirrorFlds(billing, kq);
        EXPECT_STREQ(billing.fldRef("INACTIVE").cvtToStr(), c.want);
    }
}

}  // namespace
