/*
 * Saves the added and the initial bad-block lines as two text files in the window's folder, named
 * by port number counted from 1, and returns the text to show.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "station/ui/info/device_info_model.h"

namespace station::ui {

namespace {

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  // Binary mode keeps the explicit CR LF from being changed on Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const std::string& line : lines) out << line << "\r\n";
  // Flushed before the test so that a late write error still counts.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::string CDeviceInfoDlg::ExportBadBlocks() const {
  char name[32];
  std::snprintf(name, sizeof name, "BBTAdd_%d.Txt", port_index_ + 1);
  const std::string added = (std::filesystem::path(folder_) / name).string();
  std::snprintf(name, sizeof name, "BBTINI_%d.Txt", port_index_ + 1);
  const std::string initial = (std::filesystem::path(folder_) / name).string();
  if (!WriteLines(added, added_lines_)) return "Export failed: cannot write " + added;
  // A failure here leaves the added file already written.
  if (!WriteLines(initial, bad_block_lines_)) return "Export failed: cannot write " + initial;
  return "Export Down!";
}

}  // namespace station::ui
