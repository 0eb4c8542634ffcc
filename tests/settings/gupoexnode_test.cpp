// Settings nodes: paths that build their folder chains, finding a node's own
// record among records of folders of the same name, record numbers that went
// stale, names the file cannot hold, and where scopes 7 to 9 keep values.
#include "settings/gupoexnode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/gupoexdata.h"
#include "settings/gupoexfolder.h"
#include "settings_fixtures.h"

namespace {

using settingstest::SettingsTest;
using settingstest::StoredRec;

// Sees the links other objects break with it.
class Probe : public HvObjLink {
public:
    // Breaks reported with byOther zero are left out, so the list holds only links that were ended
    // from the other side.
    void onPostBreakLink(HvObjLink* other, int byOther) override {
        if (byOther) brokenBy.push_back(other);
    }
    // Kept for comparing addresses only. The object may be gone by the time a test looks at the
    // list, so these pointers must not be followed.
    std::vector<HvObjLink*> brokenBy;
};

TEST_F(SettingsTest, AValueBuiltFromAPathBuildsAndOwnsItsFolderChain) {
    // The last part of the path becomes the value's name and each part before it a folder, so
    // three parts give one value under two folders. The value lives on the heap because the test
    // deletes it itself further down.
    auto* value = new GupoExData<int32_t>(2, "Search|Index Date|COI fields rebuild", 5);
    EXPECT_EQ(value->name(), "COI fields rebuild");
    EXPECT_TRUE(value->ownsParent());
    GupoExFolder* indexDate = value->parent();
    ASSERT_NE(indexDate, nullptr);
    EXPECT_EQ(indexDate->name(), "Index Date");
    EXPECT_EQ(indexDate->scope(), 2);
    // parentPath() stops above the folder, while childPath() includes it. The second is the path
    // stored in the records of the folder's children, as the write below shows.
    EXPECT_EQ(indexDate->parentPath(), "Search");
    EXPECT_EQ(indexDate->childPath(), "Search|Index Date");
    GupoExFolder* search = indexDate->parent();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isRoot());
    EXPECT_EQ(search->name(), "Search");
    EXPECT_EQ(search->flags(), 0);
    EXPECT_EQ(value->getRoot(), search);
    EXPECT_EQ(indexDate->getRoot(), search);
    // A node that has a parent keeps it.
    EXPECT_FALSE(value->createParent(2, "Other|Place|Name"));
    EXPECT_EQ(value->parent(), indexDate);

    ASSERT_TRUE(value->write());
    // Only the value is stored; folders are written only when asked to.
    EXPECT_EQ(records(),
              (std::vector<StoredRec>{{2, "Index Date", "COI fields rebuild", "Search|Index Date", 3, "5"}}));
    // The number the file gave the record is the one the node must remember, so that later reads
    // and writes can go straight to it.
    const uint32_t seqNo = records()[0].seqNo;
    EXPECT_EQ(value->recordNo(), int32_t(seqNo));

    // Starts from 0, so the 5 expected below can only have come from the record.
    GupoExData<int32_t> again(2, "Search|Index Date|COI fields rebuild", 0);
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.value, 5);
    EXPECT_EQ(again.recordNo(), int32_t(seqNo));

    // Deleting the value deletes the chain it built, down to the root.
    Probe probe;
    // The probe hangs on the topmost folder. A deletion that stopped at "Index Date" would leave
    // its list empty.
    search->addLink(&probe);
    // From here on indexDate and search dangle too. The next check uses search as an address and
    // nothing more.
    delete value;
    EXPECT_EQ(probe.brokenBy, std::vector<HvObjLink*>{search});
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SettingsTest, AValueOfOnePartHasNeitherNameNorFolderAndTouchesNothing) {
    // With a single part there is nothing to split into folder and name, so the node stays without
    // both, and every read or write must fail.
    GupoExData<int32_t> lone(2, "Search", 1);
    EXPECT_EQ(lone.name(), "");
    EXPECT_EQ(lone.parent(), nullptr);
    EXPECT_FALSE(lone.ownsParent());
    EXPECT_FALSE(lone.write());
    EXPECT_FALSE(lone.read());
    EXPECT_EQ(lone.getRoot(), nullptr);
    GupoExData<bool> empty(2, "", true);
    EXPECT_FALSE(empty.write());
    // The refused calls must not even create the settings file.
    EXPECT_FALSE(fileExists());
}

