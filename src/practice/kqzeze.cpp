/*
 * Keeps scripts that are tied to records of other files, and fills the store with the program's
 * own promotions and samples. addPromoAndSamples drives the filling: inside one transaction it
 * builds each script as text and hands it to setSample, with promotions passing through
 * setPromoMessage first so that their texts are escaped. setSample looks a record up by name, then
 * adds it, updates it or leaves it alone, depending on its lock and its FromHVI flag. A second run
 * therefore updates the records of the first instead of adding more. These steps share the file
 * object's one current record and current index, so they must run one after another.
 */
#include "practice/kqzeze.h"

#include <strings.h>

#include "files/fileiter.h"
#include "files/hvfileutil.h"
#include "records/address.h"
#include "records/basefld.h"
#include "records/cttrans.h"
#include "records/deftable.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"

namespace {

constexpr uint32_t kKept = 0x10000;  // stays as it is when a record is copied

// setSample and the index rows reach these fields by the text in .name, so a rename has to be made
// in those places too. The longest name stored below, the sample on too many hours, has 50
// characters against the length of 51 here.
const FldRow kFields[] = {
    {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 51, .attribs = 0x3},
    {.name = "FromHVI", .desc = "From HVI", .type = BOOLVAL, .attribs = kKept | 0x3},
    {.name = "Active", .desc = "Active", .type = BOOLVAL, .attribs = 0x3},
    {.name = "Prompt", .desc = "Prompt", .type = BOOLVAL, .attribs = 0x3},
    {.name = "UserActSw", .desc = "User Activated", .type = BOOLVAL, .attribs = 0x3},
    {.name = "Reserved_Bool", .desc = "Reserved Bool", .type = BOOLVAL, .attribs = kKept | 0x3},
    {.name = "Src_Aop", .desc = "Source Aop", .type = AOPID, .length = 9, .attribs = 0x3},
    {.name = "Src_File", .desc = "Source File", .type = ALPHATEXT, .length = 9, .attribs = 0x3},
    {.name = "Src_Type", .desc = "Source Type", .type = LONGVAL, .attribs = kKept | 0x3},
    {.name = "Src_Field", .desc = "Source Field", .type = MEMOTEXT, .length = 45001, .attribs = kKept | 0x2},
    {.name = "Src_Fld_From",
     .desc = "Source Field From",
     .type = MEMOTEXT,
     .length = 45001,
     .attribs = kKept | 0x2},
    {.name = "Src_Fld_To",
     .desc = "Source Field To",
     .type = MEMOTEXT,
     .length = 45001,
     .attribs = kKept | 0x2},
    {.name = "Src_Filter", .desc = "Source Filter", .type = MEMOTEXT, .length = 45001, .attribs = 0x2},
    {.name = "QryWizSeg",
     .desc = "Query Wizard Segments",
     .type = MEMOTEXT,
     .length = 45001,
     .attribs = kKept | 0x2},
    {.name = "_Action", .desc = "Action", .type = MEMOTEXT, .length = 45001, .attribs = kKept | 0x2},
    {.name = "Description", .desc = "Description", .type = MEMOTEXT, .length = 45001, .attribs = 0x2},
    {.name = "Reserved_Memo",
     .desc = "Reserved Memo",
     .type = MEMOTEXT,
     .length = 45001,
     .attribs = kKept | 0x2},
};

// Order matters: setSample selects index 1 and fills its key with the name alone, so the index on
// Name has to stay first.
const IdxRow kIndexes[] = {
    {.name = "Name", .desc = "Name Order", .attribs = IDX_PROGRAM, .segs = {{"Name", 51}}},
    {.name = "Active AOP File",
     .desc = "Active AOP File Order",
     .attribs = IDX_PROGRAM,
     .segs = {{"Active"}, {"Src_Aop"}, {"Src_File"}, {"UserActSw"}, {"FromHVI"}, {"Name", 51}}},
    {.name = "AOP File Name",
     .desc = "AOP File Name Order",
     .attribs = IDX_PROGRAM,
     .segs = {{"Src_Aop"}, {"Src_File"}, {"Name", 51}}},
};

// Separates the statements of a script. Inside a quoted argument a line break is written as the
// codes \013\010 instead, because a real one would break the argument.
const std::string kNl = "\r\n";

// Texts that would end or break a quoted script argument.
bool scriptSafe(const std::string& text) { return text.find_first_of("'\"\r\n") == std::string::npos; }

// Compares only the first prefix.size() characters, and a text shorter than the prefix never
// matches. An empty prefix matches everything, which is harmless to the caller here: it then
// erases zero characters.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && ::strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

struct Promo {
    const char* name;
    const char* file;
    // Used twice: escaped as an argument of the script, and unescaped as the record's Description.
    const char* message;
};

const Promo kPromos[] = {
    {"Promo - Add Client", "KQCLIENT",
     "\r\n\r\nSend this client a fee agreement?\r\n\r\nAutomate your next step - whether it's sending your "
     "fee "
     "agreement, scheduling an appointment, or adding a task.  Just create a Docketra ZezeRozo."},
    {"Promo - Add Calendar", "KQCAL",
     "\r\n\r\nConvert this calendar entry to a fee?\r\n\r\nAutomate your next step - whether it's converting "
     "to "
     "fee, updating a client, or adding a task.  Just create a Docketra ZezeRozo."},
    {"Promo - Add Journal", "KQJRNL",
     "\r\n\r\nNotify someone about this journal entry?\r\n\r\nAutomate your next step - whether it's "
     "notifying "
     "someone about an entry, scheduling an appointment, or adding a task.  Just create a Docketra "
     "ZezeRozo."},
};

}  // namespace

