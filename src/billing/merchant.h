// The card-payment files of the billing system: the merchant file "w9mrchnt"
// (one record per account with the card-processing service) and the card
// authorisation file "w9ccauth" (one record per card transaction).
//
// Card data stays in these records. The account password is kept in the
// record layer's scrambled text form, which the suite's other programs read;
// that is obfuscation, not protection. Nothing here writes a password, a card
// number or mask, or a cardholder's name or address into a log, an error
// report or a trace, and the masked-number field refuses a whole card number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

// A merchant id in its normal form: 1 to 9 digits right-aligned in 9
// characters; the empty text when the id given is not one.
class MerchantIdObject : public std::string {
public:
    explicit MerchantIdObject(const char* text = nullptr) { setMerchantId(text); }
    // Trimmed, blanks put in front up to 9 characters; emptied when not valid.
    void setMerchantId(const char* text);
    // Exactly 9 characters: blanks, then at least one digit and only digits.
    bool isValid() const;
    void setToEmpty() { clear(); }
};

// Whether a text holds a whole card number: a run of 13 or more digits, where
// blanks and dashes between digits do not end the run.
bool holdsWholeCardNumber(std::string_view text);

class MerchantFileDefObj : public FileDefObj {
public:
    MerchantFileDefObj();
    void addFieldsIndexes() override;
};

class CCAuthFileDefObj : public FileDefObj {
public:
    CCAuthFileDefObj();
    void addFieldsIndexes() override;
};

inline constexpr const char* MERCHANT_FILE = "w9mrchnt";
inline constexpr const char* CC_AUTH_FILE = "w9ccauth";

MerchantFileDefObj& merchantFileDef();
CCAuthFileDefObj& ccAuthFileDef();

class MerchantRecObj : public CtRecObj {
public:
    MerchantRecObj();
    // Card types 1 to 31, a primary timekeeper from 0 to the installation's
    // highest, a merchant id of 1 to 9 digits.
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
};

class CCAuthRecObj : public CtRecObj {
public:
    CCAuthRecObj();
    // Cleared; a new authorisation has status 'A'.
    void initializeRecord() override;
    // Status 'A', 'D' or 'X'; an amount from -9999999.99 to 99999999.99; a
    // merchant id of 1 to 9 digits; a card number mask that is no whole number.
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    void setStatus(char status);
};

class MerchantFileObj : public CtFileObj {
public:
    explicit MerchantFileObj(uint32_t flags = 0);
    ~MerchantFileObj() override;
    MerchantRecObj* merchantRec() const { return record_.get(); }

private:
    std::unique_ptr<MerchantRecObj> record_;
};

class CCAuthFileObj : public CtFileObj {
public:
    explicit CCAuthFileObj(uint32_t flags = 0);
    ~CCAuthFileObj() override;
    CCAuthRecObj* authRec() const { return record_.get(); }

private:
    std::unique_ptr<CCAuthRecObj> record_;
};
