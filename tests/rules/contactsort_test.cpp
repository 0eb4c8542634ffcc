// What the contact builder keeps of a version-15 client record: the sort key
// and its slots, the order of one client's records, the state names, and the
// version-15 bill-to reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/ctrec.h"
#include "records/genericfile.h"
#include "rules/contactrules.h"
#include "rules/contactsort.h"
#include "rules_fixtures.h"
#include "runtime/globals.h"
#include "support/planted_folder.h"
#include "support/v15_file.h"

namespace {

// Each test writes its own client file and takes the sort lengths from its definition. The
// returned file object has to stay alive while its definition or record is in use.
class ContactSortTest : public rulestest::RulesTest {
protected:
    // Writes the client file with the records and opens it.
    std::unique_ptr<testsupport::OpenFile> clients(std::vector<v15::Values> records, bool webPage = true,
                                                   bool billToCode = true) {
        std::unique_ptr<FileDefObj> def = v15::clientDef15(webPage, billToCode);
        std::string why;
        // A fatal assertion cannot be used in a function that returns a value, so a failed write
        // is reported and the opening is still tried.
        EXPECT_TRUE(v15::writeIsam("w9client", *def, records, v15::kV15Version, {}, &why)) << why;
        return std::make_unique<testsupport::OpenFile>("w9client", nullptr);
    }
};

TEST_F(ContactSortTest, ARecordGoesThroughItsKeyWithTextsCutToTheirSlots) {
    auto file = clients({{{"Client_ID", "  42"},
                          {"Name", "Caf\xE9 Ren\xE9"},
                          {"Contact", "*Ann Lee"},
                          {"State", "california"},
                          {"Phone", "555-123-4567"},
                          {"Phone_Ext", "1234"},
                          {"Fax_Phone", "555-000"},
                          {"Fax_Phone_Ext", "9"},
                          {"Email_Address", "ann@lee.com"},
                          {"Web_Page", "www.cafe.com"},
                          {"Bill_To_Code", "Y"},
                          {"Secure_Client", "Y"},
                          {"Inactive", "Y"},
                          {"Date_Open", "02/03/2020"}}});
    // The slot lengths and the key length are shared globals derived from the file's definition.
    // They must be set before a key buffer is sized or a key is made.
    setSortLengths(*file->fileDef());
    EXPECT_EQ(sortFldLen[3], 16);
    EXPECT_EQ(sortFldLen[13], 15);
    EXPECT_EQ(sortFldLen[18], 256);
    int32_t sum = 0;
    for (int32_t n : sortFldLen) sum += n;
    // The slots lie end to end, with no bytes between them that are not counted.
    EXPECT_EQ(sortKeyLen, sum);
    ASSERT_TRUE(file->stepRecord(CT_FIRST));
    ClientMemRecObj m(*file->rec());
    // The phone and its extension are joined with an x and still whole here; texts are cut only
    // when they go into the key.
    EXPECT_EQ(m.phone, "555-123-4567x1234");
    EXPECT_EQ(m.faxPhone, "555-000x9");
    EXPECT_EQ(m.state, "CA");
    EXPECT_TRUE(m.inactive);
    EXPECT_TRUE(m.secureClient);
    EXPECT_NE(m.dateOpen, 0);
    // Filled with a letter rather than zeros, so that the zero byte checked behind the client id
    // must have been written by makeKey.
    std::vector<char> key(static_cast<size_t>(sortKeyLen), 'q');
    m.makeKey(key.data());
    // Nine bytes precede the client id. The explicit length of 5 takes the closing zero into the
    // comparison, and the leading blanks of the id are kept.
    EXPECT_EQ(std::string(key.data() + 9, 5), std::string("  42\0", 5));
    ClientMemRecObj back;
    back.fromKey(key.data(), false);
    EXPECT_EQ(back.seqNo, m.seqNo);
    EXPECT_EQ(back.dateOpen, m.dateOpen);
    EXPECT_TRUE(back.inactive);
    EXPECT_EQ(back.clientId, "  42");
    EXPECT_EQ(back.clientName, "Caf\xE9 Ren\xE9");
    EXPECT_EQ(back.phone, "555-123-4567x1");  // 14 characters in a slot of 15
    EXPECT_EQ(back.webPage, "www.cafe.com");
    EXPECT_EQ(back.billToCode, 'Y');
    EXPECT_TRUE(back.secureClient);
    ContactInfo person;
    // The same record yields two parties: false gives the contact person, true the client. The
    // e-mail address goes to the person alone, while the phone also reaches the client, as cut by
    // its slot.
    back.loadContactInfo(person, false);
    EXPECT_EQ(person.key, "Lee/Ann");
    EXPECT_EQ(person.email, "ann@lee.com");
    ContactInfo client;
    back.loadContactInfo(client, true);
    EXPECT_EQ(client.key, "Caf\xE9 Ren\xE9");
    EXPECT_EQ(client.email, "");
    EXPECT_EQ(client.phone1, "555-123-4567x1");
}

TEST_F(ContactSortTest, WithoutWebPageOrBillToCodeTheSlotsKeepTheirPlace) {
    auto file = clients({{{"Client_ID", "1"}, {"Name", "A"}}}, false, false);
    setSortLengths(*file->fileDef());
    EXPECT_EQ(sortFldLen[18], 1024);
    ASSERT_TRUE(file->stepRecord(CT_FIRST));
    ClientMemRecObj m(*file->rec());
    EXPECT_EQ(m.webPage, "");
    EXPECT_EQ(m.billToCode, ' ');
    // Fields that the definition lacks are replaced by an empty text and a blank, and asking for
    // them must not raise a report.
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ContactSortTest, StateNamesBecomeCodesInLongFields) {
    // At length 20 a full state name in any of the shown spellings becomes its code, and a text
    // that is not a known name is cut to three characters: "Calif" gives "Cal". At length 4 the
    // text comes back whole, even when it is longer than that length.
    const struct {
        const char* in;
        int32_t length;
        const char* out;
    } cases[] = {
        {"california", 20, "CA"}, {"Calif", 20, "Cal"},   {"NY", 20, "NY"},
        {"Cal", 20, "Cal"},       {"New York", 20, "NY"}, {"california", 4, "california"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixLongState(c.in, c.length), c.out) << c.in << " " << c.length;
}

TEST_F(ContactSortTest, OneClientsRecordsComeActiveNewestAndHighestFirst) {
    auto file = clients({{{"Client_ID", "1"}}});
    setSortLengths(*file->fileDef());
    struct Entry {
        bool inactive;
        int32_t date;
        uint32_t seq;
    };
    // Active records come before inactive ones, then later dates before earlier, then higher
    // numbers before lower. So 5 precedes 4 on the same date, 2 follows with its older date, and 3
    // without a date closes the active group. Inactive 1 comes after it despite having the latest
    // date of all.
    const Entry entries[] = {
        {true, 9000, 1},  // inactive, dated yesterday
        {false, 100, 2},  // active, dated years ago
        {false, 0, 3},    // active, no date
        {false, 5000, 4}, {false, 5000, 5}, {true, 0, 6},
    };
    ContactConvSortFile sort;
    std::vector<char> key(static_cast<size_t>(sortKeyLen));
    for (const Entry& e : entries) {
        ClientMemRecObj m;
        // The sort is handed only the key and a number, so the whole order has to be carried by
        // what makeKey writes from these three values.
        m.inactive = e.inactive;
        m.dateOpen = e.date;
        m.seqNo = e.seq;
        m.makeKey(key.data());
        sort.addSortKey(key.data(), int32_t(e.seq));
    }
    std::vector<int32_t> order;
    // Zero marks the end of the sort, so it cannot serve as the number of an entry.
    for (int32_t v; (v = sort.stepRecord(key.data())) != 0;) order.push_back(v);
    EXPECT_EQ(order, (std::vector<int32_t>{5, 4, 2, 3, 1, 6}));
    // Emptied for the next group.
    sort.resetFile();
    EXPECT_EQ(sort.stepRecord(key.data()), 0);
}

TEST_F(ContactSortTest, TheBilltoReaderSearchesOnlyOnItsFirstIndex) {
    v15::Written written;
    std::string why;
    ASSERT_TRUE(v15::writeContactClients("w9client", "w9billto", true, true, written, &why)) << why;
    BilltoFileObj15 billtos("w9billto", 0);
    ASSERT_TRUE(billtos.isOpen());
    billtos.setIndex(1);
    EXPECT_EQ(billtos.searchBillto("100"), 1);
    // A successful search also makes the found record current, which is why its name can be read
    // at once.
    EXPECT_EQ(std::string(billtos.rec()->fldRef("NAME").cvtToStr()), "Bill Payer");
    EXPECT_EQ(billtos.searchBillto("999"), 0);
    // The same code that was found on index 1 is now reported as absent; the caller has to select
    // the index before searching.
    billtos.setIndex(2);
    EXPECT_EQ(billtos.searchBillto("100"), 0);
}


// The sort's work file holds client names, addresses and phones: it lies in a
// folder of the temporary folder only this user can enter, readable by its
// owner alone, under a name no one could plant ahead, and it goes with the
// sort. A thousand names planted in the temporary folder change nothing.
TEST_F(ContactSortTest, TheSortsWorkFileIsPrivateAndPlantedNamesDoNotStopIt) {
    auto file = clients({{{"Client_ID", "1"}}});
    setSortLengths(*file->fileDef());
    testsupport::TempFolder temp;
    testsupport::Outside outside;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = temp / ("hvcntact" + std::to_string(i) + ".tmp");
        // Each planted name links to a file outside the temporary folder, so writing through one
        // of them would change that file and show up below.
        ASSERT_EQ(::symlink(outside.file().c_str(), name.c_str()), 0);
    }
    const std::string saved = gv->gvTempPath;
    // Set before the sort is built, because its constructor already creates the folder and the
    // work file there.
    gv->gvTempPath = temp.path() + "/";
    std::string folder, work;
    {
        ContactConvSortFile sort;
        // The directory test follows links, and the planted ones lead to a plain file, so the work
        // folder is the only entry that passes.
        for (const auto& e : std::filesystem::directory_iterator(temp.path()))
            if (e.is_directory()) folder = e.path().string();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.rfind(temp / "migrata-work-", 0), 0u) << folder;
        ASSERT_EQ(testsupport::namesIn(folder).size(), 1u);
        work = folder + "/" + *testsupport::namesIn(folder).begin();
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask includes the set-id and sticky bits, so the mode must be exactly 0700 with none
        // of them set.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(::stat(work.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        std::vector<char> key(static_cast<size_t>(sortKeyLen));
        ClientMemRecObj m;
        m.seqNo = 7;
        m.clientName = "Secured Client";
        m.makeKey(key.data());
        sort.addSortKey(key.data(), 7);
        EXPECT_EQ(sort.stepRecord(key.data()), 7);
    }
    gv->gvTempPath = saved;
    // The sort was destroyed at the end of the block, which removes its file but leaves the
    // folder, counted as the last of the 1001 names.
    EXPECT_FALSE(testsupport::existsNative(work));
    EXPECT_TRUE(outside.unchanged()) << outside.describe();
    EXPECT_EQ(testsupport::namesIn(temp.path()).size(), 1001u);  // the planted names and the work folder
}

}  // namespace