// ---------------------------------------------------------------- definition

KQWorkMacroFileDefObj::KQWorkMacroFileDefObj() : KQFileDefObj(false) { fileDesc = "ZezeRozo"; }

void KQWorkMacroFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQWorkMacroFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kFields);
    addIndexTable(*this, kIndexes);
}

// ---------------------------------------------------------------- file

KQWorkMacroFileObj::KQWorkMacroFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_WKFLOW, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQWorkMacroFileObj::KQWorkMacroFileObj");
    // On either early return no KQWorkMacroRecObj is installed. setSample checks for a missing
    // record before it touches the index.
    if ((openFlags & KQ_OPEN_QUIET) && lastError() != 0) return;
    if ((openFlags & KQ_OPEN_RAW) || !isOpen() || !fileDef()) return;
    setRecord(std::make_unique<KQWorkMacroRecObj>(this, fileDef()));
}

KQWorkMacroFileObj::~KQWorkMacroFileObj() = default;

// Rewrites the text in place so that it can stand between double quotes in a script: each special
// character becomes a backslash and its three-digit decimal character code. For example, say "hi"
// becomes say \034hi\034, and CR LF becomes \013\010. Call it once per text, since a second call
// would escape the backslashes of the first.
void KQWorkMacroFileObj::escapeArg(std::string& text) {
    // The backslash has to come first. If it came after the quote, the \034 put in for a quote
    // would itself be turned into \092034.
    static const std::pair<char, const char*> kCodes[] = {
        {'\\', "\\092"}, {'\r', "\\013"}, {'\n', "\\010"}, {'\'', "\\039"}, {'"', "\\034"}};
    // One pass per character in this order; an inserted code holds only a
    // backslash and digits, which the later passes leave alone.
    for (const auto& [c, code] : kCodes) {
        std::string out;
        out.reserve(text.size());
        for (char ch : text) {
            if (ch == c)
                out += code;
            else
                out += ch;
        }
        text = std::move(out);
    }
}

