// The conversion log "Migrat16.log" in the data folder: what was converted,
// what changed in the data and what went wrong. Lines hold at most 131
// characters and end in CR LF; an error is framed "*** " ... " ***", counted,
// and listed once more in the recap at the end of the log. Every run starts a
// new, empty log, except a run that resumes an interrupted one: it goes on in
// that run's log, whose messages stay counted (one given again by the resume,
// for the work it does again, is counted once).
#pragma once

#include <cstdio>
#include <set>
#include <string>

#include "files/seqascii.h"
#include "runtime/hvstring.h"

inline constexpr const char* CONV_LOG_NAME = "Migrat16.log";
inline constexpr const char* CONV_REINDEX_LOG_NAME = "cvreorg.log";
inline constexpr const char* CONV_REINDEX_LOG_ASIDE_NAME = "cvreorg.log.aside";
inline constexpr int32_t CONV_LOG_WIDTH = 132;
// The first line of every log this program writes begins so.
inline constexpr const char* CONV_LOG_TITLE = "Migrata Log";
// Where a log that is not this program's own is moved aside to.
inline constexpr const char* CONV_LOG_ASIDE_NAME = "Migrat16.log.aside";
// The label of the line a resumed run starts its part of the log with.
inline constexpr const char* CONV_LOG_RESUMED_LABEL = "Conversion Resumed";

class ConvLog : public SeqAsciiFileObj {
public:
    enum class Start { Empty, ContinueEarlierRun };
    // Empty: the log starts empty. ContinueEarlierRun: the interrupted run's
    // log is kept and written on; its error messages are counted again and
    // taken into the recap (the recap and count of a summary it already holds
    // are not counted twice).
    // The data folder is shared: whatever stands under the log's name that is
    // not a file (a link, pipe, device, socket or folder), or, to be written
    // on, a file whose first line is not this program's title, is moved aside
    // to CONV_LOG_ASIDE_NAME and a new, empty log begun; setAsideNote() then
    // says so. The log is never left executable.
    explicit ConvLog(Start start = Start::Empty);
    ~ConvLog() override;

    // True when the log goes on from an interrupted run.
    bool continuesEarlierRun() const { return continues_; }
    // What was found under the log's name and moved aside; empty when nothing was.
    const std::string& setAsideNote() const { return setAsideNote_; }

    // Writes one message; a message longer than a line continues on the next.
    void writeConvLog(const std::string& text, bool error);
    // The distinct error messages, each on its own line, in order of first occurrence.
    void writeRecap();
    // The closing count of error messages, followed by the recap when there were any.
    void writeSummary();
    // Copies the reindex log into this log after an empty line, in the pieces
    // it is read in (at most 199 characters, each ending after a line end).
    void copyReindexLog(std::FILE* reindexLog);

    // The reindex log "cvreorg.log" in the data folder holds what the index
    // rebuilds of a run report. Opened emptied, with its begin line; null when
    // it cannot be opened (errno says why). Anything but a file under its name
    // is moved aside first (CONV_REINDEX_LOG_ASIDE_NAME), as the log says.
    static std::FILE* openReindexLog();
    // Ends it with its end line and copies it into this log; when the rebuilds
    // reported errors, their count follows as an error. Closes it; the file
    // stays in the data folder.
    void closeReindexLog(std::FILE* reindexLog, int32_t errors);

    int errorCount = 0;
    HVString recap;

private:
    void writeOneLine(const std::string& text);
    ConvLog(Start start, std::string setAsideNote);
    void countEarlierMessages();

    bool continues_ = false;
    std::string setAsideNote_;
    // The interrupted run's messages not yet given again by this one.
    std::multiset<std::string> earlier_;
};

// The conversion log of the running wizard; null when there is none.
extern ConvLog* gvConvLog;
