// The version-15 readers of the billing files: each lets the engine copy a
// record by field name and then rewrites the fields version 16 gave another
// meaning.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "billing/archfile.h"
#include "billing/clientfile.h"
#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/merchant.h"
#include "billing/stmtfiles.h"
#include "conversion/convlog.h"
#include "engine/datafile.h"
#include "practice/kqclient.h"
#include "practice/kqfile.h"
#include "records/basefld.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "records/textflds.h"
#include "rules/contactbuild.h"
#include "rules/wbconvfile.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Opens the new files through their classes without the conversion's
// no-lookups flag where the class's own add needs its lookups.
constexpr uint32_t kClientNewFlags = CONV_OPEN_NEW & ~CONV_OPEN_NO_LOOKUPS;  // 0x8800

// Null when the record's definition has no field of that name, so the helpers below can be given
// version-15 and version-16 records alike.
BaseFld* field(CtRecObj& rec, const char* name) {
    return rec.getFileDef()->searchFldName(name) ? rec.fldPtr(name) : nullptr;
}

std::string text(CtRecObj& rec, const char* name) {
    // A missing field and a null text both come back as an empty string, so callers cannot tell a
    // missing field from an empty one.
    BaseFld* f = field(rec, name);
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}

void put(CtRecObj& rec, const char* name, const std::string& value) {
    // A field the record does not have is skipped without a word, so a misspelt name here loses
    // the value and reports nothing.
    if (BaseFld* f = field(rec, name)) f->cvtFromStr(value.c_str());
}

int32_t number(CtRecObj& rec, const char* name) {
    // The text is read as decimal up to the first character that does not fit: "12.50" gives 12,
    // and an empty or missing field gives 0.
    return int32_t(std::strtol(text(rec, name).c_str(), nullptr, 10));
}

void putNumber(CtRecObj& rec, const char* name, int64_t value) { put(rec, name, std::to_string(value)); }

// An empty or missing field gives the zero character, which matches none of the codes the readers
// test for.
char firstChar(CtRecObj& rec, const char* name) {
    const std::string t = text(rec, name);
    return t.empty() ? '\0' : t[0];
}

// True for an empty text and for one of spaces alone; a tab or a zero digit counts as content.
bool blank(const std::string& t) { return t.find_first_not_of(' ') == std::string::npos; }

// Changes the letters a to z and leaves other bytes alone, whatever the locale. Keys built
// elsewhere for the web page map have to follow the same rule to be found.
std::string upper(std::string t) {
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return t;
}

// A phone with its extension, when it has one.
std::string withExtension(CtRecObj& rec, const char* phone, const char* ext) {
    const std::string e = text(rec, ext);
    // A phone "555-0100" with extension "12" gives "555-0100x12"; with a blank extension the phone
    // is returned unchanged. A blank phone with an extension still gives "x12".
    if (blank(e)) return text(rec, phone);
    return text(rec, phone) + "x" + e;
}

// With a null value the field keeps the text the base copy gave it, and its lookup switch alone
// changes. The text is set before the switch. A field that is missing or of another class is left
// alone.
void setRelPty(CtRecObj& rec, const char* name, const std::string* value, bool lookup) {
    auto* f = dynamic_cast<RelPtyFld*>(field(rec, name));
    if (!f) return;
    if (value) f->cvtFromStr(value->c_str());
    f->isLookup(lookup);
}

}  // namespace

// ---------------------------------------------------------------- write-off numbers

void splitWriteOffNumber(int32_t b, int32_t* statement, int16_t* timekeeper) {
    // Computed in 64 bits: the lowest packed values overflow b + 1 otherwise
    // never, but their negation would.
    const int64_t v = b;
    int64_t s, t;
    // The packed form is -((statement + 1) * 1000 + timekeeper + 1). For -5013, v + 1 is -5012;
    // the division cuts toward zero to -5, which gives statement 4, and the remainder gives
    // timekeeper 12. The first value of this branch, -1001, gives statement 0 and timekeeper 0.
    if (v < -1000) {
        s = -((v + 1) / 1000 + 1);
        t = (-(v + 1)) % 1000;
    } else if (v < -1) {
        // From -1000 to -2 the number holds a timekeeper and no real statement, so the statement
        // stays -1: -13 gives timekeeper 12, and -1000 gives 999.
        s = -1;
        t = -(v + 1);
    } else {
        // Values from -1 up were not packed and pass through as the statement number, with
        // timekeeper 0. In all three branches the timekeeper lies between 0 and 999, so it fits
        // its 16 bits.
        s = v;
        t = 0;
    }
    *statement = int32_t(s);
    *timekeeper = int16_t(t);
}

