#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hollin.h"
#include "station/ui/info/info_flash.h"
#include "station/ui/info/pinf_block.h"

namespace station {
class CVendorCmdDevice;
}

// The INFORMATION window apart from any window: what it shows of one port's drive (identity,
// firmware state, flash IDs, the PINF's features) and the bad-block tables it reads from the
// flash, the initial ones from each chip's IDBT tables and those the controller added later.
namespace station::ui {

inline constexpr size_t kIdTextBufferSize = 1024;
inline constexpr size_t kIdTextChannels = 1021;
inline constexpr size_t kIdTextChipEnables = 1022;
inline constexpr size_t kIdTextLength = 1023;
inline constexpr int kGridRows = 2;     // "CH0", "CH1"
inline constexpr int kGridColumns = 4;  // "CE0".."CE3"
inline constexpr size_t kInfoLocationSize = 10;
inline constexpr uint8_t kStateGood = 0xFF;
inline constexpr uint8_t kStateBad = 0x00;
inline constexpr const char* kFlashDatabaseName = "FlashDatabase.ini";
inline constexpr size_t kIdGroupBytes = 4;
inline constexpr uint32_t kDefaultSegment = 70;

// One chip's initial table as read: its block states (0xFF good, 0 bad), one per block of the
// chip over all its dies, and how many of them are bad.
struct ChipTableRecord {
  uint8_t channel = 0;
  uint8_t chip_enable = 0;
  uint32_t bad_blocks = 0;
  bool found = false;  // every searched die held a table
  std::vector<uint8_t> states;
};

struct GridCell {
  int row = 0;
  int column = 0;  // 1.. for CE0..
  std::string text;
};

// The die's first block as the part database gives it (die counted from 1); false when unknown.
using DieStartFn = std::function<bool(int die, int64_t* block)>;

class CDeviceInfoDlg {
 public:
  explicit CDeviceInfoDlg(const std::array<uint8_t, kIdTextBufferSize>& id_texts);
  virtual ~CDeviceInfoDlg() = default;

  void SetStatusByte(uint8_t status) { status_ = status; }
  void SetPortIndex(int index) { port_index_ = index; }
  void SetFlashInfo(const HLN_FLASH_INFO& info) { flash_ = info; }
  void SetLbaCount(uint32_t count) { lba_count_ = count; }
  void SetFirmwareVersion(uint32_t word) { firmware_version_ = word; }
  // The program folder: "FlashDatabase.ini" and the export files live there.
  void SetProgramFolder(std::string folder) { folder_ = std::move(folder); }
  // What the organisation and project steps found: blocks of one chip, the chip counts and the
  // part's id text.
  void SetTotalBlocks(uint32_t blocks) { total_blocks_ = blocks; }
  void SetChipCounts(int channels, int chip_enables);
  void SetPartId(std::string id) { part_id_ = std::move(id); }

  std::string HwVersionText() const;
  std::string StatusText() const;
  std::string FirmwareVersionText() const;
  std::string LbaCountText() const;
  // "ZE170", "ZE270" or empty, from the inquiry's product text.
  static std::string ControllerText(const std::string& product);
  // The cells of the flash-ID grid that lie inside both the 2 x 4 grid and the buffer's text.
  std::vector<GridCell> FlashIdGrid() const;
  // The Feature list; "Not Find PINF" without a parsed page.
  std::vector<std::string> FeatureLines(const CPinfBlock* pinf) const;
  // "version_date" of the production information the station stored in the PINF.
  static std::string MpVersion(const CPinfBlock& pinf);

  // Reads everything the window shows from the drive behind `device` (its transport open), as
  // the window opens: inquiry (and with it the status byte), flash access set-up, initial tables,
  // PINF search, segment value, added lists. An inquiry failure leaves the fields empty; later
  // failures leave what was read.
  void ReadDrive(station::CVendorCmdDevice& device);
  // The project, SSD and organisation records for raw reads; false at the first that fails.
  bool ConfigureFlashAccess(station::CVendorCmdDevice& device);
  // Finds the PINF page through its LINF page and parses it into `pinf`; false when not found.
  bool SearchPinf(IInfoFlash& flash, CPinfBlock* pinf);
  // Messages the window shows in a box ("Config Project Specific Fail!").
  const std::vector<std::string>& messages() const { return messages_; }
  const std::array<uint8_t, kInfoLocationSize>& info_location() const { return info_location_; }
  uint32_t segment() const { return segment_; }

