// The controller operations the production steps are made of: module switch and download, the
// TEPF switch, ECC configuration, the parameter blocks, the erase passes and the ready wait.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "idbt/die_interleave.h"
#include "pages/controller_descriptor.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "production/mp_errors.h"
#include "production/mp_messages.h"
#include "tablebuild/preformat_info.h"
#include "vendor_functions.h"

namespace ze {

namespace {

namespace nand = vendor::nand;

// TLC types 1 and 2 keep 48 spare bytes for themselves.
constexpr int kTlcReservedSpare = 48;
// The wait between an erase or reset command and the first status poll.
constexpr uint32_t kEraseSettleMs = 1000;
constexpr uint8_t kLdbtHalf = 4;
constexpr uint8_t kStatusReady = 0;
// The control code of the reset, carried in bytes 8..9.
constexpr uint16_t kResetControlCode = 41;

}  // namespace

// Success also covers the case where nothing was sent: without the execute file or the TEPF
// functions the switch is skipped and 1 is returned, so callers can't take 1 as proof that the
// controller changed mode.
int CZeDevice::RunTepf(uint8_t value) {
  if (!execute_file_ || !tepf_.present()) return 1;
  ZeCommandStatus status;
  if (!tepf_.Switch(drive(), value, &status)) {
    set_last_error(mp_error::kTepfSwitch);
    return 0;
  }
  return 1;
}

// Without the execute file this is a successful no-op, as in RunTepf. Once that file is in use,
// everything else is required: a firmware path, a loaded image, a module with this tag and the
// download function. Any of these missing sets an error and returns 0.
int CZeDevice::DownloadModuleFirmware(const uint8_t* tag) {
  if (!execute_file_) return 1;
  if (firmware_path_.empty() || !firmware_image_.loaded()) {
    set_last_error(mp_error::kNoFirmwarePath);
    return 0;
  }
  // The buffer size is also the upper limit for the module; only the `length` bytes that
  // ModuleByTag reports are sent, not the zero fill behind them.
  std::vector<uint8_t> buffer(firmware_buffer_size_, 0);
  uint32_t length = 0;
  if (!firmware_image_.ModuleByTag(section_mask_, tag, firmware_buffer_size_, buffer.data(),
                                   &length)) {
    // The precision in %.4s stops the print after four characters, so the tag needs no terminating
    // zero.
    RunLog(CMpLog::kHeading, "module firmware %.4s not found or longer than %u bytes",
           reinterpret_cast<const char*>(tag), firmware_buffer_size_);
    set_last_error(mp_error::kModuleDownload);
    return 0;
  }
  ZeCommandStatus status;
  if (!exec_.present() || !exec_.Download(drive(), ZeDataRecord{length, buffer.data()}, &status)) {
    set_last_error(mp_error::kModuleDownload);
    return 0;
  }
  return 1;
}

// The order matters: the TEPF switch comes first, then the download of the current module, with an
// inquiry before, between and after them. A failed step ends the sequence at once and leaves the
// earlier ones in effect. Without the execute file only the inquiries and the cleared module
// switch remain.
int CZeDevice::SwitchToModuleFirmware() {
  if (!InquireWithRetry()) return 0;
  set_module_switch(false);
  if (!RunTepf(vendor::tepf::kRunDownloadedModule) || !InquireWithRetry()) return 0;
  if (!DownloadModuleFirmware(current_module_.data())) return 0;
  return InquireWithRetry() ? 1 : 0;
}

int CZeDevice::ConfigureEcc() {
  const ZeMpParameters& p = run_.parameters;
  const int amount = (p.tlc_type == 1 || p.tlc_type == 2) ? kTlcReservedSpare : 0;
  uint16_t parity = 0;
  uint8_t bits = 0;
  // The table must be read before the derivation looks strengths up in it, and the short-circuit
  // keeps that order. Either failure ends as the ECC block error, whatever ReadAttributeTable had
  // set.
  if (!ReadAttributeTable() || !DeriveAttributeSetting(amount, &parity, nullptr, &bits)) {
    set_last_error(mp_error::kEccBlock);
    return 0;
  }
  // Stored before the send because BuildEccBlock takes the strength from run_, not from an
  // argument.
  run_.run_ecc_bits = bits;
  run_.parity_size = parity;
  RunLog(CMpLog::kDetail, "ECC %d bits, parity size:%d", bits, parity);
  return SendEccBlock();
}

int CZeDevice::SendEccBlock() {
  std::vector<uint8_t> block = BuildEccBlock();
  if (!SendParameterBlock(block.data(), block.size(), EccBlockCode())) {
    set_last_error(mp_error::kEccBlock);
    return 0;
  }
  return 1;
}

std::vector<uint8_t> CZeDevice::BuildEccBlock() const {
  // The ZE210 form: {0, 30, strength, 21, ECC base, 0, pages word, capacity, timings...}. The
  // pages word and the capacity come from the table build; before it they are 0.
  const ZeMpParameters& p = run_.parameters;
  std::vector<uint8_t> block(kParameterBlockSize, 0);
  block[1] = kParameterBlockSize;
  block[2] = run_.run_ecc_bits;
  block[3] = 21;
  // With the switch at 0 the base travels less 128, so 200 is sent as 72; otherwise it goes out
  // unchanged.
  block[4] = run_.info.ecc_block_switch == 0 ? static_cast<uint8_t>(p.ecc_base - 128) : p.ecc_base;
  platform::PutBe16(&block[6], run_.ecc_pages_word);
  platform::PutBe32(&block[8], run_.device_capacity);
  const uint8_t timings[] = {3, 10, 60, 24, 70, 50, 50, 50, 70};
  // The nine timings fill bytes 12 to 20. Bytes 21 to 24 keep the zeros of the fresh block, and
  // the cycle time follows in byte 25.
  std::copy(std::begin(timings), std::end(timings), block.begin() + 12);
  block[25] = p.cycle_time;
  return block;
}

int CZeDevice::SendControllerParameters() {
  if (!SendMessage(ZE_MSG_PARAMETERS, nullptr)) return 0;
  std::array<uint8_t, kControllerDescriptorSize> descriptor{};
  std::string reason;
  if (!BuildControllerDescriptor(WithTablesBanks(run_), &descriptor, &reason)) {
    RunLog(CMpLog::kHeading, "%s", reason.c_str());
    set_last_error(mp_error::kControllerDescriptor);
    return 0;
  }
  const ZeDataRecord record{static_cast<uint32_t>(descriptor.size()), descriptor.data()};
  ZeCommandStatus status;
  if (!nand_.SendParameters(drive(), &record, &status)) {
    set_last_error(mp_error::kControllerDescriptor);
    return 0;
  }
  return 1;
}

// Rebuilds the whole block in run_ from the current parameters, routing and tables geometry. It
// runs again before each send and for descriptor slot 35, so a direct edit of the block does not
// last.
void CZeDevice::BuildFlashParameterBlock() {
  const ZeMpParameters& p = run_.parameters;
  const DieInterleaveGeometry tables = TablesGeometry(run_);
  auto& b = run_.flash_parameter_block;
  b.fill(0);
  b[0] = nand::kFlashBlockType;
  b[1] = nand::kFlashBlockLength;
  b[nand::kFlashChannels] = p.channels;
  b[nand::kFlashBanks] = static_cast<uint8_t>(tables.banks);
  b[nand::kFlashInterleaveFactor] = static_cast<uint8_t>(tables.interleave_factor);
  b[nand::kFlashDies] = p.dies;
  b[nand::kFlashPlanes] = p.force_one_plane != 0 ? 1 : p.planes;
  platform::PutBe16(&b[nand::kFlashBlocksPerDie], p.blocks_per_die);
  platform::PutBe16(&b[nand::kFlashPagesPerBlock], p.pages_per_block);
  platform::PutBe16(&b[nand::kFlashPageSize], p.page_size);
  platform::PutBe16(&b[nand::kFlashSpareSize], p.spare_size);
  platform::PutBe32(&b[nand::kFlashRoutingChannel0], ce_routing_[0]);
  platform::PutBe32(&b[nand::kFlashRoutingChannel1], ce_routing_[1]);
  b[nand::kFlashTlcType] = p.tlc_type;
  b[nand::kFlashObp] = p.obp_flag;
  b[nand::kFlashScrambleMode] = run_.scramble_mode;
  // The cap keeps the loop inside the block's unit fields. Each unit gets the same count, worked
  // out from the uncapped number of units: 2 channels with 4 banks pass 8.
  const uint32_t units = std::min<uint32_t>(p.channels * tables.banks, nand::kFlashUnitCount);
  for (uint32_t unit = 0; unit < units; ++unit) {
    platform::PutBe16(&b[nand::kFlashUnitBlocks + 2 * unit],
                      ParameterUnitBlocks(tables.blocks, p.channels * tables.banks));
  }
  platform::PutBe16(&b[nand::kFlashTlcPages],
                    p.tlc_type != 0 || p.obp_flag != 0 ? p.pages_per_block : uint16_t{0});
}

int CZeDevice::SendFlashParameterBlock() {
  BuildFlashParameterBlock();
  auto& b = run_.flash_parameter_block;
  const ZeDataRecord record{static_cast<uint32_t>(b.size()), b.data()};
  ZeCommandStatus status;
  if (!nand_.SendChipSetup(drive(), &record, &status)) {
    set_last_error(mp_error::kFlashParameterBlock);
    return 0;
  }
  return 1;
}

// Multiplied in 64 bits and then held at 0xFFFF, since progress is counted in 16 bits: 2 channels,
// 4 banks, 2 dies and 4096 blocks make 65536, which is returned as 65535.
uint16_t CZeDevice::EraseBlockCount() const {
  const ZeMpParameters& p = run_.parameters;
  const uint64_t blocks = uint64_t{p.channels} * p.banks * p.dies * p.blocks_per_die;
  return static_cast<uint16_t>(std::min<uint64_t>(blocks, 0xFFFF));
}

// Polls until status byte 0 reads ready, a command or message fails, or the timeout passes. A code
// of -1 polls without sending messages. The outputs are optional and are written only on success.
int CZeDevice::WaitDeviceReady(int code, uint8_t* second_byte,
                               std::array<uint8_t, kStatusSize>* reply) {
  platform::Clock& clock = platform::CurrentClock();
  const uint64_t start = clock.NowMs();
  const uint16_t blocks = EraseBlockCount();
  std::array<uint8_t, kStatusSize> status{};
  for (;;) {
    status.fill(0);
    const ZeDataRecord record{kStatusSize, status.data()};
    ZeCommandStatus command;
    if (!nand_.ReadStatus(drive(), &record, &command)) {
      set_last_error(mp_error::kStatusPoll);
      return 0;
    }
    if (code == ZE_MSG_ERASE) {
      const uint16_t remaining = platform::GetBe16(&status[2]);
      // The device reports blocks still to do, the message wants blocks done: 1000 left of 4096
      // gives 3096. A remainder at or above the total counts as 0 done, which keeps the
      // subtraction from wrapping.
      const uint16_t done = remaining >= blocks ? 0 : static_cast<uint16_t>(blocks - remaining);
      const MessagePayload payload = ErasePayload(done, blocks);
      if (!SendMessage(code, payload.data())) return 0;
    } else if (code != -1 && !SendMessage(code, nullptr)) {
      return 0;
    }
    // Tested after the message, so the last progress reaches the receiver, and before the timeout,
    // so a device that is ready on a late poll still succeeds.
    if (status[0] == kStatusReady) break;
    if (clock.NowMs() - start >= kReadyTimeoutMs) {
      RunLog(CMpLog::kHeading, "device not ready after %llu ms (error 0x%08X)",
             static_cast<unsigned long long>(kReadyTimeoutMs), mp_error::kStatusPoll);
      set_last_error(mp_error::kStatusPoll);
      return 0;
    }
    clock.SleepMs(kReadyPollMs);
  }
  if (second_byte != nullptr) *second_byte = status[1];
  if (reply != nullptr) *reply = status;
  return 1;
}

// One erase pass, skipped with success when erase_done is set. The pass flags depend on how many
// passes have completed: for TLC type 3 the first pass sets tlc3_first, and later ones set
// after_first instead.
int CZeDevice::EraseAllBlocks() {
  if (run_.erase_done != 0) return 1;
  RunLog(CMpLog::kHeading, "[ Erase ]\n");
  if (!SendMessage(ZE_MSG_ERASE, nullptr)) return 0;
  const ZeMpParameters& p = run_.parameters;
  const uint8_t selector =
      (p.option_bits_a & ZE_MP_OPTION_A_LONG_ERASE) != 0 ? nand::kEraseAllLong : nand::kEraseAll;
  const bool first_pass = run_.erase_passes == 0;
  const bool after_first = p.tlc_type != 0 && !first_pass;
  const bool tlc3_first = p.tlc_type == 3 && first_pass;
  if (!EraseBlock(selector, 0, after_first, tlc3_first, run_.ldbt_half, 0)) return 0;
  const MessagePayload start = ErasePayload(0, EraseBlockCount());
  if (!SendMessage(ZE_MSG_ERASE, start.data())) return 0;
  platform::Sleep(kEraseSettleMs);
  if (!WaitDeviceReady(ZE_MSG_ERASE)) return 0;
  // Changed only once the device is ready, so a failed pass is repeated with the same flags and
  // half. The half alternates 0, 4, 0 over successive passes.
  run_.ldbt_half = run_.ldbt_half == 0 ? kLdbtHalf : 0;
  ++run_.erase_passes;
  return 1;
}

// Unlike EraseAllBlocks, this ignores erase_done and leaves the pass count and the half untouched,
// so it does not shift the flags of a later pass.
int CZeDevice::FullErase() {
  if (!SendMessage(ZE_MSG_ERASE, nullptr)) return 0;
  if (!EraseBlock(nand::kEraseFull, 0, false, false, 0, 0)) return 0;
  const MessagePayload start = ErasePayload(0, EraseBlockCount());
  if (!SendMessage(ZE_MSG_ERASE, start.data())) return 0;
  platform::Sleep(kEraseSettleMs);
  return WaitDeviceReady(ZE_MSG_ERASE);
}

int CZeDevice::ResetDevice() {
  if (!SendMessage(ZE_MSG_RESET, nullptr)) return 0;
  ZeNandResetRecord reset;
  reset.value = kResetControlCode;
  ZeCommandStatus status;
  if (!nand_.Reset(drive(), &reset, &status)) {
    set_last_error(mp_error::kControlCommand);
    return 0;
  }
  platform::Sleep(kEraseSettleMs);
  return WaitDeviceReady(-1);
}

int CZeDevice::QueryDeviceMap() {
  if (!SendMessage(ZE_MSG_DEVICE_MAP, nullptr)) {
    set_last_error(mp_error::kDeviceMapRefused);
    return 0;
  }
  // The callback discards the map; only whether the query succeeds counts here.
  return QueryNandMap([](const ZeDeviceMap*, void*) {}, nullptr) ? 1 : 0;
}

int CZeDevice::ReadNftlState() {
  // Cleared first so that a failed query does not leave an earlier reply for the descriptors that
  // read this state.
  run_.nftl_state.fill(0);
  const ZeDataRecord reply{static_cast<uint32_t>(run_.nftl_state.size()), run_.nftl_state.data()};
  ZeCommandStatus status;
  if (!nftl_.present() || !nftl_.Query(drive(), reply, &status)) {
    set_last_error(mp_error::kNftlState);
    return 0;
  }
  return 1;
}

}  // namespace ze
