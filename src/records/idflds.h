// Identifier fields: client ids, general-ledger accounts and vendor ids, the
// keys that billing, general ledger, payables and trust share. Each
// installation chooses their shape once; the shapes are program-wide settings
// of these classes (setStaticVars), given by each system's configuration
// reader before that system's files are opened, and never reset in a run.
//
//   ClientIdFld     up to 12 characters in 13 bytes; format 'N' numeric,
//                   'A' alphanumeric, any other letter mixed, with a count of
//                   decimals
//   GLAccountFld,   9 characters right-aligned in 10 bytes, shaped by a mask
//   VendorFld       whose whole part is the width and whose first decimal
//                   digit is the count of decimals (9.2: width 9, 2 decimals)
//   KDRAccount_Old, the version-15 account and vendor: an 8-byte number
//   VendorFld_Old
//
// These classes are also used detached, as typed values.
#pragma once

#include <cstdint>
#include <string>

#include "records/basefld.h"

// Set when an old account or vendor with a value was shown while its mask was
// 0 (the conversion log reports it); never cleared during a run.
extern uint8_t gvOldAcctWithoutMask;
extern uint8_t gvOldVendorWithoutMask;

// Told when the text of an old account or vendor number gives an id that is
// another number: "%9.*f" rounds away the decimals the mask has no room for,
// and an id keeps only the first 9 characters of a wider text. The conversion
// installs one to log each id that changed; without one nothing is told.
class OldIdChangeReporter {
public:
    virtual ~OldIdChangeReporter() = default;
    virtual void oldIdRewritten(const BaseFld& field, double number, const std::string& text) = 0;
};
// Installs the reporter (null: none) and returns the one installed before.
OldIdChangeReporter* setOldIdChangeReporter(OldIdChangeReporter* reporter);

class ClientIdFld : public BaseFld {
    HV_DECLARE_DYNAMIC(ClientIdFld)

public:
    ClientIdFld(const FldDefObj* def, const FldBinding& bind);
    // Detached; the text through cvtFromStr.
    explicit ClientIdFld(const char* text = nullptr);
    ClientIdFld(const ClientIdFld& other);
    ClientIdFld& operator=(const ClientIdFld& other);
    ClientIdFld& operator=(const char* text);

    static void setStaticVars(char formatLetter, int32_t decimals);
    static char formatLetter() { return fmtLetter_; }
    static int32_t formatDecimals() { return fmtDecimals_; }

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;

    // Stores up to 12 characters of the text as they are.
    virtual void setStr(const char* text);
    // Formats the text and stores it when it is a valid id: 1; else 0 and
    // nothing changes.
    virtual int setIfValid(const char* text);
    virtual int getBufSize() const { return 13; }

    // The text in the shape of the client-id format.
    static std::string formatClientStr(const char* text);
    // The text (the stored id when null) is a valid id of the format.
    bool isValidClientStr(const char* text = nullptr, bool allowZero = false);
    static bool isValidClientText(const char* text, bool allowZero);
    std::string getUpperStr();
    std::string getWholeStr();
    int getWholeLen();
    void setZero();
    bool isZero();

private:
    static std::string zeroText();
    static char fmtLetter_;
    static int32_t fmtDecimals_;
};

// The mask of an account or vendor id: total width and count of decimals.
struct IdMask {
    double mask = 0.0;
    int32_t decimals = 0;
    int width() const { return int(mask); }
    void set(double newMask);
};

// The version-16 account and vendor share their whole behaviour; each class
// has its own mask.
class MaskedIdFld : public BaseFld {
    HV_DECLARE_DYNAMIC(MaskedIdFld)

public:
    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;

    virtual int getMaskWidth() const { return shape().width(); }
    // Stores the text right-aligned in the 9 characters.
    void setData(const char* text);
    // A non-zero number written with the mask's decimals; 0 empties the field.
    void setFromDouble(double value);
    // The highest id of the mask (999999.99 for 9.2).
    void setAllNines();
    std::string getStr();

    std::string formatText(const char* text) const;
    // The text (the stored id when null) is a valid id of the mask.
    bool isValidText(const char* text = nullptr);

protected:
    MaskedIdFld(const FldDefObj* def, const FldBinding& bind);
    explicit MaskedIdFld(const char* text);
    virtual const IdMask& shape() const = 0;
};

