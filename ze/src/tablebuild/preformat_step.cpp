// The preformat step: the table build of the preformat library, with its page operations served
// by the device, and what the run keeps of it: the state record, the system page list, the
// capacity and the ECC block's pages word.
#include <cstring>

#include "device/production_devices.h"
#include "idbt/die_interleave.h"
#include "platform/byte_order.h"
#include "production/mp_errors.h"
#include "tablebuild/capacity_message.h"
#include "tablebuild/nftl_state_log.h"
#include "tablebuild/preformat_events.h"
#include "tablebuild/preformat_info.h"
#include "tablebuild/preformat_library.h"
#include "ze_api.h"

namespace ze {

namespace {

constexpr uint16_t kNoBlock = 0xFFFF;
// Device flag bits the table build sets (beside those of option bits A 0x40 and 0x80): 0x20 for
// the two-plane 16 KiB pages of vendor code 2 with OBP.
constexpr uint8_t kOptionAFlagBits = 0xC0;
constexpr uint8_t kFlagObpTwoPlane16k = 0x20;
constexpr uint8_t kObpVendor = 2;
constexpr uint16_t kObpPageSize = 16384;
constexpr uint8_t kObpPlanes = 2;
// PreformatFlag of ZE_MSG_MP_DONE.
constexpr uint8_t kFlagOnePlaneTables = 1;
constexpr uint8_t kFlagTwoPlaneTables = 2;
constexpr uint8_t kFlagFourPlaneTables = 4;

ReadNftlStateInfo StateOf(const std::array<uint8_t, MpRunState::kNftlStateSize>& bytes) {
  static_assert(sizeof(ReadNftlStateInfo) == MpRunState::kNftlStateSize);
  ReadNftlStateInfo state;
  std::memcpy(&state, bytes.data(), sizeof state);
  return state;
}

}  // namespace

int CZe210DowngradeDevice::PreformatStep() {
  // 1. The build reads the defect tables from the flash, not from the IDBT buffers; those stay
  // with the run state (what the search uploaded remains there to be checked) until the next run.
  if (!SendMessage(ZE_MSG_PREFORMAT, nullptr)) return 0;
  const ZeMpParameters& p = run_.parameters;
  if (run_.idbt.chip_enables_found == 0 || run_.idbt.chip_enables_found > PREFORMAT_MAX_CES) {
    RunLog(CMpLog::kHeading, "the table build takes 1 to %d chip enables, the IDBT search found %d",
           PREFORMAT_MAX_CES, run_.idbt.chip_enables_found);
    set_last_error(mp_error::kIdbtTooManyChipEnables);
    return 0;
  }

  // 2. The input record and the device flag bits.
  PreformatLogHolder holder{nullptr, mp_log_ != nullptr ? mp_log_->handle() : 0};
  PreformatInputs inputs;
  inputs.parameters = &p;
  inputs.banks = static_cast<uint8_t>(TablesGeometry(run_).banks);
  inputs.idbt = &run_.idbt;
  inputs.flash_parameter_block = &run_.flash_parameter_block;
  inputs.controller_kind = static_cast<uint8_t>(kind());
  inputs.log = &holder;
  PreFormatInfo info = MakePreFormatInfo(inputs);
  run_.device_flags =
      static_cast<uint8_t>(run_.device_flags | (p.option_bits_a & kOptionAFlagBits));
  if (p.flash_vendor == kObpVendor && p.page_size == kObpPageSize && p.planes == kObpPlanes &&
      p.obp_flag != 0) {
    run_.device_flags |= kFlagObpTwoPlane16k;
  }

  // 3. The build.
  RunLog(CMpLog::kHeading, "[ Preformat ]\n");
  const PreformatFunctions& library =
      run_.preformat_library != nullptr ? *run_.preformat_library : LinkedPreformatLibrary();
  PF_CONTEXT context = library.initialize();
  if (context == nullptr) {
    RunLog(CMpLog::kHeading, "the table builder has no memory for its context");
    set_last_error(mp_error::PreformatErrorCode(PF_ERROR_MEMORY));
    return 0;
  }
  library.register_event_function(context, OnPreformatEvent, this);
  std::memset(run_.nftl_state.data() + offsetof(ReadNftlStateInfo, fwPINFBlockNo), 0xFF,
              sizeof(ReadNftlStateInfo::fwPINFBlockNo));
  run_.last_raw_read_failed = false;
  run_.capacity_from_host = false;
  ReadNftlStateInfo state = StateOf(run_.nftl_state);
  const int built = library.build_nftl(context, &info, &state);
  std::memcpy(run_.nftl_state.data(), &state, sizeof state);
  if (!built) {
    // 4. The builder's code folded into the device's.
    const uint32_t code = library.get_last_error(context);
    library.destroy(context);
    RunLog(CMpLog::kHeading, "the table build failed (preformat error %u)", code);
    set_last_error(mp_error::PreformatErrorCode(code));
    return 0;
  }
  library.destroy(context);
  run_.page_groups = info.multiPageGroup;
  if (mp_log_ != nullptr) LogNftlState(*mp_log_, state);

  // 6. The plane form of the tables, and the system block they need.
  const NftlPageGroup group0 = state.pageGroup[0];
  run_.preformat_flag = group0.Is2pPG == 0 ? kFlagOnePlaneTables
                        : p.planes == 4    ? kFlagFourPlaneTables
                                           : kFlagTwoPlaneTables;
  if (StateBe16(state.fwPINFBlockNo[0].block) == kNoBlock) {
    RunLog(CMpLog::kHeading, "the table build reserved no system block");
    set_last_error(mp_error::kNoSystemBlock);
    return 0;
  }

  // 7. The pages a system block may use.
  run_.system_page_list.assign(p.pages_per_block, 0xFFFF);
  run_.system_page_count = 0;
  if (!BuildSystemPageList(0, run_.system_page_list.data(), &run_.system_page_count, 1)) {
    set_last_error(mp_error::kSystemPageList);
    return 0;
  }

  // 8. The ECC block's pages word (a block's sectors in the tables' page group 0) and the
  // capacity, unless the host gave one during the build.
  run_.ecc_pages_word =
      static_cast<uint16_t>(uint32_t{StateBe16(group0.pagesPerBlock)} * group0.sectorsPerPage);
  const uint32_t built_capacity = StateBe32(state.Capacity);
  if (!run_.capacity_from_host) run_.device_capacity = built_capacity;

  // 9. The host's say on the capacity.
  uint32_t capacity = run_.device_capacity;
  uint32_t answer = 0;
  CapacityMessage message{};
  message.value = &capacity;
  message.answer = &answer;
  if (!SendMessage(ZE_MSG_CAPACITY, &message)) {
    set_last_error(mp_error::kCapacityRefused);
    return 0;
  }
  if (answer != 0) {
    platform::PutBe32(run_.nftl_state.data() + offsetof(ReadNftlStateInfo, Capacity), answer);
    run_.device_capacity = answer;
  }
  // 10.
  if (run_.device_capacity == 0) run_.device_capacity = built_capacity;
  return 1;
}

}  // namespace ze
