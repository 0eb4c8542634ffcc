#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/fsinfo.h"
#include "platform/native.h"
#include "platform/process.h"
#include "platform/storelock.h"
#include "platform/winerror.h"

// The store of one hive, for example:
//
//   ; Registry hive HKEY_CURRENT_USER of the Vanto suite: a section per key, a line
//   ; name=TYPE:data per value
//   [Software]
//   [Software\HVI]
//   ConversionLocation=REG_SZ:/srv/law/data%00
//   UseSSL=REG_SZ:true
//   Port=REG_DWORD:19,00,00,00
//
// A section names a key by its path from the root ("[]" is the root itself, written
// only when it holds values); every key has its own section, sub-keys after their
// parent in order of their names. A value line holds the name, "=", the type's name
// (or its number when it has none), ":" and the data: the text types (REG_SZ,
// REG_EXPAND_SZ, REG_LINK, REG_MULTI_SZ) as their bytes, terminating zeros included,
// any other type as hex bytes separated by ",". So the exact bytes come back: a
// text without its zero, or a REG_DWORD of one or two bytes, stays so.
//
// Names and text data escape a byte as "%" and two hex digits: control bytes, and
// in names "=", "[", "]" and ";", and a blank at either end of either. A "%" is
// written "%25" only where two hex digits follow it, so "%TEMP%" reads as written.
// Lines starting with ";" and empty lines are ignored; anything else is an error,
// and so is a key or a value given twice.
struct platform::HKEY__ {
    int hive = 0;
    std::vector<std::string> path;  // from the hive's root
    uint32_t access = 0;
    bool root = false;  // a predefined key opened again: it exists even when not stored
};

namespace platform {

namespace {

enum Hive { UserHive = 1, MachineHive = 2, UsersHive = 3 };

constexpr uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// ---------------------------------------------------------------------------
// Handles

std::mutex gHandlesMutex;

std::set<HKEY>& openHandles() {
    static std::set<HKEY> handles;
    return handles;
}

bool isPredefined(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
           key == HKEY_USERS;
}

// What a handle stands for, copied so that a close on another thread cannot pull
// it away during a call.
bool target(HKEY key, HKEY__* out) {
    if (key == HKEY_CLASSES_ROOT) {
        *out = HKEY__{MachineHive, {"Software", "Classes"}, KEY_ALL_ACCESS, true};
    } else if (key == HKEY_CURRENT_USER) {
        *out = HKEY__{UserHive, {}, KEY_ALL_ACCESS, true};
    } else if (key == HKEY_LOCAL_MACHINE) {
        *out = HKEY__{MachineHive, {}, KEY_ALL_ACCESS, true};
    } else if (key == HKEY_USERS) {
        *out = HKEY__{UsersHive, {}, KEY_ALL_ACCESS, true};
    } else {
        std::lock_guard<std::mutex> lock(gHandlesMutex);
        if (openHandles().count(key) == 0) return false;
        *out = *key;
    }
    return true;
}

HKEY newHandle(const HKEY__& of) {
    HKEY key = new HKEY__(of);
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    openHandles().insert(key);
    return key;
}

// ---------------------------------------------------------------------------
// Store files

std::mutex gStoresMutex;
std::string gUserStore, gMachineStore;

std::string storeFileOf(int hive) {
    {
        std::lock_guard<std::mutex> lock(gStoresMutex);
        if (hive == UserHive && !gUserStore.empty()) return gUserStore;
        if (hive == MachineHive && !gMachineStore.empty()) return gMachineStore;
    }
    if (hive == UserHive) {
        const std::string folder = suiteUserFolder();
        return folder.empty() ? folder : folder + "/HKCU.registry";
    }
    if (hive == MachineHive) {
        const std::string folder = suiteMachineFolder();
        return folder.empty() ? folder : folder + "/HKLM.registry";
    }
    return std::string();
}

// The user's hive is the user's alone; the machine's is read by everyone.
unsigned modeOf(int hive) { return hive == UserHive ? 0600 : 0644; }
unsigned folderModeOf(int hive) { return hive == UserHive ? 0700 : 0755; }

const char* hiveName(int hive) { return hive == UserHive ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the effective user may make or replace the store: the nearest existing
// folder on its way must be writable. Windows answers the same question when a
// key is opened for changing.
bool mayWrite(const std::string& storePath) {
    std::string folder = folderOf(storePath);
    for (;;) {
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0) {
            return S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
        }
        if (errno != ENOENT || folder == "/" || folder == ".") return true;  // the write tells what is wrong
        folder = folderOf(folder);
    }
}

// ---------------------------------------------------------------------------
// The hive in memory

bool sameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool lessNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// A key lies at most this many levels deep, as in the Windows registry: the
// hive's walks (writing, checking, freeing) recurse once a level, so a store
// or a path deeper than that is refused rather than let run the stack out.
constexpr size_t kMostKeyDepth = 512;

struct Value {
    std::string name;
    uint32_t type = REG_NONE;
    std::string data;
};

struct Key {
    std::string name;
    bool declared = false;  // its section was read
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;  // in order of their names without regard to case

