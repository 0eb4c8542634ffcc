// The conversion of the general ledger: for each client of the client list,
// its eight data files, its two report-configuration files and its report
// definitions, then its log stamped "HVIV16". The stamp comes last and only
// when every file of the client converted completely, so a client that a run
// did not finish keeps its old mark and the next run converts what is left.
// In its reduced form (payables converted without the general ledger) the
// files are named from the one client's folder, or without a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"
#include "files/datafile.h"

class ConvLog;
struct ConvRunState;

class GLConvManager : public ConvManager {
public:
    GLConvManager(std::vector<std::string>* filesLeft, ConvLog* log, bool payablesOnly = false);

    // Names the row after the current client's folder.
    void addTableRec(const std::string& name, std::unique_ptr<FileDefObj> newDef, int aopNo = -1,
                     int fileNo = -1) override;
    // While converting: the current client's eight files. Otherwise (the run
    // listing its files before the backup) the files of every client, found
    // without changing anything on disk.
    void buildFileTable() override;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override;
    // No closing line: each client has its own.
    void cleanup() override {}
    void convert() override;

    // The current client's "K9ASCCFG.DAT" and "K9PENCFG.DAT" from their
    // 120-byte form to the 270-byte one; false when one could not be replaced.
    bool convertConfigFiles();

    bool payablesOnlyMode = false;
    // The run's state (may be null): a resume tells the clients converted
    // before the run it resumes from those it finished.
    void setRunState(const ConvRunState* run) { run_ = run; }

private:
    const ConvRunState* run_ = nullptr;
    bool converting_ = false;
    std::string listPrefix_;
};

// The journal's reader: the copy goes in through the journal file itself.
class JournalFileObj15 : public ConvFileObj {
public:
    JournalFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

// The version-15 report configuration: one 120-byte record.
//    0  60  text, blank-padded
//   60   2  number, two digits
//   62   1  digit
//   63  57  blanks
inline constexpr int32_t GL_REPORT_CONFIG_LENGTH_15 = 120;

class ConfigRecObj15 : public MainRecObj {
public:
    ConfigRecObj15() : MainRecObj(GL_REPORT_CONFIG_LENGTH_15) {}
    void bufferToStruct() override;
    void structToBuffer() override;

    std::string text;  // at most 60 characters
    int16_t number = 0;
    int16_t digit = 0;
};

class ConfigFileObj15 : public DataFileObj {
public:
    ConfigFileObj15(const std::string& fileName, int32_t openFlags);
    // 1 when the file is exactly one record long.
    int32_t recordCount() override;
    void recordCount(int32_t) override {}
    std::string lockFileName() const override { return "gllock.dat"; }
    ConfigRecObj15* rec() const { return static_cast<ConfigRecObj15*>(recordObject()); }
};

// Registers the general ledger's, the payables' and the trust accounts'
// managers in the conversion run's table of systems.
void registerLedgerRules();
