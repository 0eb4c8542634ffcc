// Version-15 data folders for the conversion's tests, benchmarks and the demo
// folder. Each system that has version-16 files writes its version-15 files:
// ISAM files through the engine's generic record layer with version-15
// definitions (the version-16 layout without the fields version 16 added, with
// the fields and lengths version 15 had), stamped "15, ...", and flat files
// byte by byte. The builder answers what it wrote as tables, so a test knows
// what to expect; the same options give the same files. It works in the
// running data folder with the engine started, or, through buildDemoFolder,
// in a folder of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "records/filedef.h"
#include "records/flddef.h"

namespace v15 {

// Field name -> text of one record; an empty record leaves a gap in the
// sequence numbers (it is added and deleted again).
using Values = std::map<std::string, std::string>;

struct Options {
    // Each member has its default, so options can be given in part.
    std::set<std::string> systems;  // the systems to write by name; empty: every one
    std::set<std::string> omit;     // base names of files not to write (lower case)
    // Files written with their version-16 layout (the comparison then finds
    // nothing to copy), still stamped as version 15; by base name. The value
    // is the comparison result asked for: 0.
    std::map<std::string, int> result;
    int clientCount = 3;
};

// What was written: per ISAM file its records in the order added, per flat
// file its bytes.
struct Written {
    std::map<std::string, std::vector<Values>> isam;
    std::map<std::string, std::vector<uint32_t>> seqNos;  // per ISAM record, 0 for a gap
    std::map<std::string, std::string> flat;
    std::vector<std::string> systems;  // the systems written, in order
};

// One system's writer; later systems add their row to the table in v15folder.cpp.
struct SystemWriter {
    const char* name;
    bool (*write)(const Options& options, Written& written, std::string* why);
};
const std::vector<SystemWriter>& systemWriters();

// Writes the systems into the running data folder (the engine started there).
// False, nothing written, when the folder holds anything already.
bool buildFolder(const Options& options, Written* written, std::string* why);

// The demo program's work: makes the folder the data folder, starts the
// engine, builds, closes. False with a reason when the folder is not empty or
// cannot be used.
bool buildDemoFolder(const std::string& folder, const Options& options, Written* written, std::string* why);

// ---- helpers for the systems' writers

// A definition made of another one's fields and indexes, changed by an edit:
// the version-15 form of a version-16 definition.
class DerivedDef : public FileDefObj {
public:
    struct Parts {
        std::vector<FldDefObj> fields;
        std::vector<IndexDefObj> indexes;
    };
    DerivedDef(FileDefObj& source, void (*edit)(Parts&));
    void addFieldsIndexes() override;

private:
    Parts parts_;
};
// Writes an ISAM file: the records through a generic open with the definition,
// then the definition stamped with the version text. False on any failure.
// Fields named in scrambled are stored in the scrambled form whatever the
// definition says (version 15 kept the access groups so without saying it).
// Each value in the table becomes the text the file gives back for it.
bool writeIsam(const std::string& name, FileDefObj& def, std::vector<Values>& records,
               const std::string& version, const std::set<std::string>& scrambled, std::string* why,
               std::vector<uint32_t>* seqNos = nullptr);
// A file of bytes at a data-folder path.
bool writeFlat(const std::string& name, const std::string& bytes, std::string* why);

// The hexadecimal text of a settings tree: folders of string values.
struct TreeFolder {
    std::string name;
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<TreeFolder> folders;
};
std::string treeHex(const TreeFolder& root);

// The version text of a version-15 file, and the one a definition needing
// only a restamp or a new index carries.
inline constexpr const char* kV15Version = "15, 2, 0, 412";

// The manager's e-mail preferences of the demo users, as the user file keeps them.
std::string managerRegistry();

// The built-in systems' writers.
bool writeSystemConfiguration(const Options& options, Written& written, std::string* why);
// The billing files kept beside the client data: a record per client of the
// options' client count in each.
bool writeBilling(const Options& options, Written& written, std::string* why);
// Version-15 client files rich in repeated names, and the version-15 bill-to
// file (none when its name is empty: practice management, where one client's
// matters share its id), for the contact builder (v15clients.cpp).
std::unique_ptr<FileDefObj> clientDef15(bool webPage, bool billToCode);
std::vector<Values> contactRichClients();
std::vector<Values> contactRichBilltos();
bool writeContactClients(const std::string& clientFile, const std::string& billtoFile, bool webPage,
                         bool billToCode, Written& written, std::string* why);

}  // namespace v15
