// The hub and port map file of the port manager. Invariant: a map read from the input, saved to a
// new file and read from there, holds the same hubs, port counts and slots; every hub it holds has
// a port count from 1 to 255 and every slot value is unique. Blanking the input's map keys leaves
// a file from which no hub and no slot is read back.
#include <cstdio>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "station/device/hub_config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  const std::string source = scratch.Path("port.dat");
  const std::string copy = scratch.Path("copy.dat");
  fuzz::WriteFile(source, {data, size});
  std::remove(copy.c_str());

  station::HubConfigFile map;
  FUZZ_CHECK(map.Open(source));
  FUZZ_CHECK(map.hubs().size() == map.hub_ports().size());
  FUZZ_CHECK(map.hubs().size() <= station::kHubMapMaxHubs);
  for (const std::string& hub : map.hubs()) {
    auto ports = map.hub_ports().find(hub);
    FUZZ_CHECK(ports != map.hub_ports().end());
    FUZZ_CHECK(ports->second >= 1 && ports->second <= station::kHubMapMaxPorts);
  }
  for (const station::HubConfigFile::SlotList* slots : {&map.ports(), &map.traces()}) {
    std::set<std::string> seen;
    for (const std::string& slot : *slots) {
      if (!slot.empty()) FUZZ_CHECK(seen.insert(slot).second);
    }
  }

  FUZZ_CHECK(map.Export(copy));
  station::HubConfigFile reread;
  FUZZ_CHECK(reread.Open(copy));
  FUZZ_CHECK(reread.hubs() == map.hubs());
  FUZZ_CHECK(reread.hub_ports() == map.hub_ports());
  FUZZ_CHECK(reread.ports() == map.ports());
  FUZZ_CHECK(reread.traces() == map.traces());

  FUZZ_CHECK(station::BlankHubMapKeys(source));
  station::HubConfigFile blanked;
  FUZZ_CHECK(blanked.Open(source));
  FUZZ_CHECK(blanked.hubs().empty());
  for (const station::HubConfigFile::SlotList* slots : {&blanked.ports(), &blanked.traces()}) {
    for (const std::string& slot : *slots) FUZZ_CHECK(slot.empty());
  }
  return 0;
}
