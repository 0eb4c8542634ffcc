/*
 * Keeps one record as a single byte buffer, the fixed part first and then the zero-terminated
 * variable texts, with field objects bound to places in it. Variable fields are the last
 * varFldCount fields of the definition, and the header's field objects, if there are any, follow
 * them in flds_. A changed variable text lives in its field object until preWrite folds it into
 * the buffer; after a read, postRead binds the texts to the new bytes or clears them. Whatever
 * replaces the buffer has to bind the fields again.
 */
#include "records/ctrec.h"

#include <algorithm>
#include <cstring>

#include "records/ctassert.h"
#include "records/dateflds.h"
#include "records/errlist.h"
#include "records/textflds.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

constexpr int kVarSpare = 4096;

MemoFld* asMemo(BaseFld* f) { return dynamic_cast<MemoFld*>(f); }

}  // namespace

CtRecObj::CtRecObj(FileDefObj& def) : def_(&def) {
    fixedLen_ = def.recLen;
    const int32_t n = def.varFldCount;
    buf_.assign(size_t(fixedLen_ + (n > 0 ? kVarSpare : 0)), 0);
    // Each empty variable text still takes its zero byte: a fixed length of 100 with 2 variable
    // fields gives a used length of 102, in a buffer of 4196.
    usedLen_ = fixedLen_ + n;
    const FldBinding bind = binding();
    for (int i = 1; i <= def.fieldCount(); ++i) {
        const FldDefObj* fd = def.getFldPhy(i);
        // A missing definition still takes a slot, so that field number phyNo stays at index phyNo
        // - 1.
        flds_.push_back(fd ? BaseFld::newFldObj(fd, bind) : nullptr);
    }
    if (hasExtHeader()) {
        def.makeExtHdrObjs();
        for (int i = 0; i < 4; ++i) flds_.push_back(BaseFld::newFldObj(def.headerFld(i), bind));
    }
    syncFixFldToCurbuf();
    syncVarFldToCurbuf();
}

CtRecObj::~CtRecObj() = default;

// The binding carries a raw pointer into buf_ and the length of the fixed part only; it is stale
// as soon as buf_ is replaced.
FldBinding CtRecObj::binding() {
    FldBinding b;
    b.buffer = buf_.data();
    b.bufferLen = size_t(fixedLen_);
    b.rec = this;
    b.link = this;
    return b;
}

CtRecObj& CtRecObj::operator=(const CtRecObj& src) {
    if (&src == this) return *this;
    // Growing drops the old variable part, which does no harm here because the copy below
    // overwrites it.
    if (allocLen() < src.allocLen()) checkVarLen(src.allocLen() - fixedLen_);
    const int hdr = headerLen();
    const size_t end = std::min(src.buf_.size(), buf_.size());
    // The target keeps its own header; only the switch tested further down, set on either side,
    // brings the source's header over.
    if (end > size_t(hdr)) std::memcpy(buf_.data() + hdr, src.buf_.data() + hdr, end - size_t(hdr));
    usedLen_ = src.usedLen_;
    syncVarFldToCurbuf();
    // Memo values changed in the source and not yet folded into its buffer.
    const int n = def_->varFldCount;
    for (int i = fieldCount() - n; i < fieldCount() && i < int(src.flds_.size()); ++i) {
        MemoFld* from = asMemo(src.flds_[size_t(i)].get());
        BaseFld* to = getMemoFld(i);
        if (!from || !to || !from->isChanged()) continue;
        const bool virt = to->getFldDef() && to->getFldDef()->isBufferedVirtual();
        if (virt) to->allowVirtWrite(true, true);
        to->copyFromStr(*from);
        if (virt) to->allowVirtWrite(false, false);
    }
    if (hdrCopySw_ == 1 || src.hdrCopySw_ == 1) copyHeader(src);
    postCopy(src);
    return *this;
}

BaseFld* CtRecObj::fldPtr(std::string_view name) {
    const int32_t no = def_->getFldPhyNo(name);
    return no > 0 ? getMemoFld(no - 1) : nullptr;
}

BaseFld* CtRecObj::fldByName(std::string_view name) {
    const FldDefObj* fd = def_->searchFldName(name);
    return fd ? getMemoFld(fd->phyNo - 1) : nullptr;
}

// Takes ownership and destroys the object it replaces, so pointers to the old field obtained
// earlier must not be used afterwards.
void CtRecObj::replaceFldObj(int32_t phyNo, std::unique_ptr<BaseFld> fld) {
    if (!CT_CHECK(fld && phyNo >= 1 && phyNo <= fieldCount(), "phyNo >= 1 && phyNo <= fldCount")) return;
    fld->syncToCurbuf(binding());
    flds_[size_t(phyNo - 1)] = std::move(fld);
}

