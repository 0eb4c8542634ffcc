// The firm file "hvfirm.dat": one flat record of 1381 bytes whose fields lie
// where the suite's other programs read them.
#include "settings/hvfirm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "runtime/errtable.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

namespace {

using testsupport::readNative;
using testsupport::writeNative;

// The documented layout: every field a fixed text, laid end to end from offset 0.
struct FirmField {
    const char* name;
    int32_t offset;
    int32_t length;
};
// Each offset is the offset before it plus the length before it: 0 + 61 = 61, 61 + 16 = 77, and
// WEBSITE ends at 380 + 1001 = 1381, which is kRecordLength. A changed length therefore moves
// every later offset and the total.
const FirmField kLayout[] = {
    {"FIRM_NAME", 0, 61},   {"STATE_FULLNAME", 61, 16}, {"ADDRESS1", 77, 34},    {"ADDRESS2", 111, 34},
    {"ADDRESS3", 145, 34},  {"COUNTY", 179, 21},        {"FEDERAL_ID", 200, 12}, {"PHONE", 212, 26},
    {"FAX_PHONE", 238, 26}, {"STATE_ID", 264, 15},      {"EMAIL", 279, 101},     {"WEBSITE", 380, 1001},
};
constexpr size_t kRecordLength = 1381;

// A text longer than the field, different for every field.
std::string fillFor(const FirmField& f) {
    std::string text;
    // The letters start at offset % 26, so FIRM_NAME begins with A and STATE_FULLNAME, at 61, with
    // J. The five extra characters force cvtFromStr to cut the text.
    for (int32_t i = 0; i < f.length + 5; ++i) text.push_back(char('A' + (i + f.offset) % 26));
    return text;
}

std::string text(FirmFileObj& file, const char* field) {
    // A std::string must not be built from a null pointer, so a null text is compared as an empty
    // one.
    const char* t = file.firmRec()->fldPtr(field)->cvtToStr();
    return t ? t : "";
}

class FirmFileTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        platform::setClock(&clock_);
    }
    void TearDown() override {
        // The clock goes back before the base class tears down, so the platform does not keep a
        // pointer to clock_ after the fixture is destroyed.
        platform::setClock(nullptr);
        DataFolderTest::TearDown();
    }

    platform::FakeClock clock_;
    testsupport::InstalledRecordingHandler handler_;
    ui::Headless ui_;
    // Declared after ui_ because it refers to it: members are built in this order and destroyed in
    // reverse.
    ui::ScopedInteraction scopedUi_{ui_};
};

}  // namespace

TEST_F(FirmFileTest, TheDefinitionLaysTheFieldsEndToEnd) {
    FirmFileDefObj& def = firmFileDef();
    EXPECT_EQ(&def, &firmFileDef());
    def.staticFileInit();
    EXPECT_EQ(def.fileDesc, "");
    EXPECT_EQ(def.indexCount(), 0);
    EXPECT_EQ(def.recLen, int32_t(kRecordLength));
    ASSERT_EQ(def.fieldCount(), int32_t(std::size(kLayout)));
    for (size_t i = 0; i < std::size(kLayout); ++i) {
        // Physical field numbers count from 1, while kLayout counts from 0.
        const FldDefObj* f = def.getFldPhy(int32_t(i + 1));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, kLayout[i].name);
        EXPECT_EQ(f->type, 15) << f->name;
        EXPECT_EQ(f->offset, kLayout[i].offset) << f->name;
        EXPECT_EQ(f->length, kLayout[i].length) << f->name;
        EXPECT_EQ(f->attribs, 0u) << f->name;
    }
}

