// Throughput of the ECC library on 4,096-byte blocks (4 sectors): encoding, and decoding of clean
// words, of words with one error per sector and of words with t errors per sector.
//
// Every figure comes with per_plain_read: its bytes per second over those of a plain read of the
// same 4,096 bytes (64-bit words folded by XOR), measured in the same run. It is a plain factor,
// though Google Benchmark prints it with the "/s" of a rate; encoding and the clean check are
// meant to stay above 1/30 (0.033). The library's entry
// points run on the path this processor gets; the remainder paths are also run forced, and the
// library as it was before (baseline/) runs alongside as the reference for the decoder's gains.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "baseline/bch_code.h"
#include "bch_code.h"
#include "parity_remainder.h"
#include "zeecc.h"

namespace {

constexpr int kDataLength = 4096;
constexpr int kSectors = 4;
constexpr int kSectorData = 1024;
constexpr int kSectorCode = 1095;
constexpr int kCodeBits = 1024 * 8 + 561;
constexpr int kCorrectable = 40;

std::vector<uint8_t> RandomData() {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> data(kDataLength);
  for (auto& b : data) b = static_cast<uint8_t>(byte(rng));
  return data;
}

std::vector<uint8_t> EncodedWithErrors(int errors_per_sector) {
  const std::vector<uint8_t> data = RandomData();
  std::vector<uint8_t> code(static_cast<size_t>(enCalcCodeLen_noHeader(kDataLength)));
  enEncode_ecc_noHeader(data.data(), kDataLength, code.data(), static_cast<int>(code.size()));
  std::mt19937 rng(7);
  std::vector<int> bits(kCodeBits);
  for (int sector = 0; sector < kSectors; ++sector) {
    std::iota(bits.begin(), bits.end(), 0);
    std::shuffle(bits.begin(), bits.end(), rng);
    for (int i = 0; i < errors_per_sector; ++i) {
      code[static_cast<size_t>(sector * kSectorCode + bits[i] / 8)] ^=
          static_cast<uint8_t>(0x80 >> (bits[i] % 8));
    }
  }
  return code;
}

uint64_t PlainRead(const uint8_t* bytes) {
  uint64_t sum = 0;
  for (int i = 0; i < kDataLength; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    sum ^= word;
  }
  return sum;
}

// Bytes per second of a plain read of one block, taken once: the best of many short timed rounds,
// so that a busy machine still shows its undisturbed figure.
double PlainReadBytesPerSecond() {
  static const double rate = [] {
    const std::vector<uint8_t> data = RandomData();
    constexpr int kReads = 5000;
    double best = 0;
    for (int round = 0; round < 200; ++round) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kReads; ++i) {
        benchmark::DoNotOptimize(data.data());
        uint64_t sum = PlainRead(data.data());
        benchmark::DoNotOptimize(sum);
      }
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::max(best, kReads * double{kDataLength} / took.count());
    }
    return best;
  }();
  return rate;
}

void ReportBytes(benchmark::State& state) {
  const double bytes = static_cast<double>(state.iterations()) * kDataLength;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["per_plain_read"] =
      benchmark::Counter(bytes / PlainReadBytesPerSecond(), benchmark::Counter::kIsRate);
}

void BM_PlainRead(benchmark::State& state) {
  const std::vector<uint8_t> data = RandomData();
  for (auto _ : state) {
    benchmark::DoNotOptimize(data.data());
    uint64_t sum = PlainRead(data.data());
    benchmark::DoNotOptimize(sum);
  }
  ReportBytes(state);
}
BENCHMARK(BM_PlainRead);

