// Record-field symbols: the expression language's view of one field of one
// record. A record symbol table (recsymtable.h) makes one for each field name
// or lookup path an expression uses and binds it to the field object the name
// leads to; for a path through lookup fields (Client_ID:Name) the field is one
// of the looked-up file's current record, and the symbol's parent is the
// symbol of the lookup field one step nearer the table's own record.
//
// A symbol holds no value of its own: every read and write goes to the field,
// after the lookups of its parent chain are positioned on the records the
// lookup fields name. A chain that cannot be positioned reads 0, the empty
// time (4294967295) or the empty text, and takes no value.
//
// The class follows the field's type code. The subclasses of CtSymbol_Alpha
// and CtSymbol_Short read and write as their base and differ only in their
// HTML output (symoutput.cpp).
#pragma once

#include <string>

#include "expressions/symbol.h"

class BaseFld;
class CtRecSymbolTable;

class CtSymbol : public Symbol {
public:
    // The qualified name (without the table's prefix) and the field; every
    // class is built the same way.
    CtSymbol(std::string name, BaseFld* field);
    ~CtSymbol() override;

    int rwType() const override;  // 0
    std::string getName() const override;
    // The description text of the field's definition.
    std::string getDescription() const override;
    // The table's prefix, ":" and the name; the name alone under a blank prefix.
    std::string getFullName() const override;

    // Positions the field's lookup file on the record keyed by the text (the
    // field's own text when null); true when positioned.
    bool seekLookup(const char* key) override;
    // True when every lookup of the parent chain is positioned, the outermost
    // first; with a key, the outermost lookup is positioned on that key.
    bool traverseParents(const char* key) override;
    bool traverseParents() override;

    std::string dumpInfo() override;
    std::string getSampleText() override;  // the description

    BaseFld* getField() const { return field_; }
    // The record table that made the symbol, or null for another table.
    CtRecSymbolTable* recTable() const;

protected:
    // The field's text after the chain was positioned (with the key when
    // keyed); the empty text when it could not be.
    std::string readText(bool keyed, const char* key);
    // The field's number after positioning, or `unpositioned`.
    double readNumber(bool keyed, const char* key, double unpositioned);
    // The field's text conversion, after positioning; nothing when that fails.
    // With cut, a text longer than the field's length less one is cut first
    // (a field of length 0 takes any length).
    void writeText(const std::string& text, bool cut);
    // The field's definition length and decimals (0 without a definition).
    int fieldLength() const;
    int fieldDecimals() const;
    // The text value without leading and trailing blanks, or the description
    // when nothing is left.
    std::string trimmedSample();

private:
    BaseFld* field_;
    std::string name_;
};

// ---- text fields

class CtSymbol_Alpha : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 8
    void getValue(std::string& text) override;
    void getValueKeyed(const char* key, std::string& text) override;
    // Cut to the field's length less one, then the field's text conversion.
    void setValue(const std::string& text) override;
    int getKeySegLen() override;  // min(length, 129)
    std::string getSampleText() override;
};

class CtSymbol_CaseId : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_RelPty : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
};

class CtSymbol_CalRef : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
};

class CtSymbol_TaskCode : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_SysLu : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
};

class CtSymbol_User : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_AopId : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
};

class CtSymbol_MacroId : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_Memo : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_Phone : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_EMail : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_File : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_BMP : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_URL : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_TimeSpan : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_RpCat : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

// The phone kind a contact's numbered phone is shown as: the text names one of
// the contact phone fields, and anything else reads as "Work_Phone" (the keyed
// read gives the text as stored).
class CtSymbol_PhoneSrc : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    void getValue(std::string& text) override;
};

// The practice-management and billing tables' own text classes.
class KQSymbol_CaseId : public CtSymbol_CaseId {
public:
    using CtSymbol_CaseId::CtSymbol_CaseId;
};

class KQSymbol_RelPty : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
};

class KQSymbol_SysLu : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
};

