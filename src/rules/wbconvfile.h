// The conversion of the billing system's ISAM files. The manager lists the
// billing files in their fixed order and converts those present; six of them
// go through version-15 readers of their own, which rewrite the fields whose
// meaning version 16 changed: the client file (contacts in place of names and
// addresses), the ledger (payment link, packed write-off numbers), the
// archive (payment link and WIP numbers continuing the funds file's serial
// numbers), the funds file (application 'C' is now 'L'), the pre-bill
// tracking file (final bills, records without a client) and the merchant file
// (its payment-service password moves to the scrambled field of version 16).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"
#include "rules/convrun.h"

class ClientFileObj;
class ConvLog;
class KQCaseFileObj;

// The billing files that have a version-15 reader of their own.
enum class WBReader { None, Client, Ledger, Arch, StmtTrack, Merchant, Fund };

class WBConvManager : public ConvManager {
public:
    // run: what the run's earlier systems left (client web pages) and what the
    // client reader's contact pass fills; null gives the manager one of its
    // own. phoneFields: the contact phone field chosen for each of the four
    // custom phone labels (empty: the builder's own for that phone).
    WBConvManager(std::vector<std::string>* filesLeft, ConvLog* log, ConvRunState* run = nullptr,
                  std::array<std::string, 4> phoneFields = {});

    DefCompareResult convertFile(ConvTableRec& row) override;
    // Lists the billing files present; reads nothing but the settings and
    // changes no file on disk (the run lists the files before its backup).
    void buildFileTable() override;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override;
    void cleanup() override;

    // The reader of a base name: compared without case, but for the funds
    // file, whose name must match exactly.
    static WBReader readerFor(const std::string& name);

    ConvRunState& run() { return *run_; }
    const std::array<std::string, 4>& phoneFields() const { return phoneFields_; }

private:
    // A resumed run: the version-15 bill-to file set aside by an interrupted
    // client pass is deleted or left to come back, as the client file's copy
    // finished or not.
    void settleBilltoAside();

    ConvRunState ownRun_;
    ConvRunState* run_;
    std::array<std::string, 4> phoneFields_;
};

// Registers the billing manager in the conversion run's table of systems.
void registerBillingRules();

// Whether the data file of that name exists and the definition stored in it
// reads version 16 or later. Read without the file's class, which would
// write its own definition into a file still to be converted.
bool wbStoredAs16(const std::string& name);

// Splits a version-15 write-off's packed number into the statement number and
// the timekeeper number.
void splitWriteOffNumber(int32_t packed, int32_t* statement, int16_t* timekeeper);

// ---- client

class ClientRecObj15 : public ConvRecObj {
public:
    ClientRecObj15(FileDefObj& def, ConvRunState& run);
    ~ClientRecObj15() override;
    bool convert(CtRecObj* dest) override;

    // Open only when practice management is installed and its client file is
    // already in the version-16 layout, with its mirroring off.
    std::unique_ptr<KQCaseFileObj> kqCaseFile;

private:
    void updatePracticeTwin(CtRecObj& dest);
    ConvRunState& run_;
};

class ClientFileObj15 : public ConvFileObj {
public:
    ClientFileObj15(ConvTableRec* row, uint32_t flags, ConvRunState& run,
                    const std::array<std::string, 4>& phoneFields, ConvLog* log);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
    // The contact pass over the whole file, then the copy.
    void convert() override;

private:
    ConvRunState& run_;
    std::array<std::string, 4> phoneFields_;
    ConvLog* log_;
};

// ---- ledger, archive, funds

class LedgerRecObj15 : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override;
};

class LedgerFileObj15 : public ConvFileObj {
public:
    LedgerFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

class ArchRecObj15 : public ConvRecObj {
public:
    ArchRecObj15(FileDefObj& def, int32_t& counter) : ConvRecObj(def), counter_(counter) {}
    bool convert(CtRecObj* dest) override;

private:
    // The last archive sequence number handed out (the run's).
    int32_t& counter_;
};

class ArchFileObj15 : public ConvFileObj {
public:
    ArchFileObj15(ConvTableRec* row, uint32_t flags, int32_t& counter);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

// The highest number the archive's copy handed out, read from the converted
// archive file "w9arch"; 0 when it holds none or cannot be read.
int64_t highestArchNumber();

class FundRecObj15 : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override;
};

class FundFileObj15 : public ConvFileObj {
public:
    FundFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

// ---- pre-bill tracking, merchant

class StmtTrackRecObj15 : public ConvRecObj {
public:
    explicit StmtTrackRecObj15(FileDefObj& def);
    ~StmtTrackRecObj15() override;
    bool convert(CtRecObj* dest) override;

private:
    // The converted billing client file; null when there is none yet.
    std::unique_ptr<ClientFileObj> clientFile_;
};

class StmtTrackFileObj15 : public ConvFileObj {
public:
    StmtTrackFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

class MerchantRecObj15 : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override;
};

class MerchantFileObj15 : public ConvFileObj {
public:
    MerchantFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};
