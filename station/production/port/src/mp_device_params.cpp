// CMPDevice::BuildPreformatParams: the device library's production records of one run.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "station/port/mp_device.h"
#include "station/port/port_helpers.h"
#include "station/port/preformat_rules.h"

namespace station::port {

namespace {

// Translates the run's settings, the flash identification and the port's state into the linked
// records that the device library works from. BuildPreformatParams fills the device record first,
// then the main parameters, whose interface, clock and format choices feed later fields, and last
// the sorting and USB records, which it hooks into the main one by pointer. It ends by emptying
// the block bitmaps and registering the message handler, so the library's messages reach this
// object. The records stay the caller's and must outlive the library's use of them.
constexpr uint8_t kDefectScanByte = 0x58;
constexpr uint8_t kSortingOptionsKind = 16;
constexpr uint16_t kIdentityWord3 = 0x1075;
constexpr uint8_t kVendorTextLength = 8;
constexpr uint8_t kEccBase = 1;
constexpr uint8_t kCellVariantA19 = 3;
constexpr uint8_t kFormatCleanAndNew = 3;
constexpr uint8_t kCleanAndNewFlashBit = 0x01;
// The Hynix read-retry types whose parts run slower by default.
constexpr uint8_t kHynixRetryTypes[] = {0x15, 0x11, 0x12, 0x14};

// A text of the flash identification, read within its field.
std::string FieldText(const char* field, size_t size) {
  // The field may be filled to its last byte without a terminator, so the search for one is
  // bounded by the field size.
  return std::string(field, strnlen(field, size));
}

// At most `size` characters of the text into the field, the rest of the field left as it is.
size_t PutCut(char* field, size_t size, const std::string& text) {
  // No terminator is written; callers rely on a stored length, on padding, or on bytes already in
  // the field.
  const size_t length = std::min(text.size(), size);
  std::memcpy(field, text.data(), length);
  return length;
}

void PutLengthText(ZeText31* out, const std::string& text) {
  // The stored length is the cut one, so it never exceeds the field even when the setting's text
  // is longer.
  out->length = static_cast<uint8_t>(PutCut(out->text, sizeof(out->text), text));
}

// Both must match: the same retry type number under another vendor does not count. The result goes
// into the clock choice.
bool IsHynixRetry(uint32_t vendor_code, uint8_t retry_type) {
  return vendor_code == kVendorCodeHynix &&
         std::find(std::begin(kHynixRetryTypes), std::end(kHynixRetryTypes), retry_type) !=
             std::end(kHynixRetryTypes);
}

std::array<uint8_t, kAcTimingBytes> SettingsAcTiming(const CProductionSetting& s) {
  // The order is the record's byte order, as BuildPreformatParams copies the array out by
  // position; moving an entry would put its timing in another one's place.
  return {s.acTimingtCAD,       s.acTimingtWRCK,       s.acTimingtWHR,        s.acTimingtCS,
          s.acTimingtADL,       s.acTimingtRHW,        s.acTimingtCCS,        s.acTimingtWB,
          s.acTimingtCWAW,      s.acTimingtSREG,       s.acTimingtSPARAM,     s.acTimingtRPARAM,
          s.acTimingtRP,        s.acTimingReserved[0], s.acTimingReserved[1], s.acTimingReserved[2],
          s.acTimingReserved[3]};
}

// Each switch counts as on for any nonzero value. CheckEraseFail and DataVerify alone give 0x02 |
// 0x40 = 0x42; bits 0x01 and 0x10 are never set here.
uint8_t OptionBitsA(const CProductionSetting& s) {
  uint8_t bits = 0;
  if (s.CheckEraseFail != 0) bits |= 0x02;
  if (s.FillBlock != 0) bits |= 0x04;
  if (s.AllSeq != 0) bits |= 0x08;
  if (s.FTLV3 != 0) bits |= 0x20;
  if (s.DataVerify != 0) bits |= 0x40;
  if (s.ExternalCopy != 0) bits |= 0x80;
  return bits;
}

void FillDeviceInfo(const CProductionSetting& s, uint8_t port_index, ZeDeviceInfo* info) {
  info->length = ZE_DEVICE_INFO_LENGTH;
  // The settings hold both identity words as hexadecimal text; a number wider than 16 bits keeps
  // its low half.
  info->identity_word[0] = static_cast<uint16_t>(HexTextToNumber(s.InitVID.c_str()));
  info->identity_word[1] = static_cast<uint16_t>(HexTextToNumber(s.InitPID.c_str()));
  info->identity_word[2] = kIdentityWord3;
  PutLengthText(&info->first_text, s.Manufacturer);
  PutLengthText(&info->product_text, s.Product);
  info->firmware_name_length = static_cast<uint8_t>(
      PutCut(info->firmware_name, sizeof(info->firmware_name), s.StorageDeviceID));
  info->ecc_block_switch = s.PartitionSetting.MediaType == 1 ? 1 : 0;
  info->type2_controller_byte =
      LedByte(s.PartitionSetting.LEDRWState, s.PartitionSetting.LEDIdleState);
  info->defect_scan_byte_3 = kDefectScanByte;
  info->defect_scan_byte_10 = port_index;
  info->vendor_text_length = kVendorTextLength;
  // Blanks first, then the text: PutCut leaves the tail alone, so a shorter vendor text ends in
  // spaces, and the stored length is the fixed 8 whatever the text.
  std::memset(info->vendor_text, ' ', sizeof(info->vendor_text));
  PutCut(info->vendor_text, sizeof(info->vendor_text), s.scsiInquiryVID);
}

void FillSortingOptions(const CProductionSetting& s, const FlashInfoRecord& flash,
                        const FormatChoice& format, uint32_t real_ecc, uint8_t port_index,
                        uint8_t read_retry_disable, ZeSortingOptions* sorting) {
  // The caller passes an ECC level in through the field that also takes the answer, so it is read
  // before the threshold overwrites it. The record must therefore arrive with that field set.
  const uint8_t ecc_level = sorting->ecc;
  sorting->length = ZE_SORTING_OPTIONS_LENGTH;
  sorting->kind = kSortingOptionsKind;
  sorting->setting_byte_3 = kDefectScanByte;
  sorting->level = format.sorting_level;
  sorting->mode = static_cast<uint8_t>(s.SortingMode & 0x0F);
  sorting->plane_option = static_cast<uint8_t>(s.SortingOptimum);
  // On only when the setting and the flash share a bit: 0x02 against 0x03 gives 1, 0x04 against
  // 0x03 gives 0.
  sorting->mode_bits = (static_cast<uint32_t>(s.SortingMode2P) & flash.multiPlane) != 0 ? 1 : 0;
  sorting->pattern = static_cast<uint8_t>(s.PetternType);
  sorting->ecc = EccThreshold(real_ecc, ecc_level, s.ECCThreshold, s.ECCTuning);
  sorting->setting_byte_10 = port_index;
  sorting->setting_byte_11 = static_cast<uint8_t>(s.quickSortingMode);
  // The pattern's high byte comes first.
  const uint32_t pattern = HexTextToNumber(s.userDefinePattern.c_str());
  auto* bytes = reinterpret_cast<uint8_t*>(sorting);
  // Written byte by byte so that the order does not depend on the machine: the text "A55A" is
  // stored as A5, then 5A. Digits above the low 16 bits are dropped.
  bytes[offsetof(ZeSortingOptions, setting_word_12)] = static_cast<uint8_t>(pattern >> 8);
  bytes[offsetof(ZeSortingOptions, setting_word_12) + 1] = static_cast<uint8_t>(pattern);
  sorting->setting_word_14 = static_cast<uint16_t>(s.quickSortingStartBlockNo);
  sorting->setting_word_16 = static_cast<uint16_t>(s.quickSortingNumberOfBlocks);
  sorting->setting_word_18 = static_cast<uint16_t>(ShiftedBit(s.dieSortingBlocks, 16));
  sorting->setting_byte_20 = static_cast<uint8_t>(ShiftedBit(s.dieSortingRules, 8));
  sorting->ecc_evaluation = static_cast<uint32_t>(s.EccEvaluation);
  sorting->one_plane_or_mlc = static_cast<uint32_t>(s.ForceOnePBD);
  sorting->die_interleave_scan = static_cast<uint32_t>(s.DieInterleave);
  sorting->read_retry_disable = read_retry_disable != 0 ? 1 : 0;
}

void FillUsbSettings(const CProductionSetting& s, ZeUsbSettings* usb) {
  usb->switches[0] = static_cast<uint32_t>(s.PowerIsolation);
  usb->switches[1] = static_cast<uint32_t>(s.SleepMode);
  usb->switches[2] = static_cast<uint32_t>(s.CompliantMode);
  usb->switches[3] = static_cast<uint32_t>(s.U1U2);
  usb->u2_max_power = s.usb20MaxPower;
  usb->u3_max_power = s.usb30MaxPower;
  usb->u3_control = s.usb30Control;
  usb->u3_phy[0] = s.usbPHYI;
  usb->u3_phy[1] = s.usbPHYII;
  usb->u3_phy[2] = s.usbPHYIII;
  usb->reserved_22 = s.usbReserved;
  usb->phy_parameter_address = s.phyParam1Addr;
  usb->phy_parameter_data = s.phyParam1Data;
  const uint8_t more[] = {s.phyParam2Addr, s.phyParam2Data, s.phyParam3Addr, s.phyParam3Data,
                          s.phyParam4Addr, s.phyParam4Data, s.phyParam5Addr, s.phyParam5Data};
  // The address and data pairs run on across two fields of the record: the first takes as many
  // bytes as it holds and the second goes on from there. The list must stay at least as long as
  // both together.
  std::memcpy(usb->more, more, sizeof(usb->more));
  std::memcpy(usb->further_phy_parameters, more + sizeof(usb->more),
              sizeof(usb->further_phy_parameters));
}

}  // namespace

void CMPDevice::BuildPreformatParams(ZeDeviceInfo* info, ZeMpParameters* p,
                                     ZeSortingOptions* sorting, ZeUsbSettings* usb,
                                     ZeControlRegisterTable* registers) {
  // With any record missing nothing is filled and no handler is registered, and the caller gets no
  // sign of it.
  if (info == nullptr || p == nullptr || sorting == nullptr || usb == nullptr ||
      registers == nullptr) {
    return;
  }
  const CProductionSetting& s = run_settings_;
  const FlashInfoRecord& f = flash_info_;
  const uint8_t port = port_record_.port_index;
  const ControllerModel model = ModelOf(title_);
  const std::string vendor = FieldText(f.vendor, sizeof(f.vendor));
  // Starts at 0, so the code has a defined value even if the lookup leaves it alone.
  uint32_t vendor_code = 0;
  FlashVendorName(vendor.c_str(), &vendor_code);

  FillDeviceInfo(s, port, info);

  p->length = ZE_MP_PARAMETERS_LENGTH;
  p->version = ZE_MP_PARAMETERS_VERSION;
  p->drive_letter = port_record_.drive_letter;
  // Cut at the field's size and not padded, so the bytes behind a shorter ID are those the
  // caller's record already held.
  PutCut(p->flash_id, sizeof(p->flash_id), FieldText(f.flashId, sizeof(f.flashId)));
  p->flash_vendor = static_cast<uint8_t>(vendor_code);
  p->channels = static_cast<uint8_t>(s.channels);
  p->banks = static_cast<uint8_t>(s.banks);
  p->dies = f.dieCount;
  p->planes = f.planes;
  p->ecc_base = kEccBase;
  p->flash_byte_26 = f.cellType;
  p->flash_byte_27 = f.columnAddressCycles;
  p->flash_byte_28 = f.rowAddressCycles;

  // One choice supplies the mode, the DDR flag and the cycle time. It has to precede the clock,
  // which starts from that cycle time.
  const InterfaceChoice interface =
      ChooseInterface(f.interfaceFlags, s.DDRFlash, f.cycleTimeSdr, f.cycleTimeDdr);
  p->flash_interface = interface.mode;
  // Also kept in the port record, so this method changes the port's state and not just the
  // library's records.
  port_record_.ddr_interface = interface.ddr ? 1 : 0;
  p->read_retry_mode = f.readRetryType;
  p->scramble = s.EnableScramble != 0 ? 1 : 0;
  p->port = port;

  ClockInputs clock;
  clock.model = model;
  clock.cycle_time = interface.cycle_time;
  clock.hynix_retry = IsHynixRetry(vendor_code, f.readRetryType);
  clock.timing_mode = s.timingMode;
  // Only the value 1 switches to the settings' own timing; the PLL and AC values are passed along
  // in either case.
  clock.timing_from_settings = s.EnableACTimingSetting == 1;
  clock.settings_pll = {s.pllM, s.pllN, s.pllSystemClock, s.pllNFCClock};
  clock.settings_ac = SettingsAcTiming(s);
  const ClockChoice timing = ChooseClock(clock);
  p->cycle_time = timing.cycle_time;

  p->group_page_type = f.groupPageType;
  p->type = static_cast<uint8_t>(s.flashType);
  // These parts are told by vendor and part text together, and their variant replaces the one in
  // the flash identification.
  const bool a19 = vendor == "Toshiba" &&
                   FieldText(f.partText, sizeof(f.partText)).find("A19T") != std::string::npos;
  p->tlc_type = a19 ? kCellVariantA19 : f.cellVariant;
  p->obp_flag = static_cast<uint8_t>(s.OBPMLCType);
  p->flash_class = f.intItems7To11[0];
  p->option_bits_a = OptionBitsA(s);
  p->option_bits_b = OptionBitsB(s.SortingOptimum, s.CapacitySetting, s.SmartCapacityCalculate,
                                 f.optionFlags, save_log_);
  p->controller_driving = s.ctrlIODriving;
  p->flash_driving = FlashDriving(model, s.flashIODriving, s.VCCQ18V, f.ioDriving);
  p->blocks_per_die = f.blocks;
  p->page_size = f.pageSize;
  p->spare_size = f.spareSize;
  p->pages_per_block = f.pagesPerBlock;

  p->cache_program = f.cacheSupport != 0 && s.CacheProgramEnable != 0 ? 1 : 0;
  // Cached reads need the flash's support, the setting, and no forced single plane; cached
  // programming does not look at the last.
  p->cache_read = s.Force1P == 0 && f.cacheSupport != 0 && s.CacheReadEnable != 0 ? 1 : 0;
  // A flash with read retry keeps cached reads only with a single bank: retry type 0x11 with 2
  // banks ends at 0, with 1 bank the value above stands.
  if (p->read_retry_mode != 0 && p->banks != 1) p->cache_read = 0;
  p->plane_capability = f.multiPlane;
  p->parameter_flag = 0;
  // Chosen once and used twice, for the two switches here and for the level in the sorting record,
  // so that both records agree.
  const FormatChoice format =
      ChooseFormat(s.LowLevelFormat, s.SortingOnly, s.FormatLevel, s.SortingLevel);
  p->mp_switch = format.mp_switch;
  p->sorting_switch = format.sorting_switch;
  // Multi-plane work needs both a flash that offers it and a setting that does not forbid it;
  // otherwise a single plane is forced.
  p->force_one_plane = s.Force1P == 0 && f.multiPlane != 0 ? 0 : 1;
  p->die_interleave = static_cast<uint32_t>(s.DieInterleave);
#if UINTPTR_MAX > 0xFFFFFFFF
  // A 64-bit address does not fit the word at 83: the record carries it in a field of its own.
  p->stop_word = reinterpret_cast<volatile int32_t*>(StopWord());
#else
  // The library gets the address of the stop word, not its value, so the word must stay in place
  // while the library may read it.
  p->sorting_value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(StopWord()));
#endif
  p->pll_m = timing.pll[0];
  p->pll_n = timing.pll[1];
  p->system_clock = timing.pll[2];
  p->nfc_clock = timing.pll[3];
  p->station_bytes_91[0] = s.slewRate;
  p->station_bytes_91[1] = s.readStatusCount;
  p->station_bytes_91[2] = s.LDOVoltage;
  p->station_bytes_91[3] = s.PWMVoltage;
  // At most 255 characters and the terminator.
  PutCut(p->adv_setting, sizeof(p->adv_setting) - 1, advanced_settings_);
  p->sorting_values[0] = f.intItems7To11[1];
  p->sorting_values[1] = f.intItems7To11[2];
  // Added after the plain copy above, which would otherwise wipe the bit out. Only format level 3
  // without a low-level format sets it; the flash's other bits stay.
  if (s.LowLevelFormat == 0 && s.FormatLevel == kFormatCleanAndNew) {
    p->sorting_values[1] |= kCleanAndNewFlashBit;
  }
  p->sorting_values[2] = f.intItems7To11[3];
  p->sorting_values[3] = f.intItems7To11[4];
  // The timing bytes are split over two fields, the second going on exactly where the first ends,
  // so the clock choice must supply enough for both.
  std::copy_n(timing.ac.begin(), sizeof(p->ac_timing), p->ac_timing);
  std::copy_n(timing.ac.begin() + sizeof(p->ac_timing), sizeof(p->ac_timing_more),
              p->ac_timing_more);

