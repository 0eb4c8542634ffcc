/*
 * Gives the practice-management records their shared behaviour: copying, defaults, import values
 * and the text that names a record in messages. Constructors settle the record's definition before
 * the base is built, and the message texts read fields by name through kqFldText. Both record
 * copies walk the definition's field numbers from 1 and open buffered virtual fields for writing
 * just around the assignment. The last part finds a first timekeeper, transaction code or category
 * by reading its file, and keeps a nonzero answer in file-level variables so that later calls need
 * not open the file until a refresh or reset.
 */
#include "practice/kqrec.h"

#include <cstdlib>
#include <stdexcept>

#include "billing/wbglobals.h"
#include "practice/kqcatalogview.h"
#include "practice/kqfile.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/flddef.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// The cast matters because std::toupper is undefined for negative char values. Import values are
// looked up by the result, so their keys must be in the same upper case.
std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A definition passed in wins; otherwise the catalogue's one for area 0 is used. The result is a
// reference that goes straight to the base constructor, so failure has to be a throw.
FileDefObj& catalogDef(FileDefObj* def, int32_t fileNo) {
    if (def) return *def;
    KQCatalogView* cat = kqCatalog();
    FileDefObj* found = cat ? cat->aopFileDef(0, fileNo) : nullptr;
    // A record is always made over a definition; without a catalogue there is
    // none to take, which is a fault of the caller.
    if (!found) throw std::logic_error("no catalogue definition for a practice-management record");
    return *found;
}

// Text that does not start with a number gives 0, as does a missing field. The value must fit 16
// bits, since the cast keeps no more.
int16_t shortOf(CtRecObj& rec, const char* name) { return int16_t(std::atoi(kqFldText(rec, name).c_str())); }

const std::string kNl = "\r\n";

}  // namespace

// A name the record does not have and a field without text both come back as an empty string, so
// callers cannot tell them apart.
std::string kqFldText(CtRecObj& rec, const char* name) {
    BaseFld* fld = rec.fldPtr(name);
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

// ---------------------------------------------------------------- KQRecObj

KQRecObj::KQRecObj(FileDefObj& def, CtLookupFileObj* file) : CtLookupRecObj(def, file) {}

KQRecObj::~KQRecObj() = default;

// The copy's own switch and the base's header switch are set together and must stay in step.
void KQRecObj::setLockCopy(bool on) {
    lockCopySw_ = on;
    setHeaderCopySw(on ? 1 : 0);
}

// With different definitions, fields are paired by this record's field names, and a field the
// source lacks keeps its present value. The lock-copy mark itself is not assigned; each record
// keeps its own.
KQRecObj& KQRecObj::operator=(const KQRecObj& other) {
    if (&other == this) return *this;
    importSw = other.importSw;
    FileDefObj* def = getFileDef();
    auto& src = const_cast<KQRecObj&>(other);
    // A record of the same definition holds each field at the same number.
    const bool sameDef = other.getFileDef() == def;
    for (int32_t no = 1; no <= def->fieldCount(); ++no) {
        BaseFld* to = fldPtr(no);
        const FldDefObj* fd = def->getFldPhy(no);
        BaseFld* from = !fd ? nullptr : (sameDef ? src.fldPtr(no) : src.fldPtr(fd->name));
        if (!to || !from || to == from) continue;
        // Virtual fields with a buffer take a value only while writing is allowed, so the
        // permission is opened for this one assignment and closed again.
        const bool openVirtual = fd->isBufferedVirtual();
        if (openVirtual) to->allowVirtWrite(true, false);
        *to = *from;
        if (openVirtual) to->allowVirtWrite(false, false);
    }
    if (lockCopySw_ || other.lockCopySw_) copyHeader(other);
    // Values are merged by name: the source's replace those of the same name, and names held only
    // here stay.
    for (const auto& [name, value] : other.importFields) importFields[name] = value;
    return *this;
}

// The base call comes first because the defaults are laid over the fields it has emptied.
void KQRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    importSw = 0;
    FileDefObj* def = getFileDef();
    for (int32_t no = 1; no <= def->fieldCount(); ++no)
        if (BaseFld* fld = fldPtr(no)) fld->setDefault();
    importFields.clear();
}

