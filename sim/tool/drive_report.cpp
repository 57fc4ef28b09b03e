#include "drive_report.h"

#include <sstream>
#include <utility>

namespace simdrive {

namespace {

std::string Hex(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string Bytes(const std::array<uint8_t, 4>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += (text.empty() ? "" : " ") + Hex(byte);
  return text;
}

std::string Quoted(const std::string& text) {
  return '"' + text + '"';
}

std::string TagList(const std::vector<std::string>& tags) {
  if (tags.empty()) return "(none)";
  std::string text;
  for (size_t i = 0; i < tags.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(i) + ' ' + tags[i];
  }
  return text;
}

}  // namespace

std::string DescribeDrive(const std::string& folder, const sim::DriveConfig& config,
                          const sim::DriveState* state, const std::string& state_problem) {
  std::ostringstream out;
  const sim::FlashGeometry& flash = config.flash;
  out << "drive folder:      " << folder << '\n'
      << "model:             " << Quoted(config.model) << '\n'
      << "vendor:            " << Quoted(config.vendor) << '\n'
      << "identification:    " << Bytes(config.id) << '\n'
      << "reply byte 2:      " << Hex(config.reply_byte_2) << '\n'
      << "trailing text:     " << Quoted(config.trailing) << '\n'
      << "initial state:     " << sim::ControllerStateName(config.initial_state) << '\n'
      << "firmware on flash: " << (config.firmware_on_flash ? "yes" : "no") << '\n'
      << "extra modules:     " << (config.extra_modules.empty() ? std::string("(none)") : "");
  for (size_t i = 0; i < config.extra_modules.size(); ++i) {
    out << (i == 0 ? "" : " ") << config.extra_modules[i];
  }
  out << '\n'
      << "NFTL version:      " << Bytes(config.nftl_version) << '\n'
      << "flash:             " << flash.channels << " channel(s), " << flash.chip_enables
      << " chip enable(s), " << flash.dies << " die(s), " << flash.planes << " plane(s), "
      << flash.blocks << " blocks of " << flash.pages_per_block << " pages, " << flash.page_size
      << " + " << flash.spare_size << " bytes a page\n"
      << "trace:             " << (config.trace ? "on (trace.log)" : "off") << '\n';
  out << "faults:" << (config.faults.empty() ? "            (none)" : "") << '\n';
  for (size_t i = 0; i < config.faults.size(); ++i) {
    out << "  " << i + 1 << ": " << sim::FormatFaultRule(config.faults[i]);
    if (state != nullptr && i < state->faults.size()) {
      out << "  (seen " << state->faults[i].seen << ", fired " << state->faults[i].fired << ')';
    }
    out << '\n';
  }
  if (state == nullptr) {
    out << "state:             unknown: " << state_problem << '\n';
    return out.str();
  }
  out << "state:             " << sim::ControllerStateName(state->controller_state) << '\n'
      << "module list:       "
      << TagList(sim::ModuleListOf(config, state->controller_state, state->execute)) << '\n';
  for (const auto& [label, module] : {std::pair{"downloaded module: ", &state->execute.downloaded},
                                      std::pair{"started module:    ", &state->execute.started}}) {
    if (!*module) continue;
    out << label << "version " << (*module)->version << ", " << (*module)->length
        << " bytes, offers";
    for (const std::string& tag : (*module)->tags) out << ' ' << tag;
    out << '\n';
  }
  return out.str();
}

std::string DescribeInquiry(const sim::InquiryReply& reply) {
  std::ostringstream out;
  out << "identification: " << Bytes(reply.id) << '\n'
      << "reply byte 2:   " << Hex(reply.byte_2) << '\n'
      << "modules (" << reply.tags.size() << "):    " << TagList(reply.tags) << '\n'
      << "vendor:         " << Quoted(reply.vendor) << '\n'
      << "model:          " << Quoted(reply.model) << '\n'
      << "trailing text:  " << Quoted(reply.trailing) << '\n';
  return out.str();
}

}  // namespace simdrive
