// The read-retry table: the check of a table the flash maker stored (copies, each followed by its
// inverse) and the table builder fed register values and factory-table answers from the device.
// Byte 0 picks the reader: even checks the rest as a stored table, odd builds a run's table.
// Invariants: a table the check accepts has S x R cells, each the value of a copy inside the given
// bytes whose inverse matches; a built table fits the 1,024-byte table and is the same when built
// twice from the same answers; sector padding keeps the table and reaches whole sectors.
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "tables/read_retry_check.h"
#include "tables/read_retry_table.h"

namespace {

void Check(std::span<const uint8_t> stored) {
  ze::CheckedRetryTable checked;
  std::string reason;
  if (!ze::CheckReadRetryTable(stored.data(), stored.size(), &checked, &reason)) {
    FUZZ_CHECK(!reason.empty());
    return;
  }
  const size_t cells = size_t{stored[0]} * stored[1];
  FUZZ_CHECK(checked.sets == stored[0] && checked.registers == stored[1]);
  FUZZ_CHECK(checked.table.size() == cells);
  const size_t start = stored[1] == 10 ? 18 : 2;
  for (size_t cell = 0; cell < cells; ++cell) {
    bool backed = false;
    for (size_t copy = 0; copy < ze::kRetryTableCopies && !backed; ++copy) {
      const size_t at = start + copy * 2 * cells + cell;
      if (at + cells >= stored.size()) break;
      backed = stored[at] == checked.table[cell] && (stored[at] ^ stored[at + cells]) == 0xFF;
    }
    FUZZ_CHECK(backed);
  }
}

// A device whose every answer comes from the fuzz input, replayed the same way for each build.
class FuzzedFlash : public ze::ReadRetryFlashAccess {
 public:
  explicit FuzzedFlash(std::span<const uint8_t> answers) : input_(answers.data(), answers.size()) {}
  bool ReadRetryRegisters(int, int, const std::array<uint8_t, 4>&,
                          std::array<uint8_t, 4>* values) override {
    if (input_.U8() == 0xEE) return false;
    for (uint8_t& v : *values) v = input_.U8();
    return true;
  }
  bool ReadFactoryTable(int, int, const ze::FactoryTableRead&,
                        ze::FactoryTableAnswer* answer) override {
    if (input_.U8() == 0xEE) return false;
    answer->status = input_.U8();
    answer->sets = input_.U8();
    answer->registers = input_.U8();
    std::span<const uint8_t> result = input_.Take(input_.U16() % 1400);
    answer->result.assign(result.begin(), result.end());
    return true;
  }
  bool engineer_mode() const override { return false; }
  void LogLine(const std::string&) override {}

 private:
  fuzz::Input input_;
};

void Build(fuzz::Input& input) {
  ze::ReadRetryRequest request;
  request.kind = static_cast<ze::ControllerKind>(input.U8() % 8);
  request.mode = input.U8() % 24;
  request.channels = input.U8() % 9;
  request.banks = input.U8() % 9;
  std::span<const uint8_t> answers = input.Rest();
  std::vector<uint8_t> first, second;
  std::string reason;
  FuzzedFlash flash_a(answers);
  const bool built = ze::BuildReadRetryTable(request, &flash_a, &first, &reason);
  FuzzedFlash flash_b(answers);
  FUZZ_CHECK(ze::BuildReadRetryTable(request, &flash_b, &second, &reason) == built);
  if (!built) {
    FUZZ_CHECK(!reason.empty());
    return;
  }
  FUZZ_CHECK(first == second);
  FUZZ_CHECK(first.size() <= 1024);
  std::vector<uint8_t> padded = ze::PadToSectors(first);
  FUZZ_CHECK(padded.size() % 512 == 0 && padded.size() - first.size() < 512);
  FUZZ_CHECK(std::equal(first.begin(), first.end(), padded.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  if (input.U8() % 2 == 0) {
    Check(input.Rest());
  } else {
    Build(input);
  }
  return 0;
}
