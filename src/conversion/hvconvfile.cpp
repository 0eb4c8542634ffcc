#include "conversion/hvconvfile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "conversion/convassert.h"
#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "engine/condition.h"
#include "engine/datafile.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "files/fixedfld.h"
#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "records/ctengine.h"
#include "records/dateflds.h"
#include "records/fldnum.h"
#include "records/fldtypes.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "records/textflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/hvtolerance.h"
#include "runtime/trace.h"

ConvLog* gvConvFileLog = nullptr;
void (*gvConvStepHook)(const char* step) = nullptr;

namespace {

// A message of the conversion of a file in the running manager's log.
void logMessage(const std::string& text, bool error) {
    if (gvConvFileLog) gvConvFileLog->writeConvLog(text, error);
}

std::string convFileName(const ConvTableRec* row, bool useNewDef) {
    return (useNewDef || !row->pTempName) ? row->name : *row->pTempName;
}

const FileDefObj* convFileDef(const ConvTableRec* row, bool useNewDef) {
    return useNewDef ? row->pNewDef : row->pOldDef;
}

// "%.7f" of an old account number without blanks and zeros at either end.
std::string trimmedAccount(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f", value);
    std::string s = text;
    const size_t first = s.find_first_not_of(" 0");
    if (first == std::string::npos) return "";
    const size_t last = s.find_last_not_of(" 0");
    return s.substr(first, last - first + 1);
}

std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A number as the user knows it: "%.7f" without the zeros that say nothing.
std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f", value);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// The name a log line gives the file a record object belongs to.
std::string fileTitle(const CtRecObj& newRec, const ConvFileObj* file) {
    const std::string& desc = newRec.getFileDef()->fileDesc;
    if (!file || !file->pConvRec) return desc;
    return desc + " (" + file->pConvRec->name + ")";
}

// While one record is copied: the old ids that the record layer says it has
// rewritten (rounded or cut).
class RewrittenIds : public OldIdChangeReporter {
public:
    RewrittenIds() : before_(setOldIdChangeReporter(this)) {}
    ~RewrittenIds() override { setOldIdChangeReporter(before_); }
    RewrittenIds(const RewrittenIds&) = delete;
    RewrittenIds& operator=(const RewrittenIds&) = delete;

    void oldIdRewritten(const BaseFld& field, double value, const std::string&) override {
        if (&field != watched) return;
        rewritten = true;
        number = value;
    }
    void watch(const BaseFld* field) {
        watched = field;
        rewritten = false;
    }

    const BaseFld* watched = nullptr;
    bool rewritten = false;
    double number = 0.0;

private:
    OldIdChangeReporter* before_;
};

// The text of a record's key in an index of its definition: the values of the
// key's fields, the sequence number for the entry order.
std::string keyText(CtRecObj& rec, const IndexDefObj& index) {
    std::string text;
    for (const IndexDefObj::SegInfo& seg : index.segs) {
        if (!text.empty()) text += ", ";
        BaseFld* fld = rec.fldPtr(seg.fldName);
        const char* value = fld ? fld->cvtToStr() : nullptr;
        text += fld ? trimmed(value ? value : "") : std::to_string(rec.sequenceNo());
    }
    return text;
}

// The first total of a copy's progress: the old file's highest record offset,
// which no count of the records read can pass. Counting the records instead
// would read the whole file once more before the copy reads it.
int32_t progressEstimate(CtFileObj& file) {
    int64_t total = 0;
    engine::DataFile* data = file.engineFile();
    if (!data || data->highestOffset(&total) != engine::kOk) total = file.recordCount();
    return int32_t(std::clamp<int64_t>(total, 0, INT32_MAX));
}

}  // namespace

void convForgetGenericDef(const std::string& name) {
    GenericFileDefMap& map = genericFileDefMap();
    GenericFileDefObj* def = map.find(name);
    if (def && def->openCount == 0) map.put(name, nullptr);
}

int convVerifyFile(const std::string& name, std::vector<ConvDamage>* found) {
    return convVerifyFile(name, engine::Paths::forBase(platform::toNative(name)), found);
}

