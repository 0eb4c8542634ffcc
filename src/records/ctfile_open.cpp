#include "records/ctfile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/errors.h"
#include "files/fileaccess.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/ctassert.h"
#include "records/ctengine.h"
#include "records/ctfile_internal.h"
#include "records/cttrans.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

// Opening and creating a data file, its layout and header values, closing it,
// and what concerns the file as a whole.

namespace {

using ctfile::gCurrentSet;
using ctfile::gSetSlots;
using ctfile::lockOwners;

// A raw open reads the definition under this fixed file number.
constexpr int16_t kRawFileNumber = 500;
// A mode bit that a program that ended while writing can leave in the stored
// mode word; it is cleared at the first open.
constexpr uint32_t kStaleModeBit = 0x80;

int gOpenFiles = 0;

// Whether the definition stored in a file gives it 8-byte record offsets.
bool storedDefIsHuge(engine::DataFile& file) {
    engine::Resource resource;
    if (file.readResource(uint32_t(DEF_RES_TYPE), uint32_t(DEF_RES_NUMBER), &resource) != engine::kOk) return false;
    return FileDefObj::imageIsHuge(reinterpret_cast<const uint8_t*>(resource.data.data()), resource.data.size());
}

// The resource records of a file about to be created: what its definition
// writes is kept here and handed to the engine, which builds the file with it.
class NewFileResources : public DefResourceFile {
public:
    explicit NewFileResources(CtFileObj& owner) : owner_(owner) {}

    void resetResOffset() override {}
    bool readResRec(int32_t type, int32_t number) override {
        for (const auto& r : resources) {
            if (r.type == uint32_t(type) && r.number == uint32_t(number)) {
                setResBufferSize(r.data.size());
                std::copy(r.data.begin(), r.data.end(), buffer_.begin());
                return true;
            }
        }
        setLastError(engine::kResourceNotFound);
        return false;
    }
    uint8_t* getResBuffer(size_t* length) override {
        if (length) *length = length_;
        return buffer_.data();
    }
    void setResBufferSize(size_t bytes) override {
        if (buffer_.size() < bytes) buffer_.resize(bytes, 0);
        length_ = bytes;
    }
    bool updateResRec(int32_t type, int32_t number) override {
        std::string data(reinterpret_cast<const char*>(buffer_.data()), length_);
        for (auto& r : resources) {
            if (r.type == uint32_t(type) && r.number == uint32_t(number)) {
                r.data = std::move(data);
                return true;
            }
        }
        resources.push_back({uint32_t(type), uint32_t(number), "", std::move(data)});
        return true;
    }
    std::string getFileName() const override { return owner_.fileName(); }
    uint32_t getOpenFlags() const override { return owner_.openFlags(); }
    void setLastError(int32_t error) override { owner_.setLastError(error); }
    // A file not made yet has no stored version to check.
    bool checkFileVers() override { return true; }

    std::vector<engine::NewFileContent::Resource> resources;

private:
    CtFileObj& owner_;
    std::vector<uint8_t> buffer_;
    size_t length_ = 0;
};

// The folders of a data file's name as they are on disk, whatever case the
// caller wrote; the engine matches the ".dat" and ".idx" names the same way.
// The base name itself names no entry and is kept as written: matching it
// would list its folder each time.
std::string engineBase(const std::string& name) {
    const std::string native = platform::toNative(name);
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash == 0 || native.size() > 4095)
        return platform::resolve(name, true).path;
    return platform::resolve(native.substr(0, slash), true).path + native.substr(slash);
}

}  // namespace

CtFileObj::CtFileObj() = default;

int CtFileObj::openFileCount() { return gOpenFiles; }

std::string CtFileObj::openFailure(int answer) const {
    return "The file \"" + fileName_ + "\" could not be opened: " + engine::answerText(answer) + ".";
}

void CtFileObj::reportError(int code, int16_t location, const std::string& message) {
    gv->gvErrFileName = fileName_;
    if (openFlags_ & CT_OPEN_THROW) {
        int isam = 0, os = 0;
        if (engine::Session* s = ctSession()) {
            isam = s->lastError().answer;
            os = s->lastError().systemCode;
        }
        throw HvFatalErrException(code, location, isam, os, message, currentTraceback(0, false));
    }
    setErrorSourceFile("hvctfile");
    errorHandlerBase(code, location, message.c_str(), true);
}