TEST_F(SettingsTest, AFolderThatDoesNotBelongToItsParentIsLetGoAndNotDeleted) {
    // This folder is a local object, so a child that deleted it along with itself would destroy it
    // twice.
    GupoExFolder folder(3, "Kept", 0);
    Probe probe;
    folder.addLink(&probe);
    // With a folder as first argument, the last argument is the record number, with -1 for none
    // known. In the form that takes a scope and a path it is the start value.
    auto* child = new GupoExData<int32_t>(&folder, "Count", -1);
    EXPECT_EQ(child->parent(), &folder);
    EXPECT_FALSE(child->ownsParent());
    EXPECT_EQ(folder.children(), std::vector<GupoExNode*>{child});
    delete child;
    // The child takes itself off the list as it dies; otherwise the folder would be left holding a
    // dangling pointer.
    EXPECT_TRUE(folder.children().empty());
    EXPECT_TRUE(probe.brokenBy.empty());
    EXPECT_TRUE(folder.isValid());
}

TEST_F(SettingsTest, EveryNodeReportsTheOneRunTimeClassOfSettingsNodes) {
    GupoExFolder folder(3, "Kind", 0);
    GupoExData<bool> flag("Flag", true);
    GupoExData<std::string> text("Text", "");
    Probe other;
    for (const HvObjLink* node : std::vector<const HvObjLink*>{&folder, &flag, &text}) {
        // Nodes of different value types, and folders too, answer with the same class name.
        // Telling a string node from a bool node therefore takes typeCode() or a dynamic_cast.
        EXPECT_STREQ(node->GetRuntimeClass()->className, "GupoExNode");
        EXPECT_TRUE(node->IsKindOf(HvObjLink::GetThisClass()));
    }
    EXPECT_EQ(GupoExNode::GetThisClass()->creator, nullptr);
    EXPECT_FALSE(other.IsKindOf(GupoExNode::GetThisClass()));
    // fromLink() is a checked downcast: null for a link of another class, the same object for a
    // settings node.
    EXPECT_EQ(GupoExNode::fromLink(&other), nullptr);
    EXPECT_EQ(GupoExNode::fromLink(&flag), &flag);
}

TEST_F(SettingsTest, TwoFoldersOfTheSameNameFindTheirOwnChildren) {
    // Written in this order, the record of "Mail|General" comes first in the
    // index; the other folder must pass over it.
    for (const char* path : {"Mail|General", "Fax|General"}) {
        // Nothing here calls write(). These two flags make the folder store its child by the time
        // the loop body ends.
        GupoExFolder general(3, path, GUPO_WRITE | GUPO_WRITE_CHILDREN);
        auto* server = new GupoExData<std::string>("Server", std::string(path) + " server");
        ASSERT_TRUE(general.addChild(server));
    }
    // Both records agree in scope, folder name and value name. Only the full path in the fourth
    // field tells them apart.
    const std::vector<StoredRec> servers = named("Server");
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0], (StoredRec{3, "General", "Server", "Mail|General", 1, "Mail|General server"}));
    EXPECT_EQ(servers[1], (StoredRec{3, "General", "Server", "Fax|General", 1, "Fax|General server"}));

    // "Fax|General" is the telling case: a search by scope, folder name and value name meets the
    // Mail record first, and accepting it would give "Mail|General server".
    for (const char* path : {"Fax|General", "Mail|General"}) {
        SCOPED_TRACE(path);
        // A node that knows no record number goes through the index.
        GupoExFolder general(3, path, 0);
        auto* server = new GupoExData<std::string>("Server", "");
        ASSERT_TRUE(general.addChild(server));
        ASSERT_TRUE(server->read());
        EXPECT_EQ(server->value, std::string(path) + " server");
        // And a folder reading its child list finds it too.
        GupoExFolder read(3, path, GUPO_READ | GUPO_READ_CHILDREN);
        // The folder built this node itself from the stored record, so the cast also checks that
        // type code 1 produced a string node.
        auto* listed = dynamic_cast<GupoExData<std::string>*>(read.findChild("Server", false));
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->value, std::string(path) + " server");
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SettingsTest, AStaleRecordNumberSendsTheSearchBackToTheIndex) {
    // Port sits in the same scope and folder as Server, so a check of those two alone would not
    // notice that its number is the wrong one.
    const uint32_t other = plant({3, "OutgoingSettings", "Port", "SMTP|OutgoingSettings", 3, "25"});
    const uint32_t first =
        plant({3, "OutgoingSettings", "Server", "SMTP|OutgoingSettings", 1, "old.example.com"});
    {
        // The number now belongs to another record of the folder.
        GupoExFolder folder(3, "SMTP|OutgoingSettings", 0);
        auto* server = new GupoExData<std::string>(&folder, "Server", int32_t(other));
        // The record under the remembered number has to be compared with the node's own name
        // before it is believed. Trusting the number would yield "25", the port.
        ASSERT_TRUE(server->read());
        EXPECT_EQ(server->value, "old.example.com");
        EXPECT_EQ(server->recordNo(), int32_t(first));
    }
    // The record was replaced by another program: deleted, added again.
    const uint32_t second =
        plant({3, "OutgoingSettings", "Server", "SMTP|OutgoingSettings", 1, "new.example.com"});
    // The old record goes only after the new one was added, so both existed at once and their
    // numbers must differ.
    remove(first);
    {
        GupoExFolder folder(3, "SMTP|OutgoingSettings", 0);
        // This time the number leads to no record at all, and the search must fall back to the
        // index just the same.
        auto* server = new GupoExData<std::string>(&folder, "Server", int32_t(first));
        ASSERT_TRUE(server->read());
        EXPECT_EQ(server->value, "new.example.com");
        EXPECT_EQ(server->recordNo(), int32_t(second));
    }
    {
        // Written under a stale number, the setting's record is rewritten;
        // nothing is added.
        GupoExFolder folder(3, "SMTP|OutgoingSettings", 0);
        auto* server = new GupoExData<std::string>(&folder, "Server", int32_t(other));
        server->value = "mail.example.com";
        // Updating whatever lies under the remembered number would overwrite Port with the server
        // name. The checks after this block see to it that Port still holds "25".
        ASSERT_TRUE(server->write());
        EXPECT_EQ(server->recordNo(), int32_t(second));
    }
    const std::vector<StoredRec> all = records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (StoredRec{3, "OutgoingSettings", "Port", "SMTP|OutgoingSettings", 3, "25"}));
    EXPECT_EQ(all[1],
              (StoredRec{3, "OutgoingSettings", "Server", "SMTP|OutgoingSettings", 1, "mail.example.com"}));
    // The unchanged number shows that the record was updated in place and not deleted and added
    // anew.
    EXPECT_EQ(all[1].seqNo, second);
}

