// The practice-management folder of the whole conversion run: what the
// builder writes reads back as its tables say, and the rename passes over its
// files give the merged definitions the run converts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion/convlog.h"
#include "conversion/hvconv.h"
#include "practice/catalogue.h"
#include "practice/kqfiletable.h"
#include "practice/kqstart.h"
#include "practice/kqsysfiles.h"
#include "rules/kqrename.h"
#include "rules/rules_fixtures.h"
#include "support/temp_folder.h"

namespace {

class KQRenameFolderTest : public rulestest::RulesTest {
protected:
    void TearDown() override {
        stopPracticeLayer();
        RulesTest::TearDown();
    }
    v15::Written buildPractice() {
        v15::Options options;
        options.systems = {"Docketra"};
        options.practiceConversion = true;
        return build(options);
    }
};

// Every ISAM file reads back generically, record by record in the order
// added, as the tables say; the flat files hold their bytes.
TEST_F(KQRenameFolderTest, FolderReadsBackAsItsTables) {
    const v15::Written written = buildPractice();
    for (const char* name :
         {"KQSYSTEM\\KQCLIENT", "KQSYSTEM\\KQRELATE", "KQSYSTEM\\KQXREF", "hvemxref", "KQSYSTEM\\KQIMPDFN",
          "KQSYSTEM\\KQIMPTFM", "KQArc0", "KQArc1", "LITIG\\LITCASE"})
        EXPECT_EQ(written.isam.count(name), 1u) << name;
    for (const auto& [name, table] : written.isam) {
        SCOPED_TRACE(name);
        {
            testsupport::OpenFile f(name, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            EXPECT_EQ(f.fileDef()->defVersion, v15::kV15Version);
            f.setIndex(0);
            f.clearRecord();
            size_t at = 0;
            while (f.stepRecord(CT_NEXT)) {
                ASSERT_LT(at, table.size());
                EXPECT_EQ(f.rec()->sequenceNo(), written.seqNos.at(name).at(at));
                for (const auto& [field, value] : table[at]) EXPECT_EQ(f.text(field.c_str()), value) << field;
                ++at;
            }
            EXPECT_EQ(at, table.size());
        }
        genericFileDefMap().clearAll();
    }
    // The contact file's last record is the damaged one.
    EXPECT_EQ(written.seqNos.at("KQSYSTEM\\KQRELATE").back(), 0xFFFFFFFFu);
    EXPECT_EQ(written.isam.at("KQSYSTEM\\KQRELATE").back().at("RP_Key"), "Broken/Record");
    // Texts at their full lengths, accents as Windows-1252 bytes.
    const v15::Values& full = written.isam.at("KQSYSTEM\\KQCLIENT").back();
    EXPECT_EQ(full.at("Name").size(), 50u);
    EXPECT_EQ(full.at("Addr1").size(), 35u);
    EXPECT_EQ(full.at("Name")[3], '\xE9');

    for (const char* name :
         {"KQArc3.idx", "KQSYSTEM\\COIMAIN.IDX", "KQSYSTEM\\COIPHON.IDX", "KQSYSTEM\\COIMAINW.IDX",
          "KQSYSTEM\\COIPHONW.IDX", "KQSYSTEM\\DOCIDX\\DOCS.IDX", "KQSYSTEM\\DOCIDX\\WORDS.DAT"}) {
        ASSERT_EQ(written.flat.count(name), 1u) << name;
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(testsupport::readNative(native(path)), written.flat.at(name)) << name;
    }
    EXPECT_FALSE(exists("KQArc3.dat"));
}

// The rename passes over the folder's own files, with its catalogue: the
// contact and client files take their new layouts, the firm's file keeps
// its fields and index under names that do not clash, and its lookups and
// virtual field follow the system files.
TEST_F(KQRenameFolderTest, RenamePassesOverTheFolder) {
    buildPractice();
    ASSERT_TRUE(startPracticeLayer(""));
    std::vector<ConvTableRec> table;
    auto add = [&](int aop, int file, const std::string& name, std::unique_ptr<FileDefObj> def) {
        ConvTableRec row;
        row.aopNo = aop;
        row.fileNo = file;
        row.name = name;
        def->staticFileInit();
        row.newDef = std::move(def);
        table.push_back(std::move(row));
    };
    add(0, 6, "kqsystem\\kqrelate", kqShippedFile(6).makeDef());
    add(0, 0, "kqsystem\\kqclient", kqShippedFile(0).makeDef());
    add(1, 0, "litig\\litcase", std::make_unique<KQCaseRelFileDefObj>());
    std::string email;
    kqRenameFieldsAndIndexes(table, &log(), email);
    EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
    // The firm lengthened the contacts' e-mail address: its new field keeps the length.
    EXPECT_EQ(email, "Email_Address1");
    EXPECT_EQ(table[0].newDef->searchFldName("Email_Address1")->length, 121);

    const FileDefObj& contact = *table[0].newDef;
    EXPECT_EQ(contact.searchFldName("V15_State")->length, 30);
    EXPECT_EQ(contact.searchFldName("State")->length, 4);
    EXPECT_NE(table[0].oldDef->searchFldName("Addr1_Line1"), nullptr);
    const FileDefObj& client = *table[1].newDef;
    EXPECT_EQ(client.searchFldName("V15_State")->length, 30);
    EXPECT_EQ(table[1].oldDef->searchFldName("State")->workText, "V15_State");

    const FileDefObj& firm = *table[2].newDef;
    EXPECT_TRUE(firm.searchFldName("Client_ID")->lockedSw());
    for (const char* own : {"Court_Name", "Filed_Date", "Claim_Amount", "Fax", "Party"})
        EXPECT_NE(firm.searchFldName(own), nullptr) << own;
    EXPECT_EQ(firm.searchFldName("Court_Code")->lookupNo, 21);
    EXPECT_EQ(firm.searchFldName("Judge_Code")->lookupNo, 22);
    EXPECT_EQ(firm.searchFldName("Party_Email")->srcFld, "Email_Address");
    EXPECT_EQ(firm.searchFldName("Party_Email")->length, contact.searchFldName("Email_Address")->length);
    EXPECT_GT(firm.searchIndName("Client ID"), 0);
    EXPECT_GT(firm.searchIndName("Client ID_1"), 0);
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(lines.front(), "Scanning kqsystem\\kqrelate:");
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "  Renaming index ID from \"Client ID\" to \"Client ID_1\"."),
        lines.end());
}

}  // namespace