engine::OpenOptions CtFileObj::openOptions() const {
    engine::OpenOptions options;
    options.exclusive = openFlags_ & CT_OPEN_EXCLUSIVE;
    options.raw = openFlags_ & CT_OPEN_RAW;
    options.dataOnly = openFlags_ & (CT_OPEN_DATA_ONLY | CT_OPEN_OWN_SEQNO);
    options.keepCallerSequence = openFlags_ & CT_OPEN_OWN_SEQNO;
    options.writeThrough = openFlags_ & CT_OPEN_WRITE_THROUGH;
    return options;
}

uint32_t CtFileObj::createMode() const {
    uint32_t mode = 0;
    if (openFlags_ & CT_OPEN_VARLEN) mode |= engine::kModeVariable;
    if (def_->tpFileSw) mode |= uint32_t(gv->gvTransactionMode);
    return mode;
}

void CtFileObj::openFile(const std::string& name, uint32_t flags) {
    HV_TRACE("CtFileObj::openFile");
    if (flags & (CT_OPEN_DATA_ONLY | CT_OPEN_OWN_SEQNO)) flags |= CT_OPEN_EXCLUSIVE;
    fileName_ = name.substr(0, 259);
    openFlags_ = flags;
    lastError_ = 0;
    engine::Session* session = ctSession();
    if (!CT_CHECK(def_ != nullptr && session != nullptr, "pFileDef && ctSession()")) return;
    base_ = engineBase(name);
    bool dataThere = false;
    engine::Paths paths = engine::Paths::forBase(base_, &dataThere);
    // A file not there yet is made below, and an index left without its data
    // goes first: what the look found at the names holds no longer.
    if (!dataThere) paths = engine::Paths{paths.data, paths.index};
    const bool raw = flags & CT_OPEN_RAW;
    const bool tolerant = flags & CT_OPEN_TOLERANT_FLAG;
    const bool first = def_->openCount == 0;

    if (!first && (flags & CT_OPEN_EXCLUSIVE)) {
        reportError(hverr::ISAM_FILE_OPEN, 5, "");
        return;
    }
    if (first) {
        if (!tolerant && !gv->gvServerMode) confirmFileNotInOfflineMode(paths.data);
        if (def_->getIfil().pfilnam.empty()) def_->getIfil().pfilnam = base_;
        if (!dataThere) {
            GlobalLockFile lock;
            lock.lockRecord();
            // Released however the creation ends: a creation error thrown in
            // throw mode must not leave the programs unserialised.
            struct Release {
                GlobalLockFile& lock;
                ~Release() { lock.unlockRecord(); }
            } release{lock};
            if (!platform::fileExists(paths.data)) {
                fileExisted_ = 0;
                if (!raw) {
                    // Every new file gets 8-byte record offsets, but that is
                    // the file's property: the program's definition that made
                    // it must go on comparing with stored definitions as before.
                    const bool defWasHuge = def_->hugeFileSw;
                    def_->setHugeFileSw(true);
                    def_->staticFileInit();
                    if (platform::fileExists(paths.index)) platform::deleteFile(paths.index);
                    createFile(base_);
                    if (!defWasHuge) def_->setHugeFileSw(false);
                }
            }
            if (lastError_ != 0) return;
        }
    }
    const engine::OpenOptions options = openOptions();
    if (raw) {
        // Only to read the definition resource of a file that is there; it is
        // closed again and nothing of it is counted.
        if (!fileExisted_) return;
        def_->getIfil().tfilno = kRawFileNumber;
        if (const int rc = session->open(paths, options, &file_); rc != engine::kOk) {
            lastError_ = rc;
            file_.reset();
            if (!tolerant) reportError(hverr::ISAM_FILE_OPEN, 2, openFailure(rc));
            return;
        }
        {
            EngineResourceFile resources(*this);
            def_->fileInit(resources);
        }
        checkFileVers();
        const int rc = file_->close();
        file_.reset();
        if (rc != engine::kOk) {
            lastError_ = rc;
            reportError(hverr::ISAM_FILE_CLOSE, 3, "");
        }
        return;
    }
    if (const int rc = session->open(paths, options, &file_); rc != engine::kOk) {
        lastError_ = rc;
        file_.reset();
        if (!tolerant) reportError(hverr::ISAM_FILE_OPEN, 1, openFailure(rc));
        return;
    }
    if (first && (gv->gvServerName.empty() || gv->gvEngineMode != 2) && (file_->fileMode() & kStaleModeBit)) {
        if (!repairModeBit(paths)) return;
    }
    if (!(flags & CT_OPEN_KEEP_STORED_DEF) || !def_->hasLayout()) {
        // The program's definition written over the stored one keeps the file's
        // 8-byte record offsets: they say how the file was made or converted,
        // and the stored definition must not depend on which program opened the
        // file first. The look is quiet: a definition that cannot be read is
        // replaced as before.
        const bool keepHuge =
            def_->hasLayout() && !def_->resInitSw && !def_->hugeFileSw && storedDefIsHuge(*file_);
        if (keepHuge) def_->setHugeFileSw(true);
        EngineResourceFile resources(*this);
        def_->fileInit(resources);
        if (keepHuge) def_->setHugeFileSw(false);
    }
    checkFileVers();
    if (def_->tpFileSw && !checkTPFileMode()) {
        lastError_ = engine::kModeMismatch;
        CT_CHECK(file_->close() == engine::kOk, "CloseIFile(&pFileDef->ifil) == NO_ERROR");
        file_.reset();
        if (!tolerant) reportError(hverr::ISAM_FILE_OPEN, 9, "");
        return;
    }
    if (options.dataOnly) {
        file_->putHeaderValue(23, 1);
        int64_t serial = 0;
        file_->getHeaderValue(engine::kHeaderSerial, &serial);
        ownSeq_ = int32_t(serial);
    }
    ++gOpenFiles;
    ++def_->openCount;
    if (flags & CT_OPEN_WRITE_THROUGH) ++def_->writeThroughCount;
    counted_ = true;
    registerOpenFile(this, fileName_);
    curIndex_ = options.dataOnly ? -1 : 1;
    bko.setIndexStruct(def_, &curIndex_);
    clearFilter();
}

