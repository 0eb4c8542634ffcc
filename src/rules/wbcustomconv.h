// The billing settings file "w9custom.dat" brought to the version-16 layout
// before any billing data file is converted. The file is one flat record; its
// size tells the layouts apart: 9,087 bytes for version 15, 9,230 for version 16.
//
// The version-16 record is written whole to a file beside it and made durable
// first; only then does the version-15 file step aside as "w9customOld.dat",
// the new file take its name and the old one go. A run that finds no settings
// file but a whole version-15 "w9customOld.dat" (left by an interrupted swap)
// takes it back and converts it again, so no interruption leaves the folder
// without its settings.
#pragma once

#include <cstdint>
#include <string>

#include "billing/custom.h"

class ConvLog;

inline constexpr const char* W9CUSTOM_FILE = "w9custom.dat";
inline constexpr const char* W9CUSTOM_OLD_FILE = "w9customOld.dat";
// The new record while it is written, before it takes the settings file's name.
inline constexpr const char* W9CUSTOM_NEW_FILE = "w9customNew.dat";
inline constexpr int32_t CUSTOM_RECORD_LENGTH_OLD = 9087;

// The version-15 layout of the settings record: 201 fields, no index.
class CustomFileDefObjOld : public CustomFileDefObj {
public:
    void addFieldsIndexes() override;
    // The program's one version-15 layout, laid out on first use.
    static CustomFileDefObjOld& fileDef();
};

// Converts "w9custom.dat" in the current folder; false (with an error line naming the file, its size and
// the two expected forms in the log) when the file is refused: billing then converts nothing.
//
// A converted or already converted file also gives the billing globals their
// client-id key type and matter length (and the program-wide client-id
// format), the ledger's amount factor 1.0, and, with the general-ledger
// integration on, the integration flag and client number with the ledger's
// settings loaded. A refused file changes nothing.
bool cvtW9Custom(ConvLog* log);

// The two halves of cvtW9Custom for a conversion run, which marks billing as
// version 16 only once every billing file converted: prepareW9Custom checks
// the file, sets the globals and writes the version-16 record beside it
// ("w9customNew.dat"); finishW9Custom puts that record in place when the
// billing files converted, and otherwise removes it, leaving the settings as
// they were.
bool prepareW9Custom(ConvLog* log);
// Why prepareW9Custom would refuse the settings file in the current folder, in
// words ("cut short (...)", "damaged (...)"); "" when it takes it. Reads only.
std::string w9CustomProblem();
void finishW9Custom(bool filesConverted);
