// The practice-management code files that other records look up: calendar
// codes "KQCALCOD" (practice management's own), and the copies of billing's
// timekeepers "KQEMPL", categories "KQCAT", transaction codes "KQTCODE" and
// task codes "KQTBCODE", whose changes come from billing.
#pragma once

#include <cstdint>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

#define KQ_DECLARE_CODE_DEF(Cls)          \
    class Cls : public KQFileDefObj {     \
    public:                               \
        Cls();                            \
        void addFieldsIndexes() override; \
    };
KQ_DECLARE_CODE_DEF(KQCalRefFileDefObj)
KQ_DECLARE_CODE_DEF(KQTkprFileDefObj)
KQ_DECLARE_CODE_DEF(KQCatFileDefObj)
KQ_DECLARE_CODE_DEF(KQTcodeFileDefObj)
KQ_DECLARE_CODE_DEF(KQTaskCodeFileDefObj)
#undef KQ_DECLARE_CODE_DEF

class KQCalRefFileObj : public KQFileObj {
public:
    explicit KQCalRefFileObj(uint32_t openFlags);
    bool searchCalRef(const char* code);
    bool searchMain(const char* text) override;
    bool isMainKeyMatch(const char* text) override;
};

class KQTkprFileObj : public KQFileObj {
public:
    explicit KQTkprFileObj(uint32_t openFlags);
    bool searchTkpr(int16_t timekeeper);
    bool searchMain(const char* text) override;
    // Whether billing's timekeeper file leads the synchronisation.
    bool isSyncSecondary() const;
    // Billing's copy of the file as mirror 0; found by this record's code or
    // the text given (read as searchMain reads it).
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorFile(int index, const std::string& keyText);
};

class KQCatFileObj : public KQFileObj {
public:
    explicit KQCatFileObj(uint32_t openFlags);
    bool searchCat(int16_t category);
    bool searchMain(const char* text) override;
    // Billing's copy of the file as mirror 0; found by this record's code or
    // the text given (read as searchMain reads it).
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorFile(int index, const std::string& keyText);
};

class KQTcodeFileObj : public KQFileObj {
public:
    explicit KQTcodeFileObj(uint32_t openFlags);
    bool searchTcode(int16_t tcode);
    bool searchMain(const char* text) override;
    // Billing's copy of the file as mirror 0; found by this record's code or
    // the text given (read as searchMain reads it).
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorFile(int index, const std::string& keyText);
};

class KQTaskCodeFileObj : public KQFileObj {
public:
    explicit KQTaskCodeFileObj(uint32_t openFlags);
    bool searchTaskCode(const char* taskCode);
    bool searchMain(const char* text) override;
    // Billing's copy of the file as mirror 0; found by this record's code or
    // the text given (read as searchMain reads it).
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorFile(int index, const std::string& keyText);
};