class GLAccountFld : public MaskedIdFld {
    HV_DECLARE_DYNAMIC(GLAccountFld)

public:
    GLAccountFld(const FldDefObj* def, const FldBinding& bind);
    explicit GLAccountFld(const char* text = nullptr);

    static void setStaticVars(double mask) { mask_.set(mask); }
    static const IdMask& staticMask() { return mask_; }

    // Formats and stores a valid account whose value is not 0: 1; else 0.
    virtual int setIfValid(const char* text);
    std::string formatAcctStr(const char* text) const { return formatText(text); }
    bool isValidAcctStr(const char* text = nullptr) { return isValidText(text); }

protected:
    const IdMask& shape() const override { return mask_; }

private:
    static IdMask mask_;
};

class VendorFld : public MaskedIdFld {
    HV_DECLARE_DYNAMIC(VendorFld)

public:
    VendorFld(const FldDefObj* def, const FldBinding& bind);
    explicit VendorFld(const char* text = nullptr);

    static void setStaticVars(double mask) { mask_.set(mask); }
    static const IdMask& staticMask() { return mask_; }

    std::string formatVendorStr(const char* text) const { return formatText(text); }
    bool isValidVendorStr(const char* text = nullptr) { return isValidText(text); }

protected:
    const IdMask& shape() const override { return mask_; }

private:
    static IdMask mask_;
};

// The mask of an old account or vendor, with 10 to the power of its decimals.
struct OldIdMask : IdMask {
    double scale = 1.0;
    void set(double newMask);
    // The text of a number: "%9.*f" with the decimals, "%.7f" under a mask of
    // 0 (which raises the flag), "" for 0.
    std::string text(double number, uint8_t& withoutMaskFlag) const;
    // The check of a text (trimmed) or, for a null text, of the number.
    bool isValid(const char* text, double number) const;
};

// The version-15 account number as a value of its own.
class KDRAccountObject_Old {
public:
    KDRAccountObject_Old();
    virtual ~KDRAccountObject_Old();
    KDRAccountObject_Old(const KDRAccountObject_Old&) = delete;
    KDRAccountObject_Old& operator=(const KDRAccountObject_Old&) = delete;

    static void setStaticVars(double mask) { mask_.set(mask); }
    static const OldIdMask& staticMask() { return mask_; }

    virtual int getMaskWidth() const { return mask_.width(); }
    virtual std::string getAcctStr() const;
    // The text (the stored number when null) passes the mask.
    bool isValidAcctStr(const char* text = nullptr) const;
    // The text's value when it passes the mask, else -1; null gives -1.
    void setFromStr(const char* text);

    double getNumber() const;
    void setNumber(double value);

protected:
    // Points the number at the record's bytes, or back at the own number.
    void pointNumberAt(uint8_t* place);

private:
    static OldIdMask mask_;
    double ownNumber_ = 0.0;
    uint8_t* numPtr_;
};

class KDRAccount_Old : public BaseFld, public KDRAccountObject_Old {
    HV_DECLARE_DYNAMIC(KDRAccount_Old)

public:
    KDRAccount_Old(const FldDefObj* def, const FldBinding& bind);
    KDRAccount_Old();

    void syncToCurbuf(const FldBinding& bind) override;
    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override { return false; }
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
};

class VendorFld_Old : public BaseFld {
    HV_DECLARE_DYNAMIC(VendorFld_Old)

public:
    VendorFld_Old(const FldDefObj* def, const FldBinding& bind);
    // Detached, the text's value (null gives 0).
    explicit VendorFld_Old(const char* text = nullptr);

    static void setStaticVars(double mask) { mask_.set(mask); }
    static const OldIdMask& staticMask() { return mask_; }

    const char* cvtToStr() override;
    // The text's value without checks; a null text gives -1.
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override { return false; }
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;

    virtual void setValue(double number);
    virtual int getMaskWidth() const { return mask_.width(); }
    bool isValidVendorStr(const char* text = nullptr);
    std::string getVendorStr();
    double getValue() const;

private:
    static OldIdMask mask_;
};
