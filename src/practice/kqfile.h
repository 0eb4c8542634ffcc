// The framework of every practice-management data file: the definition base
// (KQFileDefObj), the open-file base (KQFileObj) with the side files it keeps in
// step on every add, update and delete (record history "KQSYSTEM\KQAUDIT",
// contact cross-reference "KQSYSTEM\KQXREF", the suite's e-mail
// cross-reference, the conflict indexes), the record header flags of secured
// and inactive clients, the visibility of secured clients' records, and the
// factory that opens any catalogued file by (area of practice, file number).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/syncfile.h"

class EmailXRefFileObj;
class KQAuditFileObj;
class KQFileObj;
class KQRPXrefFileObj;
class KQRecObj;
class SecureClientCache;

// The shipped files of area 0 by number, and the suite's user file.
enum KQFileNo : int32_t {
    KQ_FILE_CLIENT = 0,
    KQ_FILE_JRNL = 1,
    KQ_FILE_CAL = 2,
    KQ_FILE_DOCMGT = 3,
    KQ_FILE_FEE = 4,
    KQ_FILE_COST = 5,
    KQ_FILE_RELATE = 6,
    KQ_FILE_CALCOD = 7,
    KQ_FILE_EMPL = 8,
    KQ_FILE_CAT = 9,
    KQ_FILE_TCODE = 10,
    KQ_FILE_TBCODE = 11,
    KQ_FILE_LOC = 12,
    KQ_FILE_MACRO = 13,
    KQ_FILE_SECCAS = 14,
    KQ_FILE_RELLNK = 15,
    KQ_FILE_AUDIT = 16,
    KQ_FILE_ENOTE = 17,
    KQ_FILE_WKFLOW = 18,
    KQ_FILE_BILLTO = 19,
    KQ_FILE_OLLOG = 20,
    KQ_FILE_USER = 1024,
};

// Open flags of the practice-management files, beside the record layer's.
enum KQOpenFlags : uint32_t {
    KQ_OPEN_RAW = 0x2000,        // no record object and no side files
    KQ_OPEN_QUIET = 0x4000,      // failures stay in the file's error code
    KQ_OPEN_DATA_ONLY = 0x8000,  // maintenance opens the record layer interprets
    KQ_OPEN_OWN_SEQNO = 0x10000,
    KQ_OPEN_NO_SIDE_FILES = 0x20000,  // no history, cross-reference or e-mail files
    KQ_OPEN_OWN_RECORD = 0x40000,     // the derived class makes the record object
    KQ_OPEN_NO_SYNC = 0x80000,        // opened without mirroring of its own
};

// Catalogue flag bits of a file item.
enum KQCatalogFlag : int32_t {
    KQ_CAT_SYSTEM = 0x1,
    KQ_CAT_CLIENT = 0x2,
    KQ_CAT_CALENDAR = 0x4,
    KQ_CAT_LOOKUP = 0x8,
    KQ_CAT_CLIENT_DEPENDENT = 0x10,
    KQ_CAT_SYSTEM_LOOKUP = 0x9,  // exactly these two bits
};

// Record header flags of practice-management records.
inline constexpr int32_t KQ_HDR_SECURE_CLIENT = 0x1;
inline constexpr int32_t KQ_HDR_INACTIVE_CLIENT = 0x2;

// The calendar field the GroupWise link keeps an entry's start date in.
inline constexpr const char* KQ_GW_START_DATE_FIELD = "GW_Start_Date";

// Audit modes of a file object.
enum KQAuditMode : int32_t { KQ_AUDIT_HISTORY = 0, KQ_AUDIT_CHANGE_LOG = 1, KQ_AUDIT_NONE = 2 };

// The definition base of the practice-management files: records carry the
// extended header, and the definition is marked as this system's.
class KQFileDefObj : public CtLookupFileDefObj {
public:
    explicit KQFileDefObj(bool selfLookup);

    // The practice-management evaluator of computed fields; none until the
    // expression symbols install their maker.
    std::unique_ptr<CtRecEvaluator> createEzEval() override;
    // The file holding the codes of a lookup type, opened with the flags that
    // `extra` points at (an int32_t; none: 0); null for a number outside area
    // 0's files, for a type without a file here, or for a file that did not open.
    CtLookupFileObj* openLUFile(int32_t type, int32_t lookupNo, void* extra) override;
    // The catalogue's definition of the file openLUFile opens for the type.
    FileDefObj* getLUFileDef(int32_t type, int32_t lookupNo) override;
};

// The maker of the practice-management evaluator, installed by the expression
// symbols; returns the one installed before.
using KQEzEvalMaker = std::unique_ptr<CtRecEvaluator> (*)();
KQEzEvalMaker setKQEzEvalMaker(KQEzEvalMaker maker);