int convVerifyFile(const std::string& name, const engine::Paths& paths, std::vector<ConvDamage>* found) {
    HV_TRACE("convVerifyFile");
    found->clear();
    engine::Session* session = ctSession();
    if (!session) return engine::kNotStarted;
    std::vector<engine::Damage> damage;
    ConvProgressPage* page = gvLastPage;
    if (page) {
        page->beginCheck();
        session->setCheckCallback([page](int64_t done, int64_t total) { page->showCheck(done, total); },
                                  64 << 10);
    }
    const int answer = session->verify(paths, &damage);
    if (page) {
        session->setCheckCallback(nullptr);
        page->endCheck();
    }
    for (const engine::Damage& d : damage)
        found->push_back({name + (d.path == paths.index ? ".idx" : ".dat"), d.cause, d.detail});
    return answer;
}

int64_t logRecordsLeftOut(CtFileObj& file, const std::string& name) {
    HV_TRACE("logRecordsLeftOut");
    engine::DataFile* data = file.engineFile();
    FileDefObj* def = file.fileDef();
    if (!data || !def) return 0;
    const engine::FileDesc& desc = data->desc();
    // The unique indexes of the file, each with the condition that keeps
    // records out of it by design.
    struct Unique {
        int number;
        engine::Condition condition;
    };
    std::vector<Unique> unique;
    for (int i = 1; i < int(desc.indexes.size()) && i <= int(def->indexes().size()); ++i) {
        if (desc.indexes[size_t(i)].duplicates) continue;
        Unique u{i, {}};
        std::string why;
        if (engine::Condition::compile(data->condition(i), desc.fields, desc.recordLength, &u.condition,
                                       &why) != engine::kOk)
            continue;
        unique.push_back(std::move(u));
    }
    if (unique.empty()) return 0;

    CtRecObj rec(*def);
    int64_t found = 0;
    std::string bytes, key;
    data->clearCurrent();
    while (data->step(engine::kPhysicalOrder, engine::Step::Next, &bytes) == engine::kOk) {
        const int64_t offset = data->currentOffset();
        for (const Unique& u : unique) {
            if (!u.condition.evaluate(bytes)) continue;
            int64_t holder = 0;
            if (data->buildKey(u.number, bytes, engine::KeyForm::Engine, &key) != engine::kOk) continue;
            if (data->offsetOfKey(u.number, key, engine::KeyForm::Engine, &holder) != engine::kOk) continue;
            if (holder == offset) continue;
            // Another record holds the key: this one is not in the index.
            ++found;
            rec.loadBytes(bytes);
            const IndexDefObj& index = def->indexes()[size_t(u.number - 1)];
            logMessage("Duplicate key \"" + keyText(rec, index) + "\" in index " + index.name + " of " + name +
                           ": record " + std::to_string(rec.sequenceNo()) +
                           " stays in the file but is left out of that index",
                       true);
        }
    }
    data->clearCurrent();
    return found;
}

// ---------------------------------------------------------------- ConvRecObj

ConvRecObj::ConvRecObj(FileDefObj& def) : CtRecObj(def) {}

void ConvRecObj::buildPairing(const FileDefObj& dstDef) {
    HV_TRACE("ConvRecObj::buildPairing");
    const FileDefObj& srcDef = *getFileDef();
    for (int32_t i = 1; i <= srcDef.fieldCount(); ++i) {
        const FldDefObj* src = srcDef.getFldPhy(i);
        if (!src || (src->attribs & FLD_VIRTUAL_MASK)) continue;
        // A renaming rule names the field under which the value lives on.
        const std::string& name = src->workText.empty() ? src->name : src->workText;
        if (!CONV_CHECK(!name.empty(), "fldName.IsEmpty() == FALSE")) continue;
        const FldDefObj* dst = dstDef.searchFldName(name);
        if (!dst || (dst->attribs & FLD_VIRTUAL_MASK)) continue;
        // A shorter field would cut its values: it is not paired.
        if (!CONV_CHECK(dst->length >= src->length || (isMemoType(dst->type) && dst->length == 0),
                        "(pDstFldDef->len >= pSrcFldDef->len) || ((isMemoType(pDstFldDef->type) != FALSE) && "
                        "(pDstFldDef->len == 0))"))
            continue;
        fldNoMap[i] = dst->phyNo;
        if (src->type == KDRACCT_OLD) oldAcctFlds[i] = 0;
    }
}

