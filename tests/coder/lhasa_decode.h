// Decodes a stream with liblhasa's own -lh4- decoder, an implementation written
// independently of ours.
#pragma once

#include <lha_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace coder_test {

// Hands liblhasa the stream from memory through a callback and reads until unpackedSize bytes are
// out or the decoder gives nothing more. A stream that ends early therefore comes back as a
// shorter vector, which a caller sees when comparing with the input; nullopt means only that no
// decoder could be set up.
inline std::optional<std::vector<uint8_t>> lhasaDecode(const std::vector<uint8_t>& stream,
                                                       size_t unpackedSize) {
    struct Source {
        const std::vector<uint8_t>* data;
        size_t at;
    } source{&stream, 0};
    auto callback = [](void* buf, size_t len, void* user) -> size_t {
        auto* s = static_cast<Source*>(user);
        // Never hands out more than is left; once at reaches the end this returns 0, which
        // liblhasa takes as the end of the input.
        size_t n = std::min(len, s->data->size() - s->at);
        if (n > 0) std::memcpy(buf, s->data->data() + s->at, n);
        s->at += n;
        return n;
    };
    char name[] = "-lh4-";
    LHADecoderType* type = lha_decoder_for_name(name);
    if (type == nullptr) return std::nullopt;
    LHADecoder* decoder = lha_decoder_new(type, callback, &source, unpackedSize);
    if (decoder == nullptr) return std::nullopt;
    std::vector<uint8_t> out(unpackedSize);
    size_t done = 0;
    while (done < unpackedSize) {
        size_t n = lha_decoder_read(decoder, out.data() + done, unpackedSize - done);
        if (n == 0) break;
        done += n;
    }
    lha_decoder_free(decoder);
    out.resize(done);
    return out;
}

}  // namespace coder_test
