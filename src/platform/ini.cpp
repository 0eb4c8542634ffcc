/*
 * Reads and edits ini files in the style of the Windows private-profile calls, without keeping
 * anything in memory between calls. Each query reads the file afresh, splits it into classified
 * lines and searches those by index. A write does the same under a lock, changes the line list,
 * turns it back into text and replaces the file as a whole. Lines keep their original text beside
 * the parsed name and value, so comments, blank lines and unknown text survive an edit of another
 * key. Lookups go through a section header index, and that index must be checked for -1 before the
 * section is walked.
 */
#include "platform/ini.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/fsinfo.h"
#include "platform/paths.h"
#include "platform/storelock.h"
#include "platform/winerror.h"

namespace platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (isBlank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (isBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Folds ASCII letters alone, independent of the locale; bytes outside a-z must match exactly, so
// accented letters in different case count as different names.
bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// One line of the file, as it was read.
struct Line {
    // Other covers blank lines, comments and text without an equals sign; lookups skip such lines,
    // but they are written back.
    enum Kind { Other, Section, Key } kind = Other;
    std::string text;   // the line without its line end
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed, quotes removed
};

// The file as an ordered list of lines plus a single line ending used for all of them when
// written. A default-constructed one stands for a file that could not be read.
struct Document {
    std::vector<Line> lines;
    std::string eol = "\r\n";
};

// Classifies a line by its first non-blank character, then by the presence of an equals sign. The
// untrimmed text is stored first, so a line of any kind can be written back as it was.
Line parseLine(const std::string& text) {
    Line line;
    line.text = text;
    const std::string t = trim(text);
    if (t.empty() || t[0] == ';') return line;
    if (t[0] == '[') {
        const size_t close = t.find(']');
        line.kind = Line::Section;
        // The count is close - 1 because the name starts at index 1: in "[abc]" the bracket is at
        // 4 and 3 characters are taken. Without a closing bracket the rest of the line is the
        // name.
        line.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
    // The first equals sign splits the line, so "a=b=c" gives key "a" and value "b=c".
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return line;
    line.kind = Line::Key;
    line.name = trim(t.substr(0, eq));
    std::string v = trim(t.substr(eq + 1));
    // One pair of matching quotes is removed after trimming, which lets a value keep its outer
    // blanks: "' x '" yields " x ". The size test stops a lone quote from being taken as both
    // ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    line.value = v;
    return line;
}

Document parse(const std::string& content) {
    Document doc;
    // A single CRLF anywhere selects CRLF for the whole document. LF is chosen when the text has
    // line feeds but no CRLF, and text without any line break keeps the CRLF default.
    if (content.find("\r\n") == std::string::npos && content.find('\n') != std::string::npos) doc.eol = "\n";
    size_t pos = 0;
    // A final line break adds no empty line, since pos then equals the size: "a\nb\n" gives two
    // lines, as does "a\nb".
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        std::string text = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        doc.lines.push_back(parseLine(text));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return doc;
}

// Reads the whole file; false with the last error set when it cannot be read.
bool readWhole(const std::string& file, std::string* content) {
    File f;
    if (!f.open(file, File::Read, File::ShareRead | File::ShareWrite, File::Disposition::OpenExisting))
        return false;
    content->clear();
    char buf[16384];
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        // A failure part-way leaves the bytes read so far in the output, so callers must not use
        // the content after false.
        if (!f.readAt(offset, buf, sizeof buf, &got)) return false;
        if (got == 0) break;
        content->append(buf, got);
        offset += got;
    }
    return true;
}

// The section's first line index, or -1.
long findSection(const Document& doc, const std::string& section) {
    // The first match wins: when a section name is repeated, keys under the later header are not
    // found through this index.
    for (size_t i = 0; i < doc.lines.size(); ++i)
        if (doc.lines[i].kind == Line::Section && equalNoCase(doc.lines[i].name, section)) return long(i);
    return -1;
}

// One past the section's last line (the next section's header or the end).
size_t sectionEnd(const Document& doc, long header) {
    size_t i = size_t(header) + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != Line::Section) ++i;
    return i;
}

// Searches only between the header and the next one, and returns an index into the whole document.
// The header must be a valid index, not -1; of duplicate keys the first is found.
long findKey(const Document& doc, long header, const std::string& key) {
    const size_t end = sectionEnd(doc, header);
    for (size_t i = size_t(header) + 1; i < end; ++i)
        if (doc.lines[i].kind == Line::Key && equalNoCase(doc.lines[i].name, key)) return long(i);
    return -1;
}

// The lock file is open to those who may write the file: it takes the file's
// permissions, or those of a new file.
unsigned lockFileMode(const std::string& nativePath) {
    struct stat st;
    // The mask drops execute and special bits, so a file with mode 0755 gives a lock file mode of
    // 0644.
    if (::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0666;
    return mode_t(newFileMode());
}

// Replaces the file with the content at once: a new file in the same folder,
// written and flushed, renamed over the old one.
bool replaceWhole(const std::string& file, const std::string& content) {
    const Resolved r = resolve(file, true);
    if (r.error != ERROR_SUCCESS) {
        setLastError(r.error);
        return false;
    }
    struct stat st;
    mode_t mode = mode_t(newFileMode());
    // A rename needs write permission on the folder, not on the file it replaces, so the read-only
    // case has to be refused here or the file would be overwritten anyway. An existing file's
    // permissions are carried over to its replacement.
    if (::stat(r.path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            setLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if ((st.st_mode & S_IWUSR) == 0) {  // read-only, as Windows keeps it
            setLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        mode = st.st_mode & 07777;
    }
    return replaceFileWhole(r.path, content, mode);
}

// Every line gets the document's ending, so a last line without one gains it and mixed endings
// become uniform.
std::string serialise(const Document& doc) {
    std::string out;
    for (const Line& line : doc.lines) {
        out += line.text;
        out += doc.eol;
    }
    return out;
}

// Copies a NUL-separated list into the buffer as Windows does: each name ends in a
// NUL and the list in one more; a list that does not fit is cut and ends in two NULs.
uint32_t copyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list += '\0';
    }
    list += '\0';
    // The return value leaves out the list's closing NUL. For "ab" and "cd" the list is 7 bytes: a
    // buffer of 7 takes it whole and 6 is returned, while a buffer of 6 receives "ab", NUL, "c"
    // and two NULs, and 4 is returned.
    if (list.size() <= size) {
        std::memcpy(buffer, list.data(), list.size());
        return uint32_t(list.size() - 1);
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// Needs a size of at least 1, since size - 1 would wrap at 0; the caller rejects 0 beforehand.
// "hello" in a buffer of 4 becomes "hel" and returns 3.
uint32_t copyValue(const std::string& value, char* buffer, uint32_t size) {
    const uint32_t n = uint32_t(std::min<size_t>(value.size(), size - 1));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

}  // namespace

// A null section lists the section names, a null key lists the section's keys, and otherwise one
// value is fetched. An unreadable file behaves as an empty one, so the default or an empty list
// still comes back.
uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const std::string& file) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    std::string content;
    const bool haveFile = readWhole(file, &content);
    const uint32_t readError = haveFile ? ERROR_SUCCESS : getLastError();
    const Document doc = haveFile ? parse(content) : Document{};

    // Trailing blanks are cut from the default, but its quotes stay, unlike those of a value read
    // from the file.
    std::string def = defaultValue ? defaultValue : "";
    while (!def.empty() && isBlank(def.back())) def.pop_back();

    uint32_t result = 0;
    if (!section) {
        std::vector<std::string> names;
        for (const Line& l : doc.lines)
            if (l.kind == Line::Section) names.push_back(l.name);
        result = copyList(names, buffer, size);
    } else {
        const long header = findSection(doc, section);
        if (!key) {
            std::vector<std::string> names;
            if (header >= 0) {
                const size_t end = sectionEnd(doc, header);
                for (size_t i = size_t(header) + 1; i < end; ++i)
                    if (doc.lines[i].kind == Line::Key) names.push_back(doc.lines[i].name);
            }
            result = copyList(names, buffer, size);
        } else {
            const long at = header >= 0 ? findKey(doc, header, key) : -1;
            result = copyValue(at >= 0 ? doc.lines[size_t(at)].value : def, buffer, size);
        }
    }
    // Set last, so that a caller who got the default can tell an unreadable file from a missing
    // key.
    setLastError(readError);
    return result;
}

// A null key removes the section and a null value removes the key; removing what is absent
// succeeds without touching the file.
bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file) {
    // A line break, or a name that would read back as something else, would change
    // what the file says beyond this one key.
    auto hasBreak = [](const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; };
    // For example, a value of "1\n[other]" would start a new section, and a section "a]b" would
    // read back as "a".
    if (hasBreak(section) || hasBreak(key) || hasBreak(value) || (section && std::strchr(section, ']')) ||
        (key && (std::strchr(key, '=') || trim(key).empty() || trim(key)[0] == '[' || trim(key)[0] == ';'))) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!section) {
        if (key || value) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        setLastError(ERROR_SUCCESS);
        return true;  // nothing is cached: every write went straight to the disk
    }
    // The file is read, changed and replaced under its write lock, so that two
    // programs writing at once do not lose each other's keys.
    const Resolved target = resolve(file, true);
    if (target.error != ERROR_SUCCESS) return failWith(target.error);
    // This local outlives every return expression below, so the replacement is finished before the
    // lock object is destroyed.
    StoreLock lock;
    if (const uint32_t err = lock.acquire(target.path, lockFileMode(target.path))) return failWith(err);
    std::string content;
    if (!readWhole(file, &content)) {
        const uint32_t err = getLastError();
        // Only a missing file counts as empty. Going on after another read error would replace the
        // existing content with just the new key.
        if (err != ERROR_FILE_NOT_FOUND) return false;
        content.clear();
    }
    Document doc = parse(content);
    const long header = findSection(doc, section);
    if (!key) {
        if (header < 0) {
            setLastError(ERROR_SUCCESS);
            return true;
        }
        // Takes the header and everything up to the next one, including comments and blank lines
        // in between.
        doc.lines.erase(doc.lines.begin() + header, doc.lines.begin() + long(sectionEnd(doc, header)));
        return replaceWhole(file, serialise(doc));
    }
    const long at = header >= 0 ? findKey(doc, header, key) : -1;
    if (!value) {
        if (at < 0) {
            setLastError(ERROR_SUCCESS);
            return true;
        }
        doc.lines.erase(doc.lines.begin() + at);
        return replaceWhole(file, serialise(doc));
    }
    if (at >= 0) {
        Line& l = doc.lines[size_t(at)];
        // The line is rebuilt with the key's spelling from the file, and blanks around the equals
        // sign go: writing 2 to "Foo = 1" under the key "foo" gives "Foo=2".
        l = parseLine(l.name + "=" + value);
    } else if (header >= 0) {
        // After the section's last key or other non-blank line.
        size_t insert = size_t(header) + 1;
        const size_t end = sectionEnd(doc, header);
        for (size_t i = size_t(header) + 1; i < end; ++i)
            if (!trim(doc.lines[i].text).empty()) insert = i + 1;
        // Blank lines before the next header stay below the new key: with the header at 0, a key
        // at 1, a blank at 2 and the next header at 3, the insertion is at 2.
        doc.lines.insert(doc.lines.begin() + long(insert), parseLine(std::string(key) + "=" + value));
    } else {
        doc.lines.push_back(parseLine("[" + std::string(section) + "]"));
        doc.lines.push_back(parseLine(std::string(key) + "=" + value));
    }
    return replaceWhole(file, serialise(doc));
}

