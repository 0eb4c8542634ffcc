// Report selection defaults: the default values of a stored report definition's
// selection fields, kept as one text of lines "key value\r\n". Values are read and
// written by a type letter that says how each is coded; dates may be kept as the
// keywords BEGMONTH, ENDMONTH, BEGYEAR, ENDYEAR and CURRENT. Also the copy of the
// SAS part of the live-backup configuration that the install-monitor client keeps.
#pragma once

#include <cstdint>
#include <string>

// What a default is read into or written from, by the field classes of the record
// layer that stand behind each type letter.
class SelDateValue {  // D: a date field
public:
    virtual ~SelDateValue() = default;
    virtual void cvtFromStr(const char* text) = 0;  // the field's text conversion
    virtual std::string getDateStr4() const = 0;    // "mm/dd/yyyy"; the mask when empty
};

class SelMoneyValue {  // M: a money field
public:
    virtual ~SelMoneyValue() = default;
    virtual double value() const = 0;
    virtual void setValue(double value) = 0;
};

class SelClientIdValue {  // K without a key selector: a client-id field
public:
    virtual ~SelClientIdValue() = default;
    virtual std::string getTrimmedStr() const = 0;  // without leading blanks
};

class SelDateRangeValue {  // d: a date range
public:
    virtual ~SelDateRangeValue() = default;
    virtual bool setFromDefStr(const char* text) = 0;
    virtual std::string getDefStr() const = 0;
};

// A date held as its day number (the chronological Julian day; 0 is the empty
// date) with the date field's text rules: texts in the order month/day/year.
class SelDate : public SelDateValue {
public:
    explicit SelDate(int32_t dayNumber = 0) : day_(dayNumber) {}
    void cvtFromStr(const char* text) override { day_ = parseDate(text); }
    std::string getDateStr4() const override { return dateStr4(day_); }
    int32_t dayNumber() const { return day_; }

    // The day number of "m/d/y" (also with "-"; a year below 100 is widened to
    // 1970-2069), or 0 when the text is no date.
    static int32_t parseDate(const char* text);
    // "mm/dd/yyyy"; the mask "mm/dd/yyyy" for 0 and below; "" for a day whose text
    // would not read back as the same day (years 1 to 99 and after 9999).
    static std::string dateStr4(int32_t dayNumber);
    // Today, with the date override of the process globals.
    static int32_t today();
    // The snaps of the date field: a year 0 (the empty date's) is read as 2000.
    static int32_t snapToBegMonth(int32_t dayNumber, int month = 0);
    static int32_t snapToEndMonth(int32_t dayNumber, int month = 0);
    static int32_t snapToBegYear(int32_t dayNumber);
    static int32_t snapToEndYear(int32_t dayNumber);

private:
    int32_t day_;
};

// The object a default is read into or written from; which one fits depends on
// the type letter (see SelObjBase).
class SelValue {
public:
    enum Kind { Chars, Int32, Int16, Byte, Double, Text, Date, Money, ClientId, DateRange };

    SelValue(char* buffer, int length)
        : kind_(Chars), p_(buffer), length_(length) {}           // A (length + 1 bytes), C
    SelValue(int32_t* v) : kind_(Int32), p_(v) {}                // B, I, L
    SelValue(int16_t* v) : kind_(Int16), p_(v) {}                // S
    SelValue(uint8_t* v) : kind_(Byte), p_(v) {}                 // b
    SelValue(double* v) : kind_(Double), p_(v) {}                // F, K with a key selector
    SelValue(std::string* v) : kind_(Text), p_(v) {}             // X
    SelValue(SelDateValue* v) : kind_(Date), p_(v) {}            // D
    SelValue(SelMoneyValue* v) : kind_(Money), p_(v) {}          // M
    SelValue(SelClientIdValue* v) : kind_(ClientId), p_(v) {}    // K without a key selector
    SelValue(SelDateRangeValue* v) : kind_(DateRange), p_(v) {}  // d

    Kind kind() const { return kind_; }
    int length() const { return length_; }
    template <class T>
    T* as() const {
        return static_cast<T*>(p_);
    }

private:
    Kind kind_;
    void* p_;
    int length_ = 0;
};

class SelObjBase {
public:
    SelObjBase() = default;
    virtual ~SelObjBase() = default;

    // Reads the value of the key by the type letter. False when the key is missing
    // (the object stays as it was); a value that cannot be taken adds one to the
    // bad-value count and leaves the object unchanged.
    //   A text (trimmed, at most length characters; characters below 32 or above 127
    //     count as bad but are copied)    B "0"/"1"    C the first character
    //   D date (keywords allowed)   F double   I int   K "KEY <selector> <number>"
    //   L long   M money, rounded to cents   S short   X the line as it is
    //   b "0"/"1" as a byte   d date range   any other letter: nothing.
    bool getDefValue(const std::string& text, const std::string& key, char type, const SelValue& object);
    // Appends "key value\r\n" (an earlier line of the key stays: delete it first).
    void setDefValue(std::string& text, const std::string& key, char type, const SelValue& object);
    // Turns the key's line into one that no longer answers to it (its first three
    // characters become "DEL"); true when the key was there.
    bool delDefValue(std::string& text, const std::string& key);

    // Direction 1: a keyword, a date mask or other text that is no date becomes
    // a date text; direction 2: a date becomes its keyword where one applies.
    std::string defConvDate(int direction, const std::string& text);

    int badValueCount() const { return badValues_; }
    void resetBadValueCount() { badValues_ = 0; }
    // The key selector of K values (0: none): its last digit is the count of decimals.
    int keySelector() const { return keySelector_; }
    void setKeySelector(int selector) { keySelector_ = selector; }

protected:
    // Takes a K value without a key selector; refuses every value here.
    virtual bool keyHook(const std::string& value, const SelValue& object);

private:
    int unused_ = 0;
    int badValues_ = 0;
    int keySelector_ = 0;
};

// The reference date of the date keywords: the program-wide reference date field,
// whose day number the record layer tells here (the empty date until it does).
void setSelReferenceDaySource(int32_t (*source)());

// The SAS part of the live-backup configuration: two texts and six nodes.
struct SasConfigSource {
    struct Entry {
        std::string address;
        int32_t number = 0;
        int32_t enabled = 0;
    };
    std::string text1;
    std::string text2;
    Entry entries[6];
};

class SasConfig {
public:
    static constexpr int Entries = 6;

    explicit SasConfig(const SasConfigSource& source);
    int load(const SasConfigSource& source);
    void setAddress(int n, const std::string& address, int32_t number);
    void setSASEnabled(int n, int flag);

    const std::string& text1() const { return text1_; }
    const std::string& text2() const { return text2_; }
    const std::string& address(int n) const { return address_[n]; }
    int32_t number(int n) const { return number_[n]; }
    int32_t enabled(int n) const { return enabled_[n]; }

private:
    std::string text1_;
    std::string text2_;
    std::string address_[Entries];
    int32_t number_[Entries] = {};
    int32_t enabled_[Entries] = {};
};
