// The archive coder beside zlib at level 6 on the same few MB of mixed data:
// throughput (bytes_per_second, of the unpacked data) and ratio (packed/unpacked)
// on each row, coder and zlib rows next to each other.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "backup/coder/coder.h"

namespace {

// Text, fixed-length records, runs and noise, as a data folder holds them.
const std::vector<uint8_t>& mixedData() {
    static const std::vector<uint8_t> data = [] {
        std::mt19937 rng(1);
        std::vector<uint8_t> out;
        const char* words[] = {"client", "matter",   "invoice", "trust", "ledger", "hours",
                               "billed", "the",      "and",     "to",    "Smith",  "court",
                               "filing", "retainer", "2024",    "review"};
        std::string text;
        while (text.size() < 1600000) {
            text += words[rng() % 16];
            text += rng() % 12 == 0 ? ".\r\n" : " ";
        }
        out.insert(out.end(), text.begin(), text.end());
        for (uint32_t id = 0; out.size() < 3000000; id++) {
            uint8_t rec[128] = {};
            std::memcpy(rec, &id, 4);
            std::memset(rec + 4, ' ', 60);
            std::memcpy(rec + 4, words[rng() % 16], 5);
            uint32_t amount = rng() % 100000;
            std::memcpy(rec + 70, &amount, 4);
            out.insert(out.end(), rec, rec + sizeof rec);
        }
        out.insert(out.end(), 300000, 0);
        for (int i = 0; i < 500000; i++) out.push_back(static_cast<uint8_t>(rng()));
        return out;
    }();
    return data;
}

void setCounters(benchmark::State& state, size_t unpacked, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(unpacked));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(unpacked);
    state.counters["MB"] = static_cast<double>(unpacked) / 1e6;
}

void Encode_coder(benchmark::State& state) {
    const auto& data = mixedData();
    std::vector<uint8_t> out(data.size());
    int packed = 0;
    for (auto _ : state) {
        packed = coder::compressBuffer(data.data(), out.data(), static_cast<int32_t>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    if (packed <= 0) state.SkipWithError("the coder did not pack the data");
    setCounters(state, data.size(), static_cast<size_t>(packed > 0 ? packed : 0));
}

void Encode_zlib6(benchmark::State& state) {
    const auto& data = mixedData();
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    uLongf packed = 0;
    for (auto _ : state) {
        packed = out.size();
        compress2(out.data(), &packed, data.data(), static_cast<uLong>(data.size()), 6);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, data.size(), packed);
}

void Decode_coder(benchmark::State& state) {
    const auto& data = mixedData();
    std::vector<uint8_t> packed(data.size());
    int n = coder::compressBuffer(data.data(), packed.data(), static_cast<int32_t>(data.size()));
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        int r = coder::decompressBuffer(packed.data(), out.data(), static_cast<int32_t>(data.size()), n);
        benchmark::DoNotOptimize(r);
    }
    if (out != data) state.SkipWithError("the coder did not restore the data");
    setCounters(state, data.size(), static_cast<size_t>(n));
}

void Decode_zlib6(benchmark::State& state) {
    const auto& data = mixedData();
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(data.size())));
    uLongf n = packed.size();
    compress2(packed.data(), &n, data.data(), static_cast<uLong>(data.size()), 6);
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        uLongf size = out.size();
        uncompress(out.data(), &size, packed.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, data.size(), n);
}

}  // namespace

BENCHMARK(Encode_coder)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode_zlib6)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_coder)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_zlib6)->Unit(benchmark::kMillisecond);
