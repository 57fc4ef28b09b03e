#pragma once

#include <cstddef>
#include <cstdint>

// Function codes (byte 2 of a vendor command block) and sub-codes (byte 3) of the controller's
// firmware modules, one namespace per module, with the module's tag (bytes 12..15). Every side
// that builds or answers a vendor command (the device library, the station's vendor commands,
// the SORT command set, the simulated controller) takes its numbers from here. A function whose
// purpose the firmware does not document is named after its code.
namespace vendor {

using VendorFunctionCode = uint8_t;

// Inquiry: the module list and identification. Always at module index 0.
namespace inqu {
inline constexpr char kTag[] = "INQU";
inline constexpr VendorFunctionCode kInquiry = 0;
inline constexpr VendorFunctionCode kFunction1 = 1;
inline constexpr VendorFunctionCode kFunction3 = 3;
// Byte 8 of an inquiry: which reply the device gives.
inline constexpr uint8_t kModuleListReply = 1;
inline constexpr uint8_t kExtendedReply = 2;
}  // namespace inqu

// Download of an execute firmware image.
namespace exec {
inline constexpr char kTag[] = "EXEC";
inline constexpr VendorFunctionCode kDownload = 0;
}  // namespace exec

// Switch between the boot code and an execute firmware.
namespace tepf {
inline constexpr char kTag[] = "TEPF";
inline constexpr VendorFunctionCode kSwitch = 0;
// Byte 11 of a switch: what the controller runs next.
inline constexpr uint8_t kRunDownloadedModule = 0;
inline constexpr uint8_t kStartFlashFirmware = 1;
}  // namespace tepf

// The drive's LED.
namespace ledc {
inline constexpr char kTag[] = "LEDC";
inline constexpr VendorFunctionCode kLedState = 0;
}  // namespace ledc

// Flash access.
namespace nand {
inline constexpr char kTag[] = "NAND";
inline constexpr VendorFunctionCode kErase = 0;  // also the block map of the program side
inline constexpr VendorFunctionCode kMapQuery = 1;
inline constexpr VendorFunctionCode kConfiguration = 2;  // byte 3 picks the record, below
inline constexpr VendorFunctionCode kRawAccess = 5;
inline constexpr VendorFunctionCode kReset = 7;
inline constexpr VendorFunctionCode kStatus = 8;
inline constexpr VendorFunctionCode kPageRead = 9;
inline constexpr VendorFunctionCode kPageWrite = 10;
inline constexpr VendorFunctionCode kFunction11 = 11;
inline constexpr VendorFunctionCode kFunction12 = 12;
inline constexpr VendorFunctionCode kParameterPage = 13;
inline constexpr VendorFunctionCode kConfigurationRead = 15;
inline constexpr VendorFunctionCode kFeatureWrite = 16;  // a flash register, value in the data
inline constexpr VendorFunctionCode kFeatureRead = 17;
inline constexpr VendorFunctionCode kRegisterWrite = 18;  // register table and bad columns
inline constexpr VendorFunctionCode kRegisterRead = 19;
inline constexpr VendorFunctionCode kFunction20 = 20;
inline constexpr VendorFunctionCode kFunction21 = 21;
inline constexpr VendorFunctionCode kFunction24 = 24;
inline constexpr VendorFunctionCode kSendSequence = 25;
inline constexpr VendorFunctionCode kReadSequenceData = 26;
inline constexpr VendorFunctionCode kFunction27 = 27;
inline constexpr VendorFunctionCode kTableUpload = 32;
inline constexpr VendorFunctionCode kRetryTableUpload = 33;

// Sub-codes of kConfiguration (byte 3). The register select keeps its low three bits set and
// carries its mode in the bits above; records 1 and 2 carry the channel in the high nibble.
inline constexpr uint8_t kConfigParameters = 0;
inline constexpr uint8_t kConfigRecord1 = 1;
inline constexpr uint8_t kConfigRecord2 = 2;
inline constexpr uint8_t kConfigRecord4 = 4;
inline constexpr uint8_t kConfigParameterBlock = 5;
inline constexpr uint8_t kConfigChipSetup = 6;
inline constexpr uint8_t kConfigRegisterSelect = 7;
inline constexpr uint8_t kConfigRecord8 = 0x08;
inline constexpr uint8_t kConfigRecordC = 0x0C;

// Selectors of kErase (byte 3). Bit 7 erases the one block of bytes 6..7 on the chip of byte 10;
// the others erase every block of the array: 4 in the normal erase mode, 20 in the long one, and
// 8 for the full erase.
inline constexpr uint8_t kEraseOneBlock = 0x80;
inline constexpr uint8_t kEraseAll = 4;
inline constexpr uint8_t kEraseFull = 8;
inline constexpr uint8_t kEraseAllLong = 20;
// Flags of kErase (byte 9); when both are asked for, the second wins.
inline constexpr uint8_t kEraseFirstFlag = 0x40;
inline constexpr uint8_t kEraseSecondFlag = 0x80;

// The records of kConfiguration sub-codes 0, 5 and 6 (data-out; 16-bit fields big-endian).
// Sub-code 0, the controller parameter descriptor: {18, 1, ...}, 18 bytes.
inline constexpr uint8_t kControllerDescriptorLength = 18;
inline constexpr uint8_t kControllerDescriptorType = 1;
inline constexpr size_t kControllerPagesPerBlockCode = 4;  // ORed with the spare code
inline constexpr size_t kControllerPageSizeCode = 5;       // page size / 256
inline constexpr size_t kControllerPlanes = 8;
inline constexpr size_t kControllerPagesExponent = 9;
inline constexpr size_t kControllerVendor = 10;
inline constexpr size_t kControllerChannelsBanks = 11;  // channels OR banks x 16
inline constexpr size_t kControllerFlags = 13;
inline constexpr size_t kControllerPagesPerBlock = 14;
inline constexpr size_t kControllerSpareSize = 16;
// Sub-code 5, the NAND parameter block (ECC block): {0, length 30 or 32, parameter code or ECC
// bits, ...}.
inline constexpr uint8_t kParameterBlockShort = 30;
inline constexpr uint8_t kParameterBlockWide = 32;
inline constexpr size_t kParameterBlockCode = 2;
// Sub-code 6, the flash parameter block: {type 4, length 166, ...}. The controller reads the
// geometry and the routing from these places; the rest of the block is zero. The dies and the
// blocks of a die are the chips'; the banks, the interleave factor and the units' blocks are the
// tables' geometry: with die interleave each chip enable is that many banks of its dies.
inline constexpr uint8_t kFlashBlockType = 4;
inline constexpr uint8_t kFlashBlockLength = 166;
inline constexpr size_t kFlashChannels = 2;
inline constexpr size_t kFlashBanks = 3;  // banks of a channel: chip enables x interleave factor
inline constexpr size_t kFlashDies = 4;   // dies of a chip enable
inline constexpr size_t kFlashPlanes = 5;
inline constexpr size_t kFlashBlocksPerDie = 6;      // 16-bit
inline constexpr size_t kFlashPagesPerBlock = 8;     // 16-bit, as the run counts them
inline constexpr size_t kFlashPageSize = 10;         // 16-bit
inline constexpr size_t kFlashSpareSize = 12;        // 16-bit
inline constexpr size_t kFlashRoutingChannel0 = 14;  // 32-bit
inline constexpr size_t kFlashRoutingChannel1 = 18;  // 32-bit
inline constexpr size_t kFlashTlcType = 22;
inline constexpr size_t kFlashObp = 23;
inline constexpr size_t kFlashScrambleMode = 24;
inline constexpr size_t kFlashInterleaveFactor = 25;  // banks per chip enable, 1 without
// 16-bit block numbers of each of 16 units (channel by channel, bank by bank): a bank's dies one
// power of two of blocks apart.
inline constexpr size_t kFlashUnitBlocks = 32;
inline constexpr size_t kFlashUnitCount = 16;
inline constexpr size_t kFlashTlcPages = 64;  // 16-bit: pages of a TLC (or OBP) block
static_assert(kFlashUnitBlocks + 2 * kFlashUnitCount <= kFlashTlcPages);
}  // namespace nand

// Translation-layer queries.
namespace nftl {
inline constexpr char kTag[] = "NFTL";
inline constexpr VendorFunctionCode kQuery = 0;
inline constexpr VendorFunctionCode kVersion = 254;
inline constexpr VendorFunctionCode kFunction255 = 255;
}  // namespace nftl

// The partition manager.
namespace pm {
inline constexpr char kTag[] = "P.M.";
inline constexpr VendorFunctionCode kWriteSectors = 0;
inline constexpr VendorFunctionCode kReadTable = 1;
inline constexpr VendorFunctionCode kWriteEntries = 2;
inline constexpr VendorFunctionCode kReadSectors = 3;
inline constexpr VendorFunctionCode kFunction4 = 4;
inline constexpr VendorFunctionCode kFunction5 = 5;
inline constexpr VendorFunctionCode kFunction6 = 6;
inline constexpr VendorFunctionCode kFunction7 = 7;
inline constexpr VendorFunctionCode kFunction8 = 8;
inline constexpr VendorFunctionCode kFunction255 = 255;
// Function 7 answers the capability byte, function 8 a fresh seed, and function 255 sub-code 0
// unlocks the module's writes with the access text, scrambled in the randomiser's bit order 1
// with that seed.
inline constexpr VendorFunctionCode kCapability = kFunction7;
inline constexpr VendorFunctionCode kSeed = kFunction8;
inline constexpr VendorFunctionCode kUnlock = kFunction255;
inline constexpr uint8_t kUnlockAccessText = 0;
// The access text is ours: the station and our simulated partition manager share it. Twelve
// characters, digits and upper-case letters, sent without a terminator.
inline constexpr char kAccessText[] = "Q7ZK4M2XW9R5";
inline constexpr size_t kAccessTextLength = sizeof(kAccessText) - 1;
static_assert(kAccessTextLength == 12);
}  // namespace pm

// The flash engine's page reads.
namespace zefe {
inline constexpr char kTag[] = "ZEFE";
inline constexpr VendorFunctionCode kReadData = 0;
inline constexpr VendorFunctionCode kWriteData = 4;  // also a read without data
inline constexpr VendorFunctionCode kReadCommand = 5;
inline constexpr VendorFunctionCode kStatus = 7;
inline constexpr VendorFunctionCode kSetRow = 9;
inline constexpr VendorFunctionCode kFunction12 = 12;
}  // namespace zefe

// The programmable logic of a test board.
namespace cpld {
inline constexpr char kTag[] = "CPLD";
inline constexpr VendorFunctionCode kFunction0 = 0;
inline constexpr VendorFunctionCode kFunction1 = 1;
inline constexpr VendorFunctionCode kFunction2 = 2;
}  // namespace cpld

// The test firmware of the group page and overlap tests.
namespace mpsv {
inline constexpr char kTag[] = "MPSV";
inline constexpr VendorFunctionCode kReadResult = 0;
inline constexpr VendorFunctionCode kFunction1 = 1;  // also the test firmware's download
inline constexpr VendorFunctionCode kFunction16 = 16;
inline constexpr VendorFunctionCode kFunction17 = 17;
inline constexpr VendorFunctionCode kWriteBlock = 18;
inline constexpr VendorFunctionCode kReadBlock = 19;
// The test firmware's names of its functions: 0 sub-code 2 reads the timing record of the last
// page program, 1 takes the test parameter block, 17 erases a block, 18 programs a page and 19
// reads one (with its spare area when the transfer reaches past the page).
inline constexpr VendorFunctionCode kTiming = kReadResult;
inline constexpr uint8_t kTimingRecord = 2;
inline constexpr VendorFunctionCode kParameters = kFunction1;
inline constexpr VendorFunctionCode kErase = kFunction17;
inline constexpr size_t kParameterBlockSize = 512;
inline constexpr size_t kTimingRecordSize = 32;
}  // namespace mpsv

// The sorting firmware's command set.
namespace sort {
inline constexpr char kTag[] = "SORT";
inline constexpr VendorFunctionCode kSortingOperation = 0;
inline constexpr VendorFunctionCode kGetParameter = 1;
inline constexpr VendorFunctionCode kControl = 2;  // byte 3 picks, below
inline constexpr VendorFunctionCode kSetParameter = 3;
inline constexpr VendorFunctionCode kSetPattern = 4;
inline constexpr VendorFunctionCode kSortingOperationEx = 5;
inline constexpr VendorFunctionCode kGetResult = 6;
// No command uses code 7.
inline constexpr VendorFunctionCode kReadyCheck = 8;  // also the read-retry simulation
inline constexpr VendorFunctionCode kFullRead = 9;
inline constexpr VendorFunctionCode kScanInitDefect = 10;
inline constexpr VendorFunctionCode kSetBadColumn = 11;
inline constexpr VendorFunctionCode kGetBadColumn = 12;
inline constexpr VendorFunctionCode kSetTable = 13;
inline constexpr VendorFunctionCode kSortingOperationBadColumn = 14;
inline constexpr VendorFunctionCode kSortingInternalCopyBack = 15;
inline constexpr VendorFunctionCode kGetVersion = 255;
// Sub-codes of kControl (byte 3).
inline constexpr uint8_t kControlSetFeature = 0;
inline constexpr uint8_t kControlPowerAndLed = 1;
}  // namespace sort

}  // namespace vendor
