// simfw: writes execute-firmware image files with synthetic modules for simulated drives, and
// shows what an image file holds.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/firmware_image_writer.h"
#include "sim/module_image.h"
#include "sim/test_firmware.h"
#include "sim/viewer_firmware.h"

namespace {

// The PLAN grammar described here is the one ParseSection takes apart; the default mask and the
// example have to follow changes made there.
constexpr const char* kUsage =
    "usage:\n"
    "  simfw write <file> [--module-size BYTES] [--version N] --section PLAN [--section PLAN]...\n"
    "      PLAN is GROUPS[:MASK][/CHUNKS]:\n"
    "        GROUPS  comma-separated module entries, each TAG[+TAG...] (the tags it serves);\n"
    "                each entry's module offers INQU, its tags, EXEC and TEPF once started\n"
    "        MASK    the section mask bits (decimal or 0x hex, default 0x0001)\n"
    "        CHUNKS  comma-separated chunk lengths in bytes\n"
    "      e.g. --section NAND+NFTL,LEDC:0x41/6,8   --section :0x02/512\n"
    "  simfw production <file>\n"
    "      writes the image a station's production run downloads: section 0x40 with the\n"
    "      sorting firmware (SORT+NAND) and the execute firmware (NAND+NFTL+LEDC), whose\n"
    "      \"NAND\" module the run's LED step starts to light the drive's LED\n"
    "  simfw show <file>\n"
    "  simfw mpsv <folder>\n"
    "      writes the test firmware files MPSV270.BIN, MPSV260EN.BIN and MPSV170.BIN (raw\n"
    "      modules offering INQU, MPSV, EXEC and TEPF) into <folder>\n"
    "  simfw viewer <folder>\n"
    "      writes the production-record viewer's execute firmware of every controller model\n"
    "      (one image with a NAND module no longer than any model's download) into the\n"
    "      sub-folders of <folder> where the viewer looks for it\n";

// Size handed to MakeSyntheticSection when --module-size is absent. An option can ask for 65535 at
// most.
constexpr uint32_t kDefaultModuleSize = 4096;
constexpr uint16_t kDefaultMask = 0x0001;

// Gives back the status so that a command can report and end in one statement; UsageError reuses
// the output and replaces the 1 by 2.
int Fail(const std::string& message) {
  std::cerr << "simfw: " << message << '\n';
  return 1;
}

// A command line the tool cannot take: exit status 2, as every tool of the station.
int UsageError(const std::string& message) {
  Fail(message);
  return 2;
}

// Keeps empty items between and after separators, so "6,,8" gives three items and "6," gives two.
// An empty text gives no item at all, which is what lets a section plan leave out its modules or
// its chunks.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

// Base 0 accepts 65 and 0x41 alike, and reads a leading zero as octal. Text that is no number, or
// too large for unsigned long, makes std::stoul throw, and the handler turns that into false;
// value is written on success alone.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t* value) {
  try {
    size_t used = 0;
    const unsigned long parsed = std::stoul(text, &used, 0);
    // The whole text has to be used up, which refuses "6x". The limit is compared before the cast
    // to 32 bits, so a large number cannot wrap into range, and the minus sign is refused because
    // std::stoul would negate it: "-0" would read as 0.
    if (used != text.size() || parsed > max || text.empty() || text[0] == '-') return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// One --section argument taken apart. The outer list of groups has one item for each module entry,
// the inner list holds the tags that entry serves.
struct SectionPlan {
  std::vector<std::vector<std::string>> groups;
  uint16_t mask = kDefaultMask;
  std::vector<uint16_t> chunks;
};

// Cuts the plan from its right end: chunks after the first slash, then the mask after the first
// colon, and what is left is the module entries. "NAND+NFTL,LEDC:0x41/6,8" gives chunks 6 and 8,
// mask 0x41 and the groups {NAND, NFTL} and {LEDC}. The result is built in a local plan, so the
// caller's stays untouched on failure.
bool ParseSection(const std::string& text, SectionPlan* plan, std::string* error) {
  SectionPlan parsed;
  std::string rest = text;
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    // Nothing after the slash means no chunks, since Split returns an empty list. A second slash
    // ends up inside an item and fails as a bad length: "/6/8" leaves "6/8".
    for (const std::string& item : Split(rest.substr(slash + 1), ',')) {
      uint32_t length = 0;
      if (!ParseNumber(item, 0xFFFF, &length)) {
        *error = "bad chunk length \"" + item + "\" in \"" + text + "\"";
        return false;
      }
      parsed.chunks.push_back(static_cast<uint16_t>(length));
    }
    // The chunks have to be gone before the colon is looked for, otherwise the mask text would
    // still contain "/6,8" and be refused as a number.
    rest.resize(slash);
  }
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    uint32_t mask = 0;
    // A colon with nothing behind it is an error, because an empty text is not a number; the
    // default mask needs the colon left out as well.
    if (!ParseNumber(rest.substr(colon + 1), 0xFFFF, &mask)) {
      *error = "bad section mask in \"" + text + "\"";
      return false;
    }
    parsed.mask = static_cast<uint16_t>(mask);
    rest.resize(colon);
  }
  // ":0x02/512" arrives here with an empty rest and so makes a section without modules, holding
  // one chunk of 512 bytes.
  for (const std::string& group : Split(rest, ',')) parsed.groups.push_back(Split(group, '+'));
  *plan = std::move(parsed);
  return true;
}

