// The partition step's plan over the partition manager's table and capability byte as a drive
// answers them, and any partition settings. Invariants: a plan is refused or fits the drive
// (its areas and the reserved sectors within the total, in sectors of 512 bytes); a protected
// area comes with a key, the CD-ROM area only with the auto-run mode; the record is 1024 bytes
// whatever the media byte.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "station/port/partition_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const std::span<const uint8_t> reply = input.Take(12);
  uint8_t table_bytes[12] = {};
  std::copy(reply.begin(), reply.end(), table_bytes);
  station::port::PmTableValues table{platform::GetBe32(&table_bytes[0]),
                                     platform::GetBe32(&table_bytes[4]),
                                     platform::GetBe32(&table_bytes[8])};
  const uint8_t capability = input.U8();
  station::CPartitionSetting settings;
  settings.MediaType = static_cast<int8_t>(input.U8());
  settings.bEnableSecondPatition = input.U8() % 3;
  settings.SecurityRatio = static_cast<int32_t>(input.U32());
  settings.bWriteProtect = input.U8() % 3;
  settings.bWriteProtect2 = input.U8() % 3;
  settings.FormatType = static_cast<int8_t>(input.U8());
  settings.FormatType2 = static_cast<int8_t>(input.U8());
  settings.Password.assign(input.U8() % 20, 'p');
  const uint64_t image_bytes = input.U32() | uint64_t{input.U32()} << 32;

  station::port::PartitionPlan plan;
  const station::port::PlanRefusal refusal =
      station::port::PlanPartitions(table, capability, settings, image_bytes, &plan);
  FUZZ_CHECK(std::string(station::port::PlanRefusalText(refusal)).size() > 0);
  if (refusal == station::port::PlanRefusal::kNone) {
    const uint64_t total = static_cast<uint32_t>(table.last_sector + 1);
    uint64_t used = 2 * uint64_t{table.unit};
    FUZZ_CHECK(plan.entries.size() >= 2 && plan.entries.size() <= 4);
    FUZZ_CHECK(plan.entries[0].type == 0 && plan.entries[0].size == 1);
    for (size_t i = 2; i < plan.entries.size(); ++i) used += plan.entries[i].size;
    FUZZ_CHECK(used <= total);
    FUZZ_CHECK(plan.has_protected == !plan.key_text.empty());
    FUZZ_CHECK(plan.cd_sectors == 0 || settings.MediaType == station::port::kMediaAutoRun);
  }
  FUZZ_CHECK(station::port::BuildPmConfigurationRecord(capability).size() == 1024);
  return 0;
}
