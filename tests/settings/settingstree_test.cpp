/*
 * Exercises the settings tree through its blob of little-endian integers and counted names,
 * written as hex text. Tests build nodes by hand or spell blobs out digit by digit, read them
 * through Tree, and compare what render, childNames or textOf gives back. The folder tests work on
 * two layers: nodes, which hold the data, and Folder handles, which are bound to nodes and can be
 * deleted without harm to them. Where a test expects reports, its recording handler has to be in
 * place before the call that raises them. The last test feeds random and damaged texts through the
 * same round trip.
 */
#include "settings/settingstree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/memfile.h"
// Both forms of stored settings in one file: their shared type codes are defined once.
#include "settings/hvconfig.h"
#include "support/recording_handler.h"

namespace {

// The tree from its text form, deleted as the caller must: the node, then the folder.
struct Tree {
    // The call writes its verdict into malformed while folder is being initialized, so malformed
    // must already be constructed by then.
    explicit Tree(std::string_view text) : folder(RootFolder::createFromRegistryStr(text, &malformed)) {}
    // The node has to be fetched through the folder, so the folder goes last. Deleting it first
    // would leave no way to reach the node.
    ~Tree() {
        delete folder->getNode();
        delete folder;
    }
    // A copy would delete the same node and folder a second time.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Dereferences without a check. This holds for bad text too, because a malformed blob still
    // yields an empty ROOT folder.
    GupoFolderNode& root() const { return *folder->getNode(); }

