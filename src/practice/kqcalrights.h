// Calendar access rights: what a viewer may do with another user's calendar
// entries (change them, see the private ones, change the private ones), read
// from the viewer's "USER_ID_LIST" in the user file and kept in one
// process-wide cache.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/clock.h"

class CtRecObj;
class UserFileObj;

struct CalRightsObj {
    int32_t editRights = 0;
    int32_t privateBrowseRights = 0;
    int32_t privateEditRights = 0;
};

// One viewer's rights on every owner.
class LoginIdCalRightsObj {
public:
    // From the text of a USER_ID_LIST: items of the owner's id and three flag
    // letters (edit, see private, edit private; only "Y" grants).
    explicit LoginIdCalRightsObj(const std::string& list);
    // The owner's rights (ids compared exactly); no rights for an owner not listed.
    const CalRightsObj& getCalendarRights(const std::string& ownerId) const;

    std::map<std::string, CalRightsObj> rightsMap;
    platform::LocalTime lastUsed;
    CalRightsObj defaultRights;
};

class CalendarRightsMgr {
public:
    virtual ~CalendarRightsMgr();
    // The viewer's rights on the owner's calendar, reading the viewer's user
    // record on first use.
    const CalRightsObj& getCalendarRights(const std::string& viewerId, const std::string& ownerId);
    // The cache entry of the user whose record is given, made from it when missing.
    LoginIdCalRightsObj& addUserCalRights(CtRecObj& userRec);
    // Entries are kept for the life of the process.
    void removeExpiredUsers() {}

    std::map<std::string, std::unique_ptr<LoginIdCalRightsObj>> userRightsMap;

protected:
    // The system user file the rights are read from.
    virtual std::unique_ptr<UserFileObj> openUserFile();
};

// The process's manager: the one the module globals point at, made on first use.
CalendarRightsMgr& kqCalRightsMgr();
