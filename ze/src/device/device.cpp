#include "device/device.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/command_units.h"
#include "pages/pinf_page.h"
#include "platform/byte_order.h"
#include "vendor_functions.h"

namespace ze {

namespace {

// The NAND map query: byte 3, byte 10 and byte 11 of the block, and the reply's size.
constexpr uint8_t kMapQuerySelector = 4;
constexpr uint8_t kMapQueryMode = 4;
constexpr uint8_t kMapQueryIdLength = 8;
constexpr size_t kMapReplySize = 1024;
constexpr uint8_t kMaxMapChannels = 2;
constexpr uint8_t kMaxMapBanks = 8;
constexpr uint8_t kMaxMapThird = 16;

// The parameter page of an ONFI or Toggle flash: signature at 0, DDR capability bit in byte 6.
constexpr size_t kParameterPageSize = 512;
constexpr uint8_t kParameterPageDdrBit = 0x20;
constexpr uint8_t kOnfiInterface = 1;
constexpr uint8_t kToggleInterface = 2;

// The PROG block of slot 50: its tag byte and the copies of the firmware buffer it names.
constexpr uint8_t kProgTag = 0x20;
constexpr size_t kProgRanges = 4;

}  // namespace

CZeDevice::CZeDevice(HANDLE drive) : CZeInquiry(drive), register_table_(kRegisterTableSize, 0) {
  parameter_block_[1] = kParameterBlockSize;
  ResetModuleIndexes();
}

CZeDevice::~CZeDevice() = default;

void CZeDevice::ResetModuleIndexes() {
  CZeInquiry::ResetModuleIndexes();
  for (ZeCommandModule* module :
       {static_cast<ZeCommandModule*>(&tepf_), static_cast<ZeCommandModule*>(&nand_),
        static_cast<ZeCommandModule*>(&nftl_), static_cast<ZeCommandModule*>(&exec_)}) {
    module->set_index(vendor::kAbsentModuleIndex);
  }
}

bool CZeDevice::SetModuleIndex(const uint8_t* tag, uint8_t index) {
  if (TagIs(tag, "INQU")) return CZeInquiry::SetModuleIndex(tag, index);
  if (TagIs(tag, "NAND")) {
    nand_.set_index(index);
  } else if (TagIs(tag, "EXEC")) {
    exec_.set_index(index);
  } else if (TagIs(tag, "TEPF")) {
    tepf_.set_index(index);
  } else if (TagIs(tag, "NFTL")) {
    nftl_.set_index(index);
  } else if (!TagIs(tag, "LEDC") && !TagIs(tag, "P.M.") && !TagIs(tag, "PINF")) {
    set_last_error(ZE_ERROR_UNKNOWN_MODULE);
    return false;
  }
  return true;
}

bool CZeDevice::GetModuleIndex(const uint8_t* tag, uint8_t* index) const {
  const ZeCommandModule* module = nullptr;
  if (TagIs(tag, "INQU")) return CZeInquiry::GetModuleIndex(tag, index);
  if (TagIs(tag, "NAND")) module = &nand_;
  if (TagIs(tag, "EXEC")) module = &exec_;
  if (TagIs(tag, "TEPF")) module = &tepf_;
  if (TagIs(tag, "NFTL")) module = &nftl_;
  if (module == nullptr) return false;
  if (index != nullptr) *index = module->index();
  return module->present();
}

int CZeDevice::NotAvailable(const char* operation) {
  set_last_error(ZE_ERROR_NOT_AVAILABLE);
  RunLog(CMpLog::kHeading, "%s is not built in this device library (error 0x%08X)", operation,
         ZE_ERROR_NOT_AVAILABLE);
  return 0;
}

void CZeDevice::RunLog(int level, const char* format, ...) {
  if (mp_log_ == nullptr) return;
  std::array<char, CMpLog::kLineSize> line{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  mp_log_->WriteLine(line.data(), level);
}

int CZeDevice::RunProductionFlow(const ZeMpParameters*, const ZeDeviceInfo*) {
  return 0;
}

int CZeDevice::Erase(const ZeMpParameters*, int) {
  return 1;
}

int CZeDevice::SendParameterBlock(uint8_t* block, size_t size, uint8_t code) {
  block[2] = code;
  const ZeDataRecord record{static_cast<uint32_t>(size), block};
  ZeCommandStatus status;
  if (!nand_.SendParameterBlock(drive(), &record, &status)) {
    set_last_error(ZE_ERROR_PARAMETER_BLOCK);
    return 0;
  }
  return 1;
}

int CZeDevice::SendDefaultParameterBlock() {
  return SendParameterBlock(parameter_block_.data(), parameter_block_.size(),
                            default_parameter_code_.value_or(0));
}

int CZeDevice::SendCurrentParameterBlock() {
  return SendParameterBlock(parameter_block_.data(), parameter_block_.size(),
                            current_parameter_code_);
}

int CZeDevice::SetParameterCodeAndSend(uint8_t) {
  return 0;
}

bool CZeDevice::CollectDescriptors(const std::vector<uint8_t>& slots,
                                   std::vector<std::vector<uint8_t>>* descriptors) {
  for (uint8_t slot : slots) {
    DescriptorOut out;
    if (!Descriptor(slot, &out)) return false;
    // A slot no class fills gives no bytes and no descriptor. The providers build into one area,
    // so each descriptor is copied before the next is asked for.
    if (out.length == 0 || out.address == nullptr) continue;
    descriptors->emplace_back(out.address, out.address + out.length);
  }
  return true;
}

int CZeDevice::WriteInfoPages() {
  std::vector<std::vector<uint8_t>> list_a;
  std::vector<std::vector<uint8_t>> list_b;
  if (!CollectDescriptors(descriptor_list_a_, &list_a) ||
      !CollectDescriptors(descriptor_list_b_, &list_b)) {
    return 0;
  }
  PinfInputs inputs;
  inputs.info = &run_.info;
  for (const auto& d : list_a) inputs.list_a.push_back({d.data(), d.size()});
  for (const auto& d : list_b) inputs.list_b.push_back({d.data(), d.size()});
  if (!BuildProgBlock(inputs.prog.data())) return 0;
  std::string reason;
  if (!BuildPinfHeader(inputs, pinf_buffer_.data(), pinf_buffer_.size(), &reason)) {
    RunLog(CMpLog::kHeading, "%s", reason.c_str());
    set_last_error(ZE_ERROR_PAGE_OVERFLOW);
    return 0;
  }
  if (!SendMessage(ZE_MSG_WRITE_LINF, nullptr) || !WriteLinfPage()) return 0;
  if (!SendMessage(ZE_MSG_WRITE_PINF, nullptr) || !WritePinfPage()) return 0;
  if (!SendMessage(ZE_MSG_WRITE_FIRMWARE, nullptr) || !WriteFirmwarePages()) return 0;
  return RunTepf(vendor::tepf::kStartFlashFirmware);
}

int CZeDevice::BuildProgBlock(uint8_t* block) {
  if (block == nullptr) return 0;
  // Four copies of the firmware buffer, one after another from the sector after the first page:
  // {start sector, length in bytes}, big-endian. Byte 5 is left as it was. The largest page and
  // firmware buffer keep every start within 16 bits.
  std::memcpy(block, "PROG", 4);
  block[4] = kProgTag;
  block[6] = kProgRanges;
  block[7] = 1;
  const uint32_t step = firmware_buffer_size_ / kSectorBytes;
  uint32_t start = run_.parameters.page_size / kSectorBytes;
  for (size_t i = 0; i < kProgRanges; ++i) {
    platform::PutBe16(block + 8 + 4 * i, static_cast<uint16_t>(start));
    platform::PutBe16(block + 10 + 4 * i, static_cast<uint16_t>(firmware_buffer_size_));
    start += step;
  }
  return 1;
}

void CZeDevice::SetMessageHandler(ZeMessageHandler handler, void* context) {
  handler_ = handler;
  handler_context_ = context;
}

int CZeDevice::SendMessage(int code, const void* payload) {
  if (handler_ == nullptr) return 1;
  return handler_(code, payload, 0, handler_context_);
}

bool CZeDevice::SetFirmwarePath(const char* path) {
  if (path == nullptr) {
    set_last_error(ZE_ERROR_FIRMWARE_PATH);
    return false;
  }
  // The file must identify as a firmware image before anything of it is kept. A refused file
  // leaves no path and no image behind: nothing runs from an earlier file by mistake, and a later
  // module switch fails for want of a firmware path.
  std::string fault;
  const size_t length = std::strlen(path);
  // A longer path would be cut to a different file.
  if (length > kMaxFirmwarePath) {
    fault = "its path of " + std::to_string(length) + " characters is longer than " +
            std::to_string(kMaxFirmwarePath);
  }
  if (fault.empty() && firmware_image_.Load(path, &fault)) {
    firmware_path_ = path;
    return true;
  }
  firmware_path_.clear();
  firmware_image_.Clear();
  // No error code: the caller reports the file.
  RunLog(CMpLog::kHeading, "the firmware file %s is refused: %s", path, fault.c_str());
  return false;
}

bool CZeDevice::SetChipEnableRouting(int channel, uint32_t routing) {
  if (channel < 0 || channel >= static_cast<int>(ce_routing_.size())) return false;
  ce_routing_[static_cast<size_t>(channel)] = routing;
  return true;
}

void CZeDevice::SelectModule(const char* tag) {
  std::memcpy(current_module_.data(), tag, 4);
}

bool CZeDevice::QueryNandMap(ZeDeviceMapCallback fn, void* user) {
  std::array<uint8_t, kMapReplySize> reply{};
  ZeNandMapQueryRecord query;
  query.scope = kMapQueryMode;
  query.query = kMapQuerySelector;
  query.option = kMapQueryIdLength;
  query.reply = ZeDataRecord{kMapReplySize, reply.data()};
  ZeCommandStatus status;
  if (!nand_.QueryMap(drive(), &query, &status)) {
    set_last_error(ZE_ERROR_NAND_COMMAND);
    return false;
  }
  ZeDeviceMap map{};
  map.channels = reply[0];
  map.banks = reply[1];
  map.third = reply[2];
  // Counts the library cannot hold reach the caller as read, without a map.
  if (map.channels <= kMaxMapChannels && map.banks <= kMaxMapBanks && map.third <= kMaxMapThird) {
    map.size = static_cast<uint16_t>(map.channels * map.banks * map.third);
    const size_t start = 3 + size_t{map.banks};
    static_assert(3 + kMaxMapBanks + kMaxMapChannels * kMaxMapBanks * kMaxMapThird <=
                  kMapReplySize);
    map.map = map.size == 0 ? nullptr : reply.data() + start;
  }
  fn(&map, user);
  return true;
}

bool CZeDevice::GetDeviceMap(ZeDeviceMapCallback fn, void* user) {
  if (fn == nullptr) return false;
  SelectModule("NAND");
  if (!SwitchToModuleFirmware() || !SendFlashParameterBlock()) return false;
  return QueryNandMap(fn, user);
}

bool CZeDevice::BootFirmware() {
  if (!execute_file_ || !tepf_.present()) return InquireWithRetry();
  // The controller restarts into the stored firmware as it takes the switch, so its answer may be
  // lost on the way, and a switch that went through may still have been refused (CHECK
  // CONDITION, the boot code keeps running). Neither the transport's result nor the status
  // decides: the boot took effect only when the device comes back offering another module list
  // than the boot code's.
  const auto before = ModuleIndexes();
  ZeCommandStatus status;
  tepf_.Switch(drive(), CZeTepfModule::kStartFlashFirmware, &status);
  if (!InquireWithRetry() || ModuleIndexes() == before) {
    set_last_error(ZE_ERROR_FIRMWARE_SWITCH);
    return false;
  }
  return true;
}

std::array<uint8_t, 5> CZeDevice::ModuleIndexes() const {
  return {inqu().index(), tepf_.index(), nand_.index(), nftl_.index(), exec_.index()};
}

bool CZeDevice::IsOnfiDdrFlash(int flash_type) {
  SelectModule("NAND");
  if (!SwitchToModuleFirmware()) return false;
  std::array<uint8_t, kParameterPageSize> page{};
  const bool toggle = flash_type == 3 || flash_type == 4;
  ZeNandParameterPageRecord request;
  request.interface = toggle ? kToggleInterface : kOnfiInterface;
  request.data = ZeDataRecord{kParameterPageSize, page.data()};
  ZeCommandStatus status;
  if (!nand_.ReadParameterPage(drive(), &request, &status)) {
    return false;
  }
  const char* signature = toggle ? "TOGG" : "ONFI";
  return std::memcmp(page.data(), signature, 4) == 0 && (page[6] & kParameterPageDdrBit) != 0;
}

bool CZeDevice::GetNftlVersion(uint32_t* out) {
  if (out == nullptr) return false;
  SelectModule("NFTL");
  if (!InquireWithRetry() || !nftl_.present()) return false;
  uint8_t version[4] = {};
  ZeCommandStatus status;
  if (!nftl_.Version(drive(), version, &status)) return false;
  std::memcpy(out, version, sizeof(version));
  return true;
}

}  // namespace ze
