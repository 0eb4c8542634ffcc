// The billing client file "w9client": one record per billing client (a
// matter) with its two contact references, its address, phone and e-mail
// values (computed from its contacts, or its own alternate ones), the
// timekeepers and category responsible for it, and every billing setting,
// rate, threshold, counter and statement work value kept per client. This is
// the version-16 layout the conversion compares stored definitions with and
// creates the file from, and the record with its defaults and checks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "billing/billtocoll.h"
#include "billing/wbfiledef.h"
#include "records/dateflds.h"
#include "records/idflds.h"
#include "records/lookupfile.h"
#include "records/numflds.h"

// The Addr_No value that selects the client's own alternate address instead
// of an address of its client contact.
inline constexpr int MATTER_ADDR_NO = 4;

class ClientFileDefObj : public WBFileDefObj {
public:
    // CLIENT_ID is the file's own key; records carry the extended header.
    ClientFileDefObj();
    // Titled after the billing client prompt in force ("Client" when there is
    // none), then the 157 fields and 7 indexes.
    void addFieldsIndexes() override;
    // Marks the fields the suite's interface programs read and write.
    void setApiInfo() override;
};

// The program's one client definition, laid out on first use.
ClientFileDefObj& clientFileDef();

// The billing client record: the stored fields, and what travels with a
// client without being stored in its record: its note texts, its opening
// receivable and trust balances, the clients whose rule and rate tables a new
// client shares, and the values an importer gave for fields that are
// computed. Its bill-to entries join it with the bill-to file's classes.
class ClientRecObj : public CtLookupRecObj {
public:
    explicit ClientRecObj(CtLookupFileObj* file = nullptr);
    ~ClientRecObj() override;
    // The stored fields, the note texts, the shared-client ids and the kept
    // import values; the receivable work values and the import switch stay.
    ClientRecObj& operator=(const ClientRecObj& other);

    // The defaults of a new client.
    void initializeRecord() override;
    // Clears the statement work fields and the receivable work values.
    void initStmtAndAR();
    bool hasLedgerRec();
    // The statement settings the billing settings give a new client; the
    // delivery of its bill-to entries joins them with the bill-to classes.
    void assignStmtFields(CtRecObj& settings);
    // Another client's statement settings.
    void assignStmtFields(ClientRecObj& other);

    // Whether a name is one of the computed address, phone, e-mail and web
    // fields an importer may give a value for, and the stored twin it maps to.
    static bool hasAltField(const std::string& name);
    static std::string altFieldName(const std::string& name);
    // An importer's values: those of computed fields and of Addr_No are kept
    // aside under the upper-case name, every other field is set at once.
    virtual std::string getImportField(const std::string& name);
    virtual void saveImportField(const std::string& name, const std::string& text);

    // The field rules of a client (codes 3 to 7), after the record model's.
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    // Every finding of the whole record goes into the list; true when none.
    bool validateRec(ErrListObj& errors) override;
    // Fills the codes a new client must not leave empty.
    bool preAddRecord(ErrListObj& errors) override;
    bool preUpdateRecord(int, int, int) override { return false; }

    // Empties the summary of the bill-to entries.
    void clearBillToSummary();

