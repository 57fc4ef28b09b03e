#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sortcmd/vendor_command_block.h"
#include "station/device/pm_records.h"

namespace station {

class CDriveTransport;

// Bytes asked for by the module-list inquiry and by its longer form.
inline constexpr uint32_t kInquiryReplyLength = 262;
inline constexpr uint32_t kExtendedInquiryLength = 512;
// Where the module tags start in the inquiry reply, and where the reply says how many there are.
inline constexpr size_t kModuleListOffset = 6;
inline constexpr size_t kModuleCountOffset = 5;
inline constexpr size_t kModuleTagLength = 4;

inline constexpr uint32_t kDefaultTransferBufferSize = 8192;
// The buffered page write states its size in 512-byte sectors in a 16-bit field: a larger
// transfer buffer could not be described to the drive.
inline constexpr uint32_t kMaxTransferBufferSize = 0xFFFFu * 512u;

// Fixed reply sizes of the partition manager's queries.
inline constexpr size_t kPmTableReplyLength = 12;
inline constexpr size_t kPmFn5ReplyLength = 2;
inline constexpr size_t kPmFn7ReplyLength = 4;
inline constexpr size_t kPmFn8ReplyLength = 2;
// One partition entry as the partition manager takes it.
inline constexpr size_t kPmEntryLength = 16;

// The largest page block the MPSV block commands move: its kilobyte count is one byte.
inline constexpr uint32_t kMaxMpsvBlockKilobytes = 255;

// The record that NandConfigCommand carries: the value is held in host order and placed
// big-endian in the block.
struct NandConfigRecord {
  uint8_t mode = 0;       // ORed with 7 into byte 3
  uint8_t parameter = 0;  // byte 9
  uint16_t value = 0;     // bytes 10..11
};
static_assert(sizeof(NandConfigRecord) == 4);
static_assert(offsetof(NandConfigRecord, parameter) == 1);
static_assert(offsetof(NandConfigRecord, value) == 2);

// The flash ID table of the map query (NandFn1Read with option kIdTableOption).
inline constexpr uint32_t kIdTableLength = 512;
inline constexpr uint8_t kIdTableOption = 0x10;
// Eight chip-enable slots, two to a byte, low nibble first; the identity map is 10 32 54 76.
using ChipEnableMap = std::array<uint8_t, 4>;

// How the shifted-register page write moves the flash registers: 0 not at all, 1..3 a set.
inline constexpr size_t kSavedRegisterCount = 5;

// The program's side of the vendor command protocol with one drive's firmware. It learns from the
// "INQU" inquiry which modules the firmware offers and at which index, and sends each command of
// the catalogue to its module over an open transport that it does not own. Every command returns
// the transport's result; a module the drive does not list fails without sending anything.
// Not shared between threads.
class CVendorCmdDevice {
 public:
  CVendorCmdDevice();
  explicit CVendorCmdDevice(CDriveTransport* transport);
  virtual ~CVendorCmdDevice();
  CVendorCmdDevice(const CVendorCmdDevice&) = delete;
  CVendorCmdDevice& operator=(const CVendorCmdDevice&) = delete;

  // Attaches a transport (null: every command fails) and sets the device back to its defaults.
  // The module list is emptied too: indices learnt from another drive must not be reused.
  void Init(CDriveTransport* transport);

  // --- Targets of the following commands ---------------------------------------------------
  void SetChipTarget(uint8_t channel, uint8_t chip_enable);
  void SetAddressFormat(uint16_t address_a, uint16_t address_b);
  void SetChipCounts(uint8_t channel_count, uint8_t chip_enable_count);
  // The first value has no effect on any command.
  void SetBlockMapOption(uint8_t ignored, uint8_t option);
  void SetBadColumnTarget(uint8_t group, uint8_t unit);
  void SetExtraAddress(uint8_t value);
  // Resizes the staging buffer of NandWriteBuffered. False (size kept) for 0 and for sizes above
  // kMaxTransferBufferSize.
  bool SetTransferBufferSize(uint32_t size);

  CDriveTransport* transport() const { return transport_; }
  const std::string& module_list() const { return module_list_; }
  uint8_t inquiry_status() const { return inquiry_status_; }
  uint32_t transfer_buffer_size() const { return transfer_buffer_size_; }
  // The chip-select byte of most chip-addressed commands: chip enable in the high nibble,
  // channel in the low one.
  uint8_t ChipSelect() const;
  // The form the register commands and the fc 20 reads use: (chipEnable << 4) + channel, unmasked.
  uint8_t ChipSelectUnmasked() const;

