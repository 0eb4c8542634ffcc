// HTML output of record-field symbols against golden strings: every class with
// its options, the lookups the code classes add, and links that stay links
// whatever the data holds (web addresses with https, quotes in file names,
// e-mail addresses with query characters).
#include "expressions/symoutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "expressions/ctsymbol.h"
#include "expressions/recsymtable.h"
#include "files/htmlhelpconv.h"
#include "rec_fixtures.h"
#include "support/temp_folder.h"

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

struct Case {
    const char* field;
    std::string stored;  // set through the field's text conversion first
    Attrs attrs;         // the tag's attributes; none: no tag at all
    std::string html;
};

// Runs each output test on the records of the base fixture, with a symbol table built over the
// matter file. The helpers turn a row into a stored value, an optional tag and the HTML the named
// symbol gives for them.
class SymbolOutputTest : public rectest::RecordsTest {
protected:
    // The base class has to go first, since the code files and matter_ used here belong to its
    // set-up.
    void SetUp() override {
        RecordsTest::SetUp();
        fillCodeFiles();
        table_ = std::make_unique<CtRecSymbolTable>("", matter_.get(), nullptr);
    }
    void TearDown() override {
        // The table was given a raw pointer to the matter file, so it goes before the base class
        // takes its records down.
        table_.reset();
        RecordsTest::TearDown();
    }

    // An empty list gives a null tag, so such rows also check that outputByTag works without one.
    // The tag name FIELD is the same for every row; only the attributes vary.
    static std::unique_ptr<HtmlTag> tagOf(const Attrs& attrs) {
        if (attrs.empty()) return nullptr;
        auto tag = std::make_unique<HtmlTag>();
        tag->name = "FIELD";
        for (const auto& [name, value] : attrs) tag->setAttr(name, value);
        return tag;
    }
    std::string output(CtRecSymbolTable& table, const char* name, const Attrs& attrs) {
        Symbol* symbol = table.find(name);
        // An unknown name becomes a readable string, so the comparison fails and shows the name
        // where a null symbol would crash the test.
        if (!symbol) return "<no symbol " + std::string(name) + ">";
        // The temporary tag lives until the end of the full expression, so the raw pointer is
        // valid for the whole call.
        return symbol->outputByTag(tagOf(attrs).get());
    }
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            set(c.field, c.stored.c_str());
            // Rebuilt only for the failure message, since several rows share a field and a stored
            // value and differ just in their attributes.
            std::string attrs;
            for (const auto& [name, value] : c.attrs) attrs += " " + name + "='" + value + "'";
            EXPECT_EQ(output(*table_, c.field, c.attrs), c.html)
                << c.field << " = '" << c.stored << "'" << attrs;
        }
    }
    // The data folder in the platform's form, ending in "/".
    std::string folder() const { return tmp_.path() + "/"; }

    std::unique_ptr<CtRecSymbolTable> table_;
};

