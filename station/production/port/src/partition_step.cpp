#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "port_reports.h"
#include "sorting/data_randomiser.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "station/port/mp_device.h"
#include "station/port/partition_layout.h"
#include "station/texts/mp_status_code.h"
#include "vendor_functions.h"

// The partition step: the partition manager unlocked, its areas laid out for the media mode, the
// protected area's file system built in-band, the configuration record and the CD-ROM image.
namespace station::port {

namespace {

constexpr uint32_t kChunkBytes = 0x10000;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kChunkSectors = kChunkBytes / kSectorBytes;
// The module settles its list before it takes the configuration record.
constexpr uint32_t kRecordWaitMs = 1000;
constexpr int kAccessTextBitOrder = 1;

// The CD-ROM image, read only, closed when it goes out of scope.
class ImageFile {
 public:
  bool Open(const std::string& path) {
    file_.open(path, std::ios::binary);
    if (!file_) return false;
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    if (!file_ || end < 0) return false;
    size_ = static_cast<uint64_t>(end);
    return true;
  }
  uint64_t size() const { return size_; }
  // Chunk `index` into the zeroed buffer, as much of it as the file holds.
  bool ReadChunk(uint64_t index, std::vector<uint8_t>* buffer) {
    std::fill(buffer->begin(), buffer->end(), uint8_t{0});
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(index * kChunkBytes));
    if (!file_) return false;
    file_.read(reinterpret_cast<char*>(buffer->data()),
               static_cast<std::streamsize>(buffer->size()));
    // Running into the end of the file is the last chunk, not a failure.
    return !file_.bad();
  }

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
};

// The access text scrambled with a fresh seed of the module opens its writes.
bool UnlockPartitionManager(CVendorCmdDevice& device) {
  std::array<uint8_t, kPmFn8ReplyLength> seed{};
  if (!device.PmFn8Read(seed)) return false;
  std::array<uint8_t, vendor::pm::kAccessTextLength> text{};
  std::copy_n(vendor::pm::kAccessText, text.size(), text.begin());
  sorting::DataRandomiser(text.data(), platform::GetBe16(seed.data()),
                          static_cast<uint32_t>(text.size()), kAccessTextBitOrder);
  return device.PmFnFFWrite(text.data(), static_cast<uint32_t>(text.size()),
                            vendor::pm::kUnlockAccessText);
}

bool ReadPmTable(CVendorCmdDevice& device, PmTableValues* table) {
  std::array<uint8_t, kPmTableReplyLength> reply{};
  if (!device.PmReadTable(reply)) return false;
  table->last_sector = platform::GetBe32(&reply[0]);
  table->sector_bytes = platform::GetBe32(&reply[4]);
  table->unit = platform::GetBe32(&reply[8]);
  return true;
}

bool ApplyPlan(CVendorCmdDevice& device, const PartitionPlan& plan) {
  device.ResetPartitionList();
  for (const PmPlannedEntry& entry : plan.entries) {
    if (!device.AddPartition(entry.type, entry.size, entry.attributes.data())) return false;
  }
  device.SetPmText(plan.key_text);
  return device.ApplyPartitionList();
}

// How the image copy reports: the progress value and code, and whether the port was stopped.
struct CopyProgress {
  std::function<void(uint32_t code, uint32_t value)> report;
  std::function<bool()> stopped;
};

// The image into area 1 (of `area_sectors`), chunk by chunk, never past the area's end.
bool CopyImage(CVendorCmdDevice& device, const std::string& path, uint32_t area_sectors,
               const CopyProgress& progress) {
  ImageFile image;
  if (!image.Open(path)) return false;
  const uint64_t chunks = (image.size() + kChunkBytes - 1) / kChunkBytes;
  const uint32_t chunk_count = static_cast<uint32_t>(std::min<uint64_t>(chunks, UINT32_MAX));
  progress.report(texts::MP_STATUS_PROGRESS_RANGE, chunk_count);
  auto fail = [&] {
    progress.report(texts::MP_STATUS_PROGRESS_FULL, chunk_count);
    return false;
  };
  if (image.size() > uint64_t{area_sectors} * kSectorBytes) return fail();
  std::vector<uint8_t> buffer(kChunkBytes);
  for (uint64_t i = 0; i < chunks; ++i) {
    if (progress.stopped()) return fail();
    const uint64_t first = i * kChunkSectors;
    const uint32_t sectors =
        static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, area_sectors - first));
    if (!image.ReadChunk(i, &buffer) ||
        !device.PmWriteSectors(buffer.data(), sectors * kSectorBytes, kPmCdRomType,
                               static_cast<uint32_t>(first))) {
      return fail();
    }
    progress.report(texts::MP_STATUS_PROGRESS_POS, static_cast<uint32_t>(i));
  }
  progress.report(texts::MP_STATUS_PROGRESS_FULL, chunk_count);
  return true;
}

}  // namespace

BOOL CMPDevice::SetPartition() {
  const CPartitionSetting& settings = run_settings_.PartitionSetting;
  CDriveTransport transport;
  if (!transport.Open(port_record_.device_path.c_str())) return 0;
  CVendorCmdDevice device(&transport);
  if (!device.RefreshModules() || !UnlockPartitionManager(device)) return 0;
  PmTableValues table;
  std::array<uint8_t, kPmFn7ReplyLength> capability{};
  if (!ReadPmTable(device, &table) || !device.PmFn7Read(capability)) return 0;

  uint64_t image_bytes = 0;
  if (CdSizedFromImage(capability[0], settings)) {
    ImageFile image;
    if (!image.Open(settings.ImagePath)) {
      ReportLine(*this, "Partition: cannot open the image %s", settings.ImagePath.c_str());
      return 0;
    }
    image_bytes = image.size();
  }
  PartitionPlan plan;
  const PlanRefusal refusal = PlanPartitions(table, capability[0], settings, image_bytes, &plan);
  if (refusal != PlanRefusal::kNone) {
    ReportLine(*this, "Partition: %s", PlanRefusalText(refusal));
    return 0;
  }
  if (!ApplyPlan(device, plan)) return 0;
  if (plan.has_protected) {
    device.SetFileSystemSelector(plan.file_system);
    if (!device.FormatPmPartition(kPmProtectedType, plan.label.c_str())) return 0;
  }
  // A stop ends the wait at its next slice; the step then fails as a stopped one does.
  if (!WaitUnlessStopped(kRecordWaitMs)) return 0;
  const auto record = BuildPmConfigurationRecord(plan.record_media_byte);
  if (!device.PmWriteVerify(record.data(), static_cast<uint32_t>(record.size()),
                            kPmConfigurationType, 0)) {
    return 0;
  }
  auto report = [this](uint32_t code) {
    SendPortStatus(status_callback_, &run_settings_, &port_record_, callback_context_, code);
  };
  if (plan.copies_image) {
    const CopyProgress progress{[&](uint32_t code, uint32_t value) {
                                  port_record_.progress = value;
                                  report(code);
                                },
                                [this] { return IsStopRequested() != 0; }};
    // The copy sends the end itself, also when it fails.
    return CopyImage(device, settings.ImagePath, plan.cd_sectors, progress) ? 1 : 0;
  }
  report(texts::MP_STATUS_PROGRESS_FULL);
  return 1;
}

}  // namespace station::port
