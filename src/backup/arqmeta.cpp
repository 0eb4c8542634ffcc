/*
 * Keeps a backup's description in memory, moves it to and from a stream, and decides whether two
 * descriptions match. One Serialize serves both directions, so its storing and loading halves must
 * name the fields in the same order. The slot list drives storing, loading and comparing of the
 * tags, while the client count says how many client records are meaningful. Copying and loading
 * blank the records past that count.
 */
#include "backup/arqmeta.h"

#include "platform/clock.h"
#include "runtime/archive.h"
#include "runtime/globals.h"

HV_IMPLEMENT_SERIAL(ARQMetaData, HvObject, 1)

namespace {
// The position in this list is the index into tags_ and also the order in the stream: slot 4 sits
// at index 3. Reordering it would make stored backups load their tags into the wrong slots.
constexpr int kSlots[6] = {0, 1, 2, 4, 5, 6};
}

// Reads the user id through gv, so the globals must be set up before an object is made.
ARQMetaData::ARQMetaData() : creationTime(platform::clock().unixTime()), creator(gv->gvUserId) {}

ARQMetaData::ARQMetaData(const ARQMetaData& other) : HvObject(other) { *this = other; }

ARQMetaData& ARQMetaData::operator=(const ARQMetaData& other) {
    if (this == &other) return *this;
    version = other.version;
    creationTime = other.creationTime;
    creator = other.creator;
    description = other.description;
    tags_ = other.tags_;
    count = other.count;
    // Records past the count are blanked rather than copied, so leftovers in the source do not
    // travel along.
    for (int i = 0; i < kMaxClients; i++)
        clients[size_t(i)] = i < other.count ? other.clients[size_t(i)] : Client{};
    return *this;
}

ARQMetaData::~ARQMetaData() = default;

int ARQMetaData::tagIndex(int slot) {
    for (int i = 0; i < 6; i++)
        if (kSlots[i] == slot) return i;
    return -1;
}

const std::string& ARQMetaData::progVers(int slot) const {
    int i = tagIndex(slot);
    return i < 0 ? creator : tags_[size_t(i)];
}

void ARQMetaData::progVers(int slot, const std::string& tag) {
    int i = tagIndex(slot);
    if (i >= 0) tags_[size_t(i)] = tag;
}

void ARQMetaData::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar << version;
        ar.writeTime(creationTime);
        ar << creator << description;
        for (int slot : kSlots) ar << progVers(slot);
        ar << count;
        for (int i = 0; i < count && i < kMaxClients; i++) {
            const Client& c = clients[size_t(i)];
            ar << c.number << c.name << c.folder;
        }
        return;
    }
    int32_t v = 0;
    ar >> v;
    version = v;
    // A backup of a newer writer keeps every other field at its default.
    if (v >= 3) return;
    creationTime = ar.readTime();
    ar >> creator >> description;
    for (int slot : kSlots) progVers(slot, ar.readString());
    // Version 1 data holds no count and is read as a full set of 999 records.
    int32_t n = kMaxClients;
    if (v > 1) ar >> n;
    // Checked before the count is used as a loop bound; by now the time, creator, description and
    // tags have already been replaced.
    if (n < 0 || n > kMaxClients)
        throw HvArchiveException(HvArchiveException::genericException, "ARQ.TMP",
                                 "client count out of range");
    count = n;
    for (int i = 0; i < kMaxClients; i++) {
        Client& c = clients[size_t(i)];
        if (i < n) {
            ar >> c.number >> c.name >> c.folder;
        } else {
            c = Client{};
        }
    }
}

// Time, creator and description take no part in the comparison.
bool ARQMetaData::operator==(const ARQMetaData& other) const {
    if (version != other.version) return false;
    for (int slot : kSlots) {
        if (progVers(slot) == other.progVers(slot)) continue;
        // A differing slot 4 tag is forgiven when the counts differ; the client comparison below
        // then decides.
        if (slot == 4 && count != other.count) continue;
        return false;
    }
    if (count == other.count) {
        for (int i = 0; i < count && i < kMaxClients; i++)
            if (!(clients[size_t(i)] == other.clients[size_t(i)])) return false;
        return true;
    }
    // Unequal counts can match only as 3 against 999. The short side's records are looked up by
    // number in the full one.
    const ARQMetaData* few = nullptr;
    const ARQMetaData* all = nullptr;
    if (count == 3 && other.count == kMaxClients) {
        few = this;
        all = &other;
    } else if (other.count == 3 && count == kMaxClients) {
        few = &other;
        all = this;
    } else {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        const Client& c = few->clients[size_t(i)];
        if (c.number == 0) continue;
        if (c.number < 1 || c.number > kMaxClients) return false;
        // Client 120 is compared with index 119; the full side's own number field is not checked.
        const Client& o = all->clients[size_t(c.number - 1)];
        if (c.name != o.name || c.folder != o.folder) return false;
    }
    return true;
}
