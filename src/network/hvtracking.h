// Feature-use records: each use of a feature in a run (a finished conversion,
// an integration, data that needed special handling) becomes a record with its
// date and time; the records of one day are collected in a day record, and when
// the run's manager goes, each day record is stored as XML in the encoded-string
// form in the data folder's settings store (scope 3, folder "FeatureTracking"),
// where the suite's other programs pick them up for their reports. Nothing is
// sent from here. An office turns the recording off with "Disabled" = "1" in
// that folder.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace hvtracking {

inline constexpr int16_t kTrackingScope = 3;
inline constexpr const char* kTrackingFolder = "FeatureTracking";

struct FeatureInfo {
    FeatureInfo(int32_t id, std::string description, std::string extra1 = {}, std::string extra2 = {},
                double number1 = 0, double number2 = 0);

    int32_t featureId = 0;
    int32_t hits = 0;
    double duration = 0;
    std::string detailDate;  // "mm/dd/yyyy hh:mm:ss" of the use
    std::string desc;
    std::string version;
    std::string releaseDate;
    std::array<std::string, 5> extraStr{};
    std::array<double, 5> extraDbl{};

    std::string toXML() const;
};

// The uses of one day.
struct TrackingInfo {
    int32_t systemId = -1;
    std::string startDate;  // "mm/dd/yyyy"
    std::string userId;
    int32_t dayNumber = 0;  // the day as a date field's day number
    std::map<int32_t, std::unique_ptr<FeatureInfo>> summary;
    std::vector<std::unique_ptr<FeatureInfo>> detail;

    std::string toXML() const;
    // The name the day record is stored under: its day number, the tick
    // value, the system and the user ("%010ld%010lu%2d%8s").
    std::string getUniqueName(uint32_t tick) const;
};

class TrackingInfoManager {
public:
    TrackingInfoManager();
    // Stores what is still held.
    ~TrackingInfoManager();
    TrackingInfoManager(const TrackingInfoManager&) = delete;
    TrackingInfoManager& operator=(const TrackingInfoManager&) = delete;

    // A new day record for the date, replacing one of the same day.
    TrackingInfo* startNewTrackingInfo(const platform::LocalTime& date);
    // Stamps a use with the time and the program's version and files it under
    // today; dropped while tracking is off.
    void addDetailFeature(std::unique_ptr<FeatureInfo> record);
    // Stores every day record when tracking is still on, and empties the manager.
    void commitTrackingData();

    // By day of the year (1 to 366).
    const std::map<int, std::unique_ptr<TrackingInfo>>& days() const { return days_; }

private:
    std::map<int, std::unique_ptr<TrackingInfo>> days_;
    std::string version_;
    std::string releaseDate_;
};

struct TrackingUtil {
    // False when the settings store cannot be opened or holds "Disabled" = "1".
    static bool isFeatureTrackingEnabled();
};

// The run's manager; a new one replaces (and so stores) the one before.
void setTrackingManager(std::unique_ptr<TrackingInfoManager> manager);
TrackingInfoManager* trackingManager();
// At the installation page's Next: the run's switch from the settings store,
// and when on, a new manager in place of the old one.
void restartFeatureTracking();
// At the program's end, while the data folder is still open: stores the records.
void endFeatureTracking();

void trackFeature(int32_t featureId, const std::string& description, const std::string& extra);
// Kept when the id is above 0, the description is not empty and a manager is held.
void trackFeature(std::unique_ptr<FeatureInfo> record);

}  // namespace hvtracking
