// The firm file "hvfirm.dat": the one record that describes the firm using the
// suite (name, addresses, tax and state ids, phones, e-mail, web site). Its
// layout is a field definition of the record model, so the record is read and
// written field by field, but the file is a plain flat file: one record of
// 1381 bytes at offset 0, no file header, no record header, no index.
#pragma once

#include <cstdint>
#include <memory>

#include "files/datafile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class FirmFileDefObj : public FileDefObj {
public:
    void addFieldsIndexes() override;
};

// The program-wide definition, without a display name; laid out on first use.
FirmFileDefObj& firmFileDef();

class FirmRecObj : public CtRecObj {
public:
    explicit FirmRecObj(FileDefObj& def) : CtRecObj(def) {}
    // The whole buffer to zero bytes: the record has no header to keep.
    void initializeRecord() override;
};

class FirmFileObj : public DataFileObj {
public:
    // Opens "hvfirm.dat" with the flat-file open flags; the record is cleared
    // and nothing is read yet.
    explicit FirmFileObj(int32_t openFlags);
    ~FirmFileObj() override;

    FirmRecObj* firmRec() const { return firmRec_; }

    // Reads record 1 into the record when the file holds more than 9 bytes;
    // a shorter file leaves the record as it is.
    void readRecord();
    // Writes the record as record 1.
    void writeRecord();
    bool updateRecord() override;

private:
    FirmRecObj* firmRec_ = nullptr;  // owned through the flat file's record object
};
