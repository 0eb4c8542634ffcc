/*
 * Puts ledger record locks behind one shared lock and keeps the client list, a flat file whose
 * record count lives in a separate key file. A successful lockEx leaves the ledger lock held until
 * unlockEx, so the two calls must pair up. Client entries pass between fixed-width bytes and named
 * fields through bufferToStruct and structToBuffer. readGLClientFile copies one entry into the
 * ledger globals, while listGLClients decodes the raw bytes of both files into plain structures.
 */
#include "ledgers/glfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "dialogs/hvmsgbox.h"
#include "files/fixedfld.h"
#include "files/globallock.h"
#include "files/hvfileutil.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

// ---------------------------------------------------------------- GLFileObj

GLFileObj::GLFileObj() { glLockObj().addRef(); }

GLFileObj::~GLFileObj() { glLockObj().release(); }

bool GLFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    return CtFileObj::lockRecord(flags, result, seqNo);
}

void GLFileObj::unlockRecord(uint32_t seqNo) { CtFileObj::unlockRecord(seqNo); }

int GLFileObj::lockEx(int flags, uint32_t seqNo) {
    HV_TRACE("GLFileObj::lockEx");
    // The ledger lock comes first and, on success, stays held after the return. After a failed
    // call it has already been given back, so unlockEx must not follow.
    glLockObj().lock();
    const int result = CtFileObj::lockEx(flags, seqNo);
    if (result != CT_LOCKED) glLockObj().unlock(false);
    return result;
}

void GLFileObj::unlockEx(int ignored) {
    HV_TRACE("GLFileObj::unlockEx");
    CtFileObj::unlockEx(ignored);
    glLockObj().unlock(false);
}

bool GLFileObj::isRecordLocked(int mode) {
    // lockEx keeps the ledger lock for as long as its record lock lasts, so without it there is no
    // lock taken that way to look for. Mode 2 skips this shortcut.
    if (mode == 2 || glLockObj().isLocked()) return CtFileObj::isRecordLocked(mode);
    return false;
}

// ---------------------------------------------------------- the client list

