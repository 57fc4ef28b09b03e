/*
 * Keeps one page per unit in a flat vector, with a parallel flag telling whether that page was
 * built. Reset sets the dimensions and must come first, since Inside refuses every unit while they
 * are zero. Build and Page both go through Inside before Index.
 */
#include "badcolumn/bct_store.h"

namespace sorting {

bool BctStore::Reset(int channels, int banks, int dies) {
  pages_.clear();
  built_.clear();
  channels_ = banks_ = dies_ = 0;
  if (channels < 1 || channels > kMaxChannels || banks < 1 || banks > kMaxBanks || dies < 1 ||
      dies > kMaxDies) {
    return false;
  }
  channels_ = channels;
  banks_ = banks;
  dies_ = dies;
  const size_t units = static_cast<size_t>(channels * banks * dies);
  pages_.assign(units, BctPage{});
  built_.assign(units, false);
  return true;
}

bool BctStore::Inside(int channel, int bank, int die) const {
  return channel >= 0 && channel < channels_ && bank >= 0 && bank < banks_ && die >= 0 &&
         die < dies_;
}

size_t BctStore::Index(int channel, int bank, int die) const {
  // With 2 banks and 4 dies, channel 1, bank 1, die 2 is (1 * 2 + 1) * 4 + 2 = 14.
  return (static_cast<size_t>(channel) * banks_ + bank) * dies_ + die;
}

bool BctStore::Build(int channel, int bank, int die, const BctPlaneLists& planes) {
  if (!Inside(channel, bank, die)) return false;
  const size_t index = Index(channel, bank, die);
  // Cleared first so that a failed rebuild does not leave the earlier page on offer.
  built_[index] = false;
  if (!BuildBctPage(planes, &pages_[index])) {
    pages_[index].fill(0);
    return false;
  }
  built_[index] = true;
  return true;
}

const BctPage* BctStore::Page(int channel, int bank, int die) const {
  if (!Inside(channel, bank, die)) return nullptr;
  const size_t index = Index(channel, bank, die);
  // The pointer refers into `pages_`, so it must not be used after another Reset.
  return built_[index] ? &pages_[index] : nullptr;
}

}  // namespace sorting
