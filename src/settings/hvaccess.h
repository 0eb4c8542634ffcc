// Access groups and the current user's rights. A group is a record of the
// system-configuration file "hvaccess" holding, per module of the suite, a
// string of flags, one character per right ('Y' grants it). A user belongs to up
// to five groups (ACCESS1 to ACCESS5 of the user file); AccessRights builds the
// user's rights from them once per process and answers the suite's questions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class UserRecObj;

// The modules of the rights, in the order the rights are built.
enum AccessModule : int {
    ACCESS_SM = 0,
    ACCESS_W9,
    ACCESS_KQ,
    ACCESS_GL,
    ACCESS_AP,
    ACCESS_TR,
    ACCESS_MODULES
};

class AccessFileDefObj : public FileDefObj {
public:
    // Display name "Access"; records carry the 10-byte header.
    AccessFileDefObj();
    void addFieldsIndexes() override;
};

// The program-wide definition of "hvaccess".
AccessFileDefObj& accessFileDef();

class AccessRecObj : public CtRecObj {
public:
    explicit AccessRecObj(FileDefObj& def) : CtRecObj(def) {}

    // Zeros, then every flag of every module 'N'.
    void initializeRecord() override;

    std::string accessId();
    std::string getFlags(AccessModule module);
    void setFlags(AccessModule module, const std::string& flags);
};

class AccessFileObj : public CtFileObj {
public:
    // Opens "hvaccess" of the data folder. A quiet open (0x4000) creates no
    // file: a missing one, like any failed open, leaves the open-error code
    // (lastError) set and no record object.
    explicit AccessFileObj(uint32_t flags = 0);
    ~AccessFileObj() override;

    AccessRecObj* accessRec() const { return record_.get(); }
    // Makes the group's record current: true when found.
    bool searchAccess(const std::string& accessId);
    bool searchMain(const char* text) override { return searchAccess(text ? text : ""); }

private:
    std::unique_ptr<AccessRecObj> record_;
};

// The running user's rights, process-wide, built on first use from the user's
// groups. They are not rebuilt when the files change later.
class AccessRights {
public:
    static bool Manager();
    // The system-wide right at the index (0 to 18); false for any other.
    static bool AccessSys(int index);
    // Whether the user may use the program of that number; 0 asks for any of
    // the system-wide rights 6 to 18.
    static bool AnySystemRights(int16_t systemId);
    // True when one of the user's five groups is "MANAGER" exactly.
    static bool ChkIsManager(UserRecObj* userRec);
    // Whether the group grants the backup (or, with the flag clear, the
    // restore) right in any module.
    static bool BackupRestore(AccessRecObj* accessRec, bool backup);
    static void InitAccessArray();
    // Back to the state of a new process: nothing built, no rights.
    static void reset();

    static inline std::array<bool, 20> sysRights{};
    static inline std::array<bool, 250> w9Rights{};
    static inline std::array<bool, 200> kqRights{};
    static inline std::array<bool, 70> glRights{};
    static inline std::array<bool, 70> apRights{};
    static inline std::array<bool, 70> trRights{};
    static inline bool managerSw = false;
    static inline bool initSw = false;
};
