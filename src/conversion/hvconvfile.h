// The file and record objects that one row of a conversion manager's file
// table is converted through. ConvFileObj is the old data file opened with its
// old definition; by the row's comparison result it rewrites the definition in
// place, rebuilds the index, or creates the new file and copies every record
// into it. ConvRecObj copies one old record into a new one field by field,
// pairing the fields by name. The systems' version-15 readers derive from both.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/session.h"
#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/genericfile.h"

class ConvFileObj;
class ConvLog;
class DoubleFld;

// One row of the file table.
struct ConvTableRec {
    int aopNo = 0;     // practice management: the file's area
    int fileNo = 0;    // practice management: the file's number in its area
    std::string name;  // base name below the data folder, lower case, no extension
    // The name the old data and index files were moved to, once they were.
    std::optional<std::string> pTempName;
    // A replacement for the definition stored in the file, set by a system's
    // rules; null when the stored one is read.
    std::unique_ptr<FileDefObj> oldDef;
    // The version-16 definition. Both are given up once their working copies
    // are made: a row converts once.
    std::unique_ptr<FileDefObj> newDef;
    // While the row converts, the working copies of the old and the new
    // definition, owned by the conversion; null otherwise.
    FileDefObj* pOldDef = nullptr;
    FileDefObj* pNewDef = nullptr;
    DefCompareResult result = DEF_UNCHANGED;
    // Set once every record went into the new file and its indexes were
    // rebuilt: only then may the moved-aside old files go.
    bool copyDone = false;
    // Set once the file was opened for its conversion; a file that could not
    // be opened or moved aside is not converted.
    bool opened = false;
    std::unordered_map<std::string, std::string> fieldMap;  // free for the systems' rules
};

// The conversion log the files being converted write their messages to: the
// running manager's, set while it is the running one; null otherwise, and the
// messages then go nowhere.
extern ConvLog* gvConvFileLog;

// Called with the step's name after each step of a file's conversion that
// leaves its files on disk in a new state; null in the program. Tests end the
// process there to prove that the next run finishes the work.
extern void (*gvConvStepHook)(const char* step);
inline void convStepDone(const char* step) {
    if (gvConvStepHook) gvConvStepHook(step);
}

// Open flags of the conversion's files.
inline constexpr uint32_t CONV_OPEN_NO_LOOKUPS = 0x20000;
inline constexpr uint32_t CONV_OPEN_OLD = CT_OPEN_EXCLUSIVE | CONV_OPEN_NO_LOOKUPS;  // 0x20800
inline constexpr uint32_t CONV_OPEN_NEW = CONV_OPEN_OLD | CT_OPEN_DATA_ONLY;         // 0x28800

// The resource records a copied file takes along: types 65552 to 65561, number 1.
inline constexpr int32_t CONV_FIRST_RES_TYPE = 0x10010;
inline constexpr int32_t CONV_LAST_RES_TYPE = 0x10019;

// The header value that marks the new file of a copy once every record is in
// it (value 1). A run that finds the old data still moved aside keeps the new
// file only when it carries the mark.
inline constexpr int CONV_COPY_DONE_HEADER = 64;

// Generic opens share one definition per file name for the whole process. A
// file about to be converted must be read with the definition stored in it now,
// and a converted one with its new definition, so the shared copy of a name is
// dropped (never one that an open file still uses).
void convForgetGenericDef(const std::string& name);

// A file of a data file's pair found damaged, as the suite names it
// ("name.dat", "name.idx"), and why, in words.
struct ConvDamage {
    std::string file;
    std::string cause;
    std::string detail;  // the engine's account, for the log ("" for none)
    bool operator==(const ConvDamage&) const = default;
};

// Reads a closed data file (base name, suite path) and its index file whole
// through the engine's check (engine::Session::verify), before it is converted
// and after: each damaged file of the pair with its cause in *found. Answers
// the engine's answer: kOk once the check ran, else why the file could not be
// read (not there, in use by another program).
int convVerifyFile(const std::string& name, std::vector<ConvDamage>* found);
// The same for the pair its caller has just found on the disk (engine::Paths::forBase of the name).
int convVerifyFile(const std::string& name, const engine::Paths& paths, std::vector<ConvDamage>* found);

