// Scoped holders: each owns one resource, remembers where it was acquired, and
// releases it exactly once, on every exit path.
#pragma once

#include <openssl/evp.h>

#include <cstdlib>
#include <string>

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

    T value_;

private:
    std::string file_;
    int line_;
    bool released_ = false;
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