TEST(FormatOptionsTest, KindAttributesThenTheFieldsOwnAttributeFillTheOptions) {
    HtmlTag tag;
    tag.setAttr("moneyFormat", "commas=no|cents=No|x=a=b|Flag|=lost|");
    tag.setAttr("hyperlinkFormat", "noLink=1");
    tag.setAttr("#Amount#Format", "cents=yes");
    tag.setAttr("Format", "plain=1");
    FormatOptions options;
    options["STALE"] = "1";
    // Reads moneyFormat first and #Amount#Format after it, so CENTS goes from NO to YES. Names and
    // values are put in upper case, x=a=b keeps only the a, a bare Flag gets an empty value and
    // =lost has no name and is dropped. The hyperlinkFormat and Format attributes are not among
    // the kinds asked for, and STALE goes because the options are cleared first.
    parseHTMLTag(&tag, "money", "Amount", options);
    EXPECT_EQ(options, (FormatOptions{{"COMMAS", "NO"}, {"CENTS", "YES"}, {"X", "A"}, {"FLAG", ""}}));
    // The bar separates kinds, here number and an empty one. The tag has no numberFormat and no
    // #Other#Format, so only Format contributes, and the options of the call before are gone.
    parseHTMLTag(&tag, "number|", "Other", options);  // an empty kind reads "Format"
    EXPECT_EQ(options, (FormatOptions{{"PLAIN", "1"}}));
    // Even without a tag the options are emptied, so a caller can reuse one map.
    parseHTMLTag(nullptr, "money", "Amount", options);
    EXPECT_TRUE(options.empty());

    // The keys are in upper case as parseHTMLTag leaves them, while the lookups below ask in lower
    // or mixed case.
    const FormatOptions set{{"YES", "YES"}, {"TRUE", "TRUE"},   {"ONE", "1"},   {"EMPTY", ""},
                            {"NO", "NO"},   {"FALSE", "FALSE"}, {"ZERO", "0"},  {"MAYBE", "MAYBE"},
                            {"W", "120PX"}, {"NEG", "-2.9"},    {"NONUM", "PX"}};
    for (const char* on : {"yes", "True", "one", "empty"}) EXPECT_TRUE(getFormatSpec(set, on, false)) << on;
    for (const char* off : {"no", "false", "zero"}) EXPECT_FALSE(getFormatSpec(set, off, true)) << off;
    // A value that is neither a yes nor a no leaves the default in force, which is why it is asked
    // with both defaults. An empty value does count as yes, so a bare flag turns an option on.
    EXPECT_TRUE(getFormatSpec(set, "maybe", true));
    EXPECT_FALSE(getFormatSpec(set, "maybe", false));
    EXPECT_TRUE(getFormatSpec(set, "absent", true));
    // The type of the default selects the reading: with an int, 120PX gives its leading 120 and
    // -2.9 is cut to -2, while a double keeps -2.9. A value without digits reads as 0; only an
    // absent option gives the default.
    EXPECT_EQ(getFormatSpec(set, "w", -1), 120);
    EXPECT_EQ(getFormatSpec(set, "neg", -1), -2);
    EXPECT_EQ(getFormatSpec(set, "neg", 0.0), -2.9);
    EXPECT_EQ(getFormatSpec(set, "nonum", -1), 0);
    EXPECT_EQ(getFormatSpec(set, "absent", -1), -1);

    // Parts that are switched off or empty are left out together with their separator, so the
    // result never has a doubled gap. The parts are escaped when joined, so the caller passes
    // plain text.
    EXPECT_EQ(catOutput({{true, "7"}, {false, "hidden"}, {true, ""}, {true, "A & B"}}),
              "7&nbsp;&nbsp;A &amp; B");
    EXPECT_EQ(catOutput({{false, "x"}}), "");
}

TEST_F(SymbolOutputTest, NumbersMoneyAndYesNo) {
    // Without cents 1234.5 rounds to 1235. In cents=no|cents the later flag wins, and cents=maybe
    // leaves the default, which shows them. The percent option only appends the sign and does not
    // multiply: 1234.5 becomes 1234.500%. The short Count obeys both shortFormat and numberFormat,
    // and zero is printed unless blankIfZero is set.
    check({
        {"Amount", "1234.5", {}, "$1,234.50"},
        {"Amount", "-1234.5", {}, "-$1,234.50"},
        {"Amount", "1234.5", {{"moneyFormat", "commas=no|cents=no"}}, "$1235"},
        {"Amount",
         "1234.5",
         {{"moneyFormat", "commas=no|cents=no"}, {"#Amount#Format", "cents=yes"}},
         "$1234.50"},
        {"Amount", "1234.5", {{"moneyFormat", "cents=no|cents"}}, "$1,234.50"},
        {"Amount", "1234.5", {{"moneyFormat", "cents=maybe|dollarSign=no"}}, "1,234.50"},
        {"Amount", "0", {}, "$0.00"},
        {"Amount", "0", {{"moneyFormat", "blankIfZero=yes"}}, ""},
        {"Rate", "1234.5", {}, "1,234.500"},
        {"Rate", "1234.5", {{"numberFormat", "percent=yes|commas=no"}}, "1234.500%"},
        {"Rate", "0", {{"Format", "blankIfZero"}}, ""},
        {"Rate", "0", {}, "0.000"},
        {"Count", "-1234", {}, "-1,234"},
        {"Count", "-1234", {{"shortFormat", "commas=no"}}, "-1234"},
        {"Count", "-1234", {{"numberFormat", "commas=no|percent=1"}}, "-1234%"},
        {"Total", "70000", {}, "70,000"},
        {"Total", "70000", {{"longFormat", "commas=false"}}, "70000"},
        {"Total", "0", {{"#Total#Format", "blankIfZero=true"}}, ""},
        {"Billable", "Y", {}, "Yes"},
        {"Billable", "N", {}, "No"},
        {"Billable", "Y", {{"truestr", "Billable"}, {"falsestr", "Not billable"}}, "Billable"},
        {"Billable", "N", {{"truestr", "Billable"}, {"falsestr", "Not billable"}}, "Not billable"},
    });
}

