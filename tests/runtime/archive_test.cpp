/*
 * Pins down the byte format of HvArchive by writing values and small HvObject classes into memory,
 * comparing the result with hand-built bytes, and reading it back. The stored helper produces
 * bytes, newClass, le16 and le32 spell out what is expected, and readCause turns a failed read
 * into a comparable cause. Classes and objects draw their indexes from one sequence per archive,
 * so the order of writes decides the expected tags. The first read of an object hands over a
 * pointer that the test must own, while later references give the same pointer again. Damaged
 * input, misuse, the class register and the untrusted mode follow the format tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/temp_folder.h"
#include "runtime/archive.h"
#include "runtime/memfile.h"

// Named (not anonymous), as classes in the register are found from outside this unit.
namespace archive_test {

// ---------------------------------------------------------------- test classes

class TestNote : public HvObject {
    HV_DECLARE_SERIAL(TestNote)
public:
    // Spelled out because the other constructor suppresses it, while objects made by the register,
    // and the vectors of notes below, start without arguments.
    TestNote() = default;
    TestNote(int32_t i, std::string t) : id(i), text(std::move(t)) {}
    // The order of the fields is the format, since the bytes carry no field names or types. Both
    // branches must change together. Id 7 with text "hi" becomes 07 00 00 00 02 68 69.
    void Serialize(HvArchive& ar) override {
        if (ar.isStoring()) {
            ar << id << text;
        } else {
            ar >> id >> text;
        }
    }
    int32_t id = 0;
    std::string text;
};
// The last argument is the schema. It is written between the 0xFFFF tag and the class name, and a
// stored schema that differs from it is refused with badSchema, so raising it changes the expected
// bytes.
HV_IMPLEMENT_SERIAL(TestNote, HvObject, 1)

class TestNoteDerived : public TestNote {
    HV_DECLARE_SERIAL(TestNoteDerived)
public:
    // The base part comes first in both directions, so a default object with extra 11 is four
    // bytes of id, one zero byte for the empty text, then 0B 00.
    void Serialize(HvArchive& ar) override {
        TestNote::Serialize(ar);
        if (ar.isStoring()) {
            ar << extra;
        } else {
            ar >> extra;
        }
    }
    int16_t extra = 0;
};
HV_IMPLEMENT_SERIAL(TestNoteDerived, TestNote, 1)

// Owns its child, as the suite's records own the objects they read.
class TestNode : public HvObject {
    HV_DECLARE_SERIAL(TestNode)
public:
    // The child must come from new or be null, because it is deleted here.
    ~TestNode() override { delete child; }
    // The child goes out as an object reference, nested in the bytes of this node; a null child is
    // the two bytes 00 00. Reading goes through the member's type, so a reference to an object
    // that is no TestNote ends in badClass.
    void Serialize(HvArchive& ar) override {
        if (ar.isStoring()) {
            ar << name << child;
        } else {
            ar >> name >> child;
        }
    }
    std::string name;
    TestNote* child = nullptr;
};
HV_IMPLEMENT_SERIAL(TestNode, HvObject, 2)

// One link of a ring: refers to the next without owning it, so that a structure
// with a cycle can be written and read.
class TestRing : public HvObject {
    HV_DECLARE_SERIAL(TestRing)
public:
    // Storing follows next, so writing one link writes the whole structure reachable from it, each
    // link nested in the one before. A link already written becomes a bare index, which ends the
    // recursion in a ring.
    void Serialize(HvArchive& ar) override {
        if (ar.isStoring()) {
            ar << id << next;
        } else {
            ar >> id >> next;
        }
    }
    int32_t id = 0;
    TestRing* next = nullptr;
};
HV_IMPLEMENT_SERIAL(TestRing, HvObject, 1)

// Registered but abstract: it can be named on the wire but never created.
class TestAbstract : public HvObject {
    HV_DECLARE_SERIAL(TestAbstract)
public:
    virtual void mustOverride() = 0;
};
HV_IMPLEMENT_SERIAL(TestAbstract, HvObject, 1)

// Has a class record but is not archivable.
class TestPlain : public HvObject {
    HV_DECLARE_DYNAMIC(TestPlain)
};
// The dynamic form takes no schema. FromName therefore does not find this class, and storing such
// an object throws badClass.
HV_IMPLEMENT_DYNAMIC(TestPlain, HvObject)

}  // namespace archive_test

namespace {

using namespace archive_test;

// ---------------------------------------------------------------- helpers

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte such as 0xFE held in a signed char would be negative, and
    // the shift below would index before the table. As written, 0xFE gives digits 15 and 14, "FE".
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes an archive writes.
std::string stored(const std::function<void(HvArchive&)>& write) {
    MemIoObj m;
    HvArchive ar(m, HvArchive::store);
    write(ar);
    // The archive is closed before the memory is looked at, and the bytes are copied out because m
    // ends with this function. Passing the length keeps zero bytes in the string.
    ar.Close();
    return std::string(reinterpret_cast<const char*>(m.data()), size_t(m.GetLength()));
}

// The casts are needed inside the braces, which reject a narrowing conversion, and the braces keep
// zero bytes: 0x8001 becomes 01 80 and 0 becomes two zero bytes.
std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
// Low half first, so 0x80008000 becomes 00 80 00 80.
std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }
std::string newClass(uint16_t schema, const std::string& name) {
    // A class met for the first time: the tag 0xFFFF, the schema, a 16-bit name length and the
    // name without a terminator. For schema 1 and "TestNote" that is FF FF 01 00 08 00 and eight
    // letters, 14 bytes.
    return le16(0xFFFF) + le16(schema) + le16(uint16_t(name.size())) + name;
}

// Runs a read over the bytes and gives the archive error's cause (none when it read cleanly).
HvArchiveException::Cause readCause(const std::string& bytes, const std::function<void(HvArchive&)>& read) {
    MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
    HvArchive ar(m, HvArchive::load);
    try {
        read(ar);
    } catch (const HvArchiveException& e) {
        // Exceptions of other types are not caught here, so they fail the calling test instead of
        // passing for a cause.
        return e.cause();
    }
    return HvArchiveException::none;
}

// Frees whatever the read returns, null included. It suits first references; a repeated one would
// return an object that already has an owner.
void readOneObject(HvArchive& ar, const HvRuntimeClass* expected) {
    std::unique_ptr<HvObject> owned(ar.readObject(expected));
}

// ---------------------------------------------------------------- golden forms

TEST(ArchiveForms, NumbersAndTime) {
    const std::string bytes = stored([](HvArchive& ar) {
        // The casts choose the overload and so the width in the bytes: -2 takes four bytes, -1 as
        // int16_t takes two, and a bool takes one.
        ar << int32_t(-2) << uint16_t(0xABCD) << uint8_t(0x7F) << true << false << int16_t(-1);
        ar << 1.0 << 0.5f << (long long)(-3);
        ar.writeTime(0x0102030405060708LL);
    });
    EXPECT_EQ(hex(bytes),
              "FE FF FF FF CD AB 7F 01 00 FF FF "
              "00 00 00 00 00 00 F0 3F 00 00 00 3F FD FF FF FF FF FF FF FF "
              "08 07 06 05 04 03 02 01");

    MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
    HvArchive ar(m, HvArchive::load);
    int32_t i;
    uint16_t w;
    uint8_t b;
    bool t, f;
    int16_t s;
    double d;
    float fl;
    long long ll;
    // The types and their order must mirror the writes above, since nothing in the bytes would
    // reveal a mismatch; a wrong width would shift the values after it.
    ar >> i >> w >> b >> t >> f >> s >> d >> fl >> ll;
    EXPECT_EQ(i, -2);
    EXPECT_EQ(w, 0xABCD);
    EXPECT_EQ(b, 0x7F);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(fl, 0.5f);
    EXPECT_EQ(ll, -3);
    EXPECT_EQ(ar.readTime(), 0x0102030405060708LL);
}

TEST(ArchiveForms, StringLengthPrefixes) {
    struct Case {
        size_t length;
        std::string prefix;
    };
    // Up to 254 the length is one byte. From 255 to 0xFFFD it is FF and 16 bits, and above that
    // FF, FFFF and 32 bits: 70000 is 0x11170, hence 70 11 01 00. Prefixes with zero bytes give
    // their size explicitly, as a plain literal would end at the first zero.
    const Case cases[] = {
        {0, std::string(1, '\0')},
        {3, "\x03"},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {0xFFFD, "\xFF\xFD\xFF"},
        {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},  // 0xFFFE is the 16-bit marker
        {70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'x');
        // Every seventh character varies (a, h, o, v, c and so on), so a text read back shifted
        // would differ; a plain run of x would compare equal.
        for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
        const std::string bytes = stored([&](HvArchive& ar) { ar << text; });
        EXPECT_EQ(hex(bytes.substr(0, c.prefix.size())), hex(c.prefix));
        EXPECT_EQ(bytes.substr(c.prefix.size()), text);

        MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
        HvArchive ar(m, HvArchive::load);
        // The old content shows, in the case of length 0, that reading replaces the string rather
        // than leaving it alone.
        std::string back = "stale";
        ar >> back;
        EXPECT_EQ(back, text);
        // Nothing left over means the read consumed exactly the prefix and the text.
        EXPECT_EQ(m.remaining(), 0u);
    }
    // Text is bytes: zero bytes and code-page characters travel unchanged.
    const std::string odd("a\0\xE9\x80", 4);
    EXPECT_EQ(hex(stored([&](HvArchive& ar) { ar << odd; })), "04 61 00 E9 80");
}

TEST(ArchiveForms, SixteenBitStringsAreReadAsText) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // After the marker the length uses the same prefixes as byte strings: 03 is three units, FF 01
    // 00 is one. Units are low byte first, so AC 20 is 0x20AC, which comes back as the single byte
    // 0x80. The "A" stands in a literal of its own because the third case mixes hex escapes with a
    // letter that is also a hex digit.
    const Case cases[] = {
        // FF FEFF, then the length in 16-bit units, then the units.
        {std::string("\xFF\xFE\xFF\x03h\x00\xE9\x00\xAC\x20", 10), "h\xE9\x80"},
        {std::string("\xFF\xFE\xFF\x00", 4), ""},
        {std::string("\xFF\xFE\xFF\xFF\x01\x00"
                     "A\x00",
                     8),
         "A"},
        {std::string("\xFF\xFE\xFF\x01\x2D\x4E", 6), "?"},  // outside the code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.bytes));
        std::string text;
        EXPECT_EQ(readCause(c.bytes, [&](HvArchive& ar) { ar >> text; }), HvArchiveException::none);
        EXPECT_EQ(text, c.text);
    }
}

TEST(ArchiveForms, Counts) {
    struct Case {
        uint32_t count;
        const char* hex;
    };
    // A count up to 65534 fits in 16 bits. 65535 is the escape value itself, so it needs the long
    // form: FF FF and then FF FF 00 00.
    const Case cases[] = {
        {0, "00 00"},
        {65534, "FE FF"},
        {65535, "FF FF FF FF 00 00"},
        {70000, "FF FF 70 11 01 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::string bytes = stored([&](HvArchive& ar) { ar.writeCount(c.count); });
        EXPECT_EQ(hex(bytes), c.hex);
        // readCount refuses a count larger than the number of bytes left, so without this padding
        // the cases above 0 would end in endOfFile. One byte for each element is enough.
        bytes.append(c.count, '\0');  // room for the elements the count announces
        MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
        HvArchive ar(m, HvArchive::load);
        EXPECT_EQ(ar.readCount(), c.count);
    }
}

TEST(ArchiveForms, ObjectReferences) {
    TestNote a(7, "hi"), b(8, "");
    const std::string bytes = stored([&](HvArchive& ar) {
        ar << &a;  // new class, then the object
        ar << &b;  // known class: its index only
        ar << &a;  // the same object: its index only
        // The cast gives the null a pointer type, so that the overload for objects is chosen.
        ar << static_cast<const HvObject*>(nullptr);
    });
    const std::string expected = newClass(1, "TestNote") + le32(7) + "\x02hi" +   // class 1, object 2
                                 le16(0x8001) + le32(8) + std::string(1, '\0') +  // object 3
                                 le16(0x0002) + le16(0x0000);
    EXPECT_EQ(hex(bytes), hex(expected));

    MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
    HvArchive ar(m, HvArchive::load);
    std::unique_ptr<TestNote> ra(ar.readObjectAs<TestNote>());
    std::unique_ptr<TestNote> rb(ar.readObjectAs<TestNote>());
    // Kept as a plain pointer, because ra already owns this object and a second owner would delete
    // it twice.
    TestNote* again = ar.readObjectAs<TestNote>();
    // The null argument demands no particular class; the null result comes from the stored
    // reference 00 00.
    EXPECT_EQ(ar.readObject(nullptr), nullptr);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->id, 7);
    EXPECT_EQ(ra->text, "hi");
    EXPECT_EQ(rb->id, 8);
    EXPECT_EQ(again, ra.get());  // a repeated reference gives the same object
    EXPECT_EQ(m.remaining(), 0u);
}

TEST(ArchiveForms, NestedObjectsShareOneIndexSequence) {
    TestNode node;
    node.name = "root";
    // Allocated with new because the node deletes its child; loose can stay on the stack, as
    // nothing owns it.
    node.child = new TestNote(1, "c");
    TestNote loose(2, "d");
    const std::string bytes = stored([&](HvArchive& ar) { ar << &node << &loose; });
    // TestNode is class 1 and the node object 2; TestNote class 3, the child 4; loose 5.
    const std::string expected = newClass(2, "TestNode") + "\x04root" + newClass(1, "TestNote") + le32(1) +
                                 "\x01"
                                 "c" +
                                 le16(0x8003) + le32(2) +
                                 "\x01"
                                 "d";
    // The node gets its index before its members are written, so the child's class and the child
    // take 3 and 4, and loose can name that class as 0x8003. In the expected text "\x01" and "c"
    // are separate literals, since "\x01c" would be read as the one byte 0x1C.
    EXPECT_EQ(hex(bytes), hex(expected));

    MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
    HvArchive ar(m, HvArchive::load);
    std::unique_ptr<TestNode> back(ar.readObjectAs<TestNode>());
    std::unique_ptr<TestNote> second(ar.readObjectAs<TestNote>());
    ASSERT_TRUE(back && back->child && second);
    EXPECT_EQ(back->name, "root");
    EXPECT_EQ(back->child->text, "c");
    EXPECT_EQ(second->id, 2);
}

// A member that refers back to an object still being read (the writer's back
// reference) gives that object: cycles read back as they were written.
TEST(ArchiveForms, StructuresWithCyclesReadBackAsWritten) {
    struct Case {
        const char* what;
        int links;
    };
    const Case cases[] = {{"an object that is its own member", 1}, {"two objects", 2}, {"a ring of four", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized once and never resized, as the links point at each other's addresses.
        std::vector<TestRing> ring(size_t(c.links));
        for (size_t i = 0; i < ring.size(); ++i) {
            ring[i].id = int32_t(10 + i);
            // The remainder closes the ring: with four links the last one, 3, points at 0, and
            // with a single link (0 + 1) % 1 is 0, the link itself.
            ring[i].next = &ring[(i + 1) % ring.size()];
        }
        // Only the first link is handed over; the archive reaches the others through next.
        const std::string bytes = stored([&](HvArchive& ar) { ar << &ring[0]; });
        // The class is index 1, the first link 2, each further one the next index;
        // the last link's member is a reference to index 2.
        std::string expected = newClass(1, "TestRing") + le32(10);
        // The further links need no new class record, just the known class 1 as 0x8001. For two
        // links the tail is 01 80, id 11, then 02 00.
        for (size_t i = 1; i < ring.size(); ++i) expected += le16(0x8001) + le32(uint32_t(10 + i));
        expected += le16(0x0002);
        EXPECT_EQ(hex(bytes), hex(expected));

        TestRing* first = nullptr;
        ASSERT_EQ(readCause(bytes, [&](HvArchive& a) { first = a.readObjectAs<TestRing>(); }),
                  HvArchiveException::none);
        // The links it read, each once, owned here.
        std::vector<std::unique_ptr<TestRing>> links;
        // The test for an empty list lets the first link in, since there at equals first; after
        // that, meeting first again ends the walk. Without the stop a ring would be given a second
        // set of owners.
        for (TestRing* at = first; at && (links.empty() || at != first); at = at->next)
            links.emplace_back(at);
        ASSERT_EQ(links.size(), ring.size());
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i]->id, int32_t(10 + i));
            // The pointers must lead round the objects just read; for one link this compares its
            // next with itself.
            EXPECT_EQ(links[i]->next, links[(i + 1) % links.size()].get());
        }
    }
}

TEST(ArchiveForms, IndexesFromTheBigRangeUseTheLongTags) {
    // Class 1, then notes with indexes 2 .. 0x7FFF, so the derived class takes 0x8000.
    std::vector<TestNote> notes(0x7FFE);
    for (size_t i = 0; i < notes.size(); ++i) notes[i].id = int32_t(i);
    TestNoteDerived d1, d2;
    d1.extra = 11;
    d2.extra = 22;
    const std::string bytes = stored([&](HvArchive& ar) {
        for (TestNote& n : notes) ar << &n;
        // The first derived object brings a new class record, which takes index 0x8000. The second
        // names that class in the long form, 0x7FFF and then 0x80000000 | 0x8000, because a 16-bit
        // tag has no room for it.
        ar << &d1 << &d2;
        ar << &notes[notes.size() - 1];  // index 0x7FFF: too big for the short form
        ar << &notes[notes.size() - 2];  // index 0x7FFE
    });
    // Sums the pieces by hand: 28 bytes for d1 with its class record, 13 for d2 with its six-byte
    // class tag, then 6 and 2 for the two references, 49 in all. The check below keeps this in
    // step with expectedTail.
    const size_t tail = newClass(1, "TestNoteDerived").size() + 4 + 1 + 2 + /*d2*/ 2 + 4 + 4 + 1 + 2 + 6 + 2;
    const std::string expectedTail = newClass(1, "TestNoteDerived") + le32(0) + std::string(1, '\0') +
                                     le16(11) + le16(0x7FFF) + le32(0x80008000u) + le32(0) +
                                     std::string(1, '\0') + le16(22) + le16(0x7FFF) + le32(0x7FFF) +
                                     le16(0x7FFE);
    ASSERT_EQ(tail, expectedTail.size());
    // Only the end is compared, as the many notes before it are in the short forms tested above.
    EXPECT_EQ(hex(bytes.substr(bytes.size() - tail)), hex(expectedTail));

    MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
    HvArchive ar(m, HvArchive::load);
    std::vector<std::unique_ptr<TestNote>> back;
    // These owners must stay alive until the end, because the two repeated references below lead
    // back to the last two of them.
    for (size_t i = 0; i < notes.size(); ++i) back.emplace_back(ar.readObjectAs<TestNote>());
    std::unique_ptr<TestNote> r1(ar.readObjectAs<TestNote>());
    std::unique_ptr<TestNote> r2(ar.readObjectAs<TestNote>());
    EXPECT_EQ(ar.readObjectAs<TestNote>(), back.back().get());
    EXPECT_EQ(ar.readObjectAs<TestNote>(), back[back.size() - 2].get());
    EXPECT_EQ(back[1234]->id, 1234);
    ASSERT_TRUE(r1 && r2);
    // The exact class survives, although the object was asked for as a TestNote.
    EXPECT_EQ(r2->GetRuntimeClass(), TestNoteDerived::GetThisClass());
    EXPECT_EQ(static_cast<TestNoteDerived*>(r2.get())->extra, 22);
}

