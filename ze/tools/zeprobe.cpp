// Opens drives through the device library and tells what it found: the controller kind, the
// class that serves it, the identification and where each firmware command module answers.
#include <cstdio>
#include <memory>
#include <string>

#include "device.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "sim/platform_backends.h"
#include "ze_api.h"
#include "ze_handle.h"

namespace {

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '.';
  return out;
}

void PrintModules(const ze::CZeDevice& device) {
  std::printf("  modules:");
  for (const char* tag : {"INQU", "EXEC", "TEPF", "NAND", "NFTL"}) {
    uint8_t index = 0;
    if (device.GetModuleIndex(reinterpret_cast<const uint8_t*>(tag), &index)) {
      std::printf(" %s@%u", tag, index);
    }
  }
  std::printf("\n");
}

bool Probe(const char* path) {
  std::printf("%s\n", path);
  HANDLE drive = platform::OpenDrive(path);
  if (drive == nullptr) {
    std::printf("  cannot open the drive (error %u)\n", platform::GetLastError());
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
    // maker's.
    std::printf("  no device class serves this drive\n");
  } else {
    ZeInquiryInfo info{};
    ok = ZE_Inquiry(handle, &info) != 0;
    const ze::CZeDevice& device = *ze::DeviceOf(handle);
    const ze::Identification& id = device.identification();
    std::printf("  opened with %s: controller kind %u\n", opened_with,
                static_cast<unsigned>(device.kind()));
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
  sim::RegisterPlatformBackends();
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: zeprobe <drive path>...  (a drive path is sim:<folder> or /dev/sg*)\n");
    return 2;
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) failures += Probe(argv[i]) ? 0 : 1;
  return failures == 0 ? 0 : 1;
}
