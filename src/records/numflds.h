// Field classes of numbers, single characters and yes/no values. Each converts
// between its stored binary value and text, validates typed text against its
// definition (required bit, lowest and highest value texts, decimals), appends
// its value to index keys and gives it as a number to expressions.
//
// Empty values: a number or money value is empty only as IEEE negative zero
// (compared bit for bit), so positive zero stays the number 0; a short value is
// empty at 0; long and yes/no values are never empty; a character is empty as
// the zero byte.
#pragma once

#include <cstdint>

#include "records/basefld.h"

class DoubleFld : public BaseFld {
    HV_DECLARE_DYNAMIC(DoubleFld)

public:
    DoubleFld(const FldDefObj* def, const FldBinding& bind);
    DoubleFld();                        // detached, holding 0
    explicit DoubleFld(double value);   // detached
    DoubleFld(const DoubleFld& other);  // detached, the other's number
    DoubleFld& operator=(const DoubleFld& other);
    // The other field's number, unrounded.
    DoubleFld& operator=(BaseFld& other);
    DoubleFld operator*(double factor);

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override;
    virtual void serializeValue(HvArchive& ar);

    // The stored number as it is (the empty pattern included); 0 without storage.
    double getValue() const;
    void setValue(double value);

protected:
    // What cvtFromStr would store for a text.
    virtual double readText(const char* text) const;
    int validateNumber(const char* text, bool money);
};

class MoneyFld : public DoubleFld {
    HV_DECLARE_DYNAMIC(MoneyFld)

public:
    MoneyFld(const FldDefObj* def, const FldBinding& bind);
    MoneyFld();                         // detached, holding 0
    explicit MoneyFld(double value);    // detached, rounded to cents
    explicit MoneyFld(BaseFld& other);  // detached, the other's number rounded to cents
    MoneyFld(const MoneyFld& other);
    MoneyFld& operator=(const MoneyFld& other);
    MoneyFld& operator=(BaseFld& other);

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override;
    void serializeValue(HvArchive& ar) override;

protected:
    double readText(const char* text) const override;
};

MoneyFld operator+(MoneyFld& a, MoneyFld& b);
MoneyFld operator-(MoneyFld& a, MoneyFld& b);
MoneyFld operator*(MoneyFld& a, double factor);

class ShortFld : public BaseFld {
    HV_DECLARE_DYNAMIC(ShortFld)

public:
    ShortFld(const FldDefObj* def, const FldBinding& bind);
    // Detached; a null text gives 0.
    explicit ShortFld(const char* text = nullptr);

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override;

    int16_t getValue() const;
    void setValue(int16_t value);

protected:
    // The check of lookup-code numbers: the short rules, then "0" (no code
    // chosen) or a record of the field's lookup file.
    int validateLookupCode(const char* text);
};

// Timekeeper, category and transaction-code numbers.
class TkprFld : public ShortFld {
    HV_DECLARE_DYNAMIC(TkprFld)

public:
    using ShortFld::ShortFld;
    int validate(const char* text) override { return validateLookupCode(text); }
};

class CatFld : public ShortFld {
    HV_DECLARE_DYNAMIC(CatFld)

public:
    using ShortFld::ShortFld;
    int validate(const char* text) override { return validateLookupCode(text); }
};

class TcodeFld : public ShortFld {
    HV_DECLARE_DYNAMIC(TcodeFld)

public:
    using ShortFld::ShortFld;
    int validate(const char* text) override { return validateLookupCode(text); }
};

class LongFld : public BaseFld {
    HV_DECLARE_DYNAMIC(LongFld)

public:
    LongFld(const FldDefObj* def, const FldBinding& bind);
    explicit LongFld(const char* text = nullptr);

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override;

    int32_t getValue() const;
    void setValue(int32_t value);
};

class BoolFld : public BaseFld {
    HV_DECLARE_DYNAMIC(BoolFld)

public:
    BoolFld(const FldDefObj* def, const FldBinding& bind);
    explicit BoolFld(const char* text = nullptr);

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override;

    void setBool(bool yes);
    // True when the stored byte is 1.
    bool isTrue() const;
};

// One character. Bound, it is the byte at the field's place in the record;
// detached, it is the base's text member.
class CharFld : public BaseFld {
    HV_DECLARE_DYNAMIC(CharFld)

public:
    CharFld(const FldDefObj* def, const FldBinding& bind);
    CharFld();

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override;

    void setChar(char c);
    char getChar() const;
};
