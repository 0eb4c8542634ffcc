// The in-memory record of one ISAM data file: a buffer laid out exactly as the
// engine stores the record (header, fixed fields, then the variable part of
// NUL-terminated memo texts), the definition it was built from, and one field
// object per field. File objects own one as their current record; per-system
// record classes derive from it and override the hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/basefld.h"
#include "records/filedef.h"
#include "records/fldlinks.h"

class ErrListObj;

// Offsets of the record header.
inline constexpr int CT_HDR_SEQUENCE_NO = 2;
inline constexpr int CT_HDR_CREATION_USER = 10;
inline constexpr int CT_HDR_UPDATE_USER = 27;
inline constexpr int CT_HDR_FLAGS = 44;
inline constexpr int CT_SHORT_HDR_LEN = 10;
inline constexpr int CT_EXT_HDR_LEN = 48;

class CtRecObj : public FldRecord {
public:
    explicit CtRecObj(FileDefObj& def);
    CtRecObj(const CtRecObj&) = delete;
    ~CtRecObj() override;
    // Copies the data part of a record of the same definition (the header too
    // when either side's header-copy switch is on).
    CtRecObj& operator=(const CtRecObj& src);

    FileDefObj* getFileDef() const { return def_; }

    // ---- field access
    BaseFld* fldPtr(std::string_view name);
    BaseFld& fldRef(std::string_view name) { return *fldPtr(name); }
    BaseFld* fldPtr(int phyNo) { return getMemoFld(phyNo - 1); }
    BaseFld* getMemoFld(int i) const;
    // getFldPhyNo, looked up again only when the definition is not the one,
    // or its layout not the one, the cache was filled from.
    int32_t cachedFldPhyNo(std::string_view name, FldNoCache& cache) const;
    BaseFld* updDate() const { return hdrFld(2); }
    BaseFld* updTime() const { return hdrFld(3); }
    BaseFld* crtDate() const { return hdrFld(0); }
    BaseFld* crtTime() const { return hdrFld(1); }
    int32_t hdrFlags() const;
    void hdrFlags(int32_t flags);
    BaseFld* fldByName(std::string_view name) override;

    // ---- buffer
    uint8_t* buffer() { return buf_.data(); }
    const uint8_t* buffer() const { return buf_.data(); }
    int32_t fixedLen() const { return fixedLen_; }
    int32_t usedLen() const { return usedLen_; }
    int32_t allocLen() const { return int32_t(buf_.size()); }
    // A definition without an index lays its fields from byte 0: such a record
    // (a flat file's) has no header, so no sequence number and no stamps.
    int32_t headerLen() const {
        if (def_->indexCount() == 0) return 0;
        return def_->extHdrSw ? CT_EXT_HDR_LEN : CT_SHORT_HDR_LEN;
    }
    // 0 for a record without a header; setting it then changes nothing.
    uint32_t sequenceNo() const;
    void setSequenceNo(uint32_t seqNo);
    // Takes a record just read: the bytes (fixed part and, when read, the
    // variable part) replace the buffer's.
    void loadBytes(std::string_view bytes);
    std::string_view bytes() const { return {reinterpret_cast<const char*>(buf_.data()), size_t(usedLen_)}; }
    void setUsedLen(int32_t n) { usedLen_ = n; }

    void checkVarLen(int varLen);
    bool variableChanged() const;
    void copyHeader(const CtRecObj& src);
    void crtHeader();
    void updHeader();
    void setHeaderCopySw(int on) { hdrCopySw_ = on; }

    // ---- the hooks
    virtual void initializeRecord();
    virtual void syncFixFldToCurbuf();
    virtual void syncVarFldToCurbuf();
    virtual void clearVarFlds();
    virtual void postCopy(const CtRecObj& src);
    virtual void copyFieldsWithSameName(const CtRecObj& src);
    virtual void postRead(int withVariablePart);
    virtual void preWrite(uint32_t openFlags);
    virtual void updateVirtBufs();
    virtual bool validateFld(const char* name, const char* text, std::string& message, int& code,
                             BaseFld* fld);
    virtual bool validateRec(ErrListObj& errors);
    virtual bool preAddRecord(ErrListObj& errors);
    virtual bool preUpdateRecord(int, int, int) { return true; }
    virtual void excludeCopy(const std::string& excludeList, const CtRecObj& src);
    virtual bool checkPrivateBrowseRights() { return true; }
    virtual bool checkPrivateEditRights() { return true; }
    virtual void clearPrivateFields() {}

protected:
    // A record class whose field needs a class of its own (a subclass of the
    // one its type gives) puts it in place of the one made for the field; it is
    // bound to the record's buffer here.
    void replaceFldObj(int32_t phyNo, std::unique_ptr<BaseFld> fld);

private:
    bool hasExtHeader() const { return headerLen() == CT_EXT_HDR_LEN; }
    BaseFld* hdrFld(int i) const;
    FldBinding binding();
    int fieldCount() const { return def_->fieldCount(); }

    FileDefObj* def_;
    std::vector<uint8_t> buf_;
    int32_t fixedLen_ = 0;
    std::vector<std::unique_ptr<BaseFld>> flds_;  // physical order, then the header fields
    int hdrCopySw_ = 0;
    int32_t usedLen_ = 0;
};
