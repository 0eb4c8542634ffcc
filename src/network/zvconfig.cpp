/*
 * Builds the live-backup configuration, ties its settings to registry keys and moves it through an
 * archive in one fixed field order. ZvConfig reads the installation id first and binds its
 * settings at once, because the id is part of the key path; the settings, messages and nodes
 * follow. A message binds itself after its type and name are read, since both are in its path. A
 * setting keeps the first key it is bound to, so the parts of a path must be final before bindKeys
 * runs.
 */
#include "network/zvconfig.h"

#include "network/netarchive.h"
#include "runtime/archive.h"

#define ZVCFG_SERIAL(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, hvCreatorFor<cls>())

ZVCFG_SERIAL(InstallationIdAry, HvObject)
ZVCFG_SERIAL(ZvCfgNotifyMsg, HvObject)
ZVCFG_SERIAL(ZvConfig, HvObject)

void registerZvConfigClasses() {
    for (const HvRuntimeClass* cls : {InstallationId::GetThisClass(), InstallationIdAry::GetThisClass(),
                                      ZvCfgNotifyMsg::GetThisClass(), ZvConfig::GetThisClass()})
        AfxClassInit(cls);
}

using netarchive::field;

namespace {
// A name that goes into a registry path as one key: the service sends it, so a
// name that would reach another key (or none) binds nothing.
bool isKeyName(const std::string& text) { return !text.empty() && text.find('\\') == std::string::npos; }

// A bool is stored as an int, 1 or 0, and other types as themselves. Reading goes through a local
// because value() gives a const reference; the wrapper takes the new value by assignment.
template <class T>
void setting(HvArchive& ar, ZvRegWrap<T>& wrap) {
    if (ar.isStoring()) {
        if constexpr (std::is_same_v<T, bool>)
            ar << int32_t(wrap.value() ? 1 : 0);
        else
            ar << wrap.value();
        return;
    }
    if constexpr (std::is_same_v<T, bool>) {
        bool v = false;
        netarchive::flag(ar, v);
        wrap = v;
    } else {
        T v{};
        ar >> v;
        wrap = v;
    }
}
}  // namespace

// ---------------------------------------------------------------------------

void InstallationIdAry::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar << int32_t(ids.size());
        for (InstallationId& id : ids) id.Serialize(ar);
        return;
    }
    // An id takes at least its length byte.
    const uint32_t count = ar.readIntCount(1);
    for (uint32_t i = 0; i < count; ++i) {
        InstallationId id;
        id.Serialize(ar);
        ids.push_back(id);
    }
}

// ---------------------------------------------------------------------------

ZvCfgNotifyMsg::ZvCfgNotifyMsg()
    : subject("Subject", "Livesave Status - <<zvmsgtype>>"),
      body("Body",
           "Livesave: <<zvname>>\r\n"
           "Start Time: <<zvstarttime>>\r\n"
           "End Time: <<zvendtime>>\r\n") {}

// Stores the id without binding anything; bindKeys has to wait for the message's final type and
// name.
ZvCfgNotifyMsg::ZvCfgNotifyMsg(const InstallationId& id) : ZvCfgNotifyMsg() { installationId = id; }

// Type 0 gives Success; the default type -1 gives Failure, so an untouched message yields
// "\Notify\Failure\Livesave Message\". The leading backslash joins the text to keyPath, which ends
// without one.
std::string ZvCfgNotifyMsg::getRegPath() const {
    return std::string("\\Notify\\") + (msgType != 0 ? "Failure" : "Success") + "\\" + name + "\\";
}

void ZvCfgNotifyMsg::bindKeys() {
    // Unless the id and the name are both usable as one key, this call binds nothing, and settings
    // still unbound refuse write and read.
    if (!isKeyName(installationId.toString()) || !isKeyName(name)) return;
    const std::string path = ZvConfig::keyPath(installationId) + getRegPath();
    subject.setKeys(platform::HKEY_LOCAL_MACHINE, path);
    body.setKeys(platform::HKEY_LOCAL_MACHINE, path);
    for (auto& addr : emailAddrs) addr->setKeys(platform::HKEY_LOCAL_MACHINE, path);
}

void ZvCfgNotifyMsg::addEmailAddr(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return;
    // The number in the value name is the count of addresses already held, so the first is
    // EmailAddr0 and the next EmailAddr1. Text of blanks alone has returned above and uses up no
    // number.
    auto addr = std::make_unique<ZvRegWrap<std::string>>("EmailAddr" + std::to_string(emailAddrs.size()), "");
    *addr = text.substr(first);
    emailAddrs.push_back(std::move(addr));
    // Binds the address just added; settings bound earlier ignore the repeated call.
    bindKeys();
}

