// Finds the maker's drives of a station the way the operator window does (port manager: scan,
// probe, fill in the configured port order), lists them by operator port, then opens and
// identifies each through the device library.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "platform/usb_topology.h"
#include "sim/platform_backends.h"
#include "station/device/hub_manager.h"
#include "ze_api.h"

namespace {

const char* KindName(uint8_t kind) {
  return kind == station::kStorageKindCdRom ? "cdrom" : "disk";
}

std::string Text(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; text != nullptr && i < length; ++i) {
    char c = text[i];
    out += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return out;
}

// Opens the drive through the device library and prints what it identifies; false when the
// drive cannot be opened or its inquiry fails. A drive that no device class serves is a finding,
// not a failure.
bool Identify(const station::UsbPortRecord& record) {
  HANDLE drive = platform::OpenDrive(record.device_path.c_str());
  if (drive == nullptr) {
    std::printf("      cannot open the drive (error %u)\n", platform::GetLastError());
    return false;
  }
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive);
  if (handle == nullptr) handle = ZE_OpenDevice(drive);
  bool ok = true;
  if (handle == nullptr) {
    std::printf("      no device class of the device library serves this drive\n");
  } else {
    ZeInquiryInfo info{};
    ok = ZE_Inquiry(handle, &info) != 0;
    if (ok) {
      std::printf("      vendor \"%s\" model \"%s\" trailing \"%s\" id %02X %02X %02X %02X\n",
                  Text(info.vendor, info.vendor_length).c_str(),
                  Text(info.model, info.model_length).c_str(),
                  Text(info.trailing, info.trailing_length).c_str(), info.id[0], info.id[1],
                  info.id[2], info.id[3]);
    } else {
      std::printf("      inquiry failed (error 0x%08X)\n", ZE_GetLastError(handle));
    }
    ZE_CloseDevice(handle);
  }
  platform::CloseDrive(drive);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  sim::RegisterPlatformBackends();
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr,
                 "usage: portscan <station folder> [ConfigHubType 0..5]\n"
                 "  lists the maker's drives of a simulated station by operator port and\n"
                 "  identifies each; the hub and port map is <station folder>/port.dat\n");
    return 2;
  }
  const std::string folder = argv[1];
  uint32_t hub_type = 0;
  if (argc == 3) {
    char* end = nullptr;
    unsigned long value = std::strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || value >= station::kConfigHubTypeCount) {
      std::fprintf(stderr, "portscan: ConfigHubType is 0 to 5\n");
      return 2;
    }
    hub_type = static_cast<uint32_t>(value);
  }
  if (!platform::SelectUsbTopology("sim:" + folder)) {
    std::fprintf(stderr, "portscan: no simulated station in %s (error %u)\n", folder.c_str(),
                 platform::GetLastError());
    return 1;
  }

  station::CHubManager manager;
  manager.OpenConfig(folder + "/port.dat");
  manager.Refresh();
  manager.FindProductionDevices();
  station::UsbPortTable table;
  const uint32_t filled =
      manager.FillPortTableForHubType(hub_type, &table, station::kUsbPortTableSlots);
  std::printf("%zu of the maker's drives found, %u in the port table (ConfigHubType %u)\n",
              manager.ProductionPorts().size(), filled, hub_type);

  int failures = 0;
  for (size_t slot = 0; slot < table.size(); ++slot) {
    const station::UsbPortRecord& record = table[slot];
    if (record.valid == 0) continue;
    std::printf("port %2zu  trace %-10s  hub %u port %u  %s  %s\n", slot + 1,
                record.port_trace.c_str(), record.hub_number, record.connection_index,
                KindName(record.storage_kind), record.device_path.c_str());
    std::printf("      modules \"%s\" (status %u)\n",
                Text(record.module_list_text.data(), record.module_list_text.size()).c_str(),
                record.inquiry_status);
    if (!Identify(record)) ++failures;
  }
  if (!manager.SaveConfig()) {
    std::fprintf(stderr, "portscan: cannot save %s\n", manager.GetConfigPath().c_str());
    ++failures;
  }
  return failures == 0 && filled > 0 ? 0 : 1;
}
