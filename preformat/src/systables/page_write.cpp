/*
 * Sends one system table page and its spare to the host and, on request, reads both back and
 * compares them with what was sent. WriteAndCompare sets the spare before it writes the page, and
 * reads the page before the spare. A refused host call or a mismatch logs a line from the caller's
 * message set, and in supervisor mode a mismatch adds the dumps of LogCompareDumps.
 */
#include "systables/page_write.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "systables/system_block_layout.h"

namespace preformat::systables {

// The strings meet their fields by position, so a new field order in PageWriteMessages has to be
// followed in both sets.
const PageWriteMessages kTableMessages = {
    "< Failed > - Set spare",
    "< Failed > - Write page",
    "< Failed > - Read verified data",
    "< Failed > - Read verified spare",
    "< Failed > - Comparing data buffer fail",
    "< Failed > - Comparing spare buffer fail",
};

const PageWriteMessages kZoneMessages = {
    "< Failed > - Set PZone spare",     "< Failed > - Write PZone",
    "< Failed > - Read verified PZone", "< Failed > - Read verified PZone spare",
    "< Failed > - Comparing PZone",     "< Failed > - Comparing PZone spare",
};

namespace {

constexpr size_t kDataDumpLimit = 8192;
constexpr size_t kReadDataDump = 4096;
// Passed to the log without being held against the buffer, so it must not exceed kSpareBytes.
constexpr size_t kReadSpareDump = 32;

// Prints 16 bytes a row behind a hex offset: 20 bytes give rows 0000h and 0010h, the second with 4
// values. snprintf returns the length it wanted, so kLineBytes must hold a full row: 7 characters
// of offset, 48 of values and the terminator, 56 in all.
void LogRows(BuildLog& log, const char* title, std::span<const uint8_t> bytes) {
  log.Detail("%s", title);
  log.Detail("Num \t\t00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  for (size_t row = 0; row < bytes.size(); row += 16) {
    char line[BuildLog::kLineBytes];
    int used = std::snprintf(line, sizeof line, "%.4xh\t\t", static_cast<unsigned>(row));
    for (size_t i = row; i < std::min(bytes.size(), row + 16); ++i)
      used +=
          std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%.2x ", bytes[i]);
    log.Detail("%s", line);
  }
}

}  // namespace

void LogCompareDumps(BuildLog& log, std::span<const uint8_t> written, std::span<const uint8_t> read,
                     size_t limit) {
  // Cut to the shorter buffer, so the XOR reads neither past its end. 5A written and 58 read show
  // as 02, equal bytes as 00.
  const size_t n = std::min({written.size(), read.size(), limit});
  std::vector<uint8_t> xored(n);
  for (size_t i = 0; i < n; ++i) xored[i] = static_cast<uint8_t>(written[i] ^ read[i]);
  LogRows(log, " < Map1 > : \n", written.first(n));
  LogRows(log, " < Map2 > : \n", read.first(n));
  LogRows(log, " < XOR Map > : \n", xored);
}

bool WriteAndCompare(BuildRun& run, const PageWrite& request, const PageWriteMessages& messages) {
  BuildLog& log = run.log;
  // The length is sent as 16 bits: 65535 bytes pass, 65536 are refused. The spare needs its full
  // size even if it was set already, since the compare reads it.
  if (request.data.size() > 0xFFFF || request.spare.size() != kSpareBytes) {
    log.Detail("< Failed > - a table page of %zu bytes with a spare of %zu bytes cannot be sent",
               request.data.size(), request.spare.size());
    return false;
  }
  const uint16_t length = static_cast<uint16_t>(request.data.size());
  if (!request.spareAlreadySet) {
    HostEvents::Page spare;
    spare.length = kSpareBytes;
    spare.mode = PF_MODE_SPARE;
    // Page has one non-const data pointer for both writing and reading, hence the cast.
    spare.data = const_cast<uint8_t*>(request.spare.data());
    if (!run.host.WritePage(spare)) {
      log.Detail("%s", messages.setSpare);
      // With verification the write goes on, because the spare compare below decides; without it
      // nothing later would notice, so the call fails here.
      if (!request.verify) return false;
    }
  }
  if (run.log.EngineerOrSupervisor()) {
    log.Detail("current channel :\t\t%d", run.host.ChannelOf(request.ce));
    log.Detail("current Bank :\t\t%d", run.host.BankOf(request.ce));
    log.Detail("current currBlock :\t\t%d", request.block);
    log.Detail("current pageAddr :\t\t%d", request.page);
    log.Detail(" \n\n ");
  }
  HostEvents::Page page;
  page.ce = request.ce;
  page.block = request.block;
  page.page = request.page;
  page.length = length;
  page.sectors = request.sectors;
  page.data = const_cast<uint8_t*>(request.data.data());
  if (!run.host.WritePage(page)) {
    log.Detail("%s", messages.writePage);
    return false;
  }
  if (!request.verify) return true;

  std::vector<uint8_t> read(length, 0);
  std::vector<uint8_t> read_spare(kSpareBytes, 0);
  // The request is reused with its address and length; only the buffer changes, so the caller's
  // data stays intact for the compare.
  page.data = read.data();
  if (!run.host.ReadPage(page, PF_ECC_SCOPE_DATA, false)) {
    log.Detail("%s", messages.readPage);
    return false;
  }
  // This request names no block or page and is sent right after the data read.
  HostEvents::Page spare;
  spare.length = kSpareBytes;
  spare.mode = PF_MODE_SPARE;
  spare.data = read_spare.data();
  if (!run.host.ReadPage(spare, PF_ECC_SCOPE_DATA, false)) {
    log.Detail("%s", messages.readSpare);
    return false;
  }
  const bool supervisor = log.SupervisorMode();
  if (supervisor) {
    log.Detail("[ Read Data ]:");
    log.Table(read.data(), std::min(read.size(), kReadDataDump));
  }
  if (!std::equal(read.begin(), read.end(), request.data.begin())) {
    log.Detail("%s", messages.compareData);
    if (supervisor) LogCompareDumps(log, request.data, read, kDataDumpLimit);
    return false;
  }
  if (supervisor) {
    log.Detail("[ Read Spare ]:");
    log.Table(read_spare.data(), kReadSpareDump);
  }
  // Only the first kComparedSpareBytes count; a difference behind them does not fail the write.
  if (!std::equal(read_spare.begin(), read_spare.begin() + kComparedSpareBytes,
                  request.spare.begin())) {
    log.Detail("%s", messages.compareSpare);
    if (supervisor) LogCompareDumps(log, request.spare, read_spare, kComparedSpareBytes);
    return false;
  }
  return true;
}

}  // namespace preformat::systables