namespace {

// The most decimals a number field's text may have for its round trip to be
// reckoned without the text.
constexpr int kMaxReckonedDecimals = 9;

// What a number's round trip through its text gives, without the text: the
// value written with `decimals` decimals (rounded half to even on its exact
// binary value, as the text is written) and read back (the nearest double of
// that decimal, as the text is read). The empty pattern is not a number here.
// False for a value too large or not finite for every step here to be exact:
// the text decides those.
bool numberThroughText(double value, int decimals, double* out) {
    static constexpr double kScales[kMaxReckonedDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                                 1e5, 1e6, 1e7, 1e8, 1e9};
    if (!std::isfinite(value) || decimals < 0 || decimals > kMaxReckonedDecimals) return false;
    const double scale = kScales[decimals];
    const double a = std::fabs(value);
    const double p = a * scale;
    // Below 2^50 the product, its whole part and the count of units are exact.
    if (!(p < 0x1p50)) return false;
    const double error = std::fma(a, scale, -p);  // a * scale == p + error, exactly
    const double whole = std::floor(p);
    const double fraction = p - whole;  // exact
    double units = whole;
    if (fraction >= 0.25) {
        // fraction + error against one half, exactly: fraction - 0.5 is exact here.
        // An exact half goes away from zero, as the field's text rounds it.
        const double above = fraction - 0.5;
        if (above >= -error) units = whole + 1;
    }
    // The decimal units / 10^decimals read back: one correctly rounded division.
    const double read = units / scale;
    *out = std::signbit(value) ? -read : read;
    return true;
}

// What a date's round trip through its text gives: the day itself when its
// text names it again, else no date. A day before the year 100 is written with
// a year that reads as one of 1970-2069, and one that is no date as the empty
// mask.
int32_t dayThroughText(int32_t day) {
    if (day <= 0) return 0;
    int year = 0, month = 0, dayOfMonth = 0;
    dayToInts(day, &year, &month, &dayOfMonth);
    if (year < 100) return 0;
    return dayFromInts(month, dayOfMonth, year) == day ? day : 0;
}

}  // namespace

void ConvRecObj::buildPlan(CtRecObj& dest) {
    plan_.clear();
    for (const auto& [i, j] : fldNoMap) {
        FieldMove move;
        move.src = i;
        move.dst = j;
        move.oldAccount = oldAcctFlds.count(i) != 0;
        BaseFld* s = fldPtr(i);
        BaseFld* d = dest.fldPtr(j);
        const FldDefObj* sd = s ? s->getFldDef() : nullptr;
        const FldDefObj* dd = d ? d->getFldDef() : nullptr;
        // Stored fields of one plain class on both sides, neither scrambled nor
        // read through another file.
        const bool plain = sd && dd && s->getBufPtr() && d->getBufPtr() && typeid(*s) == typeid(*d) &&
                           !sd->isVirtual() && !dd->isVirtual() && !sd->encryptedSw() && !dd->encryptedSw() &&
                           !move.oldAccount;
        if (plain) {
            move.srcLength = size_t(std::max(sd->length, 0));
            move.dstLength = size_t(std::max(dd->length, 0));
            const bool eight = sd->length == 8 && dd->length == 8;
            const bool four = sd->length == 4 && dd->length == 4;
            const int decimals = sd->decimals < 0 ? 6 : sd->decimals;
            if (typeid(*s) == typeid(AlphaFld)) {
                move.way = FieldMove::Way::Alpha;
            } else if ((typeid(*s) == typeid(ShortFld) && sd->length == 2 && dd->length == 2) ||
                       (typeid(*s) == typeid(LongFld) && four)) {
                // An integer's text is its exact decimal value.
                move.way = FieldMove::Way::Bytes;
            } else if (typeid(*s) == typeid(MoneyFld) && eight) {
                move.way = FieldMove::Way::Money;
                move.decimals = 2;
            } else if (typeid(*s) == typeid(DoubleFld) && eight && decimals <= kMaxReckonedDecimals) {
                move.way = FieldMove::Way::Number;
                move.decimals = decimals;
            } else if (typeid(*s) == typeid(DateFld) && four) {
                move.way = FieldMove::Way::Date;
            }
        }
        if (move.way == FieldMove::Way::Text && d) {
            move.dstParty = dynamic_cast<RelPtyFld*>(d) != nullptr;
            move.srcParty = s && dynamic_cast<RelPtyFld*>(s) != nullptr;
        }
        plan_.push_back(move);
    }
    planFor_ = &dest;
    planPairs_ = fldNoMap.size();
}