    // ---- the fields the client files read and write by name
    BaseFld& clientId();
    std::string name();
    std::string getContact();
    std::string getDesc();
    std::string getLocation();
    std::string getAlphaSearch();
    void setAlphaSearch(const std::string& text);
    BaseFld& fldDateOpen();
    BaseFld& fldCloseDate();
    BaseFld& fldAddrNo();
    BaseFld& fldAltWorkPhone();
    BaseFld& fldAltWorkFax();
    int16_t getPrimTkpr();
    int16_t getSecTkpr();
    int16_t getOrigTkpr();
    int16_t getCategory();
    void setPrimTkpr(int16_t value);
    void setSecTkpr(int16_t value);
    void setOrigTkpr(int16_t value);
    void setCategory(int16_t value);
    int32_t getFeeReferenceNum();
    int32_t getCostReferenceNum();
    int32_t getPymtReferenceNum();
    void setFeeReferenceNum(int32_t value);
    void setCostReferenceNum(int32_t value);
    void setPymtReferenceNum(int32_t value);
    void setFundReferenceNum(int32_t value);
    bool getTaskBasedBilling();
    void setTaskBasedBilling(bool on);
    bool isInactive();
    void setInactive(bool on);
    bool isSecureClient();
    void setSecureClient(bool on);
    bool isNonbillable();
    bool getQBIntegration();
    bool progressBilling();
    void setBillToCode(char code);
    char getBillToCode();
    void setDesc(const std::string& text);
    void setDateOpen(const DateFld& date);
    BaseFld& fldEmailAddrNo();
    BaseFld& fldPhoneSrc(int n);  // 1 to 4
    BaseFld& fldFundBalance();
    BaseFld& fldHourlyRate();
    BaseFld& fldAltHomePhone();
    BaseFld& fldAltCellularPhone();
    void setMainCoverClient(bool on);
    void setThresholdBilling(char code);
    void setResetBegNotes(bool on);
    void setResetEndNotes(bool on);
    void setQBIntegration(bool on);
    bool getFinanceCharge();
    void setFinanceCharge(bool on);
    int16_t getFinanceChargeDays();
    void setFinanceChargeDays(int16_t value);
    int16_t getFinanceChargeRate();
    void setFinanceChargeRate(int16_t value);
    int16_t getPymtAllocMethod();
    void setPymtAllocMethod(int16_t value);
    bool getRAByInvoice();
    void setRAByInvoice(bool on);
    bool getCombineMatters();
    void setCombineMatters(bool on);
    char getCoverStatment();
    char getTrustIntegration();
    char getFinchgAllocMethod();
    std::string getDraftStmtCodes();
    std::string getFinalStmtCodes();
    std::string getBillingFrequency();
    int16_t getBillingRateCode();
    void setBillingRateCode(int16_t value);
    char getDiscountType();
    char getLevelTypeCode();
    void setLevelTypeCode(char code);
    // The nine level rates and codes, i from 0 to 8.
    BaseFld& fldLevelHourlyRate(int i);
    int16_t getLevelCode(int i);
    void setLevelCode(int i, int16_t value);
    bool getPasswordProtectPdf();
    void setPasswordProtectPdf(bool on);
    std::string getPdfPassword();
    void setPdfPassword(const std::string& text);
    bool getOneTimeFundBill();
    void setStatementNum(int32_t value);
    void setFinStmtChanged(bool on);
    std::string getMisc1();
    std::string getMisc2();
    std::string getMisc3();
    // Name and Contact are contact keys, or free text for a secured client.
    void setNameLookups(bool secured);

    std::string noteN, noteI, noteB, noteE;
    // The summary of the bill-to entries as last read from the bill-to file.
    std::string billToName, billToDescription, billToAddr1, billToAddr2, billToAddr3, billToCity, billToState,
        billToCountry, billToZip;
    bool billToPrint = false, billToEmail = false;
    std::string billToEmailAddress, billToEmailTemplate, billToAttnLine;
    bool defaultPrint = false, defaultEmail = false;
    std::string defaultEmailAddress, defaultEmailTemplate, defaultAttnLine;
    BillToCollection billTo;
    MoneyFld arFees, arExpenses, arAdvances, arFinChg, arFeeTax, arExpTax, arAdvTax, progFees, progFeeTax;
    DateFld arStmtDate, lastPymtDate;
    MoneyFld unappliedPymt, lastPymtAmount;
    int32_t arStmtNumber = 0;
    int16_t arFeeTkpr = 0;
    ClientIdFld sharedRuleClientId, sharedFeeRateClientId, sharedCostRateClientId;
    bool importMode = false;
    std::map<std::string, std::string> importFields;
    std::array<MoneyFld, 100> trustBalances;

private:
    BaseFld& fld(const char* name, FldNoCache& cache);
};