// The stored mode word of a file left with the stale bit is written again
// without it (with the stored description otherwise unchanged) and the file is
// opened once more.
bool CtFileObj::repairModeBit(const engine::Paths& paths) {
    engine::FileDesc stored = file_->desc();
    stored.fileMode &= ~kStaleModeBit;
    int rc = file_->close();
    file_.reset();
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::ISAM_FILE_CLOSE, 1, "");
        return false;
    }
    engine::Session* session = ctSession();
    // The rebuild puts a new index file in place: what the open's look found there is gone.
    const engine::Paths names{paths.data, paths.index};
    rc = session->rebuild(names, &stored);
    if (rc != engine::kOk && rc != engine::kRebuildDuplicates && rc != engine::kRebuildBadRecords)
        lastError_ = rc;
    rc = session->open(names, openOptions(), &file_);
    if (rc != engine::kOk) {
        lastError_ = rc;
        file_.reset();
        reportError(hverr::ISAM_FILE_OPEN, 7, "");
        return false;
    }
    if (file_->fileMode() & kStaleModeBit) {
        reportError(hverr::ISAM_FILE_OPEN, 8, "");
        return false;
    }
    return true;
}

void CtFileObj::createFile(const std::string& base) {
    HV_TRACE("CtFileObj::createFile");
    engine::Session* session = ctSession();
    const engine::Paths paths = engine::Paths::forBase(base);
    // Another program that finds the data file opens it without waiting for the
    // global lock file: the file is made complete (layout, header values, its
    // definition) under a name of its own and only then given its name. Inside
    // a transaction it is made in place.
    const bool staged = !session->inTransaction();
    bool leftData = false, leftIndex = false;
    const engine::Paths made = staged ? engine::Paths::forBase(base + "~new", &leftData, &leftIndex) : paths;
    // The engine's creation clears the staged names' journals itself.
    if (leftData) platform::deleteFile(made.data);
    if (leftIndex) platform::deleteFile(made.index);
    engine::FileDesc spec = engineFileSpec(*def_);
    spec.fileMode |= createMode();
    // The layout and conditions (in the description), the header values and the
    // definition's resource all go into the engine's creation: the file is whole
    // from the one commit that builds it, without an open and a commit of its own.
    engine::NewFileContent content;
    content.headerValues.emplace_back(17, 1);
    content.headerValues.emplace_back(engine::kHeaderSerial, 3);
    const uint32_t tm = uint32_t(gv->gvTransactionMode);
    // The data and index file are one pair here: the value is kept once for both.
    if ((spec.fileMode & tm) == tm) content.headerValues.emplace_back(20, tm == 16 ? 1024 : 512);
    const bool resInitBefore = def_->resInitSw;
    NewFileResources resources(*this);
    def_->fileInit(resources);
    if (lastError_ != 0) {
        def_->resInitSw = resInitBefore;
        return;
    }
    content.resources = std::move(resources.resources);
    const int rc = session->create(made, spec, content);
    if (rc != engine::kOk) {
        // The definition was not written after all: the next creation writes it.
        def_->resInitSw = resInitBefore;
        lastError_ = rc;
        reportError(hverr::FILE_CREATE, 1, "");
        return;
    }
    if (!staged) return;
    // The index first: a data file under its own name is always complete.
    if (!platform::moveFile(made.index, paths.index, true) ||
        !platform::moveFile(made.data, paths.data, false)) {
        lastError_ = engine::kIoError;
        reportError(hverr::FILE_CREATE, 1, "");
    }
}