namespace {

// What an alpha field's text round trip makes of its bytes: the text up to its
// ending zero (the first L - 1 bytes when it has none), cut to the destination's
// L - 1 characters, trailing blanks dropped unless the destination is 1 or 2
// long, and every byte after it zero.
void copyAlphaBytes(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstLength) {
    if (dstLength == 0) return;
    size_t n = 0;
    if (srcLength > 0) {
        n = strnlen(reinterpret_cast<const char*>(src), srcLength);
        if (n == srcLength) n = srcLength - 1;
    }
    n = std::min(n, dstLength - 1);
    std::memmove(dst, src, n);
    if (dstLength > 2)
        while (n > 0 && dst[n - 1] == ' ') --n;
    std::memset(dst + n, 0, dstLength - n);
}

}  // namespace

bool ConvRecObj::convert(CtRecObj* dest) {
    HV_TRACE("ConvRecObj::convert");
    if (!dest) return false;
    if (fldNoMap.empty()) buildPairing(*dest->getFileDef());
    if (planFor_ != dest || planPairs_ != fldNoMap.size()) buildPlan(*dest);

    dest->initializeRecord();
    std::memset(dest->buffer(), 0, size_t(dest->headerLen()));
    if (headerLen() == dest->headerLen())
        dest->copyHeader(*this);
    else if (headerLen() == CT_SHORT_HDR_LEN && dest->headerLen() == CT_EXT_HDR_LEN)
        dest->crtHeader();

    for (const FieldMove& move : plan_) {
        BaseFld* s = fldPtr(move.src);
        BaseFld* d = dest->fldPtr(move.dst);
        if (!s || !d) continue;
        switch (move.way) {
            case FieldMove::Way::Alpha:
                copyAlphaBytes(s->getBufPtr(), move.srcLength, d->getBufPtr(), move.dstLength);
                break;
            case FieldMove::Way::Bytes:
                std::memcpy(d->getBufPtr(), s->getBufPtr(), move.srcLength);
                break;
            case FieldMove::Way::Money:
            case FieldMove::Way::Number:
                if (!copyNumber(move, static_cast<DoubleFld*>(s), static_cast<DoubleFld*>(d)))
                    copyByText(move, s, d, dest);
                break;
            case FieldMove::Way::Date:
                static_cast<DateFld*>(d)->setDayNumber(
                    dayThroughText(static_cast<DateFld*>(s)->getDayNumber()));
                break;
            case FieldMove::Way::Text:
                copyByText(move, s, d, dest);
                break;
        }
    }
    dest->setSequenceNo(sequenceNo());
    return true;
}

bool ConvRecObj::copyNumber(const FieldMove& move, DoubleFld* s, DoubleFld* d) {
    const double value = s->getValue();
    // No number: the empty text empties the destination.
    if (fldnum::isEmptyNumber(value)) {
        d->setEmpty();
        return true;
    }
    double read = 0.0;
    if (!numberThroughText(value, move.decimals, &read)) return false;
    // Read back, an amount is rounded to cents, and no number is -0.
    d->setValue(move.way == FieldMove::Way::Money ? ::roundToCents(read) : (read == 0.0 ? 0.0 : read));
    return true;
}

