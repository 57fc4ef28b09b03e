// The simulator's station file (station.ini of a station folder). Invariant: a station the reader
// accepts is one the simulator can create, and written into a new folder it reads back equal.
#include <string>

#include "fuzz_support.h"
#include "sim/station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  const std::string folder = scratch.Folder("station");
  const std::string copy = scratch.Folder("copy");
  fuzz::WriteFile(folder + "/station.ini", {data, size});
  sim::Station station;
  std::string reason;
  if (!sim::LoadStation(folder, &station, &reason)) {
    FUZZ_CHECK(!reason.empty());
    return 0;
  }
  FUZZ_CHECK(sim::ValidateStation(station, &reason));
  FUZZ_CHECK(sim::SaveStation(copy, station, &reason));
  sim::Station reread;
  FUZZ_CHECK(sim::LoadStation(copy, &reread, &reason));
  FUZZ_CHECK(reread == station);
  return 0;
}
