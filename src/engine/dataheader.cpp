// A DataFile's header values, stored description (layout, conditions), sizes on disk and flush.
#include "engine/datafile.h"

#include "engine/cursor.h"
#include "engine/statements.h"
#include "platform/native.h"

namespace engine {

using namespace detail;

// Reads and changes what a data file holds beside its records: numbered header values, the field
// layout and the index conditions. It also reports sizes and flushes. A write makes its checks,
// calls prepareWrite, does its work and hands the outcome to finishWrite, whose answer goes to the
// caller. Layout and condition changes are made on a copy of the description, which is stored only
// after the conditions compile, with the affected index entries rebuilt in the same guarded step.
int DataFile::getHeaderValue(int number, int64_t* value) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    return m.file->readHeaderValue(number, value);
}

int DataFile::putHeaderValue(int number, int64_t value) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (int a = m.file->prepareWrite()) return a;
    return m.file->finishWrite(m.file->writeHeaderValue(number, value), m.options.writeThrough,
                               number != kHeaderSerial);
}

int DataFile::putLayout(const std::vector<FieldDesc>& fields) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    FileDesc next = m.file->desc;
    next.fields = fields;
    std::string why;
    if (validateDesc(next, &why) != kOk) return m.core->fail(kBadDesc, 0, why);
    std::vector<Condition> conds;
    // Existing conditions are compiled against the new fields before anything is written, so a
    // layout that one of them cannot compile against is refused with the stored description
    // unchanged.
    if (m.file->compileConditions(next, &conds, &why) != kOk) {
        return m.core->fail(kBadCondition, 0, why);
    }
    bool conditional = false;
    for (const Condition& c : conds) conditional = conditional || !c.empty();
    // Rebuilding writes index entries, which needs the index file. A layout without conditional
    // indexes can be stored without it.
    if (conditional && !m.file->indexAttached) {
        return m.core->fail(kNotAllowed, 0, "conditional indexes need the index file open");
    }
    if (int a = m.file->prepareWrite()) return a;
    Physical& f = *m.file;
    int answer = f.guarded([&] {
        int a = f.storeDesc(next);
        // Only conditional indexes depend on the layout, so the others keep their entries. The
        // first failure ends the loop and becomes the answer.
        for (size_t i = 0; a == kOk && i < f.conditions.size(); ++i) {
            if (!f.conditions[i].empty()) a = f.rebuildIndexEntries(int(i));
        }
        return a;
    });
    return f.finishWrite(answer, m.options.writeThrough);
}

int DataFile::setCondition(int index, std::string_view condition) {
    Impl& m = *impl_;
    // Passing false refuses kPhysicalOrder, which has no description entry to hold a condition.
    if (int a = m.checkIndex(index, false)) return a;
    FileDesc next = m.file->desc;
    if (condition.empty()) {
        next.indexes[size_t(index)].condition.reset();
    } else {
        next.indexes[size_t(index)].condition = std::string(condition);
    }
    Condition compiled;
    std::string why;
    if (Condition::compile(condition, next.fields, next.recordLength, &compiled, &why) != kOk) {
        return m.core->fail(kBadCondition, 0, why);
    }
    if (int a = m.file->prepareWrite()) return a;
    Physical& f = *m.file;
    int answer = f.guarded([&] {
        int a = f.storeDesc(next);
        // Removing a condition needs the rebuild as well, since records it kept out now belong in
        // the index.
        if (a == kOk) a = f.rebuildIndexEntries(index);
        return a;
    });
    return f.finishWrite(answer, m.options.writeThrough);
}

std::string DataFile::condition(int index) const {
    const Impl& m = *impl_;
    // A closed file, an index out of range and an index without a condition all give an empty
    // string; no error is reported.
    if (!m.file || index < 0 || size_t(index) >= m.file->desc.indexes.size()) return {};
    const auto& c = m.file->desc.indexes[size_t(index)].condition;
    return c ? *c : std::string();
}

int DataFile::fileSizes(int64_t* dataBytes, int64_t* indexBytes) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    // The size is pages times page size, so 250 pages of 4096 bytes give 1,024,000. The schema
    // name goes straight into the SQL text, so it must be a fixed name such as the two passed
    // below.
    auto pages = [&](const char* schema, int64_t* bytes) {
        int answer = kOk;
        sqlite3_stmt* s = m.file->stmt(std::string("SELECT page_count * page_size FROM pragma_page_count('") +
                                           schema + "'), pragma_page_size('" + schema + "')",
                                       &answer);
        if (s == nullptr) return answer;
        StmtUse use(s);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) return m.core->failSqlite(m.file->db, rc);
        *bytes = sqlite3_column_int64(s, 0);
        return kOk;
    };
    if (dataBytes) {
        if (int a = pages("main", dataBytes)) return a;
    }
    // Set to 0 first, so an index file that is not attached and cannot be examined counts as 0
    // while the call still answers kOk.
    if (indexBytes) {
        *indexBytes = 0;
        if (m.file->indexAttached) {
            // Without an attached index there are no pages to ask SQLite about, so the size comes
            // from the file system. Opens with dataOnly or raw skip this and report 0.
            if (int a = pages("idx", indexBytes)) return a;
        } else if (!m.options.dataOnly && !m.options.raw) {
            platform::native::Status st;
            if (platform::native::status(m.file->paths.index, &st) == 0) *indexBytes = st.size;
        }
    }
    return kOk;
}

int DataFile::flush() {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    return m.file->flush();
}

}  // namespace engine