TEST_F(SettingsTest, ANameTheFileWouldCutIsRefusedAndAddsNothing) {
    const std::string forty = "Conflict of interest index rebuild dates";
    // The cut falls inside "rebuild" and leaves "Conflict of interest index rebu". It must not
    // fall on a blank, since a name ending in one is refused for that reason alone.
    const std::string thirtyOne = forty.substr(0, 31);
    struct Case {
        const char* what;
        std::string folderPath;
        std::string name;
        // True where the folder's own name is at fault. In the other rows only the value's name
        // is, and the folder's own write is not tried.
        bool folderRefused;
    };
    // A record holds the name of the value and the name of its folder, so either one can make it
    // impossible to find again. A blank at the end counts as a loss just as too many characters
    // do.
    const Case refused[] = {
        {"a name of 40 characters", "SMTP|OutgoingSettings", forty, false},
        {"a name ending in a blank", "SMTP|OutgoingSettings", "Server ", false},
        {"a holding folder of 40 characters", "SMTP|" + forty, "Server", true},
        {"a holding folder ending in a blank", "SMTP|Outgoing ", "Server", true},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        GupoExFolder folder(3, c.folderPath, 0);
        auto* value = new GupoExData<std::string>(&folder, c.name, -1);
        value->value = "mail.example.com";
        // Each write would add another record that is never found again.
        EXPECT_FALSE(value->write());
        EXPECT_FALSE(value->write());
        EXPECT_FALSE(value->read());
        // A refused write must leave the node without a record number, since no record stands
        // behind it.
        EXPECT_EQ(value->recordNo(), -1);
        // Nor does a folder store its own record under such a name.
        if (c.folderRefused) {
            EXPECT_FALSE(folder.writeBack());
        }
    }
    // Checked once after all the cases, so it covers the repeated value writes and the folders'
    // own writes together.
    EXPECT_EQ(records(), std::vector<StoredRec>{});

    // Thirty-one characters are kept whole.
    GupoExFolder folder(3, "SMTP|OutgoingSettings", 0);
    auto* value = new GupoExData<std::string>(&folder, thirtyOne, -1);
    value->value = "kept";
    ASSERT_TRUE(value->write());
    GupoExFolder again(3, "SMTP|OutgoingSettings", 0);
    // Knows no record number, so it has to find the record by its name; that works only if all 31
    // characters were stored.
    auto* back = new GupoExData<std::string>(&again, thirtyOne, -1);
    ASSERT_TRUE(back->read());
    EXPECT_EQ(back->value, "kept");
    EXPECT_EQ(records().size(), 1u);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SettingsTest, ARecordOfAnUnknownValueTypeCannotBeRead) {
    plant({3, "General", "Odd", "Mail|General", 7, "7"});
    GupoExFolder folder(3, "Mail|General", 0);
    auto* odd = new GupoExData<std::string>(&folder, "Odd", -1);
    odd->value = "as it was";
    EXPECT_FALSE(odd->read());
    // The failed read must leave the node as it was: neither the text "7" nor the type code 7 of
    // the record may get into it.
    EXPECT_EQ(odd->value, "as it was");
    EXPECT_EQ(odd->typeCode(), GUPO_STRING);
}

