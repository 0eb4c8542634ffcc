// A DataFile opener's life (opening, closing, what it is) and the checks its calls begin with.
#include "engine/datafile.h"

#include <algorithm>

#include "engine/cursor.h"

namespace engine {

using namespace detail;

// Ties an opener to its shared physical file and holds the checks and key building that other
// calls start from. The constructor registers the opener with the core and the file; close takes
// it out of both, frees its locks and lets the file go. After that the file pointer is null, which
// the accessors answer with empty values and check with kNotOpen. The checks build on each other:
// checkIndex begins with checkRecords, which begins with check.
DataFile::Impl::Impl(std::shared_ptr<Core> c, std::shared_ptr<Physical> f, const OpenOptions& o)
    : core(std::move(c)), file(std::move(f)), options(o) {
    id = core->nextOpenerId++;
    core->liveOpeners.insert(this);
    file->cursors.push_back(this);
}

DataFile::Impl::~Impl() { close(); }

void DataFile::Impl::dropLive() {
    // Only the stepping ends here; the statement stays in stmts, ready to be bound again.
    if (live != nullptr) sqlite3_reset(live);
    live = nullptr;
}

int DataFile::Impl::close() {
    // A repeated close answers kOk, so an explicit close, detach and the destructor can follow one
    // another.
    if (!file) return kOk;
    // live points at a statement that stmts owns, so it has to be dropped before clear finalizes
    // them.
    dropLive();
    stmts.clear();
    for (bool resource : {false, true}) {
        auto& table = resource ? file->resourceLocks : file->recordLocks;
        // The offsets are gathered first, so that no walk over the lock table is under way while
        // freeLock works on the same file.
        std::vector<int64_t> mine;
        for (const auto& [offset, owner] : table) {
            if (owner == id) mine.push_back(offset);
        }
        for (int64_t offset : mine) core->freeLock(file, resource, offset, id);
    }
    auto& cs = file->cursors;
    cs.erase(std::remove(cs.begin(), cs.end(), static_cast<CursorHolder*>(this)), cs.end());
    core->liveOpeners.erase(this);
    // The member is null before the release begins, while the local pointer keeps the Physical
    // alive through it. A null db leaves nothing to release.
    std::shared_ptr<Physical> f = std::move(file);
    file.reset();
    return f->db != nullptr ? core->releasePhysical(f) : kOk;
}

void DataFile::Impl::detach() { close(); }

DataFile::DataFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DataFile::~DataFile() = default;

int DataFile::close() { return impl_->close(); }
bool DataFile::isOpen() const { return impl_->file != nullptr; }

const Paths& DataFile::paths() const {
    // Static because a reference is returned, which must outlive the call.
    static const Paths none;
    return impl_->file ? impl_->file->paths : none;
}

const FileDesc& DataFile::desc() const {
    static const FileDesc none;
    return impl_->file ? impl_->file->desc : none;
}

uint32_t DataFile::fileMode() const { return impl_->file ? impl_->file->desc.fileMode : 0; }
int DataFile::indexCount() const { return impl_->file ? int(impl_->file->desc.indexes.size()) : 0; }

int DataFile::Impl::check() const {
    if (!file || file->db == nullptr) return core->fail(kNotOpen);
    return kOk;
}

int DataFile::Impl::checkRecords() const {
    if (int a = check()) return a;
    if (options.raw) return core->fail(kNotAllowed, 0, "records are not reached through a raw open");
    return kOk;
}

int DataFile::Impl::checkIndex(int index, bool physicalAllowed) const {
    if (int a = checkRecords()) return a;
    if (index == kPhysicalOrder && physicalAllowed) return kOk;
    // kPhysicalOrder ends here too when the caller does not allow it, as -1 is below 0.
    if (index < 0 || size_t(index) >= file->desc.indexes.size()) {
        return core->fail(kBadIndex, 0, "index " + std::to_string(index));
    }
    if (!file->indexAttached) {
        return core->fail(kNotAllowed, 0, "the file was opened without its index file");
    }
    return kOk;
}

int DataFile::Impl::engineKey(int index, std::string_view key, KeyForm form, std::string* out) const {
    const IndexDesc& ix = indexDesc(index);
    // This is only an upper limit: a shorter key passes, to serve as a prefix. Indexes with
    // duplicates leave room for the offset suffix.
    size_t full = size_t(keyLength(ix)) + (ix.duplicates ? kDuplicateSuffix : 0);
    if (key.size() > full) return core->fail(kBadKey, 0, "key of " + std::to_string(key.size()) + " bytes");
    *out = form == KeyForm::Program ? toEngineForm(ix, key) : std::string(key);
    return kOk;
}

std::string DataFile::Impl::keyOfRecord(int index, std::string_view record, int64_t rid) const {
    if (index == kPhysicalOrder) return bigEndian(rid);
    const IndexDesc& ix = indexDesc(index);
    std::string key = toEngineForm(ix, programKey(ix, file->desc.recordLength, record));
    // The offset tells equal keys apart: two records with the same field values at offsets 5 and 9
    // get keys that differ only in this suffix.
    if (ix.duplicates) appendOffset(&key, rid);
    return key;
}

}  // namespace engine