// The abbreviation option only shortens a weekday that dayOfWeek has asked for; alone it changes
// nothing. In the text form a year without fourDigitYear is the bare remainder, so 2005 gives 5,
// while the numeric form pads it to 05. An empty date shows the mm/dd/yyyy prompt whatever the
// options, but an empty time shows nothing. On the 12-hour clock 13:05 becomes 01:05 PM, 00:30
// becomes 12:30 AM and noon stays 12 PM.
TEST_F(SymbolOutputTest, DatesAndTimes) {
    // 03/04/2005 was a Friday.
    check({
        {"Open_Date", "03/04/2005", {}, "03/04/05"},
        {"Open_Date", "03/04/2005", {{"dateFormat", "fourDigitYear"}}, "03/04/2005"},
        {"Open_Date", "03/04/2005", {{"dateFormat", "dayOfWeek=yes"}}, "03/04/05&nbsp;&nbsp;Friday"},
        {"Open_Date",
         "03/04/2005",
         {{"dateFormat", "dayOfWeek|dayOfWeekAbbreviated"}},
         "03/04/05&nbsp;&nbsp;Fri"},
        {"Open_Date", "03/04/2005", {{"dateFormat", "dayOfWeekAbbreviated=yes"}}, "03/04/05"},
        {"Open_Date", "03/04/2005", {{"dateFormat", "text=yes"}}, "March 4, 5"},
        {"Open_Date", "03/04/2005", {{"dateFormat", "text|fourDigitYear"}}, "March 4, 2005"},
        {"Open_Date", "03/04/2005", {{"dateFormat", "text|dayOfWeek"}}, "Friday, March 4, 5"},
        {"Open_Date",
         "12/25/2023",
         {{"dateFormat", "text|dayOfWeek|dayOfWeekAbbreviated|fourDigitYear"}},
         "Mon, December 25, 2023"},
        {"Open_Date", "", {}, "mm/dd/yyyy"},
        {"Open_Date", "", {{"dateFormat", "text=yes|dayOfWeek=yes"}}, "mm/dd/yyyy"},
        {"Start_Time", "13:05:09", {}, "01:05 PM"},
        {"Start_Time", "13:05:09", {{"timeFormat", "ampm=no"}}, "13:05"},
        {"Start_Time", "13:05:09", {{"timeFormat", "seconds=yes"}}, "01:05:09 PM"},
        {"Start_Time", "00:30", {}, "12:30 AM"},
        {"Start_Time", "12:00", {}, "12:00 PM"},
        {"Start_Time", "", {}, ""},
    });
}

