// The shape every payables file shares (and the trust bank files with it): a
// layout given as tables, one program-wide definition per file built from it on
// first use, a record whose fields are reached by name, and an open-file class
// that opens the file under its base name and makes its record object. None of
// these files is mirrored or audited.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/deftable.h"
#include "records/filedef.h"

class DateFld;

// The layout of one file: base name, title, fields and indexes in order.
struct APFileLayout {
    const char* baseName;
    const char* title;
    std::span<const FldRow> fields;
    std::span<const IdxRow> indexes;
};

class APFileDefObj : public FileDefObj {
public:
    explicit APFileDefObj(const APFileLayout& layout);
    // Builds the fields and indexes from the layout's tables.
    void addFieldsIndexes() override;
    const APFileLayout& layout() const { return layout_; }

private:
    const APFileLayout& layout_;
};

// A record of one of these files: fields by name (ignoring case), each name's
// field number kept after its first look-up.
class APRecObj : public CtRecObj {
public:
    explicit APRecObj(FileDefObj& def) : CtRecObj(def) {}

    BaseFld& fld(const char* name);
    std::string text(const char* name);
    void setText(const char* name, const std::string& text);
    int16_t getShort(const char* name);
    void setShort(const char* name, int16_t value);
    int32_t getLong(const char* name);
    void setLong(const char* name, int32_t value);
    double getMoney(const char* name);
    // Rounded to cents.
    void setMoney(const char* name, double value);
    char getChar(const char* name);
    void setChar(const char* name, char c);
    bool getBool(const char* name);
    void setBool(const char* name, bool on);
    DateFld& date(const char* name);

private:
    std::unordered_map<std::string, FldNoCache> cache_;
};

// The open-file base: the derived constructor calls open().
class APFileObj : public CtFileObj {
public:
    ~APFileObj() override;
    APRecObj* apRec() const { return static_cast<APRecObj*>(rec_); }
    // Opened data-only (as the conversion creates and fills the file): such a
    // file object reaches no other file, and its adds and deletes are plain.
    bool dataOnly() const { return (openFlags() & CT_OPEN_DATA_ONLY) != 0; }

protected:
    APFileObj() = default;
    // Points the file at its definition and opens it under the layout's base
    // name; unless a tolerant open failed, the record object is attached.
    void open(APFileDefObj& def, uint32_t flags, std::unique_ptr<APRecObj> record);
};

// The key of a record's sequence number, as an "Entry Order" segment or a
// sequence-number field holds it.
std::string seqNoKey(uint32_t seqNo);

// The payables files, in the order the conversion lists them.
enum class APF : int {
    Vendor,
    MiscVendor,
    Invoice,
    InvGL,
    Bank,
    VoidChk,
    Recur,
    RecurGL,
    Verif,
    Cost,
    Count
};

struct APFileRow {
    APF id;
    const APFileLayout& layout;
    APFileDefObj& (*def)();  // the program's definition, laid out
    // Opens the file through its class with no primary file; null for a file
    // that is only defined.
    std::unique_ptr<APFileObj> (*open)(uint32_t flags);
};

std::span<const APFileRow> apFileRows();
const APFileRow& apFileRow(APF id);
// The row of a base name (compared without case), or null.
const APFileRow* findAPFile(const std::string& baseName);