// After a rebuild that left records out of a unique index: each such record is
// a counted error in the conversion log naming the file and the key; the
// record itself stays in the data file. The file is open with its indexes.
// Returns the number of records found.
int64_t logRecordsLeftOut(CtFileObj& file, const std::string& name);

class ConvRecObj : public CtRecObj {
public:
    explicit ConvRecObj(FileDefObj& def);

    // Copies this (old) record into the destination by field name; false, doing
    // nothing, for a null destination. A reader returns false to leave a record out.
    virtual bool convert(CtRecObj* dest);

    std::map<int32_t, int32_t> fldNoMap;     // source field number -> destination field number
    std::map<int32_t, int32_t> oldAcctFlds;  // source fields of the old account type
    // The file whose records this object holds, for the log; null when detached.
    ConvFileObj* convFile = nullptr;

private:
    // How one paired field is copied: through its text (the general way), or,
    // where the text round trip is known to give a fixed function of the bytes,
    // straight from bytes to bytes (text, integers, amounts, numbers, dates).
    struct FieldMove {
        enum class Way { Text, Alpha, Bytes, Money, Number, Date };
        int32_t src = 0;
        int32_t dst = 0;
        Way way = Way::Text;
        size_t srcLength = 0;
        size_t dstLength = 0;
        int decimals = 0;  // a number's decimals in its text
        bool oldAccount = false;
        // Through the text: whether the destination is a party key, and the
        // source one too.
        bool dstParty = false;
        bool srcParty = false;
    };
    void buildPairing(const FileDefObj& dstDef);
    // The moves of every pair, made once for a destination record.
    void buildPlan(CtRecObj& dest);
    void copyByText(const FieldMove& move, BaseFld* s, BaseFld* d, CtRecObj* dest);
    // An amount or number without its text; false when only the text can tell.
    static bool copyNumber(const FieldMove& move, DoubleFld* s, DoubleFld* d);

    std::vector<FieldMove> plan_;
    const CtRecObj* planFor_ = nullptr;
    size_t planPairs_ = 0;
};

class ConvFileObj : public GenericCtFileObj {
public:
    // The row's new definition under its own name, or its old definition under
    // its temporary name when it has one.
    ConvFileObj(ConvTableRec* row, bool useNewDef, uint32_t flags);
    // The row's own name with the definition stored in the file.
    ConvFileObj(ConvTableRec* row, uint32_t flags);
    ~ConvFileObj() override;

    // The file the records are copied into: the row's new definition under its
    // name. A system's reader gives its own file class, so that each record goes
    // in through that class's add; the copy uses only what every file offers.
    virtual std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row);
    virtual void convert();
    // Closes the file, deletes its index file and binds it to the new definition,
    // ready for a rebuild of every index.
    void modifyIndex(FileDefObj* newDef);
    // Stores the record layout of a definition in the open file.
    void putDODA(const FileDefObj& def);
    // Whether the data file of that name is the new file of a copy that got
    // every record (it carries the mark of a finished copy) and reads whole:
    // a marked copy that fails its check is no reason to drop the old data.
    // *damaged (when given) tells a copy that does not read whole.
    static bool copyFinished(const std::string& name, bool* damaged = nullptr);

    ConvRecObj* convRec() const { return static_cast<ConvRecObj*>(rec_); }
    // A reader's own record object in place of the plain one.
    void setConvRec(std::unique_ptr<ConvRecObj> rec);
    // Records the last copy left out because the record converter declined them.
    int64_t declinedRecords() const { return declined_; }

    ConvTableRec* pConvRec = nullptr;

protected:
    void copyToNewFile();
    void rewriteDefinition();
    // The serial counter the new file is to keep, set in the commit that
    // marks the copy finished (a resume that finds the mark never comes back
    // to it): the higher of the old file's and the new one's, so numbers
    // handed out before stay used.
    virtual int64_t newFileSerial(CtFileObj& made, int64_t oldSerial, int64_t newSerial);
    // Set by a reader whose records' conversion writes other files: the copy
    // commits every open file before it marks itself finished.
    bool commitOthersBeforeMark_ = false;

private:
    std::string openedName_;
    int64_t declined_ = 0;
};