void ConvRecObj::copyByText(const FieldMove& move, BaseFld* s, BaseFld* d, CtRecObj* dest) {
    RewrittenIds ids;
    ids.watch(s);
    const char* raw = s->cvtToStr();
    const std::string text = raw ? raw : "";
    d->cvtFromStr(text.c_str());
    // An old account or vendor number that its new id no longer says: two
    // old ids may now be one.
    bool idChanged = false;
    if (ids.rewritten && gvConvFileLog) {
        const char* now = d->cvtToStr();
        const std::string newId = trimmed(now ? now : "");
        if (std::fabs(fldnum::readDouble(newId.c_str()) - ids.number) > HV_AMOUNT_TOLERANCE) {
            idChanged = true;
            const FldDefObj* field = s->getFldDef();
            logMessage(fileTitle(*dest, convFile) + ", record " + std::to_string(sequenceNo()) + ": " +
                           (field ? field->name : std::string("id")) + " \"" + numberText(ids.number) +
                           "\" has been converted to \"" + newId + "\".  Please check uses of this id.",
                       true);
        }
    }

    if (move.dstParty) {
        auto* party = static_cast<RelPtyFld*>(d);
        // A contact key may hold no line break.
        const int replaced = party->replaceInvalidChars(' ');
        if (replaced > 0 && move.src == 1 && gvConvFileLog) {
            std::string shown = text;
            for (char& c : shown)
                if (c == '\r' || c == '\n') c = '?';
            const char* now = d->cvtToStr();
            logMessage("   " + padRight(shown, 50) + " renamed to " + (now ? now : ""), false);
        }
        if (move.srcParty)
            party->isLookup(static_cast<RelPtyFld*>(s)->isLookup());
        else
            party->isLookup(true);
    }

    // An account whose id changed has its line already.
    if (move.oldAccount && !idChanged) {
        auto* account = dynamic_cast<KDRAccountObject_Old*>(s);
        const double value = account ? account->getNumber() : s->cvtToDouble();
        const std::string digits = trimmedAccount(value);
        const size_t point = digits.find('.');
        const int whole = int(point == std::string::npos ? digits.size() : point);
        const int decimals = point == std::string::npos ? 0 : int(digits.size() - point - 1);
        const GlobalVarsGL& gl = globalsGL();
        if (gl.acctMainDigits != 0 && (whole > gl.acctMainDigits || decimals > gl.acctDecimals) &&
            gvConvFileLog) {
            char message[256];
            const char* now = d->cvtToStr();
            std::snprintf(message, sizeof message,
                          "KDR Account \"%.7f\" has been converted to \"%s\".  Please check uses of this "
                          "account after conversion.",
                          value, now ? now : "");
            logMessage(message, true);
        }
    }
}

// ---------------------------------------------------------------- ConvFileObj

ConvFileObj::ConvFileObj(ConvTableRec* row, bool useNewDef, uint32_t flags)
    : GenericCtFileObj(convFileName(row, useNewDef), convFileDef(row, useNewDef), flags),
      pConvRec(row),
      openedName_(convFileName(row, useNewDef)) {
    if (isOpen()) setConvRec(std::make_unique<ConvRecObj>(*fileDef()));
}

ConvFileObj::ConvFileObj(ConvTableRec* row, uint32_t flags)
    : GenericCtFileObj(row->name, nullptr, flags), pConvRec(row), openedName_(row->name) {
    if (isOpen()) setConvRec(std::make_unique<ConvRecObj>(*fileDef()));
}

ConvFileObj::~ConvFileObj() { pConvRec = nullptr; }

void ConvFileObj::setConvRec(std::unique_ptr<ConvRecObj> rec) {
    if (rec) rec->convFile = this;
    ownRec_ = std::move(rec);
    rec_ = ownRec_.get();
}

std::unique_ptr<CtFileObj> ConvFileObj::createNewFile(ConvTableRec* row) {
    HV_TRACE("ConvFileObj::createNewFile");
    // The old data has been moved aside: the new file is created under the row's name.
    return std::make_unique<ConvFileObj>(row, true, CONV_OPEN_NEW);
}

void ConvFileObj::putDODA(const FileDefObj& def) {
    HV_TRACE("ConvFileObj::putDODA");
    CtFileObj::putDODA(&def);
}

