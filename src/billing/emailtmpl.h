// The billing e-mail template file "w9etmplt": named templates of a sender,
// reply-to and copy addresses, a subject and a body, which the e-mail template
// fields of other billing files look up by their id.
#pragma once

#include <cstdint>
#include <memory>

#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/lookupfile.h"

class EmailTemplFileDefObj : public FileDefObj {
public:
    EmailTemplFileDefObj();
    void addFieldsIndexes() override;
};

// The program's one e-mail template definition, laid out on first use.
EmailTemplFileDefObj& emailTemplFileDef();

class EmailTemplRecObj : public CtRecObj {
public:
    explicit EmailTemplRecObj(FileDefObj& def) : CtRecObj(def) {}
};

// The open template file. It is lookup-capable so that the lookup registry of
// a billing definition can keep it for the template fields of its records.
class EmailTemplFileObj : public CtLookupFileObj {
public:
    // Opens (creating when missing) "w9etmplt" with the flags and variable-length
    // records; no record object after a tolerant open (0x4000) that failed.
    explicit EmailTemplFileObj(uint32_t flags = 0);
    ~EmailTemplFileObj() override;

    EmailTemplRecObj* templRec() const { return record_.get(); }

    // Finds a template by its id (exact, on index 1); the record is then current.
    bool searchMain(const char* id) override;

private:
    std::unique_ptr<EmailTemplRecObj> record_;
};
