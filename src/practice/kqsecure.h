// Three code files of the system area that billing keeps copies of: locations
// "KQLOC", text macros "KQMACRO" and the secure-client pairs "KQSECCAS" (for
// each secured client, one record per user allowed to see it).
#pragma once

#include <cstdint>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

class ClientIdFld;

class KQLocFileDefObj : public KQFileDefObj {
public:
    KQLocFileDefObj();
    void addFieldsIndexes() override;
};

class KQTextMacroFileDefObj : public KQFileDefObj {
public:
    KQTextMacroFileDefObj();
    void addFieldsIndexes() override;
};

class KQSecCaseFileDefObj : public KQFileDefObj {
public:
    KQSecCaseFileDefObj();
    void addFieldsIndexes() override;
};

class KQLocFileObj : public KQFileObj {
public:
    explicit KQLocFileObj(uint32_t openFlags);
    // Exact search on index 1; the index is kept.
    bool searchLocation(const char* locationId);
    bool searchMain(const char* text) override { return searchLocation(text); }
    // Billing's copy of the file as mirror 0; found by this record's key or
    // the text given.
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorFile(int index, const std::string& keyText);
};

class KQTextMacroFileObj : public KQFileObj {
public:
    explicit KQTextMacroFileObj(uint32_t openFlags);
    bool searchMacro(const char* macroId);
    bool searchMain(const char* text) override { return searchMacro(text); }
    // Billing's copy of the file as mirror 0; found by this record's key or
    // the text given.
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorFile(int index, const std::string& keyText);
};

class KQSecCaseFileObj : public KQFileObj {
public:
    explicit KQSecCaseFileObj(uint32_t openFlags);

    // The pair of client and user (null: the user current when the file was
    // opened) on index 1; true when found (it becomes current).
    bool searchCase(const ClientIdFld& clientId, const char* userId = nullptr);
    // "client id,user id"; without a "," the user id is empty.
    bool searchMain(const char* text) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;
    // Billing's secured-client file "w9secure" over a billing client file as
    // mirror 0; found by this record's pair or a "client id,user id" text.
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorFile(int index, const std::string& keyText);

    int32_t userIdLen() const { return userIdLen_; }
    // The scrambled current user's id the searches use.
    const std::string& myUserKey() const { return myUserKey_; }

private:
    std::string scrambledUser(const char* userId);

    int32_t userIdLen_ = 9;
    std::string myUserKey_;
};

// The pair search on an open secure-client file of any class: 1 when found.
int kqSearchSecureCase(SyncFileObj& file, const std::string& clientId, const std::string& userId);