  // Loads "FlashDatabase.ini" from the program folder, selects the part and reads every chip's
  // initial table. False when the database, the part or a read fails; what was read stays.
  bool ReadInitialBadBlocks(IInfoFlash& flash);
  bool ReadInitialTables(IInfoFlash& flash, const DieStartFn& die_start);
  // Reads the lists the controller added, from the information pages at `location` (the PINF's
  // type-9 entry). False leaves "Find Info Fail" in the added list.
  bool ReadAddedBadBlocks(IInfoFlash& flash, const uint8_t* location);

  // What the inquiry and the PINF search found, kept for the window: the controller text and the
  // Feature list and MP Version of the parsed page (null: not found).
  void ShowInquiry(const std::string& product) { controller_text_ = ControllerText(product); }
  void ShowPinf(const CPinfBlock* pinf);
  const std::string& controller_text() const { return controller_text_; }
  const std::vector<std::string>& feature_lines() const { return feature_lines_; }
  const std::string& mp_version() const { return mp_version_; }

  // "Bank : ... BadBLK Cnt : ..." or "... Can't Find Table" per chip record, and their total.
  std::vector<std::string> ChipLines() const;
  uint32_t PhysicalBadBlocks() const;
  // Writes "BBTAdd_<n>.Txt" and "BBTINI_<n>.Txt" into the program folder; the message to show.
  std::string ExportBadBlocks() const;
  // The map title of a chip record.
  static std::string ChipTitle(const ChipTableRecord& record);

  const std::vector<std::string>& bad_block_lines() const { return bad_block_lines_; }
  const std::vector<std::string>& added_lines() const { return added_lines_; }
  const std::string& bad_block_count_text() const { return bad_block_count_text_; }
  const std::string& added_count_text() const { return added_count_text_; }
  const std::vector<ChipTableRecord>& chip_records() const { return chip_records_; }
  const std::vector<std::string>& notes() const { return notes_; }
  uint32_t total_blocks() const { return total_blocks_; }
  int channel_count() const { return channel_count_; }
  int chip_enable_count() const { return chip_enable_count_; }

 private:
  uint8_t ReadOption(uint8_t plain, uint8_t other) const;
  uint32_t ReadLength() const;
  bool ReadChip(IInfoFlash& flash, const DieStartFn& die_start, uint8_t channel,
                uint8_t chip_enable, bool* per_die, uint32_t* total);
  void Note(std::string text);

  std::array<uint8_t, kIdTextBufferSize> id_texts_{};
  HLN_FLASH_INFO flash_{};
  uint8_t status_ = 0;
  int port_index_ = 0;
  uint32_t lba_count_ = 0;
  uint32_t firmware_version_ = 0;
  std::string folder_;
  uint32_t total_blocks_ = 0;
  int channel_count_ = 0;
  int chip_enable_count_ = 0;
  std::string part_id_;
  std::vector<ChipTableRecord> chip_records_;
  std::vector<std::string> bad_block_lines_;
  std::vector<std::string> added_lines_;
  std::string bad_block_count_text_;
  std::string added_count_text_;
  std::vector<std::string> notes_;
  std::vector<std::string> messages_;
  std::array<uint8_t, kIdGroupBytes> routing0_{};
  std::array<uint8_t, kIdGroupBytes> routing1_{};
  std::array<uint8_t, kInfoLocationSize> info_location_{};
  uint32_t segment_ = kDefaultSegment;
  std::string controller_text_;
  std::vector<std::string> feature_lines_;
  std::string mp_version_;
};

}  // namespace station::ui