// Conflict-index upkeep after an add (previous null) or an update.
class KQConflictUpdater {
public:
    virtual ~KQConflictUpdater() = default;
    virtual void updateConflictIndexFiles(KQFileObj& file, CtRecObj* previous) = 0;
};
// Installed by the conflict-index module; without one no upkeep is done.
using KQConflictUpdaterMaker = std::unique_ptr<KQConflictUpdater> (*)();
KQConflictUpdaterMaker setKQConflictUpdaterMaker(KQConflictUpdaterMaker maker);

// The secured-client cache that decides which secured clients' records a user
// sees; without one such records are hidden from every user who is not
// privileged. Returns the one installed before.
SecureClientCache* setKQSecureClientCache(SecureClientCache* cache);
SecureClientCache* kqSecureClientCache();

// Opens any catalogued file; the caller owns the result. Null when the number
// has no file class here.
std::unique_ptr<CtFileObj> newKQFileObj(int32_t aopNo, int32_t fileNo, uint32_t openFlags);

class KQFileObj : public SyncFileObj {
public:
    KQFileObj(int32_t aopNo, int32_t fileNo, uint32_t openFlags);
    ~KQFileObj() override;

    CtFileObj* clone(uint32_t flags) override;
    bool addRecordPF() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    bool deleteRecord() override;
    std::string getFilterHeader() override;
    bool isRecordLocked(int mode) override { return CtFileObj::isRecordLocked(mode); }
    bool isValidRecord() override;
    bool checkSyncOp() override { return true; }
    void checkAuditFileSize() override;
    bool addRecord() override;
    void getSyncKey(std::string* key) override;
    int syncKeyCompare(const uint8_t* a, const uint8_t* b) override;
    bool specialUpdateSync() override { return true; }
    bool spcNewRecord() override { return true; }
    void doCUSyncHelper() override {}

    // Keeps the contact cross-reference in step with the current record: type
    // 0 after an add, 1 after an update, 2 before a delete. With a file given
    // the entries are rebuilt into it.
    virtual void updateXref(int type, KQRPXrefFileObj* xref = nullptr, CtFileObj* rpFile = nullptr);
    virtual void onImportAddFail() {}
    // The "|"-separated fields that name the record in the e-mail
    // cross-reference; the client and contact files give theirs.
    virtual std::string getEmailKeyList() { return {}; }

    void setHdrFlags(CtRecObj* record = nullptr);
    // Type 1 add, 2 update, 3 delete.
    void updateEmailXRefFile(int type);
    void setAuditMode(int mode);
    int mirSeqNoCount();
    std::string RPCatList();
    void RPCatList(const std::string& text);
    static bool isFldForSecureClient(int32_t aopNo, int32_t fileNo, CtRecObj& record, const FldDefObj& fld);

    KQRecObj* kqRec() const;
    int32_t aopNo() const { return aopNo_; }
    int32_t fileNo() const { return fileNo_; }
    int32_t auditMode() const { return auditMode_; }
    bool noSyncSw() const { return noSyncSw_; }
    const std::string& aopName() const { return aopName_; }
    const std::string& kqFileName() const { return fileName_; }
    const std::string& fileTitle() const { return fileTitle_; }
    KQAuditFileObj* auditFile() const { return auditFile_.get(); }
    KQRPXrefFileObj* xrefFile() const { return xrefFile_.get(); }
    EmailXRefFileObj* emailXrefFile() const { return emailXrefFile_.get(); }

    // The contact-category link file, kept by the contact file's class.
    std::unique_ptr<CtFileObj> relLinkFile;
    // After a quiet open that failed: what failed to open (the side file's title).
    std::string errText;

protected:
    // For a derived class that makes its own record (open flag 0x40000).
    void setRecord(std::unique_ptr<KQRecObj> record);

private:
    void openSideFiles(uint32_t openFlags);
    bool sideFileFailed(CtFileObj& side);

    std::unique_ptr<KQConflictUpdater> conflictUpdater_;
    std::unique_ptr<KQRPXrefFileObj> xrefFile_;
    std::unique_ptr<EmailXRefFileObj> emailXrefFile_;
    int32_t auditMode_ = KQ_AUDIT_NONE;
    int32_t aopNo_ = 0;
    int32_t fileNo_ = 0;
    bool noSyncSw_ = false;
    std::unique_ptr<KQAuditFileObj> auditFile_;
    std::string aopName_;
    std::string fileName_;
    std::string fileTitle_;
    std::unique_ptr<KQRecObj> record_;
    // Work records kept between changes, each for the definition it was made
    // for: making one builds its evaluator and lookups, which costs more than
    // the change itself in a run of adds.
    std::unique_ptr<KQRecObj> xrefSource_;
    std::unique_ptr<KQRecObj> storedBefore_;
    // The work record for def_, made anew when the definition changed.
    KQRecObj& workRecord(std::unique_ptr<KQRecObj>& kept);
};