// Adds or refreshes one record, found by its exact name. The current record is cleared and the
// earlier index restored on every path past the first check, so a caller can't go on using the
// record afterwards. The texts are stored as given; escaping the script's arguments is up to the
// caller.
KQWorkMacroFileObj::SampleResult KQWorkMacroFileObj::setSample(
    const std::string& name, const std::string& srcAop, const std::string& srcFile, int32_t srcType,
    const std::string& srcField, const std::string& srcFldFrom, const std::string& srcFldTo,
    const std::string& srcFilter, const std::string& action, const std::string& description, bool promo) {
    HV_TRACE("KQWorkMacroFileObj::setSample");
    CtRecObj* r = rec();
    if (!r) return SAMPLE_FAILED;
    const int previous = setIndex(1);
    bko.reset();
    bko + name;
    const bool found = searchRecord(0);
    SampleResult result;
    // The lock is tried only when a record was found, and it is taken before FromHVI is read, so
    // the ownership test and the update work under the same lock.
    if (found && !lockRecord(0)) {
        // Another user is changing it: it stays as it is and the caller
        // reports it; adding a second one of that name could only fail.
        result = SAMPLE_BUSY;
    } else if (found && kqFldText(*r, "FromHVI") != "Y") {
        // A record of this name without the FromHVI mark counts as the user's own, and not one
        // field of it is changed.
        result = SAMPLE_USER_OWNED;
    } else {
        if (!found) r->initializeRecord();
        r->fldRef("Name").cvtFromStr(name.c_str());
        r->fldRef("FromHVI").cvtFromStr("Y");
        // Promotions start active and without a prompt; samples start inactive and with one, so a
        // sample does nothing until it is switched on. UserActSw isn't written here, so an update
        // leaves the stored value.
        r->fldRef("Active").cvtFromStr(promo ? "Y" : "N");
        r->fldRef("Prompt").cvtFromStr(promo ? "N" : "Y");
        r->fldRef("Src_Aop").cvtFromStr(srcAop.c_str());
        r->fldRef("Src_File").cvtFromStr(srcFile.c_str());
        r->fldRef("Src_Type").cvtFromStr(std::to_string(srcType).c_str());
        r->fldRef("Src_Field").cvtFromStr(srcField.c_str());
        r->fldRef("Src_Fld_From").cvtFromStr(srcFldFrom.c_str());
        r->fldRef("Src_Fld_To").cvtFromStr(srcFldTo.c_str());
        r->fldRef("Src_Filter").cvtFromStr(srcFilter.c_str());
        // Emptied because the filter was just replaced, and wizard segments left from an earlier
        // filter would no longer match it.
        r->fldRef("QryWizSeg").setEmpty();
        r->fldRef("_Action").cvtFromStr(action.c_str());
        r->fldRef("Description").cvtFromStr(description.c_str());
        if (found)
            result = updateRecord() ? SAMPLE_UPDATED : SAMPLE_FAILED;
        else
            result = addRecord() ? SAMPLE_ADDED : SAMPLE_FAILED;
    }
    // Covers the user-owned case too, since that record was locked before its flag was read. A
    // busy record was never locked by this call, and a new one had nothing to lock.
    if (found && result != SAMPLE_BUSY) unlockRecord();
    clearRecord();
    setIndex(previous);
    return result;
}

// Builds a script of two statements, a Desc line and a Promo call with three quoted texts and the
// bare number, then stores it as an active record. The copies are escaped rather than the
// parameters because the description needs the message with its real line breaks.
KQWorkMacroFileObj::SampleResult KQWorkMacroFileObj::setPromoMessage(
    const std::string& name, const std::string& srcAop, const std::string& srcFile, int32_t srcType,
    const std::string& title, const std::string& heading, const std::string& message, int number) {
    setIndex(1);
    std::string t = title, h = heading, m = message;
    escapeArg(t);
    escapeArg(h);
    escapeArg(m);
    const std::string action = "Desc(\"Promotional Message\")" + kNl + "Promo" +
                               fmt("(\"%s\", \"%s\", \"%s\", %d)", t.c_str(), h.c_str(), m.c_str(), number);
    return setSample(name, srcAop, srcFile, srcType, "", "", "", "", action, message, true);
}

// Gives the fixed sample template if it exists, otherwise the first usable .dot file found from
// the current directory. When there is none, the fixed name and path are returned even though the
// file is absent. Either pointer may be null.
void KQWorkMacroFileObj::findSampleTemplate(std::string* name, std::string* path) {
    HV_TRACE("KQWorkMacroFileObj::findSampleTemplate");
    std::string n = "Client Letter.dot";
    std::string p = KQ_SAMPLE_TEMPLATE_PATH;
    if (!hvFileExists(p)) {
        const std::string root = hvGetCWD();
        HVFileIter files;
        files.findFiles(root, "*.dot", true);
        for (int i = 0; i < files.getFileCount(); ++i) {
            std::string found = files.getPathName(i);
            // Makes the path relative by cutting off the root, ignoring case because the two may
            // be spelled differently. With root C:\APP, the path C:\app\Forms\A.dot becomes
            // \Forms\A.dot.
            if (startsWithNoCase(found, root)) found.erase(0, root.size());
            const std::string fileName = files.getFileName(i);
            // The name and path go into the script as they are.
            if (!scriptSafe(fileName) || !scriptSafe(found)) continue;
            n = fileName;
            p = found;
            break;
        }
    }
    if (name) *name = n;
    if (path) *path = p;
}