TEST_F(SymbolOutputTest, TextsMemosSpansAndCategoryLists) {
    // maxLength counts stored characters before escaping: 3 keeps a<b, which then prints as
    // a&lt;b, and 0 means no text, not no limit. The span runs from 8:00 on one day to 9:30:15 on
    // the next, 24 hours plus 1:30:15, hence 25:30:15; a start without an end prints CORRUPT. Bars
    // become commas in a category list but stay as they are in Name.
    check({
        {"Name", "a<b>  \"c\"", {}, "a&lt;b&gt;&nbsp;&nbsp;&quot;c&quot;"},
        {"Name", "a|b", {{"Format", "ignored=1"}}, "a|b"},
        {"Initial", "&", {}, "&amp;"},
        {"Notes", "a<b & c", {}, "a&lt;b &amp; c"},
        {"Notes", "a<b & c", {{"memoFormat", "maxLength=3"}}, "a&lt;b"},
        {"Notes", "a<b & c", {{"memoFormat", "maxLength=0"}}, ""},
        {"Spans", "|01/01/2012|8:00|01/02/2012|9:30:15", {}, "25:30:15"},
        {"Spans", "|01/01/2012|8:00", {}, "CORRUPT"},
        {"Cat_List", "Lit|R&D|Tax", {}, "Lit, R&amp;D, Tax"},
    });
    // The one text whose bars the base output lists.
    set("Name", "a|b|c");
    // The symbol is built by hand over the Name field, so its own name and not the field's
    // decides. The comparison is case-sensitive, unlike table lookups: GroupInfo keeps its bars.
    EXPECT_EQ(CtSymbol_Alpha("GROUPINFO", fld("Name")).outputByTag(nullptr), "a, b, c");
    EXPECT_EQ(CtSymbol_Alpha("GroupInfo", fld("Name")).outputByTag(nullptr), "a|b|c");
    // The sequence number prints as a plain number.
    ASSERT_TRUE(matter_->add({{"Code", "M1"}}));
    // A record is added first so that there is a sequence number to read. The symbol prints it as
    // a number with six decimals, hence the appended zeros.
    EXPECT_EQ(output(*table_, "@recSeqNo", {}), std::to_string(rec().sequenceNo()) + ".000000");
}

TEST_F(SymbolOutputTest, CodesAddTheFieldsOfTheRecordsTheyName) {
    // Defaults differ by kind: a client, macro, category, Tcode or activity shows only its code,
    // while a timekeeper or user also shows initials and name. When no record has the code, or the
    // record's field is empty, only the code is left and no separator trails it. The code itself
    // can be switched off, as in id=no. descriptionMaxLength=4 cuts Fact investigation to Fact.
    check({
        {"Client_ID", "C100", {}, "C100"},
        {"Client_ID", "C100", {{"caseFormat", "name=yes"}}, "C100&nbsp;&nbsp;Acme &amp; Sons"},
        {"Client_ID",
         "C100",
         {{"caseFormat", "id=no|name|description"}},
         "Acme &amp; Sons&nbsp;&nbsp;Widgets"},
        {"Client_ID", "C200", {{"caseFormat", "name=yes"}}, "C200"},  // the client has no name
        {"Client_ID", "NOPE", {{"caseFormat", "name=yes|description=yes"}}, "NOPE"},
        {"Timekeeper", "7", {}, "7&nbsp;&nbsp;JR&nbsp;&nbsp;Jane Roe"},
        {"Timekeeper", "7", {{"timekeeperFormat", "id=no"}}, "JR&nbsp;&nbsp;Jane Roe"},
        {"Timekeeper", "7", {{"timekeeperFormat", "initials=no|name=no"}}, "7"},
        {"Timekeeper", "99", {}, "99"},
        {"User_ID", "JDOE", {}, "JDOE&nbsp;&nbsp;JD&nbsp;&nbsp;John Doe"},
        {"User_ID", "JDOE", {{"userFormat", "initials=no"}}, "JDOE&nbsp;&nbsp;John Doe"},
        {"Macro_Text", "TEL", {}, "TEL"},
        {"Macro_Text", "TEL", {{"macroFormat", "full=yes"}}, "TEL&nbsp;&nbsp;Telephone conference"},
        {"Macro_Text", "TEL", {{"macroFormat", "macro=no|full=yes"}}, "Telephone conference"},
        {"Category", "12", {}, "12"},
        {"Category",
         "12",
         {{"categoryFormat", "description=yes|code=yes"}},
         "12&nbsp;&nbsp;LIT&nbsp;&nbsp;Litigation"},
        {"Category", "12", {{"categoryFormat", "number=no|description"}}, "Litigation"},
        {"Tcode", "41", {}, "41"},
        {"Tcode", "41", {{"tcodeFormat", "alpha=yes"}}, "41&nbsp;&nbsp;FEES"},
        {"Tcode", "41", {{"tcodeFormat", "code=no|alpha|type"}}, "FEES&nbsp;&nbsp;2"},
        {"Activity", "L110", {}, "L110"},
        {"Activity",
         "L110",
         {{"taskCodeFormat", "description=yes|descriptionMaxLength=4"}},
         "L110&nbsp;&nbsp;Fact"},
        {"Activity",
         "L110",
         {{"taskCodeFormat", "description|translation"}},
         "L110&nbsp;&nbsp;Fact investigation&nbsp;&nbsp;41"},
    });
}

