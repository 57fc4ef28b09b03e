/*
 * Turns the model text of an inquiry into a controller kind, and a kind into a printable name. The
 * lookup runs through the whole prefix table without stopping at a match, so row order is part of
 * the result; the naming is a separate switch that does not use the table.
 */
#include "device/controller_kind.h"

#include <cstring>
#include <string_view>

namespace ze {

namespace {

struct ModelEntry {
  std::string_view prefix;
  ControllerKind kind;
};

// A longer prefix must stand after the shorter one it extends: if ZE260 came after ZE260EN, the
// text "ZE260EN" would end as kZe260.
constexpr ModelEntry kModelTable[] = {
    {"ZE110", ControllerKind::kZe110},     {"ZE120", ControllerKind::kZe120},
    {"ZE130", ControllerKind::kUnknown},   {"ZE150", ControllerKind::kUnknown},
    {"ZE210", ControllerKind::kZe210},     {"ZE230", ControllerKind::kZe230},
    {"ZE210D", ControllerKind::kZe210D},   {"ZE210E", ControllerKind::kZe210E},
    {"ZE260", ControllerKind::kZe260},     {"ZE260EN", ControllerKind::kZe260En},
    {"ZE260PL", ControllerKind::kZe260En}, {"ZE270", ControllerKind::kZe270},
    {"ZE170", ControllerKind::kZe170},     {"201", ControllerKind::kZe170},
};

}  // namespace

ControllerKind KindFromModel(const uint8_t* model, size_t length) {
  ControllerKind kind = ControllerKind::kUnknown;
  if (model == nullptr) return kind;
  for (const ModelEntry& entry : kModelTable) {
    // The length test comes first, so memcmp stays inside the text, which needs no terminator.
    if (length >= entry.prefix.size() &&
        std::memcmp(model, entry.prefix.data(), entry.prefix.size()) == 0) {
      kind = entry.kind;
    }
  }
  return kind;
}

const char* KindName(ControllerKind kind) {
  switch (kind) {
    case ControllerKind::kUnknown:
      return "unknown";
    case ControllerKind::kZe110:
      return "ZE110";
    case ControllerKind::kZe120:
      return "ZE120";
    case ControllerKind::kZe210:
      return "ZE210";
    case ControllerKind::kZe210D:
      return "ZE210D";
    case ControllerKind::kZe210E:
      return "ZE210E";
    case ControllerKind::kZe260:
      return "ZE260";
    case ControllerKind::kZe230:
      return "ZE230";
    case ControllerKind::kZe260En:
      return "ZE260EN";
    case ControllerKind::kUnassigned:
      return "unassigned";
    case ControllerKind::kZe270:
      return "ZE270";
    case ControllerKind::kZe170:
      return "ZE170";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

}  // namespace ze
