// Slots 28 and 29 of CZeDevice: the controller's register table, read from and written to the
// device piece by piece.
#include <cstdio>

#include "device/device.h"
#include "platform/byte_order.h"

namespace ze {

namespace {

// The buffer holds 16 KB per die, 4 KB per chip enable within the die, 1 KB per piece.
constexpr size_t kDieBytes = 16 * 1024;
constexpr size_t kChipEnableBytes = 4 * 1024;
constexpr size_t kPieceBytes = 1024;
constexpr size_t kMaxChipEnables = kDieBytes / kChipEnableBytes;
constexpr size_t kMaxPieces = kChipEnableBytes / kPieceBytes;
constexpr size_t kReadPieces = 4;
constexpr size_t kReadBytes = 512;
constexpr size_t kDefaultWritePieces = 2;
constexpr uint8_t kTlcTypeWithTable = 2;
constexpr uint8_t kRegisterWriteFlag = 0x40;
constexpr uint8_t kCloseWrite = 0x80;
// A piece read holds a count and at most that many words after it.
constexpr size_t kMaxWordsRead = kReadBytes / 2 - 1;

// The stride is a full 1 KB slot although a read fills only 512 bytes of it, so reads and writes
// find a piece at the same place. Die 1, chip enable 2, piece 3 starts at 16384 + 8192 + 3072 =
// 27648.
size_t PieceOffset(size_t die, size_t chip_enable, size_t piece) {
  return die * kDieBytes + chip_enable * kChipEnableBytes + piece * kPieceBytes;
}

// The die goes in the high nibble and the piece in the low one: die 1, piece 3 gives 0x13. Both
// must stay below 16 to fit.
uint8_t UnitByte(size_t die, size_t piece) {
  return static_cast<uint8_t>(die << 4 | piece);
}

}  // namespace

// Returns 1 when the table was read and also when there is none to read. A 0 comes with a last
// error that tells a failed opening write from the later failures.
int CZeDevice::ReadRegisterTable() {
  if (!register_table_flag()) return 1;
  ZeNandRegisterRecord open;
  ZeCommandStatus status;
  // The opening record goes out with its default fields before the TLC type is looked at, so the
  // other types get this write too and then return with the buffer untouched.
  if (!nand_.WriteRegister(drive(), &open, &status)) {
    set_last_error(ZE_ERROR_REGISTER_READ_OPEN);
    return 0;
  }
  if (run_.parameters.tlc_type != kTlcTypeWithTable) return 1;
  const size_t dies = run_.parameters.dies;
  const size_t chip_enables = run_.parameters.banks;
  // A run the buffer cannot hold is refused before anything is read.
  if (dies * kDieBytes > register_table_.size() || chip_enables > kMaxChipEnables) {
    RunLog(CMpLog::kDetail,
           "the register table holds %zu dies of 4 chip enables; the run has %zu dies of %zu",
           register_table_.size() / kDieBytes, dies, chip_enables);
    set_last_error(ZE_ERROR_REGISTER_READ);
    return 0;
  }
  for (size_t die = 0; die < dies; ++die) {
    for (size_t chip_enable = 0; chip_enable < chip_enables; ++chip_enable) {
      for (size_t piece = 0; piece < kReadPieces; ++piece) {
        uint8_t* bytes = register_table_.data() + PieceOffset(die, chip_enable, piece);
        ZeNandRegisterRecord read;
        read.target = static_cast<uint8_t>(chip_enable << 4);
        read.unit = UnitByte(die, piece);
        read.data = ZeDataRecord{kReadBytes, bytes};
        if (!nand_.ReadRegister(drive(), &read, &status)) {
          set_last_error(ZE_ERROR_REGISTER_READ);
          return 0;
        }
        const size_t count = platform::GetBe16(bytes);
        // The limit is 512 / 2 - 1 = 255, since word 255 ends at byte 511, the last one read. The
        // check must come before the swap, which would otherwise run past this piece's data.
        if (count > kMaxWordsRead) {
          RunLog(CMpLog::kDetail,
                 "register table piece %zu of die %zu, chip enable %zu counts %zu words", piece,
                 die, chip_enable, count);
          set_last_error(ZE_ERROR_REGISTER_READ);
          return 0;
        }
        // The words after the count are kept in the host's order (little-endian).
        for (size_t word = 1; word <= count; ++word) {
          // Swapped in place, so 12 34 becomes 34 12. The count itself, word 0, keeps the device's
          // order.
          platform::PutLe16(bytes + 2 * word, platform::GetBe16(bytes + 2 * word));
        }
      }
    }
  }
  return 1;
}

// Sends the pieces by die, chip enable and piece, then one closing write, which is reached only
// when no piece failed. Unlike the read, it does not look at the TLC type.
int CZeDevice::WriteRegisterTable() {
  if (!register_table_flag()) return 1;
  // One piece is sent per plane, except that a single plane still sends two.
  const size_t pieces = run_.parameters.planes != 1 ? run_.parameters.planes : kDefaultWritePieces;
  const size_t dies = run_.parameters.dies;
  const size_t chip_enables = run_.parameters.banks;
  // Checked before the first write, so a run that does not fit sends nothing.
  if (pieces > kMaxPieces || dies * kDieBytes > register_table_.size() ||
      chip_enables > kMaxChipEnables) {
    RunLog(CMpLog::kDetail,
           "the register table holds %zu dies of 4 chip enables of 4 pieces; the run has %zu "
           "dies of %zu with %zu pieces",
           register_table_.size() / kDieBytes, dies, chip_enables, pieces);
    set_last_error(ZE_ERROR_REGISTER_WRITE);
    return 0;
  }
  ZeCommandStatus status;
  for (size_t die = 0; die < dies; ++die) {
    for (size_t chip_enable = 0; chip_enable < chip_enables; ++chip_enable) {
      for (size_t piece = 0; piece < pieces; ++piece) {
        ZeNandRegisterRecord write;
        write.target = static_cast<uint8_t>(chip_enable << 4);
        write.unit = UnitByte(die, piece);
        write.write_flags = register_write_flag_ ? kRegisterWriteFlag : 0;
        write.data = ZeDataRecord{kPieceBytes,
                                  register_table_.data() + PieceOffset(die, chip_enable, piece)};
        if (!nand_.WriteRegister(drive(), &write, &status)) {
          set_last_error(ZE_ERROR_REGISTER_WRITE);
          return 0;
        }
      }
    }
  }
  ZeNandRegisterRecord close;
  // Only the unit byte, 0x80, is set on the closing record.
  close.unit = kCloseWrite;
  if (!nand_.WriteRegister(drive(), &close, &status)) {
    set_last_error(ZE_ERROR_REGISTER_WRITE_CLOSE);
    return 0;
  }
  return 1;
}

}  // namespace ze