TEST_F(FirmFileTest, AnEmptyFileWrittenOnceIsOneRecordOfZeroBytes) {
    {
        // The inner scope destroys the file object before the bytes on disk are compared.
        FirmFileObj firm(0x1000);
        ASSERT_TRUE(firm.isOpen());
        ASSERT_EQ(firm.fileSize(), 0);
        firm.writeRecord();
    }
    EXPECT_EQ(readNative(native("hvfirm.dat")), std::string(kRecordLength, '\0'));

    FirmFileObj firm(0x1000);
    // The record starts out with text in it, so the empty fields below can come only from the read
    // and not from a fresh record.
    firm.firmRec()->fldPtr("FIRM_NAME")->cvtFromStr("left over");
    firm.readRecord();
    for (const FirmField& f : kLayout) EXPECT_EQ(text(firm, f.name), "") << f.name;
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FirmFileTest, EachFieldWrittenAloneLandsAtItsOffset) {
    for (const FirmField& f : kLayout) {
        SCOPED_TRACE(f.name);
        // Without the removal, the field written in the round before would still be in the file
        // and would break the byte comparison.
        std::filesystem::remove(native("hvfirm.dat"));
        const std::string value = fillFor(f);
        {
            FirmFileObj firm(0x1000);
            firm.firmRec()->fldPtr(f.name)->cvtFromStr(value.c_str());
            firm.writeRecord();
        }
        // The text cut to length - 1 characters, its zero byte and zeros round it.
        std::string expected(kRecordLength, '\0');
        // For FIRM_NAME this puts 60 characters at offsets 0 to 59 and leaves byte 60 zero as the
        // end of the text.
        expected.replace(size_t(f.offset), size_t(f.length - 1), value, 0, size_t(f.length - 1));
        EXPECT_EQ(readNative(native("hvfirm.dat")), expected);

        FirmFileObj firm(0x1000);
        firm.readRecord();
        // The names are compared as pointers, which works because both loops walk the same kLayout
        // array.
        for (const FirmField& other : kLayout)
            EXPECT_EQ(text(firm, other.name),
                      other.name == f.name ? value.substr(0, size_t(f.length - 1)) : "")
                << other.name;
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FirmFileTest, AFileOfNineBytesOrLessLeavesTheRecordAsItIs) {
    struct Case {
        size_t size;
        const char* firmName;  // after the read
    };
    const std::string stored = "Hill & Diaz LLP";
    // The limit lies between 9 and 10 bytes: nine leave "kept" in place, while ten are copied and
    // yield the first ten characters of the name.
    const Case cases[] = {{0, "kept"}, {9, "kept"}, {10, "Hill & Dia"}, {kRecordLength, "Hill & Diaz LLP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes(kRecordLength, '\0');
        bytes.replace(0, stored.size(), stored);
        writeNative(native("hvfirm.dat"), bytes.substr(0, c.size));
        FirmFileObj firm(0x1000);
        firm.firmRec()->fldPtr("FIRM_NAME")->cvtFromStr("kept");
        firm.readRecord();
        EXPECT_EQ(text(firm, "FIRM_NAME"), c.firmName);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FirmFileTest, AnUpdateWritesTheOnlyRecord) {
    writeNative(native("hvfirm.dat"), std::string(kRecordLength, '\0'));
    {
        FirmFileObj firm(0x1000);
        firm.readRecord();
        firm.firmRec()->fldPtr("PHONE")->cvtFromStr("312-555-0100");
        EXPECT_TRUE(firm.updateRecord());
    }
    const std::string bytes = readNative(native("hvfirm.dat"));
    ASSERT_EQ(bytes.size(), kRecordLength);
    // The number has 12 characters, so 13 bytes from PHONE's offset 212 take in its closing zero
    // byte as well.
    EXPECT_EQ(bytes.substr(212, 13), std::string("312-555-0100") + '\0');
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FirmFileTest, AFileThatDoesNotOpen) {
    // A directory under the file's name exists but cannot be opened as a file, so both opens below
    // fail.
    std::filesystem::create_directories(native("hvfirm.dat"));
    {
        // With 0x4000 added, the failure is kept in openError() and nothing is reported; the open
        // without it further down reports FILE_OPEN.
        FirmFileObj quiet(0x1000 | 0x4000);
        EXPECT_FALSE(quiet.isOpen());
        EXPECT_NE(quiet.openError(), 0);
        EXPECT_TRUE(handler_.reports.empty());
    }
    FirmFileObj loud(0x1000);
    EXPECT_FALSE(loud.isOpen());
    ASSERT_FALSE(handler_.reports.empty());
    EXPECT_EQ(handler_.reports[0].code, hverr::FILE_OPEN);
    EXPECT_EQ(handler_.reports[0].fileName, "hvfirm.dat");
}
