// The files billing's client pass writes besides its own new files, kept as
// they were before the pass. The pass adds contacts to the billing contact
// file and, once practice management is of version 16, to its contact file,
// whose changes reach its side files (record history, links, cross-references,
// the e-mail cross-reference, the conflict indexes) and its client file. Each
// of those files commits its own batches, so a run stopped in the pass leaves
// some of its changes and not others, and the pass run again on them would add
// twice what reached the disk. Before the pass every such file (data and index)
// is copied into a folder of the data folder and the set marked whole; until
// the client file's copy is finished, a resume puts the copies back, so the
// pass runs again from the files as they were. A restore removes the folder
// with everything else the run made.
#pragma once

#include <string>
#include <vector>

class ConvLog;

// The folder that holds the copies while the pass runs.
inline constexpr const char* CONTACT_PASS_COPIES = "migrat16.before";

class ContactPassCopies {
public:
    explicit ContactPassCopies(ConvLog* log) : log_(log) {}

    // Before the pass: a whole set of copies left by a stopped run goes back
    // first; then every file the pass writes is copied and the set marked
    // whole. False, with the cause logged, when a file could not be copied or
    // is held open: the pass must not run then.
    bool keep();
    // A resume whose client pass did not finish: a whole set goes back in
    // place of the files (a file that was not there before the pass is
    // deleted), then the copies go. A set not marked whole is from a run
    // stopped before its pass began and simply goes. False, logged, when a
    // file could not be put back; the copies then stay for the next try.
    bool putBack();
    // The pass committed for good: the copies go.
    bool drop();

    // Whether the folder holds a set marked whole.
    static bool whole();
    // The suite paths of the files the pass writes (data and index files,
    // the conflict indexes as the single files they are).
    static std::vector<std::string> passFiles();

private:
    bool settle(const std::string& path, bool replacing);
    bool fail(const std::string& what);
    ConvLog* log_;
};
