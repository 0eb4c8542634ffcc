// The field factory (BaseFld::newFldObj) and the field objects of a whole
// record: one per physical field, in physical order, then, with the extended
// record header, date, time, date and time objects over the header's
// creation and update stamps.
#pragma once

#include <memory>
#include <vector>

#include "records/basefld.h"

class FileDefObj;

using FldObjArray = std::vector<std::unique_ptr<BaseFld>>;

// Field objects for every physical field of the definition (and the four
// header fields), bound to the buffer when one is given. A physical field
// whose type has no class is a consistency failure and leaves its slot empty.
FldObjArray newFldObjArray(const FileDefObj& def, const FldBinding& bind = {});
