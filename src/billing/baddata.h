// The bad-record hook of the billing files kept per client. A clean-up pass
// walks such a file: it asks whether the file takes part (mode 1), judges each
// record by its client id (mode 2) and writes a line before it deletes one
// (mode 3). Every client-keyed billing file judges the same way, by
// `isBadBillingClientId`.
#pragma once

#include <iosfwd>
#include <string>

#include "records/ctfile.h"

// Whether a stored client id is one the clean-up pass deletes: it is not an id
// of the program-wide client-id format, or, with the billing key type 'N', it
// has fewer digits after the point than the matter length, or, with key type
// 'M', fewer characters after its '.' than the matter length.
bool isBadBillingClientId(const std::string& clientId);

// The whole bad-record hook for one record's client id: mode 1 takes part
// (1), mode 2 judges the id (1 bad), mode 3 writes the line of a deleted
// record under the label to `out` (when given) and answers 0; any other
// mode 0. Every client-keyed billing file answers through it.
int billingClientBadData(int mode, const std::string& clientId, const char* label, std::ostream* out);

// A billing file whose records carry the client id in CLIENT_ID. A file
// without a label takes no part: every mode answers 0.
class ClientBadDataFileObj : public CtFileObj {
public:
    // Mode 1: the file takes part (1). Mode 2: the current record is bad (1)
    // or not (0). Any other mode 0; the mode-3 line needs a stream (below).
    int delBadData(int mode, int data) override;
    // Mode 3: writes "<label>: Invalid Record has been deleted.  Client ID = "
    // and the id, without its leading blanks, right-aligned in 13 characters,
    // then a line end; answers 0. Other modes as above.
    int delBadData(int mode, std::ostream& out);

protected:
    virtual const char* badDataLabel() const { return nullptr; }
};