    Key* sub(const std::string& n) const {
        for (const auto& k : subkeys)
            if (sameNoCase(k->name, n)) return k.get();
        return nullptr;
    }
    Key* addSub(const std::string& n) {
        auto at = subkeys.begin();
        while (at != subkeys.end() && lessNoCase((*at)->name, n)) ++at;
        auto key = std::make_unique<Key>();
        key->name = n;
        return subkeys.insert(at, std::move(key))->get();
    }
    Value* value(const std::string& n) {
        for (Value& v : values)
            if (sameNoCase(v.name, n)) return &v;
        return nullptr;
    }
};

Key* findKey(Key* root, const std::vector<std::string>& path) {
    Key* key = root;
    for (const std::string& part : path) {
        key = key->sub(part);
        if (key == nullptr) return nullptr;
    }
    return key;
}

// ---------------------------------------------------------------------------
// The text form

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

const char kHexDigits[] = "0123456789ABCDEF";
const char kLowerHexDigits[] = "0123456789abcdef";

// Escapes the bytes that the line's syntax needs; names escape more than data.
bool needsEscape(const std::string& s, size_t i, bool name) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F || (c == ' ' && (i == 0 || i + 1 == s.size()))) return true;
    if (name && (c == '=' || c == '[' || c == ']' || c == ';')) return true;
    return c == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2]);
}