// Serves every kind of field, not just memos. The index is zero-based, phyNo - 1, and anything out
// of range gives null.
BaseFld* CtRecObj::getMemoFld(int i) const {
    if (i < 0 || size_t(i) >= flds_.size()) return nullptr;
    return flds_[size_t(i)].get();
}

// The number is looked up again only when the definition's layout stamp has changed. The name is
// not part of that test, so a cache must be used for one name only.
int32_t CtRecObj::cachedFldPhyNo(std::string_view name, FldNoCache& cache) const {
    const uint64_t stamp = def_->layoutStamp();
    if (cache.stamp != stamp) {
        cache.no = def_->getFldPhyNo(name);
        cache.stamp = stamp;
    }
    return cache.no;
}

BaseFld* CtRecObj::hdrFld(int i) const {
    if (!hasExtHeader()) return nullptr;
    return getMemoFld(fieldCount() + i);
}

int32_t CtRecObj::hdrFlags() const {
    if (!hasExtHeader()) return 0;
    int32_t v;
    std::memcpy(&v, buf_.data() + CT_HDR_FLAGS, 4);
    return v;
}

void CtRecObj::hdrFlags(int32_t flags) {
    if (hasExtHeader()) std::memcpy(buf_.data() + CT_HDR_FLAGS, &flags, 4);
}

uint32_t CtRecObj::sequenceNo() const {
    if (headerLen() == 0) return 0;
    uint32_t v;
    std::memcpy(&v, buf_.data() + CT_HDR_SEQUENCE_NO, 4);
    return v;
}

void CtRecObj::setSequenceNo(uint32_t seqNo) {
    if (headerLen() > 0) std::memcpy(buf_.data() + CT_HDR_SEQUENCE_NO, &seqNo, 4);
}

void CtRecObj::loadBytes(std::string_view bytes) {
    const int32_t n = def_->varFldCount;
    // One spare zero byte past the record ends a last variable text that was
    // stored without its own.
    if (n > 0 && bytes.size() > size_t(fixedLen_)) checkVarLen(int(bytes.size()) - fixedLen_ + 1);
    // Bytes that do not fit, as when a record without variable fields comes in longer than its
    // fixed length, are cut off.
    const size_t count = std::min(bytes.size(), buf_.size());
    std::memcpy(buf_.data(), bytes.data(), count);
    // Clears what a longer previous record left behind. The variable fields are not bound here;
    // that is left to postRead.
    if (count < buf_.size()) std::memset(buf_.data() + count, 0, buf_.size() - count);
    usedLen_ = std::max<int32_t>(fixedLen_, int32_t(count));
}

// Makes room for varLen bytes after the fixed part. With a fixed length of 100 and a buffer of
// 4196, asking for 4096 changes nothing, while 5000 gives a new buffer of 5100. Only the fixed
// part is carried over, so the caller has to fill the variable part and bind its texts again.
void CtRecObj::checkVarLen(int varLen) {
    if (varLen == 0 || allocLen() - fixedLen_ >= varLen) return;
    std::vector<uint8_t> grown(size_t(fixedLen_ + varLen), 0);
    std::memcpy(grown.data(), buf_.data(), size_t(fixedLen_));
    buf_.swap(grown);
    syncFixFldToCurbuf();
}

bool CtRecObj::variableChanged() const {
    const int n = def_->varFldCount;
    for (int i = fieldCount() - n; i < fieldCount(); ++i)
        if (MemoFld* m = asMemo(getMemoFld(i)); m && m->isChanged()) return true;
    return false;
}

void CtRecObj::copyHeader(const CtRecObj& src) {
    std::memcpy(buf_.data(), src.buf_.data(), size_t(std::min(headerLen(), src.headerLen())));
}

void CtRecObj::crtHeader() {
    if (!hasExtHeader()) return;
    // Clears just the bytes before the flags; the flags themselves keep their value.
    std::memset(buf_.data(), 0, CT_HDR_FLAGS);
    const std::string& user = gv->gvUserId;
    std::strncpy(reinterpret_cast<char*>(buf_.data() + CT_HDR_CREATION_USER), user.c_str(), 8);
    std::strncpy(reinterpret_cast<char*>(buf_.data() + CT_HDR_UPDATE_USER), user.c_str(), 8);
    static_cast<DateFld*>(crtDate())->setToCurrent();
    static_cast<TimeFld*>(crtTime())->setToCurrent();
    static_cast<DateFld*>(updDate())->setToCurrent();
    static_cast<TimeFld*>(updTime())->setToCurrent();
}

