/*
 * Turns a flash part from the station's part database into the geometry, chip IDs and interface of
 * a drive configuration. FindPart reads the database, picks a section by name or by ID and checks
 * it; ApplyFlashChoice does this for one or two parts and copies the result into the
 * configuration. AddPartsToDatabase works the other way and appends the sections of a parts file
 * to a database. Errors come back as false with a message that names the database or the part.
 */
#include "flash_preset.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "hollin/flash_db_index.h"
#include "platform/profile.h"

namespace simdrive {

namespace {

// A part as the drive takes it from the database.
struct Part {
  std::string name;
  std::vector<uint8_t> id;
  std::string vendor;
  uint32_t dies = 1;
  uint32_t planes = 1;
  uint32_t blocks = 0;
  uint32_t pages_per_block = 0;
  uint32_t page_size = 0;
  uint32_t spare_size = 0;
  uint32_t interface_flags = 0;
};

// toupper is defined for unsigned char values, so the lambda takes one; a plain char above 0x7F
// could arrive negative.
std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

std::optional<std::vector<uint8_t>> HexBytes(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    std::string pair(text.substr(i, 2));
    // Both digits are checked first because stoul is more lenient: it would take "+7" as 7 and
    // stop quietly after the 7 of "7G".
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  return bytes;
}

bool FindPart(const std::string& database, std::string_view wanted, Part* part,
              std::string* error) {
  auto sections = hollin::ReadFlashDbSections(database);
  if (!sections) {
    *error = "cannot read the part database " + database;
    return false;
  }
  const hollin::FlashDbSection* found = nullptr;
  for (const hollin::FlashDbSection& section : *sections) {
    // Names are compared without regard to case. The loop does not stop at a match, so of several
    // sections with the same part name the last one is used.
    if (Upper(hollin::FlashDbPartName(section.name)) == Upper(wanted)) found = &section;
  }
  hollin::FlashDbIndex index(*sections);
  // A name wins over an ID: the index is asked just when no part carries the wanted text as its
  // name.
  if (found == nullptr) found = index.FindByFlashId(Upper(wanted));
  if (found == nullptr) {
    std::string names;
    for (const hollin::FlashDbSection& section : *sections) {
      names += (names.empty() ? "" : ", ") + std::string(hollin::FlashDbPartName(section.name));
    }
    *error = "no part of " + database + " is named " + std::string(wanted) +
             " or has an ID prefix that begins it; its parts are " +
             (names.empty() ? std::string("none") : names);
    return false;
  }
  const char* file = database.c_str();
  const char* name = found->name.c_str();
  char text[64] = {};
  // The ID the section reader found stands in when the section has no FlashID key.
  platform::GetPrivateProfileString(name, "FlashID", found->id.c_str(), text, sizeof text, file);
  std::optional<std::vector<uint8_t>> id = HexBytes(text);
  if (!id || id->size() > sim::choice::kNandMaxIdLength) {
    *error = "part " + found->name + " of " + database + ": FlashID \"" + text +
             "\" is not 1 to 16 bytes of hexadecimal digits";
    return false;
  }
  // *part is first touched here, so a failed lookup leaves the caller's part unchanged.
  part->name = found->name;
  part->id = *id;
  platform::GetPrivateProfileString(name, "Vendor", "", text, sizeof text, file);
  part->vendor = text;
  // A missing key reads as 0. That is raised to 1 for the dies but kept for the sizes below.
  auto number = [&](const char* key) { return platform::GetPrivateProfileInt(name, key, 0, file); };
  part->dies = std::max(1u, number("Die"));
  // The low four bits count, so a stored 18 (0x12) gives 2 planes.
  part->planes = number("Planes") & 0x0F;
  part->blocks = number("Blocks");
  part->pages_per_block = number("Pagesperblock");
  part->page_size = number("PageSize");
  part->spare_size = number("Sparesize");
  part->interface_flags = number("Interface");
  return true;
}

// Toggle-mode vendors answer the toggle parameter page, the others ONFI's; the interface flags
// say whether the part runs double data rate (bit 2 toggle, bit 1 ONFI).
sim::NandInterface InterfaceOf(const Part& part) {
  // The vendor picks the family and then one flag is looked at. Flags of 0x2 give kToggle for
  // Samsung but kOnfiDdr for a vendor outside the three, and an empty vendor counts as ONFI.
  const std::string vendor = Upper(part.vendor);
  const bool toggle = vendor == "TOSHIBA" || vendor == "SAMSUNG" || vendor == "SANDISK";
  if (toggle) {
    return (part.interface_flags & 0x4) != 0 ? sim::NandInterface::kToggleDdr
                                             : sim::NandInterface::kToggle;
  }
  return (part.interface_flags & 0x2) != 0 ? sim::NandInterface::kOnfiDdr
                                           : sim::NandInterface::kOnfi;
}

}  // namespace

std::string DefaultStationData() {
  // A path fixed when the tool is built; --data replaces it for a single run.
  return SIMDRIVE_STATION_DATA;
}

std::string SimulatedPartFile() {
  return SIMDRIVE_SIMULATED_PART;
}

bool AddPartsToDatabase(const std::string& parts, const std::string& database, std::string* error) {
  auto added = hollin::ReadFlashDbSections(parts);
  auto held = hollin::ReadFlashDbSections(database);
  if (!added || !held) {
    *error = "cannot read the part database " + (added ? database : parts);
    return false;
  }
  const bool all_held = std::all_of(added->begin(), added->end(), [&](const auto& section) {
    return std::any_of(held->begin(), held->end(),
                       [&](const auto& other) { return Upper(other.name) == Upper(section.name); });
  });
  // When the database already has each section of the parts file, compared by name without regard
  // to case, it is left as it is.
  if (all_held) return true;
  std::ifstream in(parts, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream last(database, std::ios::binary | std::ios::ate);
  // If the database does not end in a newline, one is written first; otherwise the first appended
  // line would be joined to its last line. An empty database needs none.
  bool ends_line = true;
  if (last && last.tellg() > 0) {
    last.seekg(-1, std::ios::end);
    ends_line = last.get() == '\n';
  }
  std::ofstream out(database, std::ios::binary | std::ios::app);
  out << (ends_line ? "" : "\n") << text;
  // Flushing first brings a failed write into the stream state that the next test reads.
  out.flush();
  if (!in || !out) {
    *error = "cannot add the parts of " + parts + " to the part database " + database;
    return false;
  }
  return true;
}

bool ApplyFlashChoice(const std::string& database, std::string_view choice,
                      sim::DriveConfig* config, std::string* error) {
  sim::FlashGeometry& flash = config->flash;
  // The geometry keeps its values; empty chip IDs are what marks a drive without flash.
  if (choice == "none") {
    flash.chip_id.clear();
    flash.second_chip_id.clear();
    config->id = {};
    return true;
  }
  size_t plus = choice.find('+');
  Part part;
  // Without a plus sign `plus` is npos, and substr then gives the whole choice. Both lookups come
  // before the first change to the configuration, so an unknown second part changes nothing.
  if (!FindPart(database, choice.substr(0, plus), &part, error)) return false;
  std::vector<uint8_t> second;
  if (plus != std::string_view::npos) {
    Part other;
    if (!FindPart(database, choice.substr(plus + 1), &other, error)) return false;
    // The names compared are those of the sections found, so a part given once by name and once by
    // ID is refused as well.
    if (other.name == part.name) {
      *error = std::string(choice) + " names one part twice; two parts need two different ones";
      return false;
    }
    // The second part contributes its ID alone; geometry and interface come from the first.
    second = other.id;
  }
  flash.chip_id = part.id;
  flash.second_chip_id = second;
  flash.dies = part.dies;
  flash.planes = part.planes;
  flash.blocks = part.blocks;
  flash.pages_per_block = part.pages_per_block;
  flash.page_size = part.page_size;
  flash.spare_size = part.spare_size;
  // The second part sits on the last chip enable, so there must be at least two; a larger count is
  // kept.
  if (!second.empty()) flash.chip_enables = std::max(flash.chip_enables, 2u);
  config->nand.interface = InterfaceOf(part);
  // Cleared first so that a short chip ID leaves zeros behind it. Of a six-byte ID the first four
  // bytes are taken, while a three-byte ID leaves the fourth at 0.
  config->id = {};
  std::copy_n(part.id.begin(), std::min<size_t>(part.id.size(), config->id.size()),
              config->id.begin());
  return true;
}

}  // namespace simdrive