namespace {

// A manager over the folder's client, contact and firm files that runs the
// rename passes on its table and copies with the engine's own readers.
class RenamingManager : public ConvManager {
public:
    using ConvManager::ConvManager;
    void buildFileTable() override {
        addTableRec("KQSYSTEM\\KQRELATE", kqShippedFile(6).makeDef(), 0, 6);
        addTableRec("KQSYSTEM\\KQCLIENT", kqShippedFile(0).makeDef(), 0, 0);
        addTableRec("LITIG\\LITCASE", std::make_unique<KQCaseRelFileDefObj>(), 1, 0);
        kqRenameFieldsAndIndexes(fileTable, pLog, email);
    }
    std::string email;
};

// The renamed stored definitions pair with the merged ones in the engine's
// copy by field name: every value reaches the field the renames name.
TEST_F(KQRenameFolderTest, EngineCopyCarriesValuesToTheRenamedFields) {
    const v15::Written written = buildPractice();
    ASSERT_TRUE(startPracticeLayer(""));
    {
        RenamingManager manager(nullptr, &log());
        manager.convert();
        for (const ConvTableRec& row : manager.fileTable) EXPECT_EQ(row.result, DATA_CHANGED) << row.name;
    }
    EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
    struct Move {
        const char* file;
        const char* from;
        const char* to;
    };
    const Move moves[] = {
        {"KQSYSTEM\\KQRELATE", "Addr1", "Addr1_Line1"},
        {"KQSYSTEM\\KQRELATE", "City", "Addr1_City"},
        {"KQSYSTEM\\KQRELATE", "Zip", "Addr1_Zip"},
        {"KQSYSTEM\\KQRELATE", "State", "V15_State"},
        {"KQSYSTEM\\KQRELATE", "Fax_Phone", "Work_Fax"},
        {"KQSYSTEM\\KQRELATE", "Cell_Phone", "Cellular_Phone"},
        {"KQSYSTEM\\KQRELATE", "Email_Address", "Email_Address1"},
        {"KQSYSTEM\\KQRELATE", "RP_Key", "RP_Key"},
        {"KQSYSTEM\\KQCLIENT", "State", "V15_State"},
        {"KQSYSTEM\\KQCLIENT", "Client_ID", "Client_ID"},
        {"LITIG\\LITCASE", "Fax", "Fax"},
        {"LITIG\\LITCASE", "Court_Name", "Court_Name"},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(std::string(m.file) + " " + m.from);
        const std::vector<v15::Values>& table = written.isam.at(m.file);
        const std::vector<uint32_t>& seqNos = written.seqNos.at(m.file);
        {
            testsupport::OpenFile f(m.file, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            for (size_t i = 0; i < table.size(); ++i) {
                if (table[i].empty()) continue;
                f.rec()->initializeRecord();
                bool found = false;
                f.setIndex(0);
                f.clearRecord();
                while (f.stepRecord(CT_NEXT))
                    if (f.rec()->sequenceNo() == seqNos[i]) {
                        found = true;
                        break;
                    }
                ASSERT_TRUE(found) << i;
                auto it = table[i].find(m.from);
                EXPECT_EQ(f.text(m.to), it == table[i].end() ? "" : it->second) << i;
            }
        }
        genericFileDefMap().clearAll();
    }
}

}  // namespace
