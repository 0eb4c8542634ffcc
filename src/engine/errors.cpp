/*
 * Turns an engine answer into a short fixed English phrase. One switch maps the listed answers,
 * and a number outside the list still yields a text that carries the number. No state is read, so
 * the text depends on the argument alone.
 */
#include "engine/errors.h"

namespace engine {

// The system code and detail that Core::fail stores for a particular call are not part of the
// text. Case labels must differ, so two of the listed answers given the same value stop the build
// here.
std::string answerText(int answer) {
    switch (answer) {
        case kOk:
            return "success";
        case kDuplicateKey:
            return "duplicate key";
        case kKeyMissingOnDelete:
            return "key missing on delete";
        case kFileNotFound:
            return "file not found";
        case kUnknownFormat:
            return "not a data file of this engine";
        case kCorrupt:
            return "file is damaged";
        case kFileExists:
            return "file already exists";
        case kNotLocked:
            return "record is not locked by this opener";
        case kLocked:
            return "record is locked by another user";
        case kNotStarted:
            return "engine not started";
        case kModeMismatch:
            return "file mode does not allow this open";
        case kNoTransaction:
            return "no transaction";
        case kNoCurrent:
            return "no current record";
        case kNoKey:
            return "no such key";
        // Three numbers share this phrase, so the text alone cannot tell 114 or 154 from 160; log
        // the number too where that matters.
        case kRecordGoneAlt1:
        case kRecordGoneAlt2:
        case kRecordGone:
            return "record no longer exists";
        case kBusy:
            return "file busy";
        case kServerNotAvailable:
            return "database server not available";
        case kRecordBusy:
            return "record busy";
        case kResourceMissing:
            return "resource missing";
        case kResourceNotFound:
            return "resource not found";
        case kTransactionRefused:
            return "transaction refused";
        // This answer and kRebuildBadRecords are nonzero although the rebuild finished, which is
        // why both phrases start with "rebuilt".
        case kRebuildDuplicates:
            return "rebuilt; records with duplicate keys left out of an index";
        case kRebuildBadRecords:
            return "rebuilt; damaged records left out of the indexes";
        // Reads the same as kNoKey: 739 and 101 give one text.
        case kNoKeyAlt:
            return "no such key";
        case kFileInUse:
            return "file in use";
        case kIndexMissing:
            return "index file missing";
        case kIndexMismatch:
            return "index file does not match its data file";
        case kBadDesc:
            return "bad file description";
        case kBadCondition:
            return "bad index condition";
        case kBadRecordLength:
            return "bad record length";
        case kBadIndex:
            return "no such index";
        case kNotOpen:
            return "file not open";
        case kFilesOpen:
            return "files still open";
        case kAlreadyStarted:
            return "engine already started";
        case kTooManyFiles:
            return "too many open files";
        case kIoError:
            return "input/output error";
        case kAccessDenied:
            return "access denied";
        case kTransactionActive:
            return "transaction already active";
        case kBadSavePoint:
            return "no such save point";
        case kResourceExists:
            return "resource already exists";
        case kNotAllowed:
            return "operation not allowed in this open";
        case kBadKey:
            return "key too long";
        // An answer added without its own case lands here and still gives a usable text: 819
        // becomes "engine answer 819".
        default:
            return "engine answer " + std::to_string(answer);
    }
}

}  // namespace engine
