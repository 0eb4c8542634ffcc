/*
 * Collects records of used features in memory, grouped by day, and writes each day as one encoded
 * XML text into the settings store. trackFeature filters a record and passes it to the current
 * manager, which stamps it and files it under its day. Nothing reaches the store until
 * commitTrackingData runs, which the manager's destructor does, so replacing or ending the manager
 * is what saves the data. The global gvTrackFeatures switches collecting on and off; it is set
 * from the store at a restart, and the store is asked again at commit.
 */
#include "network/hvtracking.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "dialogs/pump.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "files/hvencode.h"
#include "files/hvfileutil.h"
#include "records/ctengine.h"
#include "records/ctfile.h"
#include "records/cttrans.h"
#include "runtime/daynumber.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"
#include "settings/hvconfig.h"

namespace hvtracking {

namespace {

// Owns the current manager. Null means that none is installed, and trackFeature then drops its
// records.
std::unique_ptr<TrackingInfoManager>& theManager() {
    static std::unique_ptr<TrackingInfoManager> manager;
    return manager;
}

// Day of the year 1 to 366; -1 for a date that is none.
int dayOfYear(const platform::LocalTime& t) {
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return -1;
    // Counts from 1 January and adds 1, so leap years come out right: 1 March is day 61 in 2024
    // and day 60 in 2023.
    return int(platform::daysFromCivil(t.year, t.month, t.day) - platform::daysFromCivil(t.year, 1, 1)) + 1;
}

platform::LocalTime now() {
    platform::LocalTime t = platform::clock().localTime();
    HVGetLocalTime(&t);
    return t;
}

// /proc/self/exe is Linux's link to the running program. The error_code form keeps a failed lookup
// from throwing; the date is then empty.
std::string ownReleaseDate() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string date;
    if (ec || !getReleaseDate(self.string(), date)) return {};
    return date;
}

// Whether a record of that name is already in the folder.
bool nameStored(GupoExFileObj& file, const std::string& name) {
    file.clearRecord();  // a search from the start, not from the record just added
    file.setIndex(1);
    file.changeSet(0);
    file.bko.reset();
    // The scope, then folder and name joined in one string, are the search key; commitTrackingData
    // stores its records under the same scope, folder and name.
    file.bko + kTrackingScope + std::string(kTrackingFolder) + name;
    return file.stepSet(CT_NEXT);
}

// Only the run's own settings store: a tolerant open reports a failure to us
// instead of ending the program. Read only, the store is left exactly as it
// is: before the conversion it is still a version-15 file.
std::unique_ptr<GupoExFileObj> openStore(bool readOnly = false) {
    auto file =
        std::make_unique<GupoExFileObj>(CT_OPEN_TOLERANT_FLAG | (readOnly ? CT_OPEN_KEEP_STORED_DEF : 0u));
    // An open with an error or without a record counts as failed, so callers need to test only the
    // pointer.
    if (!file->isOpen() || !file->gupoRec() || file->lastError() != 0) return nullptr;
    return file;
}

}  // namespace

FeatureInfo::FeatureInfo(int32_t id, std::string description, std::string extra1, std::string extra2,
                         double number1, double number2)
    : featureId(id), desc(std::move(description)) {
    extraStr[0] = std::move(extra1);
    extraStr[1] = std::move(extra2);
    extraDbl[0] = number1;
    extraDbl[1] = number2;
}

// Empty texts and zero numbers among the optional fields are left out, while Version and
// ReleaseDate are written even when empty. The extra fields are numbered from 1, so extraStr[0]
// becomes ExtraStr1.
std::string FeatureInfo::toXML() const {
    std::string x = "<FeatureInfo>\n";
    x += fmt("   <FeatureId>%d</FeatureId>\n", featureId);
    x += fmt("   <Hits>%d</Hits>\n", hits);
    x += fmt("   <Duration>%.3f</Duration>\n", duration);
    if (!detailDate.empty()) x += "   <DetailDate>" + xmlEscape(detailDate) + "</DetailDate>\n";
    if (!desc.empty()) x += "   <Desc>" + xmlEscape(desc) + "</Desc>\n";
    x += "   <Version>" + xmlEscape(version) + "</Version>\n";
    x += "   <ReleaseDate>" + xmlEscape(releaseDate) + "</ReleaseDate>\n";
    for (size_t i = 0; i < extraStr.size(); ++i)
        if (!extraStr[i].empty())
            x += fmt("   <ExtraStr%d>", int(i + 1)) + xmlEscape(extraStr[i]) +
                 fmt("</ExtraStr%d>\n", int(i + 1));
    for (size_t i = 0; i < extraDbl.size(); ++i)
        if (extraDbl[i] != 0)
            x += fmt("   <ExtraDbl%d>%.3f</ExtraDbl%d>\n", int(i + 1), extraDbl[i], int(i + 1));
    x += "</FeatureInfo>\n";
    return x;
}

