// The field object: a typed view on one field of a record buffer, or a value
// of its own when no record is involved (a detached field). BaseFld holds the
// binding to the record and to the field definition and does what all field
// types share: lookup-virtual fields read through a record of another file,
// expression-computed fields, conversion through text (the way values cross
// between differently laid-out records during a conversion), lookup
// validation and key building. The typed classes fill in the value operations.
//
// A field object is one of:
//  - record-bound stored: a definition, and bufPtr = record buffer + offset;
//  - record-bound virtual (attribute 0x8000, 0x800000 or 0x1000000): a field
//    with 0x1000000 also keeps its value in the buffer; otherwise bufPtr is
//    null, an expression-computed field has a value of its own and a
//    lookup-virtual one always reads its source field;
//  - detached: no definition; it owns its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "records/fldlinks.h"
#include "runtime/hvobject.h"

class BuildKeyObject;
class FldDefObj;
class HvArchive;

// The field type codes (0-41) of field definitions.
enum FldTypeCode : int32_t {
    CLIENTID = 0,
    RELPTY = 1,
    CALREF = 2,
    TKPR = 3,
    CATNO = 4,
    TCODE = 5,
    TASKCODE = 6,
    SYSLU = 7,
    USERID = 8,
    AOPID = 9,
    LOCATIONID = 10,
    MACROID = 11,
    MONEYVAL = 12,
    TIMEVAL = 13,
    BOOLVAL = 14,
    ALPHATEXT = 15,
    MEMOTEXT = 16,
    DATEVAL = 17,
    DOUBLEVAL = 18,
    PHONENO = 19,
    EMAILADDR = 20,
    SHORTVAL = 21,
    LONGVAL = 22,
    FILENAMETEXT = 23,
    PICTUREFILE = 24,
    URLTEXT = 25,
    TIMESPAN = 26,
    CATLIST = 27,
    CHARVAL = 28,
    KDRACCT_OLD = 29,
    MEMODEFDESC = 34,
    VENDOR_OLD = 35,
    MEMOTEXT36 = 36,
    MEMOTEXT37 = 37,
    MEMOTEXT38 = 38,
    EMAILTEMPLATE = 39,
    GLACCOUNT = 40,
    VENDORID = 41,
};

// Results of validating a text for a field.
enum FldValCode : int32_t {
    FV_VALID = 0,
    FV_MISSING_FLD_ID = 1,
    FV_TOO_LONG = 2,
    FV_REQUIRED = 3,
    FV_INVALID_FORMAT = 4,
    FV_OUT_OF_RANGE = 5,
    FV_NOT_FOUND = 6,
    FV_NOT_IN_LIST = 7,
    FV_PROTECTED = 8,
};

// The text of a validation code: the sentence when the room is above 14
// characters (-1 counts as 10000), else the short upper-case tag; the empty
// text for a code outside 0-8. For code 5 with both bound texts given, the
// sentence names the bounds.
std::string fldValMsg(int code, int room, const char* lowText = nullptr, const char* highText = nullptr);

// Types whose fields name a record of a lookup file: 0-11 and 39.
bool isLookupField(int32_t type);

class BaseFld : public HvObject {
    HV_DECLARE_DYNAMIC(BaseFld)

public:
    ~BaseFld() override;
    BaseFld(const BaseFld&) = delete;
    // Copies the value through text (copyFromStr) unless src is this field.
    // Reading a computed source may recompute it.
    BaseFld& operator=(const BaseFld& src);

    // The field factory: a new object of the class of the type code, built
    // over the definition and bound to the buffer when one is given; with a
    // null definition a detached object with an empty value. Null for type
    // codes 30-33 and above 41.
    static std::unique_ptr<BaseFld> newFldObj(int32_t type, const FldDefObj* def,
                                              const FldBinding& bind = {});
    // The same with the definition's type code; the definition must be given.
    static std::unique_ptr<BaseFld> newFldObj(const FldDefObj* def, const FldBinding& bind = {});

    // ---- the virtual operations every field type fills in
    // Rebinds the field to the record's current buffer.
    virtual void syncToCurbuf(const FldBinding& bind);
    // Recomputes a buffered virtual field.
    virtual void updateVirtBuf();
    // The definition's default text through cvtFromStr; without one, setEmpty.
    virtual void setDefault();
    // The value as text, valid until the field changes; a memo without text
    // gives null, which every caller takes as the empty text.
    virtual const char* cvtToStr() = 0;
    virtual void cvtFromStr(const char* text);
    // A FldValCode for a text typed for this field.
    virtual int validate(const char* text);
    virtual bool isEmpty();
    virtual void setEmpty() = 0;
    // Appends the value as the next segment of a key being assembled.
    virtual void appendBko(BuildKeyObject* key);
    virtual double cvtToDouble();

