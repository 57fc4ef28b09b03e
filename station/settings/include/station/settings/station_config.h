#pragma once

#include <cstdint>
#include <string>

namespace station {

// The station configuration file beside the program.
constexpr const char* kStationConfigFileName = "SETTING.SET";
constexpr const char* kConfigSection = "Config";
// With this VendorIndex the serial-number range keys come from SETTING.SET, not the setting file.
constexpr int32_t kVendorIndexSerialRangeInConfig = 7;

// The values start-up reads once from section "Config". Integers and flags start at 0, texts empty.
struct StationConfigValues {
  int32_t VendorIndex = 0;
  int32_t ZEDriver = 0;
  int32_t DisableAutoPlay = 0;
  int32_t LockHubOrder = 0;
  int32_t FirstRomCode = 0;
  int32_t AutoDetect = 0;
  int32_t AutoDetectSec = 0;
  int32_t AutoMP = 0;
  int32_t AutoMPDetectSec = 0;
  bool CheckDQS = false;
  int32_t ENBScanSortBoard = 0;
  bool ReadRetryDisable = false;
  std::string advSetting;
  int32_t ResetConfigHub = 0;
  int32_t ORGCapacity = 0;
  std::string HandlerPath;
  std::string PV;
  std::string title;  // controller model text: "270", "170", "260EN", ...
  int32_t PSType = 0;
  int32_t CheckBadCol = 0;
  std::string Encryption;
  std::string KestrvaPath;  // the current setting file
};

// Register file names of a "270" station: the first pair from "Config", the D and B pairs from
// "270_Option". Names as the file holds them; the run puts the program folder in front.
struct RegisterFiles270 {
  std::string CRegister;
  std::string CRegisterComp;
  std::string CRegisterD;
  std::string CRegisterCompD;
  std::string CRegisterB;
  std::string CRegisterCompB;
};

// Register file names of a "170" station, from "170_Option".
struct RegisterFiles170 {
  std::string CRegister;
  std::string CRegisterComp;
};

// SETTING.SET, the station-wide configuration: what the station is, which setting file is current,
// and the few values the program writes back. Reads give the key's default when the key or the
// file is missing; every write goes to the file at once. The application object owns one, built
// with the program folder + "SETTING.SET".
class CStationConfig {
 public:
  explicit CStationConfig(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  bool Exists() const;

  // The start-up read of section "Config". False, with values untouched, when the path is empty
  // or no file is there. AutoDetect is forced to 0 when AutoDetectSec is 0.
  bool LoadConfig(StationConfigValues& values) const;

  // The start-up rule for the current setting file: a KestrvaPath naming a file in a folder
  // "setting_file" is moved into program_folder + "setting_file/"; an empty path or a missing file
  // becomes program_folder + "setting_file/setting.dat". A changed path is written back at once.
  // Returns the path to use.
  std::string ResolveSettingFilePath(const std::string& kestrva_path,
                                     const std::string& program_folder) const;
  // The path the same rule gives, without writing anything: what a run that only reads the
  // station's configuration takes as its setting file.
  static std::string CurrentSettingFilePath(const std::string& kestrva_path,
                                            const std::string& program_folder);

  int32_t ReadVendorIndex() const;

  // Read on every use.
  int32_t GetRealECC() const;
  int32_t GetSaveMPLog() const;  // 0 without reading when the path is empty
  int32_t GetExtraInfo() const;
  std::string GetValidN() const;
  int32_t GetCheckBadCol() const;
  int32_t GetGroupATestEnable(const std::string& title) const;
  int32_t GetOverlapBlockTestEnable(const std::string& title) const;
  int32_t GetForceBlock(const std::string& title) const;
  int32_t GetA0Bin() const;
  RegisterFiles270 GetRegisterFiles270() const;
  RegisterFiles170 GetRegisterFiles170() const;
  // The record viewer's flags, read with the utility library's 64-bit reads.
  bool GetScanSoftECC() const;
  bool GetShowBadBlock() const;

  // The serial-number range keys of section "Setting".
  bool GetExtraSNPathEnable() const;
  std::string GetExtraSNPath() const;  // up to 2047 characters

  // Writers; each is one immediate write, true when it reached the file.
  bool SetSettingFilePath(const std::string& path) const;
  bool SetAutoDetect(int32_t value) const;
  bool SetAutoMP(int32_t value) const;
  bool SetCheckDQS(bool flag) const;
  bool SetResetConfigHub(int32_t value) const;
  bool SetExtraSNPath(bool enable, const std::string& path) const;

  // The section of ENBGroupATest and ENBOverLapBlockTest for a model text: "260EN_Option" when
  // the text contains "260EN" or "260en", "270_Option" or "170_Option" when it is exactly "270" or
  // "170", else empty (no section: the values read 0).
  static std::string ModelSection(const std::string& title);

 private:
  std::string path_;
};

}  // namespace station
