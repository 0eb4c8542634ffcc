// The archive coder beside zlib at level 6 on the same mixed data, 3.8 MB and
// 50 MB: throughput (bytes_per_second, of the unpacked data, wall-clock time) and
// ratio (packed/unpacked) on each row, coder and zlib rows next to each other.
// The coder encodes with one match-search thread (threads:1), two (threads:2)
// and as it chooses for the machine (threads:0, up to four).
//
// The Versus rows run the coder (one thread) and zlib in turn in each iteration
// and report the medians' ratio: speed_wall and speed_cpu are the coder's speed
// as a multiple of zlib's (zlib's time over the coder's, by the clock and by the
// thread's CPU time), so the load of a shared machine falls on both alike.
//
// The Find_matches rows time the match finder alone on each kind of data of the
// 3.8 MB piece (0 text, 1 records, 2 zeros, 3 noise), each searched with the
// window before it, as CPU nanoseconds a position: the finder is most of an
// encode, and a change to it can win on one kind and lose on another.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "coder/coder.h"
#include "coder/matchfinder.h"

namespace {

// Text, fixed-length records, runs and noise, as a data folder holds them; where
// each kind ends goes into `ends` when given.
void appendMixed(std::vector<uint8_t>& out, uint32_t seed, std::vector<size_t>* ends = nullptr) {
    std::mt19937 rng(seed);
    const size_t start = out.size();
    const char* words[] = {"client", "matter", "invoice", "trust", "ledger", "hours",    "billed", "the",
                           "and",    "to",     "Smith",   "court", "filing", "retainer", "2024",   "review"};
    std::string text;
    while (text.size() < 1600000) {
        text += words[rng() % 16];
        text += rng() % 12 == 0 ? ".\r\n" : " ";
    }
    out.insert(out.end(), text.begin(), text.end());
    if (ends) ends->push_back(out.size());
    for (uint32_t id = 0; out.size() - start < 3000000; id++) {
        uint8_t rec[128] = {};
        std::memcpy(rec, &id, 4);
        std::memset(rec + 4, ' ', 60);
        const char* word = words[rng() % 16];
        std::memcpy(rec + 4, word, std::min<size_t>(5, std::strlen(word)));
        uint32_t amount = rng() % 100000;
        std::memcpy(rec + 70, &amount, 4);
        out.insert(out.end(), rec, rec + sizeof rec);
    }
    if (ends) ends->push_back(out.size());
    out.insert(out.end(), 300000, 0);
    if (ends) ends->push_back(out.size());
    for (int i = 0; i < 500000; i++) out.push_back(static_cast<uint8_t>(rng()));
    if (ends) ends->push_back(out.size());
}

// The first 3.8 MB piece alone (megabytes 0), or pieces of other seeds up to that many MB.
const std::vector<uint8_t>& mixedData(int64_t megabytes) {
    static std::map<int64_t, std::vector<uint8_t>> made;
    std::vector<uint8_t>& data = made[megabytes];
    if (data.empty()) {
        for (uint32_t seed = 1; data.empty() || data.size() < size_t(megabytes) * 1000000; seed++)
            appendMixed(data, seed);
        if (megabytes > 0) data.resize(size_t(megabytes) * 1000000);
    }
    return data;
}

// CPU seconds of the whole process (every thread) so far.
double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void setCounters(benchmark::State& state, size_t unpacked, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(unpacked));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(unpacked);
    state.counters["MB"] = static_cast<double>(unpacked) / 1e6;
}

// Packs the whole of data into out with the encoder; the packed size, or 0.
size_t encodeInto(coder::Encoder& encoder, const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    size_t readAt = 0;
    size_t written = 0;
    coder::Result r = encoder.encode(
        [&](uint8_t* buf, size_t n) -> long {
            size_t k = std::min(n, data.size() - readAt);
            std::memcpy(buf, data.data() + readAt, k);
            readAt += k;
            return static_cast<long>(k);
        },
        [&](const uint8_t* buf, size_t n) {
            std::memcpy(out.data() + written, buf, n);
            written += n;
            return true;
        });
    return r == coder::Ok ? written : 0;
}

void Encode_coder(benchmark::State& state) {
    const auto& data = mixedData(state.range(0));
    std::vector<uint8_t> out(data.size());
    int packed = 0;
    coder::Encoder encoder;
    encoder.setMatchThreads(static_cast<int>(state.range(1)));
    const double cpuBefore = processCpu();
    for (auto _ : state) {
        packed = static_cast<int>(encodeInto(encoder, data, out));
        benchmark::DoNotOptimize(out.data());
    }
    // Every thread's CPU time per encode: the work the threads share.
    state.counters["cpu_ms_all_threads"] =
        (processCpu() - cpuBefore) * 1000.0 / static_cast<double>(state.iterations());
    if (packed <= 0) state.SkipWithError("the coder did not pack the data");
    setCounters(state, data.size(), static_cast<size_t>(packed > 0 ? packed : 0));
}