TEST(ArchiveForms, DerivedClassesSatisfyTheExpectedBase) {
    TestNoteDerived d;
    d.id = 5;
    const std::string bytes = stored([&](HvArchive& ar) { ar << &d; });
    MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
    HvArchive ar(m, HvArchive::load);
    // A class derived from the expected one is accepted. The object is later deleted through a
    // TestNote pointer, which works because the destructor in HvObject is virtual, as the override
    // in TestNode shows.
    std::unique_ptr<TestNote> back(ar.readObjectAs<TestNote>());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsKindOf(TestNoteDerived::GetThisClass()));
    EXPECT_EQ(back->id, 5);
}

// Adds nothing to the fixture; it gives the file test a suite name of its own.
class ArchiveFileTest : public testsupport::DataFolderTest {};

TEST_F(ArchiveFileTest, WorksOnAFileOfTheDataFolder) {
    platform::File file;
    // Opened for both directions, since the same open file is first written and then read.
    ASSERT_TRUE(file.open("ARQ.TMP", platform::File::Read | platform::File::Write, 0,
                          platform::File::Disposition::CreateAlways));
    HvPlatformFile f(file);
    TestNote note(42, "stored");
    {
        // The block ends the storing archive before a loading one is put on the same file.
        HvArchive ar(f, HvArchive::store);
        ar << &note;
        // Closing comes before the file's content is checked by its path below.
        ar.Close();
    }
    EXPECT_EQ(testsupport::readNative(native("ARQ.TMP")), newClass(1, "TestNote") + le32(42) + "\x06stored");
    // Writing left the position at the end of the data, so the second archive would otherwise find
    // nothing to read.
    f.SeekToBegin();
    HvArchive ar(f, HvArchive::load);
    std::unique_ptr<TestNote> back(ar.readObjectAs<TestNote>());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "stored");
}