// ---------------------------------------------------------------- ledger

bool LedgerRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("LedgerRecObj15::convert");
    // The base copy has to come first: it fills the new record by field name, and the lines below
    // then replace single fields. Run later, it could put the old values back over them.
    if (!ConvRecObj::convert(dest)) return false;
    // The link is taken from the old record, under its old field name, for every record type and
    // not just for write-offs.
    putNumber(*dest, "PYMT_LINK", number(*this, "WIP_PYMT_SEQNO"));
    if (firstChar(*this, "RECORD_TYPE") == 'W') {
        int32_t statement = 0;
        int16_t timekeeper = 0;
        // The packed number is read from the old record, so the statement written over the field
        // of the same name in the new one cannot disturb the split.
        splitWriteOffNumber(number(*this, "APPLYTO_STMT_NUM"), &statement, &timekeeper);
        putNumber(*dest, "APPLYTO_STMT_NUM", statement);
        putNumber(*dest, "APPLYTO_TKPR_NUM", timekeeper);
    }
    return true;
}

LedgerFileObj15::LedgerFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    // The record reader is built from the file's own stored definition, so it is made only when
    // the file opened. The other readers' constructors follow the same rule.
    if (isOpen()) setConvRec(std::make_unique<LedgerRecObj15>(*fileDef()));
}

std::unique_ptr<CtFileObj> LedgerFileObj15::createNewFile(ConvTableRec*) {
    return std::make_unique<LedgerFileObj>(nullptr, CONV_OPEN_NEW);
}

// ---------------------------------------------------------------- archive

bool ArchRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("ArchRecObj15::convert");
    if (!ConvRecObj::convert(dest)) return false;
    // Read from the old record. Depending on the type it becomes the payment link, the WIP number,
    // both or neither.
    const int32_t c = number(*this, "COST_PYMT_SEQNO");
    // 0 means "none": the numbers handed out start at 1 even when the funds
    // file had no counter.
    const auto next = [&] {
        // The counter is a reference to the run's own, so each call moves it for good: 41 becomes
        // 42, and 0 or a negative value becomes 1. WBConvManager::convertFile compares it before
        // and after the copy to see whether numbers were handed out, so call this only for a
        // record that takes one.
        counter_ = (counter_ < 0 ? 0 : counter_) + 1;
        return counter_;
    };
    const char type = firstChar(*dest, "REC_TYPE");
    // A type without a case here keeps what the base copy put in both number fields.
    switch (type) {
        case 'C':
        case 'F':
            putNumber(*dest, "PYMT_LINK", 0);
            putNumber(*dest, "WIP_SEQNO", c);
            break;
        case 'P':
            putNumber(*dest, "PYMT_LINK", c);
            putNumber(*dest, "WIP_SEQNO", c);
            break;
        case 'U':
            // Records from sources D, W and M take a fresh WIP number; those from A keep the old
            // number as payment link and get WIP number 0. highestArchNumber picks out the same
            // three sources, so a change here has to be made there too.
            switch (firstChar(*dest, "SOURCE")) {
                case 'D':
                case 'W':
                    putNumber(*dest, "PYMT_LINK", 0);
                    putNumber(*dest, "WIP_SEQNO", next());
                    break;
                case 'A':
                    putNumber(*dest, "PYMT_LINK", c);
                    putNumber(*dest, "WIP_SEQNO", 0);
                    break;
                case 'M':
                    putNumber(*dest, "PYMT_LINK", c);
                    putNumber(*dest, "WIP_SEQNO", next());
                    break;
                default:
                    break;
            }
            // The breaks above leave just the inner switch, so this runs for every U record, also
            // one whose source has no case. It is the same change of code from C to L that the
            // funds file gets.
            if (firstChar(*dest, "EXPENSE_ADVANCE") == 'C') put(*dest, "EXPENSE_ADVANCE", "L");
            break;
        default:
            break;
    }
    return true;
}