namespace {

constexpr size_t kNameAt = 0, kPathAt = 60, kTextWidth = 60;
constexpr size_t kSw1At = 120, kSw2At = 121, kNumberAt = 122;

// Copies exactly width bytes, since a full field has no terminator, then cuts at the first NUL and
// drops trailing blanks: "ACME" and 56 blanks give "ACME".
std::string fieldText(const char* at, size_t width) {
    std::string text(at, width);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The count kept as text in the first four bytes of the key file.
constexpr int64_t kCountAt = 0;
constexpr int32_t kCountWidth = 4;

}  // namespace

GLClientRecObj::GLClientRecObj() : MainRecObj(GL_CLIENT_RECORD_LENGTH) { initializeRecord(); }

// An entry written out before it gets a name carries '*' in its first byte, the mark of a deleted
// entry.
void GLClientRecObj::initializeRecord() {
    name = '*';  // a char: GCC 12 takes the copy of a one-letter literal for an overlap
    path.clear();
    sw1 = sw2 = false;
    number = 0;
}

void GLClientRecObj::bufferToStruct() {
    const char* b = buffer();
    name = fieldText(b + kNameAt, kTextWidth);
    path = fieldText(b + kPathAt, kTextWidth);
    sw1 = b[kSw1At] == 'Y';
    sw2 = b[kSw2At] == 'Y';
    // The digits are the record's last two bytes (122 + 2 = 124) with no terminator after them, so
    // they are copied out for atoi: "07" gives 7.
    const char digits[3] = {b[kNumberAt], b[kNumberAt + 1], '\0'};
    number = int16_t(std::atoi(digits));
}

void GLClientRecObj::structToBuffer() {
    char* b = buffer();
    strToFixedFld(b + kNameAt, name.c_str(), unsigned(kTextWidth));
    strToFixedFld(b + kPathAt, path.c_str(), unsigned(kTextWidth));
    b[kSw1At] = sw1 ? 'Y' : 'N';
    b[kSw2At] = sw2 ? 'Y' : 'N';
    numToFixedFld(b + kNumberAt, number, 2);
}

GLClientFileObj::GLClientFileObj(int32_t openFlags) : DataFileObj(GL_CLIENT_FILE, openFlags) {
    HV_TRACE("GLClientFileObj::GLClientFileObj");
    setRecordObject(std::make_unique<GLClientRecObj>());
    keyFile_ = std::make_unique<NumKeyObj>(GL_CLIENT_KEY_FILE, this, 0x1000);
    setIndex(2);
}

// The key file was given a pointer to this object, so it goes first, while the data file is still
// whole.
GLClientFileObj::~GLClientFileObj() { keyFile_.reset(); }

int32_t GLClientFileObj::recordCount() { return keyFile_->getCount(kCountAt, kCountWidth); }

void GLClientFileObj::recordCount(int32_t count) { keyFile_->setCount(kCountAt, kCountWidth, count); }

int32_t GLClientFileObj::addRecord() {
    HV_TRACE("GLClientFileObj::addRecord");
    // The lock spans the whole append, so another holder of the same lock file cannot add a record
    // in between.
    lockSystemFile();
    const int32_t n = MainFileObj::addRecord();
    unlockSystemFile();
    return n;
}

bool GLClientFileObj::updateRecord() {
    HV_TRACE("GLClientFileObj::updateRecord");
    lockSystemFile();
    writeRecord();
    unlockSystemFile();
    return true;
}

int readGLClientFile() {
    HV_TRACE("readGLClientFile");
    GLClientFileObj file(0x1000);
    const int32_t count = file.recordCount();
    // The count comes from the key file: a data file that is gone, or shorter
    // than the count says, holds only the records that are there.
    auto held = [&](int32_t n) { return file.isOpen() && file.offset(n) < file.fileSize(); };
    if (count == 0 || !held(1)) {
        MsgBox("KDR Client file is missing.");
        return 0;
    }
    GlobalVarsGL& gl = globalsGL();
    // With a count of 5, client 9 falls back to 1. So does client 4 when the data file has 300
    // bytes, because its record would start at 372.
    if (gl.clientNo == 0 || gl.clientNo > count || !held(gl.clientNo)) gl.clientNo = 1;
    file.readRecord(gl.clientNo);
    if (file.rec()->isDeleted()) {
        gl.clientNo = 1;
        file.readRecord(1);
    }
    const GLClientRecObj& entry = *file.rec();
    gl.clientPath = fixPath(entry.path, true);
    gl.clientName = entry.name;
    gv->gvCN = entry.name;
    gl.clientValue = entry.number;
    gl.clientSw1 = entry.sw1;
    gl.clientSw2 = entry.sw2;
    gl.clientMode = entry.sw2 ? 2 : 0;
    return 1;
}

namespace {

// Sets found to false on every failure, so the caller can tell an empty file from one that could
// not be read.
std::string readWhole(const std::string& suitePath, bool* found) {
    const platform::Resolved r = platform::resolve(suitePath);
    *found = false;
    if (r.error != 0) return {};
    std::string bytes;
    // The client list holds at most a few thousand short records.
    if (platform::native::readWhole(r.path, &bytes, size_t(16) << 20) != 0) return {};
    *found = true;
    return bytes;
}

}  // namespace

std::vector<GLClientInfo> listGLClients() {
    HV_TRACE("listGLClients");
    std::vector<GLClientInfo> clients;
    bool found = false;
    const std::string key = readWhole(GL_CLIENT_KEY_FILE, &found);
    if (!found || key.size() < size_t(kCountWidth)) return clients;
    // strtol skips the leading blanks of the right-aligned count, so "  12" gives 12; text without
    // digits gives 0 and so an empty list.
    const long count = std::strtol(key.substr(0, size_t(kCountWidth)).c_str(), nullptr, 10);
    const std::string data = readWhole(GL_CLIENT_FILE, &found);
    if (!found) return clients;
    GLClientRecObj entry;
    for (long n = 1; n <= count; ++n) {
        const size_t at = size_t(n - 1) * size_t(GL_CLIENT_RECORD_LENGTH);
        // The data file's size overrides the count: with a count of 5 and 300 bytes, entries start
        // at 0, 124 and 248, and the loop ends at 372 with three clients.
        if (at >= data.size()) break;
        // A short last record reads as far as it goes, as the flat-file reader does.
        std::memset(entry.buffer(), 0, size_t(GL_CLIENT_RECORD_LENGTH));
        std::memcpy(entry.buffer(), data.data() + at,
                    std::min(data.size() - at, size_t(GL_CLIENT_RECORD_LENGTH)));
        entry.bufferToStruct();
        GLClientInfo info;
        info.number = int32_t(n);
        info.deleted = entry.isDeleted();
        info.name = entry.name;
        info.folder = entry.path;
        info.sw1 = entry.sw1;
        info.sw2 = entry.sw2;
        info.value = entry.number;
        clients.push_back(std::move(info));
    }
    return clients;
}