// ---------------------------------------------------------------- bad input

TEST(ArchiveErrors, EveryTruncationIsAnEndOfFileError) {
    TestNode node;
    node.name = "root";
    // The long text makes the prefix three bytes, FF 2C 01, so the cuts below fall inside class
    // records, ids, a multi-byte prefix and text. The whole is 340 bytes.
    node.child = new TestNote(1, std::string(300, 'z'));
    const std::string bytes = stored([&](HvArchive& ar) { ar << &node; });
    // Starts at 0, so empty input is covered too, and stops one byte short of the whole.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(readCause(bytes.substr(0, cut),
                            [](HvArchive& ar) { readOneObject(ar, TestNode::GetThisClass()); }),
                  HvArchiveException::endOfFile);
    }
    // The uncut bytes read cleanly, which shows that the errors above come from the cuts alone.
    EXPECT_EQ(readCause(bytes, [](HvArchive& ar) { readOneObject(ar, TestNode::GetThisClass()); }),
              HvArchiveException::none);
}

TEST(ArchiveErrors, HostileObjectReferences) {
    struct Case {
        const char* what;
        std::string bytes;
        // Null demands no particular class.
        const HvRuntimeClass* expected;
        HvArchiveException::Cause cause;
    };
    // The body of a note with id 1 and text "x", so that in the cases using it nothing but the
    // class record is wrong.
    const std::string note = le32(1) + "\x01x";
    // The length byte of an empty string, used as the name of a TestNode.
    const std::string zero(1, '\0');
    // Each record is right up to the point under test: "not the expected class" carries TestNode's
    // true schema, 2, so that the schema check cannot be what refuses it. Tags with the top bit
    // set name classes, the others objects: 0x8003 asks for class 3, and 0xFFFFFFFF after 0x7FFF
    // for class 0x7FFFFFFF. An index must have been given already, and to the right kind of thing.
    const Case cases[] = {
        {"unknown class", newClass(1, "NoSuchClass") + note, nullptr, HvArchiveException::badClass},
        {"letter case differs", newClass(1, "TestNOTE") + note, nullptr, HvArchiveException::badClass},
        {"unregistered root", newClass(0xFFFF, "HvObject"), nullptr, HvArchiveException::badClass},
        {"other schema", newClass(2, "TestNote") + note, nullptr, HvArchiveException::badSchema},
        {"not the expected class", newClass(2, "TestNode") + zero + le16(0), TestNote::GetThisClass(),
         HvArchiveException::badClass},
        {"base where derived expected", newClass(1, "TestNote") + note, TestNoteDerived::GetThisClass(),
         HvArchiveException::badClass},
        {"abstract class", newClass(1, "TestAbstract"), nullptr, HvArchiveException::badClass},
        {"object index never given", le16(0x0005), nullptr, HvArchiveException::badIndex},
        {"big object index never given", le16(0x7FFF) + le32(0x00012345), nullptr,
         HvArchiveException::badIndex},
        {"class index never given", le16(0x8003), nullptr, HvArchiveException::badIndex},
        {"class index 0", le16(0x8000), nullptr, HvArchiveException::badIndex},
        {"big class index never given", le16(0x7FFF) + le32(0xFFFFFFFFu), nullptr,
         HvArchiveException::badIndex},
        // TestNode is class 1, the node object 2; its child (a TestNote) names
        // index 2, itself, which is no TestNote.
        {"object inside itself as the wrong class", newClass(2, "TestNode") + zero + le16(0x0002), nullptr,
         HvArchiveException::badClass},
        // A link whose member names index 3, which is given to nothing yet.
        {"back reference to no object", newClass(1, "TestRing") + le32(1) + le16(0x0003), nullptr,
         HvArchiveException::badIndex},
        // A link whose member names its class.
        {"back reference to a class", newClass(1, "TestRing") + le32(1) + le16(0x0001), nullptr,
         HvArchiveException::badIndex},
        // Its child names index 1, which is a class, as an object.
        {"class taken as object", newClass(2, "TestNode") + zero + le16(0x0001), nullptr,
         HvArchiveException::badIndex},
        // Its child names index 2, an object, as a class.
        {"object taken as class", newClass(2, "TestNode") + zero + le16(0x8002), nullptr,
         HvArchiveException::badIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readCause(c.bytes, [&](HvArchive& ar) { readOneObject(ar, c.expected); }), c.cause);
    }
}

