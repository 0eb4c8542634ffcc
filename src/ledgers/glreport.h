// The report-configuration files of a general-ledger client ("K9ASCCFG.DAT"
// and "K9PENCFG.DAT" in its folder): one 270-byte record, no header.
//   0    2  number, two zero-padded digits
//   2    1  digit
//   3  267  text, blank-padded
#pragma once

#include <cstdint>
#include <string>

#include "files/datafile.h"

inline constexpr int32_t GL_REPORT_CONFIG_LENGTH = 270;

class ConfigRecObj : public MainRecObj {
public:
    ConfigRecObj() : MainRecObj(GL_REPORT_CONFIG_LENGTH) {}
    void bufferToStruct() override;
    void structToBuffer() override;

    int16_t number = 0;
    int16_t digit = 0;
    std::string text;  // at most 267 characters
};

class ConfigFileObj : public DataFileObj {
public:
    // `fileName` is the full name, built by the caller from the client's folder.
    ConfigFileObj(const std::string& fileName, int32_t openFlags);

    // 1 when the file is exactly one record long, 0 otherwise.
    int32_t recordCount() override;
    void recordCount(int32_t) override {}
    std::string lockFileName() const override { return "gllock.dat"; }

    ConfigRecObj* rec() const { return static_cast<ConfigRecObj*>(recordObject()); }
};
