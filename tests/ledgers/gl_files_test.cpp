// The general ledger's eight ISAM files and the trust system's six in one
// table: each is created by the record model from the program's definition,
// takes records, gives them back by every index in key order, stores a
// definition equal to a fresh one, and has the documented key lengths; the
// journal's two conditional indexes hold exactly their entries; and the
// report-configuration files' fixed record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl_fixtures.h"
#include "ledgers/gldefs.h"
#include "ledgers/glreport.h"
#include "ledgers/trbank.h"
#include "ledgers/trfilesh_master.h"
#include "ledgers/trtrans.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/flddef.h"

namespace {

using namespace ledgertest;

// A file of the folder under a given definition, with a record object.
class PlainFile : public CtFileObj {
public:
    // The definition is attached before the open. Under CT_OPEN_RAW the direction turns round: the
    // open fills the given definition from the file, so no record object is built here.
    PlainFile(FileDefObj& def, const std::string& name, uint32_t flags = 0) {
        def_ = &def;
        openFile(name, flags);
        if (isOpen() && !(flags & CT_OPEN_RAW)) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    // The destructor body runs before own_ is freed and before the base destructor, so the base
    // never sees a pointer to a record that is already gone.
    ~PlainFile() override { rec_ = nullptr; }

private:
    // Owns the record; the inherited rec_ only borrows it.
    std::unique_ptr<CtRecObj> own_;
};

// Starts with no fields or indexes of its own, so whatever it holds after a raw open came from the
// file.
class EmptyDef : public FileDefObj {};

// A value of the field's type that grows with i.
std::string valueFor(int32_t type, int i) {
    // Meant for a single-digit i: with 10, "T10" would sort before "T2", and the date and time
    // strings would gain a digit. BOOLVAL only tells 0 from the rest, so 1 and 2 both give "Y".
    switch (type) {
        case GLACCOUNT:
            return std::to_string(1000 + i) + ".00";
        case SHORTVAL:
        case LONGVAL:
            return std::to_string(i + 1);
        case DATEVAL:
            return "01/0" + std::to_string(i + 1) + "/2011";
        case MONEYVAL:
            return std::to_string(i + 1) + ".50";
        case CHARVAL:
            return std::string(1, char('A' + i));
        case BOOLVAL:
            return i > 0 ? "Y" : "N";
        case TIMEVAL:
            return "10:0" + std::to_string(i) + ":00";
        default:
            return "T" + std::to_string(i);
    }
}

// keyLengths is in index order, its first element belonging to index 1. The definition is fetched
// through a function, so building the table does not touch it.
struct FileCase {
    const char* name;  // in the data folder
    std::function<FileDefObj&()> def;
    const char* title;
    std::vector<int32_t> keyLengths;
};

class GLFilesTest : public GLClientFolderTest {
protected:
    void SetUp() override {
        GLClientFolderTest::SetUp();
        loadLog(3, 11, 7);
    }
};

TEST_F(GLFilesTest, EveryLedgerFileStoresItsRecordsAndDefinition) {
    // The first eight rows must stay in the registry's order, because they are matched by position
    // below; the trust files follow them.
    const FileCase cases[] = {
        {"gl1\\k9jrmstr", jrnlNameFileDef, "Journal Master", {2}},
        {"gl1\\k9dept", deptFileDef, "Department", {2}},
        {"gl1\\k9mstr", accountFileDef, "KDR Account", {10, 41, 12}},
        {"gl1\\k9jnldep", jrnlDepFileDef, "Deposit", {18, 19}},
        {"gl1\\k9trans", journalFileDef, "Journal", {4, 14, 8, 6, 10, 19, 8, 12, 14, 18}},
        {"gl1\\k9verif", jrnlVerifFileDef, "Journal Verification", {13, 14, 18}},
        {"gl1\\k9recur", recurFileDef, "Recurring Entry", {4, 14}},
        {"gl1\\k9accrul", glAccrualFileDef, "Accrual Posting", {20}},
        {"f9payee", payeeFileDef, "Payee", {36, 16}},
        {"f9mstr", masterFileDef, "Trust Master", {15, 17, 32}},
        {"f9trans", chkDepFileDef, "Transaction", {19, 10, 44, 10, 5, 5, 8, 12}},
        {"f9verif", chkDepVerFileDef, "Transaction Verification", {13, 14, 33, 16}},
        {"f9bank", trBankFileDef, "Bank", {2}},
        {"f9chkvod", trVoidChkFileDef, "Voided Check", {10, 19}},
    };
    // The registry lists the eight in the same order.
    const std::vector<GLDefinition> registry = glDefinitions();
    // Fatal on a mismatch, because the loop uses the registry's positions to index the table.
    ASSERT_EQ(registry.size(), 8u);
    for (size_t n = 0; n < registry.size(); ++n) {
        EXPECT_EQ("gl1\\" + std::string(registry[n].baseName), cases[n].name);
        // Compares addresses, not contents: the registry has to hand out the very object that the
        // accessor function returns.
        EXPECT_EQ(registry[n].def, &cases[n].def());
    }
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileDefObj& def = c.def();
        def.staticFileInit();
        EXPECT_EQ(def.fileDesc, c.title);
        // Fatal, because the next loop runs to the definition's own count and would otherwise read
        // past the end of keyLengths.
        ASSERT_EQ(def.indexCount(), int32_t(c.keyLengths.size()));
        // Indexes are numbered from 1 and the vector from 0, so keyLength(1) is checked against
        // keyLengths[0].
        for (int32_t k = 0; k < def.indexCount(); ++k)
            EXPECT_EQ(def.keyLength(k + 1), c.keyLengths[size_t(k)]) << k;

        const std::string name = c.name;
        // Filed under the value i and not under the order of adding. The adds run 2, 0, 1 with
        // numbers 102, 100, 101, which leaves 100, 101, 102 here.
        std::vector<uint32_t> seqOf(3);
        {
            // Opened without its index file. The enclosing block closes it again before the index
            // is rebuilt from the data.
            PlainFile file(def, name, CT_OPEN_DATA_ONLY);
            ASSERT_TRUE(file.isOpen());
            // Added out of order, so that key order shows.
            for (int i : {2, 0, 1}) {
                file.rec()->initializeRecord();
                // Fills every field, by physical number from 1, so each index segment gets a value
                // that depends on i.
                for (int32_t f = 1; f <= def.fieldCount(); ++f) {
                    const FldDefObj* fd = def.getFldPhy(f);
                    file.rec()->fldRef(fd->name.c_str()).cvtFromStr(valueFor(fd->type, i).c_str());
                }
                // A data-only add keeps the record's own sequence number, as a copy does.
                file.rec()->setSequenceNo(uint32_t(100 + i));
                ASSERT_TRUE(file.addRecordPF());
                seqOf[size_t(i)] = file.getCurrSeqNo();
            }
        }
        // The index file is built from the data file, as the conversion does.
        int answer = -1;
        EXPECT_TRUE(CtFileObj::rebuildStaleIndex(name, &answer));
        // The starting value of -1 is not accepted, so the call must really have set an answer.
        EXPECT_TRUE(answer == 0 || answer == 650 || answer == 652) << answer;
        PlainFile file(def, name);
        ASSERT_TRUE(file.isOpen());
        for (int32_t k = 1; k <= def.indexCount(); ++k) {
            SCOPED_TRACE(k);
            file.setIndex(k);
            std::vector<uint32_t> stepped;
            // The loop stops at the first false, whether that is the end or a failed step; a
            // failure therefore shows up as a list that is too short.
            for (bool ok = file.stepRecord(CT_FIRST); ok; ok = file.stepRecord(CT_NEXT))
                stepped.push_back(file.getCurrSeqNo());
            const IndexDefObj* index = def.getIndDef(k);
            const bool conditional = (index->attribs & IDX_CONDITIONAL) != 0;
            // A conditional index whose expression does not name TRANS_TYPE goes on to the full
            // comparison and must hold all three records.
            if (conditional && index->condExpr.find("TRANS_TYPE") != std::string::npos) {
                // No record here is an undeposited receipt.
                EXPECT_TRUE(stepped.empty());
                continue;
            }
            // Every field grows with i, and so does the sequence number.
            const std::vector<uint32_t> want = seqOf;
            // Checks content and order together: each index has to yield 100, 101, 102 although
            // 102 was added first.
            EXPECT_EQ(stepped, want);
        }

        // The stored definition equals a fresh one.
        EmptyDef stored;
        { PlainFile reader(stored, name, CT_OPEN_RAW | CT_OPEN_TOLERANT_FLAG); }
        // The raw reader is already closed, so this reads what the definition kept. The count is
        // fatal because the loop below looks up each field number in both definitions.
        ASSERT_EQ(stored.fieldCount(), def.fieldCount());
        for (int32_t f = 1; f <= def.fieldCount(); ++f) {
            EXPECT_EQ(stored.getFldPhy(f)->name, def.getFldPhy(f)->name);
            EXPECT_EQ(stored.getFldPhy(f)->type, def.getFldPhy(f)->type);
            EXPECT_EQ(stored.getFldPhy(f)->length, def.getFldPhy(f)->length);
            EXPECT_EQ(stored.getFldPhy(f)->desc, def.getFldPhy(f)->desc);
        }
        ASSERT_EQ(stored.indexCount(), def.indexCount());
        for (int32_t k = 1; k <= def.indexCount(); ++k) {
            // Segments, attributes and condition text all have to survive, since a difference in
            // one of them would make the stored index another index than the program's.
            EXPECT_EQ(stored.getIndDef(k)->segs, def.getIndDef(k)->segs);
            EXPECT_EQ(stored.getIndDef(k)->attribs, def.getIndDef(k)->attribs);
            EXPECT_EQ(stored.getIndDef(k)->condExpr, def.getIndDef(k)->condExpr);
        }
    }
}

// Each row states which of the two indexes should hold it, and the record numbers collected from
// those flags are compared with what stepping through the index finds.
TEST_F(GLFilesTest, TheJournalsConditionalIndexesHoldExactlyTheirEntries) {
    addAccount("1010.00", 'A', 'D');
    struct Row {
        const char* transType;
        int32_t depositId;
        const char* recon;
        bool deposited, undeposited;
    };
    // A nonzero deposit number is enough for the deposited index, even for type P or a reconciled
    // entry. The undeposited one needs type R, no deposit and a blank RECON, so the third row is
    // in neither.
    const Row rows[] = {
        {"R", 0, "", false, true},  {"R", 5, "", true, false},  {"R", 0, "Y", false, false},
        {"P", 0, "", false, false}, {"P", 9, "Y", true, false}, {"R", 0, "", false, true},
    };
    std::vector<uint32_t> deposited, undeposited;
    for (const Row& r : rows) {
        JournalFileObj file(0);
        // Must come before the three fields below, because it initializes the whole record and
        // would wipe them.
        fillEntry(*file.jrnlRec(), "1010.00", day(4, 1, 11), 'D', 1.00);
        file.jrnlRec()->fldRef("TRANS_TYPE").cvtFromStr(r.transType);
        file.jrnlRec()->fldRef("DEPOSIT_ID").cvtFromStr(std::to_string(r.depositId).c_str());
        file.jrnlRec()->fldRef("RECON").cvtFromStr(r.recon);
        ASSERT_TRUE(file.addRecord());
        if (r.deposited) deposited.push_back(file.getCurrSeqNo());
        if (r.undeposited) undeposited.push_back(file.getCurrSeqNo());
    }
    JournalFileObj file(0);
    auto onIndex = [&](int k) {
        std::vector<uint32_t> out;
        file.setIndex(k);
        for (bool ok = file.stepRecord(CT_FIRST); ok; ok = file.stepRecord(CT_NEXT))
            out.push_back(file.getCurrSeqNo());
        // Stepping gives key order while the expected lists are in the order of adding; sorting by
        // record number leaves only membership to compare.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(onIndex(9), deposited);
    EXPECT_EQ(onIndex(10), undeposited);
}

TEST_F(GLFilesTest, AReportConfigurationIsOneFixedRecord) {
    // 267 is the full width of the text: two digits of number, one digit and the text make a
    // record of 270 bytes.
    const std::string full(267, 'x');
    {
        ConfigFileObj file("gl1\\K9ASCCFG.DAT", 0x1000);
        EXPECT_EQ(file.recordCount(), 0);
        file.rec()->number = 7;
        file.rec()->digit = 3;
        file.rec()->text = "Balance Sheet";
        file.writeRecord(1);
        EXPECT_EQ(file.recordCount(), 1);
    }
    // Read from the disk and not through the class: 7 is stored as "07", 3 as "3", and the text is
    // blank-padded to its width.
    EXPECT_EQ(fileBytes("gl1/K9ASCCFG.DAT"), "073" + padded("Balance Sheet", 267));
    {
        ConfigFileObj file("gl1\\K9ASCCFG.DAT", 0x1000);
        file.readRecord(1);
        EXPECT_EQ(file.rec()->number, 7);
        EXPECT_EQ(file.rec()->digit, 3);
        EXPECT_EQ(file.rec()->text, "Balance Sheet");
        file.rec()->text = full;
        // Writes over record 1 in place. The number and digit come from the read above, so only
        // the text may differ afterwards.
        file.writeRecord(1);
    }
    EXPECT_EQ(fileBytes("gl1/K9ASCCFG.DAT"), "073" + full);
    // One byte short and one byte over the 270 of a record. Neither counts as a record, so the
    // longer file is not taken for one record with a tail.
    for (size_t size : {269u, 271u}) {
        putFile("gl1/K9PENCFG.DAT", std::string(size, '1'));
        ConfigFileObj file("gl1\\K9PENCFG.DAT", 0x1000);
        EXPECT_EQ(file.recordCount(), 0) << size;
    }
}

}  // namespace
