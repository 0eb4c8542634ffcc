#include "conversion/hvconvfile.h"

#include <cstdio>
#include <cstring>

#include "conversion/convassert.h"
#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "engine/datafile.h"
#include "engine/errors.h"
#include "files/hvfileutil.h"
#include "records/ctengine.h"
#include "records/fldtypes.h"
#include "records/idflds.h"
#include "records/textflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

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

}  // namespace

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

bool ConvRecObj::convert(CtRecObj* dest) {
    HV_TRACE("ConvRecObj::convert");
    if (!dest) return false;
    if (fldNoMap.empty()) buildPairing(*dest->getFileDef());

    dest->initializeRecord();
    std::memset(dest->buffer(), 0, size_t(dest->headerLen()));
    if (headerLen() == dest->headerLen())
        dest->copyHeader(*this);
    else if (headerLen() == CT_SHORT_HDR_LEN && dest->headerLen() == CT_EXT_HDR_LEN)
        dest->crtHeader();

    for (const auto& [i, j] : fldNoMap) {
        BaseFld* s = fldPtr(i);
        BaseFld* d = dest->fldPtr(j);
        if (!s || !d) continue;
        const char* raw = s->cvtToStr();
        const std::string text = raw ? raw : "";
        d->cvtFromStr(text.c_str());

        if (auto* party = dynamic_cast<RelPtyFld*>(d)) {
            // A contact key may hold no line break.
            const int replaced = party->replaceInvalidChars(' ');
            if (replaced > 0 && i == 1 && gvConvManager && gvConvManager->pLog) {
                std::string shown = text;
                for (char& c : shown)
                    if (c == '\r' || c == '\n') c = '?';
                const char* now = d->cvtToStr();
                gvConvManager->writeLogMessage("   " + padRight(shown, 50) + " renamed to " + (now ? now : ""),
                                               false);
            }
            if (auto* from = dynamic_cast<RelPtyFld*>(s))
                party->isLookup(from->isLookup());
            else
                party->isLookup(true);
        }

        if (oldAcctFlds.count(i)) {
            auto* account = dynamic_cast<KDRAccountObject_Old*>(s);
            const double value = account ? account->getNumber() : s->cvtToDouble();
            const std::string digits = trimmedAccount(value);
            const size_t point = digits.find('.');
            const int whole = int(point == std::string::npos ? digits.size() : point);
            const int decimals = point == std::string::npos ? 0 : int(digits.size() - point - 1);
            const GlobalVarsGL& gl = globalsGL();
            if (gl.accountWholeDigits != 0 && (whole > gl.accountWholeDigits || decimals > gl.accountDecimals) &&
                gvConvManager && gvConvManager->pLog) {
                char message[256];
                const char* now = d->cvtToStr();
                std::snprintf(message, sizeof message,
                              "KDR Account \"%.7f\" has been converted to \"%s\".  Please check uses of this "
                              "account after conversion.",
                              value, now ? now : "");
                gvConvManager->writeLogMessage(message, true);
            }
        }
    }
    dest->setSequenceNo(sequenceNo());
    return true;
}

// ---------------------------------------------------------------- ConvFileObj

ConvFileObj::ConvFileObj(ConvTableRec* row, bool useNewDef, uint32_t flags)
    : GenericCtFileObj(convFileName(row, useNewDef), convFileDef(row, useNewDef), flags), pConvRec(row),
      openedName_(convFileName(row, useNewDef)) {
    if (isOpen()) setConvRec(std::make_unique<ConvRecObj>(*fileDef()));
}

ConvFileObj::ConvFileObj(ConvTableRec* row, uint32_t flags)
    : GenericCtFileObj(row->name, nullptr, flags), pConvRec(row), openedName_(row->name) {
    if (isOpen()) setConvRec(std::make_unique<ConvRecObj>(*fileDef()));
}

ConvFileObj::~ConvFileObj() { pConvRec = nullptr; }

void ConvFileObj::setConvRec(std::unique_ptr<ConvRecObj> rec) {
    ownRec_ = std::move(rec);
    rec_ = ownRec_.get();
}

