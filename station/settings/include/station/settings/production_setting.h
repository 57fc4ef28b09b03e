#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace station {

// The partition sub-record of a production setting: media kind, CD image, copied files, LED
// states, file systems, labels and the protected partition's password.
struct CPartitionSetting {
  int32_t MediaType = 0;
  std::string ImagePath;  // the CD image file
  int32_t SecurityRatio = 0;
  int32_t bCopyFile = 0;   // 0/1
  int32_t bCopyFile2 = 0;  // 0/1
  std::string FilePath;
  std::string FilePath2;
  int32_t LEDIdleState = 0;
  int32_t LEDRWState = 0;
  int32_t FormatType = 0;
  int32_t FormatType2 = 0;
  int32_t bEnableSecondPatition = 0;  // 0/1
  std::string LabelName;              // label of the first partition
  std::string LabelName2;
  int32_t bWriteProtect = 0;   // 0/1
  int32_t bWriteProtect2 = 0;  // 0/1
  std::string Password;
  std::string Hint;
};

// One capacity bin. Capacities are 512-byte sectors everywhere they are stored or compared (the
// bin dialog shows megabytes and multiplies by 2048).
struct CapacityBinEntry {
  int32_t FixCapacityBin = 0;
  int32_t CapacityBin = 0;  // sectors; 0 marks an unused bin, which matches any size
  int32_t CapacityColorBin = 0;
};

constexpr int kCapacityBinCount = 20;

struct CCapacityBinTable {
  int32_t CapacityBinUpGrade = 0;
  CapacityBinEntry Bins[kCapacityBinCount] = {};
  int32_t A0BinColor = 0;
};

// The default setting file, relative to the program folder.
constexpr const char* kSettingFileFolder = "setting_file/";
constexpr const char* kSettingFileName = "setting.dat";
// The one section every value of a setting file stands in.
constexpr const char* kSettingSection = "Setting";

// Every value by which one production run is configured. A plain value type: the main dialog holds
// one, each port's run gets a member-wise copy. Fields marked 0/1 load as 1 for any non-zero value.
class CProductionSetting {
 public:
  CProductionSetting() = default;

  // When no file is at the path, the caller's path becomes the default file (program folder +
  // "setting_file/setting.dat"); when that is missing too, the result is 0, every field keeps its
  // value and the given path is remembered. Otherwise every key is read, the file read is
  // remembered (serial numbers go back to it) and the result is 1. The serial-number range keys
  // are read again from the station's SETTING.SET when its VendorIndex is 7.
  int Load(std::string& path);
  // The same with the station's VendorIndex given (the application object holds it).
  int Load(std::string& path, int32_t vendor_index);

  // Remembers the path, makes InitVID/InitPID/InitBCD upper case and writes every key in one
  // rewrite of the file, then the two serial-number range keys into the station's SETTING.SET.
  // 1 when the setting file was written, 0 when not (then the old file stays whole and
  // SETTING.SET is not touched). `config_written` (may be null) tells whether SETTING.SET took
  // its two keys: a setting file saved without them is still saved.
  int Save(std::string& path, bool* config_written = nullptr);

  // Remembers the path and writes only "serialNumber". 1 on success, 0 when the write failed.
  int SaveSerialNumber(std::string& path);

  // SaveSerialNumber to the remembered path, when there is one.
  void FlushSerialNumber();

  // The keys of section "Setting" that every Save writes, once each in the order of their first
  // write; of a value read under two names, the long one (the one files of older stations hold
  // too). A text written only when set is not among them.
  static std::vector<std::string> SavedKeys();

  // The capacity-bin lookup. size and the bins' capacities are in the same unit (sectors as
  // stored); the first bin, in table order, whose capacity is at most the size decides. Returns 0
  // and leaves *bin_number untouched when none does; bin_number may be null.
  uint32_t GetCapacityBin(uint32_t size, uint32_t* bin_number) const;

  // The path last given to Load, Save or SaveSerialNumber.
  const std::string& RememberedPath() const { return remembered_path_; }

  // 1. Run switches.
  int32_t Initial_DeviceMap = 0;
  int32_t Initial_Erase = 0;
  int32_t Initial_CopyTest = 0;
  int32_t Initial_Format = 0;
  int32_t Check_FAT32 = 0;
  int32_t Check_NTFS = 0;
  int32_t Check_exFAT = 0;
  int32_t Force1P = 0;
  int32_t SortingMode2P = 0;
  int32_t LowLevelFormat = 0;
  int32_t SortingOnly = 0;
  int32_t ForceID = 0;
  int32_t DDRFlash = 0;
  int32_t EnableScramble = 1;
  int32_t CacheProgramEnable = 0;
  int32_t CacheReadEnable = 0;
  int32_t EccEvaluation = 0;
  int32_t ForceOnePBD = 0;
  int32_t SortingByDie = 0;
  int32_t DieInterleave = 0;
  int32_t SortingrRRDisable = 0;
  int32_t DataVerify = 0;    // 0/1
  int32_t ExternalCopy = 0;  // 0/1
  int32_t FTLV3 = 0;         // 0/1
  int32_t CheckEraseFail = 0;
  int32_t FillBlock = 0;
  int32_t AllSeq = 0;
  int32_t statusCheck = 0;
  int32_t EnableACTimingSetting = 0;  // 0/1
  int32_t VCCQ18V = 0;                // 0/1
  int32_t FixedDevice = 0;            // 0/1