int64_t highestArchNumber() {
    // Lets a resumed run move the funds counter past numbers a stopped run had already given out.
    // With 57 as the highest number here and a counter of 40, convertFile writes 58.
    HV_TRACE("highestArchNumber");
    int64_t highest = 0;
    convForgetGenericDef("w9arch");
    {
        GenericCtFileObj arch("w9arch", nullptr, CONV_OPEN_NO_LOOKUPS | CT_OPEN_TOLERANT_FLAG);
        engine::DataFile* data = arch.engineFile();
        if (arch.isOpen() && arch.fileDef() && data) {
            CtRecObj rec(*arch.fileDef());
            std::string bytes;
            data->clearCurrent();
            // The walk ends at the first step that is not OK, be it the end of the file or a read
            // error, and the highest number seen so far is returned.
            while (data->step(engine::kPhysicalOrder, engine::Step::Next, &bytes) == engine::kOk) {
                rec.loadBytes(bytes);
                // The records the copy numbers (see ArchRecObj15::convert).
                const char source = firstChar(rec, "SOURCE");
                // Types C, F and P carry the old cost number in WIP_SEQNO, not one from the
                // counter, so counting them could push the counter too far.
                if (firstChar(rec, "REC_TYPE") == 'U' && (source == 'D' || source == 'W' || source == 'M'))
                    highest = std::max<int64_t>(highest, number(rec, "WIP_SEQNO"));
            }
            data->clearCurrent();
        }
    }
    // The inner braces have closed the file by now, so the definition is not dropped while the
    // file object still uses it.
    convForgetGenericDef("w9arch");
    return highest;
}

ArchFileObj15::ArchFileObj15(ConvTableRec* row, uint32_t flags, int32_t& counter)
    : ConvFileObj(row, false, flags) {
    if (isOpen()) setConvRec(std::make_unique<ArchRecObj15>(*fileDef(), counter));
}

std::unique_ptr<CtFileObj> ArchFileObj15::createNewFile(ConvTableRec*) {
    return std::make_unique<ArchFileObj>(nullptr, CONV_OPEN_NEW);
}

// ---------------------------------------------------------------- funds

bool FundRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("FundRecObj15::convert");
    if (!ConvRecObj::convert(dest)) return false;
    if (firstChar(*dest, "FUND_APPLICATION") == 'C') put(*dest, "FUND_APPLICATION", "L");
    return true;
}

FundFileObj15::FundFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    if (isOpen()) setConvRec(std::make_unique<FundRecObj15>(*fileDef()));
}

std::unique_ptr<CtFileObj> FundFileObj15::createNewFile(ConvTableRec*) {
    return std::make_unique<FundFileObj>(nullptr, CONV_OPEN_NEW);
}

// ---------------------------------------------------------------- pre-bill tracking

StmtTrackRecObj15::StmtTrackRecObj15(FileDefObj& def) : ConvRecObj(def) {
    // The client file is converted before this one; a client file still in
    // the version-15 layout is not opened through its class, which would
    // stamp it as converted.
    if (wbStoredAs16("w9client")) {
        clientFile_ = std::make_unique<ClientFileObj>(0);
        // A non-null pointer thus means an open file, which convert relies on when it searches for
        // the client.
        if (!clientFile_->isOpen()) clientFile_.reset();
    }
}

StmtTrackRecObj15::~StmtTrackRecObj15() = default;

bool StmtTrackRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("StmtTrackRecObj15::convert");
    if (!ConvRecObj::convert(dest)) return false;
    // An old layout without the final-bill switch needs nothing more than the base copy. This test
    // comes before the client check, so records of such a file are not turned down for lacking a
    // client.
    if (!getFileDef()->searchFldName("FINAL_BILL_SW")) return true;
    auto* id = dynamic_cast<ClientIdFld*>(field(*dest, "Client_ID"));
    // A record without a client is not converted: false is returned, as for a failed base copy.
    if (!id || id->isZero()) return false;
    if (text(*this, "FINAL_BILL_SW") != "Y" || !clientFile_) return true;
    if (clientFile_->searchClient(*id)) {
        CtRecObj& client = *clientFile_->rec();
        // The number is replaced only when the client's final statement has run. When it has not,
        // or the client is not found, the copied statement number stays.
        if (text(client, "_FIN_STMT_RUN") == "Y")
            putNumber(*dest, "STATEMENT_NUMBER", number(client, "Statement_Num"));
    }
    return true;
}

StmtTrackFileObj15::StmtTrackFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    if (isOpen()) setConvRec(std::make_unique<StmtTrackRecObj15>(*fileDef()));
}

