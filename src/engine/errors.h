// Every answer the ISAM engine gives, in one place.
//
// Calls return 0 for success or one of these numbers. The numbers below 800 are
// the ones the record layer tests by value (duplicate key 2, no such key 101,
// locked 42, busy 123, resource missing 405/408, no transaction 71, ...), so they
// keep those values; answers only this engine gives start at 800.
#pragma once

#include <string>

namespace engine {

constexpr int kOk = 0;

// Answers the record layer tests.
constexpr int kDuplicateKey = 2;          // a unique index already holds the key
constexpr int kFileNotFound = 12;         // open: the data (or index-only) file is missing
constexpr int kUnknownFormat = 13;        // not a file of this engine (foreign or empty)
constexpr int kCorrupt = 14;              // a file of this engine, but damaged
constexpr int kFileExists = 17;           // create: the data file is already there
constexpr int kNotLocked = 41;            // unlock: this opener holds no such lock
constexpr int kLocked = 42;               // the record is locked by another user
constexpr int kNotStarted = 47;           // the engine has not been started
constexpr int kModeMismatch = 53;         // open asked for transaction bits the file lacks
constexpr int kNoTransaction = 71;        // save point or commit without a transaction
constexpr int kNoCurrent = 100;           // no current record
constexpr int kNoKey = 101;               // no such key, or no more keys
constexpr int kBusy = 123;                // another user holds the file; try again
constexpr int kServerNotAvailable = 133;  // client-server operation has no server here
constexpr int kRecordGone = 160;          // the record at that offset no longer exists
constexpr int kResourceMissing = 405;     // update: no such resource (add it instead)
constexpr int kResourceNotFound = 408;    // read: no such resource
constexpr int kRebuildDuplicates = 650;   // rebuild done; records left out of a unique index
constexpr int kRebuildBadRecords = 652;   // rebuild done; damaged records left out of the indexes

// Answers the record layer also tests but this engine never gives: reads do not
// wait on record locks, deletes find every index entry, and no other key or
// transaction answers exist here. Kept so the record layer names them.
constexpr int kKeyMissingOnDelete = 4;
constexpr int kRecordGoneAlt1 = 114;
constexpr int kRecordGoneAlt2 = 154;
constexpr int kRecordBusy = 158;
constexpr int kTransactionRefused = 420;
constexpr int kNoKeyAlt = 739;

// Answers of this engine only.
constexpr int kFileInUse = 801;          // open exclusively elsewhere, or open here when
                                         // the call needs the file closed
constexpr int kIndexMissing = 802;       // the index file is missing: rebuild
constexpr int kIndexMismatch = 803;      // the index file belongs to another data file or
                                         // is out of date: rebuild
constexpr int kBadDesc = 804;            // a file description the engine cannot keep
constexpr int kBadCondition = 805;       // an index condition that does not compile
constexpr int kBadRecordLength = 806;    // a record shorter or longer than the file allows
constexpr int kBadIndex = 807;           // no such index in this open
constexpr int kNotOpen = 808;            // the opener was closed
constexpr int kFilesOpen = 809;          // closing the engine while files are open
constexpr int kAlreadyStarted = 810;     // the engine is already started in this process
constexpr int kTooManyFiles = 811;       // more files open than the engine was started for
constexpr int kIoError = 812;            // the operating system or storage failed
constexpr int kAccessDenied = 813;       // no permission to write the file
constexpr int kTransactionActive = 814;  // begin inside a transaction
constexpr int kBadSavePoint = 815;       // no such save point
constexpr int kResourceExists = 816;     // add: the resource is already there
constexpr int kNotAllowed = 817;         // the operation does not fit the way the file is open
constexpr int kBadKey = 818;             // a key longer than the index's key

// A short English description of an answer, for logs and error reports.
std::string answerText(int answer);

}  // namespace engine
