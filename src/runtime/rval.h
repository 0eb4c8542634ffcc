// The result of a recoverable operation: success or failure, the kind of code
// that explains it, and an optional message.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/hvobject.h"

class RVal : public HvObject {
    HV_DECLARE_SERIAL(RVal)
public:
    enum Kind : int32_t { Success = 0, Failure = 1, ErrorTable = 2, Com = 3, Windows = 4 };
    // The pass/fail value: 1 pass, anything else fail.
    using PF = int;
    struct PassFail {
        int value;
    };

    RVal(const RVal&) = default;
    RVal(bool ok = true, const char* message = nullptr);
    RVal(bool ok, const std::string& message);
    RVal(PassFail pf, const char* message = nullptr);
    // A COM result: kind 3, true unless negative.
    static RVal fromCom(int32_t result, const char* message = nullptr);
    RVal(int32_t kind, int32_t code, const char* message);
    explicit RVal(const std::string& message);  // a failure with its message

    RVal& operator=(const RVal& other);
    // Equal in all four fields.
    bool operator==(const RVal& other) const;

    explicit operator bool() const;
    PF toPF() const;
    long toLong() const;

    const std::string& getMsg();
    void prependMsg(const std::string& text);

    Kind kind() const { return Kind(kind_); }
    int32_t code() const { return code_; }
    bool hasMessage() const { return hasMessage_; }
    const std::string& message() const { return message_; }

    // The archive form: message (string form), kind and code (32-bit little
    // endian), hasMessage (one byte). Registered as "RVal", schema 1; an RVal
    // created by the archive starts as a failure without message.
    void Serialize(HvArchive& ar) override;
    template <class Archive>
    void serializeFields(Archive& ar);

private:
    std::string message_;
    int32_t kind_ = Success;
    int32_t code_ = 0;
    bool hasMessage_ = false;
    std::string scratch_;  // the text getMsg answers when it is not message_
};

template <class Archive>
void RVal::serializeFields(Archive& ar) {
    if (ar.isStoring()) {
        ar << message_ << kind_ << code_ << uint8_t(hasMessage_ ? 1 : 0);
    } else {
        uint8_t has = 0;
        ar >> message_ >> kind_ >> code_ >> has;
        hasMessage_ = has != 0;
    }
}