std::unique_ptr<CtFileObj> StmtTrackFileObj15::createNewFile(ConvTableRec*) {
    return std::make_unique<StmtTrackFileObj>(nullptr, CONV_OPEN_NEW);
}

// ---------------------------------------------------------------- merchant

bool MerchantRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("MerchantRecObj15::convert");
    if (!ConvRecObj::convert(dest)) return false;
    const FldDefObj* oldDef = getFileDef()->searchFldName("PAYFUSE_PWD");
    // A field already marked as encrypted was handled by the base copy, and converting it again
    // would scramble the value twice.
    if (oldDef && (oldDef->attribs & FLD_ENCRYPTED)) return true;
    BaseFld* oldFld = field(*this, "PAYFUSE_PWD");
    BaseFld* newFld = field(*dest, "PAYFUSE_PWD");
    // A definition without the password field on either side makes the record fail instead of
    // passing with the password dropped.
    if (!oldFld || !newFld) return false;
    // The version-15 field holds the scrambled form without saying so: its
    // text is the stored bytes, which never hold a zero before the end.
    const char* storedText = oldFld->cvtToStr();
    std::string stored(storedText ? storedText : "");
    if (stored.empty()) {
        newFld->cvtFromStr("");
        return true;
    }
    // The call below is told to work on 16 bytes, so a shorter value is filled up with zeros: 5
    // stored bytes get 12 more, the last as terminator.
    stored.resize(17, '\0');
    const char* plain = encryptToAscii(stored.c_str(), 16);
    newFld->cvtFromStr(plain ? plain : "");
    return true;
}

MerchantFileObj15::MerchantFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    if (isOpen()) setConvRec(std::make_unique<MerchantRecObj15>(*fileDef()));
}

std::unique_ptr<CtFileObj> MerchantFileObj15::createNewFile(ConvTableRec*) {
    return std::make_unique<MerchantFileObj>(CONV_OPEN_NEW);
}

// ---------------------------------------------------------------- client

ClientRecObj15::ClientRecObj15(FileDefObj& def, ConvRunState& run) : ConvRecObj(def), run_(run) {
    // The practice twin is kept in step only once it is in the version-16
    // layout; the billing side is written data-only, so nothing mirrors.
    if (gv->gvKQInstalled && wbStoredAs16("KQSYSTEM\\KQCLIENT")) {
        kqCaseFile = std::make_unique<KQCaseFileObj>(KQ_OPEN_NO_SYNC | KQ_OPEN_QUIET);
        // The pointer is kept only when there is also a record buffer, since updatePracticeTwin
        // uses rec() without testing it.
        if (!kqCaseFile->isOpen() || !kqCaseFile->rec())
            kqCaseFile.reset();
        else
            kqCaseFile->syncSw[0] = 0;
    }
}

ClientRecObj15::~ClientRecObj15() = default;

bool ClientRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("ClientRecObj15::convert");
    if (!ConvRecObj::convert(dest)) return false;
    CtRecObj& r = *dest;
    if (text(r, "Secure_Client") == "Y") {
        // A secured client keeps its names as free text.
        setRelPty(r, "Name", nullptr, false);
        setRelPty(r, "Contact", nullptr, false);
    } else {
        // The contact pass filled both maps under the old file's sequence numbers, so the lookup
        // works only while the copy reads that same file. A client without an entry keeps what the
        // base copy gave it.
        const uint32_t seq = sequenceNo();
        if (auto it = run_.wbClientContacts.find(seq); it != run_.wbClientContacts.end()) {
            const ContactSelector::RelPtyResult& c = it->second;
            setRelPty(r, "Name", &c.rpKey, true);
            // Address numbers 1 to 3 are kept and any other becomes 4, so 0 gives 4. The e-mail
            // number below falls back to 1 instead.
            putNumber(r, "Addr_No", c.addrNo >= 1 && c.addrNo <= 3 ? c.addrNo : 4);
        }
        if (auto it = run_.wbContactContacts.find(seq); it != run_.wbContactContacts.end()) {
            const ContactSelector::RelPtyResult& c = it->second;
            setRelPty(r, "Contact", &c.rpKey, true);
            const char* const src[4] = {"Phone1_Src", "Phone2_Src", "Phone3_Src", "Phone4_Src"};
            for (size_t i = 0; i < 4; ++i) put(r, src[i], std::string(c.phoneFld[i]));
            putNumber(r, "Email_Addr_No", c.emailNo >= 1 && c.emailNo <= 3 ? c.emailNo : 1);
        }
    }
    // The client's own address and phones as version 15 kept them.
    const struct {
        const char* to;
        const char* from;
    } alt[] = {{"Alt_Addr1", "Addr1"},
               {"Alt_Addr2", "Addr2"},
               {"Alt_Addr3", "Addr3"},
               {"Alt_City", "City"},
               {"Alt_State", "State"},
               {"Alt_Zip", "Zip"},
               {"Alt_Country", "Country"},
               {"Alt_Home_Phone", "Home_Phone"},
               {"Alt_Cellular_Phone", "Cellular_Phone"},
               {"Alt_Email_Address", "Email_Address"}};
    // Done for secured clients as well. The values come from the old record, because the new one
    // may already point to a contact. A field the old layout lacks leaves its counterpart empty.
    for (const auto& a : alt) put(r, a.to, text(*this, a.from));
    put(r, "Alt_Work_Phone", withExtension(*this, "Phone", "Phone_Ext"));
    put(r, "Alt_Work_Fax", withExtension(*this, "Fax_Phone", "Fax_Phone_Ext"));
    if (auto it = run_.clientWebPages.find(upper(text(r, "Client_ID"))); it != run_.clientWebPages.end())
        put(r, "Alt_Web_Page", it->second);
    // Last, because the twin takes over the name, contact and source fields as they were settled
    // above.
    if (kqCaseFile) updatePracticeTwin(r);
    return true;
}

