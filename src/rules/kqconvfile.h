// The conversion of the practice-management files. The file table comes from
// the practice-management catalogue (plus the e-mail attachment stores and the
// two import files); every stored definition is merged with the program's
// before any data moves; each file is read through a version-15 reader of its
// own (client, contact, import files, any other catalogued file), and the
// client/contact cross-reference "KQSYSTEM\KQXREF" is rebuilt from every
// converted record. A version-15 catalogue also has its search indexes cleared.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"
#include "rules/contactbuild.h"
#include "rules/convrun.h"

class ConvLog;
class KQConvManager;
class KQFileListObj;
class KQImportDefinitionFileObj;
class KQRPXrefFileObj;
class KQRelPtyFileObj;

// What the manager and its readers share while one practice-management step
// runs; the manager owns it and hands it to every reader it makes.
struct KQConvContext {
    ConvLog* log = nullptr;
    KQConvManager* manager = nullptr;
    // The new cross-reference file, open while the manager converts.
    std::unique_ptr<KQRPXrefFileObj> xrefFile;
    // The converted contact file the cross-references look contacts up in;
    // closed until the contact file itself is converted.
    std::unique_ptr<KQRelPtyFileObj> relPtyFile;
    // The new name of the contact file's old "Email_Address" when the merge
    // renamed it; empty otherwise.
    std::string emailFieldName;
    // The contact builder's results by old client-record sequence number.
    RelPtyNameMap clientNameMap;
    RelPtyNameMap contactNameMap;
    // The number the next corrupt-record dump tries first.
    int corruptCount = 0;
    // On a resume: true for a file the interrupted run made (ConvRunState).
    std::function<bool(const std::string&)> madeByRun;
    // Upper-case client id -> web page, for the billing client reader later in
    // the run; null when the run keeps none.
    std::map<std::string, std::string>* clientWebPages = nullptr;
    // The contact phone fields chosen for the phone labels 1 to 4 (empty:
    // "Work_Phone", "Home_Phone", "Work_Fax", "Cellular_Phone").
    std::array<std::string, 4> phoneFields;
};

class KQConvManager : public ConvManager {
public:
    // run and indexesCleared may be null.
    KQConvManager(std::vector<std::string>* filesLeft, ConvLog* log, ConvRunState* run = nullptr,
                  const std::array<std::string, 4>& phoneFields = {}, bool* indexesCleared = nullptr);
    ~KQConvManager() override;

    void convert() override;
    // Lists the files; changes nothing on disk, so the run may list before
    // its backup.
    void buildFileTable() override;
    DefCompareResult convertFile(ConvTableRec& row) override;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override;
    void cleanup() override;

    // Writes the cross-reference records of one converted record and makes
    // its contact fields lookups (free text for a secured client's name and
    // contact); true when the record changed and must be stored again.
    bool updateXref(CtRecObj* record, int aopNo, int fileNo);
    // The definition merge and renames over the finished table.
    void renameFieldsAndIndexes();

    KQConvContext& context() { return ctx_; }

private:
    // A resume whose interrupted run converted the whole system (its
    // catalogue marked): nothing of it is converted again, so that the
    // cross-references keep what later systems added to them, and billing
    // still gets each client's web page.
    void keepConvertedRun();
    // Steps through a converted file that was not copied for its
    // cross-references.
    void stepForXref(ConvTableRec& row, DefCompareResult result);
    // Once every contact is in the contact file (the client pass done, or no
    // client file to come): the contacts' e-mail cross-references, made
    // afresh in one pass in the contacts' own order.
    void writeEmailXrefs();
    static void forgetCatalogueDef(int aopNo, int fileNo);

    KQConvContext ctx_;
    bool* indexesCleared_ = nullptr;
    // Set by convert once it moved "hvemxref" aside: the listing still
    // takes it out of the files left to convert.
    bool hadEmailXref_ = false;
};

// Registers the practice-management manager in the run's table of systems.
void registerPracticeRules();

// The attachment store layout of the KQArc files.
class StoreDataFileDefObj : public FileDefObj {
public:
    StoreDataFileDefObj();
    void addFieldsIndexes() override;
};

