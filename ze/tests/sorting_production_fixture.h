#pragma once

// A production run with sorting on a simulated drive: the drive, a firmware image whose modules
// serve module NAND, NFTL and the sorting firmware, the caller's records of a run with SORT and
// MP on, a production device of the drive's kind that records each step's outcome, and reading
// back what the run left on the flash and in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/device_factory.h"
#include "device/inquiry.h"
#include "device/production_devices.h"
#include "formats/soft_ecc_pages.h"
#include "nand_array.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production/step_list.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_firmware_image.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze::testing {

inline constexpr uint32_t kSortingBlocks = 128;
inline constexpr uint32_t kSortingPages = 64;
// TLC flash keeps its TLC tables only when they hold 100 MB more than SLC operation would: with
// fewer pages the sorting run marks the IDBT for SLC-only operation.
inline constexpr uint32_t kSortingTlcPages = 192;
inline constexpr uint32_t kSortingPageSize = 8192;
inline constexpr uint32_t kSortingSpareSize = 1024;
// Where a sorting run leaves an IDBT: the search looks at the first 15 pages of a block.
inline constexpr uint32_t kIdbtPagePositions = 15;
inline constexpr size_t kIdbtPageBytes = 4096;
inline constexpr size_t kIdbtTableOffset = 512;
inline constexpr size_t kIdbtTableBytes = 2048;
// One LDBT upload carries the tables of four chip enables.
inline constexpr size_t kLdbtBytes = 8192;
inline constexpr size_t kChipEnablesPerLdbt = kLdbtBytes / kIdbtTableBytes;

// One drive of the end-to-end table: a model (the controller kind), its chip enables and the
// kind of flash. Small geometries keep a whole sorting run to a fraction of a second.
struct SortingDriveCase {
  const char* model;
  uint32_t channels;
  uint32_t banks;
  uint8_t group_page_type;  // 0 SLC, 1 MLC (the page pairing the sorting follows)
  uint8_t tlc_type;         // 0 none; 1 TLC

  uint32_t pages() const { return tlc_type != 0 ? kSortingTlcPages : kSortingPages; }

  std::string Name() const {
    std::string name =
        std::string(model) + "_" + std::to_string(channels) + "ch" + std::to_string(banks) + "ce_";
    if (tlc_type != 0) return name + "TLC";
    return name + (group_page_type == 0 ? "SLC" : "MLC");
  }
};

inline sim::DriveConfig SortingDriveConfig(const SortingDriveCase& c) {
  sim::DriveConfig config;
  config.model = c.model;
  config.flash = sim::FlashGeometry{
      c.channels, c.banks, 1, 2, kSortingBlocks, c.pages(), kSortingPageSize, kSortingSpareSize};
  return config;
}

// The station's records of a run with SORT and MP on: normal-level block-mode sorting with a
// sorting ECC that the simulated chips' bit errors stay under.
struct SortingRunRecords {
  ZeMpParameters parameters{};
  ZeSortingOptions options{};
  ZeDeviceInfo info{};

  explicit SortingRunRecords(const SortingDriveCase& c) {
    ZeMpParameters& p = parameters;
    p.length = ZE_MP_PARAMETERS_LENGTH;
    p.version = ZE_MP_PARAMETERS_VERSION;
    std::memcpy(p.flash_id, "5ED79432765608", 14);
    p.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
    p.channels = static_cast<uint8_t>(c.channels);
    p.banks = static_cast<uint8_t>(c.banks);
    p.dies = 1;
    p.planes = 2;
    p.ecc_base = 1;  // 1 KiB code words
    p.blocks_per_die = kSortingBlocks;
    p.pages_per_block = static_cast<uint16_t>(c.pages());
    p.page_size = kSortingPageSize;
    p.spare_size = kSortingSpareSize;
    p.group_page_type = c.group_page_type;
    p.tlc_type = c.tlc_type;
    p.port = 3;
    p.scramble = 1;
    p.option_bits_b = ZE_MP_OPTION_B_WRITE_LOG;
    p.mp_switch = 1;
    p.sorting_switch = 1;
    p.sorting_options = &options;

    options.length = sizeof(ZeSortingOptions);
    options.kind = 16;
    options.level = SORTING_LEVEL_NORMAL;
    options.mode = SORTING_MODE_BLOCK;
    options.pattern = 3;
    options.ecc = 17;

    info.length = ZE_DEVICE_INFO_LENGTH;
    // The ECC block carries the ECC base as it stands.
    info.ecc_block_switch = 1;
  }
  SortingRunRecords(const SortingRunRecords&) = delete;
  SortingRunRecords& operator=(const SortingRunRecords&) = delete;
};

