// The table checker against drives the production flow produced: each drive checks clean as it
// was produced, and a copy changed in exactly one place is rejected with the finding that names
// that place (table, page, byte). The table has a row for every rule the checker keeps: both
// system blocks (their LINF, PINF and FIRM pages, and what the two copies share), every table
// page kind (LDBT, zone, reserve pool, SLC block, PMT information, PGT) and every capacity copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "produced_drives.h"

namespace sim::check::testing {
namespace {

// The place where a row expects its finding. It need not be the byte that was changed: a check
// that compares two fields names one of them.
struct Where {
  std::string page;
  uint32_t byte = 0;
};

// The drive copy a row changes: its folder, its flash, and the drive it was copied from.
struct Copy {
  // None of the three is owned here; RunRows keeps what they refer to alive while a row's change
  // runs.
  const std::string& folder;
  Flash& flash;
  const ProducedDrive& produced;

  // System block `i` as the unchanged drive's check found it: its block and LINF page.
  BlockRef SystemBlock(size_t i) const { return Flash::Ce0(LinfPage(i).second); }
  std::pair<uint32_t, uint32_t> LinfPage(size_t i) const {
    // The name comes from the unchanged drive's report, not from the copy, so the place stays
    // known after a row has damaged the LINF page. `at` throws if the report has fewer system
    // blocks than asked for.
    const std::string& name = produced.clean.system_blocks.at(i);
    uint32_t c = 0, e = 0, b = 0, p = 0;
    EXPECT_EQ(std::sscanf(name.c_str(), "%u/%u/%u/%u", &c, &e, &b, &p), 4) << name;
    // The page comes first and the block second, which is why SystemBlock takes `second` and Linf
    // takes `first`.
    return {p, b};
  }
  uint32_t Linf(size_t i) const { return LinfPage(i).first; }
  // Searches the copy as it is now. Once a row has overwritten the page's first bytes the search
  // no longer finds it, so the page number has to be fetched before such a change.
  uint32_t Pinf(size_t i) const { return flash.PageStarting(SystemBlock(i), "PINF"); }
  uint32_t Firm(size_t i) const { return flash.PageStarting(SystemBlock(i), "FIRM"); }
  Bytes PinfBytes(size_t i) const { return flash.Raw(SystemBlock(i), Pinf(i)); }

  // Changes every slot of the LINF page of system block `i` and sums its records again.
  Where ChangeLinf(size_t i, uint32_t byte, const std::function<void(uint8_t*)>& change) {
    flash.Change(SystemBlock(i), Linf(i), [&](Bytes& page) {
      // Changes all 24 slots alike, at 0, 128 and so on up to 2944. A change to one slot alone
      // would break the rule that the slots repeat the record and hide the rule under test.
      for (size_t at = 0; at + 24 <= 3072; at += 128) {
        change(&page[at]);
        // Summed after the change, so the checksums hold and the altered field itself is what the
        // checker meets.
        SumLinf(page, at);
      }
    });
    return {PageName(SystemBlock(i), Linf(i)), byte};
  }
  // Changes the PINF page of system block `i` at `byte` (found in the unchanged page) and sums
  // the page again.
  Where ChangePinf(size_t i, const std::function<uint32_t(const Bytes&)>& byte,
                   const std::function<void(uint8_t*)>& change, bool sum = true) {
    // The page number and the byte are both settled before the change, because a row may overwrite
    // the very bytes they are found by, such as the \"PINF\" magic.
    const uint32_t pinf = Pinf(i);
    const uint32_t at = byte(flash.Raw(SystemBlock(i), pinf));
    flash.Change(SystemBlock(i), pinf, [&](Bytes& page) {
      change(&page[at]);
      // Without the new sum nearly every PINF row would also report a checksum error. The row that
      // breaks the checksum passes false, since summing would repair its damage.
      if (sum) SumPinf(page);
    });
    return {PageName(SystemBlock(i), pinf), at};
  }
  Where ChangePage(const std::pair<BlockRef, uint32_t>& page, uint32_t byte,
                   const std::function<void(uint8_t*)>& change) {
    // The byte counts from the start of the raw page, so a value of page_size() or more changes
    // the spare. Nothing is summed again here, which leaves pages with checksums to ChangeLinf and
    // ChangePinf.
    flash.Change(page.first, page.second, [&](Bytes& raw) { change(&raw[byte]); });
    return {PageName(page.first, page.second), byte};
  }