TEST(GupoAddressing, RegistryPathsNameRootKeyAndSubKey) {
    struct Case {
        const char* path;
        bool ok;
        // Compared only in rows that succeed; the refused rows leave it at its zero value.
        GupoRootKey root;
        const char* subKey;
    };
    // Root keys match in short or long form and in any case, and the remaining bars turn into
    // backslashes. "default" stands for one fixed key and takes no further parts. A root key
    // without a sub-key is refused, with or without a bar after it.
    const Case cases[] = {
        {"hkcu|Software|Tools", true, GupoRootKey::CurrentUser, "Software\\Tools"},
        {"HKEY_CURRENT_USER|Software", true, GupoRootKey::CurrentUser, "Software"},
        {"HKCR|.txt", true, GupoRootKey::ClassesRoot, ".txt"},
        {"Hkey_Classes_Root|CLSID|x", true, GupoRootKey::ClassesRoot, "CLSID\\x"},
        {"HKLM|Software|HVI|Server", true, GupoRootKey::LocalMachine, "Software\\HVI\\Server"},
        {"HKEY_LOCAL_MACHINE|System", true, GupoRootKey::LocalMachine, "System"},
        {"HKU|.DEFAULT|Control Panel", true, GupoRootKey::Users, ".DEFAULT\\Control Panel"},
        {"HKEY_USERS|S-1-5-18", true, GupoRootKey::Users, "S-1-5-18"},
        {"default", true, GupoRootKey::LocalMachine, "Software\\HVI"},
        {"DEFAULT", true, GupoRootKey::LocalMachine, "Software\\HVI"},
        {"HKCU", false, {}, ""},
        {"HKCU|", false, {}, ""},
        {"HKCC|Software", false, {}, ""},
        {"Software|HVI", false, {}, ""},
        {"default|Sub", false, {}, ""},
        {"", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        GupoRootKey root = GupoRootKey::Users;
        // A marker that shows whether a refused path touched the output.
        std::string subKey = "unchanged";
        ASSERT_EQ(gupoRegistryKey(c.path, &root, &subKey), c.ok);
        if (c.ok) {
            EXPECT_EQ(root, c.root);
            EXPECT_EQ(subKey, c.subKey);
        } else {
            EXPECT_EQ(subKey, "unchanged");
        }
    }
    // The name given back is the long form, even for a root key that a path may write as "HKCU".
    EXPECT_STREQ(gupoRootKeyName(GupoRootKey::ClassesRoot), "HKEY_CLASSES_ROOT");
    EXPECT_STREQ(gupoRootKeyName(GupoRootKey::CurrentUser), "HKEY_CURRENT_USER");
    EXPECT_STREQ(gupoRootKeyName(GupoRootKey::LocalMachine), "HKEY_LOCAL_MACHINE");
    EXPECT_STREQ(gupoRootKeyName(GupoRootKey::Users), "HKEY_USERS");
}

TEST(GupoAddressing, ScopesSevenToNinePlaceValuesInTheIniFileOrTheRegistry) {
    struct Case {
        int scope;
        const char* path;
        bool ok;
        bool registry;
        // A place has either a section or a sub-key. The one that does not apply is expected to be
        // empty.
        const char* section;
        const char* subKey;
    };
    // The same path can be good in one scope and bad in another: "Display" is a section for 7 and
    // 8, but for 9 it names no root key. Scopes outside 7 to 9 have no outside place at all.
    const Case cases[] = {
        {7, "Display", true, false, "Display", ""},
        {8, "Display", true, false, "Display", ""},
        {7, "Display|Colors", false, false, "", ""},
        {9, "default", true, true, "", "Software\\HVI"},
        {9, "HKCU|Software|Tools", true, true, "", "Software\\Tools"},
        {9, "Display", false, false, "", ""},
        {6, "Display", false, false, "", ""},
        {-1, "Display", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scope) + " " + c.path);
        GupoOutsidePlace place;
        // Serves both outcomes: a refusal must leave the marker standing, while a registry place
        // must clear it, because its expected section is empty.
        place.section = "unchanged";
        ASSERT_EQ(gupoOutsidePlace(c.scope, c.path, &place), c.ok);
        if (!c.ok) {
            EXPECT_EQ(place.section, "unchanged");
            continue;
        }
        EXPECT_EQ(place.registry, c.registry);
        EXPECT_EQ(place.section, c.section);
        EXPECT_EQ(place.subKey, c.subKey);
    }
    std::string section;
    EXPECT_TRUE(gupoIniSection("Display", &section));
    EXPECT_EQ(section, "Display");
    // Sections do not nest, so a path with a second part has no section; gupoOutsidePlace()
    // refuses the same path above.
    EXPECT_FALSE(gupoIniSection("Display|Colors", &section));
}

}  // namespace
