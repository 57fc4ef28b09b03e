// The production run's records as a caller hands them over: the checks, the normalisation, the
// AdvSetting numbers and the bounded texts, for any bytes in ZeMpParameters, ZeDeviceInfo and
// ZeSortingOptions. Byte 0 bit 0 writes an AdvSetting text of five numbers from the input.
// Invariants: every text stays inside its field (and at most the stated characters); numbers
// count only after the access number; a text of five numbers reads back as those numbers;
// normalising twice changes nothing more than normalising once.
#include <cstdio>
#include <cstring>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "records/mp_record_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t flags = input.U8();
  ZeMpParameters parameters;
  ZeDeviceInfo info;
  ZeSortingOptions options;
  auto fill = [&input](void* record, size_t bytes) {
    std::span<const uint8_t> part = input.Take(bytes);
    std::memset(record, 0, bytes);
    std::memcpy(record, part.data(), part.size());
  };
  fill(&parameters, sizeof parameters);
  fill(&info, sizeof info);
  fill(&options, sizeof options);
  parameters.sorting_options = flags & 2 ? &options : nullptr;

  std::array<int32_t, 5> written{};
  if (flags & 1) {
    written[0] = ze::kAdvSettingsAccessNumber;
    for (size_t i = 1; i < written.size(); ++i) written[i] = static_cast<int32_t>(input.U32());
    std::snprintf(parameters.adv_setting, sizeof parameters.adv_setting, "%d,%d,%d,%d,%d",
                  written[0], written[1], written[2], written[3], written[4]);
  }

  const ze::MpRecordProblem problem = ze::CheckMpRecords(&parameters, &info);
  FUZZ_CHECK(ze::MpRecordProblemText(problem) != nullptr);
  FUZZ_CHECK(ze::CheckMpRecords(nullptr, &info) == ze::MpRecordProblem::kNoParameters);

  FUZZ_CHECK(ze::FlashIdText(parameters).size() <= sizeof parameters.flash_id);
  FUZZ_CHECK(ze::AdvSettingText(parameters).size() <= sizeof parameters.adv_setting);
  FUZZ_CHECK(ze::DeviceInfoText(info.first_text).size() <= 31);
  FUZZ_CHECK(ze::DeviceInfoText(info.serial_text).size() <= 31);
  FUZZ_CHECK(ze::FirmwareNameText(info).size() <= 16);
  FUZZ_CHECK(ze::VendorText(info).size() <= 8);

  const ze::AdvSettings adv = ze::ParseAdvSettings(parameters);
  if (adv.values[0] != ze::kAdvSettingsAccessNumber) {
    FUZZ_CHECK(adv.values == (std::array<int32_t, 5>{}));
  }
  if (flags & 1) FUZZ_CHECK(adv.values == written);

  ze::NormaliseMpParameters(parameters, parameters.sorting_options);
  ZeMpParameters once = parameters;
  ZeSortingOptions options_once = options;
  ze::NormaliseMpParameters(parameters, parameters.sorting_options);
  FUZZ_CHECK(std::memcmp(&once, &parameters, sizeof parameters) == 0);
  FUZZ_CHECK(std::memcmp(&options_once, &options, sizeof options) == 0);
  return 0;
}
