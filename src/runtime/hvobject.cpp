/*
 * Keeps one process-wide map from class name to class record and answers kinship questions by
 * following base-class links. Records enter through AfxClassInit, which HvClassInit objects call
 * while static objects are built, and are read back by FromName or registeredClasses under the
 * same mutex. The map stores plain pointers, so a registered record must outlive every later
 * lookup, as the function-local statics behind GetThisClass do.
 */
#include "runtime/hvobject.h"

#include <map>
#include <mutex>
#include <string>

#include "runtime/errhandler.h"
#include "runtime/hvargs.h"
#include "runtime/trace.h"

namespace {

struct ClassRegister {
    std::mutex mutex;
    // The transparent comparison lets FromName search with a string_view without building a
    // std::string.
    std::map<std::string, const HvRuntimeClass*, std::less<>> byName;
};

// Built on first use, so registrations from any unit's static objects find it.
ClassRegister& classRegister() {
    static ClassRegister* reg = new ClassRegister;  // never destroyed: used until exit
    return *reg;
}

}  // namespace

HvObject* HvRuntimeClass::CreateObject() const { return creator ? creator() : nullptr; }

// Records are compared by address, not by name; a null base gives false, since the walk ends
// before comparing null.
bool HvRuntimeClass::IsDerivedFrom(const HvRuntimeClass* base) const {
    for (const HvRuntimeClass* c = this; c; c = c->baseClass) {
        if (c == base) return true;
    }
    return false;
}

const HvRuntimeClass* HvRuntimeClass::FromName(std::string_view name) {
    ClassRegister& reg = classRegister();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.byName.find(name);
    return it == reg.byName.end() ? nullptr : it->second;
}

void AfxClassInit(const HvRuntimeClass* cls) {
    HV_TRACE("AfxClassInit");
    if (!HV_CHECK_ARG(cls)) return;
    ClassRegister& reg = classRegister();
    bool clash = false;
    {
        // The inner scope releases the mutex before the assertion, so failure handling runs
        // without holding it.
        std::lock_guard<std::mutex> lock(reg.mutex);
        // An existing entry is left as it is, so on a clash the first record stays registered.
        auto [it, added] = reg.byName.emplace(cls->className, cls);
        clash = !added && it->second != cls;
    }
    HV_ASSERT(!clash);
}

std::vector<const HvRuntimeClass*> registeredClasses() {
    ClassRegister& reg = classRegister();
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::vector<const HvRuntimeClass*> out;
    out.reserve(reg.byName.size());
    for (const auto& entry : reg.byName) out.push_back(entry.second);
    return out;
}

const HvRuntimeClass* HvObject::GetThisClass() {
    static const HvRuntimeClass record{"HvObject", HV_NOT_SERIAL, nullptr, nullptr};
    return &record;
}

const HvRuntimeClass* HvObject::GetRuntimeClass() const { return HvObject::GetThisClass(); }

void HvObject::Serialize(HvArchive&) {}

bool HvObject::IsKindOf(const HvRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
