// The saved report selections of the payables (".apd") and general-ledger
// (".gld") programs, and the rewrite of their number ranges for the wider
// vendor and account numbers of version 16.
//
// A report-definition file is a 114-byte header followed by the selection
// defaults (lines of a key, a blank and a value, ended by CR LF):
//     0  13  signature, NUL-terminated ("WAPREPDEF 01" / "WGLREPDEF 01")
//    13   9  the definition's name, at most 8 characters, NUL-terminated
//    22  72  kept as read
//    94   9  id of the user who saved it last, NUL-terminated
//   103   2  kept as read
//   105   9  seven blanks, CR, LF
// A range that was meant to cover every vendor or account was saved with the
// highest number of the old width (all nines); such a bound becomes the
// highest number of the new width, and every bound is written again with the
// new number mask.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

class ConvLog;

inline constexpr size_t REPDEF_HEADER_LENGTH = 114;

class RepDefFile {
public:
    RepDefFile(std::string extension, std::string folder, std::string signature);
    virtual ~RepDefFile() = default;

    // folder + name + extension.
    std::string path(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Reads the header: true when it is whole and carries the signature. An
    // empty user slot reads "(BLANK)"; a name slot that differs from the name
    // asked for (in any case) takes that name, in memory only: the file
    // changes only when it is saved.
    bool loadHdr(const std::string& name);
    // The header and the body; false when the header does not load.
    bool load(const std::string& name);
    // Writes header and body under the name in the header, stamped with the
    // signature and the current user. The new form goes to a sibling first and
    // then replaces the file, so an interruption leaves the old file whole.
    bool save();

    std::string name() const;
    std::string userId() const;

    std::array<char, REPDEF_HEADER_LENGTH> header{};
    std::string extension;
    std::string folder;
    std::string signature;
    std::string body;
};

// Payables: ".apd" in the payables folder.
class RepDefFile_AP : public RepDefFile {
public:
    RepDefFile_AP();
};

// General ledger: ".gld" in the current client's folder.
class RepDefFile_GL : public RepDefFile {
public:
    RepDefFile_GL();
};

// What one system's range rewrite works with.
struct RangeRewrite {
    // The files: their kind (extension, folder, signature).
    const RepDefFile* kind = nullptr;
    // The range keys, begin and end of each range, in order.
    std::vector<std::pair<std::string, std::string>> ranges;
    int oldDecimals = 0;
    int newDecimals = 0;
    // The highest number of the old width, as text ("999999", "99999.99").
    std::string oldMax;
    // Payables vendors (true) or general-ledger accounts (false): the id field
    // that shapes the numbers.
    bool vendor = false;
};

// The range keys of each system.
std::vector<std::pair<std::string, std::string>> apVendorRanges();
std::vector<std::pair<std::string, std::string>> glAccountRanges();
// The all-nines text of an old number width: intDigits nines, then "." and
// decimals nines when there are decimals.
std::string oldAllNines(int intDigits, int decimals);

// Rewrites every report definition of the kind in its folder; a file that is
// not a definition of the system, or lacks a range key or holds one with other
// decimals, is left as it is with a line in the log (when given). Returns the
// number of files rewritten.
int rewriteReportRanges(const RangeRewrite& rewrite, ConvLog* log);

// The two systems' rewrites, from the payables and general-ledger globals.
int convertAPReportDefinitions(ConvLog* log);
int convertGLReportDefinitions(ConvLog* log);
