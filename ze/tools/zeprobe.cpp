// Opens drives through the device library and tells what it found: the controller kind, the
// class that serves it, the identification and where each firmware command module answers.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "device/device.h"
#include "device/device_factory.h"
#include "exports/ze_handle.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "sim/platform_backends.h"
#include "support/error_text.h"
#include "ze_api.h"

namespace {

constexpr const char* kUsage =
    "usage: zeprobe <drive path>...\n"
    "       zeprobe --help\n"
    "\n"
    "Opens each drive through the device library (production class first, then the normal\n"
    "class) and tells what it found: the controller kind, the export that opened it, the\n"
    "identification of the inquiry and the module index at which each firmware command module\n"
    "answers. A drive the library serves no class for is explained, not counted as a failure.\n"
    "\n"
    "A drive path is sim:<folder> (a simulated drive) or /dev/sg<n> (a real drive).\n"
    "\n"
    "Exit status: 0 when every drive was probed, 1 when a drive could not be opened or did not\n"
    "answer, 2 for a usage error.\n";

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '.';
  return out;
}

std::string KindText(ze::ControllerKind kind) {
  return std::to_string(static_cast<unsigned>(kind)) + " (" + ze::KindName(kind) + ")";
}

void PrintModules(const ze::CZeDevice& device) {
  std::printf("  module indexes:");
  for (const char* tag : {"INQU", "EXEC", "TEPF", "NAND", "NFTL"}) {
    uint8_t index = 0;
    if (device.GetModuleIndex(reinterpret_cast<const uint8_t*>(tag), &index)) {
      std::printf(" %s@%u", tag, index);
    }
  }
  std::printf("\n");
}

// The kinds for which `make` gives a device class.
void PrintServedKinds(const char* export_name,
                      std::unique_ptr<ze::CZeDevice> (*make)(ze::ControllerKind, HANDLE)) {
  std::printf("  %s serves kinds", export_name);
  for (unsigned k = 0; k <= static_cast<unsigned>(ze::ControllerKind::kZe170); ++k) {
    const auto kind = static_cast<ze::ControllerKind>(k);
    if (make(kind, nullptr)) std::printf(" %s", KindText(kind).c_str());
  }
  std::printf("\n");
}

// Why neither open export gave a handle: the inquiry that the opens run, once more, and what
// its answer means for the classes of the library. False when the drive did not answer.
bool ExplainRefusal(HANDLE drive) {
  ze::CZeInquiry probe(drive);
  if (!probe.InquireWithRetry()) {
    if (probe.last_error() != 0) {
      // It answered, but is not the maker's drive.
      std::printf("  not opened: %s\n", ze::LibraryErrorLine(probe.last_error()).c_str());
      return true;
    }
    const uint32_t os_error = platform::GetLastError();
    std::printf("  not opened: the drive does not answer the inquiry (%s)\n",
                os_error != 0 ? ze::SystemErrorLine(os_error).c_str()
                              : "its replies were refused, with no operating-system error");
    return false;
  }
  const ze::ControllerKind kind = probe.kind();
  const std::string model = Printable(probe.identification().model);
  std::printf("  not opened: model \"%s\" is controller kind %s\n", model.c_str(),
              KindText(kind).c_str());
  if (kind == ze::ControllerKind::kUnknown) {
    if (model.starts_with("ZE130") || model.starts_with("ZE150")) {
      std::printf(
          "  ZE130 and ZE150 are known models that map to kind 0: the device library has no\n"
          "  device class for them, so neither open export serves them\n");
    } else {
      std::printf("  the model text names no controller this library knows\n");
    }
  } else {
    std::printf("  the library has no device class for kind %s\n", KindText(kind).c_str());
  }
  PrintServedKinds("ZE_OpenDowngradeDevice", ze::MakeProductionDevice);
  PrintServedKinds("ZE_OpenDevice", ze::MakeNormalDevice);
  return true;
}

bool Probe(const char* path) {
  std::printf("%s\n", path);
  HANDLE drive = platform::OpenDrive(path);
  if (drive == nullptr) {
    std::printf("  cannot open the drive: %s\n",
                ze::OpenFailureLine(platform::GetLastError(), platform::LastErrorReason()).c_str());
    // A simulated drive's folder given without its prefix is taken for a real device.
    std::error_code ignored;
    if (std::string_view(path).substr(0, 4) != "sim:" &&
        std::filesystem::exists(std::filesystem::path(path) / "drive.ini", ignored)) {
      std::printf("  %s holds a simulated drive: name it sim:%s\n", path, path);
    }
    return false;
  }
  const char* opened_with = "ZE_OpenDowngradeDevice";
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive);
  if (handle == nullptr) {
    opened_with = "ZE_OpenDevice";
    handle = ZE_OpenDevice(drive);
  }
  bool ok = true;
  if (handle == nullptr) {
    // A finding, not a failure of the probe: the kind has no class, or the drive is not the
    // maker's. A drive that does not answer is a failure.
    ok = ExplainRefusal(drive);
  } else {
    ZeInquiryInfo info{};
    ok = ZE_Inquiry(handle, &info) != 0;
    const std::shared_ptr<ze::CZeDevice> held = ze::DeviceOf(handle);
    const ze::CZeDevice& device = *held;
    const ze::Identification& id = device.identification();
    std::printf("  opened with %s: controller kind %s\n", opened_with,
                KindText(device.kind()).c_str());
    if (!ok) {
      const uint32_t code = ZE_GetLastError(handle);
      const uint32_t os_error = platform::GetLastError();
      std::printf("  the inquiry failed: %s\n", code != 0 ? ze::LibraryErrorLine(code).c_str()
                                                : os_error != 0
                                                    ? ze::SystemErrorLine(os_error).c_str()
                                                    : "the drive refused it, with no error code");
    }
    std::printf("  vendor \"%s\" model \"%s\" trailing \"%s\" id %02X %02X %02X %02X\n",
                Printable(id.vendor).c_str(), Printable(id.model).c_str(),
                Printable(id.trailing).c_str(), id.id[0], id.id[1], id.id[2], id.id[3]);
    PrintModules(device);
    ZE_CloseDevice(handle);
  }
  platform::CloseDrive(drive);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  sim::RegisterPlatformBackends();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A drive path never starts with "-": such an argument is a mistyped option.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "zeprobe: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) failures += Probe(argv[i]) ? 0 : 1;
  return failures == 0 ? 0 : 1;
}
