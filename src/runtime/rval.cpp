/*
 * Builds, compares, converts and describes operation results. The constructors reduce their input
 * to a kind, a code and an optional text; the conversions to bool, PF and long read kind and code
 * alone, and getMsg finds a text when none was given. hasMessage_ tells an empty message from a
 * missing one, so an empty text that was passed in is returned as it is.
 */
#include "runtime/rval.h"

#include <cstdio>

#include "runtime/archive.h"
#include "runtime/errtable.h"
#include "runtime/errtext.h"

namespace {
HvObject* createRVal() { return new RVal(false); }
}  // namespace

HV_IMPLEMENT_SERIAL_CREATE(RVal, HvObject, 1, createRVal)

void RVal::Serialize(HvArchive& ar) { serializeFields(ar); }

bool RVal::operator==(const RVal& other) const {
    return message_ == other.message_ && kind_ == other.kind_ && code_ == other.code_ &&
           hasMessage_ == other.hasMessage_;
}

RVal::RVal(bool ok, const char* message)
    : message_(message ? message : ""), kind_(ok ? Success : Failure), hasMessage_(message != nullptr) {}

RVal::RVal(bool ok, const std::string& message)
    : message_(message), kind_(ok ? Success : Failure), hasMessage_(true) {}

// Only the value 1 is a success; 0, 2 or -1 all give Failure.
RVal::RVal(PassFail pf, const char* message)
    : message_(message ? message : ""),
      kind_(pf.value == 1 ? Success : Failure),
      hasMessage_(message != nullptr) {}

RVal RVal::fromCom(int32_t result, const char* message) { return RVal(Com, result, message); }

RVal::RVal(int32_t kind, int32_t code, const char* message)
    : message_(message ? message : ""), kind_(kind), code_(code), hasMessage_(message != nullptr) {}

RVal::RVal(const std::string& message) : message_(message), kind_(Failure), hasMessage_(true) {}

// scratch_ is left out because getMsg fills it again before answering from it.
RVal& RVal::operator=(const RVal& other) {
    if (this != &other) {
        message_ = other.message_;
        kind_ = other.kind_;
        code_ = other.code_;
        hasMessage_ = other.hasMessage_;
    }
    return *this;
}

RVal::operator bool() const {
    if (kind_ == Success) return true;
    // A Com code of 1 is therefore true and -1 false, while ErrorTable and Windows results are
    // false whatever their code, 0 included.
    if (kind_ == Com) return code_ >= 0;
    return false;
}

RVal::PF RVal::toPF() const { return bool(*this) ? 1 : 0; }

// For the coded kinds the number is not a truth value: a Com result with code 0 gives 0 here
// although it converts to true.
long RVal::toLong() const {
    if (kind_ == Success) return 1;
    if (kind_ == Failure) return 0;
    return code_;
}

// The answer refers to a member of this object, so copy it if it must outlive the object or a
// later change to it.
const std::string& RVal::getMsg() {
    if (hasMessage_) return message_;
    switch (kind_) {
        case Success:
            scratch_ = "The operation succeeded";
            return scratch_;
        case Failure:
            scratch_ = "The operation failed";
            return scratch_;
        case ErrorTable:
            scratch_ = getErrorTableEntry(code_)->message;
            return scratch_;
        case Com:
            message_ = getErrorString(uint32_t(code_), true, false, true);
            return message_;
        case Windows:
            message_ = getErrorString(uint32_t(code_), true, false, false);
            return message_;
        default:
            scratch_ = "Unknown message";
            return scratch_;
    }
}

// The old text comes from getMsg, so a failure without a message becomes text + "The operation
// failed". Kind and code stay as they were.
void RVal::prependMsg(const std::string& text) {
    if (text.empty()) return;
    std::string joined = text + getMsg();
    message_ = joined;
    hasMessage_ = true;
}
