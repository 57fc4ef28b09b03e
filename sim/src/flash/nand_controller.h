#pragma once

#include <array>
#include <cstdint>
#include <ios>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nand_array.h"
#include "sim/answer.h"
#include "sim/drive_config.h"
#include "sim/nand_state.h"

namespace sim {

class SortingFirmware;
struct MpsvFirmware;

// The answer module NAND gives an outcome of the array (nand_module.cpp), for the other modules
// that work on the array.
Answer NandOutcomeAnswer(NandOutcome outcome);

// What module NAND of the execute firmware works on: the flash array and the controller's own
// state around it (status, scramble set-up, registers, register table, uploaded tables).
class NandController {
 public:
  // Null with a reason when nand/state.ini of the drive folder is malformed or the array's
  // counters cannot be kept.
  static std::unique_ptr<NandController> Open(const std::string& folder, const DriveConfig& config,
                                              std::string* reason);

  NandController(std::string folder, std::unique_ptr<NandArray> array, const NandState& state);

  NandArray& array() { return *array_; }
  // Power off and on: what the controller holds only in its memory is gone.
  void PowerCycle();
  const FlashGeometry& flash() const { return array_->flash(); }

  // A long operation over `units` (blocks) has begun: the next configured number of status
  // polls answer busy, the units still to do counting down (device_choices.h).
  void StartLongOperation(uint32_t units);
  bool busy() const { return busy_polls_left_ > 0; }

  // What the array refused during the last command, for the trace; empty when nothing. Cleared
  // by the call.
  std::string TakeRefusalNote();
  void NoteRefusal(std::string note) { refusal_note_ = std::move(note); }

  // The controller's raw access window (function 5), kept in its memory only.
  std::span<uint8_t> RawWindow() { return raw_window_; }

  // The status of the last erase or program; a refused program is also counted and the count
  // kept in the drive folder (false when it cannot be written).
  void RecordOperation(NandOutcome outcome);
  // Sets the status's last-operation byte to what a control command answers.
  void SetLastOperationStatus(uint8_t value) { last_operation_ = value; }
  bool CountRefusedProgram();
  void RecordRead(const std::vector<uint32_t>& failed_codewords);
  // Fills the status reply; a poll while busy counts towards the end of the busy time.
  void FillStatus(std::span<uint8_t> out);

  // Whether the running firmware numbers the chips one after another (device_choices.h, the
  // viewer's read-ID): chip target (0, k) is the k-th chip in chip enable, then channel order.
  void SetChipsInOrder(bool in_order) { chips_in_order_ = in_order; }
  bool chips_in_order() const { return chips_in_order_; }
  // The chip that a command's target byte names (channel low nibble, chip enable high) in the
  // running firmware's numbering: a host chip enable, of which units() share each chip enable
  // of the array; none when the array lacks it.
  std::optional<NandBlockAddress> TargetChip(uint8_t target) const;
  // The array block that block `block` of the host chip enable `chip` (from TargetChip) is; none
  // when the number addresses no block of its dies (device_choices.h, "Addressing").
  std::optional<NandBlockAddress> ArrayBlock(const NandBlockAddress& chip, uint32_t block) const;
  // Host chip enables per chip enable of the array (die interleave), as the last flash parameter
  // block set it; 1 until then and again after a power cycle. Setting them also keeps them in
  // nand/state.ini for the firmware the drive boots (false when it cannot be written).
  uint32_t units() const { return units_; }
  bool SetUnits(uint32_t units);
  // The geometry as the running firmware numbers it: one channel of every chip when it counts
  // the chips in order.
  FlashGeometry AddressedFlash() const;

  bool SetScramble(uint8_t mode, uint16_t seed);
  const NandState& state() const { return state_; }

  uint8_t Register(uint8_t target, uint8_t address) const;
  void SetRegister(uint8_t target, uint8_t address, uint8_t value);

  // The register table piece of a chip (byte 10) and unit (byte 11), the factory piece until the
  // host writes one.
  std::array<uint8_t, choice::kNandRegisterPieceSize>& Piece(uint8_t target, uint8_t unit);

  // Keeps an uploaded table in the drive folder under `name`.
  bool StoreTable(const std::string& name, std::span<const uint8_t> table, std::string* reason);
  // The table last kept under `name`; empty when none was uploaded.
  std::vector<uint8_t> LoadTable(const std::string& name) const;
  // Adds an uploaded table at the end of the file `name` in the drive folder.
  bool AppendTable(const std::string& name, std::span<const uint8_t> table, std::string* reason);

  // The 512-byte configuration read: the attribute table.
  std::array<uint8_t, choice::kAttributeTableSize> AttributeTable() const;

  // The spare buffer of the page commands (nand_module.cpp): a mark write sets the bytes the
  // next page write through the ECC puts into its page's spare area; a page read through the ECC
  // names the page whose spare area a spare read returns. Both live in the controller's memory.
  std::optional<std::vector<uint8_t>>& pending_spare() { return pending_spare_; }
  std::optional<NandPageAddress>& last_ecc_read() { return last_ecc_read_; }

  // The sorting firmware's memory beside the array (sorting_firmware.h); empty until the sorting
  // module first works, and again after a power cycle.
  std::shared_ptr<SortingFirmware>& sorting_memory() { return sorting_; }
  // The MPSV test firmware's memory (mpsv_module.cpp), the same way.
  std::shared_ptr<MpsvFirmware>& mpsv_memory() { return mpsv_; }

 private:
  bool WriteTableFile(const std::string& name, std::span<const uint8_t> table,
                      std::ios::openmode mode, std::string* reason);

  std::string folder_;
  std::unique_ptr<NandArray> array_;
  uint32_t busy_polls_left_ = 0;
  uint32_t busy_polls_ = 0;  // of the current long operation
  uint32_t busy_units_ = 0;
  std::string refusal_note_;
  std::vector<uint8_t> raw_window_ = std::vector<uint8_t>(choice::kNandRawWindowSize, 0);
  NandState state_;
  uint8_t last_operation_ = 0;
  std::array<uint8_t, choice::kNandStatusEccFailBytes> ecc_fail_{};
  std::map<std::pair<uint8_t, uint8_t>, uint8_t> registers_;
  std::map<std::pair<uint8_t, uint8_t>, std::array<uint8_t, choice::kNandRegisterPieceSize>>
      pieces_;
  std::shared_ptr<SortingFirmware> sorting_;
  std::shared_ptr<MpsvFirmware> mpsv_;
  std::optional<std::vector<uint8_t>> pending_spare_;
  std::optional<NandPageAddress> last_ecc_read_;
  bool chips_in_order_ = false;
  uint32_t units_ = 1;
};

}  // namespace sim
