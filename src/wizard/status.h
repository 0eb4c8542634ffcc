// The per-system status: before the wizard shows a page it decides, for each of
// the suite's six systems, whether the conversion converts it, leaves it alone
// (already version 16, no data, not installed) or must refuse (programs or data
// of the wrong version). It looks only at the data folder: the main program
// files, the data-version marks, the configuration files only older versions
// had, and the marker a conversion run leaves while it works.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/convpage.h"

// The status values (one per word after initStats).
enum ConvStat : int32_t {
    CONV_STAT_OLD_EXE = 1,       // version-15 data, program not of version 16
    CONV_STAT_DONE = 2,          // data already of version 16
    CONV_STAT_TO_CONVERT = 4,    // version-15 data, version-16 program
    CONV_STAT_TOO_OLD = 8,       // data of a version before 15
    CONV_STAT_NO_DATA = 16,      // no data, version-16 program
    CONV_STAT_UNKNOWN = 32,      // unrecognised mark or a version after 16
    CONV_STAT_NO_DATA_OLD = 64,  // no data, program not of version 16
    CONV_STAT_NONE = 128,        // not installed
    // A conversion run of this system was interrupted: its data is neither
    // version 15 nor wholly version 16, and its backup must be restored.
    CONV_STAT_INTERRUPTED = 256,
};

extern uint8_t gvIncompatibleExe;
extern uint8_t gvPhonePageNeeded;
// Set by initStats when the run marker names an interrupted run.
extern uint8_t gvInterruptedRun;
// The start found the marker of a run that stopped before it changed anything:
// the backup that run made is of the data as it is now.
extern uint8_t gvUndoneRunBackup;

// The status word of a system number; null for a number that has none.
int32_t* convStatWord(int system);

// The suite's program files by number: the six systems' main programs, the
// renaming tool and the suite's other programs and components.
class ProgramFileTable {
public:
    static constexpr int kCount = 49;
    static constexpr int kRenameTool = 28;
    // The file name of an entry; std::out_of_range outside 0 to 48.
    static std::string fileName(int number);
    // The name under which a new program may wait to be renamed: the first
    // character of its extension replaced by "_". Entry 28 gives the renaming
    // tool's own file name.
    static std::string tempName(int number);
};

// The major version of a program file of the data folder, from the fixed
// version block in its bytes (nothing is run); -1 when the name is empty, the
// file is missing or has no version block. The out-values may be null.
int getExeVers(const std::string& name, uint16_t* major, uint16_t* minor, uint16_t* build,
               uint16_t* revision);
// True for a program of version 16 or later; a 16.0 program shows the
// incompatibility message and sets gvIncompatibleExe.
bool isNewExe(const std::string& name);
bool isOldData(int system, const std::string& mark);
bool hasOldFiles(const std::vector<std::string>& names);

// The file whose version mark gives a system its status word; "" for a system
// without one (the system configuration).
std::string convMarkFile(int system);

// Sets one system's status word from its mark file and programs.
void setSystemStats(int system, int32_t* status, const std::string& markFile, const std::string& mainExe,
                    const std::string& tempExe, const std::string& v15Mark, const std::string& v16Mark);
// Whether a system is in the data folder at all: its data, a configuration
// file only older versions had, its main program or its waiting new program.
// Exactly the systems whose status word is not CONV_STAT_NONE, found without
// a message. System 0 counts always.
bool systemPresent(int system);

// Sets all six status words; false when the wizard must end (a message was shown).
bool initStats();

// The practice-management catalogue's version mark and its skip-status flag
// (set while the catalogue describes no data); false when it cannot be read.
// listsWhole, when given, says whether its lists of areas and files end
// inside the file (a catalogue cut short in them cannot be converted).
bool readKQCatalogueHead(const std::string& path, std::string* mark, int32_t* skipStatus,
                         bool* listsWhole = nullptr);