TEST_F(SymbolOutputTest, PhoneAndEMailLinksNameTheRecord) {
    // The dial link carries the names of fields, the record's key field in lower case and the
    // phone field as it is spelled, while the mail link carries the address itself. noLink works
    // from the general hyperlinkFormat as well as from the field's own kind, and the plain text
    // left behind is still escaped.
    check({
        {"Phone", "555-1234", {}, "<a href=\"hvi:@dial?idfld=client_id&numfld=Phone\">555-1234</a>"},
        {"Phone", "555 & 1234", {{"hyperlinkFormat", "noLink=yes"}}, "555 &amp; 1234"},
        {"Phone", "555-1234", {{"phoneFormat", "noLink"}}, "555-1234"},
        {"EMail",
         "john@example.com",
         {},
         "<a href=\"hvi:@email?idfld=client_id&emailfld=john@example.com\">john@example.com</a>"},
        {"EMail", "john@example.com", {{"emailFormat", "noLink=true"}}, "john@example.com"},
    });

    // A contact's record names itself by its key; a record with neither field
    // gives no record part.
    rectest::PlainDef contactDef{{{.name = "RP_Key", .desc = "Key", .type = ALPHATEXT, .length = 10},
                                  {.name = "Phone", .desc = "Phone", .type = PHONENO, .length = 20},
                                  {.name = "EMail", .desc = "E-mail", .type = EMAILADDR}},
                                 {{.name = "Key", .segs = {{"RP_Key"}}}}};
    // Has neither Client_ID nor RP_Key, the two key fields the links can name.
    rectest::PlainDef plainDef{{{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
                                {.name = "Phone", .desc = "Phone", .type = PHONENO, .length = 20}},
                               {{.name = "Code", .segs = {{"Code"}}}}};
    rectest::LUFile contact(contactDef, "EXCONTACT");
    rectest::LUFile plain(plainDef, "EXPLAIN");
    contact.rec()->fldPtr("Phone")->cvtFromStr("555-9876");
    contact.rec()->fldPtr("EMail")->cvtFromStr("ann@example.com");
    plain.rec()->fldPtr("Phone")->cvtFromStr("555-0000");
    // Declared after the files they point to, so they are destroyed before them.
    CtRecSymbolTable contactTable("", &contact, nullptr);
    CtRecSymbolTable plainTable("", &plain, nullptr);
    EXPECT_EQ(output(contactTable, "Phone", {}),
              "<a href=\"hvi:@dial?idfld=rp_key&numfld=Phone\">555-9876</a>");
    EXPECT_EQ(output(contactTable, "EMail", {}),
              "<a href=\"hvi:@email?idfld=rp_key&emailfld=ann@example.com\">ann@example.com</a>");
    // Without a key field the idfld part and its ampersand both go, and the query starts directly
    // with numfld.
    EXPECT_EQ(output(plainTable, "Phone", {}), "<a href=\"hvi:@dial?numfld=Phone\">555-0000</a>");
}

TEST_F(SymbolOutputTest, AnEMailAddressIsOneValueOfItsLinksQuery) {
    // The address is percent-encoded for the query and then escaped for the attribute. An
    // ampersand becomes %26, since a bare one would end the value, and the percent sign itself
    // becomes %25. A quote is left to the second step and becomes &quot;, while @, + and dots
    // stay. The visible text is only HTML-escaped, so a tab is %09 in the link but &#009; in the
    // text.
    check({
        {"EMail",
         "a&b=c d?x#y%z@example.com",
         {},
         "<a href=\"hvi:@email?idfld=client_id&emailfld=a%26b%3Dc%20d%3Fx%23y%25z@example.com\">"
         "a&amp;b=c d?x#y%z@example.com</a>"},
        {"EMail",
         "tab\there@example.com",
         {},
         "<a "
         "href=\"hvi:@email?idfld=client_id&emailfld=tab%09here@example.com\">tab&#009;here@example.com</a>"},
        {"EMail",
         "q\"uote@example.com",
         {},
         "<a "
         "href=\"hvi:@email?idfld=client_id&emailfld=q&quot;uote@example.com\">q&quot;uote@example.com</a>"},
        {"EMail",
         "first.last+tag@sub.example.com",
         {},
         "<a href=\"hvi:@email?idfld=client_id&emailfld=first.last+tag@sub.example.com\">"
         "first.last+tag@sub.example.com</a>"},
    });
    EXPECT_EQ(mailLinkEncode("plain@example.com"), "plain@example.com");
    // Control bytes at both ends of ASCII are encoded as two upper-case hex digits, with a leading
    // zero where needed.
    EXPECT_EQ(mailLinkEncode(std::string("\x01\x7f", 2)), "%01%7F");
}

TEST_F(SymbolOutputTest, WebAddressesGetHttpOnlyWhenTheyHaveNoSchemeOfTheWeb) {
    check({
        {"Web", "www.example.com", {}, "<a href=\"http://www.example.com\">www.example.com</a>"},
        {"Web", "HTTP://Example.com", {}, "<a href=\"HTTP://Example.com\">HTTP://Example.com</a>"},
        {"Web", "https://host", {}, "<a href=\"https://host\">https://host</a>"},
        {"Web",
         "HtTpS://host/a?b=1&c=2",
         {},
         "<a href=\"HtTpS://host/a?b=1&amp;c=2\">HtTpS://host/a?b=1&amp;c=2</a>"},
        {"Web",
         "ftp://files.example.com",
         {},
         "<a href=\"http://ftp://files.example.com\">ftp://files.example.com</a>"},
        {"Web", "httpsx.example.com", {}, "<a href=\"http://httpsx.example.com\">httpsx.example.com</a>"},
        {"Web", "www.example.com", {{"urlFormat", "noLink=yes"}}, "www.example.com"},
    });
}

TEST_F(SymbolOutputTest, FilesShowTheirAbsolutePathAndPicturesBecomeImages) {
    // The files must exist before the rows run: PICS\LOGO.PNG is expected to come out as
    // pics/logo.png, a spelling that can only be taken from the disk.
    testsupport::writeNative(native("pics/logo.png"), "png");
    testsupport::writeNative(native("letters/memo.txt"), "text");
    const std::string logo = folder() + "pics/logo.png";  // the case on disk
    // The link holds the field name and not the path. Doc becomes an image by its extension,
    // whatever its case, while Picture is one by its field type, so photo.dat qualifies although
    // no such file was written. fullPath changes the shown name or the alt text, and noShowImage
    // leaves the name. A size is written only when its option is given, so height=px, which reads
    // as 0, still yields height="0". The Intake.GIF path loses its drive letter and keeps its
    // stored case.
    check({
        {"Doc", "letters\\memo.txt", {}, "<a href=\"hvi:@launch?field=Doc\">memo.txt</a>"},
        {"Doc",
         "letters/memo.txt",
         {{"fileFormat", "fullPath"}},
         "<a href=\"hvi:@launch?field=Doc\">" + folder() + "letters/memo.txt</a>"},
        {"Doc",
         "PICS\\LOGO.PNG",
         {},
         "<a href=\"hvi:@launch?field=Doc\"><img src=\"" + logo + "\" alt=\"logo.png\"></a>"},
        {"Doc",
         "pics\\logo.png",
         {{"fileFormat", "noShowImage"}},
         "<a href=\"hvi:@launch?field=Doc\">logo.png</a>"},
        {"Doc",
         "pics\\logo.png",
         {{"hyperlinkFormat", "noLink"}},
         "<img src=\"" + logo + "\" alt=\"logo.png\">"},
        {"Doc",
         "pics\\logo.png",
         {{"fileFormat", "noLink|width=100"}},
         "<img src=\"" + logo + "\" width=\"100\" alt=\"logo.png\">"},
        {"Doc",
         "pics\\logo.png",
         {{"fileFormat", "noLink|height=50"}},
         "<img src=\"" + logo + "\" height=\"50\" alt=\"logo.png\">"},
        {"Doc",
         "pics\\logo.png",
         {{"fileFormat", "noLink|width=100|height=px"}},
         "<img src=\"" + logo + "\" width=\"100\" height=\"0\" alt=\"logo.png\">"},
        {"Doc",
         "pics\\logo.png",
         {{"fileFormat", "noLink|fullPath"}},
         "<img src=\"" + logo + "\" alt=\"" + logo + "\">"},
        {"Doc",
         "C:\\Office\\Forms\\Intake.GIF",
         {{"fileFormat", "noLink"}},
         "<img src=\"/Office/Forms/Intake.GIF\" alt=\"Intake.GIF\">"},
        {"Picture",
         "photo.dat",
         {},
         "<a href=\"hvi:@launch?field=Picture\"><img src=\"" + folder() +
             "photo.dat\" alt=\"photo.dat\"/></a>"},
        {"Picture",
         "photo.dat",
         {{"bmpFormat", "width=10|height=20|noLink"}},
         "<img src=\"" + folder() + "photo.dat\" width=\"10\" height=\"20\" alt=\"photo.dat\"/>"},
        {"Picture",
         "photo.dat",
         {{"fileFormat", "noShowImage"}},
         "<a href=\"hvi:@launch?field=Picture\">photo.dat</a>"},
    });
}

TEST_F(SymbolOutputTest, AQuoteInAFileNameAddsNoMarkup) {
    // Used raw inside an attribute, this name would close it and open a link of its own to the
    // dial command.
    const std::string tricky = "a\"><a href=\"hvi:@dial?numfld=Phone\">x.png";
    set("Doc", tricky.c_str());
    set("Picture", tricky.c_str());
    const std::string safeName = "a&quot;&gt;&lt;a href=&quot;hvi:@dial?numfld=Phone&quot;&gt;x.png";
    // The folder is put in unescaped, so this expectation holds only while the temporary path has
    // no character that needs escaping.
    const std::string safePath = folder() + safeName;
    EXPECT_EQ(output(*table_, "Doc", {}), "<a href=\"hvi:@launch?field=Doc\"><img src=\"" + safePath +
                                              "\" alt=\"" + safeName + "\"></a>");
    EXPECT_EQ(output(*table_, "Picture", {}), "<a href=\"hvi:@launch?field=Picture\"><img src=\"" + safePath +
                                                  "\" alt=\"" + safeName + "\"/></a>");
    for (const char* field : {"Doc", "Picture"}) {
        // Counts the markup apart from the golden strings above, so the property still holds if
        // the exact layout of the tags is changed later.
        const std::string html = output(*table_, field, {});
        // One link, one image, and no quote or bracket of the name loose in the markup.
        EXPECT_EQ(html.find("href=\"hvi:@dial"), std::string::npos) << html;
        // The six quotes are the pairs around href, src and alt. The name has three quotes and
        // appears twice, so unescaped it would bring the count to 12.
        EXPECT_EQ(std::count(html.begin(), html.end(), '"'), 6) << html;
        // Three brackets open the link, the image and the closing tag; the name's own one,
        // unescaped in src and alt, would make five.
        EXPECT_EQ(std::count(html.begin(), html.end(), '<'), 3) << html;
    }
    // A control byte becomes a three-digit numeric reference, 0x01 giving &#001;, while bytes
    // above 127 such as \xe9 pass through unchanged.
    EXPECT_EQ(htmlAttrSafe("a&b\"c'd<e>f\x01g\xe9"), "a&amp;b&quot;c&#39;d&lt;e&gt;f&#001;g\xe9");
}

}  // namespace