// Tells a missing key from an empty one: "key=" gives an empty string, while an absent key,
// section or unreadable file gives nullopt.
std::optional<std::string> readProfileValue(const std::string& section, const std::string& key,
                                            const std::string& file) {
    std::string content;
    if (!readWhole(file, &content)) return std::nullopt;
    const Document doc = parse(content);
    const long header = findSection(doc, section);
    if (header < 0) return std::nullopt;
    const long at = findKey(doc, header, key);
    if (at < 0) return std::nullopt;
    return doc.lines[size_t(at)].value;
}

// Names come in file order with repeats kept; an unreadable file gives an empty list, as does one
// without sections.
std::vector<std::string> profileSections(const std::string& file) {
    std::vector<std::string> names;
    std::string content;
    if (!readWhole(file, &content)) return names;
    for (const Line& l : parse(content).lines)
        if (l.kind == Line::Section) names.push_back(l.name);
    return names;
}

// Lists the keys of the first section of that name, in file order and with duplicates, although a
// lookup by name reaches only the first of them.
std::vector<std::string> profileKeys(const std::string& section, const std::string& file) {
    std::vector<std::string> names;
    std::string content;
    if (!readWhole(file, &content)) return names;
    const Document doc = parse(content);
    const long header = findSection(doc, section);
    if (header < 0) return names;
    const size_t end = sectionEnd(doc, header);
    for (size_t i = size_t(header) + 1; i < end; ++i)
        if (doc.lines[i].kind == Line::Key) names.push_back(doc.lines[i].name);
    return names;
}

}  // namespace platform