bool ConvFileObj::copyFinished(const std::string& name, bool* damaged) {
    HV_TRACE("ConvFileObj::copyFinished");
    // Read whole first: a damaged file is not opened for its mark. An index
    // not yet built for the copy is no damage, as it is only read when it
    // belongs to the data file.
    std::vector<ConvDamage> damage;
    const bool whole = convVerifyFile(name, &damage) == engine::kOk && damage.empty();
    if (damaged) *damaged = !whole;
    if (!whole) return false;
    convForgetGenericDef(name);
    bool finished = false;
    {
        // The data file alone: the index of a copy is built only after the mark.
        GenericCtFileObj file(name, nullptr, CT_OPEN_DATA_ONLY | CT_OPEN_TOLERANT_FLAG);
        int64_t mark = 0;
        finished = file.isOpen() &&
                   file.engineFile()->getHeaderValue(CONV_COPY_DONE_HEADER, &mark) == engine::kOk &&
                   mark == 1;
    }
    convForgetGenericDef(name);
    return finished;
}

void ConvFileObj::convert() {
    HV_TRACE("ConvFileObj::convert");
    if (!pConvRec) return;
    if (pConvRec->result == DATA_CHANGED)
        copyToNewFile();
    else
        rewriteDefinition();
}

int64_t ConvFileObj::newFileSerial(CtFileObj&, int64_t oldSerial, int64_t newSerial) {
    return std::max(oldSerial, newSerial);
}

void ConvFileObj::rewriteDefinition() {
    HV_TRACE("ConvFileObj::rewriteDefinition");
    FileDefObj* newDef = pConvRec->pNewDef;
    if (!CONV_CHECK(newDef != nullptr && engineFile() != nullptr, "pConvRec->pNewDef")) return;
    const FileDefObj& oldDef = *fileDef();
    newDef->setHugeFileSw(oldDef.hugeFileSw);
    newDef->setOffsetsIFIL();
    if (pConvRec->result == INDEX_CHANGED) {
        // The new indexes come first and the definition with its version last:
        // a run that ends before then leaves the old definition in the file, so
        // the next run finds the index change still to do.
        if (ConvProgressPage* page = gvLastPage) {
            page->setFileName("Reindexing " + newDef->fileDesc + " File");
            page->setFilePhases(oldDef.indexCount() + 2 + ((oldDef.headerFlags() & DEFHDR_HUGE) ? 1 : 0));
            page->setPhaseTotal(int32_t(recordCount()));
        }
        modifyIndex(newDef);
        convStepDone("index deleted");
        const int rebuilt = rebuild(0);
        convStepDone("index rebuilt");
        if (rebuilt == engine::kRebuildDuplicates && isOpen()) logRecordsLeftOut(*this, pConvRec->name);
    }
    if (gvConvFileLog) gvConvFileLog->fileCommits(pConvRec->result);
    putDODA(*newDef);
    convStepDone("layout written");
    newDef->defVersion = CURRENT_DEF_VERSION;
    {
        EngineResourceFile resources(*this);
        newDef->writeDefToFile(resources);
    }
    flush();
    convStepDone("definition written");
}

void ConvFileObj::modifyIndex(FileDefObj* newDef) {
    HV_TRACE("ConvFileObj::modifyIndex");
    if (!newDef) return;
    if (engine::DataFile* file = engineFile(); file && file->isOpen() && file->close() != engine::kOk)
        reportError(hverr::ISAM_FILE_CLOSE, 1, "");
    // The file object goes over to the new definition; the old one forgets it.
    FileDefObj* oldDef = def_;
    --oldDef->openCount;
    ++newDef->openCount;
    if (openFlags() & CT_OPEN_WRITE_THROUGH) {
        --oldDef->writeThroughCount;
        ++newDef->writeThroughCount;
    }
    newDef->getIfil().pfilnam = oldDef->getIfil().pfilnam;
    newDef->getIfil().dataFileMode = oldDef->getIfil().dataFileMode;
    newDef->getIfil().idxFileMode = oldDef->getIfil().idxFileMode;
    hvRemove(openedName_ + ".idx", 0);
    rec_ = nullptr;
    ownRec_.reset();
    oldDef->clear(true);
    def_ = newDef;
}