void ClientRecObj15::updatePracticeTwin(CtRecObj& r) {
    const std::string id = text(r, "Client_ID");
    // A billing client with no practice record of the same ID is left alone; none is added.
    if (!kqCaseFile->searchMain(id.c_str())) return;
    CtRecObj& kq = *kqCaseFile->rec();
    bool changed = false;
    for (const char* name : {"Name", "Contact", "Addr_No", "Email_Addr_No", "Phone1_Src", "Phone2_Src",
                             "Phone3_Src", "Phone4_Src"}) {
        BaseFld* from = field(r, name);
        BaseFld* to = field(kq, name);
        // Equal texts are skipped, so a twin that already agrees is not written at all, and a
        // repeated run leaves it as it is.
        if (!from || !to || text(r, name) == text(kq, name)) continue;
        to->copyFromStr(*from);
        changed = true;
    }
    if (changed) kqCaseFile->updateRecord();
}

ClientFileObj15::ClientFileObj15(ConvTableRec* row, uint32_t flags, ConvRunState& run,
                                 const std::array<std::string, 4>& phoneFields, ConvLog* log)
    : ConvFileObj(row, false, flags), run_(run), phoneFields_(phoneFields), log_(log) {
    if (isOpen()) setConvRec(std::make_unique<ClientRecObj15>(*fileDef(), run));
    // The practice twins updated with the clients are committed with them.
    commitOthersBeforeMark_ = true;
}

std::unique_ptr<CtFileObj> ClientFileObj15::createNewFile(ConvTableRec*) {
    return std::make_unique<ClientFileObj>(kClientNewFlags);
}

void ClientFileObj15::convert() {
    HV_TRACE("ClientFileObj15::convert");
    {
        ContactConvObj builder(ContactConvObj::BILLING_SYSTEM, log_);
        // The client's main, fax, home and cellular phones are the labels 1, 3,
        // 2 and 4 of the phone page.
        const size_t label[4] = {0, 2, 1, 3};
        // The index turns from the builder's order to the label order: the fax, i = 1, takes
        // phoneFields_[2], and the home phone, i = 2, takes phoneFields_[1]. An empty choice
        // leaves the builder's own field name.
        for (size_t i = 0; i < 4; ++i)
            if (!phoneFields_[label[i]].empty()) builder.phoneFldNames[i] = phoneFields_[label[i]];
        // The pass has to cover the whole file before the first record is copied, because
        // ClientRecObj15::convert looks its contacts up in these two maps. The braces end the
        // builder before the copy starts.
        builder.processClientFile(this, &run_.wbClientContacts, &run_.wbContactContacts);
    }
    // The pass read the file through its indexes; the copy goes in physical order.
    setIndex(-1);
    setAlwaysValid(1);
    ConvFileObj::convert();
    // Nothing reads the name maps after the client copy; at office size they
    // hold tens of thousands of keys.
    run_.wbClientContacts.clear();
    run_.wbContactContacts.clear();
}
