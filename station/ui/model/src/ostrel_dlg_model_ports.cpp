// The port table and the clicks on a port's button and status edit.
#include <cstring>
#include <vector>

#include "station/settings/flash_ini_database.h"
#include "station/ui/device_creation.h"
#include "station/ui/ostrel_dlg_model.h"
#include "text_contains.h"
#include "ze_api.h"

namespace station::ui {

using station::port::CMPDevice;

namespace {

// Context for MatchedIdsToBuffer. The database pointer must be set before the call, as the
// callback dereferences it without a check.
struct IdMapRequest {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kIdMapBufferSize, 0);
  const station::CFlashIniDatabase* database = nullptr;
};

// The database-matched ID texts of the device map, counts in the buffer's last three bytes.
void MatchedIdsToBuffer(const ZeDeviceMap* map, void* context) {
  auto* request = static_cast<IdMapRequest*>(context);
  // Returning here leaves the buffer zero-filled, so the caller still gets one of full size.
  if (map == nullptr || map->map == nullptr || request == nullptr) return;
  // MatchFlashIds takes these by address, so it works on copies and the const map stays unchanged.
  uint8_t channels = map->channels;
  uint8_t ces = map->banks;
  uint8_t length = map->third;
  char* text = reinterpret_cast<char*>(request->buffer.data());
  MatchFlashIds(&channels, &ces, &length, map->map, text, *request->database);
}

}  // namespace

// With honour_lock false the table follows the configured hub type even when LockHubOrder is set.
void COstrelDlgModel::FillPortTable(station::UsbPortTable* table, bool honour_lock) {
  if (honour_lock && app_.Values().LockHubOrder != 0) {
    hubs_.FillPortTableByRootHub30(table, kPortCount);
  } else {
    hubs_.FillPortTableForHubType(app_.ConfigHubType(), table, kPortCount);
  }
}

// Remembers the port for OnMenuCommand; an index out of range keeps the earlier choice.
void COstrelDlgModel::OnStatusEditClick(uint32_t port) {
  if (port < kPortCount) popup_port_ = port;
}

// Without a device, only a port the table marks valid offers a menu, with ID reading as its sole
// entry. With one, ctrl is tested first, so it wins when shift is held too.
void COstrelDlgModel::OnPortButton(uint32_t port, bool ctrl, bool shift) {
  if (port >= kPortCount) return;
  station::UsbPortTable table;
  FillPortTable(&table, false);
  CMPDevice* device = ports_[port].device.get();
  if (device == nullptr) {
    if (table[port].valid == 0) return;
    // Set before the menu is shown, because the command that comes back carries no port number.
    popup_port_ = port;
    host_.ShowPopupMenu(
        {kMenuReadIdOnly, port, {{kCommandReadIdOnly, Text(station::IDS_READ_ID), true}}});
    return;
  }
  if (ctrl) {
    StartDevice(port);
  } else if (shift) {
    ShowDeviceIdMap(port);
  } else {
    popup_port_ = port;
    PopupDeviceMenu(port);
  }
}

// Dereferences the port's device without a check, so the caller must have made sure it exists, as
// OnPortButton does.
void COstrelDlgModel::PopupDeviceMenu(uint32_t port) {
  const CMPDevice& device = *ports_[port].device;
  const auto* flash = const_cast<CMPDevice&>(device).GetFlashInfo();
  // strnlen stops at the field's size, so a field filled to its last byte without a terminator is
  // not read past its end.
  const std::string flash_id(flash->flashId, strnlen(flash->flashId, sizeof flash->flashId));
  const std::string vendor(flash->vendor, strnlen(flash->vendor, sizeof flash->vendor));
  PopupMenu menu{kMenuDevice, port, {}};
  menu.items.push_back({kCommandStart, Text(station::IDS_START), true});
  menu.items.push_back({kCommandStop, Text(station::IDS_STOP), false});
  menu.items.push_back({kCommandReadId, Text(station::IDS_READ_ID), true});
  if (app_.Values().VendorIndex == 10 && ContainsText(app_.Values().title, "170")) {
    menu.items.push_back({kCommandReadInfo, Text(station::IDS_READ_INFO), true});
  }
  menu.items.push_back({kCommandReadParameter, Text(station::IDS_READ_PARAMETER),
                        vendor == "Micron" || vendor == "Intel"});
  if (flash_id.empty()) menu.items[3].enabled = false;
  host_.ShowPopupMenu(menu);
}

// Acts on popup_port_, so a click on another port before the command arrives changes its target.
void COstrelDlgModel::OnMenuCommand(uint32_t command) {
  switch (command) {
    case kCommandStart:
      StartDevice(popup_port_);
      break;
    case kCommandReadId:
    case kCommandReadIdOnly:
      OnReadId();
      break;
    case kCommandReadInfo:
      OnReadInfo();
      break;
    case kCommandReadParameter:
      OnReadParameter();
      break;
    default:
      break;  // "Stop" of the device menu has no command
  }
}

// The database is loaded anew on each call, so edits to the file take effect without a restart. It
// and the request are locals, so GetDeviceMapEx has to finish with the callback before it returns.
std::vector<uint8_t> COstrelDlgModel::MatchedIdMap(CMPDevice& device) {
  station::CFlashIniDatabase database;
  database.Load((app_.ProgramFolder() + "FlashDatabase.ini").c_str());
  IdMapRequest request;
  request.database = &database;
  device.GetDeviceMapEx(MatchedIdsToBuffer, &request);
  // A member of a local is not moved implicitly on return; std::move avoids copying the whole
  // buffer.
  return std::move(request.buffer);
}

// The port must have a device; OnPortButton checks that before calling.
void COstrelDlgModel::ShowDeviceIdMap(uint32_t port) {
  host_.ShowPortList(port, MatchedIdMap(*ports_[port].device));
}

}  // namespace station::ui
