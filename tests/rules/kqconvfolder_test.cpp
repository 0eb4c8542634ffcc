// The practice-management conversion over the builder's whole practice
// folder: every client and contact against the builder's tables, the import
// files, the attachment stores, the dump of the damaged contact, the
// cross-references, the search indexes, the feature reports, and a second run
// that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "kqconv_fixtures.h"
#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "rules/convrun.h"
#include "support/v15_file.h"
#include "engine/datafile.h"

namespace {

using kqtest::KQConvTest;
using testsupport::OpenFile;
using Record = std::map<std::string, std::string>;

// Every record of a data file by field name (virtual fields left out), with
// "#seq" its sequence number, in physical order.
std::vector<Record> records(const std::string& name) {
    std::vector<Record> out;
    genericFileDefMap().clearAll();
    {
        OpenFile f(name, nullptr);
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) {
            Record r;
            for (int i = 1; i <= f.fileDef()->fieldCount(); ++i) {
                const FldDefObj* fd = f.fileDef()->getFldPhy(i);
                if (!fd->isVirtual()) r[fd->name] = f.text(fd->name.c_str());
            }
            r["#seq"] = std::to_string(f.getCurrSeqNo());
            out.push_back(std::move(r));
        }
    }
    genericFileDefMap().clearAll();
    return out;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class KQFolderTest : public KQConvTest {
protected:
    void SetUp() override {
        KQConvTest::SetUp();
        v15::Options options;
        options.systems = {"Docketra"};
        options.practiceConversion = true;
        written = build(options);
        // The damaged contact's bytes as the file holds them.
        genericFileDefMap().clearAll();
        {
            OpenFile contacts("KQSYSTEM\\KQRELATE", nullptr, CT_OPEN_DATA_ONLY);
            contacts.setIndex(-1);
            contacts.clearRecord();
            while (contacts.stepRecord(CT_NEXT))
                if (contacts.getCurrSeqNo() == 0xFFFFFFFFu)
                    damaged =
                        std::string(contacts.rec()->bytes().substr(0, size_t(contacts.rec()->fixedLen())));
        }
        genericFileDefMap().clearAll();
        arc0 = bytesOf(native("KQArc0.dat"));
    }
    void convert() {
        stopPracticeLayer();
        ASSERT_TRUE(startPracticeLayer(""));
        KQConvManager manager(&left, &log(), &run, {}, &cleared);
        manager.convert();
        clientNames = manager.context().clientNameMap;
        contactNames = manager.context().contactNameMap;
    }

    v15::Written written;
    std::string damaged;
    std::string arc0;
    std::vector<std::string> left;
    ConvRunState run;
    bool cleared = false;
    RelPtyNameMap clientNames, contactNames;
};

// The highest sequence number among a file's records, and its counter.
std::pair<int64_t, int64_t> numbering(const std::string& name) {
    int64_t highest = 0, serial = -1;
    for (const Record& r : records(name)) highest = std::max<int64_t>(highest, std::stoll(r.at("#seq")));
    genericFileDefMap().clearAll();
    {
        OpenFile f(name, nullptr);
        if (f.isOpen()) f.engineFile()->getHeaderValue(engine::kHeaderSerial, &serial);
    }
    genericFileDefMap().clearAll();
    return {highest, serial};
}

TEST_F(KQFolderTest, ClientsContactsImportsStoresAndIndexesConvertAndASecondRunChangesNothing) {
    ASSERT_FALSE(damaged.empty());
    convert();

    // The damaged contact went to the first dump and nowhere else.
    EXPECT_EQ(bytesOf(native("corrupt000.txt")), damaged);
    const auto lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "*** Corrupt record removed from kqsystem\\kqrelate.  Contents were written to "
                         "corrupt000.txt ***"),
              1);
    for (const Record& c : records("kqsystem\\kqrelate")) EXPECT_NE(c.at("RP_Key"), "Broken/Record");
    ASSERT_EQ(features_.with(4006).size(), 1u);
    EXPECT_EQ(features_.with(4006)[0].texts[0], "kqsystem\\kqrelate");
    // KQArc1 and the lone index of KQArc3; KQArc0 is never counted.
    ASSERT_EQ(features_.with(4001).size(), 1u);
    EXPECT_EQ(features_.with(4001)[0].numbers[0], 2.0);
    EXPECT_FALSE(features_.with(4005).empty());

    // The damaged record's number does not stop the contacts the builder adds.
    const auto [highest, serial] = numbering("kqsystem\\kqrelate");
    EXPECT_EQ(serial, highest);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("could not be added"), std::string::npos) << line;

    // Every client against the builder's table.
    const std::vector<v15::Values>& old = written.isam.at("KQSYSTEM\\KQCLIENT");
    const std::vector<uint32_t>& oldSeq = written.seqNos.at("KQSYSTEM\\KQCLIENT");
    const auto clients = records("kqsystem\\kqclient");
    ASSERT_EQ(clients.size(), old.size());
    std::map<std::string, std::string> pages;
    for (size_t i = 0; i < old.size(); ++i) {
        const v15::Values& o = old[i];
        const Record& r = clients[i];
        const auto was = [&](const char* f) { return o.count(f) ? o.at(f) : std::string(); };
        SCOPED_TRACE(was("Client_ID"));
        ASSERT_EQ(r.at("#seq"), std::to_string(oldSeq[i]));
        EXPECT_EQ(r.at("Client_ID"), was("Client_ID"));
        for (const auto& [from, to] :
             std::vector<std::pair<const char*, const char*>>{{"Addr1", "Alt_Addr1"},
                                                              {"Addr2", "Alt_Addr2"},
                                                              {"Addr3", "Alt_Addr3"},
                                                              {"City", "Alt_City"},
                                                              {"Zip", "Alt_Zip"},
                                                              {"Country", "Alt_Country"},
                                                              {"Home_Phone", "Alt_Home_Phone"},
                                                              {"Cellular_Phone", "Alt_Cellular_Phone"},
                                                              {"Email_Address", "Alt_Email_Address"}})
            EXPECT_EQ(r.at(to), was(from)) << to;
        EXPECT_EQ(r.at("Alt_State"), longStateCode(was("State"), 30));
        const auto phone = [&](const char* p, const char* ext) {
            return trimmed(was(ext)).empty() ? was(p) : was(p) + "x" + was(ext);
        };
        EXPECT_EQ(r.at("Alt_Work_Phone"), phone("Phone", "Phone_Ext"));
        EXPECT_EQ(r.at("Alt_Work_Fax"), phone("Fax_Phone", "Fax_Phone_Ext"));
        EXPECT_EQ(r.at("Alt_Web_Page"), trimmed(was("Web_Page")));
        if (!trimmed(was("Web_Page")).empty()) pages[was("Client_ID")] = trimmed(was("Web_Page"));
        if (was("Secure_Client") == "Y") {
            EXPECT_EQ(r.at("Name"), was("Name"));
            EXPECT_EQ(r.at("Contact"), was("Contact"));
            continue;
        }
        if (auto it = clientNames.find(oldSeq[i]); it != clientNames.end()) {
            EXPECT_EQ(r.at("Name"), it->second.rpKey);
            const int addr = it->second.addrNo;
            EXPECT_EQ(r.at("Addr_No"), std::to_string(addr >= 1 && addr <= 3 ? addr : 4));
        }
        if (auto it = contactNames.find(oldSeq[i]); it != contactNames.end()) {
            EXPECT_EQ(r.at("Contact"), it->second.rpKey);
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(r.at("Phone" + std::to_string(p + 1) + "_Src"),
                          std::string(it->second.phoneFld[size_t(p)]));
            const int email = it->second.emailNo;
            EXPECT_EQ(r.at("Email_Addr_No"), std::to_string(email >= 1 && email <= 3 ? email : 1));
        }
    }
    EXPECT_EQ(run.clientWebPages, pages);

    // Only the firm's import definition lives on; its maps name the new fields.
    std::vector<std::string> definitions, maps;
    for (const Record& r : records("kqsystem\\kqimpdfn")) definitions.push_back(r.at("IMPORT_DEFINITION_NO"));
    for (const Record& r : records("kqsystem\\kqimptfm"))
        maps.push_back(r.at("IMPORT_DEFINITION_NO") + ":" + r.at("KQ_FIELD_IDX") + ":" + r.at("KQ_FIELD_ID"));
    EXPECT_EQ(definitions, std::vector<std::string>{"1001"});
    std::sort(maps.begin(), maps.end());
    EXPECT_EQ(maps, (std::vector<std::string>{"1001:1:RP_Key", "1001:2:Addr1_State", "1001:3:Work_Fax",
                                              "1001:4:Addr2_Line1", "1003:1:Zip"}));

    // The store is copied as it was; KQArc0 is left alone.
    const auto store = records("kqarc1");
    ASSERT_EQ(store.size(), written.isam.at("KQArc1").size());
    for (size_t i = 0; i < store.size(); ++i)
        for (const auto& [field, value] : written.isam.at("KQArc1")[i])
            EXPECT_EQ(store[i].at(field), value) << field;
    EXPECT_EQ(bytesOf(native("KQArc0.dat")), arc0);

    // The search indexes of a version-15 catalogue are gone; the old e-mail
    // cross-references are not carried.
    EXPECT_TRUE(cleared);
    for (const char* f :
         {"KQSYSTEM\\COIMAIN.IDX", "KQSYSTEM\\COIPHON.IDX", "KQSYSTEM\\COIMAINW.IDX",
          "KQSYSTEM\\COIPHONW.IDX", "KQSYSTEM\\DOCIDX\\DOCS.IDX", "KQSYSTEM\\DOCIDX\\WORDS.DAT"})
        EXPECT_FALSE(hvFileExists(f)) << f;
    for (const Record& r : records("hvemxref"))
        for (const auto& [field, value] : r) EXPECT_NE(value, "old@acme.com");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Complete");

    // The cross-references: one per client id, and one per contact field that
    // names a contact, but not a secured client's name and contact.
    std::map<std::string, uint32_t> contactSeq;
    for (const Record& c : records("kqsystem\\kqrelate"))
        contactSeq[c.at("RP_Key")] = uint32_t(std::stoul(c.at("#seq")));
    std::multiset<std::string> expectedXref;
    KQFileListObj* list = kqFileList();
    ASSERT_NE(list, nullptr);
    for (int32_t area = 0; area < list->aopCount(); ++area) {
        for (int32_t no = 0; no < list->aopFileCnt(area); ++no) {
            const std::string name = list->aopFullName(area, no);
            if (!hvFileExists(name + ".dat")) continue;
            const std::string aop = list->aopName(area), file = list->aopFileName(area, no);
            struct Field {
                int32_t no;
                std::string name;
                int32_t type;
            };
            std::vector<Field> fields;
            bool hasId = false;
            genericFileDefMap().clearAll();
            {
                OpenFile f(name, nullptr);
                ASSERT_TRUE(f.isOpen()) << name;
                const FldDefObj* idDef = f.fileDef()->searchFldName("Client_ID");
                hasId = idDef && idDef->type == CLIENTID;
                for (int32_t n : f.fileDef()->getClientFldNos()) {
                    const FldDefObj* fd = f.fileDef()->getFldPhy(n);
                    if (!fd->isVirtual()) fields.push_back({n, fd->name, fd->type});
                }
            }
            genericFileDefMap().clearAll();
            for (const Record& r : records(name)) {
                const bool secured = file == "KQCLIENT" && r.at("Secure_Client") == "Y";
                for (const Field& fd : fields) {
                    if (r.at(fd.name).empty()) continue;
                    uint32_t rp = 0;
                    if (fd.type == RELPTY) {
                        if (secured && (fd.name == "Name" || fd.name == "Contact")) continue;
                        auto it = contactSeq.find(r.at(fd.name));
                        if (it == contactSeq.end()) continue;
                        rp = it->second;
                    }
                    expectedXref.insert(std::to_string(rp) + "|" + (hasId ? r.at("Client_ID") : "") + "|" +
                                        aop + "|" + file + "|" + std::to_string(fd.no) + "|" + r.at("#seq"));
                }
            }
        }
    }
    EXPECT_EQ(kqtest::xrefRecords(), expectedXref);
    // Nothing in the run is a consistency failure.
    for (const auto& report : handler_.reports) ADD_FAILURE() << report.code << " " << report.message;

    // A second run: no record changes, the same cross-references, no dump.
    std::map<std::string, std::vector<Record>> before;
    for (const char* f : {"kqsystem\\kqclient", "kqsystem\\kqrelate", "litig\\litcase", "kqsystem\\kqimpdfn",
                          "kqsystem\\kqimptfm", "kqarc1"})
        before[f] = records(f);
    // The e-mail cross-references are the same records, in whatever order they were added.
    const auto emailEntries = [] {
        std::multiset<Record> out;
        for (Record r : records("hvemxref")) {
            r.erase("#seq");
            out.insert(r);
        }
        return out;
    };
    const auto email = emailEntries();
    EXPECT_FALSE(email.empty());
    const auto xref = kqtest::xrefRecords();
    EXPECT_FALSE(xref.empty());
    convert();
    for (const auto& [f, recs] : before) EXPECT_EQ(records(f), recs) << f;
    EXPECT_EQ(emailEntries(), email);
    EXPECT_EQ(kqtest::xrefRecords(), xref);
    EXPECT_FALSE(exists("corrupt001.txt"));
    EXPECT_EQ(features_.with(4006).size(), 1u);
}

}  // namespace