// A spelled-out US state or territory in a field longer than 4 becomes its
// two-letter code in dest; any other text of 4 or more characters its first
// three; a shorter text, or one from a short field, is copied as it is.
void fixLongState(BaseFld& source, BaseFld& dest);
// The same rule on a text and the source field's length.
std::string longStateCode(const std::string& text, int32_t sourceLength);

// ---- readers

// Any catalogued file: a record with the sequence number -1 is dumped to
// "corruptNNN.txt" and left out; every copied record gets its cross-references.
class KQConvRecObj : public ConvRecObj {
public:
    KQConvRecObj(FileDefObj& def, ConvTableRec* row, KQConvContext* ctx);
    bool convert(CtRecObj* dest) override;

protected:
    // The copy by field name with the corrupt-record test.
    bool copyChecked(CtRecObj* dest);

    ConvTableRec* row_;
    KQConvContext* ctx_;
};

class KQConvFileObj : public ConvFileObj {
public:
    KQConvFileObj(ConvTableRec* row, bool useNewDef, uint32_t flags, KQConvContext* ctx);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;

protected:
    int64_t newFileSerial(CtFileObj& made, int64_t oldSerial, int64_t newSerial) override;
    // Creates the new file under the row's new definition and closes it
    // again, so that a practice file class opens it.
    bool makeNewFile(ConvTableRec* row);
    KQConvContext* ctx_;
};

// The client file: the contact builder first, then each client with its
// links to its contacts and its old address and phones in the Alt_ fields.
class KQCaseRecObj15 : public KQConvRecObj {
public:
    using KQConvRecObj::KQConvRecObj;
    bool convert(CtRecObj* dest) override;
};

class KQCaseFileObj15 : public KQConvFileObj {
public:
    KQCaseFileObj15(ConvTableRec* row, uint32_t flags, KQConvContext* ctx);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
    void convert() override;
};

// The contact file: address blocks, phone extensions, organisations and the
// renamed e-mail field.
class KQRelPtyRecObj15 : public KQConvRecObj {
public:
    using KQConvRecObj::KQConvRecObj;
    bool convert(CtRecObj* dest) override;
};

class KQRelPtyFileObj15 : public KQConvFileObj {
public:
    KQRelPtyFileObj15(ConvTableRec* row, uint32_t flags, KQConvContext* ctx);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

// Splits a multi-line field into three line fields (parts after the third
// are dropped, with a truncation line).
void parseAltAddressBlock(CtRecObj& record, const char* block, const char* line1, const char* line2,
                          const char* line3);
// Keeps a converted client's web page (the given one, else its Alt_Web_Page)
// under its upper-case client id for billing's client reader; an empty page
// is not kept.
void keepClientWebPage(CtRecObj& client, std::map<std::string, std::string>& pages, std::string page = {});

// An error line when text is longer than maximum.
void warnFieldTruncated(const std::string& text, size_t maximum, const std::string& sourceField,
                        const std::string& targetField, const std::string& key);

// The import definitions: only numbers above 1000 are carried.
class KQImportDefinitionRecObj15 : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override;
};

class KQImportDefinitionFileObj15 : public ConvFileObj {
public:
    KQImportDefinitionFileObj15(ConvTableRec* row, uint32_t flags);
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;
};

// The import field maps: those of carried definitions, their targets in the
// client and contact files renamed.
class KQImportFmRecObj15 : public ConvRecObj {
public:
    KQImportFmRecObj15(FileDefObj& def, KQImportDefinitionFileObj* definitions);
    bool convert(CtRecObj* dest) override;

private:
    KQImportDefinitionFileObj* definitions_;
};

class KQImportFmFileObj15 : public ConvFileObj {
public:
    KQImportFmFileObj15(ConvTableRec* row, uint32_t flags);
    ~KQImportFmFileObj15() override;
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override;

private:
    std::unique_ptr<KQImportDefinitionFileObj> definitions_;
};

// The new name of an import map's target field in the client (fileNo 0) or
// contact (fileNo 6) file; the name itself when it keeps it.
std::string kqImportTargetName(int fileNo, const std::string& target);
