// The configuration of the server service's live backups ("Livesave"): the
// backup folders, how many backups to keep, the validation switches, the weekly
// schedule, the partial-period times, the notification messages and the Sas
// nodes the server watches. Every setting is also bound to a value below
// HKEY_LOCAL_MACHINE "Software\HVI\LivesaveV14\<installation id>\ZVConfig" once
// the installation id is known. This program reads the configuration that the
// service sends; it never changes or sends one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/hvobject.h"
#include "settings/regwrap.h"
#include "tasks/instmon.h"

// An ordered array of installation ids.
class InstallationIdAry : public HvObject {
    HV_DECLARE_SERIAL(InstallationIdAry)
public:
    // The id count as an int, then each id; reading appends to the ids held.
    void Serialize(HvArchive& ar) override;

    std::vector<InstallationId> ids;
};

// A setting of the configuration kept in the registry. Until its key is bound
// it touches no registry: write and read fail.
template <class T>
class ZvRegWrap : public HvRegWrap<T, T, DV<T>> {
    using Base = HvRegWrap<T, T, DV<T>>;

public:
    using Base::operator=;

    ZvRegWrap(const std::string& valueName, const T& defaultValue)
        : Base(platform::HKEY_LOCAL_MACHINE, std::string(), valueName, defaultValue) {}
    ZvRegWrap(platform::HKEY root, const std::string& path, const std::string& valueName,
              const T& defaultValue)
        : Base(root, path, valueName, defaultValue), keysBound_(true) {}

    // Binds the key once; a later call changes nothing.
    void setKeys(platform::HKEY root, const std::string& path) {
        if (keysBound_) return;
        this->setKey(root, path);
        keysBound_ = true;
    }
    bool keysBound() const { return keysBound_; }
    const T& value() const { return this->value_; }

    RVal write() override {
        if (!keysBound_) return RVal(std::string("setKeys must be called before calling write"));
        return Base::write();
    }
    RVal read() override {
        if (!keysBound_) return RVal(std::string("setKeys must be called before calling read"));
        return Base::read();
    }

private:
    bool keysBound_ = false;
};

// One notification message of the live backups: type 0 is the success
// message, any other the failure message.
class ZvCfgNotifyMsg : public HvObject {
    HV_DECLARE_SERIAL(ZvCfgNotifyMsg)
public:
    ZvCfgNotifyMsg();
    explicit ZvCfgNotifyMsg(const InstallationId& id);
    ZvCfgNotifyMsg(const ZvCfgNotifyMsg&) = delete;
    ZvCfgNotifyMsg& operator=(const ZvCfgNotifyMsg&) = delete;

    // "\Notify\Failure\<name>\" or "\Notify\Success\<name>\".
    std::string getRegPath() const;
    // Drops leading blanks; an empty address adds nothing.
    void addEmailAddr(const std::string& text);
    // Binds Subject, Body and the addresses to the message's key.
    void bindKeys();

    void Serialize(HvArchive& ar) override;

    InstallationId installationId;
    int32_t msgType = -1;
    std::string name = "Livesave Message";
    ZvRegWrap<std::string> subject;
    ZvRegWrap<std::string> body;
    std::vector<std::unique_ptr<ZvRegWrap<std::string>>> emailAddrs;
};

class ZvConfig : public HvObject {
    HV_DECLARE_SERIAL(ZvConfig)
public:
    static constexpr int sasNodes = 6;

    ZvConfig();
    explicit ZvConfig(const InstallationId& id);
    ZvConfig(const ZvConfig&) = delete;
    ZvConfig& operator=(const ZvConfig&) = delete;

    // "Software\HVI\LivesaveV14\<id>\ZVConfig".
    static std::string keyPath(const InstallationId& id);
    // Binds every setting to its key when the installation id is known.
    void bindKeys();

    void Serialize(HvArchive& ar) override;

    InstallationId installationId;
    ZvRegWrap<std::string> backupRoot{"BackupRoot", ""};
    ZvRegWrap<std::string> backupRootCtSrvrPov{"BackupRootCtSrvrPov", ""};
    ZvRegWrap<int> maxCurrentBackups{"MaxCurrentBackups", 4};
    ZvRegWrap<int> maxArchiveBackups{"MaxArchiveBackups", 2};
    ZvRegWrap<bool> performDFIC{"PerformDFIC", true};
    ZvRegWrap<bool> suspendDFICFail{"SuspendDFICFail", true};
    ZvRegWrap<bool> suspendScheduled{"SuspendScheduled", false};
    // Sunday to Saturday.
    std::vector<std::unique_ptr<ZvRegWrap<std::string>>> schedule;
    ZvRegWrap<int> messageCount{"Count", 0};
    ZvRegWrap<std::string> maxKQArcFiles{"MaxKQArcFiles", ""};
    ZvRegWrap<std::string> partialPeriodStart{"PartialPeriodStartTime", ""};
    ZvRegWrap<std::string> partialPeriodEnd{"PartialPeriodEndTime", ""};
    std::vector<std::unique_ptr<ZvCfgNotifyMsg>> messages;
    // Carried for the service, which alone knows their meaning.
    std::string text1;
    bool flag = false;
    std::string text2;
    std::string text3;
    std::string sasAddress[sasNodes];
    int32_t sasPort[sasNodes] = {};
    bool sasEnabled[sasNodes] = {};

private:
    void common_ctor();
};

void registerZvConfigClasses();