std::string TrackingInfo::toXML() const {
    std::string x = "<TrackingInfo>\n";
    x += fmt("   <SystemId>%d</SystemId>\n", systemId);
    x += "   <StartDate>" + xmlEscape(startDate) + "</StartDate>\n";
    x += "   <UserId>" + xmlEscape(userId) + "</UserId>\n";
    x += "   <Summary>\n";
    for (const auto& [id, feature] : summary) x += feature->toXML();
    x += "   </Summary>\n";
    x += "   <Detail>\n";
    for (const auto& feature : detail) x += feature->toXML();
    x += "   </Detail>\n";
    x += "</TrackingInfo>\n";
    return x;
}

// The paddings give a name of 30 characters, unless the system id or user id is wider than its
// field. Day 738000, tick 5000, system 3 and user "U1" give "00007380000000005000 3      U1". Ten
// digits hold the largest 32-bit tick, 4294967295.
std::string TrackingInfo::getUniqueName(uint32_t tick) const {
    return fmt("%010ld%010lu%2d%8s", long(dayNumber), static_cast<unsigned long>(tick), systemId,
               userId.c_str());
}

// The version and release date are looked up once and copied into each record added later; a
// version that cannot be read is left empty.
TrackingInfoManager::TrackingInfoManager() : releaseDate_(ownReleaseDate()) {
    if (!getThisVersion(version_)) version_.clear();
}

// Writes to the store, so the globals and the database session must still be usable when the
// manager goes.
TrackingInfoManager::~TrackingInfoManager() { commitTrackingData(); }

// The map owns the new day, and the returned pointer is good only until the next commit. An entry
// with the same key would be replaced, so addDetailFeature calls this only after finding none.
TrackingInfo* TrackingInfoManager::startNewTrackingInfo(const platform::LocalTime& date) {
    const int key = dayOfYear(date);
    auto info = std::make_unique<TrackingInfo>();
    info->systemId = gv->gvProgramId;
    info->startDate = fmt("%02d/%02d/%d", date.month, date.day, date.year);
    info->userId = gv->gvUserId;
    info->dayNumber = dayFromInts(date.month, date.day, date.year);
    TrackingInfo* made = info.get();
    days_[key] = std::move(info);
    return made;
}

