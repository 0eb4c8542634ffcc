/*
 * Keeps named switches in a sorted map and turns them into one argument line, or into an archive
 * and back.
 */
#include "network/cmdline.h"

#include <new>

#include "runtime/archive.h"

HV_IMPLEMENT_RUNTIMECLASS(CmdLineObj, HvObject, 0, hvCreatorFor<CmdLineObj>())

void registerCmdLineClasses() { AfxClassInit(CmdLineObj::GetThisClass()); }

void CmdLineObj::set(const std::string& name, const std::string& value) {
    try {
        switches_[name] = value;
    } catch (const std::bad_alloc&) {
        switches_.clear();
        throw;
    }
}

std::string CmdLineObj::fixString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// A value a"b under /f and an empty value under /q give /f "a\"b" /q: an empty value leaves the
// name alone, without quotes.
std::string CmdLineObj::createCommandLine() const {
    std::string line;
    for (const auto& [name, value] : switches_) {
        if (!line.empty()) line += ' ';
        line += name;
        if (!value.empty()) line += " \"" + fixString(value) + '"';
    }
    return line;
}

void CmdLineObj::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar.writeCount(uint32_t(switches_.size()));
        for (const auto& [name, value] : switches_) ar << name << value;
        return;
    }
    // A pair takes at least its two length bytes.
    const uint32_t count = ar.readCount(2);
    // Loaded pairs are merged into the map: a switch already there stays unless the archive
    // carries its name, and a repeated name keeps the last value.
    for (uint32_t i = 0; i < count; ++i) {
        std::string name, value;
        ar >> name >> value;
        switches_[name] = value;
    }
}