std::string escape(const std::string& s, bool name) {
    size_t first = 0;
    while (first < s.size() && !needsEscape(s, first, name)) ++first;
    if (first == s.size()) return s;
    std::string out = s.substr(0, first);
    for (size_t i = first; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (needsEscape(s, i, name)) {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string unescape(const std::string& s) {
    if (s.find('%') == std::string::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct TypeName {
    uint32_t type;
    const char* name;
};
const TypeName kTypeNames[] = {
    {REG_NONE, "REG_NONE"},
    {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},
    {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {8, "REG_RESOURCE_LIST"},
    {9, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {10, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {REG_QWORD, "REG_QWORD"},
};

bool isTextType(uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK || type == REG_MULTI_SZ;
}

std::string typeText(uint32_t type) {
    for (const TypeName& t : kTypeNames)
        if (t.type == type) return t.name;
    return std::to_string(type);
}

bool parseType(const std::string& text, uint32_t* type) {
    for (const TypeName& t : kTypeNames) {
        if (text == t.name) {
            *type = t.type;
            return true;
        }
    }
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long n = std::stoull(text);
    if (n > 0xFFFFFFFFull) return false;
    *type = uint32_t(n);
    return true;
}

std::string dataText(const Value& v) {
    if (isTextType(v.type)) return escape(v.data, false);
    std::string out;
    for (size_t i = 0; i < v.data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v.data[i]);
        if (i > 0) out += ',';
        out += kLowerHexDigits[c >> 4];
        out += kLowerHexDigits[c & 15];
    }
    return out;
}

bool parseData(uint32_t type, const std::string& text, std::string* data) {
    if (isTextType(type)) {
        *data = unescape(text);
        return true;
    }
    data->clear();
    if (text.empty()) return true;
    for (size_t i = 0;; i += 3) {
        if (i + 2 > text.size() || !isHex(text[i]) || !isHex(text[i + 1])) return false;
        data->push_back(char(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
        if (i + 2 == text.size()) return true;
        if (text[i + 2] != ',') return false;
    }
}

void writeKey(const Key& key, const std::string& path, std::string* out) {
    if (!path.empty() || !key.values.empty()) *out += "[" + path + "]\n";
    for (const Value& v : key.values)
        *out += escape(v.name, true) + "=" + typeText(v.type) + ":" + dataText(v) + "\n";
    for (const auto& sub : key.subkeys)
        writeKey(*sub, path.empty() ? escape(sub->name, true) : path + "\\" + escape(sub->name, true), out);
}

std::string serialise(const Key& root, int hive) {
    std::string out = "; Registry hive ";
    out += hiveName(hive);
    out += " of the Vanto suite: a section per key, a line name=TYPE:data per value\n";
    writeKey(root, std::string(), &out);
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// Whether a key, or one below it, holds two values of one name.
bool hasTwins(const Key& key) {
    std::vector<std::string> names;
    names.reserve(key.values.size());
    for (const Value& v : key.values) names.push_back(upper(v.name));
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) return true;
    for (const auto& sub : key.subkeys)
        if (hasTwins(*sub)) return true;
    return false;
}

bool parse(const std::string& content, Key* root) {
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < content.size()) {
        const size_t end = content.find('\n', pos);
        std::string line = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? content.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return false;
            const std::string path = line.substr(1, line.size() - 2);
            Key* key = root;
            if (size_t(std::count(path.begin(), path.end(), '\\')) >= kMostKeyDepth) return false;
            if (!path.empty()) {
                size_t from = 0;
                for (;;) {
                    const size_t sep = path.find('\\', from);
                    const std::string part = unescape(
                        path.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
                    // A zero byte would cut the name callers are given: a key so named
                    // would be listed as its parent's own path, a key inside itself.
                    if (part.empty() || part.find_first_of(std::string("\\\0", 2)) != std::string::npos)
                        return false;
                    Key* next = key->sub(part);
                    key = next != nullptr ? next : key->addSub(part);
                    if (sep == std::string::npos) break;
                    from = sep + 1;
                }
            }
            if (key->declared) return false;
            key->declared = true;
            current = key;
            continue;
        }
        const size_t eq = line.find('=');
        const size_t colon = eq == std::string::npos ? std::string::npos : line.find(':', eq + 1);
        if (current == nullptr || colon == std::string::npos) return false;
        Value v;
        v.name = unescape(line.substr(0, eq));
        if (v.name.find('\0') != std::string::npos) return false;
        if (!parseType(line.substr(eq + 1, colon - eq - 1), &v.type)) return false;
        if (!parseData(v.type, line.substr(colon + 1), &v.data)) return false;
        current->values.push_back(std::move(v));
    }
    return !hasTwins(*root);
}

// Reads a hive: ERROR_SUCCESS with the hive (empty when there is no store), or
// the error. Takes no lock: a store is only ever replaced whole.
uint32_t load(int hive, Key* root) {
    if (hive == UsersHive) return ERROR_SUCCESS;
    const std::string path = storeFileOf(hive);
    if (path.empty()) return ERROR_SUCCESS;
    std::string content;
    const int err = native::readWhole(path, &content);
    if (err == ENOENT || err == ENOTDIR) return ERROR_SUCCESS;
    if (err != 0) return errorFromErrno(err);
    return parse(content, root) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// A change of a hive: the store is read, changed and replaced while its lock is
// held. The change answers its code and whether it changed anything; nothing
// changed writes nothing.
template <class Change>
uint32_t change(int hive, Change&& apply) {
    if (hive == UsersHive) return ERROR_ACCESS_DENIED;
    const std::string path = storeFileOf(hive);
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    if (!mayWrite(path)) return ERROR_ACCESS_DENIED;
    if (int err = native::makeFolders(folderOf(path), folderModeOf(hive))) return errorFromErrno(err);
    StoreLock lock;
    if (uint32_t err = lock.acquire(path, modeOf(hive))) return err;
    Key root;
    if (uint32_t err = load(hive, &root)) return err;
    bool changed = false;
    if (uint32_t err = apply(&root, &changed)) return err;
    if (!changed) return ERROR_SUCCESS;
    if (!replaceFileWhole(path, serialise(root, hive), modeOf(hive))) return getLastError();
    if (int err = native::syncFolderOf(path)) return errorFromErrno(err);
    return ERROR_SUCCESS;
}

// The names of a sub-key path; ERROR_BAD_PATHNAME for a leading "\" or more
// than kMostKeyDepth names.
uint32_t splitPath(const char* subKey, std::vector<std::string>* parts) {
    parts->clear();
    if (subKey == nullptr || *subKey == '\0') return ERROR_SUCCESS;
    if (*subKey == '\\') return ERROR_BAD_PATHNAME;
    const std::string path(subKey);
    size_t from = 0;
    for (;;) {
        const size_t sep = path.find('\\', from);
        std::string part = path.substr(from, sep == std::string::npos ? std::string::npos : sep - from);
        if (!part.empty()) parts->push_back(std::move(part));
        if (parts->size() > kMostKeyDepth) return ERROR_BAD_PATHNAME;
        if (sep == std::string::npos) break;
        from = sep + 1;
    }
    return ERROR_SUCCESS;
}

// The key a handle stands for in a hive read: null with ERROR_KEY_DELETED when an
// opened key has gone; a root that is not stored reads as an empty key.
Key* keyOf(Key* root, const HKEY__& t, Key* emptyKey, uint32_t* err) {
    *err = ERROR_SUCCESS;
    Key* key = findKey(root, t.path);
    if (key != nullptr) return key;
    if (t.root) return emptyKey;
    *err = ERROR_KEY_DELETED;
    return nullptr;
}

std::string valueName(const char* name) { return name == nullptr ? std::string() : std::string(name); }

uint32_t copyData(const Value& v, uint32_t* type, unsigned char* data, uint32_t* size) {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    if (type != nullptr) *type = v.type;
    if (size == nullptr) return ERROR_SUCCESS;
    const uint32_t needed = uint32_t(v.data.size());
    if (data != nullptr && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && needed > 0) std::memcpy(data, v.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

uint32_t copyName(const std::string& n, char* name, uint32_t* nameSize) {
    if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (*nameSize <= n.size()) return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameSize = uint32_t(n.size());
    return ERROR_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// The calls

uint32_t regOpenKeyEx(HKEY key, const char* subKey, uint32_t access, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (uint32_t err = splitPath(subKey, &parts)) return err;
    if (t.hive == UsersHive) {
        if ((access & kWriteRights) != 0) return ERROR_ACCESS_DENIED;
        if (!parts.empty()) return ERROR_FILE_NOT_FOUND;
    } else if ((access & kWriteRights) != 0 && !mayWrite(storeFileOf(t.hive))) {
        return ERROR_ACCESS_DENIED;
    }
    Key root, empty;
    if (uint32_t err = load(t.hive, &root)) return err;
    uint32_t err = ERROR_SUCCESS;
    Key* at = keyOf(&root, t, &empty, &err);
    if (at == nullptr) return err;
    HKEY__ opened{t.hive, t.path, access, parts.empty() && t.root};
    for (const std::string& part : parts) {
        at = at->sub(part);
        if (at == nullptr) return ERROR_FILE_NOT_FOUND;
        opened.path.push_back(at->name);
    }
    *result = newHandle(opened);
    return ERROR_SUCCESS;
}

uint32_t regCreateKeyEx(HKEY key, const char* subKey, uint32_t /*options*/, uint32_t access, HKEY* result,
                        uint32_t* disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (uint32_t err = splitPath(subKey, &parts)) return err;
    HKEY__ made{t.hive, {}, access, parts.empty() && t.root};
    bool created = false;
    const uint32_t err = change(t.hive, [&](Key* root, bool* changed) -> uint32_t {
        Key* at = findKey(root, t.path);
        if (at == nullptr && !t.root) return ERROR_KEY_DELETED;
        at = root;
        std::vector<std::string> full = t.path;
        full.insert(full.end(), parts.begin(), parts.end());
        if (full.size() > kMostKeyDepth) return ERROR_BAD_PATHNAME;
        for (const std::string& part : full) {
            Key* next = at->sub(part);
            if (next == nullptr) {
                next = at->addSub(part);
                created = true;
            }
            made.path.push_back(next->name);
            at = next;
        }
        *changed = created;
        return ERROR_SUCCESS;
    });
    if (err != ERROR_SUCCESS) return err;
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = newHandle(made);
    return ERROR_SUCCESS;
}

uint32_t regCloseKey(HKEY key) {
    if (isPredefined(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    if (openHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

uint32_t regQueryValueEx(HKEY key, const char* name, uint32_t* type, unsigned char* data, uint32_t* size) {
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    if ((t.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Key root, empty;
    if (uint32_t err = load(t.hive, &root)) return err;
    uint32_t err = ERROR_SUCCESS;
    Key* at = keyOf(&root, t, &empty, &err);
    if (at == nullptr) return err;
    const Value* v = at->value(valueName(name));
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    return copyData(*v, type, data, size);
}

uint32_t regSetValueEx(HKEY key, const char* name, uint32_t type, const unsigned char* data, uint32_t size) {
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    if ((t.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
    const std::string bytes =
        size > 0 ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    return change(t.hive, [&](Key* root, bool* changed) -> uint32_t {
        Key* at = findKey(root, t.path);
        if (at == nullptr) {
            if (!t.root) return ERROR_KEY_DELETED;
            at = root;
            for (const std::string& part : t.path) {
                Key* next = at->sub(part);
                at = next != nullptr ? next : at->addSub(part);
            }
        }
        Value* v = at->value(valueName(name));
        if (v == nullptr) {
            at->values.push_back(Value{valueName(name), type, bytes});
        } else {
            v->type = type;  // the name keeps the case it was first given
            v->data = bytes;
        }
        *changed = true;
        return ERROR_SUCCESS;
    });
}

uint32_t regDeleteValue(HKEY key, const char* name) {
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    if ((t.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    return change(t.hive, [&](Key* root, bool* changed) -> uint32_t {
        Key* at = findKey(root, t.path);
        if (at == nullptr) return t.root ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        for (auto v = at->values.begin(); v != at->values.end(); ++v) {
            if (sameNoCase(v->name, valueName(name))) {
                at->values.erase(v);
                *changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

uint32_t regDeleteKey(HKEY key, const char* subKey) {
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> parts;
    if (uint32_t err = splitPath(subKey, &parts)) return err;
    if (parts.empty() && t.root) return ERROR_ACCESS_DENIED;
    return change(t.hive, [&](Key* root, bool* changed) -> uint32_t {
        Key* at = findKey(root, t.path);
        if (at == nullptr) return t.root ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        std::vector<std::string> full = t.path;
        full.insert(full.end(), parts.begin(), parts.end());
        std::vector<std::string> parentPath(full.begin(), full.end() - 1);
        Key* parent = findKey(root, parentPath);
        Key* doomed = parent != nullptr ? parent->sub(full.back()) : nullptr;
        if (doomed == nullptr) return ERROR_FILE_NOT_FOUND;
        if (!doomed->subkeys.empty()) return ERROR_ACCESS_DENIED;
        for (auto k = parent->subkeys.begin(); k != parent->subkeys.end(); ++k) {
            if (k->get() == doomed) {
                parent->subkeys.erase(k);
                break;
            }
        }
        *changed = true;
        return ERROR_SUCCESS;
    });
}

uint32_t regEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize) {
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    if ((t.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    Key root, empty;
    if (uint32_t err = load(t.hive, &root)) return err;
    uint32_t err = ERROR_SUCCESS;
    Key* at = keyOf(&root, t, &empty, &err);
    if (at == nullptr) return err;
    if (index >= at->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    return copyName(at->subkeys[index]->name, name, nameSize);
}

uint32_t regEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type,
                      unsigned char* data, uint32_t* dataSize) {
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    if ((t.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Key root, empty;
    if (uint32_t err = load(t.hive, &root)) return err;
    uint32_t err = ERROR_SUCCESS;
    Key* at = keyOf(&root, t, &empty, &err);
    if (at == nullptr) return err;
    if (index >= at->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = at->values[index];
    if (uint32_t e = copyName(v.name, name, nameSize)) return e;
    return copyData(v, type, data, dataSize);
}

uint32_t regQueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyLength, uint32_t* values,
                         uint32_t* maxValueNameLength, uint32_t* maxValueLength) {
    HKEY__ t;
    if (!target(key, &t)) return ERROR_INVALID_HANDLE;
    if ((t.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Key root, empty;
    if (uint32_t err = load(t.hive, &root)) return err;
    uint32_t err = ERROR_SUCCESS;
    Key* at = keyOf(&root, t, &empty, &err);
    if (at == nullptr) return err;
    size_t longestKey = 0, longestName = 0, longestData = 0;
    for (const auto& sub : at->subkeys) longestKey = std::max(longestKey, sub->name.size());
    for (const Value& v : at->values) {
        longestName = std::max(longestName, v.name.size());
        longestData = std::max(longestData, v.data.size());
    }
    if (subKeys != nullptr) *subKeys = uint32_t(at->subkeys.size());
    if (maxSubKeyLength != nullptr) *maxSubKeyLength = uint32_t(longestKey);
    if (values != nullptr) *values = uint32_t(at->values.size());
    if (maxValueNameLength != nullptr) *maxValueNameLength = uint32_t(longestName);
    if (maxValueLength != nullptr) *maxValueLength = uint32_t(longestData);
    return ERROR_SUCCESS;
}

std::string registryStoreFile(HKEY root) {
    HKEY__ t;
    if (!isPredefined(root) || !target(root, &t)) return std::string();
    return storeFileOf(t.hive);
}

void setRegistryStores(const std::string& userFile, const std::string& machineFile) {
    std::lock_guard<std::mutex> lock(gStoresMutex);
    gUserStore = userFile;
    gMachineStore = machineFile;
}

}  // namespace platform