  // 2. Flash and sorting numbers.
  int32_t channels = 1;
  int32_t banks = 1;
  int32_t ECCThreshold = 0;
  int32_t ECCTuning = 0;
  int32_t SortingMode = 0;  // bits 4 and up: the scan type
  int32_t SortingLevel = 0;
  int32_t SortingOptimum = 0;  // 0 capacity, 1 performance
  int32_t PetternType = 0;
  int32_t FormatLevel = 0;  // 0 producted, 1 new, 2 clean, 3 clean and new
  int32_t reserved1 = 0;    // no key
  int32_t reserved2 = 0;    // no key
  int32_t SNType = 0;       // SerialNumberType
  int32_t CapacitySetting = 0;
  int32_t quickSortingStartBlockNo = 0;
  int32_t quickSortingNumberOfBlocks = 0;
  int32_t quickSortingMode = 0;
  int32_t flashType = 1;
  int32_t timingMode = 0;
  int32_t dieSortingBlocks = 0;
  int32_t dieSortingRules = 0;
  int32_t OBPMLCType = 0;
  int32_t CapacityFixSize = 0;

  // 3. Controller clock.
  uint8_t pllM = 0;
  uint8_t pllN = 0;
  uint8_t pllSystemClock = 0;
  uint8_t pllNFCClock = 0;

  // 4. Flash AC timing; a loaded 0 is replaced by the timing's fixed value.
  uint8_t acTimingtCAD = 0;
  uint8_t acTimingtWRCK = 0;
  uint8_t acTimingtWHR = 0;
  uint8_t acTimingtCS = 0;
  uint8_t acTimingtADL = 0;
  uint8_t acTimingtRHW = 0;
  uint8_t acTimingtCCS = 0;
  uint8_t acTimingtWB = 0;
  uint8_t acTimingtCWAW = 0;
  uint8_t acTimingtSREG = 0;
  uint8_t acTimingtSPARAM = 0;
  uint8_t acTimingtRPARAM = 0;
  uint8_t acTimingtRP = 0;
  uint8_t acTimingReserved[4] = {};  // no key

  // 5. Electrical.
  uint8_t slewRate = 0;
  uint8_t LDOVoltage = 0;
  uint8_t PWMVoltage = 0;
  uint8_t ctrlIODriving = 3;
  uint8_t flashIODriving = 9;
  uint8_t readStatusCount = 0;

  // 6.
  int32_t SmartCapacityCalculate = 0;  // 0/1

  // 7.
  CCapacityBinTable CapacityBinTable;

  // 8. Copy test.
  int32_t CapacityOption = 0;
  int32_t CapacitySize = 0;
  int32_t Percentage = 0;
  int32_t PatternType = 0;
  int32_t TestLBAflow = 0;

  // 9. USB identity and serial numbers.
  std::string InitVID;  // hexadecimal texts, upper case
  std::string InitPID;
  std::string InitBCD;
  std::string Manufacturer;
  std::string Product;
  std::string LabelName;  // volume label; one key with CPartitionSetting::LabelName
  std::string StorageDeviceID;
  std::string UserDefineSN;
  std::string SNStart;
  std::string SNEnd;
  std::string serialNumber;  // the next serial number of the running sequence
  std::string scsiInquiryVID;

  // 10. Serial numbers from a range file.
  uint8_t bExtraSNPath = 0;  // 0/1
  std::string extraSNPath;

  // 11. Preload folder copied onto the drive.
  uint8_t bPreLoad = 0;  // 0/1
  std::string szPreLoadPath;

  // 12. Forced flash.
  std::string forcedFlashID;
  std::string forcedFlashVendor;
  std::string forcedFlashPartNumber;
  std::string userDefinePattern;

  // 13. USB.
  int32_t PowerIsolation = 0;
  int32_t SleepMode = 0;
  int32_t CompliantMode = 0;
  int32_t U1U2 = 0;
  uint8_t usb20MaxPower = 0;
  uint8_t usb30MaxPower = 0;
  uint8_t usb30Control = 0;
  uint8_t usbPHYI = 0;
  uint8_t usbPHYII = 0;
  uint8_t usbPHYIII = 0;
  uint8_t usbReserved = 0;  // no key
  uint8_t phyParam1Addr = 0;
  uint8_t phyParam1Data = 0;
  uint8_t phyParam2Addr = 0;
  uint8_t phyParam2Data = 0;
  uint8_t phyParam3Addr = 0;
  uint8_t phyParam3Data = 0;
  uint8_t phyParam4Addr = 0;
  uint8_t phyParam4Data = 0;
  uint8_t phyParam5Addr = 0;
  uint8_t phyParam5Data = 0;

  // 14.
  CPartitionSetting PartitionSetting;

  // Set by the editor's customer-information page when "MAC + Increase" is chosen, for the run's
  // serial numbers; never in the setting file.
  int32_t MacMode = 0;  // 0/1
  std::string MacText;  // the station address the page showed

 private:
  // 15.
  std::string remembered_path_;
};

}  // namespace station
