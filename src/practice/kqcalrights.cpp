/*
 * Works out what one user may do with another's calendar entries and caches the answer per viewer.
 * getCalendarRights looks in userRightsMap first; on a miss it reads the user file and has
 * addUserCalRights parse the list and file the result. Cached entries are not read again, so a
 * later change to a user's list does not reach them.
 */
#include "practice/kqcalrights.h"

#include "practice/kqcatalogview.h"
#include "practice/kqrec.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"

namespace {

constexpr size_t kFlagLetters = 3;

}  // namespace

LoginIdCalRightsObj::LoginIdCalRightsObj(const std::string& list) {
    size_t start = 0;
    // A trailing bar leaves start equal to the size, giving one last empty item that is skipped;
    // the next start lies past the end and stops the loop.
    while (!list.empty() && start <= list.size()) {
        size_t bar = list.find('|', start);
        if (bar == std::string::npos) bar = list.size();
        const std::string item = list.substr(start, bar - start);
        start = bar + 1;
        // An item without its three flag letters names no owner.
        if (item.size() < kFlagLetters) continue;
        const size_t n = item.size();
        CalRightsObj rights;
        // The flags are counted from the end because owner ids vary in length: "AB1YNY" gives
        // owner "AB1" with edit 1, private browse 0 and private edit 1. A repeated owner takes the
        // last item's flags.
        rights.editRights = item[n - 3] == 'Y' ? 1 : 0;
        rights.privateBrowseRights = item[n - 2] == 'Y' ? 1 : 0;
        rights.privateEditRights = item[n - 1] == 'Y' ? 1 : 0;
        rightsMap[item.substr(0, n - kFlagLetters)] = rights;
    }
    lastUsed = platform::clock().localTime();
}

const CalRightsObj& LoginIdCalRightsObj::getCalendarRights(const std::string& ownerId) const {
    const auto it = rightsMap.find(ownerId);
    return it == rightsMap.end() ? defaultRights : it->second;
}

CalendarRightsMgr::~CalendarRightsMgr() = default;

std::unique_ptr<UserFileObj> CalendarRightsMgr::openUserFile() {
    KQCatalogView* cat = kqCatalog();
    const std::string root = cat ? cat->getDataRoot() : std::string();
    return std::make_unique<UserFileObj>(0, root.empty() ? nullptr : root.c_str());
}

const CalRightsObj& CalendarRightsMgr::getCalendarRights(const std::string& viewerId,
                                                         const std::string& ownerId) {
    HV_TRACE("CalendarRightsMgr::getCalendarRights");
    LoginIdCalRightsObj* entry = nullptr;
    if (const auto it = userRightsMap.find(viewerId); it != userRightsMap.end()) {
        entry = it->second.get();
        entry->lastUsed = platform::clock().localTime();
    } else {
        std::unique_ptr<UserFileObj> users = openUserFile();
        if (users && users->rec()) {
            // Without a record of the viewer the empty record is handed on: it
            // names no owner, so the viewer gets no rights.
            if (!users->searchUser(viewerId)) users->rec()->initializeRecord();
            // The entry belongs to the map, so it outlives the user file closed at the end of this
            // block.
            entry = &addUserCalRights(*users->rec());
        }
    }
    removeExpiredUsers();
    if (!entry) {
        // Static because a reference to it is returned.
        static const CalRightsObj kNone;
        return kNone;
    }
    return entry->getCalendarRights(ownerId);
}

LoginIdCalRightsObj& CalendarRightsMgr::addUserCalRights(CtRecObj& userRec) {
    // The key is the id as the record holds it, not as the caller typed it.
    const std::string key = kqFldText(userRec, "USER_ID");
    if (const auto it = userRightsMap.find(key); it != userRightsMap.end()) {
        it->second->lastUsed = platform::clock().localTime();
        return *it->second;
    }
    auto entry = std::make_unique<LoginIdCalRightsObj>(kqFldText(userRec, "USER_ID_LIST"));
    LoginIdCalRightsObj& made = *entry;
    userRightsMap[key] = std::move(entry);
    return made;
}

CalendarRightsMgr& kqCalRightsMgr() {
    // The global is a plain pointer; this static owns the object and keeps it alive.
    static std::unique_ptr<CalendarRightsMgr> owned;
    GlobalVarsKQ& kq = globalsKQ();
    if (!kq.gvCalRightsMgr) {
        // Nothing else creates it; the first check that needs it does.
        owned = std::make_unique<CalendarRightsMgr>();
        kq.gvCalRightsMgr = owned.get();
    }
    return *static_cast<CalendarRightsMgr*>(kq.gvCalRightsMgr);
}
