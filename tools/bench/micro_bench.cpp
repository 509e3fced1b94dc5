// Micro-benchmarks of the frame code: CRC-32 per byte (table against bitwise), and
// building, serialising and parsing one frame. Every benchmark counts items, so
// items_per_second gives bytes per second for the checksums and frames per second
// for the rest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "protocol/package.h"
#include "tools/bench/crc32_bitwise.h"

namespace {

std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return bytes;
}

template <std::uint32_t (*Checksum)(const std::uint8_t*, int)>
void BM_Crc32(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = Bytes(static_cast<std::size_t>(state.range(0)));
    const int count = static_cast<int>(bytes.size());
    if (Crc32(bytes.data(), count) != Crc32Bitwise(bytes.data(), count)) {
        state.SkipWithError("the table and bitwise checksums differ");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Checksum(bytes.data(), count));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 5 bytes is what one status-reply frame covers; 4096 shows the cost per byte.
BENCHMARK(BM_Crc32<Crc32>)->Name("Crc32Table")->Arg(5)->Arg(4096);
BENCHMARK(BM_Crc32<Crc32Bitwise>)->Name("Crc32Bitwise")->Arg(5)->Arg(4096);

void BM_MakePackage(benchmark::State& state) {
    std::uint8_t payload[2] = {5, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(payload);
        benchmark::DoNotOptimize(MakePackage(CMD_CHANNEL_START, payload));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakePackage)->Name("MakePackage");

void BM_SerializePackage(benchmark::State& state) {
    const std::uint8_t payload[2] = {5, 1};
    const Package package = MakePackage(CMD_STATUS_REPLY, payload);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SerializePackage(package));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializePackage)->Name("SerializePackage");

// The copy of the frame is part of the cost: ParsePackage takes its bytes by value,
// as the exchange hands them over.
void BM_ParsePackage(benchmark::State& state) {
    const std::uint8_t payload[2] = {5, 1};
    const std::vector<std::uint8_t> frame =
        SerializePackage(MakePackage(CMD_STATUS_REPLY, payload));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParsePackage(frame));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsePackage)->Name("ParsePackage");

}  // namespace

BENCHMARK_MAIN();
