/*
 * Makes and shows simulated stations and plugs their drives in and out. For create, the command
 * line becomes a layout with one drive configuration per flash choice, the library writes the
 * folder, and then the small simulated part may be added to the folder's part database; that order
 * matters, because the last step edits files the second one put there. For show, the loaded
 * station is printed as a tree, from the controllers down through the hubs. Refused command lines
 * end with status 2, failures of the work itself with 1.
 */
#include "station_command.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "create_options.h"
#include "flash_preset.h"
#include "platform/profile.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"

namespace simdrive {

namespace {

// std::from_chars takes plain decimal digits here: a sign, a space or 0x is refused, and a number
// above 32 bits comes back as an error. The end test refuses trailing text such as "4x", though
// value may already hold the 4 then, so callers use it on true alone.
bool ParseCount(const std::string& text, uint32_t* value) {
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && problem == std::errc() && end == text.data() + text.size();
}

int Fail(const std::string& message) {
  std::cerr << "simdrive station: " << message << '\n';
  return 1;
}

// A command line the tool cannot take: exit status 2, as every tool of the station.
int UsageError(const std::string& message) {
  Fail(message);
  return 2;
}

// The version is binary-coded decimal, so its bytes are printed in hex: 0x0210 gives "USB 2.10"
// and 0x0300 gives "USB 3.00".
std::string Usb(uint16_t bcd) {
  char text[16];
  std::snprintf(text, sizeof text, "USB %x.%02x", bcd >> 8, bcd & 0xFF);
  return text;
}

std::string Id(uint16_t vendor, uint16_t product) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", vendor, product);
  return text;
}

// Prints one line per port of a controller or hub, and calls itself for a hub with that hub's name
// as the new owner and two more spaces of indent. Hubs and drives hang on their parent by its name
// and a port counted from 1, so the tree is found by searching the station's lists at each port.
void DescribePorts(std::ostringstream& out, const std::string& folder, const sim::Station& station,
                   const std::string& owner, uint32_t ports, const std::string& indent) {
  for (uint32_t p = 1; p <= ports; ++p) {
    out << indent << "port " << p << ": ";
    const sim::StationHub* hub = nullptr;
    for (const sim::StationHub& known : station.hubs) {
      if (known.parent == owner && known.port == p) hub = &known;
    }
    // A hub takes the port: its subtree is printed and the drive lookup below is skipped.
    if (hub != nullptr) {
      out << "hub " << hub->name << " (" << Usb(hub->bcd_usb) << ", "
          << Id(hub->vendor_id, hub->product_id) << ", " << hub->ports << " ports";
      if (!hub->peer.empty()) out << ", peer " << hub->peer;
      if (!hub->enabled) out << ", disabled";
      if (hub->problem != 0) out << ", problem " << hub->problem;
      out << ")\n";
      DescribePorts(out, folder, station, hub->name, hub->ports, indent + "  ");
      continue;
    }
    const sim::StationDrive* drive = sim::FindStationDrive(station, owner, p);
    if (drive == nullptr) {
      out << "(empty)\n";
      continue;
    }
    std::string drive_folder = sim::StationDriveFolder(folder, *drive);
    sim::DriveConfig config;
    sim::DriveState state;
    out << "drive " << drive->folder << " (" << Id(drive->vendor_id, drive->product_id);
    if (!drive->serial.empty()) out << ", serial " << drive->serial;
    if (drive->storage == sim::StationStorage::kCdrom) out << ", CD-ROM";
    // The null error pointer drops the cause. A folder that cannot be loaded is no failure of
    // show: the model is left out, and a missing state is printed as a remark.
    if (sim::LoadDriveConfig(drive_folder, &config, nullptr)) out << ", " << config.model;
    if (sim::LoadDriveState(drive_folder, &state, nullptr)) {
      out << ", " << sim::ControllerStateName(state.controller_state);
    } else {
      out << ", no drive in the folder";
    }
    out << ")" << (drive->plugged ? "" : " unplugged") << '\n';
  }
}

// Ports count from 1 as in the printed tree, so 0 is refused along with text that is no number.
bool ParsePort(const std::string& text, uint32_t* port, std::string* error) {
  if (ParseCount(text, port) && *port >= 1) return true;
  *error = "the port must be a number from 1, not \"" + text + "\"";
  return false;
}

}  // namespace

