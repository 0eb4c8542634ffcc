// The conversion of the system configuration: the access groups "hvaccess",
// the settings store "hvconfig", the support log "hvsupprt" and the users
// "hvuser". The access and user files of version 15 go record by record
// through readers of their own, which bring the access arrays, the profile
// texts, the access-group fields, the navigator lists and the Outlook
// integration settings to their version-16 form; once the users are done the
// firm's outgoing-mail settings are carried over and the Worldox use is
// reported.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"

class ConvLog;

// Whether a definition stored in a file says version 15 or earlier: only then
// do a system's version-15 rules run on the file. A file already converted is
// left to the generic handling, so a second run changes nothing.
bool storedBelow16(const FileDefObj& def);

class SCConvManager : public ConvManager {
public:
    SCConvManager(std::vector<std::string>* filesLeft, ConvLog* log);

    DefCompareResult convertFile(ConvTableRec& row) override;
    void buildFileTable() override;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override;
};

// Registers the system configuration's manager in the conversion run's table
// of systems.
void registerSystemConfigurationRules();

// The log of the running system-configuration conversion, for the user reader.
extern ConvLog* gvSCConvLog;
// Users of the version-15 file (-1 until the first user reader counts them)
// and those among them with the Worldox integration on.
extern int32_t oldUserCount;
extern int32_t worldoxUserCount;

// ---- access groups

class AccessRecObj15 : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override;
    // The first n characters, padded with "N"; anything but "Y" and "N" is "N".
    static std::string normalizeFlags(const std::string& text, size_t n);
};

class AccessFileObj15 : public ConvFileObj {
public:
    AccessFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

// ---- users

class UserRecObj15 : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override;

    // The value of a key in a section of the (old) profile text.
    bool getUserProfileStr(const std::string& section, const std::string& key, std::string* out);
    void readNavigProfile(const std::string& section, std::string& out, const std::string& key);
    void writeNavigProfile(const std::string& section, const std::string& value, const std::string& key,
                           CtRecObj* dest);

    static std::string convertMainFolder(const std::string& list, int system);
    static std::string convertDKReportFolder(const std::string& list);
    static std::string convertDKFileFolder(const std::string& list);

    // The same operations on a given profile text.
    static bool profileValue(const std::string& text, const std::string& section, const std::string& key,
                             std::string* out);
    static void putNavigValue(std::string& text, const std::string& section, const std::string& key,
                              const std::string& value);

    // Contact fields that hold a file name (type 23); names in upper case.
    std::set<std::string> fileNameFields;

private:
    void convertIntegration(CtRecObj& dest);
};

class UserFileObj15 : public ConvFileObj {
public:
    UserFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

// The Outlook contact fields of version 16 joined by "|".
const std::string& getOLFieldMapString();
// The contact fields each of them fills by default, joined by "|".
const std::string& getDefaultDKFieldMap();

// Integration items "[name:key]value" of a user's integration text.
bool getIntegrationItem(const std::string& text, const std::string& name, const std::string& key,
                        std::string* out);
// Sets an item (appended when missing) and trims leading blanks; false, the
// text unchanged, for a value holding "[", which no item may hold.
bool putIntegrationItem(std::string& text, const std::string& name, const std::string& key,
                        const std::string& value);

// Fills the firm's outgoing-mail settings, while the store has none, from the
// live-backup notification settings or a manager's e-mail preferences.
void ConvertSMTPConfig();