void TrackingInfoManager::addDetailFeature(std::unique_ptr<FeatureInfo> record) {
    HV_TRACE("TrackingInfoManager::addDetailFeature");
    if (!record || !gv->gvTrackFeatures) return;
    // Read once for both the stamp and the day key, so a record made around midnight cannot carry
    // one date and be filed under another.
    const platform::LocalTime t = now();
    record->detailDate =
        fmt("%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute, t.second);
    record->version = version_;
    record->releaseDate = releaseDate_;
    auto it = days_.find(dayOfYear(t));
    TrackingInfo* day = it != days_.end() ? it->second.get() : startNewTrackingInfo(t);
    HV_ASSERT(day != nullptr);
    if (day) day->detail.push_back(std::move(record));
}

void TrackingInfoManager::commitTrackingData() {
    HV_TRACE("TrackingInfoManager::commitTrackingData");
    if (days_.empty()) return;
    std::map<int, std::unique_ptr<TrackingInfo>> days;
    // Empties the manager before anything is written, so a later commit cannot store the same days
    // twice. The local map frees the records on whichever way this method is left.
    days.swap(days_);
    if (!gv->gvTrackFeatures || !TrackingUtil::isFeatureTrackingEnabled()) return;
    std::unique_ptr<GupoExFileObj> file = openStore();
    if (!file) return;
    // One transaction covers all days of this commit. It is declared after the file, so it is
    // destroyed before the file is.
    CtTransProc transaction;
    const uint32_t tick = platform::clock().tickCount();
    std::set<std::string> used;
    for (const auto& [key, day] : days) {
        std::string encoded;
        const std::string xml = day->toXML();
        // A day that cannot be encoded is skipped; the others are still stored.
        if (!hvencode::encode(xml.data(), int(xml.size()), encoded, hvencode::Pack7in8,
                              hvencode::CompressNone))
            continue;
        // Two day records of one commit, or a record of an earlier run, may
        // meet the same tick: the next free tick value names this one.
        std::string name = day->getUniqueName(tick);
        // If the name with tick 5000 is taken, 5001 is tried next, then 5002, up to 999 steps. The
        // set knows the names given in this commit, the search those in the store.
        for (uint32_t step = 1; step < 1000 && (used.count(name) || nameStored(*file, name)); ++step)
            name = day->getUniqueName(tick + step);
        used.insert(name);
        GupoExRecObj& rec = *file->gupoRec();
        // The name search used the same file object, so the record is cleared and initialized
        // before it is filled.
        file->clearRecord();
        rec.initializeRecord();
        rec.setScope(kTrackingScope);
        rec.setFolder(kTrackingFolder);
        rec.setName(name);
        rec.setPath(kTrackingFolder);
        rec.setOffline(false);
        rec.setStringVal(encoded);
        engine::Session* session = ctSession();
        // Old errors are cleared so that the answer read after a failed add belongs to this add.
        if (session) session->clearErrors();
        if (!file->addRecordPF()) {
            // A failed write was reported by the file; a refused add is ours to report.
            const int answer = session ? session->lastError().answer : engine::kOk;
            if (answer == engine::kDuplicateKey || answer == engine::kTransactionRefused)
                file->reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        }
    }
    if (!transaction.commit()) CtTransProc::reportFailedCommit();
}

// Tracking counts as on unless the store says otherwise: only a record under the "Disabled" key,
// with the tracking path and the value "1", turns it off. Without such a record, or with another
// value, the result is true.
bool TrackingUtil::isFeatureTrackingEnabled() {
    HV_TRACE("TrackingUtil::isFeatureTrackingEnabled");
    // A store that is not there cannot be opened: tracking is off, and the
    // check does not make the store just to look into it.
    if (!hvFileExists("hvconfig.dat")) return false;
    std::unique_ptr<GupoExFileObj> file = openStore(true);
    if (!file) return false;
    GupoExRecObj& rec = *file->gupoRec();
    file->setIndex(1);
    file->changeSet(0);
    file->bko.reset();
    file->bko + kTrackingScope + std::string(kTrackingFolder) + "Disabled";
    while (file->stepSet(CT_NEXT)) {
        std::string value;
        if (rec.getPath() == kTrackingFolder && rec.getVal(value) && value == "1") return false;
    }
    return true;
}

void setTrackingManager(std::unique_ptr<TrackingInfoManager> manager) {
    // The old manager stores its records as it goes.
    std::unique_ptr<TrackingInfoManager> old = std::move(theManager());
    old.reset();
    // Until here no manager is installed, so a feature tracked while the old one commits is
    // dropped instead of being added to an object under destruction.
    theManager() = std::move(manager);
}

TrackingInfoManager* trackingManager() { return theManager().get(); }

// The flag is set first because the old manager's commit, run by the replacement, reads it. When
// tracking is off an existing manager stays installed, but the flag makes it refuse new records.
void restartFeatureTracking() {
    gv->gvTrackFeatures = TrackingUtil::isFeatureTrackingEnabled() ? 1 : 0;
    if (gv->gvTrackFeatures) setTrackingManager(std::make_unique<TrackingInfoManager>());
}

void endFeatureTracking() { setTrackingManager(nullptr); }

void trackFeature(int32_t featureId, const std::string& description, const std::string& extra) {
    trackFeature(std::make_unique<FeatureInfo>(featureId, description, extra));
}

// Takes ownership of the record; one without a positive id or a description is freed unrecorded,
// as is one that finds no manager.
void trackFeature(std::unique_ptr<FeatureInfo> record) {
    HV_ASSERT(record != nullptr);
    if (!record || record->featureId <= 0 || record->desc.empty()) return;
    if (TrackingInfoManager* manager = trackingManager()) manager->addDetailFeature(std::move(record));
}

}  // namespace hvtracking
