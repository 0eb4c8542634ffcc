/*
 * Connects the record layer to the engine in three ways. SessionEngine passes the CtEngine calls
 * on to one engine session, which ctSession hands out to the rest of the layer. engineFileSpec
 * turns a laid-out definition into the description a new data file is created from.
 * EngineResourceFile moves a resource between the file and a buffer: a writer sizes the buffer,
 * fills it through getResBuffer and then calls updateResRec.
 */
#include "records/ctengine.h"

#include <cstring>

#include "records/ctfile.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"

namespace {

class SessionEngine : public CtEngine {
public:
    // This engine is current: it reports version numbers that pass the
    // installation check.
    bool compileVersion(int version[4]) override {
        version[0] = 9;
        version[1] = 3;
        version[2] = 0;
        version[3] = 7;
        return true;
    }
    int start(const StartParams& params) override {
        engine::SessionOptions options;
        switch (params.mode) {
            case Mode::SingleUser:
                options.mode = engine::Mode::SingleUser;
                break;
            case Mode::MultiUser:
                options.mode = engine::Mode::MultiUser;
                break;
            case Mode::Client:
                options.mode = engine::Mode::Client;
                break;
        }
        options.maxFiles = params.maxFiles;
        return session_.start(options);
    }
    int close(bool force) override { return session_.close(force); }
    // The engine keeps no options of these kinds and writes no temporary files.
    void configure(int, int) override {}
    void setTempPath(const std::string&, bool) override {}
    int flushAll() override { return session_.flushAll(); }
    void clearErrors() override { session_.clearErrors(); }

    engine::Session& session() { return session_; }

private:
    engine::Session session_;
};

}  // namespace

std::unique_ptr<CtEngine> makeEngineSession(const std::string&) { return std::make_unique<SessionEngine>(); }

engine::Session* ctSession() {
    // The cast gives null both when there is no engine and when the current one is of another
    // class, so callers have a single case to test.
    auto* engine = dynamic_cast<SessionEngine*>(ctEngine());
    return engine ? &engine->session() : nullptr;
}

engine::FileDesc engineFileSpec(const FileDefObj& def) {
    HV_TRACE("engineFileSpec");
    engine::FileDesc spec;
    spec.recordLength = def.recLen;
    spec.variableLength = def.varFldCount > 0;
    spec.huge = def.hugeFileSw;
    for (int32_t k = 0; k < def.getIfil().numIndexes; ++k) {
        const CtIndexDesc& desc = def.indexDesc(k);
        engine::IndexDesc index;
        index.duplicates = desc.dupSw != 0;
        index.keyType = desc.keyType;
        // Segment numbers start at 1 here, as they do in the key builder, while index numbers
        // start at 0.
        for (int32_t s = 1; s <= def.segmentCount(k); ++s) {
            const CtSegDesc* seg = def.segmentDesc(k, s);
            index.segments.push_back({seg->offset, seg->length, seg->mode});
        }
        // Entry k - 1 of indexes() belongs to index k: index 3 takes its condition from entry 2,
        // and index 0 never has one.
        if (k >= 1 && def.indexes()[size_t(k - 1)].conditionalSw())
            index.condition = def.indexes()[size_t(k - 1)].condExpr;
        spec.indexes.push_back(std::move(index));
    }
    for (const CtDodaEntry& entry : def.createDODA())
        spec.fields.push_back({entry.name, entry.type, entry.length});
    return spec;
}

// The owner must already have its engine file open, because the pointer is dereferenced here, and
// both must outlive this object. Name and flags are copies taken now, so later changes in the
// owner don't show.
EngineResourceFile::EngineResourceFile(CtFileObj& owner)
    : owner_(&owner),
      file_(*owner.engineFile()),
      fileName_(owner.fileName()),
      openFlags_(owner.openFlags()) {}

void EngineResourceFile::setLastError(int32_t error) {
    lastError_ = error;
    if (owner_) owner_->setLastError(error);
}

bool EngineResourceFile::checkFileVers() { return owner_ ? owner_->checkFileVers() : true; }

void EngineResourceFile::report(int code, int16_t location, const std::string& message) {
    if (owner_) return owner_->reportError(code, location, message);
    setErrorSourceFile("hvctfile");
    errorHandlerBase(code, location, message.c_str(), true);
}

bool EngineResourceFile::readResRec(int32_t type, int32_t number) {
    HV_TRACE("EngineResourceFile::readResRec");
    engine::Resource resource;
    const int answer = file_.readResource(uint32_t(type), uint32_t(number), &resource);
    // A resource that isn't there is an ordinary answer: the caller gets false and the error
    // number, but nothing is reported.
    if (answer == engine::kResourceNotFound) {
        setLastError(answer);
        return false;
    }
    if (answer != engine::kOk) {
        setLastError(answer);
        // A tolerant opener, such as a check of damaged files, is told rather than ended.
        if (!(openFlags_ & CT_OPEN_TOLERANT))
            report(hverr::READ_RES, 1,
                   "resType = " + std::to_string(type) + ", resNo = " + std::to_string(number));
        return false;
    }
    // Sizing comes before the copy, since it may move the buffer. The 9 head bytes are not filled
    // by a read; updateResRec writes them.
    setResBufferSize(resource.data.size());
    std::memcpy(buffer_.data() + 9, resource.data.data(), resource.data.size());
    resOffset_ = resource.offset;
    return true;
}

uint8_t* EngineResourceFile::getResBuffer(size_t* length) {
    if (length) *length = dataLength_;
    return buffer_.size() < 9 ? nullptr : buffer_.data() + 9;
}

void EngineResourceFile::setResBufferSize(size_t bytes) {
    // The buffer only grows: after 100 data bytes and then 40 it still holds 109, so the data's
    // end is known from dataLength_ alone. Growing can move the bytes, which makes a pointer taken
    // earlier from getResBuffer invalid.
    if (buffer_.size() < bytes + 9) buffer_.resize(bytes + 9, 0);
    dataLength_ = bytes;
}

bool EngineResourceFile::updateResRec(int32_t type, int32_t number) {
    HV_TRACE("EngineResourceFile::updateResRec");
    // Makes sure the 9 head bytes exist even if no size was ever set.
    setResBufferSize(dataLength_);
    std::memcpy(buffer_.data(), &type, 4);
    std::memcpy(buffer_.data() + 4, &number, 4);
    buffer_[8] = 0;
    const std::string_view data(reinterpret_cast<const char*>(buffer_.data() + 9), dataLength_);
    // An update is tried first, and only the answer that the resource is missing leads to an add.
    // The location follows the step, so a reported failure shows 2 for the update and 1 for the
    // add. The engine gets type and number as arguments and only the data behind the head.
    int answer = file_.updateResource(uint32_t(type), uint32_t(number), "", data);
    int16_t location = 2;
    if (answer == engine::kResourceMissing) {
        int64_t offset = 0;
        answer = file_.addResource(uint32_t(type), uint32_t(number), "", data, &offset);
        location = 1;
        // Only an add learns a new offset; after an update resOffset_ stays as it was.
        if (answer == engine::kOk) resOffset_ = offset;
    }
    if (answer == engine::kOk) return true;
    // Stored before the report, which may throw in the owner's throw mode and not come back here.
    setLastError(answer);
    if (answer == engine::kTransactionRefused)
        report(hverr::FILE_TXN_ERR, 0, "");
    else
        report(hverr::UPDATE_RES, location, "");
    return false;
}
