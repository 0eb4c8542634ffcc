// The user file "hvuser" of the system configuration: one record per user of
// the suite and one per user group. A user record carries the user's ID, name,
// scrambled password, verification number, the five access groups, the
// timekeepers the user may work for, colours, contact data, switches, free
// fields and text blocks; among them the profile text, sections of key=value
// lines in which the suite keeps per-user settings (the message boxes' hidden
// answers, the practice-management timer list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

// Kept among the open flags of the system-configuration files hvaccess and hvuser.
inline constexpr uint32_t CT_OPEN_SYSCFG = 0x200000;

class UserFileDefObj : public FileDefObj {
public:
    // Display name "User"; every record carries the 48-byte header.
    UserFileDefObj();
    void addFieldsIndexes() override;
};

// The program-wide definitions: the first serves "hvuser", the second a copy
// of the file opened under a name prefix.
UserFileDefObj& userFileDef();
UserFileDefObj& prefixedUserFileDef();

class UserRecObj : public CtRecObj {
public:
    explicit UserRecObj(FileDefObj& def) : CtRecObj(def) {}

    // Clears the record, then black text on white.
    void initializeRecord() override;
    // The record model's validation; a USER_ID may hold only letters, digits,
    // parentheses and underscores (code 4 otherwise).
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;

    std::string userId();
    // A group's members, separated by "|".
    std::string userIdList();
    // Group slot n, 1 to 5 (the empty text outside).
    std::string getAccess(int n);
    std::string getPreferences();
    void setPreferences(const std::string& text);
    std::string getIntegrationPrefs();
    bool groupSw();
    bool loginUserSw();
    bool inactiveUserSw();
    void setVerifId(const std::string& text);
    void setTxtColor(int32_t color);
    void setBkColor(int32_t color);
};

class UserFileObj : public CtFileObj {
public:
    // Opens "hvuser" of the data folder, or with a prefix the file named prefix
    // followed by "hvuser". After a quiet open (0x4000) that failed, or a raw
    // open, there is no record object.
    explicit UserFileObj(uint32_t flags = 0, const char* prefix = nullptr);
    ~UserFileObj() override;

    UserRecObj* userRec() const { return record_.get(); }

    // Makes the user's record current: true when found. The file's index is
    // kept as it was.
    bool searchUser(const std::string& userId);
    bool searchMain(const char* text) override;

    // The last verification number handed out, kept in the file's resource.
    uint16_t getLastVerifId();
    void setLastVerifId(uint16_t number);
    // Gives the new record the next verification number (0001 to 9999, then
    // 0001 again), used up even when the add is refused, and adds it.
    bool addRecordPF() override;

    // ---- the current record's profile text
    // Writes one key of a section under the record's lock in a transaction;
    // false when the lock is not had or an index rebuild is reporting progress.
    // The file name is accepted in the shape of the private-profile call and not used.
    bool writeUserProfileStr(const char* section, const char* key, const char* value,
                             const char* fileName = nullptr);
    // Copies at most size characters of the value and a zero into the buffer
    // (size + 1 bytes); false, the buffer untouched, when there is no value.
    bool getUserProfileStr(const char* section, const char* key, const char* defaultText, char* buffer,
                           size_t size, const char* fileName = nullptr);
    // The value, held in profileValue until the next call; null when absent.
    const char* getUserProfileStrHV(const char* section, const char* key);

    // The block of INTEGRATION_PREFS tagged "[part1:part2]".
    bool getIntegrationStr(const char* part1, const char* part2, std::string* out);

    // Adds (newest first) or removes a practice-management timer's sequence
    // number in the running user's list ("KQTimer", "seqNoList").
    bool updateTimerTaskList(int32_t seqNo, bool remove, bool add);

    // User IDs of a "|"-separated list of user and group tokens, each once.
    std::string expandTokenStr(const std::string& tokens, bool includeInactive, bool includeNonLogin,
                               bool keepUsers);
    // User IDs of one token: "ALL", a group's members or the user.
    std::string expandGroup(const std::string& token, bool includeInactive, bool includeNonLogin,
                            bool keepUsers);

    std::string profileValue;

private:
    // Whether the current record passes the inactive and login rules.
    bool passesUserRules(bool includeInactive, bool includeNonLogin);

    std::unique_ptr<UserRecObj> record_;
};
