// The IDBT search: the initial bad-block table of every chip enable, read from the flash, and
// what its page says about how the flash is to be driven.
#include <algorithm>
#include <cstring>

#include "device/command_units.h"
#include "device/production_devices.h"
#include "formats/idbt_page.h"
#include "idbt/die_interleave.h"
#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "production/mp_errors.h"
#include "production/run_parameters.h"
#include "sorting_api.h"

namespace ze {

namespace {

// The search tries pages 0 to 14 of a block, or fewer when the block has fewer pages.
constexpr uint16_t kPagePositions = 15;
// A raw read: the table page as the cells hold it.
constexpr uint8_t kRawReadMode = 9;
// The start count of a search that only looks for tables in the last blocks; it reports no
// empty result for a chip enable without one.
constexpr uint32_t kQuickStartCount = 20;
constexpr uint8_t kFirmwarePathSlcOnly = 1;
constexpr uint8_t kFirmwarePathObpMlc = 2;
constexpr uint8_t kAttributeBSlcPlaneDiffers = 0x02;
constexpr uint8_t kAttributeCPageMode = 0x04;
constexpr uint8_t kObpScrambleBit = 0x40;
constexpr char kBadColumnTag[] = "_BCT";

}  // namespace

// Returns the decoded page, or nothing when the page cannot be read or holds no table. FindIdbt
// uses it for the search itself, and TakeIdbtPage for the SLC tables that a found page points to.
std::optional<std::array<uint8_t, 4096>> CZe210DowngradeDevice::ReadIdbtPage(uint8_t channel,
                                                                             uint8_t chip_enable,
                                                                             uint16_t block,
                                                                             uint16_t page) {
  const ZeMpParameters& p = run_.parameters;
  // The soft-ECC code word of a table page, or as much of it as the page holds.
  const uint32_t raw_page = uint32_t{p.page_size} + p.spare_size;
  const uint32_t wanted = std::max<uint32_t>(TablePageCodeLength(), idbt_page::kPageBytes);
  // Both lengths are rounded up to whole sectors because ReadPage refuses a buffer that is not
  // exactly its sector count long.
  const uint32_t sectors = std::min((wanted + kSectorBytes - 1) / kSectorBytes,
                                    (raw_page + kSectorBytes - 1) / kSectorBytes);
  if (sectors == 0) return std::nullopt;
  std::vector<uint8_t> raw(size_t{sectors} * kSectorBytes, 0xFF);
  // ReadPage sets its own error when it fails, so the earlier one is kept here to be put back.
  const uint32_t error = last_error();
  if (!ReadPage(static_cast<uint32_t>(raw.size()), raw.data(), channel, chip_enable,
                static_cast<uint16_t>(sectors), block, page, 0, kRawReadMode)) {
    // A page that cannot be read holds no table the search could take; the search goes on.
    set_last_error(error);
    return std::nullopt;
  }
  // Rounding up to sectors can read past the end of the page. With a raw page of 9000 bytes and 18
  // sectors read, the last 216 of the 9216 bytes become 0xFF, so the decoder sees no bytes from
  // beyond the page.
  std::fill(raw.begin() + std::min<size_t>(raw.size(), raw_page), raw.end(), uint8_t{0xFF});
  return DecodeTablePage(raw, scramble_seed_.value_or(0));
}

// Asks the host for the firmware file of the given mode and makes it the run's. The host answers
// in the message itself: it writes the path into the buffer and sets `accepted`, which starts at
// zero, so a host that does not answer counts as a refusal.
int CZe210DowngradeDevice::AskFirmwarePath(uint8_t mode) {
  std::array<char, ZE_FIRMWARE_PATH_BUFFER> path{};
  ZeFirmwarePathMessage message{};
  message.mode = mode;
  message.path = path.data();
  SendMessage(ZE_MSG_FW_PATH, &message);
  // The last byte is forced to zero so that a path filling the whole buffer still ends inside it.
  path.back() = '\0';
  if (message.accepted == 0) {
    RunLog(CMpLog::kHeading, "the host refused the firmware the IDBT asks for (mode %d)", mode);
    return 0;
  }
  if (path[0] == '\0' || !SetFirmwarePath(path.data())) {
    RunLog(CMpLog::kHeading, "the firmware the host named for the IDBT cannot be used: \"%s\"",
           path.data());
    set_last_error(mp_error::kNoFirmwarePath);
    return 0;
  }
  RunLog(CMpLog::kDetail, "FW Path:%s", path.data());
  return 1;
}

// Stores the table of one found page and applies what the page says about the flash to the run. A
// result of 0 ends the whole search in FindIdbt, not just the chip enable at hand.
int CZe210DowngradeDevice::TakeIdbtPage(uint8_t channel, uint8_t bank, uint16_t block,
                                        uint16_t page, const std::array<uint8_t, 4096>& idbt) {
  MpRunState::IdbtSearch& search = run_.idbt;
  ZeMpParameters& p = run_.parameters;
  const std::optional<IdbtPageFields> parsed = ParseIdbtPage(idbt);
  if (!parsed) return 0;
  const IdbtPageFields& fields = *parsed;
  // Slots fill in the order tables are found. If bank 0 has no table, bank 1 takes slot 0, so
  // slots and chip enables match only when none is missing; FindIdbt uploads the buffer only in
  // that case.
  const size_t index = search.chip_enables_found;
  uint8_t* slot = run_.idbt_buffer.data() + index * idbt_page::kTableBytes;
  RunLog(CMpLog::kDetail, "Find IDBT - CH:%d, CE:%d, block:%d, page:%d", channel, bank, block,
         page);
  std::copy(fields.table.begin(), fields.table.end(), slot);
  search.locations[index] = {block, page};

  if ((fields.flags & idbt_page::kFlagWideBadColumns) != 0) search.wide_bad_columns = true;
  // Later pages are compared with the strength stored here, so the ECC block goes out again only
  // when the strength changes.
  if (kind() == ControllerKind::kZe170 && fields.ecc_strength != run_.run_ecc_bits) {
    RunLog(CMpLog::kDetail, "IDBT ECC - CH:%d, CE:%d, ECC:%d", channel, bank, fields.ecc_strength);
    run_.run_ecc_bits = fields.ecc_strength;
    if (!SendEccBlock()) return 0;
  }
  p.obp_flag = 0;
  // This has to come before the switch on part_number_11, whose 'O' case sets the switch back to
  // 0.
  if (p.tlc_type == 0) search.pseudo_switch = 1;
  RunLog(CMpLog::kDetail, "Part number - 9:%c, 11:%c", fields.part_number_9, fields.part_number_11);
  if (fields.x_mark) search.x_mark = true;

  switch (fields.part_number_9) {
    case 'B':
      RunLog(CMpLog::kDetail, "Block Mode");
      run_.obp_mlc_firmware = 0;
      break;
    case 'F':
    // 'F' and 'P' both count as page-mode chip enables, and FindIdbt fails the search when there
    // is more than one. Only 'P' keeps the attribute bit, since 'F' takes it out again just below.
    case 'P':
      run_.obp_mlc_firmware = 1;
      search.attribute_c |= kAttributeCPageMode;
      ++search.page_mode_chip_enables;
      if (fields.part_number_9 == 'F') {
        search.group_mode_fill = true;
        search.attribute_c &= static_cast<uint8_t>(~kAttributeCPageMode);
        RunLog(CMpLog::kDetail, "GA Mode");
      }
      RunLog(CMpLog::kDetail, "Page Mode - Force 1Plane");
      break;
    default:
      break;
  }

  switch (fields.part_number_11) {
    case 'U':
      search.pseudo_switch = 1;
      p.force_one_plane = 1;
      RunLog(CMpLog::kDetail, "[ Pseudo two flash - force 1plane ]");
      break;
    case 'E':
    case 'V': {
      // Setting this also skips the SLC mapping table step further down, because the slot itself
      // receives the SLC table here.
      search.slc_only_firmware = true;
      if (fields.part_number_11 == 'V') {
        p.force_one_plane = 1;
        search.pseudo_switch = 1;
        RunLog(CMpLog::kDetail, "[ Pseudo two flash and force 1 Plane ]\n");
      }
      // The SLC-only firmware drives the chip enable by the table of its SLC area.
      search.locations[index] = {fields.slc_block, fields.slc_page};
      const auto slc = ReadIdbtPage(channel, bank, fields.slc_block, fields.slc_page);
      const auto slc_fields = slc ? ParseIdbtPage(*slc) : std::nullopt;
      if (!slc_fields) {
        RunLog(CMpLog::kHeading, "no SLC-only IDBT - CH:%d, CE:%d, block:%d, page:%d", channel,
               bank, fields.slc_block, fields.slc_page);
        set_last_error(mp_error::kIdbtTable);
        return 0;
      }
      // Replaces the table copied into the slot earlier, so the status report and the upload both
      // carry the SLC one.
      std::copy(slc_fields->table.begin(), slc_fields->table.end(), slot);
      RunLog(CMpLog::kDetail, "[ Slc only mode-Enable ]");
      if (!AskFirmwarePath(kFirmwarePathSlcOnly)) return 0;
      break;
    }
    case 'O':
      // The firmware is settled before any OBP setting changes, so a refusal leaves the flags and
      // the scramble mode as they were.
      if (!AskFirmwarePath(kFirmwarePathObpMlc)) return 0;
      RunLog(CMpLog::kDetail, "[ OBP MLC FW ]");
      run_.obp_mlc_firmware = 1;
      p.obp_flag = 1;
      run_.scramble_mode = static_cast<uint8_t>(run_.scramble_mode | kObpScrambleBit);
      p.force_one_plane = 1;
      search.pseudo_switch = 0;
      RunLog(CMpLog::kDetail, "scramble seed:%x", scramble_seed_.value_or(0));
      // The controller is told again only after the OBP flag, the plane setting and the scramble
      // mode have their new values. The first step that fails ends the chain.
      if (!ConfigureEcc() || !SendFlashParameterBlock() || !SendControllerParameters() ||
          !SendScrambleSetting(run_.scramble_mode, scramble_seed_.value_or(0), 1)) {
        return 0;
      }
      break;
    default:
      break;
  }

  // Built after the switch, so blockList points to the table that finally stands in the slot. The
  // result and the status are locals, and their addresses are valid only while the message is
  // being handled.
  SortingIDBTResult result = IdbtResultOf(&fields, fields.total_blocks);
  result.blockList = slot;
  IdbtStatusRecord status;
  status.channel = channel;
  status.bank = bank;
  status.result = &result;
  if ((fields.flags & idbt_page::kFlagBadColumnTable) != 0) status.bad_column_tag = kBadColumnTag;
  // A report: what the host answers does not change the search.
  SendMessage(SORTING_STATUS_IDBT_RESULT, &status);

  if (p.tlc_type != 0 && !search.slc_only_firmware) {
    // The SLC table is looked for in the same block as the main one, at the page the main page
    // names.
    const auto slc = ReadIdbtPage(channel, bank, block, fields.slc_page);
    const auto slc_fields = slc ? ParseIdbtPage(*slc) : std::nullopt;
    if (!slc_fields) {
      RunLog(CMpLog::kHeading, "no SLC block mapping table - CH:%d, CE:%d, block:%d, page:%d",
             channel, bank, block, fields.slc_page);
      set_last_error(mp_error::kIdbtTable);
      return 0;
    }
    if (slc_fields->plane != fields.plane) {
      search.attribute_b |= kAttributeBSlcPlaneDiffers;
      if (p.sorting_options != nullptr) p.sorting_options->one_plane_or_mlc = 0;
      RunLog(CMpLog::kDetail, " SLC plane != TLC plane < Enable data Read out option > ");
    }
    uint8_t* slc_slot = run_.idbt_slc_buffer.data() + index * idbt_page::kTableBytes;
    std::copy(slc_fields->table.begin(), slc_fields->table.end(), slc_slot);
    RunLog(CMpLog::kDetail, "CE %d's Slc block mapping table ", static_cast<int>(index));
    if (mp_log_ != nullptr) {
      mp_log_->WriteTable(slc_slot, static_cast<int>(idbt_page::kTableBytes), CMpLog::kDetail);
    }
  }
  // Counted last: a page that fails on the way is not counted, although its slot may already be
  // written.
  ++search.chip_enables_found;
  return 1;
}

// Returns 1 when every chip enable has a table and the controller took the upload, -1 when the
// search ran to its end but some are missing, and 0 when it broke off or was refused.
// ScanInitialDefectStep starts a factory scan only on -1, so the two failures must stay apart.
int CZe210DowngradeDevice::FindIdbt(uint32_t start_count) {
  ZeMpParameters& p = run_.parameters;
  // Die interleave makes each chip enable as many banks, each with a table of its own.
  const DieInterleaveGeometry tables = TablesGeometry(run_);
  const uint32_t chip_enables = p.channels * tables.banks;
  // The buffers and the preformat records hold eight chip enables' tables.
  if (chip_enables > MpRunState::kMaxIdbtChipEnables) {
    RunLog(CMpLog::kHeading, "%u chip enables (%d channels x %u banks): an IDBT search holds %zu",
           chip_enables, p.channels, tables.banks, MpRunState::kMaxIdbtChipEnables);
    set_last_error(mp_error::kIdbtTooManyChipEnables);
    return 0;
  }
  MpRunState::IdbtSearch& search = run_.idbt;
  // The search can run twice in one step, before and after a factory scan, so the count, locations
  // and buffers start over. A count left from the first pass would shift the slots of the second.
  search.chip_enables_found = 0;
  search.locations = {};
  search.page_mode_chip_enables = 0;
  search.pseudo_switch = 0;
  // The buffer grows to the minimum size but never shrinks, and 0xFF replaces all of its old
  // content.
  run_.idbt_buffer.assign(std::max(run_.idbt_buffer.size(), MpRunState::kMinIdbtBufferSize), 0xFF);
  run_.idbt_slc_buffer.assign(MpRunState::kIdbtSlcBufferSize, 0xFF);
  run_.idbt_cursor = 0;
  if (run_.pseudo_plane) p.force_one_plane = 0;

  const uint32_t blocks = tables.blocks;
  // One block fewer than the start count is read, and 0 reads none. With 2048 blocks, a count of
  // 20 covers blocks 2047 down to 2029, and a count of 2048 ends at block 1.
  const uint32_t scanned = start_count == 0 ? 0 : std::min(start_count - 1, blocks);
  for (uint8_t channel = 0; channel < p.channels; ++channel) {
    for (uint8_t bank = 0; bank < tables.banks; ++bank) {
      bool found = false;
      // Pages are the outer loop: page 0 of every scanned block is tried before page 1 of any, and
      // the first page that decodes ends the search for this bank.
      for (uint16_t position = 0; position < kPagePositions && !found; ++position) {
        if (position >= p.pages_per_block) break;
        for (uint32_t i = 0; i < scanned && !found; ++i) {
          // Two dies of 1500 blocks start 2048 apart, which gives 3548 block numbers. The count
          // then runs down from 3547, and the check below skips 2047 to 1500.
          const auto block = static_cast<uint16_t>(blocks - 1 - i);
          // A number between two dies addresses no block: no table lies there.
          if (!IsBlockOfADie(p, block)) continue;
          // A page that reads well but does not decode may set no platform error, so a time-out
          // left from an earlier call would otherwise be taken for this page's and end the search.
          platform::SetLastError(0);
          const auto page = ReadIdbtPage(channel, bank, block, position);
          if (!page) {
            // A drive that stopped answering holds no table the search could find: the search
            // ends at the first time-out rather than wait one out for every page it reads.
            if (platform::GetLastError() == platform::error::kSemTimeout) {
              RunLog(CMpLog::kHeading,
                     "no answer to the table page read - CH:%d, CE:%d, block:%d, page:%d", channel,
                     bank, block, position);
              set_last_error(mp_error::kIdbtNotFound);
              return 0;
            }
            continue;
          }
          if (!TakeIdbtPage(channel, bank, block, position, *page)) return 0;
          found = true;
        }
      }
      // The quick search is recognised by its start count alone, so kQuickStartCount has to equal
      // the count ScanInitialDefectStep passes before a factory scan.
      if (!found && start_count != kQuickStartCount) {
        SortingIDBTResult result = IdbtResultOf(nullptr, static_cast<uint16_t>(blocks));
        IdbtStatusRecord status;
        status.channel = channel;
        status.bank = bank;
        status.result = &result;
        SendMessage(SORTING_STATUS_IDBT_RESULT, &status);
      }
    }
  }
  // Checked before the count of tables, so a page-mode conflict gives 0 even when tables are
  // missing, and no factory scan follows it.
  if (search.page_mode_chip_enables > 1) {
    RunLog(CMpLog::kHeading, "%d chip enables ask for page mode: one flash takes one",
           search.page_mode_chip_enables);
    set_last_error(mp_error::kIdbtTable);
    return 0;
  }
  // An incomplete buffer is not uploaded, since its slots may belong to other chip enables than
  // their position suggests.
  if (search.chip_enables_found < chip_enables) return -1;
  return UploadLdbt(run_.idbt_buffer.data()) ? 1 : 0;
}

}  // namespace ze
