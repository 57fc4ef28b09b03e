#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The hub and port map file ("port.dat" beside the program): what the port manager has learned
// about the station's hubs, so that operator port numbers stay the same across restarts. INI text
// read and written with the profile functions:
//   [HubName]     HUB_<i>=\\.\<hub name>   PORT_<i>=<hub number>-<port>   PORTTRACE_<i>=<trace>
//   [HUBConnects] HUB_<i>=<port count of hub i>
namespace station {

inline constexpr size_t kHubMapSlots = 16;        // PORT_0..15 and PORTTRACE_0..15: operator slots
inline constexpr size_t kHubMapMaxHubs = 32;      // HUB_0..31 are read back, so no more are saved
inline constexpr uint32_t kHubMapMaxPorts = 255;  // a hub's port count is one byte

class HubConfigFile {
 public:
  using SlotList = std::array<std::string, kHubMapSlots>;

  // No path, no hubs, 16 empty PORT and PORTTRACE entries.
  HubConfigFile() = default;

  // The map file; empty until Open or SaveAs.
  const std::string& path() const { return path_; }

  // The hubs in learning order, their port counts (the hub map), and the two slot lists. The port
  // manager changes them as it learns; Save writes them.
  std::vector<std::string>& hubs() { return hubs_; }
  const std::vector<std::string>& hubs() const { return hubs_; }
  std::map<std::string, uint32_t>& hub_ports() { return hub_ports_; }
  const std::map<std::string, uint32_t>& hub_ports() const { return hub_ports_; }
  SlotList& ports() { return ports_; }
  const SlotList& ports() const { return ports_; }
  SlotList& traces() { return traces_; }
  const SlotList& traces() const { return traces_; }
  // Appends a hub not yet in the hub map, with its port count; false when it is known already.
  bool LearnHub(const std::string& name, uint32_t port_count);

  // False for an empty path. Otherwise keeps the path and, when the file exists, clears the lists
  // and loads it: true; false when there is no such file (the path is kept all the same).
  bool Open(const std::string& path);
  // Hubs, PORT and PORTTRACE entries, each read only when the file is found; always true.
  bool Load();
  // HUB_0..31 of "HubName": empty values skipped, "\\.\" put in front when missing; the port count
  // from "HUBConnects" (default 4); a hub with count 0 or above 255, or one already mapped, is left
  // out. Gaps in the numbering do not stop the reading.
  bool LoadHubs();
  // PORT_0..15: a value with exactly one '-' that none of the 16 entries holds yet goes into its
  // slot; others are skipped.
  bool LoadPorts();
  // PORTTRACE_0..15, the same with exactly one '@'.
  bool LoadPortTraces();

  // Writes the map to the path (creating an empty file first when it is missing): every HUB_<n> key
  // the file holds in either section is blanked (HUB_0..9 always), then the hubs the hub map knows,
  // at most 32, are written as HUB_0, HUB_1, ... with their counts, then all 16 PORT and PORTTRACE
  // entries. False for an empty path or when the file cannot be made or written.
  bool Save();
  // The same to another file, which becomes this map's path.
  bool SaveAs(const std::string& path);
  // Loads another map file and writes it under this map's own path, which stays current. False,
  // with nothing changed, when the file cannot be read.
  bool Import(const std::string& source);
  // Writes the map held here to another file; this map's path stays.
  bool Export(const std::string& target) const;

  // Empties the hub list and map and sets all PORT and PORTTRACE entries to the empty text.
  void Clear();

 private:
  bool WriteTo(const std::string& path) const;

  std::string path_;
  std::vector<std::string> hubs_;
  std::map<std::string, uint32_t> hub_ports_;
  SlotList ports_;
  SlotList traces_;
};

// Blanks every HUB_<n>, PORT_<n> and PORTTRACE_<n> key of section "HubName" in the map file that
// holds a value, whatever n: a map reads HUB_0..31 back, so a key left set would return at the
// next load. Other sections and keys stay. False for an empty path or a write that failed; true
// when there is no such file.
bool BlankHubMapKeys(const std::string& path);

}  // namespace station
