// The check pass of a conversion run: before the backup and before any file
// changes, every file the run will convert or rewrite is opened and looked at
// (the data file through the engine with its stored definition, the flat
// settings and log files by their size and mark and layout), and every file
// and folder the run writes must be writable. Whatever is wrong is gathered
// into one list, so the user hears of every file and its cause at once,
// instead of a fatal error half-way through the conversion.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One file the run cannot convert as it is, and why, in words.
struct RunCheckProblem {
    std::string file;
    std::string cause;
    std::string detail;  // the engine's account, for the log ("" for none)
    bool operator==(const RunCheckProblem&) const = default;
};

// True when the run converts the system (its status words, part of the run's
// fixed order): the ledger also for payables, billing also for trust.
bool convSystemRuns(int system);

// The base names (lower case, no extension) of the ISAM files the converting
// systems' managers will convert, each once, in the run's order.
std::vector<std::string> convRunFiles(const std::array<std::string, 4>& phoneFields);

// How many files a run may convert at most: every file each system's table
// may name, there or not (the ledger's for each client on the list), summed
// over the systems that have rules (no bound, SIZE_MAX, before any system
// registered its rules, or when a system's table cannot be counted, as
// practice management's without its catalogue). Reading only.
size_t convTableCapacity();

// The flat files (names with extension, as the data folder has them) that the
// converting systems' drivers and rules rewrite, where they exist.
std::vector<std::string> convRunFlatFiles();

// The backup's names and patterns kept by folder, so that whether one of them
// takes a file is a look-up in the file's folder, not a pass over every name
// (a large office's list has thousands of both).
class BackupNameSet {
public:
    BackupNameSet() = default;
    explicit BackupNameSet(const std::vector<std::string>& patterns);
    void add(const std::string& pattern);
    // True when one of the names or patterns takes the file, as backupNameCovers says.
    bool covers(const std::string& file) const;
    bool empty() const { return folders_.empty(); }

private:
    struct Folder {
        std::unordered_set<std::string> names;  // without a wildcard
        std::vector<std::string> patterns;      // with one
    };
    std::unordered_map<std::string, Folder> folders_;  // lower case, backslashes
};

// Checks every file of the run; empty when the run may start. Reads only.
// backupNames are the names and patterns the conversion's backup takes; a
// file the run changes that none of them covers is a problem too (none: no
// backup is taken, and nothing is asked of it). onFile, when
// given, hears of each file before it is looked at, so that a long check shows
// its progress.
std::vector<RunCheckProblem> checkRunFiles(const std::vector<std::string>& isamFiles,
                                           const std::vector<std::string>& flatFiles,
                                           const BackupNameSet& backupNames,
                                           const std::function<void(const std::string&)>& onFile = {});

// The one message that names every problem.
std::string runCheckMessage(const std::vector<RunCheckProblem>& problems);

// True when a backup name or pattern ("W9*.DAT", "gl01\K9LOG.DAT") takes the
// file: folders equal and the name matching, without regard to case.
bool backupNameCovers(const std::string& pattern, const std::string& file);
