#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sim/answer.h"
#include "sim/drive_config.h"

// The host's file system as the simulator meets it for the files that hold a drive. Every writer
// of those files (and the readers of the flash and the booted disk) asks HostError before it
// works on the host, so that a test can fail the host's disk under one drive (drive.ini's [host],
// sim/drive_config.h), and reports what failed, the test's fault or the host's own, with
// NoteHostFailure; the drive takes the failure after each command and answers it as
// device_choices.h says ("The host's files"). A path outside every open drive's folder meets no
// fault and its failures are nobody's: the tools and the simulator's own tests work on drive
// folders without opening a drive.
namespace sim {

enum class HostOperation : uint8_t { kRead, kWrite, kRemove };

// The host disk of a drive folder while the drive is open in this process. Two scopes of one
// folder (a drive closing while the next one opens) each keep their own count; the newer one is
// the one asked.
class HostDiskScope {
 public:
  // `folder` as the drive's files name it (the canonical drive folder).
  HostDiskScope(std::string folder, const HostDisk& disk);
  ~HostDiskScope();
  HostDiskScope(const HostDiskScope&) = delete;
  HostDiskScope& operator=(const HostDiskScope&) = delete;

  // A new fault (or none); its count of operations starts anew.
  void Change(const HostDisk& disk);
  // While paused the disk fails nothing and counts nothing: the test's own bookkeeping in the
  // drive folder is no operation of the drive.
  void Pause(bool paused);
  // The first failure noted since the last take; none when every operation went through.
  std::optional<HostFileFault> TakeFailure();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The errno an operation on `path` meets by the test's fault of its drive's host disk, 0 when it
// may go on. Counts the operation when the fault touches it.
int HostError(const std::string& path, HostOperation operation);
// Keeps the failure of an operation on `path` (errno `error`) for the drive whose folder holds it,
// unless one is kept already.
void NoteHostFailure(const std::string& path, HostOperation operation, int error);
// HostError, noting the failure when there is one: the one call of a writer before it works.
int CheckHost(const std::string& path, HostOperation operation);

// Writes `bytes` as the whole file `path` (made beside it and renamed into place, so that a
// failed write leaves the file as it was), or appends them (cut back to the old end when the
// append fails). Makes the folder when missing. 0, else the errno, noted for the path's drive.
int WriteHostFile(const std::string& path, std::span<const uint8_t> bytes, bool append);
// "PATH: cannot be written: No space left on device".
std::string HostFailureText(const std::string& path, HostOperation operation, int error);

}  // namespace sim
