#pragma once

#include <cstdint>

// The heap of a production run split between the two sides that share the process: the station
// (device library, sorting engine, analysis, table builder, port worker) and the simulated drives
// it talks to. The program that links this file takes over malloc and its kin; each block is
// charged to the side of the thread that allocated it (every thread is the station's unless it
// is inside the simulator, see ScopedSide), and given back to that side when it is freed,
// whichever thread frees it. The sizes counted are the blocks' usable sizes: what the heap holds
// for them, not what was asked.
namespace memory {

enum class Side : uint8_t {
  kUncounted = 0,  // the measuring itself
  kStation = 1,
  kSimulator = 2,
};

// Puts the calling thread on a side until the scope ends.
class ScopedSide {
 public:
  explicit ScopedSide(Side side);
  ~ScopedSide();
  ScopedSide(const ScopedSide&) = delete;
  ScopedSide& operator=(const ScopedSide&) = delete;

 private:
  Side before_;
};

struct SideFigures {
  int64_t now = 0;   // bytes held at the moment
  int64_t peak = 0;  // the most held at once since counting started
};

struct HeapFigures {
  SideFigures station;
  SideFigures simulator;
  int64_t peak_both = 0;  // the most both sides held together
};

// Counts the blocks allocated from now on, from zero; blocks allocated before are never counted,
// also when they are freed later.
void StartCounting();
// Stops charging new blocks (those counted so far are still given back when freed).
void StopCounting();
HeapFigures Figures();

}  // namespace memory
