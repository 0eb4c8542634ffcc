// The table through which the conversion run finds each system's conversion
// manager. Every system's rules register a factory for their manager here;
// the run converts only the systems that have one, and refuses to start when a
// system to convert has none.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"

class ConvLog;
struct ConvRunState;

// System numbers as the whole suite uses them (3 belongs to no system).
enum ConvSystem : int {
    SYS_SC = 0,  // system configuration
    SYS_WB = 1,  // billing
    SYS_KQ = 2,  // practice management
    SYS_GL = 4,  // general ledger
    SYS_TR = 5,  // trust accounting
    SYS_AP = 6,  // accounts payable
};

// What the run hands a system's factory.
struct ConvManagerArgs {
    std::vector<std::string>* filesLeft = nullptr;
    ConvLog* log = nullptr;
    // General ledger: converted only because accounts payable is.
    bool glOnlyForAP = false;
    // Trust accounting: billing's status word.
    int32_t billingStatus = 0;
    // Billing: the contact-file phone field chosen for each of the custom
    // file's four phone labels (empty: the label's own).
    std::array<std::string, 4> phoneFields;
    // Practice management: set when the rules clear the search indexes.
    bool* searchIndexesCleared = nullptr;
    // What the run's earlier systems left for the later ones (rules/convrun.h).
    ConvRunState* run = nullptr;
    // For afterConvert: whether every file of the system converted. The
    // system's version marks are written only then.
    bool filesConverted = true;
};

using ConvManagerFactory = std::function<std::unique_ptr<ConvManager>(const ConvManagerArgs&)>;

// The rules' own steps around a system's file conversions; each may be empty.
// beforeConvert runs after the log header and before the driver's own steps;
// false means the system's data cannot be converted: nothing more of the
// system runs and the run reports it as not converted. settingsProblems says,
// reading only, what beforeConvert would refuse (each file and why; none when
// it would take the data): the check before the first change asks it, and a
// refusal names it.
struct ConvSystemRules {
    ConvManagerFactory makeManager;
    std::function<bool(const ConvManagerArgs&)> beforeConvert;
    std::function<std::vector<ConvDamage>()> settingsProblems;
    std::function<void(const ConvManagerArgs&)> afterConvert;
    // Reading only, before the run's first change: the system's files that
    // already bear the version-16 stamp (suite paths, lower case). The run
    // marker keeps them, so that a resume tells them from the stamps of the
    // run it resumes.
    std::function<std::vector<std::string>()> stampedBefore;
};

// Registers (or, with empty rules, removes) a system's rules; a later
// registration replaces an earlier one.
void registerConvSystem(int system, ConvSystemRules rules);
// The registered rules of a system; null when it has none.
const ConvSystemRules* convSystemRules(int system);
// Every registration removed (tests).
void clearConvSystems();
// Registers the rules of every system this program can convert.
void registerAllConvRules();