void BM_Encode(benchmark::State& state) {
  const std::vector<uint8_t> data = RandomData();
  std::vector<uint8_t> code(static_cast<size_t>(enCalcCodeLen_noHeader(kDataLength)));
  for (auto _ : state) {
    const int result =
        enEncode_ecc_noHeader(data.data(), kDataLength, code.data(), static_cast<int>(code.size()));
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  ReportBytes(state);
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state) {
  const std::vector<uint8_t> code = EncodedWithErrors(static_cast<int>(state.range(0)));
  std::vector<uint8_t> data(kDataLength);
  for (auto _ : state) {
    const int result =
        deDecode_ecc_noHeader(code.data(), static_cast<int>(code.size()), data.data(), kDataLength);
    if (result != 1) {
      state.SkipWithError("the decoder refused a correctable word");
      break;
    }
    benchmark::ClobberMemory();
  }
  ReportBytes(state);
}
BENCHMARK(BM_Decode)->ArgName("errors_per_sector")->Arg(0)->Arg(1)->Arg(kCorrectable);

// The sector code on a forced remainder path, zeecc::kRemainderPaths[range(0)].
bool PathOrSkip(benchmark::State& state, zeecc::RemainderPath& path) {
  path = zeecc::kRemainderPaths[state.range(0)];
  state.SetLabel(zeecc::RemainderPathName(path));
  if (zeecc::RemainderPathAvailable(path)) return true;
  state.SkipWithError("this processor lacks the instructions of the path");
  return false;
}

void BM_EncodeOnPath(benchmark::State& state) {
  zeecc::RemainderPath path;
  if (!PathOrSkip(state, path)) return;
  const zeecc::BchSectorCode bch(path);
  const std::vector<uint8_t> data = RandomData();
  std::vector<uint8_t> code(static_cast<size_t>(kSectors) * kSectorCode);
  for (auto _ : state) {
    for (int sector = 0; sector < kSectors; ++sector) {
      bch.Encode(data.data() + sector * kSectorData, code.data() + sector * kSectorCode);
    }
    benchmark::ClobberMemory();
  }
  ReportBytes(state);
}
BENCHMARK(BM_EncodeOnPath)->ArgName("path")->DenseRange(0, 3);

void BM_CleanDecodeOnPath(benchmark::State& state) {
  zeecc::RemainderPath path;
  if (!PathOrSkip(state, path)) return;
  const zeecc::BchSectorCode bch(path);
  const std::vector<uint8_t> code = EncodedWithErrors(0);
  std::vector<uint8_t> data(kDataLength);
  for (auto _ : state) {
    bool good = true;
    for (int sector = 0; sector < kSectors; ++sector) {
      good &= bch.Decode(code.data() + sector * kSectorCode, data.data() + sector * kSectorData);
    }
    benchmark::DoNotOptimize(good);
    benchmark::ClobberMemory();
  }
  ReportBytes(state);
}
BENCHMARK(BM_CleanDecodeOnPath)->ArgName("path")->DenseRange(0, 3);

void BM_BaselineEncode(benchmark::State& state) {
  const auto& bch = zeecc_baseline::BchSectorCode::Instance();
  const std::vector<uint8_t> data = RandomData();
  std::vector<uint8_t> code(static_cast<size_t>(kSectors) * kSectorCode);
  for (auto _ : state) {
    for (int sector = 0; sector < kSectors; ++sector) {
      bch.Encode(data.data() + sector * kSectorData, code.data() + sector * kSectorCode);
    }
    benchmark::ClobberMemory();
  }
  ReportBytes(state);
}
BENCHMARK(BM_BaselineEncode);

void BM_BaselineDecode(benchmark::State& state) {
  const auto& bch = zeecc_baseline::BchSectorCode::Instance();
  const std::vector<uint8_t> code = EncodedWithErrors(static_cast<int>(state.range(0)));
  std::vector<uint8_t> data(kDataLength);
  for (auto _ : state) {
    bool good = true;
    for (int sector = 0; sector < kSectors; ++sector) {
      good &= bch.Decode(code.data() + sector * kSectorCode, data.data() + sector * kSectorData);
    }
    if (!good) {
      state.SkipWithError("the baseline decoder refused a correctable word");
      break;
    }
    benchmark::ClobberMemory();
  }
  ReportBytes(state);
}
BENCHMARK(BM_BaselineDecode)->ArgName("errors_per_sector")->Arg(0)->Arg(1)->Arg(kCorrectable);

}  // namespace

BENCHMARK_MAIN();