  // --- Module list ---------------------------------------------------------------------------
  // "INQU" function 0 into `reply`, which must hold kInquiryReplyLength bytes.
  bool Inquire(std::span<uint8_t> reply);
  // Inquires and hands back the reply from its module tags up to its first zero byte (the tags,
  // then the maker text); the same text becomes the module list. `status` (may be null) gets
  // reply byte 0. False, module list unchanged, when `text` is null or the inquiry fails.
  bool ReadModuleList(std::string* text, uint8_t* status);
  bool ReadModuleList(std::string* text);
  bool RefreshModules();
  // The index at which the drive answers a module, or -1 when it does not list it. Only whole
  // tags among those the reply counted match, never text across two tags or in the maker text.
  int FindModule(std::string_view tag) const;

  // --- INQU ------------------------------------------------------------------------------------
  // Resizes the buffer to kExtendedInquiryLength zero bytes and reads all of them.
  bool InquireExtended(std::vector<uint8_t>* buffer);
  bool InquFn1Set();
  bool InquFn1Clear();
  bool InquFn3Read(uint8_t p);

  // --- EXEC, TEPF, LEDC ------------------------------------------------------------------------
  bool ExecCommand(const void* data, uint32_t length);
  bool TepfCommand(uint8_t p);
  bool LedControl(uint8_t a, uint8_t b, uint8_t c);

  // --- NAND ------------------------------------------------------------------------------------
  bool NandFn0Read(uint8_t p);
  // The bitmap has one bit per block and chip; the block count is length × 8 divided by the
  // number of chips. False, nothing sent, when that count does not fit its 16-bit field.
  bool NandSendBlockBitmap(const void* bitmap, uint32_t length, bool flag);
  // Marks one block of the selected chip. False, nothing sent, when the chip's bit number lies
  // beyond the two data bytes.
  bool NandSendBlockBit(bool flag);
  bool NandFn1Read(void* buffer, uint32_t length, uint8_t option);
  bool NandWriteConfig0(const void* data, uint32_t length);
  bool NandWriteConfig1(const void* data, uint32_t length, uint8_t p);
  bool NandWriteConfig2(const void* data, uint32_t length, uint8_t p, uint8_t q);
  bool NandWriteConfig4(const void* data, uint32_t length, uint8_t p);
  bool NandWriteConfig5(const void* data, uint32_t length);
  bool NandWriteConfig6(const void* data, uint32_t length);
  bool NandWriteConfig7(const void* data, uint32_t length, bool flag);
  bool NandControl7(uint8_t high, uint8_t p);
  bool NandControl7Default(uint8_t high);
  bool NandConfigCommand(const NandConfigRecord& record);
  // mode 1, 2, 3 select 0x20, 0x40, 0x60 in byte 3; 0 selects none.
  bool NandModeCommand(bool on, uint8_t mode, uint16_t value);
  bool NandConfig8(bool flag);
  bool NandConfigC(bool flag);
  bool NandFn5Read(void* buffer, uint32_t length);
  bool NandFn5ReadEx(void* buffer, uint32_t length, uint8_t p);
  bool NandFn5ReadAt(void* buffer, uint16_t word, uint32_t length, uint8_t p);
  bool NandFn7Command(uint8_t a, uint8_t b, uint8_t c);
  bool NandFn7CommandAt(uint8_t a, uint8_t b, uint8_t c, uint16_t w);
  bool NandFn7CommandAt1(uint8_t a, uint8_t b, uint8_t c, uint16_t w);
  // ready: reply byte 0 is 0; value: reply bytes 2..3. Outputs are set only when the command
  // succeeded; a reply that leaves byte 0 untouched reads as busy.
  bool NandGetStatus(bool* ready, uint16_t* value);
  bool NandIsReady(bool* ready);
  bool NandFn8Read(void* buffer, uint32_t length);
  bool NandRead(void* buffer, uint32_t length, uint8_t option);
  bool NandWrite(const void* data, uint32_t length, uint8_t option);
  // Sends the whole transfer buffer: the data, then 0x5A. False when the data does not fit.
  bool NandWriteBuffered(const void* data, uint32_t length, uint8_t option);
  bool NandFn11Read(void* buffer, uint32_t length, uint16_t w);
  bool NandFn12Write(const void* data, uint32_t length, uint16_t w, uint8_t p);
  bool NandReadParam(void* buffer, uint32_t length, uint8_t option);
  bool NandFn15Read(void* buffer, uint32_t length);
  bool NandSetRegister(const void* data, uint32_t length, uint8_t reg);
  bool NandGetRegister(void* buffer, uint32_t length, uint8_t reg);
  bool NandFn18Write(const void* data, uint32_t length, uint8_t p);
  bool NandBadColumnSwitch(bool enable);
  bool NandBadColumnSwitchEx(bool enable, uint8_t p);
  bool NandFn19Read(void* buffer, uint32_t length);
  bool NandFn20Read(void* buffer, uint32_t length, uint8_t code, uint8_t select);
  bool NandFn20ReadEx(void* buffer, uint32_t length, uint8_t code, uint8_t select);
  bool NandFn21Read(void* buffer, uint32_t length);
  bool NandFn24Read(uint32_t n);
  // Sends the command bytes, the address bytes, the data and one closing zero byte. False,
  // nothing sent, when a part is longer than its count field (255, 255, 0xFFFF bytes).
  bool NandSendSequence(std::span<const uint8_t> commands, std::span<const uint8_t> addresses,
                        std::span<const uint8_t> data, bool flag);
  bool NandReadSequenceData(void* buffer, uint32_t length);
  bool NandFn27Write(uint8_t p);
  bool NandFn32Write(const void* data, uint32_t length, uint8_t p);