// Collects all options first and builds the sections afterwards, so --version and --module-size
// hold for the sections on both sides of them. "--section NAND --version 5" and "--version 5
// --section NAND" give the same image.
int Write(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(std::string("write needs a file\n") + kUsage);
  const std::string& path = args.front();
  uint32_t module_size = kDefaultModuleSize;
  uint32_t version = 1;
  std::vector<SectionPlan> plans;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    // All options of write take a value, so this is tested before the name is looked at: an
    // unknown option in last place is reported as lacking a value.
    if (i + 1 >= args.size()) return UsageError(option + " needs a value\n" + kUsage);
    const std::string& value = args[++i];
    std::string error;
    if (option == "--section") {
      // The plan is appended before it is parsed; on failure the command ends at once, so the
      // default plan left in the list is not used.
      if (!ParseSection(value, &plans.emplace_back(), &error)) return UsageError(error);
    } else if (option == "--module-size") {
      if (!ParseNumber(value, 0xFFFF, &module_size)) {
        return UsageError("--module-size needs a byte count from 0 to 65535, not \"" + value +
                          "\"");
      }
    } else if (option == "--version") {
      // The limit of 0xFFFF is what lets the version be cast to 16 bits below without losing
      // digits.
      if (!ParseNumber(value, 0xFFFF, &version)) {
        return UsageError("--version needs a number from 0 to 65535, not \"" + value + "\"");
      }
    } else {
      return UsageError("unknown option " + option + "\n" + kUsage);
    }
  }
  if (plans.empty())
    return UsageError(std::string("write needs at least one --section\n") + kUsage);
  sim::FirmwareImageLayout layout;
  std::string error;
  for (const SectionPlan& plan : plans) {
    // The section is appended empty and filled in place. A plan can be well formed and still fail
    // here; that ends with status 1, before the output file is written.
    if (!sim::MakeSyntheticSection(plan.mask, plan.groups, static_cast<uint16_t>(version),
                                   module_size, plan.chunks, &layout.sections.emplace_back(),
                                   &error)) {
      return Fail(error);
    }
  }
  if (!sim::WriteFirmwareImage(path, layout, &error)) return Fail(error);
  std::cout << "wrote " << path << " with " << layout.sections.size() << " section(s)\n";
  return 0;
}