std::unique_ptr<ConvFileObj> ConvFileObj::createNewFile(ConvTableRec* row) {
    HV_TRACE("ConvFileObj::createNewFile");
    // The old data has been moved aside: the new file is created under the row's name.
    return std::make_unique<ConvFileObj>(row, true, CONV_OPEN_NEW);
}

void ConvFileObj::putDODA(const FileDefObj& def) {
    HV_TRACE("ConvFileObj::putDODA");
    std::vector<engine::FieldDesc> fields;
    for (const CtDodaEntry& entry : def.createDODA()) fields.push_back({entry.name, entry.type, entry.length});
    if (engineFile() && engineFile()->putLayout(fields) != engine::kOk) reportError(1480, 3, "");
}

void ConvFileObj::convert() {
    HV_TRACE("ConvFileObj::convert");
    if (!pConvRec) return;
    if (pConvRec->result == DATA_CHANGED)
        copyToNewFile();
    else
        rewriteDefinition();
}

void ConvFileObj::rewriteDefinition() {
    HV_TRACE("ConvFileObj::rewriteDefinition");
    FileDefObj* newDef = pConvRec->pNewDef;
    if (!CONV_CHECK(newDef != nullptr && engineFile() != nullptr, "pConvRec->pNewDef")) return;
    const FileDefObj& oldDef = *fileDef();
    newDef->setHugeFileSw(oldDef.hugeFileSw);
    newDef->setOffsetsIFIL();
    putDODA(*newDef);
    newDef->defVersion = CURRENT_DEF_VERSION;
    {
        EngineResourceFile resources(*this);
        newDef->writeDefToFile(resources);
    }
    if (pConvRec->result != INDEX_CHANGED) return;

    if (ConvProgressPage* page = gvLastPage) {
        page->setFileName("Reindexing " + newDef->fileDesc + " File");
        page->setFilePhases(oldDef.indexCount() + 2 + ((oldDef.headerFlags() & DEFHDR_HUGE) ? 1 : 0));
        page->setPhaseTotal(int32_t(recordCount()));
    }
    modifyIndex(newDef);
    rebuild(0);
}

void ConvFileObj::modifyIndex(FileDefObj* newDef) {
    HV_TRACE("ConvFileObj::modifyIndex");
    if (!newDef) return;
    if (engine::DataFile* file = engineFile(); file && file->isOpen() && file->close() != engine::kOk)
        reportError(1330, 1, "");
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
    std::unique_ptr<ConvFileObj> nf = createNewFile(pConvRec);
    if (!nf || !nf->rec()) return;
    ConvProgressPage* page = gvLastPage;
    int64_t total = recordCount();
    if (page) {
        page->setFilePhases(1);
        page->setPhaseTotal(int32_t(total));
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
                nf->reportError(1340, 0, "Duplicate Key");
                complete = false;
            }
        } else {
            ++declined_;
            --total;
            if (page) page->setPhaseTotal(int32_t(total));
        }
    }

    // Sequence numbers handed out before stay used.
    int64_t oldSerial = 0, newSerial = 0;
    engineFile()->getHeaderValue(engine::kHeaderSerial, &oldSerial);
    nf->engineFile()->getHeaderValue(engine::kHeaderSerial, &newSerial);
    if (newSerial < oldSerial && nf->engineFile()->putHeaderValue(engine::kHeaderSerial, oldSerial) != engine::kOk)
        nf->reportError(1360, 2, "");
    nf.reset();

    if (declined_ > 0 && gvConvManager && gvConvManager->pLog) {
        char line[96];
        std::snprintf(line, sizeof line, "   %lld record(s) were not copied to the new file", (long long)declined_);
        gvConvManager->writeLogMessage(line, false);
    }

    FileDefObj* newDef = pConvRec->pNewDef;
    newDef->setHugeFileSw(true);
    GenericCtFileObj copy(pConvRec->name, newDef, CT_OPEN_RAW);
    if (page) {
        page->setFilePhases(newDef->indexCount() + 2 + ((newDef->headerFlags() & DEFHDR_HUGE) ? 1 : 0));
        page->setFileName("Reindexing " + newDef->fileDesc + " File");
    }
    const int rebuilt = copy.rebuild(0);
    pConvRec->copyDone = complete && (rebuilt == engine::kOk || rebuilt == engine::kRebuildDuplicates ||
                                      rebuilt == engine::kRebuildBadRecords);
}
