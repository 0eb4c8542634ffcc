// Typed setting wrappers: one setting held in memory as a value of its own type,
// every new value put past a validator, read from and written to the place where
// the setting lives. The INI and registry wrappers (iniwrap.h, regwrap.h) and the
// settings-store wrappers derive from HvBaseWrap.
//
// Versions exist for int, bool, uint32_t (a Windows DWORD), char, short, text
// (std::string) and INDEX_UPDATE_TYPE (kept as int). Wrappers are used by one
// thread and hold no lock; every failure comes back as an RVal, nothing is thrown
// and nothing is shown.
#pragma once

#include <string>

#include "runtime/objlink.h"
#include "runtime/rval.h"

// The update type of one search index of the practice-management system: 0, 1 or
// 2, where 2 is what the suite stores when it switches the search features off.
// Other numbers can reach a wrapper from a file; its validator refuses them.
enum INDEX_UPDATE_TYPE : int {};

// The validator of every version but INDEX_UPDATE_TYPE: it takes every value.
template <class T>
struct DV {
    RVal operator()(const T&) const { return RVal(true); }
};

// The range test of INDEX_UPDATE_TYPE: 0, 1 and 2 as signed integers; any other
// value is a failure without a message.
inline RVal isValidIUT(int value) { return RVal(value >= 0 && value <= 2); }

struct _WrapINDEX_UPDATE_TYPEisValidIUT {
    RVal operator()(INDEX_UPDATE_TYPE value) const { return isValidIUT(int(value)); }
};

template <class ExtT, class IntT = ExtT, class ValidateT = DV<ExtT>>
class HvBaseWrap : public HvObjLink {
public:
    // The default is taken as it is, without the validator.
    HvBaseWrap(const std::string& name, const ExtT& defaultValue) : value_(IntT(defaultValue)), name_(name) {}

    virtual RVal write() = 0;
    virtual RVal read() = 0;
    // Takes the value when the validator accepts it. A refused value leaves the
    // old one in place and answers the validator's failure, so the caller learns
    // that nothing was set.
    virtual RVal set(const ExtT& v) {
        RVal verdict = ValidateT()(v);
        if (verdict) value_ = IntT(v);
        return verdict;
    }
    // The address of the value; a wrapper that reads itself on demand refreshes
    // it first.
    virtual const IntT* get() { return &value_; }

    // Assignment goes through the validator too, but a refused value is dropped
    // without a word: the wrapper keeps what it held.
    HvBaseWrap& operator=(const ExtT& v) {
        set(v);
        return *this;
    }
    operator ExtT() { return ExtT(*get()); }

    const std::string& name() const { return name_; }

protected:
    // The validator's word on the value held.
    RVal validate() const { return ValidateT()(ExtT(value_)); }

    IntT value_;
    // The setting's name; for a settings-store wrapper addressed by scope, the
    // folder names and the setting's name joined by "|".
    std::string name_;
};
