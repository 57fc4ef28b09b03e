/*
 * Turns the values gathered by the drive reads into the strings and grid cells the window shows.
 * Most methods only format members, so they give the state at the time of the call: the chip
 * counts must be stored before ShowPinf, and the chip lines follow whatever the table reads have
 * put in chip_records_. ShowPinf is the one that keeps its results, in feature_lines_ and
 * mp_version_.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "station/ui/info/device_info_model.h"

namespace station::ui {

namespace {

constexpr size_t kMaxIdText = 32;
// The second production-information area (page block 2) holds the production tool's version and
// date, each at most 16 bytes.
constexpr size_t kToolVersion = 32;
constexpr size_t kToolDate = 48;
constexpr size_t kToolText = 16;
constexpr uint8_t kOrgFlagDdr = 0x02;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // Longer results are cut to 127 characters.
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Ends at the first zero byte or after 16 bytes, so a text filling its field needs no terminator.
// The caller must keep at + 16 inside the area.
std::string TextAt(const std::array<uint8_t, pinf_block::kPageBlockSize>& area, size_t at) {
  const auto begin = area.begin() + static_cast<std::ptrdiff_t>(at);
  const auto end = std::find(begin, begin + kToolText, uint8_t{0});
  return std::string(begin, end);
}

}  // namespace

CDeviceInfoDlg::CDeviceInfoDlg(const std::array<uint8_t, kIdTextBufferSize>& id_texts)
    : id_texts_(id_texts) {}

void CDeviceInfoDlg::SetChipCounts(int channels, int chip_enables) {
  channel_count_ = channels;
  chip_enable_count_ = chip_enables;
}

// Shows the high four bits of the status byte: 0x31 gives "3", and its bit 0 makes StatusText
// report running firmware.
std::string CDeviceInfoDlg::HwVersionText() const {
  return Format("%X", status_ >> 4);
}

std::string CDeviceInfoDlg::StatusText() const {
  return (status_ & 1) != 0 ? "Run Firmware" : "Run ROM code";
}

// The major number sits in the lowest byte, and only its low four bits count: 0x00050201 gives
// "V1.02.05 ".
std::string CDeviceInfoDlg::FirmwareVersionText() const {
  return Format("V%u.%02u.%02u ", firmware_version_ & 0x0F, (firmware_version_ >> 8) & 0xFF,
                (firmware_version_ >> 16) & 0xFF);
}

std::string CDeviceInfoDlg::LbaCountText() const {
  return Format("%u", lba_count_);
}

// The order matters only for a product text holding both patterns; one with neither gives an empty
// string.
std::string CDeviceInfoDlg::ControllerText(const std::string& product) {
  if (product.find("ZE170") != std::string::npos) return "ZE170";
  if (product.find("270") != std::string::npos) return "ZE270";
  return "";
}

// The texts lie packed by chip enable, then channel, in slots of equal length. With 2 channels and
// 12-byte slots, channel 0 of chip enable 1 starts at (1 * 2 + 0) * 12 = 24.
std::vector<GridCell> CDeviceInfoDlg::FlashIdGrid() const {
  const size_t channels = id_texts_[kIdTextChannels];
  const size_t chip_enables = id_texts_[kIdTextChipEnables];
  const size_t length = std::min<size_t>(id_texts_[kIdTextLength], kMaxIdText);
  std::vector<GridCell> cells;
  // Only cells inside the 2 x 4 grid whose text lies wholly before the three count bytes.
  for (size_t j = 0; j < chip_enables && j < kGridColumns; ++j) {
    for (size_t i = 0; i < channels && i < kGridRows; ++i) {
      const size_t at = (j * channels + i) * length;
      if (at + length > kIdTextChannels) continue;
      const auto begin = id_texts_.begin() + static_cast<std::ptrdiff_t>(at);
      std::string text(begin, begin + static_cast<std::ptrdiff_t>(length));
      // A text shorter than its slot ends at the first zero.
      text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
      // Columns are numbered from 1, leaving column 0 out of the cells.
      cells.push_back({static_cast<int>(i), static_cast<int>(j) + 1, text});
    }
  }
  return cells;
}

// Without a PINF the result is a single line. Otherwise the lines mix the PINF's organisation
// record with the stored chip counts and geometry; a chip-enable count other than 1, 2 or 4 adds
// no interleave line.
std::vector<std::string> CDeviceInfoDlg::FeatureLines(const CPinfBlock* pinf) const {
  if (pinf == nullptr) return {"Not Find PINF"};
  std::vector<std::string> lines;
  if (channel_count_ == 1) lines.push_back("1-CH");
  uint8_t organisation[pinf_block::kOrganisationSize];
  pinf->GetFlashOrganization(organisation);
  lines.push_back((organisation[2] & kOrgFlagDdr) != 0 ? "DDR" : "SDR");
  lines.push_back(Format("%d-Plane", flash_.planeCount & 0x0F));
  if (chip_enable_count_ == 1) lines.push_back("interleave");
  if (chip_enable_count_ == 2) lines.push_back("interleave2");
  if (chip_enable_count_ == 4) lines.push_back("interleave4");
  lines.push_back(Format("Pagesize : %d", flash_.pageSize));
  lines.push_back(Format("Pages : %d", flash_.pagesPerBlock));
  return lines;
}

// The separator is always there, so two empty fields give "_".
std::string CDeviceInfoDlg::MpVersion(const CPinfBlock& pinf) {
  const auto& area = pinf.page_block(1);
  return TextAt(area, kToolVersion) + "_" + TextAt(area, kToolDate);
}

void CDeviceInfoDlg::ShowPinf(const CPinfBlock* pinf) {
  feature_lines_ = FeatureLines(pinf);
  mp_version_ = pinf != nullptr ? MpVersion(*pinf) : "";
}

std::string CDeviceInfoDlg::ChipTitle(const ChipTableRecord& record) {
  return Format("Bank : %d   Channel : %d BadBLK Cnt : %d ", record.chip_enable, record.channel,
                static_cast<int>(record.bad_blocks));
}

std::vector<std::string> CDeviceInfoDlg::ChipLines() const {
  std::vector<std::string> lines;
  for (const ChipTableRecord& r : chip_records_) {
    lines.push_back(r.found ? ChipTitle(r)
                            : Format("Bank : %d   Channel : %d  %s ", r.chip_enable, r.channel,
                                     "Can't Find Table"));
  }
  return lines;
}

// Chips without a table are left out. Blocks that ReadAddedBadBlocks newly marks raise the
// records' counts, so this sum can exceed the count text of the initial read.
uint32_t CDeviceInfoDlg::PhysicalBadBlocks() const {
  uint32_t total = 0;
  for (const ChipTableRecord& r : chip_records_) {
    if (r.found) total += r.bad_blocks;
  }
  return total;
}

void CDeviceInfoDlg::Note(std::string text) {
  notes_.push_back(std::move(text));
}

}  // namespace station::ui