void CtRecObj::updHeader() {
    if (!hasExtHeader()) return;
    // Nine bytes are cleared and at most eight copied, so the ninth stays zero and ends even a
    // user ID that is cut to eight characters.
    std::memset(buf_.data() + CT_HDR_UPDATE_USER, 0, 9);
    std::strncpy(reinterpret_cast<char*>(buf_.data() + CT_HDR_UPDATE_USER), gv->gvUserId.c_str(), 8);
    static_cast<DateFld*>(updDate())->setToCurrent();
    static_cast<TimeFld*>(updTime())->setToCurrent();
}

// Blanks the record but leaves its header alone; the used length goes back to one zero byte for
// each variable field.
void CtRecObj::initializeRecord() {
    const int hdr = headerLen();
    std::memset(buf_.data() + hdr, 0, buf_.size() - size_t(hdr));
    usedLen_ = fixedLen_ + def_->varFldCount;
    syncVarFldToCurbuf();
}

void CtRecObj::syncFixFldToCurbuf() {
    const FldBinding bind = binding();
    for (auto& f : flds_)
        if (f && f->getFldDef()) f->syncToCurbuf(bind);
}

// Finds the texts by walking from one zero byte to the next, as no offsets are stored. If the
// fixed part is followed by "ab", zero, zero, "cd", zero, three variable fields get "ab", an empty
// text and "cd". Fields left over when the buffer ends are cleared.
void CtRecObj::syncVarFldToCurbuf() {
    const int n = def_->varFldCount;
    if (n <= 0) return;
    const char* p = reinterpret_cast<const char*>(buf_.data() + fixedLen_);
    const char* end = reinterpret_cast<const char*>(buf_.data() + buf_.size());
    for (int i = fieldCount() - n; i < fieldCount(); ++i) {
        MemoFld* m = asMemo(getMemoFld(i));
        if (p >= end) {
            if (m) m->clearText();
            continue;
        }
        if (m) m->bindText(p);
        // The buffer always ends in spare zero bytes, so the walk stays inside it.
        const void* nul = std::memchr(p, 0, size_t(end - p));
        p = nul ? static_cast<const char*>(nul) + 1 : end;
    }
}

void CtRecObj::clearVarFlds() {
    const int n = def_->varFldCount;
    for (int i = fieldCount() - n; i < fieldCount(); ++i)
        if (MemoFld* m = asMemo(getMemoFld(i))) m->clearText();
}

void CtRecObj::postCopy(const CtRecObj&) {}

void CtRecObj::copyFieldsWithSameName(const CtRecObj& src) {
    HV_TRACE("CtRecObj::copyFieldsWithSameName");
    // Fields without a usable counterpart in the source therefore end up blank. It also means that
    // the source must be a different record.
    initializeRecord();
    const FileDefObj& sdef = *src.def_;
    for (int i = 1; i <= sdef.fieldCount(); ++i) {
        const FldDefObj* s = sdef.getFldPhy(i);
        if (!s) continue;
        if (s->isVirtual() && !s->isBufferedVirtual()) continue;
        if (!CT_CHECK(!s->name.empty(), "fldName.GetLength() > 0")) continue;
        const FldDefObj* d = def_->searchFldName(s->name);
        if (!d) continue;
        // A target field shorter than its source is skipped rather than filled with a cut value.
        if (!CT_CHECK(d->length >= s->length, "pDstFldDef->len >= pSrcFldDef->len")) continue;
        if (!CT_CHECK(d->isVirtual() == s->isVirtual(), "pDstFldDef->virtualSw() == pSrcFldDef->virtualSw()"))
            continue;
        if (d->isVirtual() && !d->isBufferedVirtual()) continue;
        BaseFld* to = getMemoFld(d->phyNo - 1);
        BaseFld* from = src.getMemoFld(s->phyNo - 1);
        if (!to || !from) continue;
        to->allowVirtWrite(true, true);
        // The value goes over as text, so the two fields may differ in type. The lookup state of a
        // RELPTY field is carried across separately below.
        to->cvtFromStr(from->cvtToStr());
        if (s->type == RELPTY && d->type == RELPTY) {
            auto* rf = dynamic_cast<RelPtyFld*>(from);
            auto* rt = dynamic_cast<RelPtyFld*>(to);
            if (rf && rt) rt->isLookup(rf->isLookup());
        }
        to->allowVirtWrite(false, false);
    }
}

void CtRecObj::postRead(int withVariablePart) {
    if (def_->varFldCount <= 0) return;
    // Any value other than 1 means that only the fixed part was read; clearing the texts keeps
    // those of the previous record from showing.
    if (withVariablePart == 1)
        syncVarFldToCurbuf();
    else
        clearVarFlds();
}

