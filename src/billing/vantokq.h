// The flat link file "vant_kq3.dta" that the practice-management product
// reads: while the billing settings link the two, every billing client added
// or changed is appended as one fixed-width line of 437 bytes (kind letter,
// id, name, description, address, timekeepers, category, contact, phones,
// miscellaneous texts, open and close dates, CR LF). Nothing here reads it
// back; the line count is the file size over the line length.
#pragma once

#include <cstdint>
#include <string>

#include "files/datafile.h"
#include "records/dateflds.h"
#include "records/idflds.h"

class ClientRecObj;

inline constexpr int32_t VANTO_KQ_LINE_LENGTH = 437;
inline constexpr const char* VANTO_KQ_FILE_NAME = "vant_kq3.dta";

class VantoKQRecObj : public MainRecObj {
public:
    VantoKQRecObj();

    // The values of a billing client.
    VantoKQRecObj& operator=(ClientRecObj& client);
    // The line from the values.
    void structToBuffer() override;
    // Eight characters MMDDYYYY (years below 70 in the 2000s), or blanks for
    // no date.
    static void dateConvert(char* dest, const DateFld& date);

    char kind = ' ';
    ClientIdFld clientId;
    std::string name, desc, addr1, addr2, addr3, city, state, zip;
    int16_t primTkpr = 0, secTkpr = 0, origTkpr = 0, category = 0;
    std::string contact, phone1, phone2, misc1, misc2, misc3;
    DateFld dateOpen, closeDate;
};

class VantoKQFileObj : public DataFileObj {
public:
    // -1: the flags 68.
    explicit VantoKQFileObj(int32_t openFlags);
    ~VantoKQFileObj() override;

    // The file holds no count: the count is the whole lines it holds.
    void recordCount(int32_t) override {}
    int32_t recordCount() override { return lofRecordCount(); }

    VantoKQRecObj* rec() const { return static_cast<VantoKQRecObj*>(recordObject()); }
};

// Appends the client's line of the kind ('A' added, 'C' changed) under the
// billing system's lock file.
void appendVantoKQLine(ClientRecObj& client, char kind);