    // Must stay declared above folder. Members are initialized in order of declaration, so below
    // it this default would overwrite the result the reader had just stored. Starting at true
    // means a reader that never sets the flag fails the tests that expect false.
    bool malformed = true;
    RootFolder* folder;
};

// High half of the byte first, so 0x4F becomes "4F". The digits are capitals because strToMem
// refuses lower case.
std::string hexOf(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The text form of a node's record. A memory file grows in small steps; a
// large tree is written into room made beforehand.
std::string textOf(GupoDataNode& node, size_t room = 0) {
    // The room is counted in bytes, half the number of hex digits. After the length is set the
    // position goes back to the start, so the record begins at offset zero.
    MemIoObj mem;
    mem.SetLength(room);
    mem.SeekToBegin();
    node.writeMem(mem);
    // Takes the bytes up to the write position, not the length of the file, since room made
    // beforehand may be longer than the record.
    return hexOf(mem.data(), size_t(mem.GetPosition()));
}

// Low byte first, as the blob stores its integers: 5 gives "05000000" and -1 gives "FFFFFFFF".
std::string le32(int32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return hexOf(bytes, 4);
}

// The stored length counts the closing zero byte, so "a" becomes 02000000 6100 and even an empty
// string has length 1.
std::string str(const std::string& text) {
    return le32(int32_t(text.size() + 1)) +
           hexOf(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

// A short picture of a tree: folder{children}, string "=value", bool "?value",
// int "#value", byte block "[hex]".
std::string render(const GupoDataNode& node) {
    // Calls itself once per folder level, so it must not be given a very deep tree. The casts are
    // to references: a node whose nodeType disagrees with its class throws std::bad_cast instead
    // of being drawn wrongly.
    std::string out = node.getName();
    switch (node.nodeType()) {
        case GUPO_FOLDER: {
            out += "{";
            const auto& folder = dynamic_cast<const GupoFolderNode&>(node);
            for (const GupoDataNode* at = folder.getFirst(); at; at = at->getNext()) {
                if (at != folder.getFirst()) out += ",";
                out += render(*at);
            }
            return out + "}";
        }
        case GUPO_STRING:
            return out + "=" + dynamic_cast<const GuString&>(node).value();
        case GUPO_BOOL:
            return out + "?" + std::to_string(dynamic_cast<const GuBool&>(node).value());
        case GUPO_INT:
            return out + "#" + std::to_string(dynamic_cast<const GuInt&>(node).value());
        case GUPO_BINARY: {
            const auto& block = dynamic_cast<const GuBinary&>(node);
            return out + "[" + hexOf(block.data(), size_t(block.size())) + "]";
        }
    }
    // Reached only by a node type outside the five cases above.
    return out + "<?>";
}

// The children's names in list order, checked against the links both ways.
std::vector<std::string> childNames(const GupoFolderNode& folder) {
    // Walks forward and compares each back link with the node just left. At the end prev is the
    // last node seen, or null for an empty folder, and getLast must agree with it.
    std::vector<std::string> names;
    const GupoDataNode* prev = nullptr;
    for (const GupoDataNode* at = folder.getFirst(); at; at = at->getNext()) {
        EXPECT_EQ(at->getPrev(), prev) << at->getName();
        names.push_back(at->getName());
        prev = at;
    }
    EXPECT_EQ(folder.getLast(), prev);
    EXPECT_EQ(folder.nodeCount(), int(names.size()));
    return names;
}

// ROOT{a=b} spelled out: name length 5 and "ROOT" with its zero, child count 1, then the child as
// type code 1, name "a" and value "b", both of length 2. The root itself carries no type code;
// only children do.
const std::string kGolden = "05000000524F4F54000100000001000000020000006100020000006200";

// ---------------------------------------------------------------- blob and text form

TEST(SettingsTreeBlob, GoldenBlobOfOneStringBothWays) {
    GupoFolderNode root("ROOT");
    root.append(new GuString("a", "b"));
    EXPECT_EQ(textOf(root), kGolden);
    // The root takes 4+5+4 bytes and the string 4+4+2+4+2, which makes 29 bytes at two digits
    // each.
    EXPECT_EQ(kGolden.size(), 2u * 29u);

    Tree tree(kGolden);
    EXPECT_FALSE(tree.malformed);
    EXPECT_EQ(render(tree.root()), "ROOT{a=b}");
    EXPECT_EQ(tree.folder->getName(), "ROOT");
    EXPECT_EQ(textOf(tree.root()), kGolden);
}

TEST(SettingsTreeBlob, TextFormsThatReadTheGoldenTreeOrTheEmptyOne) {
    struct Case {
        std::string text;
        std::string tree;
        bool malformed;
    };
    // Drops the last byte, so the value still claims two bytes but only one is there.
    const std::string truncated = kGolden.substr(0, kGolden.size() - 2);
    std::string badDigit = kGolden;
    // Position 10 is the first digit of the "O" in ROOT, after eight digits of length and two of
    // "R". The lengths stay right, so only the digit can be at fault.
    badDigit[10] = 'G';
    std::string lowerCase = "05000000524f4f54000100000001000000020000006100020000006200";
    // Blank text means nothing was stored and is not malformed, while a lone "0" loses its odd
    // character and leaves a blob too short to hold a root. Four characters of trailing white
    // space form two pairs that are not hex, so they must be dropped before conversion.
    const std::vector<Case> cases = {
        {"", "ROOT{}", false},
        {"   ", "ROOT{}", false},
        {" \t\r\n", "ROOT{}", false},
        {kGolden + "\n", "ROOT{a=b}", false},
        {kGolden + "\r\n  ", "ROOT{a=b}", false},
        {kGolden + "0", "ROOT{a=b}", false},
        {kGolden + "x", "ROOT{a=b}", false},     // an odd last character is passed over
        {kGolden + "0000", "ROOT{a=b}", false},  // bytes after the root's record are not read
        {truncated, "ROOT{}", true},
        {truncated + "\n", "ROOT{}", true},
        {badDigit, "ROOT{}", true},
        {lowerCase, "ROOT{}", true},
        {"0", "ROOT{}", true},  // a blob of no bytes
        {"-5000000", "ROOT{}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        Tree tree(c.text);
        EXPECT_EQ(render(tree.root()), c.tree);
        EXPECT_EQ(tree.malformed, c.malformed);
    }
}

TEST(SettingsTreeBlob, StrToMemConvertsPairsOfCapitalHexDigits) {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t length = -1;
    // The first two pairs are good, yet neither output is touched: a failed conversion leaves no
    // partial result behind.
    EXPECT_FALSE(strToMem("00FF7a", &bytes, &length));  // lower case is not a digit here
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, -1);

    // Seven digits make three bytes; the unpaired last one is ignored.
    ASSERT_TRUE(strToMem("00FF7A1", &bytes, &length));
    ASSERT_EQ(length, 3);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x7A);

    // Nothing is filled without text, array or length.
    std::unique_ptr<uint8_t[]> untouched;
    int32_t n = -1;
    // These calls succeed without doing anything, so a true result alone does not mean the array
    // was made. The length stays -1 here; it is not set to 0.
    EXPECT_TRUE(strToMem("", &untouched, &n));
    EXPECT_TRUE(strToMem("41", nullptr, &n));
    EXPECT_TRUE(strToMem("41", &untouched, nullptr));
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(n, -1);
}

TEST(SettingsTreeBlob, EveryKindOfNodeRoundTripsInListOrder) {
    GupoFolderNode root("ROOT");
    auto* prefs = new GupoFolderNode("Prefs");
    root.append(prefs);
    // The names are deliberately out of alphabetical order, which shows that append, writing and
    // reading all keep the list order and do not sort.
    prefs->append(new GuString("z", "last name first"));
    prefs->append(new GuString("empty", ""));
    auto* flag = new GuBool("flag");
    flag->setValue(5);
    prefs->append(flag);
    auto* count = new GuInt("count");
    count->setValue(-7);
    prefs->append(count);
    auto* block = new GuBinary("block");
    const uint8_t bytes[] = {0x00, 0x01, 0xFE, 0xFF};
    block->setBlock(bytes, 4);
    prefs->append(block);
    // A block that was never set has size zero and must come back as an empty block.
    prefs->append(new GuBinary("none"));
    root.append(new GupoFolderNode("Empty"));
    auto* max = new GuInt("max");
    max->setValue(INT32_MAX);
    root.append(max);

    const std::string text = textOf(root);
    // Writing made the bool 1, in the node as well.
    EXPECT_EQ(flag->value(), 1);
    Tree tree(text);
    EXPECT_FALSE(tree.malformed);
    EXPECT_EQ(render(tree.root()),
              "ROOT{Prefs{z=last name "
              "first,empty=,flag?1,count#-7,block[0001FEFF],none[]},Empty{},max#2147483647}");
    EXPECT_EQ(textOf(tree.root()), text);
}

TEST(SettingsTreeBlob, BoolStoredAsFiveReadsAsOne) {
    // The blob is put together by hand because a GuBool would already write its 5 as 1, and the
    // reader's own conversion would go untested.
    const std::string text = str("ROOT") + le32(2) + le32(GUPO_BOOL) + str("on") + le32(5) + le32(GUPO_BOOL) +
                             str("off") + le32(0);
    Tree tree(text);
    EXPECT_FALSE(tree.malformed);
    EXPECT_EQ(render(tree.root()), "ROOT{on?1,off?0}");
}

TEST(SettingsTreeBlob, CountsAndSizesBeyondTheBlobGiveTheEmptyTree) {
    struct Case {
        const char* what;
        std::string text;
    };
    // One wrong number turns down the whole blob. In "count one too many" the int i=1 reads well,
    // but the second promised child is absent, so the result is ROOT{} and not ROOT{i#1}. "Block
    // one byte short" claims 7 bytes and supplies 6, the closest miss in the list. A name length
    // of zero fails because the length must count the closing zero byte.
    const std::vector<Case> cases = {
        {"huge count", str("ROOT") + le32(INT32_MAX)},
        {"count one too many", str("ROOT") + le32(2) + le32(GUPO_INT) + str("i") + le32(1)},
        {"negative count", str("ROOT") + le32(-1)},
        {"huge nested count", str("ROOT") + le32(1) + le32(GUPO_FOLDER) + str("F") + le32(0x10000000)},
        {"huge block", str("ROOT") + le32(1) + le32(GUPO_BINARY) + str("b") + le32(INT32_MAX) + "0102"},
        {"block one byte short",
         str("ROOT") + le32(1) + le32(GUPO_BINARY) + str("b") + le32(7) + "010203040506"},
        {"negative block", str("ROOT") + le32(1) + le32(GUPO_BINARY) + str("b") + le32(-4) + "0102030405"},
        {"huge name", le32(-1) + "524F4F5400" + le32(0)},
        {"name without its bytes", le32(100) + "524F4F5400" + le32(0)},
        {"zero name length", le32(0) + le32(0)},
        {"huge value", str("ROOT") + le32(1) + le32(GUPO_STRING) + str("s") + le32(0x7FFFFFF0) + "00000000"},
        {"no count", str("ROOT")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree(c.text);
        EXPECT_TRUE(tree.malformed);
        EXPECT_EQ(render(tree.root()), "ROOT{}");
    }
}

TEST(SettingsTreeBlob, UnknownTypeCodeIsReportedAndGivesTheEmptyTree) {
    testsupport::InstalledRecordingHandler capture;
    // The first child is sound, and zeros follow the unknown code 5 so that the blob does not
    // simply run out at that point. The sound child is discarded along with the rest.
    const std::string text = str("ROOT") + le32(2) + le32(GUPO_STRING) + str("a") + str("b") + le32(5) +
                             str("x") + le32(0) + le32(0) + le32(0);
    Tree tree(text);
    EXPECT_TRUE(tree.malformed);
    EXPECT_EQ(render(tree.root()), "ROOT{}");
    // Unlike plain bad lengths or digits, which the other tests see only through the malformed
    // flag, an unknown type code is also expected to raise exactly one report.
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_EQ(capture.reports[0].code, 2005);
    EXPECT_EQ(capture.reports[0].source, "hvgupo");
    EXPECT_EQ(capture.expressions(), std::vector<std::string>{"0"});
}

TEST(SettingsTreeBlob, DeeplyNestedFoldersReadWriteAndDelete) {
    // Each level is a folder "F" of one child: the blob a deep tree makes,
    // read, written and deleted without the stack growing with its depth.
    const int depth = 100000;
    // A level is 14 bytes: type code 4, name 4+2, count 4. At 100000 levels the text is about 2.8
    // million digits, hence the reserve before the loop.
    const std::string level = le32(GUPO_FOLDER) + str("F") + le32(1);
    std::string text = str("ROOT") + le32(1);
    text.reserve(text.size() + size_t(depth) * level.size());
    for (int i = 0; i < depth; ++i) text += level;
    text += le32(GUPO_INT) + str("leaf") + le32(42);
    // The deepest folder holds the int; the count before it says 1.

    Tree tree(text);
    // Has to stop the test here, since the walk below would find no children in the empty tree.
    ASSERT_FALSE(tree.malformed);
    const GupoDataNode* at = &tree.root();
    int levels = 0;
    // Goes down with a loop because recursion at this depth could exhaust the stack. The cast
    // gives null at the int leaf and ends the walk.
    while (const auto* folder = dynamic_cast<const GupoFolderNode*>(at)) {
        ASSERT_EQ(folder->nodeCount(), 1);
        at = folder->getFirst();
        ++levels;
    }
    // One more than depth, as the root is counted too.
    EXPECT_EQ(levels, depth + 1);
    // Only the leaf is rendered; render on the root would recurse through all the levels.
    EXPECT_EQ(render(*at), "leaf#42");
    // Half the digits is exactly the number of bytes needed, so the memory file does not have to
    // grow. The tree's destructor then covers deletion at the same depth.
    EXPECT_EQ(textOf(tree.root(), text.size() / 2), text);
}

// ---------------------------------------------------------------- children

TEST(SettingsTreeChildren, AddKeepsByteOrderWithCaseAndPutsEqualNamesFirst) {
    // Order is by byte value, so capitals come before small letters: "B" is 0x42 and "a" is 0x61.
    GupoFolderNode folder("F");
    folder.add(new GuString("b"));
    folder.add(new GuString("a"));
    folder.add(new GuString("B"));
    EXPECT_EQ(childNames(folder), (std::vector<std::string>{"B", "a", "b"}));

    auto* second = new GuInt("a");
    folder.add(second);
    EXPECT_EQ(childNames(folder), (std::vector<std::string>{"B", "a", "a", "b"}));
    // The newer "a" stands right after "B", in front of the older node of that name.
    EXPECT_EQ(folder.getFirst()->getNext(), second);

    // append ignores names.
    folder.append(new GuString("A"));
    EXPECT_EQ(childNames(folder), (std::vector<std::string>{"B", "a", "a", "b", "A"}));

    // addFolder makes this node the new folder's parent.
    auto* sub = new GupoFolderNode("Sub");
    // The "A" appended at the end is out of order, yet "Sub" still goes in front of the first name
    // that is not smaller, here "a".
    EXPECT_EQ(folder.addFolder(sub), sub);
    EXPECT_EQ(sub->getParent(), &folder);
    EXPECT_EQ(childNames(folder), (std::vector<std::string>{"B", "Sub", "a", "a", "b", "A"}));
}

TEST(SettingsTreeChildren, RemoveJoinsTheNeighboursAndLeavesStrangersAlone) {
    GupoFolderNode folder("F");
    GupoDataNode* a = folder.append(new GuString("a"));
    GupoDataNode* b = folder.append(new GuString("b"));
    folder.append(new GuString("c"));
    GupoDataNode* d = folder.append(new GuString("d"));

    // remove unlinks the node and hands it to the caller, who must delete it. Taking out the
    // middle, the first and the last node covers the inner links and both ends of the list.
    std::unique_ptr<GupoDataNode> middle(folder.remove(b));
    EXPECT_EQ(middle.get(), b);
    EXPECT_EQ(childNames(folder), (std::vector<std::string>{"a", "c", "d"}));
    std::unique_ptr<GupoDataNode> first(folder.remove(a));
    std::unique_ptr<GupoDataNode> last(folder.remove(d));
    EXPECT_EQ(childNames(folder), std::vector<std::string>{"c"});

    // A node of another folder, or one already taken out, is not touched.
    GuString stranger("s");
    // The stranger lives on the stack, so a folder that adopted or deleted it would do real
    // damage. A null result means there is nothing for the caller to delete.
    EXPECT_EQ(folder.remove(&stranger), nullptr);
    // middle still owns b, so the pointer is valid even though the node has left the folder.
    EXPECT_EQ(folder.remove(b), nullptr);
    EXPECT_EQ(childNames(folder), std::vector<std::string>{"c"});

    folder.deleteContents();
    // Both ends and the count must be reset together, or a later append would link to a deleted
    // node.
    EXPECT_EQ(folder.getFirst(), nullptr);
    EXPECT_EQ(folder.getLast(), nullptr);
    EXPECT_EQ(folder.nodeCount(), 0);
}

TEST(SettingsTreeChildren, GetFindsStringsByExactNameAndAddsMissingDefaults) {
    Tree tree(kGolden);
    Folder& root = *tree.folder;
    root.getNode()->append(new GuInt("n"));

    // The old text shows that a miss clears the output and does not leave the caller's value in
    // place.
    std::string text = "stale";
    EXPECT_EQ(root.get("a", text, nullptr), 1);
    EXPECT_EQ(text, "b");
    EXPECT_EQ(root.get("a", text, "default"), 1);
    EXPECT_EQ(text, "b");

    // Another case, or a value of another type, is not the string.
    EXPECT_EQ(root.get("A", text, nullptr), 0);
    EXPECT_EQ(text, "");
    text = "stale";
    // "n" exists but is an int, so the string lookup misses it. With a null default nothing is
    // added either.
    EXPECT_EQ(root.get("n", text, nullptr), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(render(tree.root()), "ROOT{a=b,n#0}");

    // A default puts the value into the tree.
    EXPECT_EQ(root.get("smtpSend", text, "0"), 1);
    EXPECT_EQ(text, "0");
    EXPECT_EQ(render(tree.root()), "ROOT{a=b,n#0,smtpSend=0}");
    // The default counts only while the name is missing. The first call stored "0", so this one
    // returns "0" and ignores its "1".
    EXPECT_EQ(root.get("smtpSend", text, "1"), 1);
    EXPECT_EQ(text, "0");
    EXPECT_EQ(tree.root().nodeCount(), 3);
}

// ---------------------------------------------------------------- folders and paths

// ROOT{KQ3{SimpleParms{x=1}}}, with a string named like a folder in front.
std::string kq3Tree() {
    GupoFolderNode root("ROOT");
    root.append(new GuString("KQ3", "not a folder"));
    auto* kq3 = new GupoFolderNode("KQ3");
    root.append(kq3);
    auto* simple = new GupoFolderNode("SimpleParms");
    kq3->append(simple);
    simple->append(new GuString("x", "1"));
    return textOf(root);
}

TEST(SettingsTreeFolders, OpenSubFolderBindsTheChainAsFarAsItMatches) {
    Tree tree(kq3Tree());
    ASSERT_FALSE(tree.malformed);
    // The string of the same name is the first child, so the folder has to be taken from the other
    // end.
    GupoFolderNode* kq3Node = dynamic_cast<GupoFolderNode*>(tree.root().getLast());
    GupoFolderNode* simpleNode = dynamic_cast<GupoFolderNode*>(kq3Node->getFirst());

    // The + operator links the handles themselves and returns the first, so these objects must
    // outlive the chain that refers to them.
    Folder kq3("KQ3"), simple("SimpleParms"), email("Email Prefs");
    Folder& chain = kq3 + simple + email;
    EXPECT_EQ(&chain, &kq3);
    EXPECT_EQ(kq3.getNext(), &simple);
    EXPECT_EQ(simple.getNext(), &email);
    EXPECT_EQ(email.getNext(), nullptr);

    // The result is null because "Email Prefs" is missing, but the handles that did match stay
    // bound. Callers can therefore see how far the path went, and opening adds nothing to the
    // tree.
    EXPECT_EQ(tree.folder->openSubFolder(chain), nullptr);
    EXPECT_EQ(kq3.getNode(), kq3Node);  // the folder, not the string of that name
    EXPECT_EQ(simple.getNode(), simpleNode);
    EXPECT_EQ(email.getNode(), nullptr);
    EXPECT_EQ(render(tree.root()), "ROOT{KQ3=not a folder,KQ3{SimpleParms{x=1}}}");

    // The returned handle is a separate object that the caller deletes. It shares its node with
    // email, the last handle of the chain.
    std::unique_ptr<Folder> made(tree.folder->createSubFolder(1, chain));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(email.getNode(), nullptr);
    EXPECT_EQ(made->getNode(), email.getNode());
    EXPECT_EQ(made->getName(), "Email Prefs");
    EXPECT_EQ(email.getNode()->getParent(), simpleNode);
    EXPECT_EQ(email.getNode()->opened(), 1);
    // The new folder takes its place by name, in front of "x", not at the end.
    EXPECT_EQ(render(tree.root()), "ROOT{KQ3=not a folder,KQ3{SimpleParms{Email Prefs{},x=1}}}");

    // Now it is there, and found again rather than added twice.
    Folder k("KQ3"), s("SimpleParms"), e("Email Prefs");
    std::unique_ptr<Folder> opened(tree.folder->openSubFolder(k + s + e));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->getNode(), email.getNode());
    std::unique_ptr<Folder> again(tree.folder->createSubFolder(1, k + s + e));
    EXPECT_EQ(render(tree.root()), "ROOT{KQ3=not a folder,KQ3{SimpleParms{Email Prefs{},x=1}}}");
}

TEST(SettingsTreeFolders, FolderNamesMatchOnlyInTheirOwnCase) {
    Tree tree(kq3Tree());
    // Besides other cases, this tries a trailing space and a mere prefix, neither of which may
    // match.
    for (const char* name : {"kq3", "Kq3", "KQ3 ", "KQ"}) {
        SCOPED_TRACE(name);
        Folder f(name);
        EXPECT_EQ(tree.folder->openSubFolder(f), nullptr);
        EXPECT_EQ(f.getNode(), nullptr);
    }
    Folder f("KQ3");
    std::unique_ptr<Folder> found(tree.folder->openSubFolder(f));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getName(), "KQ3");
}

TEST(SettingsTreeFolders, CreateSubFolderBuildsAWholeMissingPath) {
    Tree tree("");
    Folder a("A"), b("B"), c("C");
    std::unique_ptr<Folder> made(tree.folder->createSubFolder(1, a + b + c));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getName(), "C");
    EXPECT_EQ(render(tree.root()), "ROOT{A{B{C{}}}}");
    EXPECT_EQ(b.getNode()->getParent(), a.getNode());
    EXPECT_EQ(a.getNode()->getParent(), &tree.root());

    // The new folder is a handle: deleting it leaves the tree whole.
    made.reset();
    std::string text;
    Folder a2("A"), b2("B"), c2("C");
    std::unique_ptr<Folder> opened(tree.folder->openSubFolder(a2 + b2 + c2));
    ASSERT_NE(opened, nullptr);
    // The value is stored in the shared node, so it shows up when the root is rendered.
    EXPECT_EQ(opened->get("k", text, "v"), 1);
    EXPECT_EQ(render(tree.root()), "ROOT{A{B{C{k=v}}}}");
}

TEST(SettingsTreeFolders, FirstAndNextChildVisitOnlyFolders) {
    GupoFolderNode root("ROOT");
    root.append(new GuString("s", "v"));
    root.append(new GupoFolderNode("one"));
    root.append(new GuBool("b"));
    root.append(new GuInt("i"));
    root.append(new GuBinary("x"));
    root.append(new GupoFolderNode("two"));
    root.append(new GuString("t", "w"));
    root.append(new GupoFolderNode("three"));
    root.append(new GuInt("end"));
    Tree tree(textOf(root));
    ASSERT_FALSE(tree.malformed);

    std::vector<std::string> seen;
    // Starts with neither name nor node; firstChild binds it, and nextChild moves it on from
    // there.
    Folder f;
    for (int more = tree.folder->firstChild(f); more; more = tree.folder->nextChild(f, 0))
        seen.push_back(f.getName());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
    // At the end f stays on the last folder.
    EXPECT_EQ(f.getName(), "three");

    // A folder with only values has no first child; f keeps its node.
    GupoFolderNode values("V");
    values.append(new GuInt("i"));
    // A RootFolder does not delete its node, which is why it can wrap one that lives on the stack.
    RootFolder valuesFolder(&values);
    // On failure f is left alone, still bound to a node of the other tree.
    EXPECT_EQ(valuesFolder.firstChild(f), 0);
    EXPECT_EQ(f.getName(), "three");
    Folder unbound("u");
    // Without a node there is no position to move on from, so the answer is 0.
    EXPECT_EQ(tree.folder->nextChild(unbound, 0), 0);
    Folder noNode;
    EXPECT_EQ(noNode.firstChild(f), 0);
}

TEST(SettingsTreeFolders, NextChildWithDeleteRemovesTheVisitedFolder) {
    GupoFolderNode root("ROOT");
    auto* one = new GupoFolderNode("one");
    one->append(new GuString("inside", "x"));
    root.append(one);
    root.append(new GuInt("i"));
    root.append(new GupoFolderNode("two"));
    root.append(new GupoFolderNode("three"));
    // Wraps the nodes directly, without a trip through text, so that render(root) shows each
    // deletion.
    RootFolder folder(&root);

    Folder f;
    ASSERT_EQ(folder.firstChild(f), 1);
    ASSERT_EQ(f.getName(), "one");
    // With 1 as the second argument, the folder being left is deleted once f has moved on. "one"
    // goes with its contents, while the int between the folders stays.
    ASSERT_EQ(folder.nextChild(f, 1), 1);
    EXPECT_EQ(f.getName(), "two");
    EXPECT_EQ(render(root), "ROOT{i#0,two{},three{}}");
    ASSERT_EQ(folder.nextChild(f, 1), 1);
    EXPECT_EQ(f.getName(), "three");
    // Deleting the last one leaves f without a node.
    EXPECT_EQ(folder.nextChild(f, 1), 0);
    EXPECT_EQ(f.getNode(), nullptr);
    EXPECT_EQ(render(root), "ROOT{i#0}");
}

TEST(SettingsTreeFolders, FolderWithoutNodeIsReportedAndGivesNone) {
    testsupport::InstalledRecordingHandler capture;
    Folder lone("lone");
    Folder sub("sub");
    // Each of the three calls returns null and adds one report, which gives the three expressions
    // checked below.
    EXPECT_EQ(lone.createSubFolder(1, sub), nullptr);
    EXPECT_EQ(lone.openSubFolder(sub), nullptr);
    EXPECT_EQ(lone.clone(), nullptr);
    EXPECT_EQ(sub.getNode(), nullptr);
    EXPECT_EQ(capture.expressions(), (std::vector<std::string>{"pFolderNode", "pFolderNode", "pFolderNode"}));
    for (const auto& report : capture.reports) {
        EXPECT_EQ(report.code, 2005);
        EXPECT_EQ(report.source, "hvgupo");
    }
    std::string text = "stale";
    // A lookup on a folder without a node is a plain miss, and it clears the text as well.
    EXPECT_EQ(lone.get("x", text, nullptr), 0);
    EXPECT_EQ(text, "");
}

TEST(SettingsTreeFolders, NamesDumpsAndClassNames) {
    GupoFolderNode node("Node");
    Folder named("Own");
    EXPECT_EQ(named.getName(), "Own");
    named.setNode(&node);
    // Once bound, a handle goes by its node's name. Its own name is kept, and Dump below still
    // prints "Own".
    EXPECT_EQ(named.getName(), "Node");
    // The copy takes over the name in force, "Node", but not the binding. Clone needs a bound
    // handle, as the previous test shows.
    std::unique_ptr<Folder> copy(named.clone());
    EXPECT_EQ(copy->getName(), "Node");
    EXPECT_EQ(copy->getNode(), nullptr);
    EXPECT_EQ(copy->validate(), 1);
    EXPECT_EQ(node.opened(), 0);
    // Marks the node as opened, not just the handle.
    named.create(0);
    EXPECT_EQ(node.opened(), 1);

    std::ostringstream dump;
    node.Dump(dump);
    GuInt("i").Dump(dump);
    named.Dump(dump);
    EXPECT_EQ(dump.str(), "GupoDataNode: name=Node\nGupoDataNode: name=i\nFolder: Own\n");
    // The runtime class name differs from the C++ name Folder, so code that compares names must
    // use this one.
    EXPECT_STREQ(named.GetRuntimeClass()->className, "GupoFolder");
    RootFolder root(&node);
    EXPECT_TRUE(root.IsKindOf(Folder::GetThisClass()));
    EXPECT_EQ(root.getName(), "Node");
}

// ---------------------------------------------------------------- fuzz

// Random texts, and a real blob truncated, with bytes changed or with huge
// counts and sizes written over its integers: every one reads without a fault,
// to the empty tree when malformed, else to a tree that writes a blob which
// reads back to itself.
TEST(SettingsTreeFuzz, RandomTruncatedAndOversizedTextsReadSafely) {
    testsupport::InstalledRecordingHandler capture;

    GupoFolderNode seed("ROOT");
    auto* sub = new GupoFolderNode("KQ3");
    seed.append(sub);
    sub->append(new GuString("smtpServer", "mail.example"));
    sub->append(new GuBool("on"));
    sub->append(new GuInt("port"));
    auto* block = new GuBinary("blk");
    // The length is passed explicitly, which leaves out the literal's closing zero.
    block->setBlock("\x01\x02\x03\x04\x05\x06", 6);
    sub->append(block);
    sub->append(new GupoFolderNode("Empty"));
    seed.append(new GuString("a", "b"));
    const std::string seedText = textOf(seed);

    // The fixed seed lets a failing round come back when the same build runs again.
    std::mt19937 rng(20260419);
    // n must not be zero, as the remainder would be undefined; the callers below see to that.
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    const std::string hexDigits = "0123456789ABCDEF";
    // Even the smallest, 65536, is far more than the seed blob of 153 bytes could hold as a count
    // or size.
    const std::vector<std::string> hugeInts = {le32(INT32_MAX),  le32(-1),         le32(INT32_MIN),
                                               le32(0x10000000), le32(0x7FFFFFF0), le32(65536)};

    int malformed = 0, read = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // The four kinds take turns, so each gets 1000 rounds.
        switch (round % 4) {
            case 0: {  // random digits, sometimes with a stray character
                const size_t size = pick(200);
                for (size_t i = 0; i < size; ++i) text += hexDigits[pick(16)];
                // The size test comes first because pick(0) would divide by zero.
                if (size > 0 && pick(8) == 0) text[pick(size)] = "g -x\n"[pick(5)];
                break;
            }
            case 1:  // truncated
                // The extra one lets the cut fall anywhere from empty to the full text. An odd cut
                // leaves half a byte at the end.
                text = seedText.substr(0, pick(seedText.size() + 1));
                break;
            case 2: {  // bytes changed
                text = seedText;
                // Changes one to four digits, possibly to the same value. The new characters are
                // valid hex, so a refusal can come only from what the bytes say.
                for (size_t n = 1 + pick(4); n > 0; --n)
                    text[pick(text.size() / 2) * 2 + pick(2)] = hexDigits[pick(16)];
                break;
            }
            case 3: {  // a huge integer over four bytes, at a byte boundary
                text = seedText;
                // With 153 bytes the start is byte 0 to 149, so four bytes always fit. The integer
                // may also land across two fields.
                const size_t at = pick(text.size() / 2 - 3) * 2;
                text.replace(at, 8, hugeInts[pick(hugeInts.size())]);
                break;
            }
        }
        // The trace carries the whole text, so a failing input can be copied out and replayed.
        SCOPED_TRACE("round " + std::to_string(round) + " text " + text);
        Tree tree(text);
        // Checked before root() dereferences it.
        ASSERT_NE(tree.folder->getNode(), nullptr);
        if (tree.malformed) {
            ++malformed;
            ASSERT_EQ(render(tree.root()), "ROOT{}");
        } else {
            ++read;
            // The output cannot be compared with the input, which may have had extra bytes or a
            // bool of 5. Writing once settles such differences, and from then on the text must
            // stay the same.
            const std::string written = textOf(tree.root());
            Tree again(written);
            ASSERT_FALSE(again.malformed);
            ASSERT_EQ(textOf(again.root()), written);
        }
    }
    // Both outcomes were met often; unknown type codes were met, and every
    // report was one.
    EXPECT_GT(malformed, 500);
    EXPECT_GT(read, 100);
    EXPECT_FALSE(capture.reports.empty());
    // "0" is the expression reported for an unknown type code. Any other would mean that damaged
    // input had set off a different check.
    for (const std::string& expression : capture.expressions()) EXPECT_EQ(expression, "0");
}

}  // namespace