int CtFileObj::putHeaderValue(int64_t value, int mode) {
    if (!file_) return engine::kNotOpen;
    const int rc = file_->putHeaderValue(mode, value);
    if (rc != engine::kOk) lastError_ = rc;
    return rc;
}

void CtFileObj::putDODA(const FileDefObj* def) {
    HV_TRACE("CtFileObj::putDODA");
    if (!file_) return;
    std::vector<engine::FieldDesc> layout;
    for (const CtDodaEntry& entry : (def ? def : def_)->createDODA())
        layout.push_back({entry.name, entry.type, entry.length});
    const int rc = file_->putLayout(layout);
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::FILE_CREATE, 2, "");
        return;
    }
    if (putHeaderValue(1, 17) != engine::kOk) reportError(hverr::FILE_CREATE, 2, "");
}

void CtFileObj::updateConditionalIndexes() {
    HV_TRACE("CtFileObj::updateConditionalIndexes");
    if (!file_) return;
    const std::vector<IndexDefObj>& indexes = def_->indexes();
    for (size_t i = 1; i <= indexes.size(); ++i) {
        const IndexDefObj& index = indexes[i - 1];
        std::string expr;
        int rc = engine::kOk;
        if (index.conditionalSw()) {
            expr = index.condExpr;
            if (file_->condition(int(i)) != expr) rc = file_->setCondition(int(i), expr);
        } else if (!file_->condition(int(i)).empty()) {
            rc = file_->setCondition(int(i), "");
        }
        if (rc != engine::kOk) {
            lastError_ = rc;
            char msg[600];
            std::snprintf(msg, sizeof msg, "i= %d, expr = %s", int(i), expr.c_str());
            reportError(hverr::FILE_CREATE, 3, msg);
            return;
        }
    }
}

CtFileObj::~CtFileObj() {
    for (int& slot : keySets_) {
        if (slot > 0) {
            gSetSlots[slot - 1] = false;
            if (gCurrentSet == slot) gCurrentSet = 0;
        }
        slot = 0;
    }
    filter_.clear();
    if (counted_) {
        --gOpenFiles;
        unregisterOpenFile(this);
        if (file_) {
            if (openFlags_ & (CT_OPEN_DATA_ONLY | CT_OPEN_OWN_SEQNO)) file_->putHeaderValue(23, 0);
            // Locks of this object stay until the process ends or the last object closes.
            if (file_->close() != engine::kOk) reportError(hverr::ISAM_FILE_CLOSE, 2, "");
        }
        --def_->openCount;
        if (openFlags_ & CT_OPEN_WRITE_THROUGH) --def_->writeThroughCount;
        def_->lastContext = -1;
    }
    file_.reset();
    lockSnapshot_.reset();
    if (def_ && def_->openCount == 0) {
        lockOwners().erase(def_);
        if (counted_) def_->clear(false);
    }
}

