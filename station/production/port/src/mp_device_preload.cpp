// The preload copy of the run.
#include <cstdio>

#include "station/format/directory_copier.h"
#include "station/port/mp_device.h"

namespace station::port {

namespace {

// The folder to copy, by media kind, second partition and write protections; empty: none.
std::string PreloadSource(const CPartitionSetting& p) {
  // The second partition's switch decides between the two, so they are never both true. Each also
  // needs its own copy switch on and its write protection off.
  const bool first = p.bEnableSecondPatition == 0 && p.bWriteProtect == 0 && p.bCopyFile != 0;
  const bool second = p.bEnableSecondPatition != 0 && p.bWriteProtect2 == 0 && p.bCopyFile2 != 0;
  switch (p.MediaType) {
    // Media kinds 0 and 1 use only the first folder: with a second partition enabled they copy
    // nothing.
    case 0:
    case 1:
      return first ? p.FilePath : std::string();
    case 2:
    case 3:
      return second ? p.FilePath2 : std::string();
    default:
      return second ? p.FilePath2 : first ? p.FilePath : std::string();
  }
}

}  // namespace

bool CMPDevice::PreloadCopy() {
  const std::string folder = PreloadSource(run_settings_.PartitionSetting);
  // Nothing to copy counts as success.
  if (folder.empty()) return true;
  char destination[4];
  std::snprintf(destination, sizeof destination, "%c:\\",
                static_cast<char>(port_record_.drive_letter));
  // The copier is given a folder ending in a separator: "D:/data" becomes "D:/data/".
  const std::string source = folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
  CDirectoryCopier copier;
  copier.stop_requested = [this] { return IsStopRequested() != 0; };
  const bool copied =
      copier.CopyDirectoryTree(source, destination) && copier.MeasureCopy(source, destination);
  copier.Finish();
  if (!copied && log_flag_ == 1) {
    report_log_.LogMessage(8, "Preload copy fail : %s", copier.error().c_str());
  }
  // Success needs the copier's own completeness check as well; failing only there returns false
  // without a log line.
  return copied && copier.IsComplete();
}

}  // namespace station::port