  // The table pages, by their spare heads.
  std::pair<BlockRef, uint32_t> Ldbt(uint8_t ce) const { return flash.TablePage(0xCF, 7, ce); }
  // Zone, pool and SLC block pages share the first spare byte 0xBF and differ in byte 7, which is
  // 0, 1 and 2 for them.
  std::pair<BlockRef, uint32_t> Zone() const { return flash.TablePage(0xBF, 7, 0); }
  std::pair<BlockRef, uint32_t> Pool() const { return flash.TablePage(0xBF, 7, 1); }
  std::pair<BlockRef, uint32_t> Slc() const { return flash.TablePage(0xBF, 7, 2); }
  std::pair<BlockRef, uint32_t> PmtInfo(uint8_t slot) const {
    const auto found = flash.Find([&](const Bytes& raw) {
      const uint8_t* spare = &raw[flash.page_size()];
      // PGT pages also start with 0xF4, so byte 3 has to be 0 as well before byte 1 can be read as
      // the slot.
      return spare[0] == 0xF4 && spare[3] == 0 && spare[1] == slot;
    });
    EXPECT_TRUE(found) << "no PMT information page of slot " << int(slot);
    // EXPECT_TRUE does not stop the test, so a missing page falls back to page 0 of a default
    // block instead of reading an empty optional.
    return found.value_or(std::make_pair(BlockRef{}, 0u));
  }
  std::pair<BlockRef, uint32_t> FirstPgt() const { return flash.TablePage(0xF4, 3, 1); }
  uint16_t Word(const std::pair<BlockRef, uint32_t>& page, uint32_t byte) const {
    return platform::GetBe16(&flash.Raw(page.first, page.second)[byte]);
  }
  // The LDBT byte and bit of `block` on the LDBT page of chip enable `ce`.
  Where ClearLdbtBits(uint8_t ce, uint32_t block, uint32_t count) {
    const auto page = Ldbt(ce);
    flash.Change(page.first, page.second, [&](Bytes& raw) {
      // A set bit means bad, so clearing it lists the block good. Block 37 is bit 5 of byte 516,
      // since 37 / 8 is 4 with 5 left over.
      for (uint32_t b = block; b < block + count; ++b) raw[512 + b / 8] &= ~(1u << (b % 8));
    });
    // Names the byte of the first block. With a count of 2 from an even block both bits lie in
    // that same byte.
    return {PageName(page.first, page.second), 512 + block / 8};
  }
  // Rewrites 32-bit big-endian `value` at byte 8 of the ECC block the controller accepted.
  Where ChangeEccBlock(int64_t by) {
    const std::filesystem::path file =
        std::filesystem::path(folder) / "nand" / "boot-ecc-block.bin";
    Bytes block;
    {
      // The inner braces close the file before it is opened again for writing.
      std::ifstream in(file, std::ios::binary);
      block.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_GE(block.size(), 12u);
    // EXPECT_GE lets the test go on, so this guard keeps a short file from being read and written
    // past its end.
    if (block.size() >= 12) {
      platform::PutBe32(&block[8], static_cast<uint32_t>(platform::GetBe32(&block[8]) + by));
    }
    // The whole block is written back, since trunc empties the file first. The temporary stream is
    // closed at the end of the statement, before the checker reads the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(block.size()));
    return {"boot-ecc-block.bin", 8};
  }
};

// One row of the table. `change` alters the copy and returns the place where the finding must
// stand; the finding must also name `table` and contain `text`. The row runs just on the kind of
// drive it names.
struct Mutation {
  const char* name;
  DriveKind drive;
  const char* table;
  const char* text;  // a part of the finding's text
  std::function<Where(Copy&)> change;
  const char* absent = nullptr;  // a table no finding may name
};

void Add(uint8_t* p, int by) {
  *p = static_cast<uint8_t>(*p + by);
}
void AddBe16(uint8_t* p, int by) {
  // A negative `by` wraps modulo 65536 through the cast, so adding -1 to 64 gives 63 and to 0
  // gives 0xFFFF.
  platform::PutBe16(p, static_cast<uint16_t>(platform::GetBe16(p) + by));
}
void AddBe32(uint8_t* p, int64_t by) {
  platform::PutBe32(p, static_cast<uint32_t>(platform::GetBe32(p) + by));
}

// Offsets from the start of the NFTL summary descriptor, not from the page. The list's entries are
// 6 bytes long, so the second one starts at 16 + 6 = 22.
constexpr uint32_t kSummaryCapacityAt = 4;
constexpr uint32_t kSummarySystemBlockAt = 12;
constexpr uint32_t kSummaryFirmPageAt = 14;
constexpr uint32_t kSummaryListAt = 16;

// The system blocks: each LINF page the controller may boot from, judged alike.
std::vector<Mutation> SystemBlockMutations() {
  using K = DriveKind;
  // Index 0 is the first system block and 1 the second. The rows on the drive without a summary
  // show that a copy is judged even when no list names it.
  return {
      {"LinfChecksumOfTheSecondCopyNoSummaryLists", K::kNoSummary, "LINF",
       "the LINF record's first checksum does not hold",
       [](Copy& c) {
         // Written through Change rather than ChangeLinf, which would sum the records again and
         // undo the damage. Every slot gets the same error, so the slots still repeat each other.
         c.flash.Change(c.SystemBlock(1), c.Linf(1), [](Bytes& page) {
           for (size_t at = 0; at < 3072; at += 128) Add(&page[at + 11], 1);
         });
         return Where{PageName(c.SystemBlock(1), c.Linf(1)), 11};
       }},
      {"LinfSlotThatDoesNotRepeatTheRecord", K::kTwoChipEnables, "LINF",
       "the LINF slot at 384 does not repeat the record of slot 0",
       [](Copy& c) {
         // 384 is the start of slot 3, and byte 13 of it is page byte 397. Just this slot changes,
         // so slot 0 still holds a valid record.
         return c.ChangePage({c.SystemBlock(0), c.Linf(0)}, 384 + 13,
                             [](uint8_t* p) { Add(p, 1); });
       }},
      {"LinfZeroByteOfTheSecondCopy", K::kTwoChipEnables, "LINF",
       "the LINF record's zero bytes are not 0",
       [](Copy& c) { return c.ChangeLinf(1, 4, [](uint8_t* r) { r[4] = 1; }); }},
      {"LinfOfTheSecondCopyNamesTheFirstCopysPinf", K::kNoSummary, "LINF", "outside its own block",
       [](Copy& c) {
         // The record names the PINF page by a unit of 64 pages counted over the whole chip
         // enable. With 128 pages a block, page 65 of block 2 lies in unit 2 * 2 + 1 = 5. Taking
         // the first copy's unit leads the second copy out of its own block.
         const uint32_t unit = c.SystemBlock(0).block * (c.flash.pages() / 64);
         return c.ChangeLinf(1, 5, [&](uint8_t* r) {
           platform::PutBe16(&r[5], static_cast<uint16_t>(unit + c.Pinf(0) / 64));
         });
       }},
      {"LinfFlashClassByte", K::kTwoChipEnables, "LINF",
       "the LINF record's flash class byte is 0, not 0x40 or 0xC0",
       // Byte 10 lies outside both checksums.
       [](Copy& c) { return c.ChangeLinf(0, 10, [](uint8_t* r) { r[10] = 0; }); }},
      {"PinfMagicOfTheSecondCopyNoSummaryLists", K::kNoSummary, "PINF",
       "the page does not start with \"PINF\"",
       [](Copy& c) {
         // Byte 0 is changed and the page summed again, so the magic is wrong while the checksum
         // holds.
         return c.ChangePinf(
             1, [](const Bytes&) { return 0u; }, [](uint8_t* p) { *p = 'X'; });
       }},
      {"PinfChecksumOfTheSecondCopyNoSummaryLists", K::kNoSummary, "PINF",
       "the PINF page sums to 1, not 0",
       [](Copy& c) {
         // The last argument turns the summing off. With it on, byte 511 would be computed again
         // and the page would be whole.
         return c.ChangePinf(
             1, [](const Bytes&) { return 511u; }, [](uint8_t* p) { Add(p, 1); }, false);
       }},
      {"PinfVersionOfTheFirstCopy", K::kTwoChipEnables, "PINF", "the PINF version is 18",
       [](Copy& c) {
         // 0x12 is the 18 in the expected text.
         return c.ChangePinf(
             0, [](const Bytes&) { return 4u; }, [](uint8_t* p) { *p = 0x12; });
       }},
      {"PinfSerialFlagWithoutASerial", K::kNoSummary, "PINF",
       "the PINF flags carry the serial text's bit 0x04, the page holds none",
       [](Copy& c) {
         return c.ChangePinf(
             1, [](const Bytes&) { return 5u; }, [](uint8_t* p) { *p |= 0x04; });
       }},
      {"PinfProductTextOutsideThePage", K::kTwoChipEnables, "PINF",
       "the product text at 600 does not lie inside the data area",
       [](Copy& c) {
         // The offset 600 lies past the 512 bytes that the PINF page's parts and checksum take up.
         return c.ChangePinf(
             1, [](const Bytes&) { return 14u; }, [](uint8_t* p) { platform::PutBe16(p, 600); });
       }},
      {"PinfProgRangeCount", K::kTwoChipEnables, "PINF", "the PROG descriptor counts 3 ranges",
       [](Copy& c) {
         // Bytes 20 and 21 point to the PROG descriptor, and its range count is 6 bytes in, after
         // the four letters and two more bytes.
         return c.ChangePinf(
             1, [](const Bytes& p) { return platform::GetBe16(&p[20]) + 6u; },
             [](uint8_t* p) { *p = 3; });
       }},
      {"ListBDescriptorLaidLengthFirst", K::kTwoChipEnables, "PINF",
       "of list B (type 40) is 1 bytes long",
       [](Copy& c) {
         // The place is the length byte, one past the type, and the change reaches back to p[-1]
         // to swap the two. The length then reads 1, and that is the byte the finding names.
         return c.ChangePinf(
             1, [](const Bytes& p) { return ListBDescriptor(p, 1) + 1; },
             [](uint8_t* p) { std::swap(p[-1], p[0]); });
       }},
      {"ListBCountsOneDescriptorTooMany", K::kTwoChipEnables, "PINF",
       "descriptors but its bytes end after",
       [](Copy& c) {
         // The bytes are taken before the change because the place is worked out from them: the
         // list ends at its head plus the length in the head's first byte. A head at 74 with
         // length 74 puts the finding at 148.
         const Bytes pinf = c.PinfBytes(1);
         const uint32_t head = platform::GetBe16(&pinf[22]);
         c.ChangePinf(
             1, [&](const Bytes&) { return head + 1; }, [](uint8_t* p) { Add(p, 1); });
         return Where{PageName(c.SystemBlock(1), c.Pinf(1)), head + pinf[head]};
       }},
      {"DowngradeLocationNamesTheOtherBlock", K::kTwoChipEnables, "PINF",
       "the type 9 descriptor of list B names block 0, not its own",
       [](Copy& c) {
         // A list B location holds its block at byte 2 and its page at byte 4. The second copy is
         // made to point at block 0, the first copy's.
         return c.ChangePinf(
             1, [](const Bytes& p) { return ListBDescriptor(p, 9) + 2; },
             [](uint8_t* p) { platform::PutBe16(p, 0); });
       }},
      {"DowngradeLocationNamesTheLbctPage", K::kTwoChipEnables, "PINF",
       "which does not start \"_WK_\"",
       [](Copy& c) {
         // The location still names its own block and a page that is in use, just not one that
         // starts with \"_WK_\". The page's content must therefore be read to notice it.
         const uint16_t lbct = c.flash.PageStarting(c.SystemBlock(0), "LBCT");
         return c.ChangePinf(
             0, [](const Bytes& p) { return ListBDescriptor(p, 9) + 4; },
             [&](uint8_t* p) { platform::PutBe16(p, lbct); });
       }},
      {"ControlRegisterLocationNamesNoNextBlock", K::kTwoChipEnables, "PINF",
       "holds 0xFF at its byte 6, not 0x00 (the next system block's device)",
       [](Copy& c) {
         return c.ChangePinf(
             0, [](const Bytes& p) { return ListADescriptor(p) + 6; },
             [](uint8_t* p) { *p = 0xFF; });
       }},
      {"SummaryOfTheSecondCopyNamesTheFirst", K::kTwoChipEnables, "PINF",
       "the NFTL summary names system block 0, not its own",
       [](Copy& c) {
         // The second copy's summary is made to name block 0, where the first copy lies, instead
         // of the block it was read from.
         return c.ChangePinf(
             1, [](const Bytes& p) { return ListBDescriptor(p, 1) + kSummarySystemBlockAt; },
             [](uint8_t* p) { platform::PutBe16(p, 0); });
       }},
      {"SummaryNamesAnotherFirmPage", K::kTwoChipEnables, "PINF",
       "the NFTL summary names FIRM page",
       [](Copy& c) {
         return c.ChangePinf(
             0, [](const Bytes& p) { return ListBDescriptor(p, 1) + kSummaryFirmPageAt; },
             [](uint8_t* p) { AddBe16(p, 1); });
       }},
      {"SummaryLeavesTheSecondCopyOut", K::kTwoChipEnables, "PINF",
       "the NFTL summary does not list the system block",
       [](Copy& c) {
         // Overwrites the second entry with 0xFF, which leaves the list one block short. The
         // missing block has no byte of its own, so the finding stands at the start of the list, 6
         // bytes before the change.
         const Where at = c.ChangePinf(
             0, [](const Bytes& p) { return ListBDescriptor(p, 1) + kSummaryListAt + 6; },
             [](uint8_t* p) { std::fill_n(p, 6, uint8_t{0xFF}); });
         return Where{at.page, at.byte - 6};
       }},
      {"SummaryListsAPageWithoutLinf", K::kTwoChipEnables, "PINF",
       "which holds no LINF record the controller reads",
       [](Copy& c) {
         // The change hits the page number at byte 3 of the second entry. The finding names the
         // entry's first byte, hence the 3 taken off again.
         const Where at = c.ChangePinf(
             1, [](const Bytes& p) { return ListBDescriptor(p, 1) + kSummaryListAt + 6 + 3; },
             [](uint8_t* p) { platform::PutBe16(p, 5); });
         return Where{at.page, at.byte - 3};
       }},
      {"FirmMagicOfTheSecondCopyNoSummaryLists", K::kNoSummary, "FIRM",
       "no FIRM page in the PINF page's block",
       [](Copy& c) {
         // With its magic gone there is no FIRM page left to name, so the finding stands at byte 0
         // of the PINF page whose block was searched.
         const uint32_t pinf = c.Pinf(1);
         c.ChangePage({c.SystemBlock(1), c.Firm(1)}, 0, [](uint8_t* p) { *p = 'X'; });
         return Where{PageName(c.SystemBlock(1), pinf), 0};
       }},
      {"FirmEntryOfTheSecondCopyNoSummaryLists", K::kNoSummary, "FIRM",
       "the FIRM page lists page 4096, past the block's",
       [](Copy& c) {
         // Byte 28 is the first entry of the page list.
         return c.ChangePage({c.SystemBlock(1), c.Firm(1)}, 28,
                             [](uint8_t* p) { platform::PutBe16(p, 4096); });
       }},
      {"FirmRecordLength", K::kTwoChipEnables, "FIRM", "the FIRM record is 88 bytes, not 92",
       [](Copy& c) {
         return c.ChangePage({c.SystemBlock(1), c.Firm(1)}, 8,
                             [](uint8_t* p) { platform::PutBe16(p, 88); });
       }},
      {"FirmFixedWord", K::kNoSummary, "FIRM", "the FIRM page's word at 20 is not 0x00121410",
       [](Copy& c) {
         return c.ChangePage({c.SystemBlock(0), c.Firm(0)}, 20, [](uint8_t* p) { *p = 0; });
       }},
      {"FirmSectorsAUnit", K::kTwoChipEnables, "FIRM", "is not 32 times the",
       [](Copy& c) {
         // Byte 27 is raised, but the finding names byte 12, the product that no longer fits. With
         // 16 sectors a unit byte 12 holds 512, while 17 would need 17 * 32 = 544.
         c.ChangePage({c.SystemBlock(1), c.Firm(1)}, 27, [](uint8_t* p) { Add(p, 1); });
         return Where{PageName(c.SystemBlock(1), c.Firm(1)), 12};
       }},
      {"FirmByteAfterTheRecord", K::kTwoChipEnables, "FIRM",
       "the FIRM page's byte 100 after its record is not 0",
       [](Copy& c) {
         // Byte 100 lies beyond the 92 bytes of the record, where the page must hold zeros.
         return c.ChangePage({c.SystemBlock(0), c.Firm(0)}, 100, [](uint8_t* p) { *p = 1; });
       }},
      {"FirmOfTheFirstCopyNamesTheSecondBlock", K::kTwoChipEnables, "FIRM", "not its own 0",
       [](Copy& c) {
         const uint16_t other = static_cast<uint16_t>(c.SystemBlock(1).block);
         return c.ChangePage({c.SystemBlock(0), c.Firm(0)}, 24,
                             [&](uint8_t* p) { platform::PutBe16(p, other); });
       }},
      {"FirmwareCodeOfTheSecondCopy", K::kTwoChipEnables, "system block",
       "the page differs from its copy",
       [](Copy& c) {
         // The code page is looked up through the first entry of the FIRM page's list. Flipping
         // every bit of a byte changes it whatever its value, so the two copies are sure to
         // differ.
         const uint16_t code = platform::GetBe16(&c.flash.Raw(c.SystemBlock(1), c.Firm(1))[28]);
         return c.ChangePage({c.SystemBlock(1), code}, 100, [](uint8_t* p) { *p ^= 0xFF; });
       }},
      {"BadColumnTableOfTheSecondCopy", K::kNoSummary, "system block",
       "the page differs from its copy",
       [](Copy& c) {
         // Byte 5 lies behind the four letters the page is found by, so the page is still
         // recognised and compared with the first copy's.
         return c.ChangePage({c.SystemBlock(1), c.flash.PageStarting(c.SystemBlock(1), "_BC_")}, 5,
                             [](uint8_t* p) { Add(p, 1); });
       }},
      {"SecondCopyOnABlockWhoseEraseFails", K::kTwoChipEnables, "LINF",
       "the system block is a bad block (every erase fails)",
       [](Copy& c) {
         std::string reason;
         const BlockRef block = c.SystemBlock(1);
         EXPECT_TRUE(sim::UpdateDriveConfig(
             c.folder,
             [&](sim::DriveConfig& config, std::string*) {
               // The flash stays as it is; the block becomes bad through the drive's configuration
               // alone. The finding then names the LINF page, which shows that the block stands
               // for a system block.
               config.nand.erase_failures.push_back(
                   {block.channel, block.chip_enable, block.block});
               return true;
             },
             &reason))
             << reason;
         return Where{PageName(block, c.Linf(1)), 0};
       }},
      // The case: nothing lists the second copy, yet the controller boots from it.
      {"ZoneMapsTheSecondCopyNoSummaryLists", K::kNoSummary, "zone",
       "a second time (first at the LINF page",
       [](Copy& c) {
         const uint32_t block = c.SystemBlock(1).block;
         // Both blocks of the plane group are listed good first, so that the zone entry does not
         // also clash with the LDBT.
         c.ClearLdbtBits(0, block, 2);
         return c.ChangePage(
             c.Zone(), 0, [&](uint8_t* p) { platform::PutBe16(p, static_cast<uint16_t>(block)); });
       }},

  };
}

// The tables and the capacity copies.
std::vector<Mutation> TableMutations() {
  using K = DriveKind;
  return {
      // --- The LDBT: every bad block and every block the controller keeps listed bad. ---
      {"FirstSystemBlockListedGood", K::kTwoChipEnables, "LDBT", "is listed good",
       [](Copy& c) { return c.ClearLdbtBits(0, c.SystemBlock(0).block, 2); }},
      {"SecondSystemBlockListedGood", K::kTwoChipEnables, "LDBT", "of the LINF page",
       [](Copy& c) { return c.ClearLdbtBits(0, c.SystemBlock(1).block, 2); }},
      {"TableBlockListedGood", K::kTwoChipEnables, "LDBT", "of the LDBT and L2P block",
       [](Copy& c) { return c.ClearLdbtBits(0, c.Ldbt(0).first.block, 2); }},
      {"PmtBlockListedGood", K::kTwoChipEnables, "LDBT", "of the PMT information block",
       [](Copy& c) { return c.ClearLdbtBits(0, c.PmtInfo(0).first.block, 2); }},
      {"FactoryBadBlockOfTheSecondChipEnableListedGood", K::kTwoChipEnables, "LDBT",
       "(factory bad) is listed good",
       [](Copy& c) {
         // The bad block is taken from the case the drive was made from, not from a fixed number.
         // If channel 1 has several, the last one is used.
         uint32_t bad = 0;
         const ze::testing::E2eCase e2e = CaseOf(DriveKind::kTwoChipEnables);
         for (const sim::NandBlockAddress& b : ze::testing::BadBlocksOf(e2e).factory) {
           if (b.channel == 1) bad = b.block;
         }
         return c.ClearLdbtBits(1, bad, 1);
       }},
      {"LdbtSignature", K::kTwoChipEnables, "LDBT", "does not start with \"LDBT0000\"",
       [](Copy& c) { return c.ChangePage(c.Ldbt(1), 0, [](uint8_t* p) { *p = 'X'; }); }},
      {"LdbtPageOfTheWrongChipEnable", K::kTwoChipEnables, "LDBT",
       "a second LDBT page of chip enable 0",
       [](Copy& c) {
         // The page of chip enable 1 now claims chip enable 0, so two pages do. The page is
         // located before the change, as afterwards a search for chip enable 1 would miss it.
         return c.ChangePage(c.Ldbt(1), c.flash.page_size() + 7, [](uint8_t* p) { *p = 0; });
       }},
      {"SlcBlockListedGood", K::kTlc, "LDBT", "is listed good",
       [](Copy& c) { return c.ClearLdbtBits(0, c.Word(c.Slc(), 0), 1); }},

      // --- The zone pages. ---
      {"ZoneNumber", K::kTwoChipEnables, "zone", "carries zone number 3, not 0",
       [](Copy& c) {
         return c.ChangePage(c.Zone(), c.flash.page_size() + 1, [](uint8_t* p) { *p = 3; });
       }},
      {"ZoneEntryOnAnOddBlock", K::kTwoChipEnables, "zone", "is no plane group",
       [](Copy& c) { return c.ChangePage(c.Zone(), 2, [](uint8_t* p) { AddBe16(p, 1); }); },
       "ECC block"},
      {"ZoneEntryOnAFactoryBadBlock", K::kTwoChipEnables, "zone",
       "maps the bad block 0/0/37 (factory bad)",
       [](Copy& c) {
         // The bad block is 37 but the entry is 36: an entry names the even block of a plane
         // group, and the finding must come from the group's other block.
         return c.ChangePage(c.Zone(), 0, [](uint8_t* p) { platform::PutBe16(p, 36); });
       }},
      {"ZoneEntryTheLdbtListsBad", K::kTwoChipEnables, "zone", "which the LDBT lists bad",
       [](Copy& c) {
         const uint16_t block = c.Word(c.Zone(), 0);
         const auto ldbt = c.Ldbt(0);
         // The LDBT is what changes here, yet the finding stands at the zone entry that the new
         // bit contradicts. For block 12 that bit is bit 4 of byte 513.
         c.flash.Change(ldbt.first, ldbt.second,
                        [&](Bytes& raw) { raw[512 + block / 8] |= 1u << (block % 8); });
         return Where{PageName(c.Zone().first, c.Zone().second), 0};
       }},
      {"ZoneEntryTwice", K::kTwoChipEnables, "zone", "a second time (first at zone page",
       [](Copy& c) {
         const uint16_t first = c.Word(c.Zone(), 0);
         // With two chip enables a position takes 4 bytes, so byte 4 is the next position of the
         // same chip enable as byte 0.
         return c.ChangePage(c.Zone(), 4, [&](uint8_t* p) { platform::PutBe16(p, first); });
       }},
      {"ZoneEntryPastTheLastPosition", K::kTwoChipEnables, "zone", "stands past the table's last",
       [](Copy& c) {
         const auto zone = c.Zone();
         const Bytes raw = c.flash.Raw(zone.first, zone.second);
         uint32_t end = 0;
         while (platform::GetBe16(&raw[end]) != 0xFFFF) end += 2;
         return c.ChangePage(zone, end + 8, [](uint8_t* p) { platform::PutBe16(p, 20); });
       }},
      {"ZoneSpareByte", K::kTwoChipEnables, "spare", "L2P spare byte 2 is 0x07, not 0x00",
       [](Copy& c) {
         return c.ChangePage(c.Zone(), c.flash.page_size() + 2, [](uint8_t* p) { *p = 7; });
       }},

      // --- The reserve block pool and the SLC block pages. ---
      {"FreeBlockThatAZoneMaps", K::kTwoChipEnables, "pool", "a second time (first at zone page",
       [](Copy& c) {
         const uint16_t zone = c.Word(c.Zone(), 0);
         // Byte 1160 is the first entry of the pool's free table. The zone keeps its use of the
         // block, so the pool's is the second.
         return c.ChangePage(c.Pool(), 1160, [&](uint8_t* p) { platform::PutBe16(p, zone); });
       }},
      {"PoolWord", K::kTwoChipEnables, "pool", "the pool word 1 is 296, not 40",
       [](Copy& c) { return c.ChangePage(c.Pool(), 4994, [](uint8_t* p) { *p = 1; }); }},
      {"PoolHeaderByte", K::kTwoChipEnables, "pool", "the pool header byte 5 is not 0",
       [](Copy& c) { return c.ChangePage(c.Pool(), 5, [](uint8_t* p) { *p = 1; }); }},
      {"PoolGroupACount", K::kTwoChipEnables, "pool", "the group A bitmap clears",
       [](Copy& c) {
         // Lowers the count and leaves the bitmap alone. The finding names the bitmap at 4356, not
         // the count at 4352.
         c.ChangePage(c.Pool(), 4352, [](uint8_t* p) { AddBe16(p, -1); });
         return Where{PageName(c.Pool().first, c.Pool().second), 4356};
       }},
      {"PoolCopyOfTheSlcTable", K::kTlc, "pool", "differs from the SLC block page",
       [](Copy& c) { return c.ChangePage(c.Pool(), 136, [](uint8_t* p) { AddBe16(p, 2); }); }},
      {"SlcBlockThatAZoneMaps", K::kTlc, "SLC", "a second time (first at zone page",
       [](Copy& c) {
         const uint16_t zone = c.Word(c.Zone(), 0);
         return c.ChangePage(c.Slc(), 0, [&](uint8_t* p) { platform::PutBe16(p, zone); });
       }},

      // --- The PMT information and PGT pages. ---
      {"PmtInformationSecondMarker", K::kTwoChipEnables, "PMT information",
       "lacks its marker 0xC3 0x3C",
       [](Copy& c) {
         // Damages the second byte of the marker that starts at 1024, and the finding names the
         // start. The page can be looked up again afterwards because its spare is untouched.
         c.ChangePage(c.PmtInfo(0), 1025, [](uint8_t* p) { *p = 0; });
         return Where{PageName(c.PmtInfo(0).first, c.PmtInfo(0).second), 1024};
       }},
      {"PmtInformationFirstMarker", K::kTwoChipEnables, "PMT information",
       "lacks its marker 0xC3 0x3C at 512",
       [](Copy& c) { return c.ChangePage(c.PmtInfo(2), 512, [](uint8_t* p) { *p = 0; }); }},
      {"PmtInformationSlot", K::kTwoChipEnables, "PMT information", "is of slot 3",
       [](Copy& c) {
         // Two pages now claim slot 3 and none slot 1. The place was fixed before the change, so
         // it still names the page that was altered.
         return c.ChangePage(c.PmtInfo(1), c.flash.page_size() + 1, [](uint8_t* p) { *p = 3; });
       }},
      {"PgtMarksTheSecondSystemBlockGood", K::kTwoChipEnables, "PGT",
       "has the nibble 0, not 15 (bad)",
       [](Copy& c) {
         const uint32_t block = c.SystemBlock(1).block;
         // The PGT packs two blocks into a byte, a nibble each, so block b is in byte b / 2.
         // Writing 0 marks both blocks of the plane group good.
         return c.ChangePage(c.FirstPgt(), block / 2, [](uint8_t* p) { *p = 0; });
       }},
      {"PgtSpareByte", K::kTwoChipEnables, "spare", "PGT spare byte 5 is 0x01, not 0x00",
       [](Copy& c) {
         return c.ChangePage(c.FirstPgt(), c.flash.page_size() + 5, [](uint8_t* p) { *p = 1; });
       }},

      // --- The capacity copies: one figure, what the zone pages map. ---
      {"EccBlockCapacityOneBelow", K::kTwoChipEnables, "ECC block", "sectors the zone pages map",
       [](Copy& c) { return c.ChangeEccBlock(-1); }},
      {"EccBlockCapacityOneAbove", K::kTwoChipEnables, "ECC block", "is above the",
       [](Copy& c) { return c.ChangeEccBlock(1); }},
      {"EccBlockCapacityOneBelowNoSummary", K::kNoSummary, "ECC block", "is not the",
       [](Copy& c) { return c.ChangeEccBlock(-1); }},
      {"PinfEccBlockCapacityOfTheFirstCopy", K::kTwoChipEnables, "PINF", "is not the",
       [](Copy& c) {
         // The descriptor of type 0 carries its capacity at byte 8. The page is summed again, so
         // the figure is all that is wrong.
         return c.ChangePinf(
             0, [](const Bytes& p) { return ListBDescriptor(p, 0) + 8; },
             [](uint8_t* p) { AddBe32(p, -1); });
       }},
      {"SummaryCapacityOfTheSecondCopy", K::kTwoChipEnables, "PINF", "is not the",
       [](Copy& c) {
         return c.ChangePinf(
             1, [](const Bytes& p) { return ListBDescriptor(p, 1) + kSummaryCapacityAt; },
             [](uint8_t* p) { AddBe32(p, -1); });
       }},
  };
}

std::string Report(const CheckReport& report) {
  return FormatReport(report);
}

bool Has(const CheckReport& report, const char* table, const Where& where, const char* text) {
  return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
    return f.table == table && f.page == where.page && f.byte == where.byte &&
           f.text.find(text) != std::string::npos;
  });
}

// Copies the drive of `kind` for each row of `rows` that changes it, changes the copy and checks
// it; the drive is produced once, for the first row.
void RunRows(const std::vector<Mutation>& rows, DriveKind kind) {
  const ProducedDrive& produced = Produced(kind);
  // A drive that failed to be produced, or one with findings of its own, would make every row
  // below meaningless, so both end the run here.
  ASSERT_EQ(produced.problem, "");
  ASSERT_TRUE(produced.clean.clean()) << Report(produced.clean);
  size_t run = 0;
  for (const Mutation& m : rows) {
    if (m.drive != kind) continue;
    SCOPED_TRACE(m.name);
    ++run;
    // Each row gets its own copy under its own name, which leaves the produced drive unchanged for
    // the rows and tests that follow.
    ze::testing::DriveCopy copy(produced.folder, m.name);
    Where where;
    {
      // The braces end the Flash object before CheckDrive opens the same folder.
      Flash flash(copy.path());
      ASSERT_TRUE(flash.open());
      Copy c{copy.path(), flash, produced};
      where = m.change(c);
    }
    CheckReport report;
    std::string reason;
    // A false result means the check could not be carried out; findings are returned in the report
    // instead. Without a report the rest of the row has nothing to look at.
    ASSERT_TRUE(sim::CheckDrive(copy.path(), &report, &reason)) << reason;
    EXPECT_TRUE(Has(report, m.table, where, m.text))
        << "expected: " << m.table << ", page " << where.page << ", byte " << where.byte << ": ..."
        << m.text << "...\n"
        << Report(report);
    if (m.absent != nullptr) {
      // The absent table guards against follow-on errors: an odd zone entry, for one, must not
      // make the ECC block's capacity look wrong as well.
      for (const Finding& f : report.findings) EXPECT_NE(f.table, m.absent) << Report(report);
    }
  }
  // Rows of other drives are skipped without a word, so a kind that no row names would pass
  // without testing anything. This makes it fail.
  EXPECT_GT(run, 0u);
}

// Each test program produces its drive once and copies it for every change; the rows of the
// two-chip-enable drive are split in two to keep each test short.
TEST(MutationTest, SystemBlocksOfTheTwoChipEnableDrive) {
  RunRows(SystemBlockMutations(), DriveKind::kTwoChipEnables);
}

TEST(MutationTest, TablesOfTheTwoChipEnableDrive) {
  RunRows(TableMutations(), DriveKind::kTwoChipEnables);
}

// Joins both tables for the drives with few rows. RunRows then picks out those of the kind it is
// given.
std::vector<Mutation> AllMutations() {
  std::vector<Mutation> rows = SystemBlockMutations();
  for (Mutation& m : TableMutations()) rows.push_back(std::move(m));
  return rows;
}

TEST(MutationTest, TheTlcDrive) {
  RunRows(AllMutations(), DriveKind::kTlc);
}

TEST(MutationTest, TheDriveWithoutAnNftlSummary) {
  RunRows(AllMutations(), DriveKind::kNoSummary);
}

// Every kind of drive checks clean as it was produced, and names its two system blocks.
TEST(ProducedDriveTest, EachDriveChecksCleanAsProduced) {
  for (DriveKind kind : {DriveKind::kTwoChipEnables, DriveKind::kTlc, DriveKind::kNoSummary}) {
    const ProducedDrive& drive = Produced(kind);
    ASSERT_EQ(drive.problem, "");
    EXPECT_TRUE(drive.clean.clean()) << Report(drive.clean);
    EXPECT_EQ(drive.clean.system_blocks.size(), 2u) << Report(drive.clean);
    EXPECT_TRUE(drive.clean.tables_found);
    // The ECC block and the zone pages are read independently, so their agreement shows that the
    // production flow wrote one figure to both.
    EXPECT_EQ(drive.clean.ecc_capacity, drive.clean.table_capacity);
  }
}

// A capacity the host asked for is what every copy must carry; checked against the drive as it
// was produced, a request below the tables names every copy, one above them the request itself.
TEST(ProducedDriveTest, ARequestedCapacityIsTheFigureEveryCopyCarries) {
  const ProducedDrive& drive = Produced(DriveKind::kTwoChipEnables);
  ASSERT_EQ(drive.problem, "");
  const auto tables = static_cast<uint32_t>(drive.clean.table_capacity);
  CheckReport report;
  std::string reason;
  // Asking for exactly what the tables map is the one request here that must leave the report
  // clean.
  ASSERT_TRUE(sim::CheckDrive(drive.folder, &report, &reason, tables)) << reason;
  EXPECT_TRUE(report.clean()) << Report(report);
  ASSERT_TRUE(sim::CheckDrive(drive.folder, &report, &reason, tables - 1024)) << reason;
  // The ECC block, and in each of the two PINF pages the ECC block descriptor and the summary.
  EXPECT_EQ(report.findings.size(), 5u) << Report(report);
  for (const Finding& f : report.findings) {
    EXPECT_NE(f.text.find("is not the requested " + std::to_string(tables - 1024) + " sectors"),
              std::string::npos)
        << f.text;
  }
  ASSERT_TRUE(sim::CheckDrive(drive.folder, &report, &reason, tables + 1)) << reason;
  // One sector more than the tables map cannot be blamed on a copy, so the finding stands at the
  // request itself, with \"requested\" in place of a page name.
  EXPECT_TRUE(Has(report, "capacity", {"requested", 0}, "is above the")) << Report(report);
}

}  // namespace
}  // namespace sim::check::testing