// The separator goes in once text holds something, so there is none at either end for ordinary
// items: NAND and NFTL with "+" give "NAND+NFTL".
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// Reads the whole file into memory, lets ReadFirmwareImage take it apart, and prints sections,
// module entries and chunks numbered from 1. The first line appears after the image was read
// successfully, so a damaged file gives an error alone.
int Show(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot open " + path + ": " + std::strerror(errno));
  // The extra parentheses around the first iterator are needed: without them the statement would
  // declare a function instead of a vector.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  sim::FirmwareImageLayout layout;
  std::string error;
  if (!sim::ReadFirmwareImage(bytes, &layout, &error)) return Fail(path + ": " + error);
  std::cout << path << ": " << bytes.size() << " bytes, " << layout.sections.size()
            << " section(s)\n";
  for (size_t s = 0; s < layout.sections.size(); ++s) {
    const sim::FirmwareImageSection& section = layout.sections[s];
    // "0x", four digits for a 16-bit mask and the terminating zero take seven of the eight
    // characters.
    char mask[8];
    std::snprintf(mask, sizeof mask, "0x%04X", section.mask);
    std::cout << "section " << s + 1 << ": mask " << mask << ", " << section.modules.size()
              << " module entr" << (section.modules.size() == 1 ? "y" : "ies") << ", "
              << section.chunks.size() << " chunk(s)\n";
    for (size_t m = 0; m < section.modules.size(); ++m) {
      const sim::FirmwareImageModule& module = section.modules[m];
      std::cout << "  entry " << m + 1 << ": serves " << Join(module.tags, "+") << ", "
                << module.image.size() << " bytes: ";
      sim::ModuleImageInfo info;
      std::string reason;
      // An image may hold modules of another origin. Those are listed with the reason they were
      // not recognised, and the command still ends with 0.
      if (sim::RecogniseModuleImage(module.image, &info, &reason)) {
        std::cout << "simulator module version " << info.version << ", offers "
                  << Join(info.tags, " ") << '\n';
      } else {
        std::cout << "not a simulator module (" << reason << ")\n";
      }
    }
    for (size_t c = 0; c < section.chunks.size(); ++c) {
      std::cout << "  chunk " << c + 1 << ": " << section.chunks[c].size() << " bytes\n";
    }
  }
  return 0;
}

}  // namespace

// Help is looked for before the command, so --help in any place wins over a command that would
// write files. The commands with a fixed argument count are checked here before args.front() is
// used; write checks its own list.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError(std::string("no command given\n") + kUsage);
  // "help" as the command, or "--help" or "-h" anywhere, asks for the usage.
  const bool help =
      args.front() == "help" || std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg == "--help" || arg == "-h";
      });
  if (help) {
    std::cout << kUsage;
    return 0;
  }
  // Copied because the erase on the next line moves the remaining arguments to the front.
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "write") return Write(args);
  if (command == "mpsv") {
    if (args.size() != 1)
      return UsageError(std::string("mpsv takes exactly one folder\n") + kUsage);
    std::string error;
    if (!sim::WriteTestFirmwareFiles(args.front(), &error)) return Fail(error);
    // The names come from the table of test files, not from the writer's result, and are printed
    // after the call has reported success.
    for (const sim::TestFirmwareFile& file : sim::kTestFirmwareFiles) {
      std::cout << "wrote " << args.front() << "/" << file.name << '\n';
    }
    return 0;
  }
  if (command == "viewer") {
    if (args.size() != 1)
      return UsageError(std::string("viewer takes exactly one folder\n") + kUsage);
    std::string error;
    if (!sim::WriteViewerFirmwareFiles(args.front(), &error)) return Fail(error);
    for (const sim::ViewerFirmwareFile& file : sim::kViewerFirmwareFiles) {
      std::cout << "wrote " << args.front() << "/" << file.path << " for " << file.model << '\n';
    }
    return 0;
  }
  if (command == "production") {
    if (args.size() != 1)
      return UsageError(std::string("production takes exactly one file\n") + kUsage);
    std::string error;
    if (!sim::WriteProductionImage(args.front(), &error)) return Fail(error);
    std::cout << "wrote " << args.front() << '\n';
    return 0;
  }
  if (command == "show") {
    if (args.size() != 1) return UsageError(std::string("show takes exactly one file\n") + kUsage);
    return Show(args.front());
  }
  return UsageError("unknown command \"" + command + "\"\n" + kUsage);
}
