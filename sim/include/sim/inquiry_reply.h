#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/api.h"
#include "sim/controller_state.h"
#include "sim/drive_config.h"
#include "sim/module_image.h"
#include "vendor_functions.h"

namespace sim {

// The module list reply of the INQU inquiry, field by field.
struct InquiryReply {
  std::array<uint8_t, 4> id{};
  uint8_t byte_2 = 0;
  std::vector<std::string> tags;  // four characters each; the i-th answers at index i
  std::string vendor;             // the eight vendor bytes as sent, padding included
  std::string model;
  std::string trailing;
  bool operator==(const InquiryReply&) const = default;
};

inline constexpr size_t kInquiryReplySize = 512;
using InquiryReplyBytes = std::array<uint8_t, kInquiryReplySize>;

// Lays the reply out: id 0, id 1, byte 2, id 2, id 3, N, N tags, 8 vendor bytes (blank-padded),
// L, model, M, trailing, zero fill. False with a reason when a field does not fit.
SIM_API bool EncodeInquiryReply(const InquiryReply& reply, InquiryReplyBytes* bytes,
                                std::string* reason);

// Block byte 8 of the inquiry names the reply form: 1 the module list form the program side
// reads (identification, N, the tags and the 8 vendor bytes, zeros after them), 2 the whole
// reply the device library reads. Any other value gets the whole reply too.
enum class InquiryForm : uint8_t {
  kModuleList = vendor::inqu::kModuleListReply,
  kWhole = vendor::inqu::kExtendedReply
};
inline constexpr size_t kInquiryFormByte = 8;
SIM_API InquiryForm InquiryFormOf(uint8_t byte_8);
// The reply in a form; false with a reason when a field does not fit.
SIM_API bool EncodeInquiryReply(const InquiryReply& reply, InquiryForm form,
                                InquiryReplyBytes* bytes, std::string* reason);

// Reads a reply of any length; false with a reason when a field runs past its end.
SIM_API bool DecodeInquiryReply(std::span<const uint8_t> bytes, InquiryReply* reply,
                                std::string* reason);

// The tags that the inquiry reports in a state: the state's own list, then the configuration's
// extra tags.
SIM_API std::vector<std::string> ModuleListOf(const DriveConfig& config, ControllerState state);
// The same for a controller with these execute modules: in the execute-firmware state a started
// module's tags replace the state's own list.
SIM_API std::vector<std::string> ModuleListOf(const DriveConfig& config, ControllerState state,
                                              const ExecuteModules& execute);

// The reply that a drive with this configuration gives in this state.
SIM_API InquiryReply InquiryReplyOf(const DriveConfig& config, ControllerState state);
SIM_API InquiryReply InquiryReplyOf(const DriveConfig& config, ControllerState state,
                                    const ExecuteModules& execute);

}  // namespace sim
