// The write of one system block: the erase, then every planned page in page order.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "device/command_units.h"
#include "pages/pinf_page.h"
#include "production/mp_errors.h"
#include "sysblock/system_block_writer.h"

namespace ze {

namespace {

constexpr uint8_t kFillPageOption = 1;
// Bit of the run's device flags that turns the fill pages from 0xFF bytes to zeros.
constexpr uint8_t kZeroFillFlag = 0x10;
// Limit for the supervisor's dump of the PINF page in the log, which keeps large pages from
// flooding it.
constexpr uint32_t kSupervisorDumpBytes = 2048;
constexpr uint16_t kTlcLongBlock = 256;
// The NAND status: byte 1 the last erase or program (0 passed), bytes 4 to 7 one per code word of
// the last read through the controller's ECC (0xFF: not corrected).
constexpr uint8_t kStatusPassed = 0;
constexpr size_t kStatusEccFail = 4;
constexpr size_t kStatusEccFailBytes = 4;
constexpr uint8_t kStatusEccFailed = 0xFF;

// Page transfers are counted in sectors, so lengths are rounded up: with 512-byte sectors, 600
// bytes become 1024.
uint32_t WholeSectors(uint32_t bytes) {
  return (bytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
}

}  // namespace

// Three answers: 1 passed, 0 the NAND reported a failure, -1 the device did not become ready.
// Callers must test for the negative value first, since -1 is also "true".
int CSystemBlockWriter::LastOperationPassed() {
  uint8_t last_operation = 0;
  if (!device_.WaitDeviceReady(-1, &last_operation)) return -1;
  return last_operation == kStatusPassed ? 1 : 0;
}

int CSystemBlockWriter::WritePageBytes(uint16_t block, uint16_t page, const uint8_t* data,
                                       uint32_t length, uint8_t option) {
  // The controller answers a failed program in its status: the write is done when both agree.
  const bool written =
      device_.WritePage(length, data, 0, 0, static_cast<uint16_t>(length / kSectorBytes), block,
                        page, 0, option) != 0;
  // A command that was not accepted counts as a failed program, and the status is not asked for.
  const int passed = written ? LastOperationPassed() : 0;
  // The wait itself failed: no page-write error is set here, so the last error stays as the wait
  // left it.
  if (passed < 0) return 0;
  if (passed == 0) {
    Log(CMpLog::kHeading, "page write of block " + std::to_string(block) + " page " +
                              std::to_string(page) + " failed");
    device_.set_last_error(mp_error::kSystemPageWrite);
    return 0;
  }
  return 1;
}

// Reads whole sectors, so out can be longer than the length asked for; callers compare only the
// part they need. Returns 1 only when the command succeeded and each code word was corrected.
int CSystemBlockWriter::ReadBack(uint16_t block, uint16_t page, uint32_t length, uint8_t option,
                                 std::vector<uint8_t>* out) {
  const uint32_t bytes = WholeSectors(length);
  out->assign(bytes, 0);
  // A page the controller's ECC cannot correct shows in the status of the read.
  std::array<uint8_t, CZeDevice::kStatusSize> status{};
  const bool read =
      device_.ReadPage(bytes, out->data(), 0, 0, static_cast<uint16_t>(bytes / kSectorBytes), block,
                       page, 0, option) != 0;
  // As with the write, a failed wait returns without setting the read-back error over its cause.
  if (read && !device_.WaitDeviceReady(-1, nullptr, &status)) return 0;
  // Bytes 4 to 7 are checked, and one 0xFF among them fails the page. After a failed read command
  // the status is still all zero and would look corrected, which is why the read result is tested
  // as well.
  const bool decoded = std::none_of(status.begin() + kStatusEccFail,
                                    status.begin() + kStatusEccFail + kStatusEccFailBytes,
                                    [](uint8_t b) { return b == kStatusEccFailed; });
  if (!read || !decoded) {
    Log(CMpLog::kHeading, "read-back of block " + std::to_string(block) + " page " +
                              std::to_string(page) + " failed");
    device_.set_last_error(mp_error::kSystemPageReadBack);
    return 0;
  }
  return 1;
}

int CSystemBlockWriter::SendEccStrength(uint8_t bits) {
  // The ECC block carries the run's strength; the system area's goes out in its place for the
  // pages that ask for it.
  const uint8_t run_bits = run_.run_ecc_bits;
  // The strength is swapped in the run state only while the block is sent, and put back whether or
  // not the sending succeeded, so other code keeps seeing the run's own value.
  run_.run_ecc_bits = bits;
  const int sent = device_.SendEccBlock();
  run_.run_ecc_bits = run_bits;
  return sent;
}

// Writes one planned buffer and proves it by reading it back. The page is composed in a local
// copy, so the planned buffer itself is not changed.
int CSystemBlockWriter::WriteBufferPage(uint16_t block, uint16_t page,
                                        const SystemPagePlanEntry& entry) {
  Log(CMpLog::kDetail, "write buffer - page" + std::to_string(page));
  const uint32_t page_size = PageSize();
  // A missing buffer is refused by the same path as one that is too long; the check also keeps the
  // copy below inside the page.
  if (entry.buffer == nullptr || entry.buffer_length > page_size) {
    return RefuseOverflow("system block page " + std::to_string(page) + ": " +
                          std::to_string(entry.buffer_length) + " bytes do not fit a page of " +
                          std::to_string(page_size));
  }
  // Starting from the filler gives the bytes after the buffer their content. It relies on filler_
  // being a full page, which WriteSystemBlock sets before the first page.
  std::vector<uint8_t> bytes = filler_;
  std::copy_n(entry.buffer, entry.buffer_length, bytes.begin());
  // The extra data goes in after the copy, otherwise the planned buffer would overwrite it.
  if ((entry.options & kPlanPinfExtraData) != 0) {
    std::string reason;
    if (!ApplyPinfExtraData(run_.parameters.pinf_extra, bytes.data(), bytes.size(), &reason)) {
      return RefuseOverflow(reason);
    }
    CMpLog* log = device_.mp_log();
    if (log != nullptr && log->supervisor_mode()) {
      log->WriteTable(bytes.data(), static_cast<int>(std::min(kSupervisorDumpBytes, page_size)),
                      CMpLog::kDetail);
    }
  }
  // Write and read-back must use the same option, so it is fetched once.
  const uint8_t option = BufferOption();
  if (!WritePageBytes(block, page, bytes.data(), page_size, option)) return 0;
  std::vector<uint8_t> back;
  if (!ReadBack(block, page, entry.buffer_length, option, &back)) return 0;
  // Compared with the composed page, not the planned buffer, because extra data may have changed
  // it. For a 600-byte buffer 1024 bytes are read and the first 600 compared.
  if (!std::equal(bytes.begin(), bytes.begin() + entry.buffer_length, back.begin())) {
    Log(CMpLog::kHeading, "block " + std::to_string(block) + " page " + std::to_string(page) +
                              " reads back other bytes than written");
    device_.set_last_error(mp_error::kSystemPageMismatch);
    return 0;
  }
  return 1;
}

// Covers the spare area as well as the page: 16384 + 1280 bytes are 17664, rounded up to 17920.
// The page is not read back; only the program status decides.
int CSystemBlockWriter::WriteFillPage(uint16_t block, uint16_t page) {
  const ZeMpParameters& p = run_.parameters;
  const uint32_t length = WholeSectors(uint32_t{p.page_size} + p.spare_size);
  const uint8_t value = (run_.device_flags & kZeroFillFlag) != 0 ? 0x00 : 0xFF;
  const std::vector<uint8_t> bytes(length, value);
  return WritePageBytes(block, page, bytes.data(), length, kFillPageOption);
}

// Carries out the plan, which must have been built for this block before. The index in the plan is
// the page number, so pages are programmed in ascending order, and the first failure ends the
// write. Returns nonzero when the planned pages are done.
int CSystemBlockWriter::WriteSystemBlock() {
  const ZeMpParameters& p = run_.parameters;
  const uint16_t block = run_.system_block.block;
  const bool erased =
      device_.EraseBlock(vendor::nand::kEraseOneBlock, block, p.tlc_type != 0, false, 0, 0) != 0;
  // Nothing is programmed unless the erase passed; a refused command and a bad status lead to the
  // same error.
  const int passed = erased ? LastOperationPassed() : 0;
  if (passed < 0) return 0;
  if (passed == 0) {
    Log(CMpLog::kHeading, "erase of system block " + std::to_string(block) + " failed");
    device_.set_last_error(mp_error::kEraseCommand);
    return 0;
  }
  filler_ = FillerPage(PageSize());
  size_t pages = plan_.size();
  if (p.tlc_type != 0) {
    // With TLC flash only a third of the block's pages is written: 192 pages give 64. For type 1
    // with 256 pages the division leaves one over, and 85 becomes 86. The limit to the plan's size
    // keeps the index valid.
    pages = p.pages_per_block / 3;
    if (p.tlc_type == 1 && p.pages_per_block == kTlcLongBlock) ++pages;
    pages = std::min(pages, plan_.size());
  }
  Log(CMpLog::kHeading, "----------------------------------------");
  Log(CMpLog::kHeading, "[ Write LINF/PINF Block:" + std::to_string(block) + " ]");
  int result = 1;
  for (size_t i = 0; i < pages && result != 0; ++i) {
    const SystemPagePlanEntry& entry = plan_[i];
    const auto page = static_cast<uint16_t>(i);
    // Only pages that carry content get the system area's strength; dummy and fill pages go out
    // with the run's, even if the option is set.
    const bool system_ecc =
        (entry.options & kPlanSystemAreaEcc) != 0 &&
        (entry.kind == SystemPageKind::kBuffer || entry.kind == SystemPageKind::kTableWriter);
    if (system_ecc && !SendEccStrength(SystemAreaEccBits())) {
      result = 0;
      break;
    }
    switch (entry.kind) {
      case SystemPageKind::kNothing:
        // The page is left as the erase left it.
        break;
      case SystemPageKind::kDummy:
        if (device_.mp_log() != nullptr && device_.mp_log()->engineer_mode()) {
          Log(CMpLog::kDetail, "dummy write  - page" + std::to_string(page));
        }
        result = WritePageBytes(block, page, filler_.data(), PageSize(), BufferOption());
        break;
      case SystemPageKind::kBuffer:
        result = WriteBufferPage(block, page, entry);
        break;
      case SystemPageKind::kTableWriter:
        // A table page without an object or a writer fails the block, so an incomplete plan entry
        // cannot pass unnoticed.
        result = entry.object != nullptr && entry.writer != nullptr
                     ? (entry.object->*entry.writer)(block, page)
                     : 0;
        break;
      case SystemPageKind::kFill:
        result = WriteFillPage(block, page);
        break;
    }
    if (system_ecc) {
      // The run's strength comes back also after a failed page; the page's cause stays.
      const uint32_t cause = device_.last_error();
      const int restored = SendEccStrength(run_.run_ecc_bits);
      if (result == 0) device_.set_last_error(cause);
      // A good page does not save the block here: with the wrong strength in force, the pages
      // after it would be written wrongly.
      if (!restored) result = 0;
    }
  }
  filler_.clear();
  // The plan's firmware entries point into this buffer, so after this the plan must be built again
  // before another block is written.
  code_.clear();
  code_.shrink_to_fit();
  return result;
}

}  // namespace ze
