// The conversion of accounts payable and of trust accounting. Payables: its
// nine data files, the bank file always record by record (every bank leaves
// with the L1572 check form off) and the invoices through a reader that
// fills each payee from its vendor; then the vendor ranges of the report
// definitions. Trust: its six files by the engine's own rules.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"

class ConvLog;
class InvoiceRecObj;
class MiscVendorFileObj;
class VendorFileObj;

// A manager whose rows are listed (before the backup) without touching
// anything on disk; what an interrupted run left of a file is finished only
// when the files are converted.
class ListingConvManager : public ConvManager {
public:
    using ConvManager::ConvManager;
    void addTableRec(const std::string& name, std::unique_ptr<FileDefObj> newDef, int aopNo = -1,
                     int fileNo = -1) override;
    void convert() override;

protected:
    bool converting_ = false;
};

class APConvManager : public ListingConvManager {
public:
    APConvManager(std::vector<std::string>* filesLeft, ConvLog* log);
    void buildFileTable() override;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override;
    void convert() override;
};

class APBankRecObj15 : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override;
};

class APBankFileObj15 : public ConvFileObj {
public:
    APBankFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

class InvoiceRecObj15 : public ConvRecObj {
public:
    explicit InvoiceRecObj15(FileDefObj& def);
    ~InvoiceRecObj15() override;
    bool convert(CtRecObj* dest) override;
    // Fills the new invoice's payee address from its miscellaneous vendor;
    // false, the address emptied, when the invoice names none that is on file.
    bool readMiscAddress(InvoiceRecObj& dest);

    std::unique_ptr<VendorFileObj> vendors;
    std::unique_ptr<MiscVendorFileObj> miscVendors;
};

class InvoiceFileObj15 : public ConvFileObj {
public:
    InvoiceFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

class TRConvManager : public ListingConvManager {
public:
    TRConvManager(std::vector<std::string>* filesLeft, ConvLog* log);
    void buildFileTable() override;
};