void ConvFileObj::copyToNewFile() {
    HV_TRACE("ConvFileObj::copyToNewFile");
    pConvRec->copyDone = false;
    std::unique_ptr<CtFileObj> nf = createNewFile(pConvRec);
    if (!nf || !nf->rec()) return;
    convStepDone("new file created");
    ConvProgressPage* page = gvLastPage;
    if (page) {
        page->setFilePhases(1);
        page->setPhaseTotal(progressEstimate(*this));
    }

    for (int32_t type = CONV_FIRST_RES_TYPE; type <= CONV_LAST_RES_TYPE; ++type) {
        if (!readResRec(type, 1)) continue;
        size_t length = 0;
        const uint8_t* data = getResBuffer(&length);
        nf->setResBufferSize(length);
        if (length > 0) std::memcpy(nf->getResBuffer(nullptr), data, length);
        nf->updateResRec(type, int32_t(getResNo()));
    }
    if (!rec()) return;

    if (page) page->startPhase();
    clearRecord();
    ConvRecObj* oldRec = convRec();
    CtRecObj* newRec = nf->rec();
    bool complete = true;
    int32_t n = 0;
    while (stepRecord(CT_NEXT)) {
        ++n;
        if (page) page->stepConvProg(n);
        if (oldRec->convert(newRec)) {
            if (!nf->addRecordPF()) {
                nf->reportError(hverr::FILE_ADD, 0, "Duplicate Key");
                complete = false;
            }
        } else {
            // Read all the same: the count shown goes on, so the total stays.
            ++declined_;
        }
    }
    if (page) page->endConvProg(n);

    // Records left behind are data the new file lacks: a message like the others, counted.
    if (declined_ > 0 && gvConvFileLog) {
        char count[32];
        std::snprintf(count, sizeof count, "%lld", (long long)declined_);
        logMessage(std::string(count) + " record(s) of " + pConvRec->name + " were not copied to the new file", true);
    }
    if (complete && gvConvFileLog) gvConvFileLog->fileCommits(pConvRec->result);

    int64_t oldSerial = 0, newSerial = 0;
    engineFile()->getHeaderValue(engine::kHeaderSerial, &oldSerial);
    nf->engineFile()->getHeaderValue(engine::kHeaderSerial, &newSerial);
    if (const int64_t serial = newFileSerial(*nf, oldSerial, newSerial);
        serial != newSerial && nf->engineFile()->putHeaderValue(engine::kHeaderSerial, serial) != engine::kOk)
        nf->reportError(hverr::ISAM_FILE_WRITE, 2, "");
    // What the conversion of the records wrote to other files reaches the
    // disk first: a resume that finds the mark converts none of them again.
    if (complete && commitOthersBeforeMark_)
        if (engine::Session* session = ctSession(); session && session->flushAll() != engine::kOk) {
            nf->reportError(hverr::ISAM_FILE_WRITE, 4, "");
            complete = false;
        }
    // Written with the last records: a new file without the mark is unfinished.
    if (complete && nf->engineFile()->putHeaderValue(CONV_COPY_DONE_HEADER, 1) != engine::kOk)
        nf->reportError(hverr::ISAM_FILE_WRITE, 3, "");
    nf.reset();
    // The old records are read no more: their cached pages go back before the
    // rebuild takes memory of its own.
    if (engine::DataFile* old = engineFile()) old->releaseMemory();
    convStepDone("records copied");

    FileDefObj* newDef = pConvRec->pNewDef;
    newDef->setHugeFileSw(true);
    GenericCtFileObj copy(pConvRec->name, newDef, CT_OPEN_RAW);
    if (page) {
        page->setFilePhases(newDef->indexCount() + 2 + ((newDef->headerFlags() & DEFHDR_HUGE) ? 1 : 0));
        page->setFileName("Reindexing " + newDef->fileDesc + " File");
    }
    const int rebuilt = copy.rebuild(0);
    convStepDone("copy reindexed");
    if (rebuilt == engine::kRebuildDuplicates) {
        GenericCtFileObj made(pConvRec->name, newDef, CONV_OPEN_OLD);
        if (made.isOpen()) logRecordsLeftOut(made, pConvRec->name);
    }
    pConvRec->copyDone = complete && (rebuilt == engine::kOk || rebuilt == engine::kRebuildDuplicates ||
                                      rebuilt == engine::kRebuildBadRecords);
}
