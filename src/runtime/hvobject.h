// The root of the suite's object classes: a run-time class record per class, a
// Serialize operation through the archive, and the register that turns a class
// name read from an archive back into a new object.
//
// A class takes part by declaring HV_DECLARE_DYNAMIC or HV_DECLARE_SERIAL in its
// body and the matching HV_IMPLEMENT_... in the .cpp that holds its other
// out-of-line members. HV_IMPLEMENT_SERIAL also enters the class in the register
// while static objects are built, so the register is complete before main runs.
// The name given to the macro is the name that goes on the wire.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class HvArchive;
class HvObject;

// The base of every exception of the class library stand-ins (file and archive).
class HvException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Schema of a class that cannot be archived.
constexpr uint32_t HV_NOT_SERIAL = 0xFFFF;

struct HvRuntimeClass {
    const char* className;            // the wire name, case matters
    uint32_t schema;                  // HV_NOT_SERIAL when the class is not archived
    HvObject* (*creator)();           // null for abstract classes
    const HvRuntimeClass* baseClass;  // null only for HvObject

    bool isSerializable() const { return schema != HV_NOT_SERIAL; }
    // A new default object, or null when the class cannot be created.
    HvObject* CreateObject() const;
    // True for this class and every class derived from it.
    bool IsDerivedFrom(const HvRuntimeClass* base) const;
    // The registered class of exactly this name, or null.
    static const HvRuntimeClass* FromName(std::string_view name);
};

// Enters a serialisable class in the register. Registering the same record
// again does nothing; a second record under a registered name is a
// consistency failure (two classes cannot share a wire name).
void AfxClassInit(const HvRuntimeClass* cls);

// Every registered class, ordered by name (diagnostics and tests).
std::vector<const HvRuntimeClass*> registeredClasses();

// Registers its class when built; used by HV_IMPLEMENT_SERIAL.
struct HvClassInit {
    explicit HvClassInit(const HvRuntimeClass* cls) { AfxClassInit(cls); }
};

class HvObject {
public:
    virtual ~HvObject() = default;

    static const HvRuntimeClass* GetThisClass();
    virtual const HvRuntimeClass* GetRuntimeClass() const;
    // Stores or loads the object's own fields; the root has none.
    virtual void Serialize(HvArchive& ar);
    virtual void AssertValid() const {}
    virtual void Dump(std::ostream&) const {}

    bool IsKindOf(const HvRuntimeClass* cls) const;
    bool IsSerializable() const { return GetRuntimeClass()->isSerializable(); }

protected:
    HvObject() = default;
    HvObject(const HvObject&) = default;
    HvObject& operator=(const HvObject&) = default;
};

// The creation operation of a class: a default object, or none for a class
// that is abstract or has no default constructor.
template <class T>
constexpr HvObject* (*hvCreatorFor())() {
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
        return []() -> HvObject* { return new T; };
    } else {
        return nullptr;
    }
}

#define HV_DECLARE_DYNAMIC(cls)                  \
public:                                          \
    static const HvRuntimeClass* GetThisClass(); \
    const HvRuntimeClass* GetRuntimeClass() const override;

#define HV_DECLARE_SERIAL(cls) HV_DECLARE_DYNAMIC(cls)

#define HV_IMPLEMENT_RUNTIMECLASS(cls, base, schema, creatorFn)                                \
    const HvRuntimeClass* cls::GetThisClass() {                                                \
        static const HvRuntimeClass record{#cls, (schema), (creatorFn), base::GetThisClass()}; \
        return &record;                                                                        \
    }                                                                                          \
    const HvRuntimeClass* cls::GetRuntimeClass() const { return cls::GetThisClass(); }

// A class with a run-time class record that is never archived.
#define HV_IMPLEMENT_DYNAMIC(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, HV_NOT_SERIAL, nullptr)

// A registered, archivable class created by its default constructor.
#define HV_IMPLEMENT_SERIAL(cls, base, schema)                        \
    HV_IMPLEMENT_RUNTIMECLASS(cls, base, schema, hvCreatorFor<cls>()) \
    static const HvClassInit hvClassInit_##cls(cls::GetThisClass());

// A registered, archivable class created by its own creation function.
#define HV_IMPLEMENT_SERIAL_CREATE(cls, base, schema, creatorFn) \
    HV_IMPLEMENT_RUNTIMECLASS(cls, base, schema, creatorFn)      \
    static const HvClassInit hvClassInit_##cls(cls::GetThisClass());
