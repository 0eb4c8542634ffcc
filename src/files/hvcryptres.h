// Scoped holders: each owns one resource, remembers where it was acquired, and
// releases it exactly once, on every exit path.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "platform/winerror.h"

template <class T>
class ResMan {
public:
    ResMan(T value, const char* file, int line) : value_(value), file_(file ? file : ""), line_(line) {
        if (value_) acquired();
    }
    virtual ~ResMan() = default;
    ResMan(const ResMan&) = delete;
    ResMan& operator=(const ResMan&) = delete;

    T get() const { return value_; }
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    bool released() const { return released_; }
    // What the last failed release left: where the resource was acquired and why it
    // could not be released. Kept with the holder, shown nowhere; empty while every
    // release succeeded.
    const std::string& releaseReport() const { return releaseReport_; }

    // Releases the resource now; later calls and the destructor do nothing.
    void release() {
        if (value_ && !released_) {
            doRelease();
            released_ = true;
        }
    }

protected:
    virtual void acquired() {}
    virtual void doRelease() = 0;

    // A release failed: the report names the place of acquisition and the reason.
    void reportRelease(const std::string& reason) {
        const char* format = "%s(%d): Unable to release resource allocated at this location\n%s";
        const char* file = file_.empty() ? "Unknown file" : file_.c_str();
        const int n = std::snprintf(nullptr, 0, format, file, line_, reason.c_str());
        std::string text(size_t(n > 0 ? n : 0), '\0');
        std::snprintf(text.data(), text.size() + 1, format, file, line_, reason.c_str());
        releaseReport_ = text;
    }

    T value_;

private:
    std::string file_;
    int line_;
    bool released_ = false;
    std::string releaseReport_;
};

// A block from malloc.
class ResMalloc : public ResMan<void*> {
public:
    ResMalloc(void* block, const char* file, int line) : ResMan<void*>(block, file, line) {}
    ~ResMalloc() override { release(); }

protected:
    void doRelease() override { std::free(value_); }
};

// A byte block from array new.
class ResArray : public ResMan<unsigned char*> {
public:
    ResArray(unsigned char* block, const char* file, int line) : ResMan<unsigned char*>(block, file, line) {}
    ~ResArray() override { release(); }

protected:
    void doRelease() override { delete[] value_; }
};

// A block from malloc, held without a source location.
template <class T>
class LocalBuffer;
template <>
class LocalBuffer<void> : public ResMalloc {
public:
    explicit LocalBuffer(void* block) : ResMalloc(block, nullptr, 0) {}
};
template <>
class LocalBuffer<unsigned char> : public ResMalloc {
public:
    explicit LocalBuffer(unsigned char* block) : ResMalloc(block, nullptr, -1) {}
    unsigned char* data() const { return static_cast<unsigned char*>(value_); }
};

// The buffer of one registry read, allocated with the holder: at least one byte,
// so that an empty value has a buffer too; data() is null when the allocation
// failed.
template <class T>
class LocalBufferM;
template <>
class LocalBufferM<unsigned char> : public LocalBuffer<unsigned char> {
public:
    explicit LocalBufferM(size_t size)
        : LocalBuffer<unsigned char>(static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1))) {}
};

// An open registry key. Closing the pseudo-handle -1 or a key that will not close
// goes to the release report; the caller learns nothing of it.
class ResRegistryKey : public ResMan<platform::HKEY> {
public:
    ResRegistryKey(platform::HKEY key, const char* file, int line)
        : ResMan<platform::HKEY>(key, file, line) {}
    ~ResRegistryKey() override { release(); }

protected:
    void doRelease() override {
        const uint32_t rc = value_ == reinterpret_cast<platform::HKEY>(intptr_t(-1))
                                ? platform::ERROR_INVALID_HANDLE
                                : platform::regCloseKey(value_);
        if (rc != platform::ERROR_SUCCESS) reportRelease(platform::systemErrorText(rc));
    }
};

// A key of the cryptography library.
class ResCryptKey : public ResMan<EVP_PKEY*> {
public:
    ResCryptKey(EVP_PKEY* key, const char* file, int line) : ResMan<EVP_PKEY*>(key, file, line) {}
    ~ResCryptKey() override { release(); }

protected:
    void doRelease() override { EVP_PKEY_free(value_); }
};

// An operation context of the cryptography library: what a cryptographic
// provider handle is to the suite's Windows programs.
class ResCryptProv : public ResMan<EVP_PKEY_CTX*> {
public:
    ResCryptProv(EVP_PKEY_CTX* ctx, const char* file, int line) : ResMan<EVP_PKEY_CTX*>(ctx, file, line) {}
    ~ResCryptProv() override { release(); }

protected:
    void doRelease() override { EVP_PKEY_CTX_free(value_); }
};