std::string CtFileObj::getFilterHeader() {
    char part[512];
    std::string text = "#hvfilter.dll#ctfiltercbEval#[";
    std::snprintf(part, sizeof part, "Version=%d", 1);
    text += part;
    std::snprintf(part, sizeof part, "|System=%d", int(gv->gvProgramId));
    text += part;
    text += "|UserID=" + gv->gvUserId;
    text += "|UserName=" + gv->gvUserName;
    text += "|VerifID=" + gv->gvVerifierId;
    const std::string log = platform::getEnv("logfilters").value_or("");
    if (!log.empty()) text += "|LogFilters=1";
    text += "]";
    return text;
}

int64_t CtFileObj::fileSize(bool dataOnly) {
    if (!file_) return 0;
    int64_t data = 0, index = 0;
    file_->fileSizes(&data, &index);
    if (dataOnly || (openFlags_ & (CT_OPEN_DATA_ONLY | CT_OPEN_OWN_SEQNO))) return data;
    return data + index;
}

int CtFileObj::rebuild(int) {
    HV_TRACE("CtFileObj::rebuild");
    if (!fileExisted_) return 0;
    engine::Session* session = ctSession();
    const bool wasOpen = file_ != nullptr;
    engine::FileDesc spec = engineFileSpec(*def_);
    // The rebuilt file keeps the mode it was made with (variable length,
    // transaction bits): a file that lost them would be refused at open.
    // A file object whose engine file was closed (a definition handed over)
    // makes the mode anew, as at creation.
    spec.fileMode = wasOpen && file_->isOpen() ? file_->fileMode() : spec.fileMode | createMode();
    if (wasOpen) file_->close();
    const int rc = session->rebuild(engine::Paths::forBase(base_), &spec);
    if (rc != engine::kOk && rc != engine::kRebuildDuplicates && rc != engine::kRebuildBadRecords) {
        lastError_ = rc;
        reportError(hverr::REBUILD, 0, "");
    }
    if (wasOpen) {
        if (session->open(engine::Paths::forBase(base_), openOptions(), &file_) != engine::kOk) {
            file_.reset();
            reportError(hverr::ISAM_FILE_OPEN, 1, "");
        }
    }
    return rc;
}

bool CtFileObj::rebuildStaleIndex(const std::string& name, int* answer,
                                  std::unique_ptr<engine::DataFile>* held) {
    HV_TRACE("CtFileObj::rebuildStaleIndex");
    *answer = engine::kOk;
    engine::Session* session = ctSession();
    if (!session) return false;
    bool dataThere = false;
    const engine::Paths paths = engine::Paths::forBase(engineBase(name), &dataThere);
    if (!dataThere) return false;
    engine::OpenOptions options;
    options.exclusive = held == nullptr;
    std::unique_ptr<engine::DataFile> probe;
    const int rc = session->open(paths, options, &probe);
    // A file left with the stale mode bit is written again by its first open
    // (repairModeBit), which needs it closed everywhere.
    if (rc == engine::kOk && held && !(probe->fileMode() & kStaleModeBit)) {
        *held = std::move(probe);
        return false;
    }
    if (probe) probe->close();
    if (rc != engine::kIndexMissing && rc != engine::kIndexMismatch) return false;
    *answer = session->rebuild(paths, nullptr);
    return true;
}

bool CtFileObj::checkTPFileMode() {
    const uint32_t wanted = uint32_t(gv->gvTransactionMode);
    if (!isTPActive(false) || !file_) return true;
    return (file_->fileMode() & wanted) == wanted;
}

CtFileObj* CtFileObj::clone(uint32_t) {
    CT_CHECK(false, "CtFileObj::clone not supported");
    return nullptr;
}