// Gathers the options, tries the layout, then builds the drive configurations. Because these are
// built after all arguments are read, --state and --model reach them wherever they stand. The
// outputs folder, layout and simulated_part are set at the very end, so a failure leaves them as
// they were and sets error.
bool ParseStationLayout(std::span<const std::string> args, std::string* folder,
                        sim::StationLayout* layout, std::string* error, bool* simulated_part) {
  sim::StationLayout parsed;
  // A station the station programs can produce: the controller they carry firmware for.
  parsed.model = "ZE270";
  std::string target;
  std::string data = DefaultStationData();
  std::string flash;
  std::optional<sim::ControllerState> state;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--state" || arg == "--flash" || arg == "--data") {
      if (i + 1 == args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      if (arg == "--data") {
        // "none" becomes an empty data folder, which RunStationCommand later reads as a station
        // without files to extend.
        data = value == "none" ? std::string() : value;
      } else if (arg == "--flash") {
        flash = value;
      } else if (!(state = sim::ParseControllerState(value))) {
        *error = "--state must be boot, execute, sorting or booted, not \"" + value + "\"";
        return false;
      }
      continue;
    }
    // The three number options share one path through this pointer to the field they set. A null
    // pointer stands for --model or something else, which is why the branch below tests it again
    // to tell the model from a count.
    uint32_t* count = arg == "--hubs"     ? &parsed.hubs
                      : arg == "--ports"  ? &parsed.ports
                      : arg == "--drives" ? &parsed.drives
                                          : nullptr;
    if (arg == "--usb3") {
      parsed.usb3 = true;
    } else if (count != nullptr || arg == "--model") {
      if (i + 1 == args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      if (count == nullptr) {
        if (!CheckModel(value, error)) return false;
        parsed.model = value;
      } else if (!ParseCount(value, count)) {
        *error = arg + " needs a number, not \"" + value + "\"";
        return false;
      }
    } else if (arg.starts_with("--")) {
      *error = "unknown option " + arg;
      return false;
    } else if (target.empty()) {
      target = arg;
    } else {
      *error = "more than one folder given (" + target + ", " + arg + ")";
      return false;
    }
  }
  if (target.empty()) {
    *error = "no folder given";
    return false;
  }
  // Counts that make no station are the command line's fault.
  sim::Station station;
  // A trial run whose station is thrown away. It turns impossible counts into a command line error
  // with status 2 before a folder is created; the same cause found later by CreateStationLayout
  // would end with 1.
  if (!sim::MakeStationLayout(parsed, &station, error)) return false;
  std::vector<std::string> choices;
  // Splits at commas and keeps empty choices. The minimum turns "no comma found" into the end of
  // the text: "A,B" gives A from 0 to 1, then B from 2 to 3, and start 4 ends the loop. "A," gives
  // A and an empty choice, because start 2 still equals the size.
  for (size_t start = 0; !flash.empty() && start <= flash.size();) {
    size_t comma = std::min(flash.find(',', start), flash.size());
    choices.push_back(flash.substr(start, comma - start));
    start = comma + 1;
  }
  // Without a choice every drive carries the simulator's small part, taken from its own file;
  // the station's part database gets it when the station is made.
  const bool simulated = choices.empty();
  if (simulated) choices.emplace_back(kSimulatedPart);
  for (const std::string& choice : choices) {
    // Starts fresh for each choice, so nothing of one flash carries over into the next
    // configuration.
    sim::DriveConfig config;
    config.model = parsed.model;
    // A station's drives guard their partition manager as the station expects.
    config.pm_locked = true;
    if (state) config.initial_state = *state;
    const std::string database = simulated ? SimulatedPartFile() : data + "/FlashDatabase.ini";
    // An empty choice skips the part lookup and keeps the flash a new configuration has: "A,,B"
    // makes three configurations, the middle one with that flash.
    if (!choice.empty() && !ApplyFlashChoice(database, choice, &config, error)) return false;
    parsed.drive_configs.push_back(std::move(config));
  }
  parsed.data_folder = data;
  *folder = target;
  *layout = std::move(parsed);
  // The pointer is optional. Callers that pass one learn that no flash was chosen and that the
  // station's database still needs the simulated part.
  if (simulated_part != nullptr) *simulated_part = simulated;
  return true;
}

