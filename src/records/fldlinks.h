// What a field object needs of the things around it: the record it is bound
// to, the lookup files its codes name, and the expression evaluator of its
// record. The record object, the lookup files and the expression language sit
// above the field classes, so each of them reaches the fields only through
// these small interfaces, which they implement:
//
//   FldRecord       the record object: its other fields by name and the
//                   scrambling pair of stored-scrambled text fields
//   FldLookupFile   an open lookup file: keyed search on its main key, the
//                   stamp of its last read, the fields of its record object
//   FldLookupOwner  the lookup-capable file definition that opens lookup
//                   files on demand
//   FldEvaluator    the record's expression evaluator, for computed fields
//
// A field holds only pointers to them; it owns none of them except the parsed
// expression it took over from the evaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class BaseFld;
class CtRecObj;
class FileDefObj;
class FldRecord;

// What a record hands to its field objects when it rebinds them to its current
// buffer (syncToCurbuf). The buffer starts with the record header; each stored
// field lies at its definition's offset.
struct FldBinding {
    uint8_t* buffer = nullptr;  // the record's current buffer; null binds nothing
    size_t bufferLen = 0;       // its length; 0 when the caller does not say
    CtRecObj* rec = nullptr;    // the record object, when a record owns the field
    FldRecord* link = nullptr;  // what the field may ask of that record
};

// The record side of a bound field. The record object implements it.
class FldRecord {
public:
    virtual ~FldRecord();

    // The field object of a named field of this record (the name compared
    // without regard to case), or null when the record has no such field.
    virtual BaseFld* fldByName(std::string_view name) = 0;

    // The scrambling pair of stored-scrambled text fields. asciiToEncrypt gives
    // the stored form, exactly `width` bytes, of a text of up to `length`
    // characters; encryptToAscii gives back the text of a stored form of
    // `length` bytes. Both results live in this record's work buffer until the
    // next call. The defaults use the program's own routine (fldscramble.h).
    virtual const char* asciiToEncrypt(const char* text, int length, int width);
    virtual const char* encryptToAscii(const char* stored, int length);

protected:
    std::string scrambleWork_;
};

// An open lookup file as a field sees it. The lookup file object implements it.
class FldLookupFile {
public:
    virtual ~FldLookupFile();

    // The file's definition (a lookup file that is the field's own file has
    // the field's own definition).
    virtual const FileDefObj* getLookupDef() const = 0;
    // Positions the file on the record whose main key is the text and reads
    // it; non-zero when found.
    virtual bool searchMain(const char* key) = 0;
    // True when the record last read has this main key.
    virtual bool isMainKeyMatch(const char* key) = 0;
    // The high-resolution counter (platform::clock().perfCounter()) at the
    // last record read.
    virtual int64_t getLastReadTime() = 0;
    // The field object of the file's record object with this name, or null.
    virtual BaseFld* getRecFld(std::string_view name) = 0;
};

// Where a field's lookup file is kept: a slot owned by the lookup-capable file
// definition, empty until the file is opened.
using LookupFileCell = FldLookupFile*;

// The lookup-capable file definition that owns the cells and opens lookup
// files on first use. Its implementation fills the cell of (type, lookupNo)
// and returns the file, or null when the file cannot be opened (a later
// request then tries again).
class FldLookupOwner {
public:
    virtual ~FldLookupOwner();
    virtual FldLookupFile* getNewLUFile(int32_t type, int32_t lookupNo) = 0;
    // The definition of the file that holds the codes of (type, lookupNo),
    // known whether or not that file can be opened; null when the owner does
    // not know it. Here: null.
    virtual FileDefObj* getLUFileDef(int32_t type, int32_t lookupNo);
};

// A parsed expression taken over from the evaluator. Its destructor frees it
// and all it holds without the evaluator, which may be gone by then.
class FldParsedExpr {
public:
    virtual ~FldParsedExpr();
};

// The expression evaluator of a record, as a computed field uses it. The
// expression language implements it.
class FldEvaluator {
public:
    virtual ~FldEvaluator();

    // Parses the text against the evaluator's current symbol tables and keeps
    // the result on its stack (with freeLeft, expressions left on the stack are
    // freed first); true on success.
    virtual bool parseExpression(const char* text, bool freeLeft) = 0;
    // Takes the parsed expression on top of the stack out of the evaluator's
    // ownership; null when there is none.
    virtual std::unique_ptr<FldParsedExpr> grabEvalRecSet() = 0;
    // Evaluates a parsed expression and leaves the result on the value stack;
    // true on success.
    virtual bool evaluate(FldParsedExpr* parsed) = 0;
    // The last result as text (numbers with four decimals).
    virtual std::string getStringValue() = 0;
    // Frees the last result left on the value stack.
    virtual void freeStack() = 0;
};