TEST(ArchiveErrors, LengthsAndCountsPastTheDataTakeNoMemory) {
    struct Case {
        const char* what;
        std::string bytes;
        bool isCount;
    };
    // Each length or count announces more than follows: 9 against three bytes, FF 00 10 for 4096,
    // a count of 16 against three. The huge 16-bit text claims 0xFFFFFFF0 units, whose size in
    // bytes no longer fits in 32 bits. Literals are split before "abc" because those letters would
    // extend the hex escape.
    const Case cases[] = {
        {"byte length",
         "\x09"
         "abc",
         false},
        {"word length",
         std::string("\xFF\x00\x10"
                     "abc",
                     6),
         false},
        {"huge 32-bit length",
         std::string("\xFF\xFF\xFF\xF0\xFF\xFF\xFF"
                     "abc",
                     10),
         false},
        {"huge 16-bit text",
         std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xF0\xFF\xFF\xFF"
                     "ab",
                     12),
         false},
        {"cut 16-bit marker", std::string("\xFF\xFE", 2), false},
        {"count",
         std::string("\x10\x00"
                     "abc",
                     5),
         true},
        {"huge count", std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6) + std::string(100, 'a'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readCause(c.bytes,
                            [&](HvArchive& ar) {
                                // The same bytes mean different things to the two readers, so the
                                // case says which one to use.
                                if (c.isCount) {
                                    ar.readCount();
                                } else {
                                    std::string s;
                                    ar >> s;
                                }
                            }),
                  HvArchiveException::endOfFile);
    }
}

