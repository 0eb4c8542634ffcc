// The conversion log "Migrat16.log" in the data folder: what was converted,
// what changed in the data and what went wrong. Lines hold at most 131
// characters and end in CR LF; an error is framed "*** " ... " ***", counted,
// and listed once more in the recap at the end of the log. Every run starts a
// new, empty log, except a run that resumes an interrupted one: it goes on in
// that run's log, whose messages stay counted (one given again by the resume,
// for the work it does again, is counted once).
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/seqascii.h"
#include "platform/file.h"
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
// Where the log's length at each file's start and commit is kept while a run
// converts, so that a resume can give the log of an uninterrupted run.
inline constexpr const char* CONV_LOG_PLACES_NAME = "Migrat16.log.pos";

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

    // The places of the log that go with a file's conversion. A resume cuts
    // the log back to the last one the interrupted run recorded and writes
    // nothing until it comes to that file again, so that the log reads as an
    // uninterrupted run's with the line saying where the resume began.
    //
    // At a file's start, once the kind of its conversion is known (before its
    // first line): notes where its lines begin. A resume that comes to the
    // file the interrupted run stopped in goes on writing from here when it
    // converts the file the same way, or from the file's commit when that run
    // had converted it. True for that file: what this run finds of the
    // interrupted work in it (a stale index) is no line of the run's.
    bool fileStarts(const std::string& name, int result);
    // At the start of a step outside the file table that writes files of its
    // own (the contacts built from another system's contact file), before its
    // first line: a resume does such a step again whole, so one the
    // interrupted run stopped in is logged again from here, and one that run
    // went past is not logged again.
    void stepStarts(const std::string& name);
    // Before a system's heading: a resume writes the heading of a system the
    // interrupted run never came to, though it held back everything before
    // it, and never writes one again that the log holds.
    void systemStarts(const std::string& name);
    // Just before the change that converts the file for good, with the kind
    // of its conversion then (a file's rules may have found its records to
    // copy): the log is put on the disk and its length recorded.
    void fileCommits(int result);
    // When the file's conversion is over, before its closing lines: the kind of
    // conversion the interrupted run committed for it when this run found it
    // already converted (its closing lines are then written as that run's
    // would have been), else -1.
    int fileEnds();
    // The line saying where a resumed run began. Written where the resume goes
    // on in the log: at once when the interrupted run recorded no places.
    void writeResumedLine(const std::string& text);
    // Every file is converted: a resume still holding back its lines writes
    // from here on, and the place is recorded (or the log says that places
    // could not be). The places go with the log object.
    void conversionsDone();
    // True while a resume writes nothing: it has not yet come back to where
    // the interrupted run stopped.
    bool holdingBack() const { return holding_; }
    // True once a resume cut the log back to the interrupted run's places:
    // from there the log is the uninterrupted run's, without the resume's own
    // tidying of what the stop left.
    bool cutBack() const { return cutBack_; }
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
    // Reads the interrupted run's places; true when the log can be cut back to them.
    bool readPlaces();
    bool starts(const std::string& name, int result, bool step);
    void recordPlace(const std::string& record, bool durable);
    // A place could not be recorded: none is from now on, and the log says so
    // when every file is converted.
    void placesLost();
    // Stops holding back: the log is cut back to `length` (or kept whole when
    // negative) and the held resumed line and messages are written.
    void goOn(int64_t length);

    bool continues_ = false;
    std::string setAsideNote_;
    // The interrupted run's messages not yet given again by this one.
    std::multiset<std::string> earlier_;

    // The places file, open while places are recorded.
    std::unique_ptr<platform::File> places_;
    std::optional<std::string> placesLost_;  // why a place could not be recorded, once one could not
    bool placeOnDisk_ = false;               // a place of this run was flushed
    std::map<std::string, int> seen_;  // each file name's starts so far: a file's key is its name and count
    std::string key_;                  // the key of the file being converted
    // A resume that cut the log back to a place: every message it writes is
    // its own, counted, none the interrupted run's given again.
    bool cutBack_ = false;
    // While holding back: the interrupted run's last file (its key, where its
    // lines begin, the kind of its conversion, and where it was committed, -1
    // when it was not) and what is held until writing goes on.
    bool holding_ = false;
    std::set<std::string> begun_;  // the keys of every file and step the interrupted run began
    std::string lastKey_;
    int64_t lastStart_ = -1, lastCommit_ = -1;
    int lastResult_ = -1;
    int committedResult_ = -1;  // fileEnds' answer for the file being converted
    bool goOnAtEnd_ = false;
    std::string resumedLine_;
    std::vector<std::string> heldMessages_;
};

// The conversion log of the running wizard; null when there is none.
extern ConvLog* gvConvLog;
