// One zlib compression or decompression run over a source in memory, driven
// through zlib's stream interface in 16384-byte windows.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// A block from malloc, released with free.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using MallocBuffer = std::unique_ptr<uint8_t[], FreeDeleter>;

class HVZlib {
public:
    static constexpr size_t kWindow = 16384;

    // Binds the source bytes, which must outlive the object.
    HVZlib(const void* source, int length);
    ~HVZlib() = default;
    HVZlib(const HVZlib&) = delete;
    HVZlib& operator=(const HVZlib&) = delete;

    // Produces a zlib stream (RFC 1950) of the source at the given level (-1: zlib's
    // default). Returns the number of bytes produced and hands them over in output;
    // 0 on failure, with errorText() telling why.
    int compress(MallocBuffer& output, int level = Z_DEFAULT_COMPRESSION);
    // Restores the bytes of a zlib stream. The buffer always holds at least one
    // byte more than the count returned. 0 on failure, with errorText() set; a
    // stream that restores more than `most` bytes fails ("Too Large") as soon
    // as it passes them.
    int decompress(MallocBuffer& output, size_t most = size_t(INT32_MAX) - 1);

    // Empty while no error occurred.
    const std::string& errorText() const { return error_; }

private:
    void commonConstructor();
    // Copies the next chunk of the source into the input window; returns its size.
    size_t readBuf();
    // Grows the output buffer so that `needed` bytes fit with one byte to spare.
    bool bumpOutSize(size_t needed);
    bool append(const uint8_t* data, size_t n);
    void setError(const char* format, int code);

    z_stream stream_;
    const uint8_t* source_;
    size_t sourceLength_;
    size_t most_ = size_t(INT32_MAX) - 1;
    size_t consumed_ = 0;
    MallocBuffer out_;
    size_t outCapacity_ = 0;
    size_t outUsed_ = 0;
    uint8_t inWindow_[kWindow];
    uint8_t outWindow_[kWindow];
    std::string error_;
};
