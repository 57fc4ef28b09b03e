#pragma once

#include <array>
#include <cstdint>

#include "commands/command_module.h"
#include "win_types.h"

namespace ze {

// Argument records of module NAND. Each field names the byte p[i] of the firmware's argument
// record it stands for and the block byte it goes to; 16-bit fields are sent big-endian. The
// data phase of a record is its ZeDataRecord alone: no data there means no data phase.

// Erase of one block; no data.
struct ZeNandEraseRecord {
  uint8_t selector = 0;  // p[0] -> byte 3: vendor::nand::kEraseOneBlock, kEraseAll...
  uint8_t flags = 0;     // p[1] -> byte 9: vendor::nand::kEraseFirstFlag or Second
  uint16_t block = 0;    // p[2..3] -> bytes 6..7
  std::array<uint8_t, 2> parameters{};  // p[4], p[5] -> bytes 10, 11
};

// The device map; the reply is 1024 bytes in.
struct ZeNandMapQueryRecord {
  uint8_t scope = 0;   // p[0] -> byte 10
  uint8_t query = 0;   // p[1] -> byte 3
  uint8_t option = 0;  // p[2] -> byte 11
  ZeDataRecord reply;  // length -> bytes 8..9
};

// Function 2 with a sub-code from the record; no data.
struct ZeNandRegisterSelectRecord {
  uint8_t mode = 0;     // p[0] -> byte 3, sent ORed with 7
  uint8_t setting = 0;  // p[1] -> byte 9
  uint16_t value = 0;   // p[2..3] -> bytes 10..11 (byte 10 is p[3], byte 11 p[2])
};

// Register read (in) and register write (out).
struct ZeNandRegisterRecord {
  uint8_t target = 0;       // p[2] -> byte 10: channel OR chip enable times 16
  uint8_t unit = 0;         // p[3] -> byte 11: plane OR die times 16; 0x80 closes a write
  uint8_t write_flags = 0;  // p[4] -> byte 3, register write only
  ZeDataRecord data;        // p[0..1], the length -> bytes 8..9
};

// Raw access; data out when `write` is nonzero, else in.
struct ZeNandRawAccessRecord {
  uint8_t operation = 0;  // p[0] -> byte 3
  uint8_t target = 0;     // p[1] -> byte 10
  uint8_t option = 0;     // p[2] -> byte 4
  uint8_t write = 0;      // p[3] -> byte 5
  uint16_t address = 0;   // p[4..5] -> bytes 6..7 (byte 6 is p[5], byte 7 p[4])
  ZeDataRecord data;      // length -> bytes 8..9
};

// Controller reset; data in when given (the production flow gives none).
struct ZeNandResetRecord {
  uint8_t code = 0;    // p[0] -> byte 3
  uint16_t value = 0;  // -> bytes 8..9 (the production flow's reset sends 41)
  ZeDataRecord data;
};

// One page address: page read (in) and page write (out).
struct ZeNandPageRecord {
  uint16_t block = 0;         // -> bytes 3..4
  uint16_t page = 0;          // -> bytes 5..6
  uint8_t column = 0;         // -> byte 7: column or plane byte
  uint16_t sector_count = 0;  // -> bytes 8..9, 512-byte sectors
  uint8_t channel = 0;        // -> byte 10, low nibble
  uint8_t chip_enable = 0;    // -> byte 10, high nibble
  uint8_t mode = 0;           // -> byte 11: mode flags
  ZeDataRecord data;
};

// The flash parameter page, data in.
struct ZeNandParameterPageRecord {
  uint8_t target = 0;     // p[2] -> byte 10
  uint8_t interface = 0;  // p[3] -> byte 11: 1 ONFI, 2 Toggle
  ZeDataRecord data;      // p[0..1], the length (512) -> bytes 8..9
};

// Feature write (out) and feature read (in).
struct ZeNandFeatureRecord {
  std::array<uint8_t, 5> arguments{};  // p[0..4] -> bytes 3..7
  uint8_t unit = 0;                    // p[5] -> byte 11
  uint8_t target = 0;                  // p[6] -> byte 10
  ZeDataRecord data;
};

// Table upload and retry table upload, data out.
struct ZeNandTableRecord {
  uint8_t selector = 0;     // p[0] -> byte 10
  uint16_t unit_count = 0;  // p[1..2] -> bytes 8..9 (byte 8 is p[2], byte 9 p[1]), 512-byte units
  ZeDataRecord data;
};

// Module NAND: flash access. Every command refuses a null handle or record without sending
// anything, and fills `status` (when not null) only when it fails.
class CZeNandModule final : public ZeCommandModule {
 public:
  CZeNandModule();

  bool Erase(HANDLE device, const ZeNandEraseRecord* record, ZeCommandStatus* status);
  bool QueryMap(HANDLE device, const ZeNandMapQueryRecord* record, ZeCommandStatus* status);
  bool SendParameters(HANDLE device, const ZeDataRecord* record, ZeCommandStatus* status);
  bool SendParameterBlock(HANDLE device, const ZeDataRecord* record, ZeCommandStatus* status);
  bool SendChipSetup(HANDLE device, const ZeDataRecord* record, ZeCommandStatus* status);
  bool SelectRegister(HANDLE device, const ZeNandRegisterSelectRecord* record,
                      ZeCommandStatus* status);
  bool ReadRegister(HANDLE device, const ZeNandRegisterRecord* record, ZeCommandStatus* status);
  bool WriteRegister(HANDLE device, const ZeNandRegisterRecord* record, ZeCommandStatus* status);
  bool RawAccess(HANDLE device, const ZeNandRawAccessRecord* record, ZeCommandStatus* status);
  bool Reset(HANDLE device, const ZeNandResetRecord* record, ZeCommandStatus* status);
  bool ReadStatus(HANDLE device, const ZeDataRecord* record, ZeCommandStatus* status);
  bool ReadPage(HANDLE device, const ZeNandPageRecord* record, ZeCommandStatus* status);
  bool WritePage(HANDLE device, const ZeNandPageRecord* record, ZeCommandStatus* status);
  bool ReadParameterPage(HANDLE device, const ZeNandParameterPageRecord* record,
                         ZeCommandStatus* status);
  bool ReadConfiguration(HANDLE device, const ZeDataRecord* record, ZeCommandStatus* status);
  bool WriteFeature(HANDLE device, const ZeNandFeatureRecord* record, ZeCommandStatus* status);
  bool ReadFeature(HANDLE device, const ZeNandFeatureRecord* record, ZeCommandStatus* status);
  bool UploadTable(HANDLE device, const ZeNandTableRecord* record, ZeCommandStatus* status);
  bool UploadRetryTable(HANDLE device, const ZeNandTableRecord* record, ZeCommandStatus* status);

 private:
  bool SendRegister(HANDLE device, uint8_t function, ZeDirection direction,
                    const ZeNandRegisterRecord* record, ZeCommandStatus* status);
  bool SendPage(HANDLE device, uint8_t function, ZeDirection direction,
                const ZeNandPageRecord* record, ZeCommandStatus* status);
  bool SendFeature(HANDLE device, uint8_t function, ZeDirection direction,
                   const ZeNandFeatureRecord* record, ZeCommandStatus* status);
  bool SendTable(HANDLE device, uint8_t function, const ZeNandTableRecord* record,
                 ZeCommandStatus* status);
  // A command whose only arguments are its sub-code and its data phase, with "len" in the block.
  bool SendData(HANDLE device, uint8_t function, uint8_t sub_code, ZeDirection direction,
                const ZeDataRecord* record, ZeCommandStatus* status);
};

}  // namespace ze
