// The settings file "hvconfig": one record per stored setting of the data
// folder, shared by every user of it. A record names its setting by scope,
// holding folder and name (the index), tells folders of the same name apart by
// the holding folder's full path, and keeps the value as text with a code
// that says how to read it. The settings nodes (gupoexnode.h) find, read and
// write these records; a few other parts of the suite add records of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"
#include "settings/gupotypes.h"

// How VALUE is to be read (VAL_TYPE); also the type code of a settings node.
// GUPO_FOLDER (a folder's child list), GUPO_STRING, GUPO_BOOL ("1" or "0") and
// GUPO_INT ("%d") are the codes of gupotypes.h.
enum GupoValType : int16_t {
    GUPO_DWORD = 4,  // "%lu"
    GUPO_CHAR = 5,   // "%c"
    GUPO_SHORT = 6,  // "%hd"
};

// FOLDER and NAME keep at most this many characters, without trailing blanks.
inline constexpr size_t GUPO_MAX_NAME = 31;

class GupoExFileDefObj : public FileDefObj {
public:
    GupoExFileDefObj();
    void addFieldsIndexes() override;
    // The stored definition carries the length attributes the fields were
    // declared with (0 for SCOPE, 32 for the others), as the suite's other
    // programs store it; the layout keeps the widths the types give.
    void writeDefToFile(DefResourceFile& file) override;
};

// The program-wide definition, display name "Configuration".
GupoExFileDefObj& gupoExFileDef();

class GupoExRecObj : public CtRecObj {
public:
    explicit GupoExRecObj(FileDefObj& def) : CtRecObj(def) {}

    // True and the value stored when VAL_TYPE is the type's code (a text also
    // reads a folder's child list); false and the value untouched otherwise. A
    // bool reads only "1" and "0".
    template <class T>
    bool getVal(T& value);

    // Each sets VAL_TYPE and VALUE together.
    void setStringVal(const std::string& text);
    void setBoolVal(bool flag);
    void setIntVal(int32_t value);
    void setDWordVal(uint32_t value);
    void setCharVal(char c);
    void setShortVal(int16_t value);
    // The text under any VAL_TYPE (the folders store their child list with 0).
    void setTextVal(const std::string& text, int16_t valType);

    int16_t getScope();
    void setScope(int16_t scope);
    std::string getFolder();
    void setFolder(const std::string& text);
    std::string getName();
    void setName(const std::string& text);
    std::string getPath();
    void setPath(const std::string& text);
    int16_t getValType();
    void setValType(int16_t valType);
    std::string getValue();
    void setOffline(bool flag);

private:
    void setValue(const std::string& text);
};

template <>
bool GupoExRecObj::getVal<std::string>(std::string& value);
template <>
bool GupoExRecObj::getVal<bool>(bool& value);
template <>
bool GupoExRecObj::getVal<int32_t>(int32_t& value);
template <>
bool GupoExRecObj::getVal<uint32_t>(uint32_t& value);
template <>
bool GupoExRecObj::getVal<char>(char& value);
template <>
bool GupoExRecObj::getVal<int16_t>(int16_t& value);

class GupoExFileObj : public CtFileObj {
public:
    // Opens "hvconfig" of the data folder, created on first use. With the quiet
    // flag (CT_OPEN_TOLERANT_FLAG) a failed open leaves its error for the caller
    // and no record object; otherwise it is the record layer's file error.
    explicit GupoExFileObj(uint32_t flags = 0);
    ~GupoExFileObj() override;

    GupoExRecObj* gupoRec() const { return record_.get(); }

private:
    std::unique_ptr<GupoExRecObj> record_;
};
