// The conflict-of-interest indexes: the words of the conflict-check fields
// (attribute 0x10) of every practice-management record, and their phonetic
// codes, kept in two index-only files beside the data files, so that a search
// finds a record's words before the next full rebuild; the search-index
// settings, switching upkeep off, deleting index files, and the optional
// exclude list of words never indexed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "practice/kqfile.h"

namespace engine {
class IndexFile;
}

inline constexpr int KQ_CONCHK_KEY_LEN = 36;
inline constexpr int KQ_CONCHK_WORD_MAX = 29;
inline constexpr const char* KQ_COI_WORD_INDEX = "KQSYSTEM\\COIMAINW.IDX";
inline constexpr const char* KQ_COI_PHONETIC_INDEX = "KQSYSTEM\\COIPHONW.IDX";

// The 6-byte location of a record: area and file number (low bytes), then the
// sequence number most significant byte first. Returns the position behind it.
uint8_t* buildConChkLocationKey(uint8_t* out, const int32_t& aopNo, const int32_t& fileNo,
                                const uint32_t& seqNo);
// The 36-byte key of a word (cut to 29 characters) at a location.
void buildConChkKey(uint8_t* out, const std::string& word, const uint8_t* location);
// The phonetic code of the first run of letters of the text: 0 with the code,
// 1 (code untouched) when the text holds no letter.
int buildConChkPhoneticKey(const std::string& text, std::string* code);
// The next word from the cursor (moved behind it) and its length; null at the
// end. Trailing periods and a possessive "'s" are trimmed away.
const char* nextConChkWord(const char** cursor, size_t* length);
bool reduceLenIfPossesive(const char* word, size_t* length);
bool reduceLenIfEndingPeriod(const char* word, size_t* length);

class KQConChkExcludeList {
public:
    // Reads the list from a text file, one word a line; a missing file keeps
    // the list as it was.
    bool initExcludeList(const std::string& path);
    void addWord(const std::string& line);
    // Case-sensitive; the search-language words are always excluded.
    bool isExcluded(const std::string& upperWord) const;
    const std::vector<std::string>& words() const { return words_; }

private:
    std::vector<std::string> words_;
};

// The exclude list the process uses (none at start); returns the one before.
KQConChkExcludeList* setConChkExcludeList(KQConChkExcludeList* list);
KQConChkExcludeList* conChkExcludeList();

class ConChkFileObj {
public:
    explicit ConChkFileObj(std::string name);
    virtual ~ConChkFileObj();
    // Creates the file under the global lock when it is missing, then opens it
    // shared unless exclusive.
    virtual bool openFile(bool exclusive);
    // True when the key was new.
    virtual bool addKey(const uint8_t* key, int32_t position);
    void closeFile();
    bool isOpen() const { return open_; }
    int64_t keyCount();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<engine::IndexFile> file_;
    bool open_ = false;
};

class KQConChkUpdate : public KQConflictUpdater {
public:
    KQConChkUpdate();
    ~KQConChkUpdate() override;
    // Adds the words of the current record that the previous one (after an
    // update) did not have.
    void updateConflictIndexFiles(KQFileObj& file, CtRecObj* previous) override;
    ConChkFileObj* wordIndex() const { return words_.get(); }
    ConChkFileObj* phoneticIndex() const { return phonetic_.get(); }

private:
    std::unique_ptr<ConChkFileObj> words_;
    std::unique_ptr<ConChkFileObj> phonetic_;
};

// Makes the conflict-index upkeep the practice-management files' upkeep.
void installKQConflictIndexes();
// Set at start; cleared once the size warning was shown.
extern bool gvWarnConChkSize;
// The key count above which the size warning is shown.
inline constexpr int64_t KQ_CONCHK_WARN_KEYS = 5000000;

// Reads the search-index settings into the practice-management globals; on
// the first run decides the update types from what the folder holds; reloads
// the exclude list when its file changed.
void updateCOIGlobals();
// Switches the chosen kinds of index upkeep off (also in the settings unless
// globalsOnly); answers the three update types as they were.
std::vector<int32_t> turnOffConflictCheck(bool globalsOnly, bool warn, bool conflictFields, bool attachments,
                                          bool linkedDocuments, const std::string& dataFolder);
void deleteConflictFiles(bool conflictFiles, bool attachmentIndex, bool documentIndex,
                         const std::string& dataFolder);