void CtRecObj::preWrite(uint32_t openFlags) {
    def_->invalidateLookupCache();
    // This comes before the test for changed texts, so that a variable field altered by it is
    // still folded in below. Either of the two flag bits skips it.
    if (!(openFlags & (0x20000u | 0x800000u))) updateVirtBufs();
    const int n = def_->varFldCount;
    if (n <= 0 || !variableChanged()) return;
    // The texts are gathered in a string of their own first, because checkVarLen may replace the
    // buffer they are bound to. Two fields holding "ab" and nothing give 4 bytes: "ab" and two
    // zeros. All variable fields are written, even if just one changed, since a new length moves
    // those after it.
    std::string part;
    for (int i = fieldCount() - n; i < fieldCount(); ++i) {
        BaseFld* f = getMemoFld(i);
        const char* text = f ? f->cvtToStr() : nullptr;
        part += text ? text : "";
        part.push_back('\0');
    }
    checkVarLen(int(part.size()));
    std::memcpy(buf_.data() + fixedLen_, part.data(), part.size());
    if (buf_.size() > size_t(fixedLen_) + part.size())
        std::memset(buf_.data() + fixedLen_ + part.size(), 0, buf_.size() - fixedLen_ - part.size());
    // The fields' own texts are folded in; bind them back to the buffer.
    for (int i = fieldCount() - n; i < fieldCount(); ++i)
        if (MemoFld* m = asMemo(getMemoFld(i))) m->clearText();
    syncVarFldToCurbuf();
    usedLen_ = fixedLen_ + int32_t(part.size());
}

void CtRecObj::updateVirtBufs() {
    if (!def_->bufferedVirtualSw) return;
    const int n = fieldCount();
    for (int i = 1; i <= n; ++i) {
        const FldDefObj* fd = def_->getFldPhy(i);
        // The loop looks for the first RELPTY field and ends there. The field just before it
        // supplies the lookup file, whose definition has its cache invalidated before the buffered
        // values are refreshed; a RELPTY in first place has no such field.
        if (!fd || fd->type != RELPTY) continue;
        if (i == 1) break;
        if (FldLookupFile* lu = getMemoFld(i - 1)->getFilePtr())
            if (const FileDefObj* ld = lu->getLookupDef())
                const_cast<FileDefObj*>(ld)->invalidateLookupCache();
        break;
    }
    for (int i = 1; i <= n; ++i) {
        const FldDefObj* fd = def_->getFldPhy(i);
        if (fd && fd->isBufferedVirtual()) getMemoFld(i - 1)->updateVirtBuf();
    }
}

bool CtRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                           BaseFld* fld) {
    const bool byName = fld == nullptr;
    if (byName) {
        const FldDefObj* fd = def_->searchFldName(name ? name : "");
        if (!fd) {
            code = FV_MISSING_FLD_ID;
            message = fldValMsg(FV_MISSING_FLD_ID, -1);
            return false;
        }
        fld = getMemoFld(fd->phyNo - 1);
    }
    const FldDefObj* fd = fld->getFldDef();
    // Virtual fields pass unchecked, and code and message are left as they were, so callers have
    // to go by the returned value.
    if (fd && fd->isVirtual()) return true;
    code = fld->validate(text);
    if (code != FV_VALID) {
        const char* lo = fd ? fd->minText.c_str() : nullptr;
        const char* hi = fd ? fd->maxText.c_str() : nullptr;
        message = fldValMsg(code, byName ? -1 : 14, lo, hi);
    }
    return code == FV_VALID;
}

// Goes through all fields instead of stopping at the first empty one, so the list names each
// required field that is missing. Ranges and formats are not looked at here.
bool CtRecObj::validateRec(ErrListObj& errors) {
    errors.clear();
    for (int i = 1; i <= fieldCount(); ++i) {
        const FldDefObj* fd = def_->getFldPhy(i);
        BaseFld* f = getMemoFld(i - 1);
        if (fd && f && fd->requiredSw() && f->isEmpty()) errors.add(fd->name, "Field is required.");
    }
    return errors.count() == 0;
}

bool CtRecObj::preAddRecord(ErrListObj&) { return true; }

// Copies field by field at equal positions, so both records need the same field order. Only the
// first name left in the list is compared, and it is removed once matched, so the names must
// follow the order of the fields. With fields A, B and C, the list "A|C" copies B alone, but "C|A"
// leaves out only C, because A has already been passed when its turn comes.
void CtRecObj::excludeCopy(const std::string& excludeList, const CtRecObj& src) {
    HVString names(excludeList);
    int remaining = names.getTokenCount('|');
    for (int i = 1; i <= fieldCount(); ++i) {
        const FldDefObj* fd = def_->getFldPhy(i);
        if (remaining > 0 && fd) {
            const std::string first = names.getToken('|', 0);
            if (upperName(first) == upperName(fd->name)) {
                names.deleteToken('|', 0);
                --remaining;
                continue;
            }
        }
        BaseFld* to = getMemoFld(i - 1);
        BaseFld* from = src.getMemoFld(i - 1);
        if (to && from && to != from) to->copyFromStr(*from);
    }
}
