// Line files: text read and written a line at a time, with a reader of
// comma-separated values.
#pragma once

#include <string>
#include <vector>

#include "files/hvfile.h"

class SeqAsciiRecObj : public MainRecObj {
public:
    explicit SeqAsciiRecObj(int32_t lineWidth) : MainRecObj(lineWidth) {}
    // The current line, ending in a zero byte.
    char* text() { return buffer(); }
};

class SeqAsciiFileObj : public MainFileObj {
public:
    // Lines of at most lineWidth - 1 characters; a longer line comes back in
    // pieces.
    SeqAsciiFileObj(const std::string& fileName, int32_t lineWidth, int32_t openFlags);

    // Reads the next line into the record buffer (line feed dropped, carriage
    // returns skipped). False at the end of the file with nothing read.
    bool readLine();
    // Appends the record buffer's text and a carriage return and line feed.
    virtual void writeLine();
    // Starts reading from the beginning again.
    void gotoBeginning();
    // The next comma-separated value of the current line, or null at its end.
    // A value in double quotes may hold commas.
    virtual const char* getNextValue();

    const char* line() const;
    // Puts a text into the record buffer (cut to the line width) for writeLine.
    void setLine(const std::string& text);
    int32_t lineWidth() const { return lineWidth_; }

private:
    static constexpr int32_t kBlock = 1024;
    int32_t lineWidth_;
    std::vector<char> readBuffer_;
    std::vector<char> valueBuffer_;
    int32_t readPos_ = kBlock;
    int32_t filled_ = kBlock;
    bool moreData_ = false;
    int32_t valuePos_ = 0;
};
