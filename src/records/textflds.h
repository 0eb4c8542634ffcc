// Text fields. AlphaFld holds a fixed-length text in the record's fixed part:
// a field of length L keeps at most L - 1 characters, ended by a zero byte,
// with every byte after the text zero; its subclasses add the rules of lookup
// codes and identifiers. MemoFld holds a text of any length in the record's
// variable part, which the record object hands to it (bindText) after a read
// and collects from it before a write (isChanged).
//
// A stored-scrambled alpha field (attribute 0x40000) keeps the scrambled form
// of its text in the record (see fldscramble.h) and converts through its
// record's scrambling pair; index keys and searches use the stored form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "records/basefld.h"

class AlphaFld : public BaseFld {
    HV_DECLARE_DYNAMIC(AlphaFld)

public:
    AlphaFld(const FldDefObj* def, const FldBinding& bind);
    // Detached; the text kept as given (trailing white space dropped).
    explicit AlphaFld(const char* text = nullptr);

    const char* cvtToStr() override;
    // Cuts the text to L - 1 characters; trailing blanks go unless L is 1 or 2.
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override { return 0.0; }
    // Stores the first `length` characters; with trim, without trailing blanks.
    virtual void setStr(const char* text, int length, bool trim);

    // cvtFromStr with the text first cut to L - 1 characters: for detached
    // fields that have a definition, whose cvtFromStr does not cut.
    void cvtFromStrTrunc(const char* text);

protected:
    int fieldLen() const;
    // Bytes of the field that hold the text and its ending zero.
    virtual size_t textRoom() const;
    bool isScrambled() const;
    // The checks of every alpha field: length, required, closed option list.
    int validateAlpha(const char* text);
    // The lookup step of the code fields.
    int lookupResult(const char* text) { return isValidLookup(text) ? FV_VALID : FV_NOT_FOUND; }
};

// A related party: the text (at most L - 5 characters) and, in the last four
// bytes, a marker: -1 for free text, anything else for a record of the
// field's lookup file.
class RelPtyFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(RelPtyFld)

public:
    using AlphaFld::AlphaFld;

    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    void setStr(const char* text, int length, bool trim) override;

    bool isLookup();
    void isLookup(bool lookup);
    int32_t isLookupVal() const;
    // Replaces carriage returns and line feeds of the stored text; the count.
    int replaceInvalidChars(char replacement);
    static int replaceInvalidChars(char* text, char replacement);

protected:
    size_t textRoom() const override;
    size_t markerOffset() const;
};

class CalRefFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(CalRefFld)
public:
    using AlphaFld::AlphaFld;
    int validate(const char* text) override;
};

class TaskCodeFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(TaskCodeFld)
public:
    using AlphaFld::AlphaFld;
    int validate(const char* text) override;
};

class SysLuFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(SysLuFld)
public:
    using AlphaFld::AlphaFld;
    int validate(const char* text) override;
};

class UserFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(UserFld)
public:
    using AlphaFld::AlphaFld;
    int validate(const char* text) override;
};

// An area-of-practice id, which must also serve as a short file name.
class AopIdFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(AopIdFld)
public:
    using AlphaFld::AlphaFld;
    int validate(const char* text) override;
};

class LocationFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(LocationFld)
public:
    using AlphaFld::AlphaFld;
    int validate(const char* text) override;
};

class MacroIdFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(MacroIdFld)
public:
    using AlphaFld::AlphaFld;
    int validate(const char* text) override;
};

class PhoneFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(PhoneFld)
public:
    using AlphaFld::AlphaFld;
};

class EmailTemplateFld : public AlphaFld {
    HV_DECLARE_DYNAMIC(EmailTemplateFld)
public:
    using AlphaFld::AlphaFld;
    int validate(const char* text) override;
};

class MemoFld : public BaseFld {
    HV_DECLARE_DYNAMIC(MemoFld)

public:
    MemoFld(const FldDefObj* def, const FldBinding& bind);
    MemoFld();
    MemoFld(const MemoFld&) = delete;
    MemoFld& operator=(const MemoFld& other) {
        BaseFld::operator=(other);
        return *this;
    }
    ~MemoFld() override;

    // The text, or null when the field has none.
    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    double cvtToDouble() override { return 0.0; }
    // A null text drops the text; otherwise the field takes a copy of its own
    // (trailing blanks dropped with trim).
    virtual void setStr(const char* text, bool trim);

    // ---- the record side
    // Points the field at its text in the record's variable part.
    void bindText(const char* text) { textPtr_ = text; }
    void clearText() { textPtr_ = nullptr; }
    // True when the field took a text of its own since it was last bound.
    bool isChanged() const { return textPtr_ && textPtr_ == ownBuf_.get(); }
    const char* getTextPtr() const { return textPtr_; }

protected:
    const char* textPtr_ = nullptr;

private:
    std::unique_ptr<char[]> ownBuf_;
    size_t ownSize_ = 0;
};

class EmailFld : public MemoFld {
    HV_DECLARE_DYNAMIC(EmailFld)
public:
    using MemoFld::MemoFld;
};

// A description whose empty form is a single blank.
class MemoDefDescFld : public MemoFld {
    HV_DECLARE_DYNAMIC(MemoDefDescFld)
public:
    using MemoFld::MemoFld;
    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    bool isEmpty() override;
    void setStr(const char* text, bool trim) override;
};

// A time-span list ("|first date|first time|last date|last time|..."): setting
// it also sets the record's "First_Date", "First_Time", "Last_Date",
// "Last_Time" and "Duration" fields.
class TimeSpanFld : public MemoFld {
    HV_DECLARE_DYNAMIC(TimeSpanFld)
public:
    using MemoFld::MemoFld;
    void cvtFromStr(const char* text) override;
};

// Empty, or at most 8 letters, digits or "_".
bool isShortFileName(const char* name);
