// The practice-management side of mirroring with billing (KQFileManager: who
// this system is, its partner, the audit files of failed mirror updates, the
// mirrored files and how to open one), and the files that keep the user's
// import definitions: "kqsystem\KQIMPDFN" and "kqsystem\KQIMPTFM".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/auditfile.h"
#include "records/syncfile.h"

class KQFileManager : public SysFileManager {
public:
    KQFileManager();

    // The 13 mirrored files; the count.
    int getFileList(std::vector<std::string>* names) override;
    // The mirrored file of that name (a file of area 0; "KQTIMER" is the
    // journal), opened without mirroring of its own; null when the catalogue
    // has no such file or it is not a mirrored file class.
    std::unique_ptr<SyncFileObj> openFile(const std::string& mirrorId, uint32_t flags);
    // The same by file number of area 0.
    CtFileObj* openFile(int32_t fileNo, uint32_t flags) override;
    // The audit definition of mirror slot 0 or 1.
    FileDefObj* getAuditFileDef(int index) override;
};

// The one file manager of the practice-management system.
KQFileManager& kqFileManager();

class KQImportDefinitionFileDefObj : public FileDefObj {
public:
    KQImportDefinitionFileDefObj();
    void addFieldsIndexes() override;
};

class KQImportDefinitionRecObj : public CtRecObj {
public:
    explicit KQImportDefinitionRecObj(FileDefObj& def) : CtRecObj(def) {}
};

class KQImportDefinitionFileObj : public CtFileObj {
public:
    explicit KQImportDefinitionFileObj(uint32_t openFlags);
    ~KQImportDefinitionFileObj() override;

private:
    std::unique_ptr<KQImportDefinitionRecObj> record_;
};

class KQImportFmFileDefObj : public FileDefObj {
public:
    KQImportFmFileDefObj();
    void addFieldsIndexes() override;
};

class KQImportFmRecObj : public CtRecObj {
public:
    explicit KQImportFmRecObj(FileDefObj& def) : CtRecObj(def) {}
};

class KQImportFmFileObj : public CtFileObj {
public:
    explicit KQImportFmFileObj(uint32_t openFlags);
    ~KQImportFmFileObj() override;

private:
    std::unique_ptr<KQImportFmRecObj> record_;
};

KQImportDefinitionFileDefObj& kqImportDefinitionFileDef();
KQImportFmFileDefObj& kqImportFmFileDef();