TEST(ArchiveErrors, WrongDirectionAndClosedArchives) {
    MemIoObj m;
    HvArchive storing(m, HvArchive::store);
    int32_t v;
    try {
        storing >> v;
        // Reached only if the read did not throw, so a missing exception fails the test as well as
        // a wrong cause.
        ADD_FAILURE();
    } catch (const HvArchiveException& e) {
        EXPECT_EQ(e.cause(), HvArchiveException::writeOnly);
    }
    TestPlain plain;
    try {
        storing << &plain;
        ADD_FAILURE() << "an object without a schema was written";
    } catch (const HvArchiveException& e) {
        EXPECT_EQ(e.cause(), HvArchiveException::badClass);
    }
    // The two refused operations left the archive open. From here on a write must fail because of
    // the closing, with genericException.
    storing.Close();
    try {
        storing << int32_t(1);
        ADD_FAILURE();
    } catch (const HvArchiveException& e) {
        EXPECT_EQ(e.cause(), HvArchiveException::genericException);
    }
    EXPECT_EQ(readCause("abcd", [](HvArchive& ar) { ar << int32_t(1); }), HvArchiveException::readOnly);
}

TEST(ClassRegister, NamesAndCreation) {
    EXPECT_EQ(HvRuntimeClass::FromName("TestNote"), TestNote::GetThisClass());
    EXPECT_EQ(HvRuntimeClass::FromName("testnote"), nullptr);
    EXPECT_EQ(HvRuntimeClass::FromName("TestPlain"), nullptr);  // not archivable: not registered
    EXPECT_EQ(TestNote::GetThisClass()->schema, 1u);
    EXPECT_EQ(TestNode::GetThisClass()->schema, 2u);
    EXPECT_TRUE(TestNoteDerived::GetThisClass()->IsDerivedFrom(TestNote::GetThisClass()));
    EXPECT_TRUE(TestNoteDerived::GetThisClass()->IsDerivedFrom(HvObject::GetThisClass()));
    EXPECT_FALSE(TestNote::GetThisClass()->IsDerivedFrom(TestNoteDerived::GetThisClass()));
    // An abstract class has a record and a schema, but creating from it gives null instead of an
    // object; the archive reports the same class as badClass.
    EXPECT_EQ(TestAbstract::GetThisClass()->CreateObject(), nullptr);
    std::unique_ptr<HvObject> made(TestNoteDerived::GetThisClass()->CreateObject());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetRuntimeClass(), TestNoteDerived::GetThisClass());
    // Registering the same record again changes nothing.
    const size_t before = registeredClasses().size();
    // The size is compared before and after, so a second entry for the same record would show.
    AfxClassInit(TestNote::GetThisClass());
    EXPECT_EQ(registeredClasses().size(), before);
}

}  // namespace