// Returns the names of the records that were locked elsewhere. User-owned and failed records are
// not listed, so an empty list doesn't mean that every record was written.
std::vector<std::string> KQWorkMacroFileObj::addPromoAndSamples() {
    HV_TRACE("KQWorkMacroFileObj::addPromoAndSamples");
    std::vector<std::string> busy;
    auto note = [&](SampleResult result, const std::string& name) {
        if (result == SAMPLE_BUSY) busy.push_back(name);
    };
    // Opened before the first write and committed after the last, so the records are stored
    // together. A busy record is only noted and doesn't stop the others.
    CtTransProc transaction;

    for (const Promo& promo : kPromos)
        note(setPromoMessage(promo.name, "KQSYSTEM", promo.file, 1, "New ZezeRozos Feature!",
                             "Docketra ZezeRozos", promo.message, 1501),
             promo.name);

    // Fixes what the samples have in common: the KQSYSTEM source, no from or to values, and promo
    // off.
    auto sample = [&](const std::string& name, const char* file, int32_t type, const std::string& field,
                      const std::string& filter, const std::string& action, const std::string& description) {
        note(setSample(name, "KQSYSTEM", file, type, field, "", "", filter, action, description, false),
             name);
    };

    {
        // The one string is both the record name and, after 0+, the name by which the script's
        // Editor statements refer to the same editor. The later samples use n in the same way, so
        // it must not differ between statements.
        const std::string n = "Sample - Update Last Contact Date";
        // Field names joined by bars. Last_Date is left out because the script itself sets it, so
        // that write is not a change to a listed field.
        std::string field =
            "RP_Key|RP_Cat|Name|Organization|First_Name|Last_Name|Inactive|Addr_No|Addr1_Line1|Addr1_Line2|"
            "Addr1_Line3|Addr1_City|Addr1_State|Addr1_Zip|Addr1_Country|Addr2_Line1|Addr2_Line2|Addr2_Line3|"
            "Addr2_City|Addr2_State|Addr2_Zip|Addr2_Country|Addr3_Line1|Addr3_Line2|Addr3_Line3|Addr3_City|"
            "Addr3_State|Addr3_Zip|Addr3_Country";
        // The phone fields come from the phone table instead of being spelled out. Each brings its
        // own leading bar, so the text before and after needs none at the join.
        for (int i = 0; i < getPhoneInfoCnt(true); ++i) field += "|" + getPhoneInfo(i).fieldName;
        field += "|Email_Address1|Email_Address2|Email_Address3|RP_Photo|Web_Page|Comments";
        const std::string action = "Desc(\"Change Source Record\")" + kNl + "EditorAopFile(\"0+" + n +
                                   "\", \"KQSYSTEM\", \"KQRELATE\")" + kNl + "EditorSetRec(\"0+" + n +
                                   "\", @SrcNum)" + kNl + "EditorSetField(\"0+" + n +
                                   "\", \"Last_Date\", DATE$())" + kNl + "EditorEditRec(\"0+" + n + "\")";
        sample(n, "KQRELATE", 2051, field, "", action,
               "This ZezeRozo updates the last contact date any time that any other field in the Contact "
               "File is "
               "changed.\r\n\r\nSuggestion: This ZezeRozo could be improved by selecting all the fields "
               "except for "
               "the Last_Date field instead of only the locked fields.");
    }
    {
        const std::string n = "Sample - Email ADMIN on Critical Field Changes";
        // Goes unescaped into quoted arguments, so the constant must not contain a quote or a line
        // break.
        const std::string a = KQ_SAMPLE_ADMIN_ADDRESS;
        const std::string action = "Desc(\"Start E-mail to " + a + "\")" + kNl + "EmailAddAddress(\"0+" + n +
                                   "\", \"" + a + "\", \"\")" + kNl + "EmailSubject(\"0+" + n +
                                   "\", \"Critical Field Changed\")" + kNl + "EmailBody(\"0+" + n +
                                   "\", \"The following was modified:\")" + kNl + "EmailCreate(\"0+" + n +
                                   "\", \"1\")";
        sample(n, "KQCLIENT", 2050, "Name|Location|Desc", "", action,
               "This ZezeRozo starts an E-mail to " + a +
                   " whenever the name, work description, or location fields change.");
    }
    {
        const std::string n = "Sample - Start Document Assembly on Task Complete";
        // The name is only shown to the user, while the path is what the script opens. Both come
        // from one call, so they describe the same template.
        std::string t, p;
        findSampleTemplate(&t, &p);
        const std::string action = "Desc(\"Start Word Document Assembly with " + t + "\")" + kNl +
                                   "WordDocAssembly(\"\", \"" + p + "\")";
        sample(n, "KQCAL", 259, "Complet_Dt", "", action,
               "This ZezeRozo starts Word Document Assembly using the " + p +
                   " template whenever a task is marked complete.");
    }
    {
        const std::string n = "Sample - Convert Phone Calls to Fees";
        const std::string action = "Desc(\"Launch Docketra Convert timer records into fee records\")" + kNl +
                                   "StartTask" + fmt("(%d)", 35010);
        // The filter narrows the sample to records of type P. Its quotes stay plain because it is
        // stored in a field of its own, not inside a script argument.
        sample(n, "KQJRNL", 1, "", "(Record_Type = \"P\")", action,
               "This ZezeRozo starts the Convert To Fees process when a new Phone record is added.");
    }
    {
        // Unlike the contact sample, no EditorSetRec is used: the fields are set on a new record,
        // which EditorAddRec then adds. The @SrcRec values are unquoted so that they are
        // evaluated; an agreement date of 3 March gives a due date of 10 March.
        const std::string n = "Sample - Schedule Initial Case Assessment";
        const std::string action =
            "Desc(\"Create New Record in Calendar File\")" + kNl + "EditorAopFile(\"0+" + n +
            "\", \"KQSYSTEM\", \"KQCAL\")" + kNl + "EditorSetField(\"0+" + n +
            "\", \"Client_ID\", @SrcRec:Client_ID)" + kNl + "EditorSetField(\"0+" + n +
            "\", \"Due_Date\", @SrcRec:Agree_Date + 7)" + kNl + "EditorSetField(\"0+" + n +
            "\", \"Calendar_Code\", \"KQ\")" + kNl + "EditorSetField(\"0+" + n +
            "\", \"Desc\", \"Initial Case Assessment Meeting\")" + kNl + "EditorAddRec(\"0+" + n + "\")";
        sample(
            n, "KQCLIENT", 259, "Agree_Date", "", action,
            "This ZezeRozo creates a calendar entry for one week after the fee agreement date is filled in.");
    }
    {
        const std::string n = "Sample - Notify User and Admin when Too Many Hours";
        // Raw literals, because the line breaks are already written as script codes. In an
        // ordinary literal the compiler would read \013 and \010 as octal and store characters 11
        // and 8 instead of the codes.
        const std::string e =
            R"(This eNote was created by a Sample ZezeRozo.  It is intended as an example of how an eNote could be sent to an admininstrator when too many hours are entered on a Fee record.\013\010\013\010If the ZezeRozo is changed to automatically send the eNote, you will not even see the eNote send window!)";
        const std::string m =
            R"(This fee was entered for more than 10 hours!\013\010\013\010Please double-check that this is correct.)";
        const std::string action =
            "Desc(\"Send eNote to (BLANK)\")" + kNl + "eNote(\"0+" + n + "\", \"(BLANK)\", \"" + e + "\")" +
            kNl + "eNoteOpts(\"0+" + n + "\", \"1\")" + kNl + "eNoteNotify(\"0+" + n + "\")" + kNl +
            "eNoteSend(\"0+" + n + "\")" + kNl + "Desc(\"Display Message: This fee was entered for ...\")" +
            kNl + "PostMsgBox(\"" + "Excessive fee entry!" + "\", \"Information\", \"" + m + "\", 1)";
        // The comparison is strict: 10.0 hours does not match the filter, 10.1 does.
        sample(
            n, "KQFEE", 2051, "Hours", "(Hours > 10.0)", action,
            "This ZezeRozo creates an eNote and message whenever the hours on a fee record is more than 10 "
            "hours.\r\n\r\nSuggestion: This ZezeRozo could be improved by changing it to send the eNote "
            "automatically to a person who is responsible for preventing overbilling.");
    }
    // The only commit for the whole run. If it fails, the failure is reported here and the busy
    // list is still returned, so the caller can't tell from the result.
    if (!transaction.commit()) CtTransProc::reportFailedCommit();
    return busy;
}
