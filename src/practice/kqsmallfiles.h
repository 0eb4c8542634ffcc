// Three practice-management files with few rules of their own: the document
// history "KQDOCMGT" (documents generated per client, searchable by bare
// document name), the eNote file "KQENOTE" (users' internal messages, one copy
// per mailbox) and the Outlook sync log "KQOLLOG" (one record per action of an
// Outlook synchronisation run).
#pragma once

#include <cstdint>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

// ---- document history
class KQDocHistFileDefObj : public KQFileDefObj {
public:
    KQDocHistFileDefObj();
    void addFieldsIndexes() override;
};

class KQDocHistFileObj : public KQFileObj {
public:
    explicit KQDocHistFileObj(uint32_t openFlags);
    bool addRecordPF() override;
    bool addRecord() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
};

// The name and extension of a path, whichever separator it uses ("\", "/",
// or a drive "X:").
std::string kqDocFileName(const std::string& path);

// ---- eNote
class KQIMFileDefObj : public KQFileDefObj {
public:
    KQIMFileDefObj();
    void addFieldsIndexes() override;
};

class KQIMFileObj : public KQFileObj {
public:
    explicit KQIMFileObj(uint32_t openFlags);
    bool addRecordPF() override;
    bool addRecord() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    bool isValidRecord() override;
    // No message of the user's (ignoring case) in the file.
    virtual bool userNeverEnoted(const std::string& userId);
    // Adds the welcome message to the user's mailbox.
    virtual bool createPromoEnote(const std::string& userId);
};

// The welcome message a user's first eNote carries.
std::string kqPromoEnoteText();

// ---- Outlook sync log
class KQOLLogFileDefObj : public KQFileDefObj {
public:
    KQOLLogFileDefObj();
    void addFieldsIndexes() override;
};

inline constexpr int32_t KQ_OLLOG_RES_TYPE = 65561;

class KQOLLogFileObj : public KQFileObj {
public:
    explicit KQOLLogFileObj(uint32_t openFlags);
    bool isRecordLocked(int mode) override { return CtFileObj::isRecordLocked(mode); }
    bool isValidRecord() override;
};
