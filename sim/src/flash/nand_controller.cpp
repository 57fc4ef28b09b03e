/*
 * Keeps one drive's NAND controller state between commands, in front of the flash array it owns.
 * Some of that state lives only in memory and is cleared by PowerCycle; the NandState and the
 * table files lie in the drive folder and outlast it. Operations record their outcome and busy
 * time here, and FillStatus later turns these into status bytes, using up one busy poll per call.
 */
#include "nand_controller.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "die_routing.h"
#include "platform/byte_order.h"

namespace sim {

std::unique_ptr<NandController> NandController::Open(const std::string& folder,
                                                     const DriveConfig& config,
                                                     std::string* reason) {
  NandState state;
  if (!LoadNandState(folder, &state, reason)) return nullptr;
  std::unique_ptr<NandArray> array = NandArray::Open(folder, config.flash, config.nand, reason);
  if (!array) return nullptr;
  return std::make_unique<NandController>(folder, std::move(array), state);
}

NandController::NandController(std::string folder, std::unique_ptr<NandArray> array,
                               const NandState& state)
    : folder_(std::move(folder)), array_(std::move(array)), state_(state) {}

// The array and state_ are left alone, so the refused program count and the scramble setting
// survive. units_ falls back to 1 while state_.units keeps the saved number, so SetUnits has to be
// called again before chips are grouped.
void NandController::PowerCycle() {
  last_operation_ = 0;
  busy_polls_left_ = 0;
  refusal_note_.clear();
  std::fill(raw_window_.begin(), raw_window_.end(), uint8_t{0});
  ecc_fail_.fill(0);
  registers_.clear();
  pieces_.clear();
  sorting_.reset();
  mpsv_.reset();
  pending_spare_.reset();
  last_ecc_read_.reset();
  chips_in_order_ = false;
  units_ = 1;
}

// The low four bits give the channel and the high four the chip enable, so 0x21 is chip enable 2
// on channel 1. The returned block number is always 0; callers supply the real one separately, as
// in ArrayBlock.
std::optional<NandBlockAddress> NandController::TargetChip(uint8_t target) const {
  const FlashGeometry& geometry = flash();
  uint32_t channel = target & 0x0F;
  uint32_t chip_enable = target >> 4;
  if (chips_in_order_) {
    // In this mode the chips are numbered across the channels first: with 4 channels, target 0x50
    // is chip 5, which is channel 1, chip enable 1. The test for zero channels protects the
    // division below.
    if (channel != 0 || geometry.channels == 0) return std::nullopt;
    const uint32_t k = chip_enable;
    channel = k % geometry.channels;
    chip_enable = k / geometry.channels;
  }
  if (channel >= geometry.channels || chip_enable >= geometry.chip_enables * units_) {
    return std::nullopt;
  }
  return NandBlockAddress{channel, chip_enable, 0};
}

std::optional<NandBlockAddress> NandController::ArrayBlock(const NandBlockAddress& chip,
                                                           uint32_t block) const {
  return ArrayBlockOf(flash(), units_, chip.channel, chip.chip_enable, block);
}

FlashGeometry NandController::AddressedFlash() const {
  FlashGeometry geometry = flash();
  if (chips_in_order_) {
    // Multiplied before the channel count is overwritten: 4 channels of 2 chip enables become 1
    // channel of 8, matching the numbering in TargetChip.
    geometry.chip_enables *= geometry.channels;
    geometry.channels = 1;
  }
  return geometry;
}

void NandController::RecordOperation(NandOutcome outcome) {
  last_operation_ = outcome == NandOutcome::kDone ? 0 : choice::kNandStatusFailed;
}

// The count stops at its maximum instead of wrapping to 0. The result tells only whether the
// update succeeded; the reason text is dropped.
bool NandController::CountRefusedProgram() {
  std::string reason;
  return UpdateNandState(
      folder_,
      [](NandState& state) {
        if (state.refused_programs != UINT32_MAX) ++state.refused_programs;
      },
      &state_, &reason);
}

void NandController::RecordRead(const std::vector<uint32_t>& failed_codewords) {
  // Cleared first, so the flags describe the latest read alone. Code words beyond the array have
  // no flag and are skipped.
  ecc_fail_.fill(0);
  for (uint32_t codeword : failed_codewords) {
    if (codeword < ecc_fail_.size()) ecc_fail_[codeword] = choice::kNandStatusEccFailed;
  }
}

// busy_polls_ keeps the starting number as the divisor for FillStatus while busy_polls_left_
// counts down. With 0 configured polls the next status is already not busy.
void NandController::StartLongOperation(uint32_t units) {
  busy_polls_ = busy_polls_left_ = array_->config().busy_polls;
  busy_units_ = units;
}

std::string NandController::TakeRefusalNote() {
  return std::exchange(refusal_note_, std::string());
}

void NandController::FillStatus(std::span<uint8_t> out) {
  std::array<uint8_t, choice::kNandStatusSize> status{};
  if (busy_polls_left_ > 0) {
    // Poll k of n (from 0) reports units x (n - k) / n still to do: the first the whole
    // operation, each later one less.
    const uint32_t done_polls = busy_polls_ - busy_polls_left_;
    // For 10 units and 3 polls the answers are 10, then 10 - 3 = 7, then 10 - 6 = 4, and the
    // fourth poll is no longer busy. The divisor cannot be 0 here because polls are left.
    const uint64_t remaining = busy_units_ - uint64_t{busy_units_} * done_polls / busy_polls_;
    status[choice::kNandStatusBusy] = choice::kNandStatusBusyValue;
    platform::PutBe16(&status[choice::kNandStatusRemaining],
                      static_cast<uint16_t>(std::min<uint64_t>(remaining, 0xFFFF)));
    --busy_polls_left_;
  }
  status[choice::kNandStatusLastOperation] = last_operation_;
  // Limited rather than cut to 16 bits, as a count of 65536 would otherwise be reported as 0.
  const uint32_t refused = std::min<uint32_t>(state_.refused_programs, 0xFFFF);
  platform::PutBe16(&status[choice::kNandStatusRefusedPrograms], static_cast<uint16_t>(refused));
  std::copy(ecc_fail_.begin(), ecc_fail_.end(), status.begin() + choice::kNandStatusEccFail);
  // The caller's buffer may be shorter or longer than the status: a short one gets the leading
  // bytes, a long one is padded with zeros.
  std::fill(out.begin(), out.end(), uint8_t{0});
  std::copy_n(status.begin(), std::min(status.size(), out.size()), out.begin());
}

// The new grouping applies in memory even if saving it fails, in which case the result is false.
// An unchanged number is not written again.
bool NandController::SetUnits(uint32_t units) {
  units_ = units;
  if (state_.units == units) return true;
  std::string reason;
  return UpdateNandState(
      folder_, [&](NandState& state) { state.units = units; }, &state_, &reason);
}

bool NandController::SetScramble(uint8_t mode, uint16_t seed) {
  std::string reason;
  return UpdateNandState(
      folder_,
      [&](NandState& state) {
        // Mode and seed change in one update, so the saved state does not pair a new mode with an
        // old seed.
        state.scramble_mode = mode;
        state.scramble_seed = seed;
      },
      &state_, &reason);
}

// Looks up without inserting, so a register not written since the last power cycle answers with
// its default.
uint8_t NandController::Register(uint8_t target, uint8_t address) const {
  auto found = registers_.find({target, address});
  return found != registers_.end() ? found->second : choice::NandRegisterDefault(address);
}

void NandController::SetRegister(uint8_t target, uint8_t address, uint8_t value) {
  registers_[{target, address}] = value;
}

// A piece is created with its factory contents on first access. Writes through the returned
// reference change the stored piece until PowerCycle drops it.
std::array<uint8_t, choice::kNandRegisterPieceSize>& NandController::Piece(uint8_t target,
                                                                           uint8_t unit) {
  auto [piece, fresh] = pieces_.try_emplace({target, unit});
  if (fresh) {
    std::array<uint8_t, choice::kNandRegisterPieceSize>& bytes = piece->second;
    bytes.fill(0);
    platform::PutBe16(bytes.data(), choice::kNandFactoryRegisterWords);
    const uint16_t die = unit >> 4;
    const uint16_t index = unit & 0x0F;
    for (uint16_t i = 0; i < choice::kNandFactoryRegisterWords; ++i) {
      // The words follow the two-byte count at the start. Unit 0x12 is die 1, index 2, so its word
      // 3 is 0x1203, and each word shows where it came from.
      platform::PutBe16(&bytes[2 + 2 * i], static_cast<uint16_t>(die * 0x1000 + index * 0x100 + i));
    }
  }
  return piece->second;
}

bool NandController::StoreTable(const std::string& name, std::span<const uint8_t> table,
                                std::string* reason) {
  return WriteTableFile(name, table, std::ios::trunc, reason);
}

bool NandController::AppendTable(const std::string& name, std::span<const uint8_t> table,
                                 std::string* reason) {
  return WriteTableFile(name, table, std::ios::app, reason);
}

bool NandController::WriteTableFile(const std::string& name, std::span<const uint8_t> table,
                                    std::ios::openmode mode, std::string* reason) {
  const std::filesystem::path path =
      std::filesystem::path(folder_) / choice::kNandFolderName / name;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | mode);
  out.write(reinterpret_cast<const char*>(table.data()),
            static_cast<std::streamsize>(table.size()));
  // Flushed before the test, since buffered bytes might otherwise fail only when the stream
  // closes. A failed open also leaves the stream in error, so this one test covers open, write and
  // flush.
  out.flush();
  if (error || !out) {
    *reason = path.string() + " cannot be written";
    return false;
  }
  return true;
}

// A file that cannot be opened yields an empty vector and no error.
std::vector<uint8_t> NandController::LoadTable(const std::string& name) const {
  std::ifstream in(std::filesystem::path(folder_) / choice::kNandFolderName / name,
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::array<uint8_t, choice::kAttributeTableSize> NandController::AttributeTable() const {
  std::array<uint8_t, choice::kAttributeTableSize> table{};
  const NandConfig& nand = array_->config();
  std::vector<AttributeRecord> records(std::begin(choice::kDefaultAttributeRecords),
                                       std::end(choice::kDefaultAttributeRecords));
  // A configured list replaces the defaults entirely, even when it is empty; the table then holds
  // a count of 0 and no records.
  if (nand.attribute_records) records = *nand.attribute_records;
  // The configuration check keeps the records within the 512 bytes.
  table[choice::kAttributeRecordCount] = static_cast<uint8_t>(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t at = choice::kAttributeRecordsOffset + 4 * i;
    if (at + 4 > table.size()) break;
    std::copy(records[i].begin(), records[i].end(), table.begin() + at);
  }
  return table;
}

}  // namespace sim
