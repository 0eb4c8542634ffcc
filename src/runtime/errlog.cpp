/*
 * Builds the XML record of an error, keeps up to three records as pending files in the user's
 * state folder, and appends records to the shared error log. buildErrorRecord collects the
 * program's state into one Error element; saveErrorToRegistry stores such a text under a free
 * number, and clearRegistryEntry removes it by that number. appendErrorLog works on the log under
 * a writer lock: it starts or shortens the file when needed, puts the record in place of the
 * closing ErrorLog tag and closes the log again. It then makes sure that the stylesheet which
 * displays the log lies beside it.
 */
#include "runtime/errlog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "runtime/errtable.h"
#include "runtime/fatal.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"

// Starts a new log and also one shortened by cutBack. The stylesheet link has no folder, so the
// stylesheet must lie in the log's own folder, where errorLogStylesheetPath puts it.
const char* const kErrorLogHeader =
    "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"hverror.xsl\"?>\r\n";

// Renders the log as the error report: one table per error, newest first.
const char* const kErrorLogStylesheet = R"XSL(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="windows-1250" indent="yes"/>

<xsl:template match="/">
<html>
<head>
<title>HVI Error Log Report</title>
<style type="text/css">
body { font-family: Arial, Helvetica, sans-serif; font-size: 10pt; }
table.error { border: 1px solid #808080; border-collapse: collapse; margin-bottom: 16px; width: 100%; }
table.error th { background: #E0E0E0; text-align: left; vertical-align: top; width: 22%; padding: 2px 6px; }
table.error td { vertical-align: top; padding: 2px 6px; }
table.error th, table.error td { border: 1px solid #C0C0C0; }
</style>
</head>
<body>
<h1>HVI Error Log Report</h1>
<xsl:for-each select="ErrorLog/Error">
<xsl:sort select="@Date" order="descending"/>
<xsl:sort select="@Time" order="descending"/>
<xsl:apply-templates select="."/>
</xsl:for-each>
</body>
</html>
</xsl:template>

<xsl:template name="row">
<xsl:param name="label"/>
<xsl:param name="value"/>
<tr><th><xsl:value-of select="$label"/></th><td><xsl:value-of select="$value"/></td></tr>
</xsl:template>

<xsl:template match="Error">
<table class="error">
<tr><th>System</th><td class="system"><xsl:value-of select="System"/></td></tr>
<tr><th>Date</th><td class="date"><xsl:value-of select="@Date"/></td></tr>
<tr><th>Time</th><td class="time"><xsl:value-of select="@Time"/></td></tr>
<tr><th>User</th><td class="user"><xsl:value-of select="User"/></td></tr>
<tr><th>Computer</th><td class="computer"><xsl:value-of select="ComputerName"/></td></tr>
<xsl:if test="ServerName">
<tr><th>Server Name</th><td class="server"><xsl:value-of select="ServerName"/></td></tr>
</xsl:if>
<tr><th>Operating System</th><td class="os">
<xsl:if test="OS/ProductType != 1">Server </xsl:if>
<xsl:text>Version </xsl:text><xsl:value-of select="OS/Version"/>
<xsl:text> Service Pack </xsl:text><xsl:value-of select="OS/ServicePack"/>
</td></tr>
<tr><th>Error Number</th><td class="number">
<xsl:for-each select="ErrorNumber/@*">
<xsl:if test="position() &gt; 1"> - </xsl:if><xsl:value-of select="."/>
</xsl:for-each>
</td></tr>
<tr><th>File Name</th><td class="file"><xsl:value-of select="FileName"/></td></tr>
<tr><th>Source File</th><td class="source"><xsl:value-of select="SourceFile"/></td></tr>
<xsl:if test="ThreadName">
<tr><th>Thread Name</th><td class="thread"><xsl:value-of select="ThreadName"/></td></tr>
</xsl:if>
<tr><th>File Handler</th><td class="handler"><xsl:value-of select="FileHandler"/></td></tr>
<tr><th>Release Date</th><td class="release"><xsl:value-of select="System/@ReleaseDate"/></td></tr>
<tr><th>Version</th><td class="version"><xsl:value-of select="System/@VersionNumber"/></td></tr>
<xsl:if test="LocalInstallDir">
<tr><th>Local Install</th><td class="local">Yes: <xsl:value-of select="LocalInstallDir"/></td></tr>
</xsl:if>
<xsl:if test="InitialWorkingDirectory != CurrentWorkingDirectory">
<tr><th>Initial Working Directory</th><td class="initial"><xsl:value-of select="InitialWorkingDirectory"/></td></tr>
</xsl:if>
<tr><th>Message</th><td class="message"><xsl:value-of select="Message/Text"/></td></tr>
<xsl:if test="Message/uerr">
<tr><th>uerr</th><td class="uerr"><xsl:value-of select="Message/uerr"/></td></tr>
<tr><th>sysiocod</th><td class="sysiocod"><xsl:value-of select="Message/sysiocod"/></td></tr>
</xsl:if>
<xsl:if test="Message/TaskID">
<tr><th>Task ID</th><td class="task"><xsl:value-of select="Message/TaskID"/></td></tr>
</xsl:if>
<xsl:if test="AdditionalInformation/Message">
<tr><th>Additional Information</th><td class="steps">
<xsl:for-each select="AdditionalInformation/Message">
<xsl:choose>
<xsl:when test="step"><xsl:for-each select="step"><div><xsl:value-of select="."/></div></xsl:for-each></xsl:when>
<xsl:otherwise><div><xsl:value-of select="."/></div></xsl:otherwise>
</xsl:choose>
</xsl:for-each>
</td></tr>
</xsl:if>
<xsl:for-each select="AdditionalInformation/LockInformation">
<tr><th>Lock Held By</th><td class="lock">
<xsl:text>User: </xsl:text><xsl:value-of select="normalize-space(@User)"/>
<xsl:text>  Login Number: </xsl:text><xsl:value-of select="normalize-space(@LoginNumber)"/>
<xsl:text>  Locked at: </xsl:text><xsl:value-of select="@LockTime"/>
<xsl:if test="../LockTraceback"><div><xsl:text>Lock Traceback Path: </xsl:text><xsl:value-of select="../LockTraceback"/></div></xsl:if>
</td></tr>
</xsl:for-each>
<tr><th>Traceback</th><td class="traceback">
<xsl:for-each select="TracebackPath/step"><div><xsl:value-of select="."/></div></xsl:for-each>
</td></tr>
<xsl:if test="ActiveTasks/task | AdditionalInformation/ActiveTasks/task">
<tr><th>Active Tasks</th><td class="tasks">
<xsl:for-each select="ActiveTasks/task | AdditionalInformation/ActiveTasks/task">
<div>
<xsl:value-of select="@System"/><xsl:text> </xsl:text>
<xsl:value-of select="normalize-space(@User)"/><xsl:text> (</xsl:text>
<xsl:value-of select="normalize-space(@LoginNumber)"/><xsl:text>, </xsl:text>
<xsl:value-of select="normalize-space(@Cmd)"/><xsl:text>): </xsl:text>
<xsl:value-of select="."/>
</div>
</xsl:for-each>
</td></tr>
</xsl:if>
</table>
</xsl:template>

</xsl:stylesheet>
)XSL";

namespace {

// Pending records are numbered from 0 to one below this, so the names run from Error0 to Error2.
constexpr int kMaxPending = 3;
// A log shorter than this is taken to hold no record. The empty log that appendErrorLog writes has
// 127 bytes and so falls below the limit too.
constexpr int64_t kSmallestLog = 150;
constexpr int64_t kLargestLog = 2500000;
// Must stay below kLargestLog, or cutBack would compute a negative start offset.
constexpr int64_t kKeptTail = 500000;
// Writers agree on this one byte as their lock. As no record reaches it, the log's own bytes stay
// unlocked.
constexpr uint64_t kWriterLockOffset = 0x7FFFFFFF00000000ull;  // far beyond any log

// Guards the two engine names below, which setFileHandlerNames writes and buildErrorRecord reads.
std::mutex fileHandlerMutex;
std::string singleUserEngine;
std::string multiUserEngine;

// An empty string counts as blank, because the search then finds nothing either.
bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// A folder with exactly one final separator, in the separator the path uses.
std::string fixPath(std::string path) {
    if (path.empty()) return path;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    // A slash anywhere, or no separator at all, selects the slash; a path with backslashes alone
    // keeps the backslash. "/data//" becomes "/data/", "C:\hvi" becomes "C:\hvi\", and the root
    // "/", emptied by the loop above, becomes "/" again.
    const bool native =
        path.empty() || path.find('/') != std::string::npos || path.find('\\') == std::string::npos;
    return path + (native ? "/" : "\\");
}

std::string currentDirectory() {
    char buf[4096];
    // A failure, also for a path too long for the buffer, gives an empty string, which fixPath
    // passes through.
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string taskLine(const ActiveTaskRow& row, bool padUser) {
    // A task without a description is shown as the system menu of its system.
    const std::string text = row.description.empty() ? row.systemShortName + " System Menu" : row.description;
    // The user is padded after escaping, so the width of ten counts the escaped characters. The
    // stylesheet removes the padding again with normalize-space.
    const std::string user = padUser ? fmt("%-10s", xmlEscape(row.userId).c_str()) : xmlEscape(row.userId);
    return fmt("<task System=\"%s\" User=\"%s\" LoginNumber=\"%-5d\" Cmd=\"%-5d\">%s</task>\r\n",
               xmlEscape(row.systemCode).c_str(), user.c_str(), row.loginNumber, row.taskId,
               xmlEscape(text).c_str());
}

int codeFromAttributes(const std::string& attributes) {
    const size_t at = attributes.find("HVI=\"");
    // The 5 skips the attribute name, the equals sign and the opening quote; atoi stops at the
    // closing quote. Without the attribute the code is 0. This depends on the form that
    // errorHandlerBuildErrNo writes.
    return at == std::string::npos ? 0 : std::atoi(attributes.c_str() + at + 5);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Goes on behind the inserted text. buildErrorRecord passes a replacement that contains
        // the searched text, which would otherwise be found again without end. The searched text
        // must not be empty, as that matches everywhere.
        pos += to.size();
    }
}

// saveErrorToRegistry recognizes pending files by this same form, so the two must change together.
std::string pendingName(int number) { return "Error" + std::to_string(number); }

}  // namespace

void setFileHandlerNames(const std::string& singleUser, const std::string& multiUser) {
    // Both names change under one lock, so a record being built cannot pick up one old and one new
    // name.
    std::lock_guard lock(fileHandlerMutex);
    singleUserEngine = singleUser;
    multiUserEngine = multiUser;
}

std::string getExtraInfo(bool) {
    TraceFrame frame("getExtraInfo");
    // The extra lines are produced only when the traceback path asked for here is empty. Otherwise
    // the empty result tells buildErrorRecord to add nothing.
    if (!frame.getTracebackPath(2, 3).empty()) return std::string();
    std::string text;
    text += fmt("\n<InitInstanceDone>%d</InitInstanceDone>", gv->gvInitDone);
    text += fmt("\n<ExitInstanceStarted>%d</ExitInstanceStarted>", gv->gvExitStarted.load());
    text += fmt("\n<BeeHivesAborted>%d</BeeHivesAborted>", gv->gvBeeHivesAborted);
    text += fmt("\n<ExitInstanceDone>%d</ExitInstanceDone>", gv->gvExitDone);
    text += fmt("\n<Thread>%s 0x%x</Thread>", xmlEscape(getThreadGlobals()->threadName).c_str(),
                platform::currentThreadId());
    text += fmt("\n<MainThreadID>0x%x</MainThreadID>", gv->gvMainThreadId);
    text += "\n\n<ActiveTasks>\n";
    const auto& hook = fatalErrorHooks().ownTaskTable;
    // The hook may be unset, or may answer without a table; in both cases the ActiveTasks element
    // stays empty.
    if (hook) {
        if (std::optional<std::vector<ActiveTaskRow>> rows = hook()) {
            for (const ActiveTaskRow& row : *rows) text += taskLine(row, false);
        }
    }
    text += "\n</ActiveTasks>\n";
    return text;
}

// The attributes, the message and the traceback go into the record as they are, so the caller must
// pass finished, escaped XML. Other texts are escaped here. The row may be null and then counts as
// having no flags: the file name becomes N/A, while a source file that is not blank is still
// shown.
std::string buildErrorRecord(const std::string& attributes, const ErrorTableEntry* row,
                             const std::string& sourceFile, const std::string& xmlMessage,
                             const std::string& xmlTraceback) {
    const uint32_t flags = row ? row->flags : 0;
    platform::LocalTime now;
    HVGetLocalTime(&now);
    std::string r;
    // Month, day and time are padded with zeros because the stylesheet sorts these attributes as
    // text: "09" comes before "10", but "9" would come after it.
    r += fmt("<Error Date=\"%d-%02d-%02d\" Time=\"%02d:%02d:%02d\" Sent=\"N\">\r\n", now.year, now.month,
             now.day, now.hour, now.minute, now.second);
    r += fmt("<System ReleaseDate=\"%s\" VersionNumber=\"%s\">%s</System>\r\n",
             xmlEscape(gv->gvReleaseDate).c_str(), xmlEscape(gv->gvVersionNumber).c_str(),
             xmlEscape(getProgramCode()).c_str());
    r += "<User>" + xmlEscape(gv->gvUserId) + "</User>\r\n";
    r += "<ComputerName>" + xmlEscape(hvGetComputerName()) + "</ComputerName>\r\n";
    // The stylesheet writes "Server" before the version when the product type is not 1.
    const OsVersionInfo os = currentOsVersionInfo();
    r +=
        fmt("<OS><Version>%u.%u.%u</Version><ServicePack>%u.%u</ServicePack><SuiteMask>%u</SuiteMask>"
            "<ProductType>%u</ProductType></OS>\r\n",
            os.majorVersion, os.minorVersion, os.buildNumber, unsigned(os.servicePackMajor),
            unsigned(os.servicePackMinor), unsigned(os.suiteMask), unsigned(os.productType));
    // Both directories go through fixPath because the stylesheet compares them as text and shows
    // the initial one only when they differ. A final separator on just one of them would count as
    // a difference.
    r += "<InitialWorkingDirectory>" + xmlEscape(fixPath(hviPath())) + "</InitialWorkingDirectory>\r\n";
    r += "<CurrentWorkingDirectory>" + xmlEscape(fixPath(currentDirectory())) +
         "</CurrentWorkingDirectory>\r\n";
    if (!gv->gvLocalInstallDir.empty())
        r += "<LocalInstallDir>" + xmlEscape(fixPath(gv->gvLocalInstallDir)) + "</LocalInstallDir>";
    r += "<ErrorNumber " + attributes + "/>\r\n";
    // The two names follow opposite rules: the file name needs its flag to be shown, while the
    // source file is shown unless a flag forbids it.
    const bool showFile = (flags & ERRF_FILE_NAME) && !isBlank(gv->gvErrFileName);
    r += "<FileName>" + xmlEscape(showFile ? gv->gvErrFileName : "N/A") + "</FileName>\r\n";
    const bool showSource = !(flags & ERRF_NO_SOURCE) && !isBlank(sourceFile);
    r += "<SourceFile>" + xmlEscape(showSource ? sourceFile : "N/A") + "</SourceFile>\r\n";
    const std::string threadName = getThreadGlobals()->threadName;
    if (!threadName.empty()) r += "<ThreadName>" + xmlEscape(threadName) + "</ThreadName>";
    r += xmlMessage;
    r += "<TracebackPath>\r\n" + xmlTraceback + "</TracebackPath>\r\n";
    {
        // The block ends the lock right after the engine names are read, so it is not held while
        // the task hook below runs.
        std::lock_guard lock(fileHandlerMutex);
        if (gv->gvEngineMode == 1)
            r += "<FileHandler>" + xmlEscape(singleUserEngine) + "</FileHandler>\r\n";
        else if (gv->gvEngineMode == 2)
            r += "<FileHandler>" + xmlEscape(multiUserEngine) + "</FileHandler>\r\n";
        else
            r += "<FileHandler>None</FileHandler>\r\n";
    }
    if (!gv->gvServerName.empty()) r += "<ServerName>" + xmlEscape(gv->gvServerName) + "</ServerName>\r\n";
    // The code is not a parameter of its own, so it is read back from the attributes.
    const int code = codeFromAttributes(attributes);
    // For the two lock timeouts the record also lists active tasks. The element is written even
    // when the hook gives no rows.
    if (code == hverr::FILE_LOCK_TIMEOUT || code == hverr::ISAM_FILE_LOCK_TIMEOUT) {
        r += "<ActiveTasks>\r\n";
        const auto& hook = fatalErrorHooks().filteredTaskTable;
        if (hook) {
            if (std::optional<std::vector<ActiveTaskRow>> rows = hook()) {
                for (const ActiveTaskRow& row : *rows) r += taskLine(row, true);
            }
        }
        r += "</ActiveTasks>\r\n";
    }
    const std::string extra = getExtraInfo(true);
    if (!extra.empty()) {
        // The caller's message may already hold an AdditionalInformation element. The extra text
        // then goes in just before its closing tag; otherwise it gets an element of its own.
        if (r.find("<AdditionalInformation>") == std::string::npos)
            r += "<AdditionalInformation>" + extra + "</AdditionalInformation>";
        else
            replaceAll(r, "</AdditionalInformation>", extra + "</AdditionalInformation>");
    }
    r += "</Error>\r\n";
    // A control character, from a message or a file name, would make the whole log
    // unreadable as XML: it is shown as "?".
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\r' && c != '\n') c = '?';
    return r;
}

// ---------------------------------------------------------------------------
// Pending records

std::string pendingErrorFolder() {
    const std::string key = oaTempDirKeyFolder(gv->gvDataDirId);
    // An empty result means that there is no place for pending records; saving then fails and
    // clearing does nothing.
    return key.empty() ? std::string() : key + "/Errors";
}

// Returns the number under which the record was stored, for clearRegistryEntry to remove it later,
// or -1 when nothing was stored.
int saveErrorToRegistry(const std::string& record) {
    HV_TRACE("saveErrorToRegistry");
    const std::string folder = pendingErrorFolder();
    if (folder.empty()) return -1;
    bool used[kMaxPending] = {};
    int count = 0;
    for (const std::string& name : listUserStateFolder(folder)) {
        // The search at position 0 tests for a name that begins with "Error"; the size test drops
        // the bare word without a number.
        if (name.rfind("Error", 0) != 0 || name.size() == 5) continue;
        if (name.find_first_not_of("0123456789", 5) != std::string::npos) continue;
        // Numbers beyond the slots count towards the limit as well: with Error0, Error7 and
        // Error12 present nothing more is saved, although numbers 1 and 2 are free.
        ++count;
        const long n = std::strtol(name.c_str() + 5, nullptr, 10);
        // The range test keeps the index inside the array. strtol answers a run of digits too long
        // for it with the largest long, which fails the test.
        if (n >= 0 && n < kMaxPending) used[n] = true;
    }
    if (count >= kMaxPending) return -1;
    // The first free number: a pending record is never overwritten.
    int number = 0;
    while (number < kMaxPending && used[number]) ++number;
    if (number >= kMaxPending) return -1;
    if (!writeUserStateFile(folder + "/" + pendingName(number), record)) return -1;
    return number;
}

void clearRegistryEntry(int number) {
    // -1 is what saveErrorToRegistry answers when it stored nothing, so its result can be passed
    // on unchecked.
    if (number == -1) return;
    const std::string folder = pendingErrorFolder();
    if (folder.empty()) return;
    removeUserStateFile(folder + "/" + pendingName(number));
}

// ---------------------------------------------------------------------------
// The error log

std::string errorLogName() {
    // The other name needs both conditions; the option is not looked up unless hviRenameApp holds.
    return hviRenameApp() && whviOptVarExists("hviRenameErrLog", false) ? "hvprog.xml" : "hverror.xml";
}

std::string errorLogPath() {
    const std::string name = errorLogName();
    const std::string folder = hviPath();
    // Without a program folder the bare name is used, which the system resolves against the
    // current directory.
    if (folder.empty()) return name;
    const char last = folder.back();
    return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

std::string errorLogStylesheetPath() {
    // Follows the same folder rule as errorLogPath, which keeps the stylesheet next to the log
    // that links to it.
    const std::string folder = hviPath();
    if (folder.empty()) return kErrorLogStylesheetName;
    const char last = folder.back();
    return folder + (last == '/' || last == '\\' ? "" : "/") + kErrorLogStylesheetName;
}

// The result tells whether a stylesheet is in place at the end, whoever wrote it.
bool writeErrorLogStylesheet() {
    HV_TRACE("writeErrorLogStylesheet");
    const std::string path = errorLogStylesheetPath();
    if (platform::fileExists(path)) return true;
    // Written whole under another name first, so a report never meets half a
    // stylesheet; one that is there already (perhaps the office's own) stays.
    const std::string temp = path + ".tmp";
    platform::File f;
    // CreateAlways replaces a temporary file left behind by an interrupted run.
    if (!f.open(temp, platform::File::Read | platform::File::Write, platform::File::ShareNone,
                platform::File::Disposition::CreateAlways))
        return false;
    const size_t length = std::strlen(kErrorLogStylesheet);
    const bool written = f.writeAt(0, kErrorLogStylesheet, length) && f.flush();
    // The file was opened without sharing, so it is closed before it is renamed.
    f.close();
    if (written && platform::moveFile(temp, path, false)) return true;
    platform::deleteFile(temp);
    // The move can also fail because another process has put its stylesheet there in the meantime,
    // which is just as good.
    return platform::fileExists(path);
}

namespace {

// Collects the range from as many partial reads as it takes. At the end of the file the result is
// shorter than asked and still counts as success, so callers must go by the string's size.
bool readAt(platform::File& f, uint64_t offset, size_t length, std::string* out) {
    out->assign(length, '\0');
    size_t done = 0;
    while (done < length) {
        size_t got = 0;
        if (!f.readAt(offset + done, out->data() + done, length - done, &got)) return false;
        // Zero bytes mean the end of the file; without this exit the loop would not finish.
        if (got == 0) break;
        done += got;
    }
    out->resize(done);
    return true;
}

// Takes the log's writer lock, waiting up to five seconds for another writer.
bool lockLog(platform::File& f) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (f.lockRange(kWriterLockOffset, 1, true)) return true;
        // Waiting helps only while another writer holds the lock; a different error ends the
        // attempt at once. The error has to be read before another call can replace it.
        if (platform::getLastError() != platform::ERROR_LOCK_VIOLATION) return false;
        platform::clock().sleep(100);
    }
    return false;
}

// The log of more than 2,500,000 bytes becomes the header followed by the records
// that begin in its last 500,000 bytes. The start is found before anything is
// written, and the new log is written at once, so a log without a record start in
// its tail stays as it was.
bool cutBack(platform::File& f, int64_t size) {
    // A log of 2,600,000 bytes is read from offset 2,100,000 on.
    const int64_t from = size - kKeptTail;
    std::string tail;
    if (!readAt(f, uint64_t(from), size_t(kKeptTail), &tail)) return false;
    // The offset usually falls inside a record, and the rest of that record is dropped. The blank
    // and "Date" in the pattern keep it from matching the ErrorLog and ErrorNumber tags.
    const size_t start = tail.find("<Error Date");
    if (start == std::string::npos) return false;
    std::string fresh = std::string(kErrorLogHeader) + "<ErrorLog>\r\n";
    // The tail brings along whatever closed the old log, so findLogEnd can find the closing tag in
    // the shortened file as well.
    fresh.append(tail, start, std::string::npos);
    if (!f.writeAt(0, fresh.data(), fresh.size())) return false;
    // The new text is shorter than the old log, so the file is cut after the write to remove the
    // old bytes behind it.
    return f.truncate(fresh.size());
}

// The offset of the last "</ErrorLog>", searched backwards in overlapping windows;
// -1 when there is none.
int64_t findLogEnd(platform::File& f, int64_t size) {
    static const std::string tag = "</ErrorLog>";
    constexpr int64_t window = 4096;
    for (int64_t n = 0;; ++n) {
        // Neighbouring windows share 20 bytes, more than the 11 of the tag, so a tag across a
        // border lies whole in one of them. With 10,000 bytes the windows start at 5904, 1828 and
        // 0.
        int64_t start = size - ((window - 20) * n + window);
        if (start < 0) start = 0;
        std::string block;
        if (!readAt(f, uint64_t(start), size_t(std::min(window, size - start)), &block)) return -1;
        // The windows run from the end to the front, so the last match in the first window that
        // has one is the last in the log.
        const size_t at = block.rfind(tag);
        if (at != std::string::npos) return start + int64_t(at);
        if (start == 0) return -1;
    }
}

}  // namespace

bool appendErrorLog(const std::string& record) {
    HV_TRACE("appendErrorLog");
    platform::File f;
    if (!f.open(errorLogPath(), platform::File::Read | platform::File::Write, platform::File::ShareRead,
                platform::File::Disposition::OpenAlways))
        return false;
    if (!lockLog(f)) return false;
    // The size is taken after the lock is held, since another writer may have changed the log
    // during the wait.
    int64_t size = f.size();
    if (size < 0) return false;
    if (size < kSmallestLog) {
        const std::string empty = std::string(kErrorLogHeader) + "<ErrorLog>\r\n</ErrorLog>\r\n";
        if (!f.truncate(0) || !f.writeAt(0, empty.data(), empty.size())) return false;
        size = int64_t(empty.size());
    }
    // Checked before the record is added, so the log may pass the limit by one record until the
    // next call shortens it.
    if (size > kLargestLog) {
        if (!cutBack(f, size)) return false;
        size = f.size();
        if (size < 0) return false;
    }
    const int64_t end = findLogEnd(f, size);
    const std::string text = record + "</ErrorLog>";
    // The record overwrites the old closing tag and brings a new one in the same write. In a fresh
    // log the tag stands at offset 114, where the first record then begins. If no closing tag was
    // found, the text goes at the end of the file.
    if (!f.writeAt(uint64_t(end >= 0 ? end : size), text.data(), text.size())) return false;
    f.flush();
    // The log names its stylesheet; without it the log does not open as the
    // report. Written under the log's writer lock; a failure costs the record nothing.
    writeErrorLogStylesheet();
    return true;
}
