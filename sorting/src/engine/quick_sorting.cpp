/*
 * Turns a quick sorting mode and its settings into the block numbers a run works on.
 * MakeQuickSortingList checks the start block and count, then either fills the list itself or
 * hands the work to a die sorting helper. The helpers append to the same QuickSortingList and end
 * by setting ok or by calling Fail, so a caller has to look at ok before it uses the blocks. Block
 * numbers are narrowed to 16 bits on the way in, so they come out unchanged only for tables of up
 * to 65,536 blocks.
 */
#include "engine/quick_sorting.h"

#include <cstdio>

namespace sorting {

namespace {

constexpr uint32_t kZoneBlocks = 1024;
constexpr uint16_t kQuickDieMaxNumber = 99;
constexpr uint16_t kQuickDieMinNumber = 8;

// Both values travel as long, so a format may only use %ld. A format with one %ld ignores the
// second value, and text beyond 127 characters is cut.
std::string Format(const char* format, long a, long b = 0) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

// Blocks and log lines gathered before the failure stay in the list; only ok tells a partial list
// from a finished one.
void Fail(QuickSortingList* out, std::string why) {
  out->ok = false;
  out->failure = std::move(why);
}

// A run that reaches `end` is shortened, not refused: 50 blocks from 1,000 with stride 1 in a
// table of 1,024 give the 24 blocks 1,000 to 1,023.
void ListRun(QuickSortingList* out, uint32_t from, uint32_t count, uint32_t stride, uint32_t end) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t block = from + k * stride;
    if (block >= end) break;
    out->blocks.push_back(static_cast<uint16_t>(block));
  }
}

void AllBlocks(QuickSortingList* out, uint32_t table_blocks) {
  ListRun(out, 0, table_blocks, 1, table_blocks);
}

// Zones of 1,024 blocks; one zone of the whole table when it is smaller.
struct Zones {
  uint32_t count;
  uint32_t size;
};

// The division rounds down, so 1,500 blocks make one zone of 1,024 and the last 476 blocks belong
// to no zone. The count is at least 1, which DieSortingQuick needs because it divides by it.
Zones ZonesOf(uint32_t table_blocks) {
  if (table_blocks < kZoneBlocks) return {1, table_blocks};
  return {table_blocks / kZoneBlocks, kZoneBlocks};
}

// Spreads pairs of neighbouring blocks evenly from the start block to the table's end. With 1,000
// blocks, start 0 and number 10 there are 5 pairs at interval 200: 0, 1, 200, 201 and so on up to
// 800, 801. The caller has already checked that the start lies inside the table, so the
// subtraction cannot wrap.
void DieSorting1(const QuickSortingInput& in, QuickSortingList* out) {
  out->lines.push_back("QuickSortingMode: Die Sorting 1");
  const uint32_t pairs = in.number / 2u;
  const uint32_t interval = pairs == 0 ? 0 : (in.table_blocks - in.start_block) / pairs;
  // Number 1 makes no pair, and more pairs than blocks round the interval down to 0; the loop
  // below would then never advance.
  if (interval == 0) {
    return Fail(out, Format("die sorting 1 interval is 0 (blocks %ld, number %ld)",
                            static_cast<long>(in.table_blocks - in.start_block), in.number));
  }
  uint32_t number = out->number;
  for (uint32_t block = in.start_block; block < in.table_blocks; block += interval) {
    out->blocks.push_back(static_cast<uint16_t>(block));
    // The table's last block has no right-hand neighbour, so it is listed alone.
    if (block + 1 < in.table_blocks) out->blocks.push_back(static_cast<uint16_t>(block + 1));
    number += 2;  // not reset first; the count is never used as a length afterwards
  }
  out->number = static_cast<uint16_t>(number);
  out->ok = true;
}