namespace {

// A chain of n distinct links, the last one ending it.
std::string chainBytes(int n) {
    // Needs n of at least 1, because the first link is written below.
    std::vector<TestRing> chain(static_cast<size_t>(n));
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i].id = int32_t(i);
        // The last link holds null, stored as 00 00. For n = 2 the result is a 14-byte class
        // record, id 0, 01 80, id 1 and 00 00, 26 bytes in all.
        chain[i].next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    }
    return stored([&](HvArchive& ar) { ar << &chain[0]; });
}

HvArchiveException::Cause readUntrusted(const std::string& bytes,
                                        std::vector<std::unique_ptr<TestRing>>& read) {
    return readCause(bytes, [&](HvArchive& ar) {
        // Must be set before the first object is read, as the mode governs how references are
        // treated.
        ar.setUntrusted(true);
        // The first call reads the whole nested chain, and the loop then takes ownership link by
        // link. If that call throws, nothing has been added to read. The walk ends at null, so it
        // relies on a ring being refused.
        for (TestRing* at = ar.readObjectAs<TestRing>(); at; at = at->next) read.emplace_back(at);
    });
}

}  // namespace

TEST(ArchiveUntrusted, RepeatedReferencesAreRefused) {
    // Trusted, a ring reads back (see above); from a peer, the second reference
    // to one object would give it two owners.
    std::vector<TestRing> ring(2);
    ring[0].next = &ring[1];
    ring[1].next = &ring[0];
    const std::string bytes = stored([&](HvArchive& ar) { ar << &ring[0]; });
    std::vector<std::unique_ptr<TestRing>> read;
    EXPECT_EQ(readUntrusted(bytes, read), HvArchiveException::badIndex);
    // The refusal comes inside the first readObjectAs, when the second link refers back to index
    // 2, so no link was handed out.
    EXPECT_TRUE(read.empty());

    // The same object written twice at the top level is refused the second time.
    TestNote note(1, "n");
    // The second write adds just the reference 02 00.
    const std::string twice = stored([&](HvArchive& ar) { ar << &note << &note; });
    EXPECT_EQ(readCause(twice,
                        [&](HvArchive& ar) {
                            ar.setUntrusted(true);
                            // This object is already deleted when the next line runs, so that read
                            // has to throw rather than return its pointer.
                            readOneObject(ar, nullptr);
                            readOneObject(ar, nullptr);
                        }),
              HvArchiveException::badIndex);
}