// A billing client id: read/write type 11, which travels as text.
class WBSymbol_CaseId : public CtSymbol_CaseId {
public:
    using CtSymbol_CaseId::CtSymbol_CaseId;
    int rwType() const override;  // 11
};

// One character: type 5, stored through the text conversion uncut.
class CtSymbol_Char : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 5
    void getValue(std::string& text) override;
    void getValueKeyed(const char* key, std::string& text) override;
    void setValue(const std::string& text) override;
    int getKeySegLen() override;  // the field's length
    std::string getSampleText() override;
};

// ---- numbers

// A 16-bit number: a number stored keeps the low 16 bits of its truncated
// 32-bit integer.
class CtSymbol_Short : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 1
    void getValue(double& number) override;
    void getValueKeyed(const char* key, double& number) override;
    void setValue(double number) override;
    int getKeySegLen() override;  // 2
    std::string getSampleText() override;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_Cat : public CtSymbol_Short {
public:
    using CtSymbol_Short::CtSymbol_Short;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_Tcode : public CtSymbol_Short {
public:
    using CtSymbol_Short::CtSymbol_Short;
    std::string outputByTag(const HtmlTag* tag) override;
};

// A timekeeper number: stored as the 16-bit symbols; its sample is the
// description.
class CtSymbol_Tkpr : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 1
    void getValue(double& number) override;
    void getValueKeyed(const char* key, double& number) override;
    void setValue(double number) override;
    int getKeySegLen() override;  // 2
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_Long : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 1
    void getValue(double& number) override;
    void getValueKeyed(const char* key, double& number) override;
    void setValue(double number) override;  // the truncated 32-bit integer
    int getKeySegLen() override;            // 4
    std::string getSampleText() override;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_Money : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 3
    void getValue(double& number) override;
    void getValueKeyed(const char* key, double& number) override;
    void setValue(double number) override;  // rounded to cents, half away from zero
    int getKeySegLen() override;            // 8
    int getDecimals() override;             // the field's decimals
    std::string getSampleText() override;
    std::string outputByTag(const HtmlTag* tag) override;
};

class CtSymbol_Number : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 3
    void getValue(double& number) override;
    void getValueKeyed(const char* key, double& number) override;
    void setValue(double number) override;
    int getKeySegLen() override;  // 8
    int getDecimals() override;   // the field's decimals
    std::string getSampleText() override;
    std::string outputByTag(const HtmlTag* tag) override;
};

// Yes/no: 1 when the text begins with "Y"; a number stored gives "Y" unless it
// is 0.
class CtSymbol_Bool : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 4
    void getValue(double& number) override;
    void getValueKeyed(const char* key, double& number) override;
    void setValue(double number) override;
    int getKeySegLen() override;  // 8
    std::string getSampleText() override;
    std::string outputByTag(const HtmlTag* tag) override;
};

// A date as its day number; text is stored through the date's own reading.
class CtSymbol_Date : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 6
    void getValue(double& number) override;
    void getValueKeyed(const char* key, double& number) override;
    void setValue(double number) override;
    void setValue(const std::string& text) override;
    int getKeySegLen() override;  // 4
    std::string getSampleText() override;
    std::string outputByTag(const HtmlTag* tag) override;
};

// A time of day in milliseconds; an unpositioned chain reads the empty time
// 4294967295. The key segment of the empty time is its 32 bits, -1 as a
// signed number.
class CtSymbol_Time : public CtSymbol {
public:
    using CtSymbol::CtSymbol;
    int rwType() const override;  // 7
    void getValue(double& number) override;
    void getValueKeyed(const char* key, double& number) override;
    void setValue(double number) override;
    void setValue(const std::string& text) override;
    int getKeySegLen() override;  // 4
    void getKeySeg(char* destination) override;
    std::string getSampleText() override;  // the time now, 24-hour "hh:mm"
    std::string outputByTag(const HtmlTag* tag) override;
};
