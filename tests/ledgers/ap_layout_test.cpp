// The payables and trust bank layouts: each file made data-only from the
// program's definition, filled through its class and read back through every
// index; the stored definition, field lengths and offsets and key lengths
// against the layouts as the payables system keeps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ap_fixtures.h"
#include "ledgers/apbank.h"
#include "ledgers/apcost.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "ledgers/apverif.h"
#include "ledgers/apvendor.h"
#include "ledgers/trbank.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/genericfile.h"

namespace {

using aptest::PayablesFolderTest;

// Holds the payables and trust bank file layouts to fixed numbers and checks that files filled
// without indexes can be indexed and read. A table gives each file's expected field and key
// lengths together with functions that fetch its definition and open it. The main test fills three
// records per file, rebuilds the indexes, reads the records back in every order and compares the
// stored definition with the program's. Two further tests check that a data-only invoice copy
// reaches no other payables file, and that the file registry agrees with itself.
constexpr uint32_t kDataOnly = 0x28800;

// One row of the table. The definition and the file come from functions, so nothing is built or
// opened until the test reaches the row.
struct LayoutCase {
    const char* base;
    const char* title;
    // Storage length of each field in order; 0 for the e-mail field kept in
    // the variable part.
    std::vector<int> lengths;
    std::vector<int> keyLengths;
    std::function<FileDefObj&()> def;
    std::function<std::unique_ptr<APFileObj>(uint32_t)> open;  // null: only defined
};

// The expected lengths are written out and not taken from the definitions, so a changed field or
// key shows up as a difference.
std::vector<LayoutCase> layoutCases() {
    auto plain = [](auto make) { return make; };
    return {
        {"q9vendor",
         "Vendor",
         {10, 41, 17, 36, 36, 36, 21, 4, 21, 11, 26, 32, 32, 32, 32, 17, 12,
          8,  8,  8,  8,  8,  8,  8,  4, 1,  1,  2,  2,  2,  4,  0,  1,  1},
         {10, 27},
         []() -> FileDefObj& { return vendorFileDef(); },
         plain([](uint32_t f) -> std::unique_ptr<APFileObj> { return std::make_unique<VendorFileObj>(f); })},
        {"q9mscvnd",
         "Misc. Vendor",
         {41, 36, 36, 36, 21, 4, 11, 21},
         {4},
         []() -> FileDefObj& { return miscVendorFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> { return std::make_unique<MiscVendorFileObj>(f); }},
        {"q9invoic",
         "Invoice",
         {10, 41, 4, 11, 13, 4, 4, 8, 8, 4, 1, 1, 1, 2, 4, 8, 4, 1, 1, 4, 8, 8, 4, 9, 4, 4, 61, 36, 1},
         {14, 10, 21, 19, 27, 20, 12, 12},
         []() -> FileDefObj& { return invoiceFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> {
             // No vendor file is given: a data-only fill keeps the numbers its records bring, so
             // no vendor is needed to number them.
             return std::make_unique<InvoiceFileObj>(nullptr, f);
         }},
        {"q9invgl",
         "Invoice KDR Info",
         {4, 10, 2, 8, 8},
         {12},
         []() -> FileDefObj& { return apInvGLFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> {
             return std::make_unique<APInvGLFileObj>(nullptr, f);
         }},
        {"q9bank",
         "Bank",
         {2, 31, 4, 10, 10, 1, 1, 4, 4},
         {2},
         []() -> FileDefObj& { return apBankFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> { return std::make_unique<APBankFileObj>(f); }},
        {"q9chkvod",
         "Voided Check",
         {2, 4, 10, 4, 8, 13, 9},
         {10, 16},
         []() -> FileDefObj& { return apVoidChkFileDef(); },
         nullptr},
        {"q9recur",
         "Recurring Entry",
         {10, 2, 8, 2, 1, 4, 61},
         {4, 14},
         []() -> FileDefObj& { return apRecurFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> { return std::make_unique<APRecurFileObj>(f); }},
        {"q9recgl",
         "Recurring Entry KDR",
         {4, 10, 2, 8},
         {12},
         []() -> FileDefObj& { return apRecurGLFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> {
             return std::make_unique<APRecurGLFileObj>(nullptr, f);
         }},
        {"q9verif",
         "Verification",
         {10, 4, 11, 13, 4,  4, 8, 8,  4,  1,  1,  1,  2, 4,  8,  4, 1, 1, 4,
          8,  8, 4,  61, 36, 9, 1, 41, 36, 36, 36, 21, 4, 11, 21, 4, 4, 1},
         {13, 14, 28},
         []() -> FileDefObj& { return apVerifFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> { return std::make_unique<APVerifFileObj>(f); }},
        {"w9q9cost",
         "AP Cost Link",
         {13, 4, 8, 4, 1, 4},
         {17, 8, 5},
         []() -> FileDefObj& { return apCostFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> {
             return std::make_unique<APCostFileObj>(nullptr, f);
         }},
        {"f9bank",
         "Bank",
         {2, 31, 4, 1, 8, 10, 2, 10, 10, 10, 10, 2, 2, 2, 2, 1, 10, 10, 2, 41, 121, 61, 61, 121, 121},
         {2},
         []() -> FileDefObj& { return trBankFileDef(); },
         [](uint32_t f) -> std::unique_ptr<APFileObj> { return std::make_unique<BankFileObj>(f); }},
        {"f9chkvod",
         "Voided Check",
         {2, 4, 13, 4, 4, 8, 9},
         {10, 19},
         []() -> FileDefObj& { return trVoidChkFileDef(); },
         nullptr},
    };
}

// Builds the indexes of a file filled data-only; the rebuild's answer.
int reindex(const char* base, FileDefObj& def) {
    // The object is destroyed on return, so the caller can open the file again at once. The
    // callers expect 0, a rebuild without error.
    GenericCtFileObj copy(base, &def, CT_OPEN_RAW);
    return copy.rebuild(0);
}

// Record i of three: every field's value falls as i rises, so every index
// that begins with a field orders the records 2, 1, 0, and one that begins
// with the entry order 0, 1, 2.
void fillRecord(CtRecObj& r, int i) {
    FileDefObj& def = *r.getFileDef();
    for (int n = 1; n <= def.fieldCount(); ++n) {
        BaseFld& f = *r.fldPtr(n);
        // Numbers are written straight into the record buffer. Fields are packed without padding,
        // so one may lie at an odd address; memcpy avoids writing through a misaligned pointer.
        uint8_t* p = f.getBufPtr();
        // Records 0, 1 and 2 get 3, 2 and 1.
        const int v = 3 - i;
        switch (def.getFldPhy(n)->type) {
            case SHORTVAL: {
                const int16_t x = int16_t(v);
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case LONGVAL: {
                const int32_t x = v;
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case MONEYVAL:
            case DOUBLEVAL: {
                const double x = v;
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case DATEVAL:
                static_cast<DateFld&>(f).setDayNumber(740000 + v);
                break;
            case TIMEVAL: {
                const uint32_t x = uint32_t(v) * 1000;
                std::memcpy(p, &x, sizeof x);
                break;
            }
            // A flag has two values and can't fall over three records; it goes 0, 1, 0. An index
            // that began with a flag would not give the order 2, 1, 0.
            case BOOLVAL:
                *p = uint8_t(i % 2);
                break;
            case CHARVAL:
                *p = uint8_t('A' + v);
                break;
            case VENDORID:
            case GLACCOUNT:
            case CLIENTID:
                // 300.00, 200.00 and 100.00 have equally many digits, so they sort alike as text
                // and as numbers.
                f.cvtFromStr((std::to_string(v * 100) + ".00").c_str());
                break;
            default:
                f.cvtFromStr((std::string("T") + char('a' + v)).c_str());
                break;
        }
    }
}

// The steps depend on each other: the data-only file must be filled and closed before its indexes
// are built, and the ordinary open that reads by index comes after that.
TEST_F(PayablesFolderTest, EveryFileIsMadeDataOnlyFilledThroughItsClassAndReadBackByEveryIndex) {
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.base);
        FileDefObj& def = c.def();
        EXPECT_EQ(def.fileDesc, c.title);

        // Field lengths and offsets follow the layout: fixed fields one after
        // another from the first, the e-mail field in the variable part.
        ASSERT_EQ(def.fieldCount(), int(c.lengths.size()));
        // Starts from the first field's own offset, which need not be 0. In the address file the
        // next two fields are expected 41 and 77 bytes further on.
        int32_t at = def.getFldDefByDefault(1)->offset;
        for (int n = 1; n <= def.fieldCount(); ++n) {
            const FldDefObj& f = *def.getFldDefByDefault(n);
            SCOPED_TRACE(f.name);
            EXPECT_EQ(f.attribs, 0u);
            if (c.lengths[size_t(n - 1)] == 0) {
                EXPECT_EQ(f.type, EMAILADDR);
                // The field is 101 long but takes no room among the fixed ones, so at stays put
                // and the next field is expected directly after the one before this.
                EXPECT_EQ(f.length, 101);
                continue;
            }
            EXPECT_EQ(f.length, c.lengths[size_t(n - 1)]);
            EXPECT_EQ(f.offset, at);
            at += f.length;
        }
        // Key lengths of a definition laid out afresh (creating a file lays the
        // program's one out again with 8-byte record offsets).
        APFileDefObj fresh(static_cast<APFileDefObj&>(def).layout());
        fresh.staticFileInit();
        ASSERT_EQ(fresh.indexCount(), int(c.keyLengths.size()));
        for (int k = 1; k <= fresh.indexCount(); ++k)
            EXPECT_EQ(fresh.keyLength(k), c.keyLengths[size_t(k - 1)]) << k;

        // Filled data-only, as the conversion fills a new file, then given its
        // indexes as the conversion does.
        std::vector<uint32_t> seq;
        {
            std::unique_ptr<CtFileObj> file;
            if (c.open)
                file = c.open(kDataOnly);
            else
                file = std::make_unique<aptest::PlainFile>(def, c.base, kDataOnly);
            ASSERT_TRUE(file->isOpen());
            for (int i = 0; i < 3; ++i) {
                file->rec()->initializeRecord();
                fillRecord(*file->rec(), i);
                // As a copied record brings the number it had.
                file->rec()->setSequenceNo(uint32_t(10 + i));
                ASSERT_TRUE(file->addRecordPF());
                seq.push_back(file->getCurrSeqNo());
            }
        }
        // The numbers brought along must survive, not become 1, 2, 3, because records in other
        // files refer to them.
        EXPECT_EQ(seq, (std::vector<uint32_t>{10, 11, 12}));
        // Has to follow the block above, whose end closes the file.
        ASSERT_EQ(reindex(c.base, def), 0);
        {
            std::unique_ptr<CtFileObj> file;
            if (c.open)
                file = c.open(0);
            else
                file = std::make_unique<aptest::PlainFile>(def, c.base, 0);
            ASSERT_TRUE(file->isOpen());
            for (int k = 1; k <= def.indexCount(); ++k) {
                SCOPED_TRACE(k);
                const bool entryFirst = def.indexes()[size_t(k - 1)].segs.front().fldName == "Entry Order";
                std::vector<uint32_t> seen;
                file->setIndex(k);
                file->clearRecord();
                for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT))
                    seen.push_back(file->getCurrSeqNo());
                // seq is 10, 11, 12. An index led by the entry order must return it unchanged, and
                // the others reversed: 12, 11, 10.
                const std::vector<uint32_t> want =
                    entryFirst ? seq : std::vector<uint32_t>{seq[2], seq[1], seq[0]};
                EXPECT_EQ(seen, want);
            }
        }
        // With the map emptied and no definition passed in, the open below has to get the
        // definition from the file. Otherwise the program's definition might be compared with
        // itself.
        genericFileDefMap().clearAll();
        GenericCtFileObj stored(c.base, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        EXPECT_EQ(stored.fileDef()->compareToNew(def), DEF_UNCHANGED);
    }
    // The message is streamed only if the check fails, so front() isn't called on an empty list.
    EXPECT_TRUE(handler_.reports.empty()) << handler_.messages().front();
}

// The conversion fills a new invoice file through a data-only open: a plain
// copy of each record, reaching no vendor, address, bank or verification file.
TEST_F(PayablesFolderTest, ADataOnlyInvoiceCopyWritesNothingElse) {
    InvoiceRecObj source;
    {
        InvoiceFileObj target(nullptr, kDataOnly);
        ASSERT_TRUE(target.isOpen());
        for (int i = 0; i < 2; ++i) {
            source.setDataOnly(true);
            source.initializeRecord();
            source.setText("VENDOR", "100.00");
            source.setLong("REF_NUM", 7 + i);
            // No address record 3 exists. The data-only add must store the number as given and
            // must not write an address from miscAddress.
            source.setLong("MISC_SEQNO", 3);
            source.setChar("HOLD", 'P');
            source.setSequenceNo(uint32_t(5 + i));
            source.miscAddress.name = "Payee";
            // The conversion's copy: the fields by name, then the header.
            target.rec()->copyFieldsWithSameName(source);
            target.rec()->copyHeader(source);
            ASSERT_TRUE(target.addRecordPF());
        }
    }
    ASSERT_EQ(reindex("q9invoic", invoiceFileDef()), 0);
    {
        InvoiceFileObj target(nullptr, 0);
        EXPECT_EQ(column(target, 1, "REF_NUM"), (std::vector<std::string>{"7", "8"}));
        EXPECT_EQ(column(target, 1, "MISC_SEQNO"), (std::vector<std::string>{"3", "3"}));
        // An ordinary add stamps the current user, ALICE here; the copy must keep the blank.
        EXPECT_EQ(column(target, 1, "USER_ID"), (std::vector<std::string>{"", ""}));
    }
    std::set<std::string> made;
    for (const std::string& name : testsupport::namesIn(tmp_.path()))
        if (name.rfind("q9", 0) == 0) made.insert(name);
    EXPECT_EQ(made, (std::set<std::string>{"q9invoic.dat", "q9invoic.idx"}));
    EXPECT_TRUE(handler_.reports.empty());
}

// A row can be found by id or by name, and both must lead to the same object, so addresses are
// compared and not contents.
TEST_F(PayablesFolderTest, TheRegistryNamesEachPayablesFileOnce) {
    std::set<std::string> names;
    for (const APFileRow& row : apFileRows()) {
        SCOPED_TRACE(row.layout.baseName);
        EXPECT_EQ(&apFileRow(row.id), &row);
        EXPECT_EQ(findAPFile(row.layout.baseName), &row);
        EXPECT_EQ(&row.def().layout(), &row.layout);
        names.insert(row.layout.baseName);
    }
    // A set drops repeats, so this size also proves that no two rows share a base name.
    EXPECT_EQ(names.size(), size_t(APF::Count));
    // The lookup ignores case; the layout's own name is in lower case.
    EXPECT_EQ(findAPFile("Q9VENDOR"), &apFileRow(APF::Vendor));
    EXPECT_EQ(findAPFile("q9nothing"), nullptr);
    // This row has no function to open it, as in layoutCases, where the test falls back to
    // PlainFile. Callers must check for null.
    EXPECT_EQ(apFileRow(APF::VoidChk).open, nullptr);
}

}  // namespace
