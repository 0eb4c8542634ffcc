// The practice-management file framework: the side files kept in step with
// every add, update and delete, the header flags of secured and inactive
// clients, the visibility of secured clients' records and the record-filter
// header.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "practice/kqcatalogview.h"
#include "practice/kqfile.h"
#include "practice/kqsysfiles.h"
#include "practice_fixtures.h"
#include "records/errlist.h"
#include "records/textflds.h"
#include "settings/hvemxref.h"

namespace practicetest {
namespace {

// Writes records through case-related and client files, then reads back what the framework left
// beside them: contact cross-references, header flags, history entries, e-mail references and
// calls of the conflict-index upkeep. Side files are read through file objects of their own, so
// the checks see stored data and not the writer's buffer. Helpers copy side records into plain
// structs or strings, which lets a whole side file be compared with a literal list in reading
// order. An update follows the sequence lockRecord, change the fields of rec(), updateRecord,
// unlockRecord. Hooks replaced by a test are put back at its end.
struct XrefEntry {
    uint32_t rpSeqNo;
    std::string clientId;
    std::string aop;
    std::string file;
    int fieldNo;
    uint32_t fileSeqNo;
    bool operator==(const XrefEntry&) const = default;
};
// gtest finds PrintTo through the argument's namespace, so it has to stay beside XrefEntry;
// without it a mismatch would show the struct as raw bytes.
void PrintTo(const XrefEntry& e, std::ostream* os) {
    *os << "{" << e.rpSeqNo << ",'" << e.clientId << "'," << e.aop << "," << e.file << "," << e.fieldNo << ","
        << e.fileSeqNo << "}";
}

// Opens the cross-reference file anew at each call, so it shows the state after the latest write.
// Entries come in the order of the file's current index, and the expected lists depend on that
// order. A number field without digits makes stoul or stoi throw, which fails the test.
std::vector<XrefEntry> xrefEntries() {
    KQRPXrefFileObj xref(0);
    std::vector<XrefEntry> out;
    for (bool more = xref.stepRecord(CT_FIRST); more; more = xref.stepRecord(CT_NEXT)) {
        CtRecObj& r = *xref.rec();
        if (text(r, "AOP_ID") != "ESTATE") continue;  // the client file keeps entries of its own
        out.push_back({uint32_t(std::stoul(text(r, "RP_Seq_No"))), text(r, "Client_ID"), text(r, "AOP_ID"),
                       text(r, "File_ID"), std::stoi(text(r, "Field_No")),
                       uint32_t(std::stoul(text(r, "File_Seq_No")))});
    }
    return out;
}

struct HistoryEntry {
    std::string aop, file, seq, type, field, old;
    bool operator==(const HistoryEntry&) const = default;
};
void PrintTo(const HistoryEntry& e, std::ostream* os) {
    *os << "{" << e.aop << "," << e.file << "," << e.seq << "," << e.type << "," << e.field << "," << e.old
        << "}";
}

// Sends the id through a ClientIdFld and back, so that an expected id has the same form as one
// read from a record, whatever client-id format is in force.
std::string trimmedId(const char* id) {
    ClientIdFld f(id);
    return f.cvtToStr();
}

class KQFileTest : public PracticeFolderTest {};

TEST_F(KQFileTest, CrossReferenceFollowsClientAndContactFieldsThroughAddUpdateDelete) {
    addClient("100", false, false);
    const uint32_t smith = addContact("SMITH");
    KQCaseRelFileObj wills(1, 0, 0);
    ASSERT_TRUE(wills.isOpen());
    ASSERT_NE(wills.xrefFile(), nullptr);
    // r and party refer into the file object's own record and are used again for each later
    // change, so the steps below build on one another.
    CtRecObj& r = *wills.rec();
    r.initializeRecord();
    r.fldRef("Client_ID").cvtFromStr("100");
    auto& party = dynamic_cast<RelPtyFld&>(r.fldRef("Party"));
    party.isLookup(false);
    party.cvtFromStr("Someone unlisted");
    ASSERT_TRUE(wills.addRecordPF());
    const uint32_t seq = wills.getCurrSeqNo();
    const std::string id = trimmedId("100");
    // Free text names no contact: only the client id is cross-referenced.
    EXPECT_EQ(xrefEntries(), (std::vector<XrefEntry>{{0, id, "ESTATE", "WILLS", 1, seq}}));

    // The contact field now names a known contact: its entry carries the
    // contact's sequence number.
    ASSERT_TRUE(wills.lockRecord(0));
    party.isLookup(true);
    party.cvtFromStr("SMITH");
    ASSERT_TRUE(wills.updateRecord());
    wills.unlockRecord();
    EXPECT_EQ(xrefEntries(), (std::vector<XrefEntry>{{0, id, "ESTATE", "WILLS", 1, seq},
                                                     {smith, id, "ESTATE", "WILLS", 2, seq}}));

    // A contact that does not exist takes its entry away.
    ASSERT_TRUE(wills.lockRecord(0));
    // The lookup switch is still on from the previous update, so this name is looked up; as free
    // text it would not exercise the missing contact.
    party.cvtFromStr("NOBODY");
    ASSERT_TRUE(wills.updateRecord());
    wills.unlockRecord();
    EXPECT_EQ(xrefEntries(), (std::vector<XrefEntry>{{0, id, "ESTATE", "WILLS", 1, seq}}));

    ASSERT_TRUE(wills.lockRecord(0));
    ASSERT_TRUE(wills.deleteRecord());
    // The client entry, which outlived the change of contact, goes with the record, so nothing is
    // left pointing at a sequence number that is gone.
    EXPECT_TRUE(xrefEntries().empty());
    EXPECT_TRUE(handler_.reports.empty());
}

// Presetting the header flags before the add tells recomputed flags from flags left alone. Client
// 300 starts with the secure bit and ends at 0, so a stale bit is cleared; client 100 starts at 0
// and gains it. The two switches of addClient show up as the secure and the inactive bit.
TEST_F(KQFileTest, HeaderFlagsComeFromTheRecordsClient) {
    addClient("100", true, false);
    addClient("200", true, true);
    addClient("300", false, false);
    struct Case {
        const char* clientId;
        int32_t before;
        int32_t expected;
    };
    const Case cases[] = {
        {"100", 0, KQ_HDR_SECURE_CLIENT},
        {"200", 0, KQ_HDR_SECURE_CLIENT | KQ_HDR_INACTIVE_CLIENT},
        {"300", KQ_HDR_SECURE_CLIENT, 0},
        {"999", KQ_HDR_INACTIVE_CLIENT, KQ_HDR_INACTIVE_CLIENT},  // unknown client: kept
        {"", KQ_HDR_SECURE_CLIENT, 0},                            // no client: none
    };
    // Some of these records belong to secured clients, which a user without the privilege may not
    // be shown when they are read back.
    gv->gvPrivilegedUser = 1;
    KQCaseRelFileObj wills(1, 0, 0);
    ASSERT_TRUE(wills.isOpen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientId);
        CtRecObj& r = *wills.rec();
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr(c.clientId);
        r.hdrFlags(c.before);
        ASSERT_TRUE(wills.addRecordPF());
        const uint32_t seq = wills.getCurrSeqNo();
        // Empties the buffer before the read, so that the flags compared come from the file and
        // not from the record just written.
        wills.clearRecord();
        ASSERT_TRUE(wills.readSeqNo(seq));
        EXPECT_EQ(wills.rec()->hdrFlags(), c.expected);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQFileTest, ASecuredClientsRecordIsSeenOnlyByThoseTheCacheAllows) {
    addClient("100", true, false);
    addClient("300", false, false);
    {
        gv->gvPrivilegedUser = 1;
        KQCaseRelFileObj wills(1, 0, 0);
        for (const char* id : {"100", "300"}) {
            wills.rec()->initializeRecord();
            wills.rec()->fldRef("Client_ID").cvtFromStr(id);
            ASSERT_TRUE(wills.addRecordPF());
        }
    }
    // Builds a new file object at each call, so that the user, the privilege and the cache in
    // force at that moment apply.
    auto visible = [] {
        KQCaseRelFileObj wills(1, 0, 0);
        std::vector<std::string> ids;
        for (bool more = wills.stepRecord(CT_FIRST); more; more = wills.stepRecord(CT_NEXT))
            ids.push_back(text(*wills.rec(), "Client_ID"));
        return ids;
    };
    const std::string secured = trimmedId("100");
    const std::string open = trimmedId("300");

    EXPECT_EQ(visible(), (std::vector<std::string>{secured, open}));  // privileged
    gv->gvPrivilegedUser = 0;
    EXPECT_EQ(visible(), (std::vector<std::string>{open}));  // no cache: hidden

    class Cache : public SecureClientCache {
    public:
        std::string allowedFor;
        std::string id;
        void loadCacheFromFile(const std::string& user) override {
            // Any other user gets no id added, and a secured client whose id was not added stays
            // hidden.
            if (user == allowedFor) addValidClient(id, user);
        }
    } cache;
    cache.id = secured;
    cache.allowedFor = "ANNA";
    SecureClientCache* before = setKQSecureClientCache(&cache);
    // gvUserId has not been set in this test, so this line relies on the fixture's user being
    // ANNA.
    EXPECT_EQ(visible(), (std::vector<std::string>{secured, open}));
    // The same cache object stays installed while the user changes: what was loaded for ANNA must
    // not serve BOB.
    gv->gvUserId = "BOB";
    EXPECT_EQ(visible(), (std::vector<std::string>{open}));
    // The hook holds the address of a local object, so it has to be taken out before the function
    // returns.
    setKQSecureClientCache(before);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQFileTest, RecordHistoryIsKeptOnlyForAuditedFieldsWithTheSwitchOn) {
    addClient("100", false, false);
    gv->gvPrivilegedUser = 1;
    {
        // The switch is set before the file object is built, and the mode is read from that new
        // object; the block ends this object before the switch is turned on for the next.
        globalsKQ().recordHistory = 0;
        KQCaseRelFileObj wills(1, 0, 0);
        EXPECT_EQ(wills.auditMode(), KQ_AUDIT_NONE);
        EXPECT_EQ(wills.auditFile(), nullptr);
    }
    globalsKQ().recordHistory = 1;
    KQCaseRelFileObj wills(1, 0, 0);
    ASSERT_EQ(wills.auditMode(), KQ_AUDIT_HISTORY);
    CtRecObj& r = *wills.rec();
    r.initializeRecord();
    r.fldRef("Client_ID").cvtFromStr("100");
    r.fldRef("Notes").cvtFromStr("first");
    ASSERT_TRUE(wills.addRecordPF());
    const uint32_t seq = wills.getCurrSeqNo();
    ASSERT_TRUE(wills.lockRecord(0));
    r.fldRef("Notes").cvtFromStr("second");
    ASSERT_TRUE(wills.updateRecord());
    wills.unlockRecord();
    ASSERT_TRUE(wills.lockRecord(0));
    ASSERT_TRUE(wills.deleteRecord());

    std::vector<HistoryEntry> entries;
    KQAuditFileObj history(0);
    for (bool more = history.stepRecord(CT_FIRST); more; more = history.stepRecord(CT_NEXT)) {
        CtRecObj& h = *history.rec();
        entries.push_back({text(h, "AOP_ID"), text(h, "File_ID"), text(h, "File_Seq_No"),
                           text(h, "Audit_Type"), text(h, "Field_Name"), text(h, "Old_Value")});
    }
    // Type "2" is the add, with neither field name nor old value. Type "3" is the change and keeps
    // "first", the value that was replaced; the new value "second" does not appear in the entry.
    const std::string s = std::to_string(seq);
    // An add and the changed audited field; a delete writes nothing in this mode.
    EXPECT_EQ(entries, (std::vector<HistoryEntry>{{"ESTATE", "WILLS", s, "2", "", ""},
                                                  {"ESTATE", "WILLS", s, "3", "Notes", "first"}}));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQFileTest, AtTheHistoryLimitEachWriteRemovesOneOldestEntry) {
    addClient("100", false, false);
    gv->gvPrivilegedUser = 1;
    // With a limit of 0 the history counts as full from the start. The check of the mode below
    // makes sure that history is being kept at all, so a short list cannot come from a
    // switched-off history.
    globalsKQ().recordHistoryLimitMb = 0;
    KQCaseRelFileObj wills(1, 0, 0);
    ASSERT_EQ(wills.auditMode(), KQ_AUDIT_HISTORY);
    std::vector<uint32_t> seqs;
    // The second add writes its entry and drops that of the first, the third drops that of the
    // second, so three adds leave one entry. Removing one entry per write keeps a full history at
    // a steady size and does not empty it.
    for (int i = 0; i < 3; ++i) {
        wills.rec()->initializeRecord();
        wills.rec()->fldRef("Client_ID").cvtFromStr("100");
        ASSERT_TRUE(wills.addRecordPF());
        seqs.push_back(wills.getCurrSeqNo());
    }
    std::vector<std::string> left;
    KQAuditFileObj history(0);
    for (bool more = history.stepRecord(CT_FIRST); more; more = history.stepRecord(CT_NEXT))
        left.push_back(text(*history.rec(), "File_Seq_No"));
    // Each add removed the one entry before it.
    EXPECT_EQ(left, (std::vector<std::string>{std::to_string(seqs.back())}));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQFileTest, FilterHeaderNamesTheClientIdFormatAndTheAddedLookupFiles) {
    gv->gvUserId = "ANNA";
    globalsKQ().clientIdFormat = 'A';
    globalsKQ().clientIdDecimals = 3;
    KQCaseRelFileObj wills(1, 0, 0);
    ASSERT_TRUE(wills.isOpen());
    // The qualified name calls the base class version past the override, which gives the header
    // without the practice part.
    const std::string base = wills.CtFileObj::getFilterHeader();
    ASSERT_EQ(base.back(), ']');
    // The closing bracket is cut off because the practice part is inserted before it.
    const std::string stem = base.substr(0, base.size() - 1);
    EXPECT_EQ(wills.getFilterHeader(), stem + "|ClientId=A,3]");

    // Added while wills is already open: the next header must show both files, so it cannot be
    // fixed at opening.
    catalog_->areas[0].files.push_back({"COURTS", "Courts", 9, std::make_unique<KQSysLUFileDefObj>(21)});
    catalog_->areas[0].files.push_back({"JUDGES", "Judges", 9, std::make_unique<KQSysLUFileDefObj>(22)});
    // The map holds pairs of number and file name with the byte 0xFF between pairs. The literal is
    // split after \xFF because a hex escape takes in every hex digit that follows, and "\xFF22"
    // would be read as one oversized character.
    EXPECT_EQ(wills.getFilterHeader(), stem +
                                           "|ClientId=A,3|LUFileMap=21,COURTS\xFF"
                                           "22,JUDGES]");
}

// Records each call of the conflict-index upkeep with the note of the record
// before the change.
struct UpkeepCall {
    std::string current;
    std::string previous;  // "-" for none
    bool operator==(const UpkeepCall&) const = default;
};
void PrintTo(const UpkeepCall& c, std::ostream* os) { *os << "{" << c.current << "," << c.previous << "}"; }
// Global because the updater is created through the installed maker and the test holds no pointer
// to it. It outlasts a test, so it is cleared before use.
std::vector<UpkeepCall> gUpkeepCalls;

class RecordingUpdater : public KQConflictUpdater {
public:
    void updateConflictIndexFiles(KQFileObj& file, CtRecObj* previous) override {
        // Copies the texts during the call, since both records may change afterwards. An add
        // passes no previous record, and "-" keeps that case apart from a record with an empty
        // note.
        gUpkeepCalls.push_back({text(*file.rec(), "Notes"), previous ? text(*previous, "Notes") : "-"});
    }
};

TEST_F(KQFileTest, ConflictUpkeepSeesTheRecordAsStoredBeforeAnUpdate) {
    addClient("100", false, false);
    gv->gvPrivilegedUser = 1;
    gUpkeepCalls.clear();
    KQConflictUpdaterMaker before = setKQConflictUpdaterMaker(
        []() -> std::unique_ptr<KQConflictUpdater> { return std::make_unique<RecordingUpdater>(); });
    // With 0 here the writes call the updater, and with 2 they do not. The change to 2 further
    // down takes effect on a file that is already open.
    globalsKQ().indexUpdateTypes[0] = 0;
    {
        KQCaseRelFileObj wills(1, 0, 0);
        CtRecObj& r = *wills.rec();
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr("100");
        r.fldRef("Notes").cvtFromStr("old words");
        ASSERT_TRUE(wills.addRecordPF());
        ASSERT_TRUE(wills.lockRecord(0));
        // Overwrites the current record in place, so by the time of updateRecord the buffer no
        // longer has the old note; the previous record handed to the updater must carry the stored
        // one.
        r.fldRef("Notes").cvtFromStr("new words");
        ASSERT_TRUE(wills.updateRecord());
        wills.unlockRecord();
        // With the upkeep switched off, updates leave the indexes alone.
        globalsKQ().indexUpdateTypes[0] = 2;
        ASSERT_TRUE(wills.lockRecord(0));
        r.fldRef("Notes").cvtFromStr("later words");
        ASSERT_TRUE(wills.updateRecord());
        wills.unlockRecord();
    }
    // Three writes lead to two calls: the add without a previous record, then the first update
    // with "old words" as the previous note. The change to "later words" leaves no trace.
    setKQConflictUpdaterMaker(before);
    EXPECT_EQ(gUpkeepCalls, (std::vector<UpkeepCall>{{"old words", "-"}, {"new words", "old words"}}));
    EXPECT_TRUE(handler_.reports.empty());
}

// A client file whose records carry an e-mail address, named by the client id.
class MailClientDef : public StandInClientDef {
public:
    void addFieldsIndexes() override {
        StandInClientDef::addFieldsIndexes();
        const FldRow mail[] = {{.name = "Email_Address", .desc = "E-mail", .type = EMAILADDR, .length = 101}};
        addFieldTable(*this, mail);
    }
};
class MailClientFile : public StandInClientFile {
public:
    using StandInClientFile::StandInClientFile;
    std::string getEmailKeyList() override { return "Client_ID"; }
};

TEST_F(KQFileTest, TheClientFileKeepsTheEmailCrossReferenceInStep) {
    gv->gvPrivilegedUser = 1;
    // Replaces both makers of the entry together, since the file object and its definition have to
    // agree on the added field. The former entry is kept so that it can be put back.
    KQShippedFile saved = setKQShippedFile(
        KQ_FILE_CLIENT, {[] { return std::unique_ptr<FileDefObj>(new MailClientDef()); },
                         [](uint32_t f) { return std::unique_ptr<CtFileObj>(new MailClientFile(f)); }});
    // Follows the swap, so that the catalogue takes the definition with the e-mail field.
    catalog_->renewDef(KQ_FILE_CLIENT);
    auto addresses = [] {
        EmailXRefFileObj xref(0);
        std::vector<std::string> out;
        for (bool more = xref.stepRecord(CT_FIRST); more; more = xref.stepRecord(CT_NEXT)) {
            EmailXRefRecObj& r = *xref.getEmailXRefRecObj();
            out.push_back(r.aopName() + "/" + r.aopFileName() + "/" + r.emailAddress());
        }
        return out;
    };
    {
        MailClientFile clients(0);
        ASSERT_NE(clients.emailXrefFile(), nullptr);
        CtRecObj& r = *clients.rec();
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr("100");
        r.fldRef("Email_Address").cvtFromStr("ann@example.com");
        ASSERT_TRUE(clients.addRecordPF());
        EXPECT_EQ(addresses(), (std::vector<std::string>{"KQSYSTEM/KQCLIENT/ann@example.com"}));
        ASSERT_TRUE(clients.lockRecord(0));
        r.fldRef("Email_Address").cvtFromStr("bea@example.com");
        ASSERT_TRUE(clients.updateRecord());
        clients.unlockRecord();
        // A list of one shows that the new address replaced the old and was not added beside it.
        EXPECT_EQ(addresses(), (std::vector<std::string>{"KQSYSTEM/KQCLIENT/bea@example.com"}));
        ASSERT_TRUE(clients.lockRecord(0));
        ASSERT_TRUE(clients.deleteRecord());
        EXPECT_TRUE(addresses().empty());
    }
    setKQShippedFile(KQ_FILE_CLIENT, std::move(saved));
    EXPECT_TRUE(handler_.reports.empty());
}

// A catalogue object answering under the catalogue's own names.
struct FakeItem {
    int32_t flags;
};
// KQCatalogAdapter is a template over the catalogue type, so matching member names are enough and
// no common base class is needed.
struct FakeList {
    FakeItem items[2] = {{67}, {81}};
    FakeItem user{0};
    int aopFileCnt(int area) { return area == 0 ? 2 : 0; }
    std::string aopName(int) { return "KQSYSTEM"; }
    std::string aopFileName(int, int no) { return no == 0 ? "KQCLIENT" : "KQJRNL"; }
    std::string aopFileTitle(int, int) { return "T"; }
    std::string aopFullName(int, int no) { return "KQSYSTEM\\" + aopFileName(0, no); }
    FileDefObj* aopFileDef(int, int) { return nullptr; }
    // Indexes the two items without a range check, so the adapter has to compare the number with
    // aopFileCnt first: number 2 would lie past the array.
    FakeItem* aopFile(int, int no) { return no == 1024 ? &user : &items[no]; }
    int aopFileNo(int, const std::string& name) { return name == "KQJRNL" ? 1 : -1; }
    std::string getDataRoot() { return "R\\"; }
};

TEST(KQCatalogAdapterTest, TheViewAnswersFromTheCatalogueObject) {
    FakeList list;
    KQCatalogAdapter<FakeList> view(list);
    EXPECT_EQ(view.aopFileFlags(0, 1), 81);
    EXPECT_EQ(view.aopFileFlags(0, 2), 0);  // beyond the area's files
    EXPECT_EQ(view.aopFileFlags(0, 1024), 0);
    // Area 1 has no files, so even number 0 gives 0 and not the 67 that this list holds for its
    // first item.
    EXPECT_EQ(view.aopFileFlags(1, 0), 0);
    EXPECT_EQ(view.aopFileNo(0, "KQJRNL"), 1);
    EXPECT_EQ(view.aopFullName(0, 0), "KQSYSTEM\\KQCLIENT");
    EXPECT_EQ(view.getDataRoot(), "R\\");
}

}  // namespace
}  // namespace practicetest
