// Throughput of the ECC library on 4,096-byte blocks: encoding, and decoding of clean words and of
// words with the most errors the code corrects (t in every sector).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "zeecc.h"

namespace {

constexpr int kDataLength = 4096;
constexpr int kSectors = 4;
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

void BM_Encode(benchmark::State& state) {
  const std::vector<uint8_t> data = RandomData();
  std::vector<uint8_t> code(static_cast<size_t>(enCalcCodeLen_noHeader(kDataLength)));
  for (auto _ : state) {
    const int result =
        enEncode_ecc_noHeader(data.data(), kDataLength, code.data(), static_cast<int>(code.size()));
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataLength);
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataLength);
}
BENCHMARK(BM_Decode)->ArgName("errors_per_sector")->Arg(0)->Arg(1)->Arg(kCorrectable);

}  // namespace

BENCHMARK_MAIN();