void Encode_zlib6(benchmark::State& state) {
    const auto& data = mixedData(state.range(0));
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
    const auto& data = mixedData(state.range(0));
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
    const auto& data = mixedData(state.range(0));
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

double threadCpu() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double wallClock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times `ours` and `anchor` in turn each iteration; the counters are the
// medians' ratios, anchor time over ours.
void versus(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& anchor) {
    std::vector<double> ow, oc, aw, ac;
    for (auto _ : state) {
        double w = wallClock(), c = threadCpu();
        ours();
        ow.push_back(wallClock() - w);
        oc.push_back(threadCpu() - c);
        w = wallClock();
        c = threadCpu();
        anchor();
        aw.push_back(wallClock() - w);
        ac.push_back(threadCpu() - c);
    }
    state.counters["speed_wall"] = median(aw) / median(ow);
    state.counters["speed_cpu"] = median(ac) / median(oc);
    state.counters["ours_cpu_ms"] = median(oc) * 1000.0;
    state.counters["zlib_cpu_ms"] = median(ac) * 1000.0;
}

void Encode_versus_zlib6(benchmark::State& state) {
    const auto& data = mixedData(state.range(0));
    std::vector<uint8_t> out(data.size());
    std::vector<uint8_t> zout(compressBound(static_cast<uLong>(data.size())));
    size_t packed = 0;
    uLongf zpacked = 0;
    versus(
        state,
        [&] {
            coder::Encoder encoder;
            encoder.setMatchThreads(1);
            packed = encodeInto(encoder, data, out);
        },
        [&] {
            zpacked = zout.size();
            compress2(zout.data(), &zpacked, data.data(), static_cast<uLong>(data.size()), 6);
        });
    if (packed == 0) state.SkipWithError("the coder did not pack the data");
    state.counters["size_vs_zlib"] = double(packed) / double(zpacked);
}

void Decode_versus_zlib6(benchmark::State& state) {
    const auto& data = mixedData(state.range(0));
    std::vector<uint8_t> packed(data.size());
    const int n = coder::compressBuffer(data.data(), packed.data(), static_cast<int32_t>(data.size()));
    std::vector<uint8_t> zpacked(compressBound(static_cast<uLong>(data.size())));
    uLongf zn = zpacked.size();
    compress2(zpacked.data(), &zn, data.data(), static_cast<uLong>(data.size()), 6);
    std::vector<uint8_t> out(data.size());
    versus(
        state,
        [&] {
            coder::decompressBuffer(packed.data(), out.data(), static_cast<int32_t>(data.size()), n);
        },
        [&] {
            uLongf size = out.size();
            uncompress(out.data(), &size, zpacked.data(), zn);
        });
    if (n <= 0) state.SkipWithError("the coder did not pack the data");
}

void Find_matches(benchmark::State& state) {
    static std::vector<uint8_t> text;
    static std::vector<size_t> ends{0};
    if (text.empty()) {
        appendMixed(text, 1, &ends);
        text.resize(text.size() + coder::kMaxMatch + 16, 0);  // the look-ahead past the end
    }
    const auto part = static_cast<size_t>(state.range(0));
    const auto from = static_cast<int64_t>(ends[part]);
    const auto to = static_cast<int64_t>(ends[part + 1]);
    std::vector<uint32_t> out(static_cast<size_t>(to - from));
    auto finder = std::make_unique<coder::detail::MatchFinder>();
    std::vector<double> cpu;
    for (auto _ : state) {
        finder->clear();
        const double c = threadCpu();
        finder->search(text.data(), from, to, out.data());
        cpu.push_back(threadCpu() - c);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cpu_ns_a_position"] = median(cpu) * 1e9 / double(to - from);
    state.counters["MB"] = double(to - from) / 1e6;
}

}  // namespace

BENCHMARK(Encode_versus_zlib6)->ArgName("MB")->Arg(0)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_versus_zlib6)->ArgName("MB")->Arg(0)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Find_matches)->ArgName("kind")->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode_coder)
    ->ArgNames({"MB", "threads"})
    ->ArgsProduct({{0, 50}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Encode_zlib6)->ArgName("MB")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Decode_coder)->ArgName("MB")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Decode_zlib6)->ArgName("MB")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