// What one step of the list gave.
struct StepOutcome {
  MpStep step;
  int result;
  bool operator==(const StepOutcome&) const = default;
};

// A production class of any kind that keeps the outcome of every step it runs.
template <class Device>
class StepRecordingDevice final : public Device {
 public:
  StepRecordingDevice(HANDLE drive, std::vector<StepOutcome>* outcomes)
      : Device(drive), outcomes_(outcomes) {}
  int RunStep(MpStep step) override {
    const int result = Device::RunStep(step);
    outcomes_->push_back({step, result});
    return result;
  }

 private:
  std::vector<StepOutcome>* outcomes_;
};

// The production class of `kind` (as MakeProductionDevice chooses it), recording its steps.
inline std::unique_ptr<CZe210DowngradeDevice> MakeStepRecordingDevice(
    ControllerKind kind, HANDLE drive, std::vector<StepOutcome>* outcomes) {
  switch (kind) {
    case ControllerKind::kZe210:
    case ControllerKind::kZe210D:
    case ControllerKind::kZe210E:
      return std::make_unique<StepRecordingDevice<CZe210DowngradeDevice>>(drive, outcomes);
    case ControllerKind::kZe260:
      return std::make_unique<StepRecordingDevice<CZe260DowngradeDevice>>(drive, outcomes);
    case ControllerKind::kZe230:
      return std::make_unique<StepRecordingDevice<CZe230DowngradeDevice>>(drive, outcomes);
    case ControllerKind::kZe260En:
      return std::make_unique<StepRecordingDevice<CZe260EnDowngradeDevice>>(drive, outcomes);
    case ControllerKind::kZe270:
      return std::make_unique<StepRecordingDevice<CZe270DowngradeDevice>>(drive, outcomes);
    case ControllerKind::kZe170:
      return std::make_unique<StepRecordingDevice<CZe170DowngradeDevice>>(drive, outcomes);
    default:
      return nullptr;
  }
}

// One message as the host's handler heard it: the code and the first 16 payload bytes (a status
// record), none without a payload.
struct HeardMessage {
  int code;
  std::vector<uint8_t> payload;
};

struct MessageListener {
  std::vector<HeardMessage> heard;
  std::vector<std::string> fw_path_requests;  // ZE_MSG_FW_PATH asked during the run

  static int Listen(int code, const void* payload, int, void* context) {
    auto* listener = static_cast<MessageListener*>(context);
    std::vector<uint8_t> bytes;
    if (payload != nullptr) {
      const auto* p = static_cast<const uint8_t*>(payload);
      bytes.assign(p, p + 16);
    }
    listener->heard.push_back({code, std::move(bytes)});
    return 1;
  }

  // The index of the first message of `code`, or the count of messages when none came.
  size_t First(int code) const {
    for (size_t i = 0; i < heard.size(); ++i) {
      if (heard[i].code == code) return i;
    }
    return heard.size();
  }
};

// Block and page of an IDBT header page.
struct IdbtPlace {
  uint32_t block;
  uint32_t page;
  bool operator==(const IdbtPlace&) const = default;
  bool operator<(const IdbtPlace& o) const {
    return block != o.block ? block < o.block : page < o.page;
  }
};

