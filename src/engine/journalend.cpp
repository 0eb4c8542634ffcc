#include "engine/journalend.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace engine::detail {

namespace {

// What SQLite writes after a super-journal's name at a journal's end: the name's
// length and checksum (big-endian), then the journal's magic.
constexpr unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr int kTrailer = 16;
constexpr uint32_t kLongestName = 4096;

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The super-journal's name at the journal's end, read as SQLite reads it (an end
// that does not check out names none), and where the end's magic is.
bool superJournalName(sqlite3_file* journal, std::string* name, sqlite3_int64* magicAt) {
    const sqlite3_io_methods* m = journal->pMethods;
    sqlite3_int64 size = 0;
    if (m->xFileSize(journal, &size) != SQLITE_OK || size < kTrailer) return false;
    unsigned char trailer[kTrailer];
    if (m->xRead(journal, trailer, kTrailer, size - kTrailer) != SQLITE_OK) return false;
    if (std::memcmp(trailer + 8, kMagic, sizeof kMagic) != 0) return false;
    const uint32_t length = bigEndian32(trailer);
    uint32_t sum = bigEndian32(trailer + 4);
    if (length == 0 || length >= kLongestName || sqlite3_int64(length) > size - kTrailer) return false;
    std::string text(length, '\0');
    if (m->xRead(journal, text.data(), int(length), size - kTrailer - length) != SQLITE_OK) return false;
    for (char c : text) sum -= uint32_t(c);  // as SQLite sums it, each byte as a char
    if (sum != 0) return false;
    name->assign(text.c_str());
    *magicAt = size - int(sizeof kMagic);
    return !name->empty();
}

bool gone(const std::string& name, const char* journalPath) {
    return superJournalBeside(name, journalPath).empty();
}

}  // namespace

bool namesGoneSuperJournal(sqlite3_file* journal, const char* journalPath) {
    std::string name;
    sqlite3_int64 magicAt = 0;
    return superJournalName(journal, &name, &magicAt) && gone(name, journalPath);
}

int zeroJournalHeader(sqlite3_file* journal) {
    // As much as SQLite zeroes when it keeps a journal between commits.
    static const char zeros[28] = {};
    return journal->pMethods->xWrite(journal, zeros, sizeof zeros, 0);
}

int wipeGoneSuperJournalName(sqlite3_file* journal, const char* journalPath) {
    std::string name;
    sqlite3_int64 magicAt = 0;
    // A name whose super-journal is there is the transaction's own: its header
    // is being completed.
    if (!superJournalName(journal, &name, &magicAt) || !gone(name, journalPath)) return SQLITE_OK;
    static const char zeros[sizeof kMagic] = {};
    return journal->pMethods->xWrite(journal, zeros, sizeof zeros, magicAt);
}

}  // namespace engine::detail
