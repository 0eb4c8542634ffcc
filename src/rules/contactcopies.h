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

#include <cstdint>
#include <string>
#include <vector>

class ConvLog;

// The folders that hold the copies while a pass runs: billing's, and practice
// management's own client pass, which builds the contacts of its clients in
// its contact file and so writes the same side files.
inline constexpr const char* CONTACT_PASS_COPIES = "migrat16.before";
inline constexpr const char* PRACTICE_CONTACT_PASS_COPIES = "migrat16.kqbefore";

enum class ContactPass { Billing, Practice };

class ContactPassCopies {
public:
    explicit ContactPassCopies(ConvLog* log, ContactPass pass = ContactPass::Billing)
        : log_(log), pass_(pass) {}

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
    bool whole() const;
    // The suite paths of the files the pass writes (data and index files,
    // the conflict indexes as the single files they are). Practice's own
    // pass leaves out its client file, which moves aside like any file it
    // copies, and the cross-references, which its run holds open and builds
    // again from the start.
    std::vector<std::string> passFiles() const;
    const char* folder() const;

private:
    bool settle(const std::string& path, bool replacing);
    bool fail(const std::string& what);
    bool failWith(const std::string& what, uint32_t error);
    std::string copyOf(const std::string& path) const;
    std::string noneMarkOf(const std::string& path) const { return copyOf(path) + ".none"; }
    std::string wholeMark() const { return std::string(folder()) + "\\whole"; }
    ConvLog* log_;
    ContactPass pass_;
};

// Before a system converts: the copies of the files its client pass writes go
// back in place when the pass of a stopped run did not finish (the client
// file's copy is not finished), and go when it did. False, logged, when they
// could not be put back.
bool settleContactPassCopies(ConvLog* log, ContactPass pass, const std::string& client);