  // --- NFTL ------------------------------------------------------------------------------------
  bool NftlFn0Read(void* buffer, uint32_t length, uint8_t p);
  bool NftlFnFERead(void* buffer, uint32_t length);
  bool NftlFnFFRead();
  bool NftlFnFFRead1();

  // --- P.M. (partition manager) ----------------------------------------------------------------
  // Sector transfers into a partition area; the transport's tunnel variant is raised for the
  // one send and lowered after it.
  bool PmWriteSectors(const void* data, uint32_t length, uint8_t area, uint32_t lba);
  bool PmReadSectors(void* buffer, uint32_t length, uint8_t area, uint32_t lba);
  bool PmReadTable(std::array<uint8_t, kPmTableReplyLength>& reply);
  // Sends the first `count` entries of kPmEntryLength bytes each. False, nothing sent, when
  // `entries` holds fewer bytes.
  bool PmWriteEntries(std::span<const uint8_t> entries, uint32_t count);
  bool PmFn4Write(const void* data, uint32_t length);
  bool PmFn5Read(std::array<uint8_t, kPmFn5ReplyLength>& reply);
  bool PmFn6Write(const void* data, uint32_t length, uint8_t p, uint8_t q);
  bool PmFn7Read(std::array<uint8_t, kPmFn7ReplyLength>& reply);
  bool PmFn8Read(std::array<uint8_t, kPmFn8ReplyLength>& reply);
  bool PmFnFFWrite(const void* data, uint32_t length, uint8_t p);

  // --- ZEFE (front-end page engine) ------------------------------------------------------------
  bool ZefeReadData(void* buffer, uint32_t length);
  bool ZefeReadDataEx(void* buffer, uint32_t length);
  bool ZefeFn4Read(uint8_t p);
  bool ZefeWriteData(const void* data, uint32_t length);
  bool ZefeReadCommand(bool flag);
  bool ZefeReadCommandEx(bool flag);
  // ok: bit 0x40 of reply byte 0 is clear; ready: bit 0x80 is clear. Set only on success.
  bool ZefeGetFailStatus(bool* ok);
  bool ZefeIsReady(bool* ready);
  bool ZefeSetRow();
  bool ZefeFn12Read(bool on, uint8_t mode, uint16_t w);

  // --- CPLD ------------------------------------------------------------------------------------
  bool CpldFn0Write(uint8_t a, uint8_t b, uint8_t c);
  bool CpldFn1Read(void* buffer, uint32_t length, uint8_t p);
  bool CpldFn2Read(void* buffer, uint32_t length);