class SortingProductionFixture : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override {
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  // Creates the drive of `c`, opens its production device with the message listener, a log file
  // and the firmware image, and fills the run's records.
  void Open(const SortingDriveCase& c) {
    std::filesystem::create_directories(logs_.path());
    config_ = SortingDriveConfig(c);
    folder_ = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    CZeInquiry probe(drive_);
    probe.InquireOnce();
    device_ = MakeStepRecordingDevice(probe.kind(), drive_, &outcomes_);
    ASSERT_NE(device_, nullptr) << c.model << " has no production class";
    device_->InquireOnce();
    device_->SetMessageHandler(&MessageListener::Listen, &listener_);
    device_->set_log_folder(logs_.path());
    device_->set_local_time_source([] { return MpLogTime{2024, 5, 6, 7, 8, 9}; });
    ASSERT_TRUE(device_->SetFirmwarePath(WriteFirmwareImage().c_str()));
    records_ = std::make_unique<SortingRunRecords>(c);
  }

  std::string WriteFirmwareImage() { return WriteSortingFirmwareImage(logs_.File("firmware.bin")); }

  int Run() { return device_->RunProductionFlow(&records_->parameters, &records_->info); }

  std::string LogText() const {
    std::ifstream in(logs_.File("mpLog_2024_05_06_07_08_09_Port3.txt"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Every LDBT the controller received, in order (the simulator keeps them one after another).
  std::vector<uint8_t> LdbtUploads() const {
    std::ifstream in(std::filesystem::path(folder_) / sim::choice::kNandFolderName /
                         sim::choice::kNandLdbtUploadsFile,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Opens the drive's flash array itself, to read what the run left there; the controller keeps
  // the host's bytes in the cells.
  std::unique_ptr<sim::NandArray> OpenArray() const {
    std::string reason;
    std::unique_ptr<sim::NandArray> array =
        sim::NandArray::Open(folder_, config_.flash, config_.nand, &reason);
    EXPECT_NE(array, nullptr) << reason;
    return array;
  }

  // The table pages of one chip enable over the page positions the search reads, as the sorting
  // run wrote them: the soft-ECC code word of 4,096 bytes, scrambled with the run's seed, whose
  // data begins with "IDBT". Each with its 4,096 data bytes.
  std::vector<std::pair<IdbtPlace, std::vector<uint8_t>>> IdbtPagesOn(sim::NandArray& array,
                                                                      uint32_t channel,
                                                                      uint32_t bank) const {
    std::vector<std::pair<IdbtPlace, std::vector<uint8_t>>> found;
    const uint16_t seed = device_->scramble_seed().value_or(0);
    for (uint32_t block = 0; block < kSortingBlocks; ++block) {
      for (uint32_t page = 0; page < kIdbtPagePositions; ++page) {
        std::vector<uint8_t> raw(kSortingPageSize + kSortingSpareSize, 0);
        std::vector<uint32_t> failed;
        const sim::NandPageAddress address{{channel, bank, block}, page};
        if (array.Read(address, 0, true, raw, &failed) != sim::NandOutcome::kDone) continue;
        // An erased page holds no table; the decode is the costly part of the look.
        if (std::all_of(raw.begin(), raw.end(), [](uint8_t b) { return b == 0xFF; })) continue;
        std::vector<uint8_t> data;
        if (DecodeSoftEccPage(raw, seed, &data) != 1 || data.size() < kIdbtPageBytes) continue;
        if (std::memcmp(data.data(), "IDBT", 4) == 0) found.push_back({{block, page}, data});
      }
    }
    return found;
  }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder logs_;
  sim::DriveConfig config_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  std::vector<StepOutcome> outcomes_;
  std::unique_ptr<CZe210DowngradeDevice> device_;
  MessageListener listener_;
  std::unique_ptr<SortingRunRecords> records_;
};

}  // namespace ze::testing