// Cuts a zone into `m` steps and takes the same pattern in each zone. When `e` is a multiple of
// `m`, each step gives e / m consecutive blocks: 1,024 blocks, m 4 and e 8 give 0, 1, 256, 257,
// 512, 513, 768, 769. Otherwise only the first e % m steps give one block each, odd steps shifted
// by one: e 3 gives 0, 257, 512.
void DieSorting2(const QuickSortingInput& in, QuickSortingList* out) {
  out->lines.push_back("QuickSortingMode: Die Sorting 2");
  out->lines.push_back(
      Format("TestMethod:%ld NumberOfBlocks:%ld", in.die_sorting_method, in.die_sorting_blocks));
  const uint32_t m = in.die_sorting_method;
  if (m == 0) return Fail(out, "die sorting 2 test method is 0");
  const Zones zones = ZonesOf(in.table_blocks);
  const uint32_t step = zones.size / m;
  const uint32_t e = in.die_sorting_blocks;
  const bool single = e % m != 0;
  const uint32_t steps = single ? e % m : m;
  const uint32_t per_step = single ? 1 : e / m;
  for (uint32_t z = 0; z < zones.count; ++z) {
    for (uint32_t i = 0; i < steps; ++i) {
      // The fixed zone size also holds for a table under 1,024 blocks, because its only zone has z
      // = 0.
      const uint32_t first = z * kZoneBlocks + i * step;
      for (uint32_t k = 0; k < per_step; ++k) {
        const uint32_t block = single ? first + (i % 2) : first + k;
        if (block >= in.table_blocks) break;
        out->blocks.push_back(static_cast<uint16_t>(block));
        out->detail_lines.push_back(Format("Test Zone:%ld BlockNo:%ld ", z, block));
      }
    }
  }
  out->ok = true;
}

void DieSortingQuick(const QuickSortingInput& in, QuickSortingList* out) {
  out->lines.push_back("QuickSortingMode: Die Sorting Quick");
  if (in.number > kQuickDieMaxNumber) {
    out->lines.push_back(Format("Number:%ld > max:%ld", in.number, kQuickDieMaxNumber));
    return Fail(out, "die sorting quick number above 99");
  }
  out->lines.push_back(Format("Number:%ld", in.number));
  // The raised number is also the one reported back: a request for 3 goes on as 8.
  uint32_t number = in.number < kQuickDieMinNumber ? kQuickDieMinNumber : in.number;
  out->number = static_cast<uint16_t>(number);
  const Zones zones = ZonesOf(in.table_blocks);
  uint32_t spacing = in.table_blocks / number;
  // Taking 1 from an even spacing and 2 from an odd one leaves it odd, so multiples of it
  // alternate between odd and even offsets: 1,024 blocks and number 10 give 102, then 101, and
  // blocks 101, 202, 303 up to 1,010.
  const uint32_t less = spacing % 2 == 0 ? 1 : 2;
  // Checked before the subtraction, which would otherwise reach 0 or wrap around as an unsigned
  // value.
  if (spacing <= less) return Fail(out, "die sorting quick spacing is 0 (too few blocks)");
  spacing -= less;
  const uint32_t per_zone = number / zones.count;
  const uint32_t rest = number % zones.count;
  for (uint32_t z = 0; z < zones.count; ++z) {
    for (uint32_t i = 1; i <= per_zone; ++i) {
      const uint32_t block = z * kZoneBlocks + i * spacing;
      if (block < in.table_blocks) out->blocks.push_back(static_cast<uint16_t>(block));
    }
    // The last zone takes what the division left over, counting down from just below its last
    // regular block. With 2,048 blocks and number 9 the spacing is 225 and each zone gets 4; the
    // ninth block is 1,024 + 900 - 1 = 1,923.
    if (z + 1 == zones.count) {
      for (uint32_t i = 1; i <= rest; ++i) {
        const uint32_t block = z * kZoneBlocks + spacing * per_zone - i;
        if (block < in.table_blocks) out->blocks.push_back(static_cast<uint16_t>(block));
      }
    }
  }
  out->ok = true;
}

}  // namespace