void ZvCfgNotifyMsg::Serialize(HvArchive& ar) {
    field(ar, msgType);
    field(ar, name);
    setting(ar, subject);
    setting(ar, body);
    if (ar.isStoring()) {
        ar << int32_t(emailAddrs.size());
        for (const auto& addr : emailAddrs) ar << addr->value();
        return;
    }
    // Has to follow the type and the name: setKeys keeps its first path, so binding sooner would
    // tie the settings to the default name's key.
    bindKeys();
    // An address takes at least its length byte.
    const uint32_t count = ar.readIntCount(1);
    for (uint32_t i = 0; i < count; ++i) {
        std::string addr;
        ar >> addr;
        addEmailAddr(addr);
    }
}

// ---------------------------------------------------------------------------

ZvConfig::ZvConfig() { common_ctor(); }

ZvConfig::ZvConfig(const InstallationId& id) : installationId(id) { common_ctor(); }

std::string ZvConfig::keyPath(const InstallationId& id) {
    return "Software\\HVI\\LivesaveV14\\" + id.toString() + "\\ZVConfig";
}

void ZvConfig::common_ctor() {
    // The schedule must be filled before bindKeys walks it. Its entries are archived without a
    // count, so these seven are also part of the archive's layout.
    for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thurs", "Fri", "Sat"})
        schedule.push_back(std::make_unique<ZvRegWrap<std::string>>(day, ""));
    bindKeys();
    text1.clear();
    flag = false;
    text2.clear();
    text3.clear();
    for (int i = 0; i < sasNodes; ++i) {
        sasAddress[i].clear();
        sasPort[i] = 0;
        sasEnabled[i] = false;
    }
}

void ZvConfig::bindKeys() {
    if (!isKeyName(installationId.toString())) return;
    const std::string base = keyPath(installationId);
    const platform::HKEY root = platform::HKEY_LOCAL_MACHINE;
    for (ZvRegWrap<std::string>* s :
         {&backupRoot, &backupRootCtSrvrPov, &maxKQArcFiles, &partialPeriodStart, &partialPeriodEnd})
        s->setKeys(root, base);
    for (ZvRegWrap<int>* s : {&maxCurrentBackups, &maxArchiveBackups}) s->setKeys(root, base);
    for (ZvRegWrap<bool>* s : {&performDFIC, &suspendDFICFail, &suspendScheduled}) s->setKeys(root, base);
    messageCount.setKeys(root, base + "\\Notify");
    for (auto& day : schedule) day->setKeys(root, base + "\\Schedule");
    // A message builds its path from its own id, type and name, not from the base above.
    for (auto& message : messages) message->bindKeys();
}

void ZvConfig::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar.writeObject(&installationId);
    } else {
        // When no id object comes out of the archive, the id already held stays and is the one
        // bound below.
        if (std::unique_ptr<InstallationId> id = netarchive::readOwned<InstallationId>(ar))
            installationId = *id;
        bindKeys();
    }
    setting(ar, backupRoot);
    setting(ar, backupRootCtSrvrPov);
    setting(ar, maxCurrentBackups);
    setting(ar, maxArchiveBackups);
    setting(ar, performDFIC);
    setting(ar, suspendDFICFail);
    setting(ar, suspendScheduled);
    setting(ar, maxKQArcFiles);
    setting(ar, partialPeriodStart);
    setting(ar, partialPeriodEnd);
    for (auto& day : schedule) setting(ar, *day);
    // The three texts travel in the order 3, 2, 1, the reverse of their declaration.
    field(ar, text3);
    field(ar, text2);
    field(ar, text1);
    netarchive::flag(ar, flag);

    if (ar.isStoring()) {
        // Storing also updates this object: Count is set from the vector, so it matches messages
        // that were added directly.
        messageCount = int(messages.size());
        ar << int32_t(messages.size());
        for (auto& message : messages) message->Serialize(ar);
    } else {
        // A message takes at least its type, three length bytes and its address count.
        const uint32_t count = ar.readIntCount(11);
        // Messages already held are reused: with three held and a count of 5, two are added; with
        // a count of 1, two are dropped. New ones get this configuration's id, which they need to
        // bind their keys while being read.
        messages.resize(std::min<size_t>(messages.size(), count));
        while (messages.size() < count) messages.push_back(std::make_unique<ZvCfgNotifyMsg>(installationId));
        messageCount = int(count);
        for (auto& message : messages) message->Serialize(ar);
    }
    // No count precedes the nodes, so a change of sasNodes changes the archive's layout.
    for (int i = 0; i < sasNodes; ++i) {
        netarchive::flag(ar, sasEnabled[i]);
        field(ar, sasAddress[i]);
        field(ar, sasPort[i]);
    }
}
