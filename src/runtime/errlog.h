// The error record of a fatal-error report and the XML error log of the data folder.
//
// A record is first kept as a pending record of the user (so that it survives a
// process that dies while the error is shown), then appended to the log
// "hverror.xml" in the data folder; once it is in the log the pending record goes.
// The log is cut back to its newest part before it grows past 2,500,000 bytes.
#pragma once

#include <string>

#include "runtime/errtable.h"

// The record text: element "Error" with the system, user, computer, folders, error
// number, file and source names, the handler's message block, the traceback, the
// engine in use, the server, the active tasks of a lock time-out and, when the
// report came from outside any traced function, the extra information. Opens no
// trace frame of its own, so that the extra information sees the handler's caller.
std::string buildErrorRecord(const std::string& attributes, const ErrorTableEntry* row,
                             const std::string& sourceFile, const std::string& xmlMessage,
                             const std::string& xmlTraceback);

// The process state and the task tracker's own table; empty unless the trace stack
// holds no frame two levels above this function's own frame. Only the XML form is
// used; the plain form is the same text.
std::string getExtraInfo(bool asXml);

// Keeps a record as pending: the number it was stored under (0 to 2), or -1 when
// three are already pending or it cannot be stored.
int saveErrorToRegistry(const std::string& record);
// Removes a pending record (nothing for -1).
void clearRegistryEntry(int number);
// The folder of the data folder's pending records ("" while the data folder has no
// usable id).
std::string pendingErrorFolder();

// Appends the record to the log, creating or cutting back the log as needed. False
// when the log cannot be opened or written, or when a log that must be cut back has
// no record start in its last 500,000 bytes.
bool appendErrorLog(const std::string& record);
// "hvprog.xml" for the maker's renamed programs, else "hverror.xml".
std::string errorLogName();
// The log's path: the data folder and the name (the name alone while no data
// folder is set).
std::string errorLogPath();

// The engine libraries named in the record's "FileHandler" element, set when the
// engine starts (single-user, and multi-user or client).
void setFileHandlerNames(const std::string& singleUser, const std::string& multiUser);

// The log's header: the XML declaration and the stylesheet instruction.
extern const char* const kErrorLogHeader;

// The stylesheet the header names, "hverror.xsl" beside the log: it renders the
// log as the "HVI Error Log Report", one table per error, newest first.
constexpr const char* kErrorLogStylesheetName = "hverror.xsl";
extern const char* const kErrorLogStylesheet;
std::string errorLogStylesheetPath();
// Writes the stylesheet beside the log when it is not there (appendErrorLog does
// so with each record); an existing one is kept. False when it cannot be written.
bool writeErrorLogStylesheet();
