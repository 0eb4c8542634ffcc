// Process, thread and environment helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

uint32_t currentThreadId();  // the kernel's thread id (gettid)
uint32_t processId();

// Names the calling thread for debuggers and ps; the kernel keeps 15 bytes.
void setOsThreadName(const std::string& name);

// The host name up to its first dot.
std::string computerName();
// The name of the effective user, else $USER, else empty.
std::string userName();

// The environment. These calls are serialised with each other; other code that
// changes the environment directly is not.
std::optional<std::string> getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

// $HOME, else the user's home from the password database, else "/".
std::string homeFolder();
// $XDG_STATE_HOME, else ~/.local/state; $XDG_CONFIG_HOME, else ~/.config. A
// relative setting is ignored, as the XDG base-directory rules ask.
std::string xdgStateHome();
std::string xdgConfigHome();
// The first folder of $XDG_CONFIG_DIRS (relative entries ignored), else /etc/xdg.
std::string xdgConfigDirsFirst();

// The suite's folders of settings, named here and made by their users: the per-user
// folder "Vanto" in xdgConfigHome() (the profile "HVI.INI", the current user's
// registry hive) and the machine's folder "Vanto" in xdgConfigDirsFirst() (the
// machine's registry hive). Empty when the base folder cannot be named.
std::string suiteUserFolder();
std::string suiteMachineFolder();

// ExpandEnvironmentStrings: each "%NAME%" whose variable is set is replaced by its
// value (a name not set as written is looked up without regard to ASCII case); any
// other "%" stays as it is.
std::string expandEnvironmentStrings(const std::string& text);

}  // namespace platform
