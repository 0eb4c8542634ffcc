/*
 * Compresses or restores one block of memory through zlib, collecting the result in a malloc
 * buffer that grows as needed. Both directions run the same double loop: the outer one loads an
 * input window, the inner one calls zlib until it leaves room in the output window, and append
 * moves what came out into the buffer. A run begins by resetting the shared counters, so one
 * object can run again over the same source. On failure the partial result is freed and the
 * caller's output is left alone.
 */
#include "files/hvzlib.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/trace.h"

// A null source or a length of zero or less counts as an empty source, which can still be
// compressed but fails to decompress.
HVZlib::HVZlib(const void* source, int length)
    : source_(static_cast<const uint8_t*>(source)),
      sourceLength_(source != nullptr && length > 0 ? static_cast<size_t>(length) : 0) {
    HV_TRACE("HVZlib::HVZlib");
    commonConstructor();
}

void HVZlib::commonConstructor() {
    std::memset(&stream_, 0, sizeof stream_);
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    error_.clear();
    consumed_ = 0;
    out_.reset();
    outCapacity_ = 0;
    outUsed_ = 0;
    most_ = size_t(INT32_MAX) - 1;
}

void HVZlib::setError(const char* format, int code) {
    char text[64];
    std::snprintf(text, sizeof text, format, code);
    error_ = text;
}

// A result below kWindow tells the callers that the source is used up. A source of exactly 16384
// bytes gives a full window first and then 0, so finishing takes a second, empty pass.
size_t HVZlib::readBuf() {
    size_t n = std::min(kWindow, sourceLength_ - consumed_);
    if (n > 0) std::memcpy(inWindow_, source_ + consumed_, n);
    consumed_ += n;
    stream_.next_in = inWindow_;
    stream_.avail_in = static_cast<uInt>(n);
    return n;
}

bool HVZlib::bumpOutSize(size_t needed) {
    size_t capacity = outCapacity_;
    // A needed size equal to the capacity also grows, which keeps the spare byte. From 20000 one
    // step adds 25000 and gives 45000; from 100 it adds a window and gives 16484.
    while (needed >= capacity) {
        size_t grow = capacity + capacity / 4;  // 1.25 times the size, at least a window
        capacity += grow > kWindow ? grow : kWindow;
    }
    void* p = std::realloc(out_.get(), capacity);
    if (p == nullptr) {
        error_ = "Out of Memory";
        return false;
    }
    (void)out_.release();
    // realloc has already disposed of the old block, so out_ had to let go of it without freeing
    // it. Had realloc failed, out_ would still own it.
    out_.reset(static_cast<uint8_t*>(p));
    outCapacity_ = capacity;
    return true;
}

bool HVZlib::append(const uint8_t* data, size_t n) {
    // Counts are ints for the callers; more than that is more than this can hold.
    if (outUsed_ + n >= static_cast<size_t>(INT32_MAX)) {
        error_ = "Out of Memory";
        return false;
    }
    if (outUsed_ + n > most_) {
        error_ = "Too Large";
        return false;
    }
    if (outUsed_ + n >= outCapacity_ && !bumpOutSize(outUsed_ + n)) return false;
    if (n > 0) std::memcpy(out_.get() + outUsed_, data, n);
    outUsed_ += n;
    return true;
}

int HVZlib::compress(MallocBuffer& output, int level) {
    HV_TRACE("HVZlib::compress");
    commonConstructor();
    // More than deflate ever needs, so the buffer is allocated once.
    outCapacity_ = sourceLength_ * 6 / 5 + 20;
    out_.reset(static_cast<uint8_t*>(std::malloc(outCapacity_)));
    if (!out_) {
        error_ = "Out of Memory";
        return 0;
    }
    int ret = deflateInit(&stream_, level);
    if (ret != Z_OK) {
        setError("Error while initializing: %d", ret);
        out_.reset();
        return 0;
    }
    int flush;
    do {
        flush = readBuf() < kWindow ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream_.next_out = outWindow_;
            stream_.avail_out = static_cast<uInt>(kWindow);
            ret = deflate(&stream_, flush);
            if (ret == Z_STREAM_ERROR) {
                setError("Compression Error: %d", ret);
                deflateEnd(&stream_);
                out_.reset();
                return 0;
            }
            if (!append(outWindow_, kWindow - stream_.avail_out)) {
                deflateEnd(&stream_);
                out_.reset();
                return 0;
            }
        } while (stream_.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream_);
    if (ret != Z_STREAM_END) {
        setError("Compression Error: %d", ret);
        out_.reset();
        return 0;
    }
    output = std::move(out_);
    return static_cast<int>(outUsed_);
}

int HVZlib::decompress(MallocBuffer& output, size_t most) {
    HV_TRACE("HVZlib::decompress");
    commonConstructor();
    // Set after commonConstructor, which puts the widest limit back.
    most_ = std::min(most, size_t(INT32_MAX) - 1);
    // Twice the source, cut to the limit plus the spare byte: 100 source bytes with a limit of 50
    // give 51. An empty source gives 1.
    outCapacity_ = std::max<size_t>(std::min(2 * sourceLength_, most_ + 1), 1);
    out_.reset(static_cast<uint8_t*>(std::malloc(outCapacity_)));
    if (!out_) {
        error_ = "Out of Memory";
        return 0;
    }
    int ret = inflateInit(&stream_);
    if (ret != Z_OK) {
        setError("Error while initializing: %d", ret);
        out_.reset();
        return 0;
    }
    int flush;
    do {
        flush = readBuf() < kWindow ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream_.next_out = outWindow_;
            stream_.avail_out = static_cast<uInt>(kWindow);
            ret = inflate(&stream_, flush);
            if (ret == Z_STREAM_ERROR || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
                if (ret == Z_DATA_ERROR)
                    error_ = "Corrupt Data";
                else if (ret == Z_MEM_ERROR)
                    error_ = "Out of Memory";
                else
                    setError("Decompression Error: %d", ret);
                inflateEnd(&stream_);
                out_.reset();
                return 0;
            }
            if (!append(outWindow_, kWindow - stream_.avail_out)) {
                inflateEnd(&stream_);
                out_.reset();
                return 0;
            }
        } while (stream_.avail_out == 0);
    } while (flush != Z_FINISH);
    inflateEnd(&stream_);
    // A stream cut short runs out of input without reaching Z_STREAM_END, and what was restored so
    // far is dropped.
    if (ret != Z_STREAM_END) {
        setError("Decompression Error: %d", ret);
        out_.reset();
        return 0;
    }
    output = std::move(out_);
    // 0 with an empty errorText() means a stream that restores to nothing, not a failure.
    return static_cast<int>(outUsed_);
}