QuickSortingList MakeQuickSortingList(const QuickSortingInput& in) {
  QuickSortingList out;
  out.number = in.number;
  out.lines.push_back(Format("StartBlock:%ld Number:%ld", in.start_block, in.number));
  // Modes 4 and 6 choose their blocks without the start block or number, so they skip this check.
  // Modes 2 and 5 depend on it: their table_blocks - start_block would wrap if the start were past
  // the table.
  if (in.mode != 4 && in.mode != 6 && (in.start_block >= in.table_blocks || in.number == 0)) {
    Fail(&out, "quick sorting start block past the table or number 0");
    return out;
  }
  switch (in.mode) {
    case 0:
    case 8:
    case 9:
      if (in.mode == 0) out.lines.push_back("QuickSortingMode:Normal");
      ListRun(&out, in.start_block, in.number, 1, in.table_blocks);
      out.ok = true;
      break;
    case 10:
    case 11:
      // One block is listed whatever number was asked for, so the count is set to match it.
      out.number = 1;
      ListRun(&out, in.start_block, 1, 1, in.table_blocks);
      out.ok = true;
      break;
    case 1:
      out.lines.push_back("QuickSortingMode:Interval 1");
      ListRun(&out, in.start_block, in.number, 2, in.table_blocks);
      out.ok = true;
      break;
    case 2: {
      const uint32_t pairs = in.number / 2u;
      // Same spacing as DieSorting1. The rounded-down length can add a pair: 1,003 blocks from 0
      // with number 10 give length 200 and a sixth pair at 1,000, 1,001.
      const uint32_t length = pairs == 0 ? 0 : (in.table_blocks - in.start_block) / pairs;
      out.lines.push_back(Format("QuickSortingMode:Interval Lenght:%ld", length));
      if (length == 0) {
        Fail(&out, "quick sorting interval is 0");
        break;
      }
      for (uint32_t block = in.start_block; block < in.table_blocks; block += length) {
        out.blocks.push_back(static_cast<uint16_t>(block));
        if (block + 1 < in.table_blocks) out.blocks.push_back(static_cast<uint16_t>(block + 1));
      }
      // The count follows the list actually made, 12 in the case of 1,003 blocks, not the 10
      // requested.
      out.number = static_cast<uint16_t>(out.blocks.size());
      out.ok = true;
      break;
    }
    case 3:
      out.lines.push_back("QuickSortingMode: Read Only");
      AllBlocks(&out, in.table_blocks);
      out.read_only = true;
      out.ok = true;
      break;
    case 4:
      out.lines.push_back("QuickSortingMode: Partial Block");
      out.lines.push_back(Format("Number:%ld", in.partial_pages));
      AllBlocks(&out, in.table_blocks);
      // ok is set as well, so a caller has to test this flag separately.
      out.needs_partial_page_table = true;
      out.ok = true;
      break;
    case 5:
      DieSorting1(in, &out);
      break;
    case 6:
      DieSorting2(in, &out);
      break;
    case 7:
      DieSortingQuick(in, &out);
      break;
    case 12:
      if (in.host_list == nullptr) {
        Fail(&out, "quick sorting mode 12 without a block list");
        break;
      }
      // The host's order and any duplicates are kept. One entry past the table fails the whole
      // list, and `host_list` must hold at least `number` entries.
      for (uint32_t k = 0; k < in.number; ++k) {
        if (in.host_list[k] >= in.table_blocks) {
          Fail(&out, Format("listed block %ld at %ld is past the table", in.host_list[k], k));
          return out;
        }
        out.blocks.push_back(in.host_list[k]);
      }
      out.ok = true;
      break;
    default:
      Fail(&out, Format("quick sorting mode %ld is not known", in.mode));
      break;
  }
  return out;
}

}  // namespace sorting