    // ---- copying between fields
    // Raw bytes between two stored fields of the same type (scrambled text
    // excepted); through text otherwise. False when nothing could be written.
    bool copyFrom(BaseFld& src);
    // The source's text into this field's cvtFromStr. A virtual field without
    // record storage refuses: false.
    bool copyFromStr(BaseFld& src);
    // Opens (on) or closes a virtual field for writing; closing with
    // recompute recomputes a buffered virtual field.
    void allowVirtWrite(bool on, bool recompute);
    // False when the field is required and the text is null, empty or begins
    // (ignoring case) with the blank mask.
    bool checkRequired(const char* text, const char* blankMask = nullptr) const;

    // ---- lookups
    // The field's lookup file, opened on first use; null when it has none.
    FldLookupFile* getFilePtr();
    // The definition of the file the field's codes are looked up in, also
    // while that file cannot be opened; null when the field looks nothing up
    // in another file or its owner does not know the definition.
    FileDefObj* getLookupFileDef() const;
    // Positions the lookup file on the record keyed by the text (the field's
    // own text when none); non-zero when found.
    int seekLookupRec(const char* text = nullptr);
    // False only when the text is null, or non-empty and not found, in a
    // lookup file that is not the field's own file.
    bool isValidLookup(const char* text);
    // The field of the looked-up record that a lookup-virtual field reads.
    BaseFld* getLookupSrcFld();
    // Computes an expression-computed field into its value; true when the
    // field is one.
    bool calcVirtFld();

    // ---- set by the record and lookup layers
    void setLookupCell(LookupFileCell* cell, FldLookupOwner* owner) {
        luFileCell = cell;
        luOwner = owner;
    }
    void setEzEval(FldEvaluator* evaluator) { ezEval = evaluator; }

    // ---- state
    const FldDefObj* getFldDef() const { return fldDef; }
    uint8_t* getBufPtr() const { return bufPtr; }
    CtRecObj* getRecPtr() const { return recPtr; }
    FldRecord* getRecLink() const { return recLink; }
    bool isVirtWrite() const { return virtWriteSw != 0; }
    bool isVirtualFld() const;
    // The value kept where this field writes: the record buffer or its own.
    bool hasValueStorage() const { return valPtr != nullptr; }
    // The text without leading blanks (right-aligned ids).
    std::string getTrimmedStr();

protected:
    explicit BaseFld(const FldDefObj* def);

    // The common binding step: the place of the field's value in the buffer,
    // or null when nothing is bound or the field is virtual without storage.
    uint8_t* bindStep(const FldBinding& bind);
    // Binding of the classes with a value pointer: it follows the bound
    // place, except that a value of the field's own stays when nothing is bound.
    void bindValue(const FldBinding& bind);
    // Gives the field zero-filled storage of its own and points the value at it.
    uint8_t* makeOwnValue(size_t bytes);
    bool ownsValue() const { return ownValue_ != nullptr; }
    // Detached fields, and computed fields that are not stored, own their value.
    bool needsOwnValue() const;
    // Virtual fields keep their value unless they are being written.
    bool emptyBlocked() const;

    bool useLookupSrc();
    const char* lookupSrcStr();
    double lookupSrcDouble();

    template <class T>
    static T load(const uint8_t* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    template <class T>
    static void store(uint8_t* p, T v) {
        std::memcpy(p, &v, sizeof v);
    }

    uint8_t* bufPtr = nullptr;  // the field's bytes in the bound record buffer
    std::string fldStr;         // scratch text; text member of detached text fields
    LookupFileCell* luFileCell = nullptr;
    FldLookupOwner* luOwner = nullptr;
    CtRecObj* recPtr = nullptr;
    FldRecord* recLink = nullptr;
    FldEvaluator* ezEval = nullptr;
    std::unique_ptr<FldParsedExpr> evalRecs;
    uint8_t virtWriteSw = 0;
    const FldDefObj* fldDef = nullptr;
    uint8_t* valPtr = nullptr;  // where the value is: record bytes or ownValue_

private:
    std::unique_ptr<uint8_t[]> ownValue_;
    bool inVirtualRead_ = false;  // stops a field whose lookup or expression reaches itself
};