  // --- MPSV ------------------------------------------------------------------------------------
  bool MpsvFn0ReadSub0(void* buffer, uint32_t length);
  bool MpsvFn0ReadSub1(void* buffer, uint32_t length);
  bool MpsvFn0Read(void* buffer, uint32_t length);
  bool MpsvFn1Write(const void* data, uint32_t length);
  bool MpsvFn1Read1(uint8_t p);
  bool MpsvFn1Read2(uint8_t p);
  bool MpsvFn1Read4(uint8_t p, uint16_t w);
  bool MpsvFn1Read5(uint8_t p);
  bool MpsvFn16Read(uint8_t high, uint8_t low);
  bool MpsvFn17Read(uint8_t high, uint8_t low, uint16_t w);
  // Moves length / 1024 + 1 whole kilobytes, zero-padded. False, nothing sent, when that count
  // exceeds kMaxMpsvBlockKilobytes.
  bool MpsvWriteBlock(const void* data, uint32_t length);
  // The caller's buffer gets the first `length` bytes only when the transfer succeeded.
  bool MpsvReadBlock(void* buffer, uint32_t length);

  // --- Composite procedures ----------------------------------------------------------------------
  // Reads the flash ID table into `table` (kIdTableLength bytes) until its header is plausible
  // (C 1 or 2, E 4 or 8, L 16), up to ten times. False after a failed send or ten implausible ones.
  bool ReadIdBuffer(std::vector<uint8_t>* table);
  // The ID of (channel, chip enable) as upper-case hex, two digits a byte. False for a null or
  // short table, C or E of 0, a position outside C × E, or an ID past the end of the table.
  static bool FormatChipId(const std::vector<uint8_t>* table, uint8_t channel, uint8_t chip_enable,
                           std::string* text);
  // The first ID that is not all zero, chip enable by chip enable (all channels of one chip enable
  // before the next); the second within one channel.
  static bool FindReferenceId(const std::vector<uint8_t>* table, std::string* text);
  static bool FindReferenceIdInChannel(const std::vector<uint8_t>* table, uint8_t channel,
                                       std::string* text);
  // Logical-to-physical chip-enable map of a channel: the chip enables holding the reference chip
  // first, in order, the others after them. A channel beyond C keeps the identity map.
  static bool BuildChipEnableMap(const std::vector<uint8_t>* table, uint8_t channel,
                                 ChipEnableMap* map);
  // Physical-to-logical map of a channel: the inverse, chips marked by a non-blank ID.
  static bool BuildChannelChipEnableMap(const std::vector<uint8_t>* table, uint8_t channel,
                                        ChipEnableMap* map);
  // The names the production run and the window give these two maps: position 0 or 1 of the
  // read-ID reply, and a channel.
  static bool FormatIdTable(const std::vector<uint8_t>* table, uint8_t position,
                            ChipEnableMap* map) {
    return BuildChipEnableMap(table, position, map);
  }
  static bool FormatChannelIdTable(const std::vector<uint8_t>* table, uint8_t channel,
                                   ChipEnableMap* map) {
    return BuildChannelChipEnableMap(table, channel, map);
  }

  bool NandWriteVerify(const void* data, uint32_t length, uint8_t option);
  bool PmWriteVerify(const void* data, uint32_t length, uint8_t area, uint32_t lba);
  // Polls until the flash or the page engine is ready or `seconds` have passed. Two failed
  // queries in a row are waited out; the third ends the wait.
  bool WaitNandReady(float seconds);
  // The firmware download's name for the same wait.
  bool WaitReady(float seconds) { return WaitNandReady(seconds); }
  bool WaitZefeReady(float seconds);
  bool ZefeReadPage(void* buffer, uint32_t length, bool flag);
  bool ZefeReadPageChecked(void* buffer, uint32_t length, bool flag, bool* ok);
  bool ZefeReadPageEx(void* buffer, uint32_t length, bool flag);
  bool ZefeReadPageExChecked(void* buffer, uint32_t length, bool flag, bool* ok);
  bool NandReset();
  bool NandReadParameterPage(void* buffer, uint32_t length);
  // Which register set NandWriteShifted moves (0 none, 1..3) and, for set 1, which bank.
  void SetRegisterShift(uint32_t kind, uint32_t bank_flag);
  // 1 written, 0 page write failed (registers left shifted), -1 shift failed, -2 restore failed.
  int NandWriteShifted(const void* data, uint32_t length, uint8_t option);
  // out[i] = complement of the first byte of page i's read.
  bool ReadInvertedMarks(uint8_t* out, uint32_t count, bool flag);
  // "1.0", "2.0" or "3.0" from the inquiry's byte 3; another value leaves the text.
  bool GetVersionText(std::string* text);
  // The 64-entry table the firmware keeps in eight copies, each entry beside its complement
  // (table code 17 or 18). False when the read fails or any entry has no valid copy.
  bool ReadRedundantTable(uint8_t code, std::array<uint8_t, 64>* table);