TEST(ArchiveUntrusted, NestingIsLimitedToSixtyFourObjects) {
    struct Case {
        int depth;
        HvArchiveException::Cause cause;
    };
    // 64 is the deepest chain that reads and 65 the first refused. Each link is read inside the
    // one before, so the length of the chain is the nesting depth.
    for (const Case& c : {Case{64, HvArchiveException::none}, Case{65, HvArchiveException::badIndex},
                          Case{5000, HvArchiveException::badIndex}}) {
        SCOPED_TRACE(c.depth);
        std::vector<std::unique_ptr<TestRing>> read;
        EXPECT_EQ(readUntrusted(chainBytes(c.depth), read), c.cause);
        // A refused chain gives nothing at all, not its first 64 links.
        EXPECT_EQ(read.size(), c.cause == HvArchiveException::none ? size_t(c.depth) : 0u);
        for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i]->id, int32_t(i));
    }
    // Trusted data of the same depth still reads.
    std::vector<std::unique_ptr<TestRing>> read;
    // No setUntrusted here, so the limit does not apply to the very depth refused above.
    EXPECT_EQ(readCause(chainBytes(65),
                        [&](HvArchive& ar) {
                            for (TestRing* at = ar.readObjectAs<TestRing>(); at; at = at->next)
                                read.emplace_back(at);
                        }),
              HvArchiveException::none);
    EXPECT_EQ(read.size(), 65u);
}
