// Where each model's production run left its PINF block, and how the reader finds it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "station/device/linf_page.h"
#include "station/settings/flash_ini_database.h"
#include "viewer/mp_record_reader.h"

namespace viewer {

namespace {

constexpr uint8_t kSystemBlockState = 0x7F;
constexpr uint32_t kE210PinfLength = 2048;
constexpr uint32_t kProbeLength = 512;
constexpr uint16_t kE210LinfPages[] = {0, 63, 64, 127, 128, 191, 192, 255, 256};
// With the last page 504, the probes fall on pages 0, 63, 126 and so on up to 504, nine in all,
// and the page after a probe is tried too where it lies inside the block.
constexpr uint16_t kProbePageStep = 63;
constexpr uint16_t kProbeLastPage = 504;
constexpr uint16_t kSearchSeed = 0xAAAA;
constexpr uint8_t kE270ScrambleMode = 192;

// Read options of each step, as the models' firmware takes them.
constexpr uint8_t kOptionE210 = 255;
constexpr uint8_t kOptionE260Probe = 0;
constexpr uint8_t kOptionE260Pinf = 4;
constexpr uint8_t kOptionWide = 84;
constexpr uint8_t kOptionNarrow = 20;

using station::linf::Begins;
using station::linf::BeginsInverted;

// For these models FindLinf also takes a LINF page whose head was stored bit-inverted.
bool AcceptsInvertedLinf(int code) {
  return code == kCodeE260En || code == kCodeE270 || code == kCodeE170;
}

// The part of the chip ID in the viewer's part database: pages per block and the blocks of a
// chip, 0 when the database has no entry.
struct ProbeLimits {
  uint32_t pages_per_block = 0;
  uint32_t blocks = 0;
};

// Zero in both fields means that the database or the part is missing; callers must check before
// dividing by a value derived from them. The database is loaded again on each call.
ProbeLimits LimitsOf(const std::string& database, const std::string& chip_id) {
  ProbeLimits limits;
  station::CFlashIniDatabase db;
  station::FlashPartInfo info;
  if (!db.Load(database.c_str()) || !db.GetPartInfoByFlashId(chip_id.c_str(), &info)) {
    return limits;
  }
  limits.pages_per_block =
      static_cast<uint32_t>(std::strtoul(info.pagesPerBlock.getString(), nullptr, 10));
  const uint32_t blocks = static_cast<uint32_t>(std::strtoul(info.blocks.getString(), nullptr, 10));
  const uint32_t dies = std::max<uint32_t>(1, std::strtoul(info.die.getString(), nullptr, 10));
  limits.blocks = TotalBlocks(blocks, dies);
  return limits;
}

}  // namespace

// Picks the search by controller model. Other models return true with the buffer untouched, so
// true alone does not prove that a PINF was copied.
bool CMPRecordReader::LocatePinf(uint8_t* buffer, size_t length) {
  switch (controller_code_) {
    case kCodeE210Downgrade:
    case kCodeE210:
      return LocatePinfE210(buffer, length);
    case kCodeE260:
    case kCodeE230:
    case kCodeE260En:
    case kCodeE270:
    case kCodeE170:
      return LocatePinfByLinf(buffer, length);
    default:
      return true;
  }
}

// Works in two passes over the system blocks: the first looks for a LINF page to learn the PINF's
// page number, the second reads that page in each system block until one begins with PINF. A
// single failed read ends the search with an error.
bool CMPRecordReader::LocatePinfE210(uint8_t* buffer, size_t length) {
  std::vector<uint8_t> states(block_state_length_);
  std::vector<uint8_t> page(kE210PinfLength);
  // The LINF page names the PINF page. The downgrade model keeps its PINF on page 0 of a system
  // block; where its system block starts with a LINF page instead, that page names it too.
  const std::vector<uint16_t> probe_pages =
      controller_code_ == kCodeE210
          ? std::vector<uint16_t>(std::begin(kE210LinfPages), std::end(kE210LinfPages))
          : std::vector<uint16_t>{0};
  // Stays 0 when the downgrade model has no LINF, which is the page its PINF is then read from.
  uint16_t pinf_page = 0;
  bool found = false;
  for (int c = 0; c < channel_count_ && !found; ++c) {
    for (int e = 0; e < chip_enable_count_ && !found; ++e) {
      device_.SetChipTarget(static_cast<uint8_t>(c), static_cast<uint8_t>(e));
      if (!device_.NandFn5Read(states.data(), block_state_length_)) {
        Notice("Get Block States Fail");
        return SetError(kErrorNandRead);
      }
      for (uint32_t b = 0; b < block_state_length_ && !found; ++b) {
        // Only blocks that the state table marks as system blocks are read.
        if (states[b] != kSystemBlockState) continue;
        for (uint16_t p : probe_pages) {
          if (!ReadAt(static_cast<uint8_t>(c), static_cast<uint8_t>(e), static_cast<uint16_t>(b), p,
                      page.data(), kProbeLength, kOptionE210)) {
            Notice("Physical Read Fail");
            return SetError(kErrorNandRead);
          }
          if (!Begins(page.data(), "LINF")) continue;
          const ProbeLimits limits = LimitsOf(FilePath(kFlashDatabaseFileName), chip_id_);
          // Blocks of 192 pages are addressed as if they had 256, which gives 4 units of 64 pages
          // instead of 3.
          const uint32_t pages = limits.pages_per_block == 192 ? 256 : limits.pages_per_block;
          const uint32_t unit_pages = pages / station::linf::kPageUnit;
          // Reached when the part is unknown or has fewer than 64 pages per block; it also keeps
          // the modulo below from dividing by zero.
          if (unit_pages == 0) {
            Notice("Can't Find PINF!");
            return SetError(kErrorPinf);
          }
          const uint32_t unit = platform::GetBe16(page.data() + station::linf::kUnit);
          // With 4 units per block, unit 6 and page 5 in the unit give (6 % 4) * 64 + 5 = page
          // 133. The block part of the unit is not used here, since the second pass tries the
          // system blocks in turn.
          pinf_page =
              static_cast<uint16_t>((unit % unit_pages) * station::linf::kPageUnit +
                                    platform::GetBe16(page.data() + station::linf::kPageInUnit));
          found = true;
          break;
        }
      }
    }
  }
  // Without a LINF this model has no page number to go on, whereas the downgrade model continues
  // with page 0.
  if (!found && controller_code_ == kCodeE210) {
    Notice("Can't Find LINF!");
    return SetError(kErrorLinf);
  }
  for (int c = 0; c < channel_count_; ++c) {
    for (int e = 0; e < chip_enable_count_; ++e) {
      device_.SetChipTarget(static_cast<uint8_t>(c), static_cast<uint8_t>(e));
      if (!device_.NandFn5Read(states.data(), block_state_length_)) {
        Notice("Get Block States Fail");
        return SetError(kErrorNandRead);
      }
      for (uint32_t b = 0; b < block_state_length_; ++b) {
        if (states[b] != kSystemBlockState) continue;
        if (!ReadAt(static_cast<uint8_t>(c), static_cast<uint8_t>(e), static_cast<uint16_t>(b),
                    pinf_page, page.data(), kE210PinfLength, kOptionE210)) {
          Notice("Physical Read Fail");
          return SetError(kErrorNandRead);
        }
        if (Begins(page.data(), "PINF")) {
          // Copies no more than the caller's length or the 2048 bytes read, whichever is smaller;
          // the rest of a longer buffer is left as it was.
          std::memcpy(buffer, page.data(), std::min<size_t>(length, page.size()));
          return true;
        }
      }
    }
  }
  Notice("Can't Find PINF!");
  return SetError(kErrorPinf);
}

// The set-up the PINF search of the newer models needs before any page read.
bool CMPRecordReader::ConfigSearch() {
  const uint8_t maker = MakerCodeOf(chip_id_);
  const OrganisationRecord organisation = BuildSearchOrganisation(maker);
  const SsdRecord ssd = BuildSearchSsdRecord(controller_code_);
  const ProjectRecord project = BuildProjectRecord(IdGroup{}, IdGroup{});
  const uint8_t mode = controller_code_ == kCodeE270 ? kE270ScrambleMode : 0;
  const station::NandConfigRecord scramble{mode, mode, kSearchSeed};
  // In these helpers SetError runs only when the command fails, and its result becomes the
  // helper's result.
  auto send_organisation = [&] {
    return device_.NandWriteConfig0(organisation.data(), organisation.size()) ||
           SetError(kErrorFlashOrganisation);
  };
  auto send_ssd = [&] {
    return device_.NandWriteConfig5(ssd.data(), ssd.size()) || SetError(kErrorSsd);
  };
  auto send_project = [&] {
    return device_.NandWriteConfig6(project.data(), project.size()) || SetError(kErrorSsd);
  };
  switch (controller_code_) {
    case kCodeE260:
      // For this model a refused scramble set-up is reported but the search goes on; for the next
      // case it ends the search.
      if (!device_.NandConfigCommand(scramble)) Notice("Config Scramble Fail");
      return send_ssd();
    case kCodeE230:
      if (!device_.NandConfigCommand(scramble)) return SetError(kErrorScramble);
      return send_ssd();
    default:
      // The chain stops at the first command that fails, so the error code names that step. The
      // two cases above do not send the organisation; LocatePinfByLinf does so for them after the
      // LINF is found.
      return send_project() && send_ssd() && send_organisation() &&
             (device_.NandConfigCommand(scramble) || SetError(kErrorScramble));
  }
}

bool CMPRecordReader::SetScrambleFromLinf(const uint8_t* linf) {
  // The first field keeps only the high four bits of the scramble byte and the second takes it
  // whole: 0xC5 gives 0xC0 and 0xC5. The seed is stored high byte first.
  const station::NandConfigRecord record{
      static_cast<uint8_t>(linf[station::linf::kScramble] & 0xF0), linf[station::linf::kScramble],
      platform::GetBe16(linf + station::linf::kSeed)};
  return device_.NandConfigCommand(record) || SetError(kErrorScramble);
}

// Tries channels, chip enables, blocks, pages and read options in that order and stops at the
// first LINF. On success linf holds the page with its head upright, and the outputs tell
// ReadPinfPage where it was found and in which option try. A failed read ends the whole search.
bool CMPRecordReader::FindLinf(uint8_t* linf, uint8_t* channel, uint8_t* chip_enable,
                               bool* first_option) {
  const ProbeLimits limits = LimitsOf(FilePath(kFlashDatabaseFileName), chip_id_);
  // The probes stay inside the part's geometry when the database knows it.
  const uint32_t blocks =
      limits.blocks != 0 ? std::min(limits.blocks, block_state_length_) : block_state_length_;
  const uint32_t pages = limits.pages_per_block != 0 ? limits.pages_per_block : UINT16_MAX;
  const bool many_pages = controller_code_ == kCodeE270 || controller_code_ == kCodeE170;
  uint8_t options[2] = {kOptionE260Probe, kOptionE260Probe};
  if (controller_code_ == kCodeE260En) options[0] = options[1] = kOptionWide;
  // The two models try the same options in opposite order, so first_option means a different
  // option for each; ReadPinfPage must map it back the same way.
  if (controller_code_ == kCodeE270) options[0] = kOptionWide, options[1] = kOptionNarrow;
  if (controller_code_ == kCodeE170) options[0] = kOptionNarrow, options[1] = kOptionWide;
  const int tries = many_pages ? 2 : 1;
  std::vector<uint8_t> page(kProbeLength);
  auto is_linf = [&](const uint8_t* bytes) {
    if (Begins(bytes, "LINF")) return true;
    if (!AcceptsInvertedLinf(controller_code_) || !BeginsInverted(bytes, "LINF")) return false;
    // Only an inverted page is copied here, and just its first kInvertedHead bytes are flipped
    // back; the rest is kept as read. An upright page is copied by the loop below.
    std::memcpy(linf, bytes, kProbeLength);
    for (size_t i = 0; i < station::linf::kInvertedHead; ++i)
      linf[i] = static_cast<uint8_t>(~linf[i]);
    return true;
  };
  for (int c = 0; c < channel_count_; ++c) {
    for (int e = 0; e < chip_enable_count_; ++e) {
      for (uint32_t b = 0; b < blocks; ++b) {
        for (uint32_t p = 0; p <= (many_pages ? kProbeLastPage : 0) && p < pages;
             p += kProbePageStep) {
          for (int t = 0; t < tries; ++t) {
            const uint8_t option = options[t];
            std::vector<uint16_t> probe = {static_cast<uint16_t>(p)};
            // Page 63 is followed by 64 if the block has it; in a 64-page block 63 is the last
            // page and is probed alone. Page 0 gets no second probe.
            if (many_pages && p > 0 && p + 1 < pages) probe.push_back(static_cast<uint16_t>(p + 1));
            for (size_t k = 0; k < probe.size(); ++k) {
              const uint8_t read_option =
                  k == 0 || controller_code_ == kCodeE170 ? option : kOptionWide;
              if (!ReadAt(static_cast<uint8_t>(c), static_cast<uint8_t>(e),
                          static_cast<uint16_t>(b), probe[k], page.data(), kProbeLength,
                          read_option)) {
                if (controller_code_ == kCodeE170 && k > 0) Notice("Physical Read Fail");
                return SetError(kErrorNandRead);
              }
              if (Begins(page.data(), "LINF")) std::memcpy(linf, page.data(), kProbeLength);
              if (is_linf(page.data())) {
                *channel = static_cast<uint8_t>(c);
                *chip_enable = static_cast<uint8_t>(e);
                *first_option = t == 0;
                return true;
              }
            }
          }
        }
      }
    }
  }
  return SetError(kErrorLinf);
}

// Turns the unit and page in the LINF into a block and page, reads there on the chip where the
// LINF was found, and copies the data only if it begins with PINF.
bool CMPRecordReader::ReadPinfPage(const uint8_t* linf, uint8_t channel, uint8_t chip_enable,
                                   bool first_option, uint8_t* buffer, size_t length) {
  const ProbeLimits limits = LimitsOf(FilePath(kFlashDatabaseFileName), chip_id_);
  const uint32_t pages = limits.pages_per_block == 192 ? 256 : limits.pages_per_block;
  const uint32_t unit_pages = pages / station::linf::kPageUnit;
  // Without the part's pages per block the LINF's 64-page unit names no page.
  if (unit_pages == 0) return SetError(kErrorPinf);
  const uint32_t unit = platform::GetBe16(linf + station::linf::kUnit);
  // With 4 units per block, unit 6 is block 1 and the remainder 2 is its third unit, so page 5 in
  // the unit becomes 2 * 64 + 5 = 133.
  const uint32_t block = unit / unit_pages;
  const uint32_t page = (unit % unit_pages) * station::linf::kPageUnit +
                        platform::GetBe16(linf + station::linf::kPageInUnit);
  // ReadAt takes 16-bit numbers, so a larger value must fail here instead of being cut to another
  // block or page.
  if (block > UINT16_MAX || page > UINT16_MAX) return SetError(kErrorPinf);
  uint32_t read_length = 4096;
  // This default serves E270, whose first try is the wide option; E170 below swaps the two,
  // matching the order set in FindLinf.
  uint8_t option = first_option ? kOptionWide : kOptionNarrow;
  if (controller_code_ == kCodeE260 || controller_code_ == kCodeE230) {
    read_length = 2048;
    option = kOptionE260Pinf;
  } else if (controller_code_ == kCodeE260En) {
    option = kOptionWide;
  } else if (controller_code_ == kCodeE170) {
    option = first_option ? kOptionNarrow : kOptionWide;
  }
  std::vector<uint8_t> bytes(read_length);
  if (!ReadAt(channel, chip_enable, static_cast<uint16_t>(block), static_cast<uint16_t>(page),
              bytes.data(), read_length, option)) {
    return SetError(kErrorNandRead);
  }
  if (!Begins(bytes.data(), "PINF")) return SetError(kErrorPinf);
  std::memcpy(buffer, bytes.data(), std::min<size_t>(length, bytes.size()));
  return true;
}

// Runs the steps in a fixed order: set-up, LINF search, scramble settings, PINF read. Each step
// needs what the one before it set or found.
bool CMPRecordReader::LocatePinfByLinf(uint8_t* buffer, size_t length) {
  if (!ConfigSearch()) return false;
  std::vector<uint8_t> linf(kProbeLength);
  uint8_t channel = 0;
  uint8_t chip_enable = 0;
  bool first_option = true;
  if (!FindLinf(linf.data(), &channel, &chip_enable, &first_option)) return false;
  // These two models have not been sent an organisation by ConfigSearch, so it goes out here,
  // before the PINF page is read.
  if (controller_code_ == kCodeE260 || controller_code_ == kCodeE230) {
    const OrganisationRecord organisation = BuildSearchOrganisation(MakerCodeOf(chip_id_));
    if (!device_.NandWriteConfig0(organisation.data(), organisation.size())) {
      return SetError(kErrorFlashOrganisation);
    }
  }
  // The scramble mode and seed from the LINF must be in force before the PINF read; if setting
  // them fails, no read is tried.
  return SetScrambleFromLinf(linf.data()) &&
         ReadPinfPage(linf.data(), channel, chip_enable, first_option, buffer, length);
}

}  // namespace viewer
