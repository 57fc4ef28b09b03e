/*
 * Classifies 32-bit error codes by their bits and gives each an English text, a category base and
 * a display number. The device-library bit is tested before the production-step bit, and within
 * library codes a nonzero library index is tested before group and module index. ErrorText and
 * ErrorCategoryBase each walk this order on their own, so a change of precedence has to be made in
 * both. ErrorTextList goes the other way, building from the tables codes that ErrorText can look
 * up again.
 */
#include "station/texts/mp_error_code.h"

#include "error_tables.h"

namespace station::texts {
namespace {

// On a miss the placeholder still replaces the caller's text; only the result tells it from a real
// entry.
bool TextOrNotDefined(const char* found, const char* not_defined, std::string* text) {
  *text = found != nullptr ? found : not_defined;
  return found != nullptr;
}

bool ModuleErrorText(uint32_t code, std::string* text) {
  const uint32_t group = (code & kModuleGroupMask) >> kModuleGroupShift;
  const uint32_t index = code & kModuleIndexMask;
  // The group is tested before the index: 0x20004001 has index 1 and would otherwise be looked up
  // among the module texts.
  if (group == kSortingGroup) {
    return TextOrNotDefined(tables::Find(tables::SortingTexts(), index), kSortingNotDefined, text);
  }
  if (index >= kPreformatFirstIndex) {
    return TextOrNotDefined(tables::Find(tables::PreformatTexts(), index), kPreformatNotDefined,
                            text);
  }
  return TextOrNotDefined(tables::Find(tables::ModuleTexts(), index), kModuleNotDefined, text);
}

void Append(std::vector<ErrorTextEntry>& list, tables::TextTable table,
            uint32_t (*code_of)(uint32_t)) {
  for (uint32_t i = 0; i < table.count; ++i) {
    list.push_back({code_of(table.entries[i].index), table.entries[i].text});
  }
}

}  // namespace

bool ErrorText(uint32_t code, std::string* text) {
  if (text == nullptr) return false;
  if ((code & kDeviceLibraryErrorBit) != 0) {
    const uint32_t index = (code & kLibraryIndexMask) >> kLibraryIndexShift;
    if (index == 0) return ModuleErrorText(code, text);
    const char* found = tables::Find(tables::LibraryIndexTexts(), index);
    // An index past the table has no text: the caller's text stays, and the code is not one the
    // station can explain.
    if (found == nullptr) return false;
    *text = found;
    return true;
  }
  if ((code & kProductionStepErrorBit) != 0) {
    // Bits 16..27 stay in the index, so 0x10010001 looks up 0x10001 and misses instead of passing
    // for step 1.
    const uint32_t index = code & ~(kProductionStepErrorBit | kModuleGroupMask);
    return TextOrNotDefined(tables::Find(tables::ProductionStepTexts(), index),
                            kProductionStepNotDefined, text);
  }
  // With neither bit set the code is no error: true, and the caller's text stays as it was.
  return true;
}

uint32_t ErrorCategoryBase(uint32_t code) {
  if ((code & kDeviceLibraryErrorBit) != 0) {
    if ((code & kLibraryIndexMask) != 0) return kDisplayBaseLibraryIndex;
    if (((code & kModuleGroupMask) >> kModuleGroupShift) == kSortingGroup) {
      return kDisplayBaseSorting;
    }
    return kDisplayBaseModule;
  }
  if ((code & kProductionStepErrorBit) != 0) return kDisplayBaseProductionStep;
  return kDisplayBaseOther;
}

uint32_t ErrorDisplayNumber(uint32_t code) {
  // 0x20004016 gives 22 + 1000 = 1022.
  return (code & kModuleIndexMask) + ErrorCategoryBase(code);
}

std::vector<ErrorTextEntry> ErrorTextList() {
  std::vector<ErrorTextEntry> list;
  Append(list, tables::ProductionStepTexts(), [](uint32_t index) {
    // Index 0 is the format step, whose code carries group 4 as well.
    return index == 0 ? MP_ERR_FORMAT : kProductionStepErrorBit | index;
  });
  Append(list, tables::LibraryIndexTexts(),
         [](uint32_t index) { return kDeviceLibraryErrorBit | (index << kLibraryIndexShift); });
  Append(list, tables::SortingTexts(), [](uint32_t index) {
    return kDeviceLibraryErrorBit | (kSortingGroup << kModuleGroupShift) | index;
  });
  // Group 0 is enough here, as an index of 1024 or more selects the preformat table by itself.
  Append(list, tables::PreformatTexts(),
         [](uint32_t index) { return kDeviceLibraryErrorBit | index; });
  Append(list, tables::ModuleTexts(),
         [](uint32_t index) { return kDeviceLibraryErrorBit | index; });
  return list;
}

}  // namespace station::texts
