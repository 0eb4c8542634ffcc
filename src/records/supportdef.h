// The file definition of the suite's support log: feature-use entries (product,
// feature, when, who and general-purpose values). This program defines the file
// but writes nothing to it.
#pragma once

#include "records/filedef.h"

class HVSupportFileDefObj : public FileDefObj {
public:
    HVSupportFileDefObj();
    void addFieldsIndexes() override;
};

// The program-wide definition, built with the display name "Support Log".
HVSupportFileDefObj& supportFileDef();