// Unlike assignment, this pairs fields by number alone, so the source must have the same field
// layout. Header, import mode and import values are not taken from the source.
void KQRecObj::copyRecord(CtRecObj& source, int flags) {
    HV_TRACE("KQRecObj::copyRecord");
    if (flags & 0x1) initializeRecord();
    FileDefObj* def = getFileDef();
    for (int32_t no = 1; no <= def->fieldCount(); ++no) {
        const FldDefObj* fd = def->getFldPhy(no);
        if (!fd) continue;
        // Applies only when starting a new record; without flag 0x1 these fields are copied like
        // the others.
        if ((flags & 0x1) && (fd->attribs & 0x10000)) continue;
        BaseFld* to = fldPtr(no);
        BaseFld* from = source.fldPtr(no);
        if (!to || !from || to == from) continue;
        const bool openVirtual = fd->isBufferedVirtual();
        if (openVirtual) to->allowVirtWrite(true, false);
        *to = *from;
        if (openVirtual) to->allowVirtWrite(false, false);
    }
}

// A kept import value wins over the field even when it is empty, because the test is whether the
// name is present.
std::string KQRecObj::getImportField(const std::string& fieldName) {
    BaseFld* fld = fldPtr(fieldName);
    auto it = importFields.find(upper(fieldName));
    if (it != importFields.end()) return it->second;
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

// Writes straight into the field and does not touch importFields, so a value already kept there
// under this name still answers getImportField. An unknown name is ignored.
void KQRecObj::saveImportField(const std::string& fieldName, const std::string& text) {
    if (BaseFld* fld = fldPtr(fieldName)) fld->cvtFromStr(text.c_str());
}

// With maxLen 100, a text of 120 characters becomes its first 97 plus "...", 100 in all, while one
// of exactly 100 is left whole. maxLen must be at least 3, as the subtraction is unsigned.
std::string KQRecObj::truncateMemo(BaseFld& fld, size_t maxLen) {
    const char* raw = fld.cvtToStr();
    std::string text = raw ? raw : "";
    if (text.size() > maxLen) text = text.substr(0, maxLen - 3) + "...";
    return text;
}

// Both fields must exist in the definition, or the result is 0. Only the exact text "Y" sets a
// flag; a client with both set gives 0x3.
int32_t KQRecObj::calcHdrFlags(CtRecObj& clientRec) {
    FileDefObj* def = clientRec.getFileDef();
    if (!CT_CHECK(def->searchFldName("Inactive") != nullptr && def->searchFldName("Secure_Client") != nullptr,
                  "(pFileDef->searchFldName(\"Inactive\") != NULL) && "
                  "(pFileDef->searchFldName(SECURE_CLIENT) != NULL)"))
        return 0;
    int32_t flags = 0;
    if (kqFldText(clientRec, "Inactive") == "Y") flags |= KQ_HDR_INACTIVE_CLIENT;
    if (kqFldText(clientRec, "Secure_Client") == "Y") flags |= KQ_HDR_SECURE_CLIENT;
    return flags;
}

// ---------------------------------------------------------------- record classes

#define KQ_DEFINE_CTOR(Cls, No) \
    Cls::Cls(CtLookupFileObj* file, FileDefObj* def) : KQRecObj(catalogDef(def, No), file) {}

// Each class is tied here to the file number whose catalogue definition it falls back on.
KQ_DEFINE_CTOR(KQTimerRecObj, KQ_FILE_JRNL)
KQ_DEFINE_CTOR(KQDocHistRecObj, KQ_FILE_DOCMGT)
KQ_DEFINE_CTOR(KQFeeRecObj, KQ_FILE_FEE)
KQ_DEFINE_CTOR(KQCostRecObj, KQ_FILE_COST)
KQ_DEFINE_CTOR(KQRelPtyRecObj, KQ_FILE_RELATE)
KQ_DEFINE_CTOR(KQCalRefRecObj, KQ_FILE_CALCOD)
KQ_DEFINE_CTOR(KQTkprRecObj, KQ_FILE_EMPL)
KQ_DEFINE_CTOR(KQCatRecObj, KQ_FILE_CAT)
KQ_DEFINE_CTOR(KQTcodeRecObj, KQ_FILE_TCODE)
KQ_DEFINE_CTOR(KQTaskCodeRecObj, KQ_FILE_TBCODE)
KQ_DEFINE_CTOR(KQLocRecObj, KQ_FILE_LOC)
KQ_DEFINE_CTOR(KQTextMacroRecObj, KQ_FILE_MACRO)
KQ_DEFINE_CTOR(KQSecCaseRecObj, KQ_FILE_SECCAS)
KQ_DEFINE_CTOR(KQIMRecObj, KQ_FILE_ENOTE)
KQ_DEFINE_CTOR(KQWorkMacroRecObj, KQ_FILE_WKFLOW)
KQ_DEFINE_CTOR(KQBillToRecObj, KQ_FILE_BILLTO)
KQ_DEFINE_CTOR(KQOLLogRecObj, KQ_FILE_OLLOG)
#undef KQ_DEFINE_CTOR

std::string KQTimerRecObj::recInfoMsg() {
    return kNl + "Record Type: " + recordTypeText() + kNl +
           "Description: " + truncateMemo(fldRef("Desc"), 100) + kNl;
}

std::string KQDocHistRecObj::recInfoMsg() {
    return kNl + "Client ID: " + kqFldText(*this, "Client_ID") + kNl +
           "Description: " + kqFldText(*this, "Desc") + kNl;
}

namespace {
// Shared by fee and cost records, so both need the fields Client_ID, Date and Description.
std::string feeCostText(KQRecObj& rec) {
    return kNl + "Client ID: " + kqFldText(rec, "Client_ID") + kNl + "Date: " + kqFldText(rec, "Date") + kNl +
           "Description: " + KQRecObj::truncateMemo(rec.fldRef("Description"), 100) + kNl;
}
}  // namespace

std::string KQFeeRecObj::recInfoMsg() { return feeCostText(*this); }
std::string KQCostRecObj::recInfoMsg() { return feeCostText(*this); }

std::string KQRelPtyRecObj::recInfoMsg() {
    return kNl + "RP Key: " + kqFldText(*this, "RP_Key") + kNl +
           "Organization: " + kqFldText(*this, "Organization") + kNl;
}

std::string KQCalRefRecObj::recInfoMsg() {
    return kNl + "Calendar Code: " + kqFldText(*this, "Cal_Code") + kNl +
           "Description: " + kqFldText(*this, "Desc") + kNl;
}

std::string KQTkprRecObj::recInfoMsg() {
    // The number passes through shortOf, so a field text of "0012" is shown as 12 and an empty one
    // as 0.
    return std::string(fmt("\r\nTimekeeper #: %d\r\nTimekeeper Name: %s\r\n", int(shortOf(*this, "Empl")),
                           kqFldText(*this, "Name").c_str())
                           .c_str());
}

std::string KQCatRecObj::recInfoMsg() {
    return std::string(fmt("\r\nCategory Number: %d\r\nDescription: %s\r\n",
                           int(shortOf(*this, "Category_Number")), kqFldText(*this, "Description").c_str())
                           .c_str());
}

std::string KQTcodeRecObj::recInfoMsg() {
    return std::string(fmt("\r\nTcode Number: %d\r\nDescription: %s\r\n", int(shortOf(*this, "Tcode")),
                           truncateMemo(fldRef("Desc"), 100).c_str())
                           .c_str());
}

std::string KQTaskCodeRecObj::recInfoMsg() {
    return kNl + "Task Code ID: " + kqFldText(*this, "Phase_Activity_ID") + kNl +
           "Description: " + kqFldText(*this, "Description") + kNl;
}

std::string KQLocRecObj::recInfoMsg() {
    return kNl + "Location ID: " + kqFldText(*this, "Location_ID") + kNl +
           "Description: " + kqFldText(*this, "Description") + kNl;
}

std::string KQTextMacroRecObj::recInfoMsg() {
    return kNl + "Text Macro: " + kqFldText(*this, "Macro_Text") + " - " +
           truncateMemo(fldRef("Full_Text"), 100) + kNl;
}

// These records have no naming text, so callers get an empty string.
std::string KQSecCaseRecObj::recInfoMsg() { return {}; }
std::string KQIMRecObj::recInfoMsg() { return {}; }
std::string KQWorkMacroRecObj::recInfoMsg() { return {}; }
std::string KQBillToRecObj::recInfoMsg() { return {}; }
std::string KQOLLogRecObj::recInfoMsg() { return {}; }

// ---------------------------------------------------------------- first codes

namespace {
// In these variables 0 means that no answer is kept yet, so the next call reads the file.
int16_t gFirstTkpr = 0;
int16_t gFirstTcode[3] = {0, 0, 0};  // 'C', 'F', any other kind
int16_t gFirstCat = 0;

}  // namespace

// Takes the first timekeeper in file order that timekeeperAccess admits. If the file cannot be
// opened or none is admitted, the earlier answer stays, which is 0 when there was none.
int16_t kqGet1stTimekeeper(bool refresh) {
    HV_TRACE("kqGet1stTimekeeper");
    if (gFirstTkpr != 0 && !refresh) return gFirstTkpr;
    std::unique_ptr<CtFileObj> file = newKQFileObj(0, KQ_FILE_EMPL, 0);
    if (!file || !file->rec()) return gFirstTkpr;
    for (bool ok = file->stepRecord(CT_FIRST); ok; ok = file->stepRecord(CT_NEXT)) {
        const int16_t number = shortOf(*file->rec(), "Empl");
        if (timekeeperAccess(number) != 0) {
            gFirstTkpr = number;
            break;
        }
    }
    return gFirstTkpr;
}

int16_t kqGet1stTcode(char kind, bool reset) {
    HV_TRACE("kqGet1stTcode");
    // A reset clears all the kinds at once, whatever kind is passed, and does no lookup; the 0
    // returned is not a code.
    if (reset) {
        gFirstTcode[0] = gFirstTcode[1] = gFirstTcode[2] = 0;
        return 0;
    }
    int16_t& cache = gFirstTcode[kind == 'C' ? 0 : kind == 'F' ? 1 : 2];
    if (cache != 0) return cache;
    // Set before the search so that 1 is the answer when the file cannot be opened or nothing
    // matches. Being nonzero, it is then kept until a reset.
    cache = 1;
    std::unique_ptr<CtFileObj> file = newKQFileObj(0, KQ_FILE_TCODE, 0);
    if (!file || !file->rec()) return cache;
    for (bool ok = file->stepRecord(CT_FIRST); ok; ok = file->stepRecord(CT_NEXT)) {
        CtRecObj& r = *file->rec();
        const int16_t type = shortOf(r, "Tcode_Type");
        if (type != 0 && type != 5) continue;
        const std::string t = kqFldText(r, "Exp_Adv_Fee_Type");
        // Kind 'F' needs a type text beginning with F, and a blank kind takes the first record
        // that passed the type test. Kind 'C' also accepts E or A anywhere in the text, so "A"
        // matches 'C' but not 'F'.
        const bool match = (!t.empty() && kind == t[0]) || kind == ' ' ||
                           (kind == 'C' && t.find_first_of("EA") != std::string::npos);
        if (match) {
            cache = shortOf(r, "Tcode");
            break;
        }
    }
    return cache;
}

int16_t kqGet1stCategory(bool refresh) {
    HV_TRACE("kqGet1stCategory");
    if (gFirstCat != 0 && !refresh) return gFirstCat;
    // The fallback of 1 replaces the earlier answer even on a refresh, and stands if the file is
    // empty or cannot be opened.
    gFirstCat = 1;
    std::unique_ptr<CtFileObj> file = newKQFileObj(0, KQ_FILE_CAT, 0);
    if (file && file->rec() && file->stepRecord(CT_FIRST))
        gFirstCat = shortOf(*file->rec(), "Category_Number");
    return gFirstCat;
}

// Timekeeper 0 passes even under restriction; any other number must then be in the allowed list,
// so an empty list admits none of them.
bool kqTimekeeperAccess(int16_t timekeeper) {
    const GlobalVarsKQ& kq = globalsKQ();
    if (kq.gvTkprRestricted == 0 || timekeeper == 0) return true;
    for (int16_t allowed : kq.gvAllowedTkpr)
        if (allowed == timekeeper) return true;
    return false;
}
