#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/error_codes.h"
#include "sim/controller_state.h"
#include "vendor_functions.h"

// What the simulated controller does where the host side leaves the device's behaviour open.
// Everything the simulator decided on its own is here, so that a test or a reader finds the
// device's side of each exchange in one place.
namespace sim::choice {

// --- Refusals ------------------------------------------------------------------------------
// A refused command completes on the transport with CHECK CONDITION and fixed-format sense data;
// no data moves. The sense is 18 bytes: response code 0x70, sense key in byte 2, additional
// length 10 in byte 7, ASC and ASCQ in bytes 12 and 13. "Invalid field in CDB" also names the
// offending block byte in the sense-key specific bytes 15..17 (SKSV and C/D set, big-endian
// field pointer), so a test can tell which check refused the block.
inline constexpr size_t kSenseLength = 18;
inline constexpr uint8_t kSenseResponseFixedCurrent = 0x70;
inline constexpr uint8_t kSenseKeyIllegalRequest = 0x05;
inline constexpr uint8_t kAdditionalSenseLength = 10;
inline constexpr uint8_t kSenseKeySpecificCommandField = 0xC0;  // SKSV | C/D
inline constexpr uint8_t kAscInvalidOperationCode = 0x20;
inline constexpr uint8_t kAscInvalidFieldInCdb = 0x24;

// Which check gives which sense code:
//   operation code other than 0xFC, or no standard command answered yet  -> 0x20
//   vendor block shorter than 16 bytes                       -> 0x24, field = the block length
//   tag not in the module list of the current state          -> 0x24, field 12
//   tag listed, but at another index than byte 1 names      -> 0x24, field 1
//   function code the module does not answer in this state  -> 0x24, field 2
//   TEPF switch value that cannot be carried out now         -> 0x24, field 11
inline constexpr size_t kFieldModuleIndex = 1;
inline constexpr size_t kFieldFunctionCode = 2;
inline constexpr size_t kFieldTepfSwitchValue = 11;
inline constexpr size_t kFieldModuleTag = 12;

// Every refused command (ILLEGAL REQUEST of any kind, DATA PROTECT (a write the partition
// manager's lock refuses), and a program the flash's rules refuse) is
// also appended to refusals.log of the drive folder as "<command>\t<why>", the command named
// "TAG/function" for a vendor block ("NAND/10") and "op 0xNN" for any other; an injected fault is
// no refusal. sim/drive_counters.h reads the log, and sim/testing/refusal_rule.h holds flow
// tests to it.

// A data phase the other way round from the one the function moves (data-out to a function that
// returns data) never completes on a real bus; the host sees an I/O device error.
inline constexpr uint32_t kWrongDirectionOsError = platform::error::kIoDevice;
// The simulator cannot do its own part (state.ini cannot be written): the host sees a device that
// does not function.
inline constexpr uint32_t kSimulatorFaultOsError = platform::error::kGenFailure;

// --- Modules and functions -----------------------------------------------------------------
// Function codes, sub-codes and tags are the firmware's (vendor_functions.h); what follows is
// which of them each state answers, and how.
// The inquiry (INQU 0) reads block byte 8 as the reply form: 1 the module list form of the
// program side, 2 (and any other value) the whole reply (sim/inquiry_reply.h).

// The NFTL version four bytes, as the booted firmware returns them: read as a little-endian word
// the host prints it as V1.00.00.
inline constexpr std::array<uint8_t, 4> kDefaultNftlVersion = {0x01, 0x00, 0x00, 0x00};
inline constexpr size_t kNftlStateSize = 243;

// --- Module NAND: the flash array behind the execute firmware --------------------------------
// The functions of module NAND the execute firmware answers. Function 2 answers its
// register-select sub-codes (byte 3 low bits 7, no data), which carry the scramble set-up, and
// the three parameter records below; other sub-codes are refused (field 3).
inline constexpr uint8_t kNandFunctions[] = {
    vendor::nand::kErase,         vendor::nand::kMapQuery,
    vendor::nand::kConfiguration, vendor::nand::kRawAccess,
    vendor::nand::kReset,         vendor::nand::kStatus,
    vendor::nand::kPageRead,      vendor::nand::kPageWrite,
    vendor::nand::kParameterPage, vendor::nand::kConfigurationRead,
    vendor::nand::kFeatureWrite,  vendor::nand::kFeatureRead,
    vendor::nand::kRegisterWrite, vendor::nand::kRegisterRead,
    vendor::nand::kTableUpload,   vendor::nand::kRetryTableUpload};
// The scramble set-up of function 2: byte 9 the mode, bytes 10..11 the seed (big-endian).
inline constexpr size_t kNandScrambleMode = 9;
inline constexpr size_t kNandScrambleSeed = 10;
// The parameter records of function 2 (layouts in vendor_functions.h), data-out with bytes 8..9
// the length (else field 8): sub-code 0 the controller parameter descriptor, 5 the NAND
// parameter block (ECC block), 6 the flash parameter block. The controller decodes each and
// checks it against its flash: page size (sub-code 0 as its code, page size / 256), spare size,
// channels, dies, blocks of a die, and planes (1 or the array's). Pages per block must be the
// array's, or 258 for a 256-page part (a TLC part counted with its two extra pages), or 256 for a
// 516-page part. The banks (die interleave, "Addressing" below): the flash parameter block
// states an interleave factor f, which must divide the dies of a chip enable, its banks of a
// channel must be the chip enables of a channel x f, and the blocks of each of its first
// (channels x banks, at most 16) units must be at least 1 and at most the block numbers of one
// bank (the translation layer's zone: a bank whose zone table would not fit a page is stated in
// smaller units); the controller then addresses f banks in each chip enable. The controller
// parameter descriptor must state the banks the last flash parameter block set. A flash parameter
// block that states no geometry (channels, chip enables, dies and page size all 0: the host sends
// one before it knows the flash, for the map query) is accepted: the controller keeps the geometry
// it found itself. A parameter block is {0, its length 30 or 32, a parameter code or ECC strength
// of 1..kMaxNandEccBits}. A record that does not fit is refused with ASC 0x26 (invalid field in
// parameter list); an accepted one is kept as nand/config-<sub-code>.bin of the drive folder.
// The record viewer's records are accepted by their form (sim/src/modules/viewer_records.h) and
// change nothing: the controller keeps addressing the drive's own geometry.
//   sub-code 0, its PINF-search organisation: 12 01 0C 08 40 40 00 32 01 06 mk 21 00 00 00 40
//     00 20 (mk the maker code);
//   sub-code 0, its table-dump organisation: {18, 1}, byte 5 the page size / 256, bytes 6 and 12
//     the spare size (low, high), byte 8 the planes, byte 11 chip enables x 16 + channels (as the
//     running firmware numbers the chips, kViewerChipOrders below), bytes
//     14..15 the pages-per-block word (little-endian: 0x4000 for 64, 0xC000 for 192, 0x0001 for
//     256, ...), bytes 16..17 the blocks of a chip enable (big-endian), all the array's;
//   sub-code 6, its project record: 198 bytes, {4, 18}.
inline constexpr uint32_t kNandPageSizeCodeUnit = 256;
inline constexpr uint32_t kNandTlcStatedPages = 258;

// Addressing. Byte 10 of page, erase, feature and register commands: channel in the low nibble,
// bank in the high nibble. Without die interleave a bank is a chip enable; with interleave
// factor f (the last flash parameter block's, kept in the controller's memory until a power
// cycle, and in nand/state.ini for the firmware the drive boots) bank b' is chip enable b' / f
// and its k = dies / f dies from (b' mod f) x k on. A bank numbers the blocks of its dies one
// stride apart, the stride being the blocks of a die rounded up to a power of two (one die: its
// blocks): number n is block n mod stride of the bank's die n / stride, and a number whose
// remainder is past a die's blocks, or whose die is past the bank's, addresses no block (refused
// as the block field). The array itself (drive.ini's block addresses, the block files) counts
// the blocks of a chip enable through its dies without gaps (die x blocks of a die + block).
// Block b of a die lies in plane b mod planes. A page is its data
// bytes followed by its spare bytes ("raw page"); a transfer starts at the 512-byte sector that
// page byte 7 names and may run up to the raw page rounded up to 512 bytes: bytes past the raw
// page read as 0xFF and are dropped on a write. The transfer must be exactly the sector count of
// bytes 8..9 times 512.
// A reply of fixed size (status, configuration, feature and map reads, parameter page) fills a
// longer data-in with zeros after it and reports the bytes it did not send as the residual count.
inline constexpr size_t kNandSectorSize = 512;

// Erase, byte 3: bit 7 set erases the one block of bytes 6..7 on the chip of byte 10; 4, 8 and
// 20 erase every block of the array but those marked bad (and, for 4 and 20, those the LDBT
// keeps). A block whose erase fails (injected or worn out) is left as it is while the others are
// erased, and the whole erase then answers as a failed erase (no busy time follows). Other
// selectors are refused (field 3). Byte 9 and byte 11 are accepted as given.
inline constexpr uint8_t kNandEraseOneBlock = vendor::nand::kEraseOneBlock;
inline constexpr uint8_t kNandEraseAllSelectors[] = {
    vendor::nand::kEraseAll, vendor::nand::kEraseFull, vendor::nand::kEraseAllLong};

// Page mode byte 11: bit 0 set is a raw transfer: the bytes go to the cells as they are, and a
// read returns the cells with every injected bit error. With bit 0 clear the controller's own
// ECC stands between: a read corrects up to kDefaultNandEccBits (configurable) bit errors per
// code word and refuses the page beyond that. A write whose mode byte is exactly 2 is the IDBT
// mark (the sorting events' block at the end). Every other bit (0x40 TLC, ...) is accepted and
// changes nothing. The controller's scrambler is transparent: the cells keep the host's bytes.
// The read options of the record viewer, each with what it returns (raw: the cells with every
// injected bit error; else through the ECC, as written):
//   255 the E210 pages (raw)       0 the E260 LINF probe (ECC)    4 the E260 PINF page (ECC)
//   84 and 20 the LINF probes and PINF pages of the E260EN, E270 and E170 (ECC)
//   73 and 1 the IDBT code words of the table dump (raw: the host decodes them itself).
// The viewer reads back what the device library wrote through the ECC as written, and the table
// pages the sorting run wrote raw as their code words.
struct ViewerReadOption {
  uint8_t option;
  bool raw;
};
inline constexpr ViewerReadOption kViewerReadOptions[] = {
    {255, true}, {0, false}, {4, false}, {84, false}, {20, false}, {73, true}, {1, true}};
// The read options of the station's INFORMATION window, each with what it returns:
//   1 and 65 the IDBT code words (raw)        20 and 84 the LINF probes and the PINF page (ECC)
//   0x90 the "_WK_" information page          0x42 the probes of the added-list pages (512 bytes)
//   0x40 the added list of a chip enable (ECC; also the TLC reads of the production run)
// All return the cells as they are: the production run reads its own system pages back with 0x90
// and its TLC pages with 0x40. The window takes the information page as stored or inverted, and
// inverts what it reads of the added-list pages, which the controller keeps inverted. 0x42 is a
// page read like the others wherever it addresses a page but block 0, page 0; there a one-sector
// read stays the spare read of the table builder (below).
// The grown-defect block: the controller keeps the blocks that went bad in use ([nand]
// grown_bad_blocks = C/E/B,..., a list per chip enable; empty by default) in a block of its own,
// outside the blocks the host addresses. The host names it by the number the device library's
// "_WK_" page carries at byte 21, the controller's blocks-per-die word: block number "blocks of
// a die" (past the chip on a one-die part; on more dies past die 0's blocks: a number of no block,
// or die 1's block 0 when a die's blocks are a power of two, which it then stands in for) read
// with 0x42 or 0x40, on any chip target, answers this block, every other option the array. Page
// p belongs to chip enable p mod E (E the chip enables of a channel): a chip enable with a list
// has its two pages e and e + E marked kGrownListMark in byte 0, and the last of them holds the
// count (big-endian at kGrownListCount) and the block numbers (big-endian from
// kGrownListNumbers); every other page is blank. The pages are stored inverted (a blank byte
// reads 0xFF), as the controller keeps them. A list must fit its page ((page size - 32) / 2
// numbers) and the block 2E pages.
inline constexpr uint8_t kGrownListMark = 0xCF;
inline constexpr uint32_t kGrownListPages = 2;
inline constexpr size_t kGrownListCount = 12;
inline constexpr size_t kGrownListNumbers = 32;
inline constexpr uint8_t kGrownListOptions[] = {0x42, 0x40};
inline constexpr ViewerReadOption kInfoReadOptions[] = {
    {1, true}, {65, true}, {20, false}, {84, false}, {0x90, false}, {0x42, false}, {0x40, false}};
inline constexpr uint8_t kNandModeRaw = 0x01;
inline constexpr uint32_t kDefaultNandCodewordSize = 1024;  // raw page bytes per code word
inline constexpr uint32_t kDefaultNandEccBits = 40;

// Erase sets every byte of the block to 0xFF. The array checks every address itself and refuses
// (and counts, and notes in the trace) a program that breaks the flash's rules:
// - a sector programmed since its block's last erase (partial programs of other sectors of the
//   same page are allowed);
// - a page below the highest programmed page of its block: pages go in ascending order, as
//   multi-level cells require;
// - a page of a factory bad block.
// A never-erased block counts as erased (a fresh part). Factory bad blocks carry 0x00 in the
// first spare byte of their marked pages, every other byte reads 0xFF; their erase fails (but
// the MPSV test firmware's erase wipes them, module MPSV below). The
// marked pages are pages 0 and 1 ([nand] bad_block_mark_pages = 1, the default), the last two
// pages of the block (2), or all four (3).
// Wear-out ([nand] erase_wear_out, program_wear_out "C/E/B@N"): the block's N-th erase (page
// program) since the drive folder was made fails, and every one after it; the counts are the
// block's counters in nand/counters.bin.
inline constexpr uint8_t kNandBadBlockMark = 0x00;
inline constexpr uint32_t kNandBadBlockMarkedPages = 2;  // at each end of the block
inline constexpr uint32_t kNandMarkFirstPages = 1;
inline constexpr uint32_t kNandMarkLastPages = 2;
inline constexpr uint32_t kNandMarkAllPages = kNandMarkFirstPages | kNandMarkLastPages;

// How a failed NAND operation answers: CHECK CONDITION with fixed-format sense (no data moves).
inline constexpr uint8_t kSenseKeyMediumError = 0x03;
inline constexpr uint8_t kAscWriteError = 0x0C;       // program failed (injected or bad block)
inline constexpr uint8_t kAscqProgramRefused = 0x80;  // ... or refused by the flash's rules
inline constexpr uint8_t kAscUnrecoveredRead = 0x11;  // more bit errors than the ECC corrects
inline constexpr uint8_t kAscEraseFailure = 0x51;     // erase failed (injected or bad block)
// Addresses outside the array are refused as invalid fields: block -> 3 (erase: 6), page -> 5,
// channel or chip enable -> 10, die -> 11, length or sector count -> 8, column -> 7.
inline constexpr size_t kFieldNandPageBlock = 3;
inline constexpr size_t kFieldNandPage = 5;
inline constexpr size_t kFieldNandColumn = 7;
inline constexpr size_t kFieldNandLength = 8;
inline constexpr size_t kFieldNandTarget = 10;
inline constexpr size_t kFieldNandUnit = 11;
inline constexpr size_t kFieldNandEraseBlock = 6;
inline constexpr size_t kFieldNandSubCode = 3;

// Status (function 8), as many bytes as the host reads: byte 0 busy (0 ready, 1 busy), byte 1
// the last erase or program (0 passed, 1 failed), bytes 2..3 while busy the units (blocks) of the
// long operation still to do (big-endian; 0 when ready), bytes 4..7 one byte per code word 0..3
// of the last read through the controller's ECC (0xFF uncorrectable, else 0), bytes 8..9
// programs refused so far (big-endian, stops at 0xFFFF), the rest 0.
// Busy: every operation is carried out before its answer leaves, but a long one (erase of the
// whole array, reset) is followed by `busy_polls` ([nand] of drive.ini, default 0) status polls
// that answer busy: poll k of n (from 0) reports units x (n - k) / n still to do, so the host's
// progress advances with each poll; the poll after them answers ready. Other commands are
// answered as usual meanwhile, and a power cycle ends the busy time.
inline constexpr size_t kNandStatusBusy = 0;
inline constexpr size_t kNandStatusLastOperation = 1;
inline constexpr size_t kNandStatusRemaining = 2;
inline constexpr size_t kNandStatusEccFail = 4;
inline constexpr size_t kNandStatusEccFailBytes = 4;
inline constexpr size_t kNandStatusRefusedPrograms = 8;
inline constexpr size_t kNandStatusSize = 10;
inline constexpr uint8_t kNandStatusBusyValue = 1;
inline constexpr uint8_t kNandStatusFailed = 1;
inline constexpr uint8_t kNandStatusEccFailed = 0xFF;

// Configuration read (function 15): the attribute table, 512 bytes: byte 1 the record count,
// records {type, key, value, unit} from byte 4. Type 1 reserves value + unit spare bytes; each
// type 2 record is an ECC mode: key the correctable bits, value the spare bytes it needs per ECC
// sector, unit the ECC sector in 512-byte units. A drive may configure its own records.
inline constexpr size_t kAttributeTableSize = 512;
inline constexpr size_t kAttributeRecordCount = 1;
inline constexpr size_t kAttributeRecordsOffset = 4;
inline constexpr std::array<uint8_t, 4> kDefaultAttributeRecords[] = {
    {1, 0, 16, 0},  {2, 8, 14, 2},   {2, 16, 28, 2},  {2, 24, 42, 2},
    {2, 40, 70, 2}, {2, 60, 105, 2}, {2, 72, 126, 2},
};

// Feature write (16) and read (17): one 8-bit register of the chip of byte 10; byte 3 the
// register address, byte 5 the end mark of a write sequence (1 on its last write, else 0; writes
// take effect at once either way). A write takes the value from the first byte of its data-out
// phase (the host sends value, 0); a write without data is refused (field 8). A read returns the
// value in the first data byte, zeros after it. Registers start from kNandRegisterDefault after
// every open of the drive (a power cycle) and are not kept in the drive folder.
inline constexpr size_t kNandFeatureAddress = 3;
constexpr uint8_t NandRegisterDefault(uint8_t address) {
  return static_cast<uint8_t>(address * 7 + 0x13);
}

// One-time-programmable read-retry table (a feature read whose bytes 4..7 are not all zero):
// bytes 3..6 the read's parameter bytes and byte 7 its count must be one of kOtpReads, and the
// data-in length that read's size or the whole image (kOtpImageSize, the length the sorting
// engine's event 18 asks for); anything else is refused (field 3 for the bytes, field 8 for the
// length). Every chip of the drive holds the same image of kOtpImageSize bytes: byte 0 the
// sets S, byte 1 the registers per set R, then kOtpCopies copies of the S x R values, each followed
// by its bitwise inverse; the value of cell k (set x R + register) is OtpValue(k). A read of that
// length gives the image. Mode 21's own read (its parameters and its size, 528 bytes) gives the
// wide flash's layout instead: a kOtpWideHeadSize-byte head (byte 0 the sets, byte 1 the
// registers, zeros after them), then kOtpCopies copies of kOtpWideCells values (cells 0 to 31 of
// the same values), each followed by its kOtpWideCells inverses.
// drive.ini [nand] otp_damaged_byte = N (N from 2 to 1 + S x R, 0 for none) flips the low bit
// of image byte N, a value of the first copy, so that copy no longer matches its inverse there;
// in mode 21's layout it flips the first copy's value of cell (N - 2) mod kOtpWideCells.
struct OtpRead {
  std::array<uint8_t, 4> parameters;
  uint8_t count;
  uint32_t size;
};
inline constexpr std::array<OtpRead, 3> kOtpReads = {{
    {{0x40, 0xFF, 0x4D, 0xCC}, 1, 1026},  // read-retry mode 17
    {{0x00, 0xAE, 0x4D, 0xB0}, 1, 1026},  // mode 18
    {{0x52, 0x38, 0x00, 0x38}, 2, 528},   // mode 21
}};
inline constexpr size_t kOtpCountByte = 7;
inline constexpr uint32_t kOtpSets = 8;
inline constexpr uint32_t kOtpRegisters = 8;
inline constexpr uint32_t kOtpCopies = 8;
inline constexpr uint32_t kOtpImageSize = 2 + kOtpCopies * 2 * kOtpSets * kOtpRegisters;  // 1026
inline constexpr uint32_t kOtpWideHeadSize = 16;
inline constexpr uint32_t kOtpWideSets = 8;
inline constexpr uint32_t kOtpWideRegisters = 4;
inline constexpr uint32_t kOtpWideCells = kOtpWideSets * kOtpWideRegisters;  // 32
inline constexpr uint32_t kOtpWideImageSize =
    kOtpWideHeadSize + kOtpCopies * 2 * kOtpWideCells;  // 528
static_assert(kOtpReads[2].size == kOtpWideImageSize, "mode 21 reads the wide layout whole");
constexpr uint8_t OtpValue(uint32_t cell) {
  return static_cast<uint8_t>(cell * 11 + 0x2D);
}

// Register table (write 18, read 19): pieces of up to 1024 bytes, one per chip (byte 10) and
// unit (byte 11: die in the high nibble, piece or plane in the low one). A write with data
// stores the piece; a write without data opens (byte 11 0) or, with byte 11 0x80, closes the
// table. A piece never written reads as the factory table: the big-endian count 8, then the
// words die x 0x1000 + piece x 0x100 + i for i = 0..7, zeros after them. Kept until the drive is
// closed, not in the drive folder.
inline constexpr size_t kNandRegisterPieceSize = 1024;
inline constexpr uint8_t kNandRegisterTableClose = 0x80;
inline constexpr uint16_t kNandFactoryRegisterWords = 8;

// Table upload (32) and retry table upload (33): bytes 8..9 the 512-byte unit count, which the
// data must match exactly (else field 8); byte 10 the table selector. The drive folder keeps the
// last table of each kind: nand/table-<selector>.bin and nand/read-retry-table.bin.
inline constexpr size_t kNandTableSelector = 10;
// The LDBT (selector 1): the host sends the chip enables' block mapping tables 8,192 bytes (four
// chip enables) at a time, so the drive folder also keeps every LDBT upload in the order it came,
// appended to nand/ldbt-uploads.bin, where each chip enable's 2,048 bytes can be read back.
inline constexpr uint8_t kNandTableSelectorLdbt = 1;
inline constexpr std::string_view kNandLdbtUploadsFile = "ldbt-uploads.bin";

// Erase of every block after an LDBT upload (whole-run choices). The LDBT is the table upload of
// selector 1: 2,048 bytes per bank, bit n of byte n / 8 set when block number n of the bank is
// out of use (a bad block, or a block that holds the bank's IDBT). Erase selectors 4 and 20
// carry the LDBT half in byte 10: slot k of the last LDBT describes bank half + k, counted
// channel by channel (channel x banks of a channel + bank), under the banks in force. The erase
// works on the chip enables the slots describe only, and leaves the blocks a slot marks as they
// are, so that each IDBT outlives the erase; a drive of more chip enables than one LDBT holds
// takes one pass per half. Every erase before an LDBT upload erases every block the array lets
// it; the full erase (8) erases every block whatever the LDBT holds.
inline constexpr size_t kNandLdbtSlotBytes = 2048;
inline constexpr size_t kNandEraseLdbtHalf = 10;

// Where the array lives in the drive folder: nand/state.ini ([array] refused_programs,
// [scramble] mode and seed, [routing] units: the interleave factor) and one file per block that
// holds programmed pages,
// nand/c<channel>-e<chip enable>-b<block>.blk: a 32-byte head ("SIMNANDB", then little-endian
// 32-bit version 2, pages per block, raw page size, sectors per page, map size, data offset),
// the map of programmed sectors (one bit per sector, page by page, bit 0 first), one 16-byte
// recipe per page (little-endian 32-bit kind: 0 host data, 1 pattern; 32-bit pattern number;
// 64-bit offset), and the raw pages of host data at data offset + page x raw page size (a sparse
// file: unwritten pages take no space). An erased block has no file.
inline constexpr std::string_view kNandFolderName = "nand";

// Pages written from a pattern. The sorting firmware takes a pattern from the host once (its
// set-pattern command) and then programs many pages from it by itself, with no data phase per
// page: the array keeps such a page as its recipe {pattern number, offset}, byte i of the raw
// page being byte (offset + i) mod length of the pattern, and makes the bytes when the page is
// read (injected bit errors applied as to any page). Patterns are kept once each as
// nand/pattern-<number>.bin. Pages programmed with data (module NAND's page write) are always kept
// as their bytes: the simulator never guesses a pattern from data.

// Counters (nand/counters.bin, mapped into memory and shared between processes): "SIMNANDC",
// little-endian 32-bit version 1, channels, chip enables, blocks per chip, 8 bytes reserved; at
// 32 sixteen little-endian 64-bit totals (erases, programs, reads, refusals, erase failures,
// program failures, uncorrectable reads, modelled nanoseconds, bus bytes, the rest 0); at 160
// one entry per block (channel, chip enable, block order): 32-bit erases, 32-bit page programs.
// The block files are read through a one-block cache: one process works on a drive folder at a
// time, while the counters may be read by any process at any time.
inline constexpr std::string_view kNandCounterFileName = "counters.bin";

// Modelled device time: each page read, page program and block erase adds its time from the
// timing table ([nand] read_time_us, program_time_us, erase_time_us) and the bytes it moves over
// the bus at bus_bytes_per_second. The simulator never waits for it.
inline constexpr uint32_t kDefaultNandReadMicroseconds = 50;
inline constexpr uint32_t kDefaultNandProgramMicroseconds = 600;
inline constexpr uint32_t kDefaultNandEraseMicroseconds = 3000;
inline constexpr uint32_t kDefaultNandBusBytesPerSecond = 40'000'000;

// Map query (function 1), data in: the flash ID table, the same for the device library (byte 3
// 4, byte 10 4, byte 11 8, 1024 bytes) and the program side (byte 11 0x10, 512 bytes). Byte 11
// is the ID length L (1..16; else field 11); bytes 3 and 10 are accepted as given. Reply: byte 0
// the channel count C, byte 1 the chip-enable slots E per channel (4, or 8 for more than four
// chip enables), byte 2 L, E bytes (1 where a chip sits at that chip enable, else 0), then the
// IDs: channel c, chip enable e at 3 + E + (e x C + c) x L, the first L bytes of the drive's chip
// ID ([flash] chip_id, kNandChipId unless set; the last chip enable answers second_chip_id when
// that is set; an ID shorter than L ends in zeros) for a chip that is there and zeros for an
// empty slot; zeros after them. A drive without flash (chip_id none) marks no chip there. A
// transfer shorter than the table is refused (field 8).
// The record viewer's read-ID (byte 11 = kNandViewerIdOption, 512 bytes) is answered in the same
// layout with 16-byte IDs (byte 2 = 16) and kNandViewerChipPresent in the byte of a chip enable
// that holds a chip: the viewer takes a reply whose bytes 0..3 are (1 or 2, 4 or 8, 16, 3).
// Where the records lie is each model's viewer firmware's own (kViewerChipOrders): the records
// of chip enable e, channel c stand at record 2 x e + c (kChannelPairs: two channels' room
// whatever the drive has, as the E210 and E230 readers walk them) or at e x channels + c
// (kChipsInOrder, one after another, as the single-channel readers of the other models count
// them). A kChipsInOrder firmware then numbers the chips the same way: a command's chip target
// (byte 10) of channel 0 and chip enable k names the chip of record k, and its organisation
// record (function 2) states one channel of all the chips. The numbering is the controller's
// memory only: it lasts until a power cycle (the host closing the drive) and survives the
// viewer's second execute download and its program-side ID reads. A model the table lacks answers
// kChipsInOrder.
enum class ViewerChipOrder : uint8_t { kChannelPairs, kChipsInOrder };
struct ViewerModelChipOrder {
  std::string_view model;
  ViewerChipOrder order;
};
inline constexpr ViewerModelChipOrder kViewerChipOrders[] = {
    {"ZE210D", ViewerChipOrder::kChannelPairs},  {"ZE210", ViewerChipOrder::kChannelPairs},
    {"ZE230", ViewerChipOrder::kChannelPairs},   {"ZE260", ViewerChipOrder::kChipsInOrder},
    {"ZE260EN", ViewerChipOrder::kChipsInOrder}, {"ZE270", ViewerChipOrder::kChipsInOrder},
    {"ZE170", ViewerChipOrder::kChipsInOrder}};
constexpr ViewerChipOrder ViewerChipOrderOf(std::string_view model) {
  for (const ViewerModelChipOrder& entry : kViewerChipOrders) {
    if (entry.model == model) return entry.order;
  }
  return ViewerChipOrder::kChipsInOrder;
}
inline constexpr uint32_t kViewerPairedChannels = 2;
inline constexpr uint8_t kNandViewerIdOption = 5;
inline constexpr uint8_t kNandViewerIdLength = 16;
inline constexpr uint8_t kNandViewerChipPresent = 3;
inline constexpr uint32_t kNandMapChipEnableSlots = 4;
inline constexpr uint32_t kNandMapMaxChipEnableSlots = 8;
inline constexpr uint8_t kNandMaxIdLength = 16;
inline constexpr std::array<uint8_t, 16> kNandChipId = {
    0x5E, 0xD7, 0x94, 0x32, 0x76, 0x56, 0x08, 0x00, 0x5E, 0x1A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
inline constexpr size_t kFieldNandIdLength = 11;

// Raw access (function 5): a window of kNandRawWindowSize bytes of the controller's memory.
// Byte 5 nonzero writes the data-out phase at the byte address of bytes 6..7, else the data-in
// phase reads from it; bytes 3, 4 and 10 are accepted as given. The transfer must lie inside the
// window (else field 6), and the data phase must run the way byte 5 names (else the host sees
// kWrongDirectionOsError). The window starts zeroed and is lost at a power cycle.
// The record viewer's block-state read is told apart from a window read by its form: a data-in
// (byte 5 zero) at window address 0 of one of kNandBlockStateLengths bytes. It answers one byte a
// block number ("Addressing": the dies one stride apart) of the chip of byte 3 (channel) and
// byte 10 (chip enable): kBlockStateNone for a number between the dies, kBlockStateSystem for a
// block whose page 0 begins "LINF" or "PINF" (read through the ECC), kBlockStateBad for a factory
// bad block, kBlockStateGood otherwise, and kBlockStateNone past the chip's blocks or for a chip
// the drive lacks. The window is left as it was.
inline constexpr size_t kNandBlockStateLengths[] = {512, 2048, 8192};
inline constexpr uint8_t kBlockStateSystem = 0x7F;
inline constexpr uint8_t kBlockStateGood = 0xFF;
inline constexpr uint8_t kBlockStateBad = 0x00;
inline constexpr uint8_t kBlockStateNone = 0x00;
inline constexpr size_t kNandBlockStateChannel = 3;
inline constexpr size_t kNandRawWindowSize = 64 * 1024;
inline constexpr size_t kNandRawWrite = 5;
inline constexpr size_t kFieldNandRawAddress = 6;

// Reset (function 7): resets every chip: the last-operation and ECC status clear, and the reset
// is a long operation (busy for `busy_polls` polls, no units). Bytes 3..9 are accepted as given
// (the device library's reset carries 41 in bytes 8..9); a data-in phase reads zeros.
// The erase query (128 in bytes 8..9) is a reset that also asks whether a full erase is due: the
// status's last-operation byte answers kNandFullEraseDue while the controller holds no LDBT table
// (without one an erase pass cannot tell the blocks to keep), else 0.
inline constexpr size_t kNandControlValue = 8;
inline constexpr uint16_t kNandEraseQuery = 128;
inline constexpr uint8_t kNandFullEraseDue = 16;
inline constexpr uint8_t kNandStatusPassed = 0;

// Parameter page (function 13), data in, bytes 8..9 the length (must equal the transfer, else
// field 8), byte 10 the chip (else field 10), byte 11 the interface asked for: 1 ONFI, 2 Toggle
// (else field 11). When the chips' interface ([nand] interface) is of the family asked for, the
// page starts "ONFI" or "TOGG", byte 6 carries 0x20 for a DDR interface, bytes 80..83 the page
// data bytes, 84..85 the spare bytes, 92..95 the pages per block, 96..99 the blocks per die, 100
// the dies (little-endian), zeros elsewhere; of the other family it reads all zeros.
// Byte 11 = 0 reads the controller's IM parameter block instead: bytes 8..9 count 512-byte
// sectors (the transfer must be that count x 512, else field 8), byte 10 the chip as above. The
// block is kNandImParameterBlockSize bytes of the simulator's choosing: "IMPB" at 0, at 16 the page
// data bytes (little-endian 32), 20 the spare bytes (16), 24 the pages per block (32), 28 the
// blocks per die (32), 32 the dies, and byte 256 + i holding i (i = 0..255); zeros elsewhere and
// after the block.
inline constexpr uint8_t kNandImParameterBlock = 0;
inline constexpr size_t kNandImParameterBlockSize = 512;
inline constexpr char kNandImParameterSignature[] = "IMPB";
inline constexpr size_t kNandImParameterPageSize = 16;
inline constexpr size_t kNandImParameterSpareSize = 20;
inline constexpr size_t kNandImParameterPagesPerBlock = 24;
inline constexpr size_t kNandImParameterBlocksPerDie = 28;
inline constexpr size_t kNandImParameterDies = 32;
inline constexpr size_t kNandImParameterCounting = 256;
inline constexpr uint8_t kNandParameterPageOnfi = 1;
inline constexpr uint8_t kNandParameterPageToggle = 2;
inline constexpr uint8_t kNandParameterPageDdr = 0x20;

// One module of a state's list: its tag and the function codes it answers in that state.
struct ModuleOffer {
  std::string_view tag;
  std::span<const uint8_t> functions;
};

inline constexpr uint8_t kInquFunctions[] = {vendor::inqu::kInquiry};
inline constexpr uint8_t kTepfFunctions[] = {vendor::tepf::kSwitch};
inline constexpr uint8_t kNftlFunctions[] = {vendor::nftl::kQuery, vendor::nftl::kVersion};
// The NFTL state (NFTL 0, data in): kNftlStateSize bytes. The simulated translation layer holds
// no tables yet, so every byte is 0 (no system block, no capacity); the host reads the reply into
// any transfer length as with the other fixed replies.
inline constexpr uint8_t kExecFunctions[] = {vendor::exec::kDownload};

// Boot code: the inquiry, the execute-module download and the switch.
inline constexpr ModuleOffer kBootCodeModules[] = {{vendor::inqu::kTag, kInquFunctions},
                                                   {vendor::exec::kTag, kExecFunctions},
                                                   {vendor::tepf::kTag, kTepfFunctions}};
// The execute firmware: the inquiry and the flash access of module NAND.
inline constexpr ModuleOffer kExecuteFirmwareModules[] = {{vendor::inqu::kTag, kInquFunctions},
                                                          {vendor::nand::kTag, kNandFunctions}};
// The firmware stored on the flash: the inquiry, the translation-layer queries and the partition
// manager (its choices in the block "Booted drive" below).
inline constexpr uint8_t kPmFunctions[] = {vendor::pm::kWriteSectors, vendor::pm::kReadTable,
                                           vendor::pm::kWriteEntries, vendor::pm::kReadSectors,
                                           vendor::pm::kCapability,   vendor::pm::kSeed,
                                           vendor::pm::kUnlock};
// It lists TEPF too: TEPF 0 hands the controller back to the downloaded module, or to the boot
// code when there is none, so a produced drive takes a download again (the record viewer reads
// its flash that way, the station's LED step lights the LED that way, and a produced drive can be
// produced again). Its disk goes with the switch, and the host takes its letter away, until TEPF 1
// boots from the system block again; the storage unit stays on its hub port throughout.
// It lists NAND last, the flash access of the execute firmware, which the station's INFORMATION
// window reads a produced drive through (its reads and records as module NAND's below).
inline constexpr ModuleOffer kBootedModules[] = {{vendor::inqu::kTag, kInquFunctions},
                                                 {vendor::nftl::kTag, kNftlFunctions},
                                                 {vendor::pm::kTag, kPmFunctions},
                                                 {vendor::tepf::kTag, kTepfFunctions},
                                                 {vendor::nand::kTag, kNandFunctions}};
// The sorting firmware: the inquiry and module SORT (its choices below).
inline constexpr uint8_t kSortFunctions[] = {
    vendor::sort::kSortingOperation, vendor::sort::kGetParameter,
    vendor::sort::kControl,          vendor::sort::kSetParameter,
    vendor::sort::kSetPattern,       vendor::sort::kGetResult,
    vendor::sort::kReadyCheck,       vendor::sort::kSetTable,
    vendor::sort::kGetVersion,       vendor::sort::kFullRead,
    vendor::sort::kScanInitDefect,   vendor::sort::kSetBadColumn,
    vendor::sort::kGetBadColumn,     vendor::sort::kSortingOperationBadColumn};
// It lists TEPF as the booted firmware does: the LED step of a sorting-only run downloads its
// module after TEPF 0 (with nothing downloaded the boot code takes over, EXEC listed).
inline constexpr ModuleOffer kSortingFirmwareModules[] = {{vendor::inqu::kTag, kInquFunctions},
                                                          {vendor::sort::kTag, kSortFunctions},
                                                          {vendor::tepf::kTag, kTepfFunctions}};

// The MPSV test firmware: a downloaded module only (its choices in the block "Module MPSV").
inline constexpr uint8_t kMpsvFunctions[] = {vendor::mpsv::kTiming, vendor::mpsv::kParameters,
                                             vendor::mpsv::kErase, vendor::mpsv::kWriteBlock,
                                             vendor::mpsv::kReadBlock};
inline constexpr ModuleOffer kTestFirmwareModules[] = {{vendor::mpsv::kTag, kMpsvFunctions}};

// --- Module LEDC: the LED of a started module ---------------------------------------------------
// A downloaded module that offers "LEDC" answers LEDC 0 (no data): block bytes 3, 10 and 11 are
// the LED's three values (the station shows a failed run as 0 0 0, a passed one as 1 1 2). The
// controller keeps the last three in its memory with the execute modules ([led] bytes in
// state.ini, shown by the sim tool); a power cycle clears them. Any values are taken.
inline constexpr uint8_t kLedcFunctions[] = {vendor::ledc::kLedState};
inline constexpr ModuleOffer kLedModules[] = {{vendor::ledc::kTag, kLedcFunctions}};
inline constexpr size_t kLedFieldA = 3;
inline constexpr size_t kLedFieldB = 10;
inline constexpr size_t kLedFieldC = 11;

// The module list of each state, in the order the inquiry reports it (index i = i-th entry).
constexpr std::span<const ModuleOffer> ModulesOf(ControllerState state) {
  switch (state) {
    case ControllerState::kBootCode:
      return kBootCodeModules;
    case ControllerState::kBooted:
      return kBootedModules;
    case ControllerState::kExecuteFirmware:
      return kExecuteFirmwareModules;
    case ControllerState::kSortingFirmware:
      return kSortingFirmwareModules;
  }
  return {};
}

// The inquiry's identification byte 0 is the controller's status byte: [controller] id gives its
// other bits (the high nibble the hardware version), and bit 0 says whether a firmware runs: clear
// in the boot code (the ROM code), set in every other state.
inline constexpr uint8_t kStatusFirmwareRunning = 0x01;

// Every firmware answers the inquiry at index 0, listed or not: the host inquires before it knows
// any list, and a state with an empty list still reports N = 0.
inline constexpr ModuleOffer kInquiryEverywhere = {vendor::inqu::kTag, kInquFunctions};
inline constexpr uint8_t kInquiryEverywhereIndex = 0;

// --- Execute module download (EXEC 0) and start (TEPF 0) --------------------------------------
// EXEC 0 takes a module image as data-out, its length big-endian in block bytes 6..9. The image is
// the whole transfer: a length in the block other than the transfer's size is refused (0x24,
// field 6). The content must be a module the simulator recognises (sim/module_image.h: "SIMX"
// header, its length equal to the transfer's, CRC); other content is refused with ILLEGAL REQUEST,
// ASC 0x26 "invalid field in parameter list". A refused download leaves nothing downloaded.
// An accepted image is kept as "downloaded" in state.ini ([execute.downloaded]: its tags, version,
// length and CRC; the simulator needs no more of its bytes) and started at once: the controller
// goes to the execute-firmware state with that module ([execute.started]), so its module list
// changes with the download. Both host sides send TEPF 0 before the download, so TEPF 0 is
// accepted at any time: with nothing downloaded the controller stays in (or returns to) its boot
// code, ready for a download; with a module downloaded it runs that module (no change when it
// already runs). A refused download leaves nothing downloaded and the running firmware as it was.
// TEPF 1 boots the firmware on the flash: a drive configured firmware_on_flash boots at once; every
// other boots only from a sound system block ("Boot from the system block" below) and refuses
// the switch otherwise (0x24, field 11). Opening the drive folder again keeps both; a power cycle
// (sim/drive_power.h) clears both, as it clears the controller's memory.
// A download longer than the module it carries is accepted when every byte after the module's
// own length is zero: the record viewer sends its "NAND" module zero-padded to the model's
// download size (0x3000, 0x4000 or 0x6000 bytes).
inline constexpr size_t kFieldExecLength = 6;
inline constexpr uint8_t kAscInvalidFieldInParameterList = 0x26;

// In the execute-firmware state the module list is the started module's tags, in its order. Each
// tag answers what the execute firmware's own list gives it, else what the boot code's list gives
// it, else what the booted firmware's list gives it (a started module that serves NFTL answers the
// NFTL functions of the booted firmware: the production flow of the newer kinds runs in it), else
// what the sorting firmware's list gives it (a started module that offers "SORT" is the sorting
// firmware, downloaded as the host downloads any module firmware), else what the test firmware
// gives it ("MPSV"), else what the LED module gives it ("LEDC"), else nothing. A drive put in
// that state by its configuration has no started module and offers the execute firmware's own list.
constexpr ModuleOffer OfferOfStartedModule(std::string_view tag) {
  for (ControllerState state : {ControllerState::kExecuteFirmware, ControllerState::kBootCode,
                                ControllerState::kBooted, ControllerState::kSortingFirmware}) {
    for (const ModuleOffer& offer : ModulesOf(state)) {
      if (offer.tag == tag) return offer;
    }
  }
  for (const ModuleOffer& offer : kTestFirmwareModules) {
    if (offer.tag == tag) return offer;
  }
  for (const ModuleOffer& offer : kLedModules) {
    if (offer.tag == tag) return offer;
  }
  return ModuleOffer{tag, {}};
}

// --- Module SORT: the sorting firmware ----------------------------------------------------------
// A drive is in the sorting state when its configuration starts it there (state "sorting": INQU 0,
// SORT 1) or when the host started a downloaded module that offers "SORT" (EXEC 0, TEPF 0).
// The firmware works on the drive's own flash array and keeps what the host set (parameters,
// patterns, tables, results) in controller memory: a power cycle clears it.
//
// Units: the unit selector of a sorting operation (byte 3) holds one bit per channel in bits 0-3
// and one per chip enable ("bank") in bits 4-7; the operation works on every selected channel and
// bank, in unit order (channel-major: c0 b0, c0 b1, ..., c1 b0, ...). A selector naming no unit,
// or a channel or bank the drive lacks, is refused (field 3). The unit selector of Set Table is
// accepted as given: every table applies to every unit. Set Pattern's selector is the channel.
//
// Block numbers are the sorting tables' numbering of a chip enable: with one die, the blocks of
// the die; with more, each die takes the next power of two of blocks, and the numbers past its
// real blocks are a gap that no operation touches (a compare reports them bad). A block marked in
// the block map (Set Table kind 0: bit i of byte i/8 set) is skipped the same way.
//
// Set Parameter (3, data out, 16 bytes; big-endian 16-bit fields): full page size, data code word
// size, page size, spare code word size, 0, data error threshold (8 bits), spare error threshold
// (8 bits), code words per page (twice), two bytes not read. Refused as a parameter list (ASC
// 0x26) when shorter than 16 bytes, when the page size is not the flash's, the code words per page
// are 0 or do not divide the page, the data code word is smaller than its share of the page, or
// the full page does not fit the raw page.
inline constexpr size_t kSortParameterBlockSize = 16;
// Get Parameter (1, data in, 6 bytes): bytes 2-3 the result buffer size (big-endian), byte 5 the
// code words of a page in the block records: the data code words and, last, the spare code word.
// Before any Set Parameter the page counts as code words of 1 KiB.
inline constexpr uint16_t kSortResultBufferSize = 0x8000;
inline constexpr size_t kSortParameterReplySize = 6;
inline constexpr uint32_t kSortDefaultCodewordData = 1024;
// Set Pattern (4, data out): byte 3 the channel (else field 3), bytes 8-9 the transfer length's
// low 16 bits (else field 8), at least one byte. The sorting write programs every page from its
// channel's pattern, raw page byte i being pattern byte i mod its length; the array keeps those
// pages as recipes.
// Set Table (13, data out): byte 11 the kind, bytes 8-9 the length as above. Kinds: 0 block map
// (also ends a block list), 1 page map (bit p set: page p is neither written nor compared, and
// reads bad), 3 read-retry table, 4 page index, 5 block list: big-endian 16-bit block
// numbers; while a list is in force, the start block and count of a sorting operation address
// positions in the list, not blocks. Other kinds are refused (field 11).
//   Block map with every bit set (what the host sends after its SLC pass of TLC flash): no block
//   is left out, as before any map.
//   Page index: big-endian page numbers, kSortPageIndexSize bytes each, up to
//   kSortPageIndexMaxPages of them (other lengths: field 8). The initial-defect scan reads the
//   whole list. A list of one page also holds a sorting write to that page of each block until
//   the next page map; a longer list ends such a hold.
inline constexpr size_t kSortPageIndexSize = 2;
inline constexpr size_t kSortPageIndexMaxPages = 4;
inline constexpr uint8_t kSortTableBlockMap = 0;
inline constexpr uint8_t kSortTablePageMap = 1;
inline constexpr uint8_t kSortTableReadRetry = 3;
inline constexpr uint8_t kSortTablePageIndex = 4;
inline constexpr uint8_t kSortTableBlockList = 5;
inline constexpr size_t kFieldSortTableKind = 11;
// Sorting operation (0): byte 6 the operation, byte 7 the flags (the engine's mode bits), bytes
// 4-5 the record mode of a compare, bytes 8-9 the block count, the start block in the low six bits
// of byte 10 and byte 11 (the top two bits of byte 10 are options, accepted as given). An unknown
// operation is refused (field 6), a count of 0 or a range past the table (or list) field 8.
//   1 erase: erases the blocks; a failed erase marks the block in the unit's erase-fail bitmap
//     (2,048 bytes a unit, bit i of byte i/8 = block i), which a later write skips. With flag bit
//     4 the bitmaps of every unit, in unit order, become result page 1.
//   2 write: programs the pages of every block from the channel's pattern (flag bit 3: only pages
//     0, 3, 6, ...). Refused (field 6) before Set Parameter or without the channel's pattern; a
//     page the flash's rules refuse (not erased) fails the operation as a program refusal.
//   kSortOperationReadCompare: compares every written page with the channel's pattern, code word
//     by code word (data code words back to back from raw byte 0, the spare code word after
//     them); a code word is good when its differing bits are fewer than its threshold. Result
//     page 1 becomes the block records in the record mode of bytes 4-5 (bit set = bad; others
//     refused, field 4): 16 one bit a block (bad when any page is), 32 one bit a compared page,
//     64 one bit a code word (pages padded to whole bytes), 128 one byte a code word holding its
//     differing bits (at most 255). Flag bit 3 compares pages 0, 3, 6, ... only. Records larger
//     than the result buffer are refused (field 8).
//   8 stop: ends the operation under way.
// Disturbance ([nand] disturbed_blocks): in a listed block, a sorting write that programs page
// p + 1 while page p is written spoils page p, which then fails every sorting compare (every code
// word at its limit) until a sorting erase of the block.
// --- Read retry (owner: the read-retry test) ---
// drive.ini [nand] read_retry = "C/E/B/P@L" (one page) or "C/E/B@L" (every page of the block):
// the page fails at the default read level and reads good from retry level L on. The sorting
// firmware's compare reads such a page as noise in every code word unless it reads with retry,
// which then reaches levels 1..kSortReadRetryLevels (a page of a higher level stays bad). A
// compare reads with retry when its options (top two bits of byte 10) carry kSortOptionReadRetry,
// or while a read-retry table (Set Table kind 3) with a nonzero set count (byte
// kSortReadRetrySetCountByte) is in force. Other reads (module NAND, Full Read) are not affected.
// The chip's registers and one-time-programmable read-retry area that the host reads for the
// engine's event 18 are module NAND's feature read (17): the sorting firmware module that a host
// downloads may also offer NAND, and then answers both.
inline constexpr uint8_t kSortOptionReadRetry = 0x02;
inline constexpr uint32_t kSortReadRetryLevels = 7;
inline constexpr size_t kSortReadRetrySetCountByte = 5;

inline constexpr uint8_t kSortOperationErase = 1;
inline constexpr uint8_t kSortOperationWrite = 2;
inline constexpr uint8_t kSortOperationReadCompare = 3;
inline constexpr uint8_t kSortOperationStop = 8;
inline constexpr uint8_t kSortFlagOnePageInThree = 0x08;
inline constexpr uint8_t kSortFlagEraseFailResult = 0x10;
inline constexpr uint8_t kSortRecordBlock = 16;
inline constexpr uint8_t kSortRecordPage = 32;
inline constexpr uint8_t kSortRecordCodewordBits = 64;
inline constexpr uint8_t kSortRecordCodewordCounts = 128;
inline constexpr size_t kSortEraseFailBytesPerUnit = 2048;
inline constexpr size_t kFieldSortOperation = 6;
inline constexpr size_t kFieldSortRecordMode = 4;
inline constexpr size_t kFieldSortUnit = 3;
inline constexpr size_t kFieldSortLength = 8;
// Every erase, write and compare is carried out before its answer leaves; the next `busy_polls`
// ([nand] of drive.ini) ready checks answer busy. busy_polls = kSortStuckBusy never ends (a stuck
// device): only the stop operation or a power cycle ends it.
inline constexpr uint32_t kSortStuckBusy = 0xFFFFFFFF;
// Ready check (8, data in, 4 bytes): byte 0 1 busy, 0 ready; bytes 2-3 the block reached
// (little-endian): poll k of n reports start + count x k / n, ready reports start + count. Without
// a data phase (the read-retry simulation) it answers GOOD and does nothing.
inline constexpr size_t kSortReadyReplySize = 4;
// Get Result (6, data in): byte 10 the page, only 1 (else field 10); the length as above. Reads the
// last result page, zeros after it.
inline constexpr uint8_t kSortResultPage = 1;
inline constexpr size_t kFieldSortResultPage = 10;
// Control (2): byte 3 1 power and LED (byte 4 flash power: 0 off; byte 5 the LED), 0 set feature
// (accepted). Other sub-codes are refused (field 3). While the flash power is off, sorting
// operations answer NOT READY (sense key 2, ASC 0x04).
inline constexpr uint8_t kSenseKeyNotReady = 0x02;
inline constexpr uint8_t kAscNotReady = 0x04;
// Version (255): four bytes.
inline constexpr std::array<uint8_t, 4> kSortFirmwareVersion = {0x01, 0x00, 0x05, 0x00};

// --- Bad columns and the sorting firmware's bad-column mode -------------------------------------
// Bad columns ([nand] bad_columns, "C/E/P@COL" items): byte COL of the raw page (data, then
// spare) of every page of every block in plane P of chip C/E (block b of a die lies in plane
// b mod planes) shows its low bit inverted on every raw read and counts as one bit error in every
// sorting compare. The controller's ECC reads and its page writes keep clear of it.
inline constexpr uint8_t kNandBadColumnBit = 0x01;
// Bad-column mode (SORT 14, answered with no data): byte 6 the flag byte, kSortBadColumnEnter
// enters the mode, kSortBadColumnLeave leaves it; any other value is refused (field 6). Byte 3
// (the units) and the other bytes are accepted as given. The controller keeps one set of
// parameters, patterns and tables, whatever the mode: what Set Parameter, Set Pattern and Set
// Table (kind 1 the page bitmap, kind 5 the test block list) send in the mode stays in force
// after it until the host sends the sorting's own again. The erase works as outside the mode. The
// write programs the pages whose page-bitmap bit is clear, counted in the mode's numbering (flag
// bit 3: page p is array page 3p, the first page of word line p; others page p itself), each
// from the channel's pattern (length L) read cyclically from
//   start = (4 x (block + bank + p) mod L + channel x kSortBadColumnChannelStride) mod L,
// block being the table block number and bank the chip enable: the host's expected data, so a
// compare differs by injected defects only. With [nand] three_page_word_lines = 1 and flag bit 3
// clear, 4 x (block + bank + p / 3) + 4 x (p mod 3) + 4 takes the place of 4 x (block + bank + p).
inline constexpr uint8_t kSortBadColumnEnter = 0x80;
inline constexpr uint8_t kSortBadColumnLeave = 0x10;
inline constexpr uint32_t kSortBadColumnChannelStride = 0x4000;
inline constexpr size_t kFieldSortBadColumnFlag = 6;
// Full Read (SORT 9, data in), in and outside the mode: byte 3 the unit (one channel bit and one
// bank bit, else field 3), bytes 4-5 the table block (a gap or a block the block map skips:
// field 4), bytes 6-7 the page (flag bit 3 of byte 10: page p is array page 3p; past the block:
// field 6), bytes 8-9 the 512-byte units of the transfer, which must be the transfer's length
// (else field 8). The reply is the raw page with every injected bit error and bad column, 0xFF
// past it. While the flash power is off it answers NOT READY.
inline constexpr size_t kFieldSortFullReadBlock = 4;
inline constexpr size_t kFieldSortFullReadPage = 6;
inline constexpr size_t kFieldSortFullReadUnits = 8;
// Initial-defect scan (SORT 10, no data; a data-in phase reads zeros): reads the factory marks
// of a run of table blocks of one chip. Byte 3 the unit (channel in the low nibble, chip enable
// in the high; outside the drive: field 3), bytes 4-5 the first table block, bytes 6-7 how many
// pages of the page index (Set Table kind 4: big-endian 16-bit page numbers) to read in each
// block (more than the index holds: field 6), bytes 8-9 the block count (0, or a run past the
// chip's table numbering: field 8), byte 10 the scan flags, byte 11 the scan value. Flags:
//   bit 5 the mark is the page's first spare byte, bit 6 its first data byte (exactly one of the
//     two, else field 10);
//   bits 0 and 1: a mark byte equal to the scan value is a mark; with neither, any value other
//     than 0xFF is;
//   bit 7: a block is bad when every listed page carries a mark; without it, when any does;
//   bit 3: listed page p is page 3p, the first page of word line p (past the block: field 6);
//   bits 2 and 4 are not used (field 10).
// Result page 1 becomes a bitmap of the chip's table blocks from block 0 to the end of the run,
// bit k of byte k / 8 set for a bad block k of the run; a gap, or a block the block map skips,
// counts as bad, as in the compare. A bitmap larger than the result buffer is refused (field 8).
inline constexpr uint8_t kScanFlagValueA = 0x01;
inline constexpr uint8_t kScanFlagValueB = 0x02;
inline constexpr uint8_t kScanFlagWordLines = 0x08;
inline constexpr uint8_t kScanFlagSpareByte = 0x20;
inline constexpr uint8_t kScanFlagDataByte = 0x40;
inline constexpr uint8_t kScanFlagEveryPage = 0x80;
inline constexpr uint8_t kScanFlagsUnused = 0x14;
inline constexpr size_t kFieldScanUnit = 3;
inline constexpr size_t kFieldScanPages = 6;
inline constexpr size_t kFieldScanBlocks = 8;
inline constexpr size_t kFieldScanFlags = 10;
// Set Bad Column (SORT 11, data out of kSortBadColumnTableSize bytes, else field 8): byte 10 the
// unit (channel in the low nibble, bank in the high; outside the drive: field 10), byte 11 the
// plane (field 11), byte 3 accepted as given. The table (big-endian count, then big-endian
// columns) is kept for that channel, bank and plane until a power cycle; a count above
// kSortBadColumnTableColumns is refused as a parameter list (ASC 0x26).
// Get Bad Column (SORT 12, data in): bytes 10 and 11 as above; the kept table, zeros when none.
inline constexpr size_t kSortBadColumnTableSize = 1024;
inline constexpr uint16_t kSortBadColumnTableColumns = 511;
inline constexpr size_t kFieldSortBadColumnUnit = 10;
inline constexpr size_t kFieldSortBadColumnPlane = 11;

// --- Flash geometry a drive may have (drive.ini [flash]) ----------------------------------------
// No controller of this family drives more: one bit per channel and one per chip enable of a
// channel in the 8-bit unit mask (4 + 4), at most eight chip enables in all, 1, 2 or 4 planes, up
// to eight dies a chip enable, one block bitmap of 16,384 block numbers a chip enable (each die
// from the next power of two of its blocks, "Addressing"), and a page of
// whole 512-byte sectors whose data and spare fit the 16-bit full-page size. The spare area of a
// real part is an eighth of the page or less; a quarter is the most the simulator takes.
// Anything outside is refused with its line in drive.ini.
inline constexpr uint32_t kMaxFlashChannels = 4;
inline constexpr uint32_t kMaxFlashChipEnablesPerChannel = 4;
inline constexpr uint32_t kMaxFlashChipEnables = 8;  // channels x chip enables of a channel
inline constexpr uint32_t kFlashPlaneCounts[] = {1, 2, 4};
inline constexpr uint32_t kMaxFlashDies = 8;
inline constexpr uint32_t kMaxFlashBlocksPerChipEnable = 16384;  // block numbers of a chip enable
inline constexpr uint32_t kMaxFlashPagesPerBlock = 4096;
inline constexpr uint32_t kFlashPageUnit = 512;  // a page is whole sectors of this size
inline constexpr uint32_t kMinFlashPageSize = 512;
inline constexpr uint32_t kMaxFlashPageSize = 32768;
inline constexpr uint32_t kMaxFlashSpareDivisor = 4;  // spare size at most page size / 4
// The controller's ECC (drive.ini [nand]): a code word is at most one raw page (data and spare)
// and carries its own parity. A binary BCH code that corrects t bits of an n-bit code word needs
// t x m parity bits, 2^m > n, and that parity must leave room for data; beyond that, no
// controller of this family corrects more than 128 bits a code word.
inline constexpr uint32_t kMaxNandEccBits = 128;

// --- Simulated station (station.ini) ------------------------------------------------------------
// USB identities of what the station file does not name: the simulator's vendor id, a USB 2.0
// hub, the two halves of a USB 3.0 hub (one model), and a drive. A drive reports bcdUSB 0x0300
// on a USB 3.x hub or lane, 0x0200 elsewhere.
inline constexpr uint16_t kStationVendorId = 0x5E1A;
inline constexpr uint16_t kStationHubProductId = 0x0204;
inline constexpr uint16_t kStationUsb3HubProductId = 0x0304;
inline constexpr uint16_t kStationDriveProductId = 0x0260;
// Serial numbers of the drives "simdrive station create" makes: SIMD0001, SIMD0002, ...
inline constexpr const char* kStationDriveSerialFormat = "SIMD%04u";
// A USB 3.0 root hub carries both lanes of every socket: ports 1..n/2 are the USB 2.0 lanes and
// port s + n/2 the USB 3.0 lane of socket s. Root hubs made by the tool have at least four
// sockets; no hub has more than 127 ports.
inline constexpr uint32_t kStationDefaultSockets = 4;
inline constexpr uint32_t kStationMaxPorts = 127;

// --- Hub descriptor tunnel and string descriptors (control requests through the hub) -----------
// The host fixes the request values (0xFC00 | base + pair, 0xFD00 | pair, 0xFDFF) and the busy
// marker; the rest is the controller's side:
// - Every tunnel request is device to host (0x80). A data-out command (bases 0x40, 0x48) comes
//   with bRequest 6, a data-in command (0xC0, 0xC8 with data, 0x00, 0x08 without) with 7. Any
//   other value, base, order or bRequest stalls the request and drops the command under way.
// - Pair 0 starts a command (dropping one left unfinished); pairs 1..7 must follow in order. An
//   accepted request returns one byte, kTunnelAccepted.
// - A data-in command without data runs at its pair 7; one with data runs at the single 0xFD00
//   read, whose wLength (1..512) is the transfer length, and the read returns the data. A data-out
//   command collects the pairs 0xFD00 | k in order and runs at the end request 0xFDFF, or at pair
//   255 (0xFDFF itself) for a full 512-byte block; its transfer length is twice the pair count
//   (an odd-length command arrives with a zero after its last byte).
// - The variant bases (+8) run like the plain ones.
// - A command the controller refuses stalls the request that ran it; an injected fault
//   (operating-system error, no answer) is what that request meets.
// - Busy: with tunnel_busy = N ([controller] of drive.ini) every request is answered kTunnelBusy
//   N times before it is accepted, except the two the host sends once without waiting out a busy
//   reply: pair 7 of a data-in command and the 0xFD00 data-in read.
inline constexpr uint8_t kTunnelBusy = 0xFE;
inline constexpr uint8_t kTunnelAccepted = 0x00;
// String descriptors (GET_DESCRIPTOR, wValue 0x03xx): index 0 lists one language, US English;
// index 1 is the configured vendor text and index 2 the model text, in that language only. Other
// indexes and languages stall.
inline constexpr uint16_t kStringLanguage = 0x0409;
inline constexpr uint8_t kManufacturerStringIndex = 1;
inline constexpr uint8_t kProductStringIndex = 2;

// --- Boot from the system block ---------------------------------------------------------------
// A drive not configured firmware_on_flash boots (TEPF 1) only from a system block the host wrote
// on its flash; the simulator reads the pages through its own decoder (sim/src/boot/), never
// through the device library. The check, in this order, on channel 0, chip enable 0:
// 1. The LINF page: blocks in ascending order, each block's pages in ascending order; the first
//    page of which a 128-byte slot (slot k at byte 128 x k, within the first kBootLinfPageSize
//    bytes of the page) carries a LINF record: "LINF", bytes 0..9 and byte 11 summing to 0 mod
//    256 (byte 10 not counted), bytes 0..15 summing to 0 mod 256. The first such slot of the page
//    is its record. The other bytes of the record are not checked.
// 2. The PINF page the record names: U the big-endian 16-bit at 5, M the one at 7 (below 64),
//    pages per block P (192 counting as 256; below 64 no page can be named): block U / (P / 64),
//    page (U mod (P / 64)) x 64 + M, which must lie in the chip and inside the block. The page
//    starts "PINF", byte 4 is 0x11, and its 512 bytes sum to 0 mod 256.
// 3. The FIRM page: the first page of the PINF block that starts "FIRM". Its record length
//    (big-endian 16-bit at 8) gives its form: 92 with 32 page entries, or 88 with 30 (the normal
//    class's control page), the entries big-endian 16-bit from byte 28. An entry 0xFFFF is a
//    position not in use; every other entry must be a page inside the block, and at least one
//    entry must name a page. The firmware code starts on the first listed page, which must be
//    programmed; the system block writer places the code once, so later entries may name pages
//    it left erased.
// A page is read as the controller's boot code reads it, through its ECC: a page it cannot
// correct is no LINF page in step 1 and fails steps 2 and 3. A page counts as programmed when its
// data bytes do not all read 0xFF (an erased page). The scrambler is transparent (module NAND
// above): the LINF page, written with scrambling mode 0 and the run's seed, reads back as the
// host's bytes, whatever scramble set-up is in force when the drive boots.
// When every LINF page the scan finds fails a later step, the switch is refused (0x24, field 11)
// and the drive stays in the state it was in; the refusal log and the trace say why ("boot from
// the system block: ..."), for the first LINF page found. A later LINF page whose PINF and FIRM
// pages are sound boots the drive: the system block writer leaves one copy in every system block.
inline constexpr size_t kBootLinfSlotStep = 128;
inline constexpr size_t kBootLinfPageSize = 3072;
inline constexpr size_t kBootLinfRecordSize = 24;
inline constexpr uint8_t kBootPinfVersion = 0x11;
inline constexpr size_t kBootPinfPageSize = 512;
inline constexpr uint32_t kBootPageUnit = 64;
inline constexpr size_t kBootFirmPageSize = 512;
inline constexpr size_t kBootFirmEntriesOffset = 28;
inline constexpr uint16_t kBootFirmLongRecord = 92;   // 32 entries
inline constexpr uint16_t kBootFirmShortRecord = 88;  // 30 entries
inline constexpr uint16_t kBootFirmUnusedEntry = 0xFFFF;
static_assert(kBootFirmEntriesOffset + 2 * 32 == kBootFirmLongRecord);
static_assert(kBootFirmEntriesOffset + 2 * 30 == kBootFirmShortRecord);
// The disk the drive booted from its system block presents: the controller captures the ECC
// block (module NAND, function 2, sub-code 5) it accepts in either form, 30 bytes with byte 3
// 21 or 32 bytes with byte 3 25; other parameter blocks (the default blocks the host sends with
// byte 3 0) are never captured. The last accepted ECC block whose capacity word (big-endian
// 32-bit at 8) is not 0 is kept as nand/boot-ecc-block.bin of the drive folder (as the real
// controller keeps it in its system area): it survives reopen and power cycles, and an ECC block
// with capacity 0 leaves it as it is. The drive boots only with a captured capacity above the
// partition manager's reserved blocks and not above the sectors its zone pages map (read by the
// table checker, sim/checker/: every block position of every zone page on chip enable 0, all the
// pages of its plane group) - else the switch is refused as above, the reason in the refusal log
// and the trace - and then presents that many 512-byte logical blocks; a drive configured
// firmware_on_flash presents lba_sectors.
// Opened again while booted, a drive not configured firmware_on_flash presents the captured
// capacity when there is one, else lba_sectors (a drive configured to start booted).
// Power on: a produced drive comes up in its boot code like every drive (a power cycle above);
// the host boots it with TEPF 1, and the check runs again.
inline constexpr std::string_view kBootEccBlockFileName = "boot-ecc-block.bin";
inline constexpr uint8_t kEccBlockShortMark = 21;  // byte 3 of the 30-byte form
inline constexpr uint8_t kEccBlockWideMark = 25;   // byte 3 of the 32-byte form
inline constexpr size_t kEccBlockMarkOffset = 3;
inline constexpr size_t kEccBlockCapacityOffset = 8;

// --- Booted drive: logical blocks and the partition manager (P.M.) ----------------------------
// The firmware on the flash presents the drive as a disk of 512-byte logical blocks. The blocks
// live in lba.img of the drive folder, a sparse file made on the first write (blocks never
// written read as zeros). Their number is lba_sectors of [controller] in drive.ini (a drive
// booted from its system block: the captured capacity, "Boot from the system block"); the default
// is the raw size of the default flash geometry (1 x 1 x 1 x 2 planes x 1024 blocks x 256 pages x
// 16 KiB = 8 GiB), fixed so that a geometry change in a test does not move the disk's end.
inline constexpr uint32_t kDefaultLbaSectors = 0x1000000;
inline constexpr uint32_t kLogicalBlockSize = 512;
inline constexpr std::string_view kLbaImageFileName = "lba.img";
// Standard commands (6- and 10-byte blocks) are answered only in the booted state; every other
// state refuses them as an invalid operation code. Booted, the drive answers:
// - TEST UNIT READY (0x00): GOOD.
// - START STOP UNIT (0x1B): GOOD; the simulated disk spins neither up nor down.
// - INQUIRY (0x12), standard data only (EVPD set: invalid field, byte 1): 36 bytes, direct-access
//   device, removable, version 5, the configured vendor text and model text blank-padded.
// - READ CAPACITY(10) (0x25): last block address and block length, big-endian (of the data
//   space once a partition list is kept, below).
// - READ(10) (0x28) / WRITE(10) (0x2A): the transfer must be the block count x 512 (else invalid
//   field, byte 7); a range past the last block is ILLEGAL REQUEST, ASC 0x21 "logical block
//   address out of range"; a count of 0 moves nothing and is GOOD.
// - SYNCHRONIZE CACHE(10) (0x35): GOOD; every write is in lba.img before its answer leaves.
// Nothing here sends REQUEST SENSE or MODE SENSE: both are refused as invalid operation codes.
inline constexpr uint8_t kScsiTestUnitReady = 0x00;
inline constexpr uint8_t kScsiInquiry = 0x12;
inline constexpr uint8_t kScsiStartStopUnit = 0x1B;
inline constexpr uint8_t kScsiReadCapacity10 = 0x25;
inline constexpr uint8_t kScsiRead10 = 0x28;
inline constexpr uint8_t kScsiWrite10 = 0x2A;
inline constexpr uint8_t kScsiSynchronizeCache10 = 0x35;
inline constexpr size_t kStandardInquiryLength = 36;
inline constexpr uint8_t kInquiryRemovable = 0x80;
inline constexpr uint8_t kInquiryVersion = 0x05;
inline constexpr size_t kFieldInquiryEvpd = 1;
inline constexpr size_t kFieldTransferLength10 = 7;
inline constexpr uint8_t kAscLbaOutOfRange = 0x21;
// P.M.: the partition table of the disk. Its areas are views of the logical blocks:
// - P.M. 1 (table query, data in): 12 bytes big-endian: the last block address, the block length,
//   and the drive's allocation unit U ([controller] pm_unit, default kDefaultPmUnit), which is
//   also the number of blocks at the end of the disk that the partitions must leave free.
// - Area 0 is those reserved blocks (area sector k = block last - U + 1 + k): the table sector
//   and the key record the host writes go there.
// - Area n > 0 is the first entry of type n in the entries last written with P.M. 2: area sector
//   k = block start + k, for k below the entry's size. An area no entry names is refused (invalid
//   field, byte 3); a range past the area's end is ASC 0x21, as for READ(10).
// - P.M. 0 (write) and P.M. 3 (read): area in byte 3, first area sector big-endian in bytes 4..7,
//   sector count big-endian in bytes 8..9, which must be the transfer / 512 and not 0 (else invalid
//   field, byte 8). Byte 10 (the hub mark) changes nothing.
// - P.M. 2 (entries, data out): the 16-byte entries (start, size big-endian, type, name), their
//   byte count in bytes 8..9 equal to the transfer's. Refused as an invalid parameter list: no
//   entry, more than kPmMaxEntries, a length not whole entries, entry 0 other than (last block,
//   1, type 0), or an entry n > 0 that reaches into the reserved blocks. Kept in pm_entries.bin
//   of the drive folder, so the areas hold across power cycles; a refused list keeps the last one.
// - Data space: once a list is kept, the disk the standard commands present is what lies below
//   the lowest area (area 0 included): READ CAPACITY reports it, and READ(10) and WRITE(10) past
//   it are ASC 0x21 like any range past the end. When nothing lies below, READ CAPACITY answers
//   NOT READY, medium not present (ASC 0x3A). P.M. 1 still answers the whole disk.
// - P.M. 7 (capability, data in): 4 bytes, byte 0 the capability byte ([controller]
//   pm_capability), the rest 0.
// - P.M. 8 (seed, data in): 2 bytes, a fresh big-endian seed at every call (PmSeed: never one
//   whose low 15 bits are 0, which would leave a text plain).
// - P.M. 255 sub-code 0 (unlock, data out, bytes 8..9 the length): the 12-byte access text
//   (vendor::pm::kAccessText) scrambled in bit order 1 with the seed P.M. 8 gave last. The module
//   unscrambles it; the right text unlocks its writes, anything else (another length, no seed
//   given yet, a wrong text) is refused as an invalid parameter list and leaves it as it was.
//   Other sub-codes are refused (field 3).
// - A drive configured pm_locked (the drives of the stations the tool makes) answers P.M. 0 and
//   P.M. 2 with DATA PROTECT, ASC 0x27 (write protected), until it is unlocked; reads are
//   answered. The unlock lives in the controller's memory: a power cycle, and the last handle on
//   the drive closing, lock the module again (like the flash registers).
inline constexpr uint32_t kPmReservedSectors = 8;  // the unit of a drive that configures none
inline constexpr uint32_t kDefaultPmUnit = kPmReservedSectors;
// Bit 0 the module works, bit 1 the CD-ROM area, bit 3 the protected area.
inline constexpr uint8_t kDefaultPmCapability = 0x0B;
inline constexpr size_t kPmEntrySize = 16;
inline constexpr size_t kPmMaxEntries = 7;
inline constexpr size_t kPmTableReplySize = 12;
inline constexpr size_t kPmCapabilityReplySize = 4;
inline constexpr size_t kPmSeedReplySize = 2;
inline constexpr std::string_view kPmEntriesFileName = "pm_entries.bin";
inline constexpr size_t kFieldPmSubCode = 3;
inline constexpr size_t kFieldPmArea = 3;
inline constexpr size_t kFieldPmLength = 8;
inline constexpr uint8_t kSenseKeyDataProtect = 0x07;
inline constexpr uint8_t kAscWriteProtected = 0x27;
inline constexpr uint8_t kAscMediumNotPresent = 0x3A;
// The n-th seed since the controller came up (n from 0).
constexpr uint16_t PmSeed(uint32_t n) {
  const uint32_t mixed = (n + 1) * 0x9E3779B1u;
  const uint16_t seed = static_cast<uint16_t>(mixed >> 16);
  return (seed & 0x7FFF) != 0 ? seed : static_cast<uint16_t>(seed | 0x2D41);
}
static_assert((PmSeed(0) & 0x7FFF) != 0 && PmSeed(0) != PmSeed(1));

// --- Module MPSV: the test firmware of the group page and overlap tests -------------------------
// A downloaded module that offers "MPSV" (simfw mpsv writes the three test firmware files) runs
// on the drive's flash array, as module NAND does:
// - MPSV 1 sub-code 0 (data out, kMpsvParameterBlockSize bytes): the test parameter block (byte 1
//   chip enables of a channel, byte 2 channels, bytes 3..4 blocks, 5..6 pages per block, 7..8
//   page plus spare size, big-endian). Its fixed bytes 10..12 must be 21 2B 01 and 15..16 AA AA,
//   and its geometry the array's (the block count only not 0: the part database may list more
//   blocks than the chips have). Anything else is refused as a parameter list (ASC 0x26); another
//   sub-code as field 3. Kept until a power cycle; the other functions are refused (field 2)
//   until a block was taken.
// - Byte 4 of the block commands names the chip: chip enable in the high nibble, channel in the
//   low one (else field 4). Bytes 5..6 the block: the chips answer their address lines only, so
//   a block number wraps at the real block count (block 2050 of a 2048-block chip is block 2).
// - MPSV 17 (erase, no data): the test firmware erases without the controller's bad-block check:
//   a factory bad block erases too and loses its marks for good (kept in
//   nand/wiped-marks.txt; from then on it works as a good block).
// - MPSV 18 (program, data out): bytes 7..8 the page (else field 7), byte 9 the transfer in
//   KiB, at least the page size (else field 9); the first page-size bytes go to the page's data
//   area, its spare area is left erased. The array's rules hold (erase before program, pages in
//   order, no page of a factory bad block).
// - MPSV 19 (read, data in): as 18; the raw page (data, then spare) through the controller's
//   ECC, 0xFF past it. A transfer of the page size alone leaves the spare out.
// - MPSV 0 sub-code 2 (data in): the kMpsvTimingRecordSize-byte timing record of the last page
//   program: big-endian 16-bit tReset, tErase, tProgram, tRead in microseconds, zeros after
//   them (all zeros before the first program). Other sub-codes are refused (field 3).
// tProgram follows the group of the page in the chips' true group page type ([nand]
// group_page_type, outside/plm's tables): group A pages program fastest. Type 0 and blocks below
// [nand] flat_program_blocks program every page in kMpsvFlatProgramUs. tErase and tRead are
// the array's timing ([nand] erase_time_us, read_time_us).
inline constexpr size_t kMpsvParameterBlockSize = 512;
inline constexpr size_t kMpsvTimingRecordSize = 32;
inline constexpr std::array<uint8_t, 3> kMpsvFixedBytes = {0x21, 0x2B, 0x01};  // at 10..12
inline constexpr size_t kMpsvFixedBytesOffset = 10;
inline constexpr uint16_t kMpsvCheckWord = 0xAAAA;  // at 15..16
inline constexpr size_t kMpsvCheckWordOffset = 15;
inline constexpr uint16_t kMpsvResetUs = 5;
inline constexpr std::array<uint16_t, 3> kMpsvProgramUs = {450, 1300, 2200};  // groups A, B, C
inline constexpr uint16_t kMpsvFlatProgramUs = 900;
inline constexpr size_t kFieldMpsvNotSetUp = 2;
inline constexpr size_t kFieldMpsvSubCode = 3;
inline constexpr size_t kFieldMpsvChip = 4;
inline constexpr size_t kFieldMpsvPage = 7;
inline constexpr size_t kFieldMpsvKilobytes = 9;
inline constexpr std::string_view kWipedMarksFileName = "wiped-marks.txt";

// --- The sorting events' page commands (owner: the sorting events) -----------------------------
// A page write whose mode byte 11 is exactly kNandModeMark is the one-sector IDBT
// mark the host writes after erasing an IDBT block: exactly one sector at block 0, page 0, column
// 0 (else field 8, 3 or 7), kept by the controller beside the array and not programmed into it,
// so every table block's mark may follow the last one. The last mark of each chip goes to the
// drive folder as nand/mark-c<channel>-e<chip enable>.bin (512 bytes).
inline constexpr uint8_t kNandModeMark = 0x02;
// The chip's raw-mode byte lies in the raw access window (function 5) at kNandRawModeBase + the
// chip's target byte (channel | chip enable x 16): the host writes 1 before its soft-ECC pages and
// 0 after them. It is kept like every window byte; page commands take raw or ECC transfers from
// mode bit 0 alone.
inline constexpr uint16_t kNandRawModeBase = 0xFF00;

}  // namespace sim::choice