  // Comes after the format choice, whose sorting level it needs; the measured ECC and the retry
  // switch come from members set before this call.
  FillSortingOptions(s, f, format, real_ecc_, port, read_retry_disable_, sorting);
  FillUsbSettings(s, usb);
  p->sorting_options = sorting;
  p->usb_settings = usb;
  p->pinf_extra = &exchange_descriptor_;
  // For the general model the register table is left untouched and not linked. Other models get it
  // linked even when empty, then with length 0 and a null pointer.
  if (model != ControllerModel::kGeneral) {
    // The length field has 16 bits, so a longer table is announced as 65535 bytes rather than
    // wrapping to a small number. The data is not copied: control_registers_ must not be resized
    // while the library uses it.
    registers->length = static_cast<uint16_t>(std::min<size_t>(control_registers_.size(), 0xFFFF));
    registers->data = control_registers_.empty() ? nullptr : control_registers_.data();
    p->control_registers = registers;
  }

  // Bitmaps of an earlier run would be found before the new ones and falsify the capacity. They
  // are cleared before the handler is registered, so none of this run's can be lost.
  block_bitmaps_.clear();
  // The library keeps getting this object as the handler's context, so it must live as long as
  // messages can arrive.
  ZE_RegisterDeviceMessageHandler(library_handle_, &CMPDevice::OnLibraryMessage, this);
}

}  // namespace station::port
