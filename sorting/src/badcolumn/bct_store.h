#pragma once

#include <cstddef>
#include <vector>

#include "badcolumn/bct_page.h"

namespace sorting {

// The BCT pages of one run, one per (channel, bank, die) the run sorts. The bad-column sorting
// builds them; the table writer copies the page of the unit it writes. A unit whose page was not
// built has none: the writer never gets an empty page in its place.
class BctStore {
 public:
  // Units the engine can address (one selector byte: 4 channel bits, 4 bank bits).
  static constexpr int kMaxChannels = 4;
  static constexpr int kMaxBanks = 4;
  static constexpr int kMaxDies = 16;

  // Forgets every page and sizes the store for `channels` x `banks` x `dies` units. False (the
  // store left empty) for a count of 0 or past the limits.
  bool Reset(int channels, int banks, int dies);
  // Builds the page of one unit from its planes' final lists. False for a unit outside the store
  // or lists that do not fit a page (nothing kept for the unit then).
  bool Build(int channel, int bank, int die, const BctPlaneLists& planes);
  // The unit's page; null outside the store or when it was not built since the last Reset.
  const BctPage* Page(int channel, int bank, int die) const;

  int channels() const { return channels_; }
  int banks() const { return banks_; }
  int dies() const { return dies_; }

 private:
  bool Inside(int channel, int bank, int die) const;
  size_t Index(int channel, int bank, int die) const;

  int channels_ = 0;
  int banks_ = 0;
  int dies_ = 0;
  std::vector<BctPage> pages_;
  std::vector<bool> built_;
};

}  // namespace sorting
