// The system block writer: the last production step, writing the controller's system blocks.
#include "sysblock/system_block_writer.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "pages/pinf_page.h"
#include "pages/prog_descriptor.h"
#include "production/mp_errors.h"
#include "sysblock/system_block_list.h"

namespace ze {

namespace {

// The C library's additive generator keeps this much state for rand().
constexpr size_t kGeneratorState = 128;

}  // namespace

int CZe210DowngradeDevice::WriteSystemBlocks() {
  CSystemBlockWriter writer(*this);
  return writer.WriteSystemBlocks();
}

// Fills the PROG descriptor from the run state and the firmware length. The block must have room
// for kProgDescriptorSize bytes; a null block gives 0 with no error set.
int CZe210DowngradeDevice::BuildProgBlock(uint8_t* block) {
  if (block == nullptr) return 0;
  const ZeMpParameters& p = run_.parameters;
  ProgInputs in;
  in.kind = kind();
  in.unit = SystemUnitSectors(run_);
  in.nftl_byte_133 = run_.nftl_state[133];
  in.force_one_plane = p.force_one_plane != 0;
  in.firmware_length = firmware_buffer_size_;
  in.page_size = p.page_size;
  std::array<uint8_t, kProgDescriptorSize> prog{};
  std::string reason;
  if (!BuildProgDescriptor(in, &prog, &reason)) {
    RunLog(CMpLog::kHeading, "%s", reason.c_str());
    set_last_error(ZE_ERROR_PAGE_OVERFLOW);
    return 0;
  }
  // The descriptor is built in a local array and copied only here, so a refused build leaves the
  // caller's block as it was.
  std::copy(prog.begin(), prog.end(), block);
  return 1;
}

CSystemBlockWriter::CSystemBlockWriter(CZe210DowngradeDevice& device)
    : device_(device), run_(device.run_state()) {
  // The lambda holds this writer's address, so a copy of the writer would still call through the
  // original one.
  group_pages_ = [this](uint8_t group, uint16_t* list, uint16_t* count, uint32_t entries) {
    return device_.BuildSystemPageList(group, list, count, entries);
  };
}

std::vector<uint8_t> CSystemBlockWriter::FillerPage(size_t size) {
  // The generator of rand() after srand(0), on state of its own.
  std::array<char, kGeneratorState> state{};
  // The GNU C library wants this struct zeroed before initstate_r, which then keeps pointers into
  // state; both have to stay alive through the loop.
  random_data data{};
  initstate_r(0, state.data(), state.size(), &data);
  std::vector<uint8_t> page(size);
  for (uint8_t& byte : page) {
    int32_t value = 0;
    random_r(&data, &value);
    // Each byte takes the low eight bits of one draw, so a shorter filler is the start of a longer
    // one.
    byte = static_cast<uint8_t>(value & 0xFF);
  }
  return page;
}

void CSystemBlockWriter::Log(int level, const std::string& text) {
  if (device_.mp_log() != nullptr) device_.mp_log()->WriteLine(text.c_str(), level);
}

bool CSystemBlockWriter::KindFromNine() const {
  // Compares the raw numbers: kUnassigned itself and every kind numbered above it give true.
  return static_cast<uint8_t>(device_.kind()) >= static_cast<uint8_t>(ControllerKind::kUnassigned);
}

uint8_t CSystemBlockWriter::SystemAreaEccBits() const {
  // The class sets it: ZE270's class is a kind of ZE170's.
  if (dynamic_cast<const CZe170DowngradeDevice*>(&device_) != nullptr)
    return kWideSystemAreaEccBits;
  return run_.run_ecc_bits;
}

uint8_t CSystemBlockWriter::BufferOption() const {
  return device_.page_option_switch() ? 20 : 0;
}

uint8_t CSystemBlockWriter::TableOption() const {
  // Goes by the kind value, not by the class as SystemAreaEccBits does: a device of kind kZe270
  // gets 16 here.
  return device_.kind() == ControllerKind::kZe170 ? 144 : 16;
}

uint32_t CSystemBlockWriter::PageSize() const {
  return run_.parameters.page_size;
}

int CSystemBlockWriter::RefuseOverflow(const std::string& reason) {
  Log(CMpLog::kHeading, reason);
  device_.set_last_error(ZE_ERROR_PAGE_OVERFLOW);
  return 0;
}

int CSystemBlockWriter::ExchangeSerial() {
  if (!device_.has_message_handler()) return 1;
  std::array<char, kMaxSerialLength + 1> text{};
  ZeSerialMessage message{};
  message.text = text.data();
  if (!device_.SendMessage(ZE_MSG_SERIAL, &message)) {
    Log(CMpLog::kHeading, "the host refused the serial request");
    device_.set_last_error(mp_error::kSerialRefused);
    return 0;
  }
  // A host that clears the pointer keeps the present serial; a length of 0 with a text empties it.
  if (message.text == nullptr) return 1;
  if (message.length > kMaxSerialLength) {
    Log(CMpLog::kHeading, "the serial text of the host is " + std::to_string(message.length) +
                              " characters long, more than " + std::to_string(kMaxSerialLength));
    device_.set_last_error(mp_error::kSerialTooLong);
    return 0;
  }
  ZeText31& serial = run_.info.serial_text;
  // Clearing first removes the tail of a longer earlier serial: after 10 characters, a new text of
  // 4 leaves bytes 4 to 9 zero.
  std::memset(serial.text, 0, sizeof(serial.text));
  std::memcpy(serial.text, message.text, message.length);
  serial.length = message.length;
  return 1;
}

int CSystemBlockWriter::BuildPinfHeader() {
  PinfInputs in;
  in.info = &run_.info;
  // The descriptor providers share one area in the device: each is copied before the next.
  std::vector<std::vector<uint8_t>> kept;
  auto take = [&](const std::vector<uint8_t>& slots, std::vector<DescriptorView>* list) {
    for (uint8_t slot : slots) {
      DescriptorOut out;
      if (!device_.Descriptor(slot, &out)) {
        Log(CMpLog::kHeading, "PINF: descriptor slot " + std::to_string(slot) + " failed");
        if (device_.last_error() == 0) device_.set_last_error(ZE_ERROR_PAGE_OVERFLOW);
        return false;
      }
      // An empty descriptor adds nothing to either kept or the list, which keeps the two in step
      // for the pointer pass below.
      if (out.length == 0 || out.address == nullptr) continue;
      kept.emplace_back(out.address, out.address + out.length);
      list->push_back({nullptr, out.length});
    }
    return true;
  };
  if (!take(run_.writer_lists.list_a, &in.list_a) || !take(run_.writer_lists.list_b, &in.list_b)) {
    return 0;
  }
  // The data pointers are set only now that kept has stopped growing. It holds list_a's copies
  // first, then list_b's: with two and one, list_a gets 0 and 1 and list_b gets 2.
  size_t k = 0;
  for (DescriptorView& view : in.list_a) view.data = kept[k++].data();
  for (DescriptorView& view : in.list_b) view.data = kept[k++].data();
  if (!device_.BuildProgBlock(in.prog.data())) return 0;
  std::string reason;
  // The ze:: picks the free function; without it the member of the same name would hide it.
  if (!ze::BuildPinfHeader(in, pinf_.data(), pinf_.size(), &reason)) return RefuseOverflow(reason);
  return 1;
}

int CSystemBlockWriter::WriteSystemBlocks() {
  if (!ExchangeSerial()) return 0;
  if (!device_.SendMessage(ZE_MSG_WRITE_LINF, nullptr)) {
    Log(CMpLog::kHeading, "the host refused ZE_MSG_WRITE_LINF");
    return 0;
  }
  std::string end;
  const std::vector<SystemBlockEntry> entries =
      ReadSystemBlockList(run_.nftl_state.data(), run_.nftl_state.size(), &end);
  Log(CMpLog::kDetail,
      "system block list: " + std::to_string(entries.size()) + " block(s), the list ends: " + end);
  for (const SystemBlockEntry& entry : entries) {
    run_.system_block = entry;
    // Both are rebuilt for each block. A failure here returns without the erase below, and blocks
    // finished earlier in the list stay written.
    if (!BuildPinfHeader() || !BuildSystemBlockPlan()) return 0;
    if (!WriteSystemBlock()) {
      // The block keeps nothing half written: it is erased again, and the step fails with the
      // cause of the failed write.
      const uint32_t cause = device_.last_error();
      device_.EraseBlock(vendor::nand::kEraseOneBlock, entry.block, run_.parameters.tlc_type != 0,
                         false, 0, 0);
      device_.set_last_error(cause);
      return 0;
    }
  }
  // An empty list also ends here, as success with no block written.
  return 1;
}

}  // namespace ze