// Runs after the station folder exists, since it extends the database inside it. Parts already
// there are left alone by AddPartsToDatabase, so a data folder that has the simulated part keeps
// its own entry.
bool AddSimulatedPart(const std::string& folder, std::string* error) {
  const std::filesystem::path station(folder);
  if (!AddPartsToDatabase(SimulatedPartFile(), (station / "FlashDatabase.ini").string(), error)) {
    return false;
  }
  const std::filesystem::path setting = station / "setting_file" / "setting.dat";
  std::error_code missing;
  // A station without a settings file is accepted and left without one. The error_code overload
  // keeps exists from throwing; a path that cannot be examined counts as absent.
  if (!std::filesystem::exists(setting, missing)) return true;
  // Sorting by blocks: the small part's run then takes seconds (a normal scan takes minutes).
  if (!platform::WritePrivateProfileString("Setting", "SortingMode", "1",
                                           setting.string().c_str())) {
    *error = "cannot write SortingMode into " + setting.string();
    return false;
  }
  return true;
}

// Counts the drives for the heading, then walks the controllers. A controller's name is the first
// owner handed to DescribePorts, which reaches the hubs and drives below it from there.
std::string DescribeStation(const std::string& folder, const sim::Station& station) {
  std::ostringstream out;
  size_t plugged = 0;
  for (const sim::StationDrive& drive : station.drives) plugged += drive.plugged ? 1 : 0;
  out << "station folder: " << folder << '\n'
      << "new drives:     " << station.model << '\n'
      << "drives:         " << plugged << " plugged, " << station.drives.size() - plugged
      << " unplugged\n";
  for (const sim::StationController& controller : station.controllers) {
    out << "controller " << controller.name << ": "
        << (controller.usb3 ? "USB 3.0 root hub" : "USB 2.0 root hub") << ", " << controller.ports
        << " ports";
    if (controller.usb3) {
      // A USB 3.0 controller's ports are printed as two halves: with 8 ports, 1-4 are the USB 2.0
      // lanes and 5-8 the USB 3.0 lanes.
      out << " (1-" << controller.ports / 2 << " USB 2.0 lanes, " << controller.ports / 2 + 1 << "-"
          << controller.ports << " USB 3.0 lanes)";
    }
    out << '\n';
    DescribePorts(out, folder, station, controller.name, controller.ports, "  ");
  }
  return out.str();
}

// Gets the arguments after the word station, so the first one is the station command. Help is
// tested ahead of the commands, so --help in any place prints the usage and changes nothing.
int RunStationCommand(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(std::string("no station command given\n") + kStationUsage);
  const bool help =
      args.front() == "help" || std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg == "--help" || arg == "-h";
      });
  if (help) {
    std::cout << "usage:\n" << kStationUsage;
    return 0;
  }
  const std::string& command = args.front();
  std::vector<std::string> rest(args.begin() + 1, args.end());
  std::string error;
  if (command == "create") {
    std::string folder;
    sim::StationLayout layout;
    bool simulated_part = false;
    if (!ParseStationLayout(rest, &folder, &layout, &error, &simulated_part)) {
      return UsageError(error + "\n" + kStationUsage);
    }
    if (!sim::CreateStationLayout(folder, layout, &error)) return Fail(error);
    // Skipped when --flash named the parts, and for --data none, where no data folder is given to
    // take a database from.
    if (simulated_part && !layout.data_folder.empty() && !AddSimulatedPart(folder, &error)) {
      return Fail(error);
    }
    std::cout << "created a simulated station with " << layout.drives << " drives in " << folder
              << '\n';
    return 0;
  }
  if (command == "show") {
    if (rest.size() != 1) return UsageError(std::string("show takes one folder\n") + kStationUsage);
    sim::Station station;
    if (!sim::LoadStation(rest[0], &station, &error)) return Fail(error);
    std::cout << DescribeStation(rest[0], station);
    return 0;
  }
  if (command == "plug" || command == "unplug") {
    if (rest.size() != 3) {
      return UsageError(command + " takes a folder, a hub and a port\n" + kStationUsage);
    }
    uint32_t port = 0;
    // The port is read before either call, so a bad number ends with status 2 and the station is
    // not touched.
    if (!ParsePort(rest[2], &port, &error)) return UsageError(error);
    bool done = command == "plug" ? sim::PlugDrive(rest[0], rest[1], port, &error)
                                  : sim::UnplugDrive(rest[0], rest[1], port, &error);
    if (!done) return Fail(error);
    // The ending is glued to the command word: "plug" prints as "plugged" and "unplug" as
    // "unplugged".
    std::cout << command << "ged port " << port << " of " << rest[1] << '\n';
    return 0;
  }
  return UsageError("unknown station command \"" + command + "\"\n" + kStationUsage);
}

}  // namespace simdrive