  // --- P.M. partition records ------------------------------------------------------------------
  bool ResetPartitionList();
  bool AddPartition(uint8_t type, uint32_t size, const uint8_t* name);
  bool ApplyPartitionList();
  void SetPmText(std::string_view text);
  // 0 chooses by size, 1 FAT16, any other FAT32.
  void SetFileSystemSelector(uint32_t selector) { file_system_selector_ = selector; }
  // Formats the area of that type in the list, FAT16 or FAT32 by the selector and its size.
  // False, nothing written, when the list has no such area or no file system can hold its size.
  bool FormatPmPartition(uint8_t area, const char* label);
  // Whether FormatPmPartition builds a file system in an area of `sectors` by `selector`, so that
  // a caller can refuse a layout before any of it reaches the drive.
  static bool CanFormatPmArea(uint32_t sectors, uint32_t selector);
  // Writes an image of whole sectors from sector 0 of an area in verified pieces of 128
  // sectors, the last piece what is left.
  bool WritePmImage(uint8_t area, const uint8_t* image, uint32_t length);
  void ResetDescriptor();
  bool AddDescriptorEntry(uint8_t type, uint32_t size, const uint8_t* name);
  bool ApplyDescriptor();
  // The records in host order, as the caller filled them.
  const PmPartitionList& partition_list() const { return partition_list_; }
  const PmDescriptor& descriptor() const { return descriptor_; }
  uint32_t pm_entry_count() const { return pm_entry_count_; }
  const std::string& pm_text() const { return pm_text_; }

 private:
  using Block = vendor::VendorCommandBlock;

  // A cleared block addressed to a module: false when there is no transport or the drive does
  // not list the module ("INQU" always answers at index 0).
  bool StartCommand(std::string_view tag, uint8_t function, Block* block) const;
  bool SendIn(const Block& block, void* buffer, uint32_t length);
  bool SendOut(const Block& block, const void* data, uint32_t length);
  bool SendStatusQuery(std::string_view tag, uint8_t function, std::array<uint8_t, 4>* reply);
  // Bytes 3..6: the two address words.
  void PutPageAddress(Block& block) const;
  uint8_t BadColumnByte() const;
  uint8_t EffectiveChannelCount() const;
  uint8_t EffectiveChipEnableCount() const;
  // The first block-bitmap bytes: the fixed sub-code, the option and flag, address word A, the
  // block count and the chip counts.
  bool StartBlockBitmap(bool flag, uint16_t block_count, Block* block) const;
  // The MPSV page-block commands: chip select, both address words and the kilobyte count.
  bool StartMpsvBlock(uint8_t function, uint32_t kilobytes, Block* block) const;
  // Lays the P.M. entries out over the drive from its table query into `header` and `entries`
  // (host order); false, nothing written, for a list without entry 0 as (type 0, size 1) or
  // larger than the drive.
  bool LayOutPmEntries(PmHeader& header, std::array<PmEntry, kPmMaxEntries>& entries);
  // The P.M. sector commands: area, first sector, sector count and the hub route mark.
  bool StartPmSectors(uint8_t function, uint8_t area, uint32_t lba, uint32_t length,
                      Block* block) const;

  CDriveTransport* transport_ = nullptr;
  uint8_t channel_count_ = 0;
  uint8_t chip_enable_count_ = 0;
  uint8_t block_map_option_ = 0;
  uint8_t channel_ = 0;
  uint8_t chip_enable_ = 0;
  uint16_t address_a_ = 0;
  uint16_t address_b_ = 0;
  uint8_t column_group_ = 0;
  uint8_t column_unit_ = 0;
  uint8_t extra_address_ = 0;
  std::string module_list_;
  // How many whole tags of module_list_ the reply counted; the rest is the maker text.
  size_t module_tag_count_ = 0;
  uint8_t inquiry_status_ = 0;
  uint32_t transfer_buffer_size_ = kDefaultTransferBufferSize;
  std::vector<uint8_t> transfer_buffer_;
  uint32_t register_set_kind_ = 0;
  uint32_t register_bank_flag_ = 0;
  std::array<uint8_t, kSavedRegisterCount> saved_registers_{};
  PmPartitionList partition_list_;
  PmDescriptor descriptor_;
  // Shared by both records: one count of entries added to either.
  uint32_t pm_entry_count_ = 0;
  std::string pm_text_;
  uint32_t file_system_selector_ = 0;
};

}  // namespace station
