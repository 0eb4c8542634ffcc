// The ZezeRozo file "KQWKFLOW": named automations over a source file of an
// area of practice, and the writer of the ZezeRozos the system supplies (three
// promotional and six inactive samples) at the end of a practice-management
// conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

class KQWorkMacroFileDefObj : public KQFileDefObj {
public:
    KQWorkMacroFileDefObj();
    void addFieldsIndexes() override;
};

// The sample administrator address the e-mail sample writes to.
inline constexpr const char* KQ_SAMPLE_ADMIN_ADDRESS = "admin@yourfirm.example";
// The default template of the document-assembly sample, under the data folder.
inline constexpr const char* KQ_SAMPLE_TEMPLATE_PATH = "KQSYSTEM\\DOCS\\Client Letter.dot";

class KQWorkMacroFileObj : public KQFileObj {
public:
    explicit KQWorkMacroFileObj(uint32_t openFlags);
    ~KQWorkMacroFileObj() override;

    // Makes a text safe as a quoted script argument: \ CR LF ' " become
    // \092 \013 \010 \039 \034.
    static void escapeArg(std::string& text);

    // How writing one supplied ZezeRozo went.
    enum SampleResult { SAMPLE_ADDED, SAMPLE_UPDATED, SAMPLE_USER_OWNED, SAMPLE_BUSY, SAMPLE_FAILED };

    SampleResult setSample(const std::string& name, const std::string& srcAop, const std::string& srcFile,
                           int32_t srcType, const std::string& srcField, const std::string& srcFldFrom,
                           const std::string& srcFldTo, const std::string& srcFilter,
                           const std::string& action, const std::string& description, bool promo);
    SampleResult setPromoMessage(const std::string& name, const std::string& srcAop,
                                 const std::string& srcFile, int32_t srcType, const std::string& title,
                                 const std::string& heading, const std::string& message, int number);
    // Writes all nine supplied ZezeRozos in one transaction. Answers the names
    // of those left as they were because another user held them, for the
    // caller to report.
    std::vector<std::string> addPromoAndSamples();

    // The document-assembly sample's template: its name and its path from the
    // data folder. The default when it exists, else the first "*.dot" below the
    // data folder whose name and path can go into a script; else the default.
    static void findSampleTemplate(std::string* name, std::string* path);
};
