/*
 * Reads and writes the station's configuration file key by key. The accessors go to the file at
 * path_ on each call and keep no value in the object, which is why the setters can be const.
 * LoadConfig gathers the main section into one structure, and two further methods turn a stored
 * path into the setting file to use, one recording its choice and one only answering. Options that
 * depend on the model are found through a section name derived from the title.
 */
#include "station/settings/station_config.h"

#include <cstdio>
#include <vector>

#include "brisa/file_util.h"
#include "brisa/profile.h"
#include "platform/profile.h"
#include "profile_text.h"
#include "station/settings/production_setting.h"

namespace station {
namespace {

// The size includes the terminating zero, so 255 characters fit.
constexpr uint32_t kTextBuffer = 256;
constexpr uint32_t kLongTextBuffer = 2048;
constexpr const char* k270Section = "270_Option";
constexpr const char* k170Section = "170_Option";

int32_t ReadInt(const char* section, const char* key, int32_t default_value,
                const std::string& file) {
  return static_cast<int32_t>(
      platform::GetPrivateProfileInt(section, key, default_value, file.c_str()));
}

std::string ReadText(const char* section, const char* key, uint32_t buffer_size,
                     const std::string& file) {
  std::vector<char> buffer(buffer_size, '\0');
  platform::GetPrivateProfileString(section, key, "", buffer.data(), buffer_size, file.c_str());
  return buffer.data();
}

bool WriteInt(const char* section, const char* key, int32_t value, const std::string& file) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return platform::WritePrivateProfileString(section, key, text, file.c_str());
}

// The file-name part of a stored path: after the last '\' or '/', else after the last ':', else
// the whole text. Stations copied from Windows hold '\' paths.
std::string FileNamePart(const std::string& path) {
  // "D:\a\b.ini" gives "b.ini" by its last separator and "D:b.ini" gives the same by its colon. A
  // path that ends in a separator gives an empty name.
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) cut = path.find_last_of(':');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

bool CStationConfig::Exists() const {
  return brisa::FileExist(path_.c_str());
}

bool CStationConfig::LoadConfig(StationConfigValues& v) const {
  // On false the structure is left untouched, so the caller keeps whatever values it held before.
  if (path_.empty() || !Exists()) return false;
  const std::string& f = path_;
  const char* c = kConfigSection;
  v.VendorIndex = ReadInt(c, "VendorIndex", 0, f);
  v.ZEDriver = ReadInt(c, "ZEDriver", 0, f);
  v.DisableAutoPlay = ReadInt(c, "DisableAutoPlay", 0, f);
  v.LockHubOrder = ReadInt(c, "LockHubOrder", 0, f);
  v.FirstRomCode = ReadInt(c, "FirstRomCode", 0, f);
  v.AutoDetect = ReadInt(c, "AutoDetect", 0, f);
  v.AutoDetectSec = ReadInt(c, "AutoDetectSec", 0, f);
  v.AutoMP = ReadInt(c, "AutoMP", 0, f);
  v.AutoMPDetectSec = ReadInt(c, "AutoMPDetectSec", 0, f);
  v.CheckDQS = ReadInt(c, "CheckDQS", 0, f) != 0;
  v.ENBScanSortBoard = ReadInt(c, "ENBScanSortBoard", 0, f);
  v.ReadRetryDisable = ReadInt(c, "ReadRetryDisable", 0, f) != 0;
  v.advSetting = ReadText(c, "advSetting", kTextBuffer, f);
  v.ResetConfigHub = ReadInt(c, "ResetConfigHub", 0, f);
  // Detection without a period would never fire.
  if (v.AutoDetectSec == 0) v.AutoDetect = 0;
  v.ORGCapacity = ReadInt(c, "ORGCapacity", 0, f);
  v.HandlerPath = ReadText(c, "HandlerPath", kTextBuffer, f);
  v.PV = ReadText(c, "PV", kTextBuffer, f);
  v.title = ReadText(c, "title", kTextBuffer, f);
  v.PSType = ReadInt(c, "PSType", 0, f);
  v.CheckBadCol = ReadInt(c, "CheckBadCol", 0, f);
  v.Encryption = ReadText(c, "Encryption", kTextBuffer, f);
  v.KestrvaPath = ReadText(c, "KestrvaPath", kTextBuffer, f);
  return true;
}

// Picks the setting file and records the pick under "KestrvaPath" whenever it is built here from
// the program folder. A stored path outside "setting_file" whose file exists is returned as it is,
// with nothing written.
std::string CStationConfig::ResolveSettingFilePath(const std::string& kestrva_path,
                                                   const std::string& program_folder) const {
  std::string path = kestrva_path;
  // The match may be anywhere in the path. Such a path is rebuilt under the present program folder
  // with only its file name kept, so a station copied to another place finds its own file. The
  // parts are joined with no separator added and have to bring their own.
  if (path.find("setting_file") != std::string::npos) {
    path = program_folder + kSettingFileFolder + FileNamePart(path);
    SetSettingFilePath(path);
  }
  if (!path.empty() && brisa::FileExist(path.c_str())) return path;
  path = program_folder + kSettingFileFolder + kSettingFileName;
  // This replaces the path written above when that file turns out to be missing. The default is
  // returned without a check that it exists.
  SetSettingFilePath(path);
  return path;
}

// Makes the same choice as ResolveSettingFilePath but writes nothing, so it suits callers that
// only want to know the path. A change to the rules in one has to be made in the other.
std::string CStationConfig::CurrentSettingFilePath(const std::string& kestrva_path,
                                                   const std::string& program_folder) {
  std::string path = kestrva_path;
  if (path.find("setting_file") != std::string::npos) {
    path = program_folder + kSettingFileFolder + FileNamePart(path);
  }
  if (!path.empty() && brisa::FileExist(path.c_str())) return path;
  return program_folder + kSettingFileFolder + kSettingFileName;
}

int32_t CStationConfig::ReadVendorIndex() const {
  return ReadInt(kConfigSection, "VendorIndex", 0, path_);
}

int32_t CStationConfig::GetRealECC() const {
  return ReadInt(kConfigSection, "RealECC", 0, path_);
}

int32_t CStationConfig::GetSaveMPLog() const {
  // An empty path gives 0 without a profile read.
  if (path_.empty()) return 0;
  return ReadInt(kConfigSection, "SaveMPLog", 0, path_);
}

int32_t CStationConfig::GetExtraInfo() const {
  return ReadInt(kConfigSection, "ExtraInfo", 0, path_);
}

std::string CStationConfig::GetValidN() const {
  return ReadText(kConfigSection, "validN", kTextBuffer, path_);
}

int32_t CStationConfig::GetCheckBadCol() const {
  return ReadInt(kConfigSection, "CheckBadCol", 0, path_);
}

std::string CStationConfig::ModelSection(const std::string& title) {
  // This model is matched anywhere in the title, in the two spellings shown, while the other two
  // must match the whole title: "X260EN" finds its section but "270A" gives an empty name.
  if (title.find("260EN") != std::string::npos || title.find("260en") != std::string::npos) {
    return "260EN_Option";
  }
  if (title == "270") return k270Section;
  if (title == "170") return k170Section;
  return {};
}

int32_t CStationConfig::GetGroupATestEnable(const std::string& title) const {
  std::string section = ModelSection(title);
  // An empty section name means a model without this option; the file is not read and the test
  // counts as off.
  return section.empty() ? 0 : ReadInt(section.c_str(), "ENBGroupATest", 0, path_);
}

int32_t CStationConfig::GetOverlapBlockTestEnable(const std::string& title) const {
  std::string section = ModelSection(title);
  return section.empty() ? 0 : ReadInt(section.c_str(), "ENBOverLapBlockTest", 0, path_);
}

int32_t CStationConfig::GetForceBlock(const std::string& title) const {
  // The default here is 1, so for the title "170" a missing key means on, while any other title
  // gives 0 whatever the file says.
  return title == "170" ? ReadInt(k170Section, "ForceBlock", 1, path_) : 0;
}

int32_t CStationConfig::GetA0Bin() const {
  return ReadInt(k170Section, "A0Bin", 0, path_);
}

// The files come from two sections: the first pair from the general one, the D and B pairs from
// the 270 section. GetRegisterFiles170 uses the first pair's key names again in its own section,
// so the section matters as much as the key.
RegisterFiles270 CStationConfig::GetRegisterFiles270() const {
  RegisterFiles270 files;
  files.CRegister = ReadText(kConfigSection, "CRegister", kTextBuffer, path_);
  files.CRegisterComp = ReadText(kConfigSection, "CRegisterComp", kTextBuffer, path_);
  files.CRegisterD = ReadText(k270Section, "CRegisterD", kTextBuffer, path_);
  files.CRegisterCompD = ReadText(k270Section, "CRegisterCompD", kTextBuffer, path_);
  files.CRegisterB = ReadText(k270Section, "CRegisterB", kTextBuffer, path_);
  files.CRegisterCompB = ReadText(k270Section, "CRegisterCompB", kTextBuffer, path_);
  return files;
}

RegisterFiles170 CStationConfig::GetRegisterFiles170() const {
  RegisterFiles170 files;
  files.CRegister = ReadText(k170Section, "CRegister", kTextBuffer, path_);
  files.CRegisterComp = ReadText(k170Section, "CRegisterComp", kTextBuffer, path_);
  return files;
}

bool CStationConfig::GetScanSoftECC() const {
  // This and ShowBadBlock are read through the utility library rather than the platform call used
  // by the other integer keys.
  return brisa::wobGetPrivateProfileInt(kConfigSection, "ScanSoftECC", 0, path_.c_str()) != 0;
}

bool CStationConfig::GetShowBadBlock() const {
  return brisa::wobGetPrivateProfileInt(kConfigSection, "ShowBadBlock", 0, path_.c_str()) != 0;
}

bool CStationConfig::GetExtraSNPathEnable() const {
  // The section and key names are those of the production setting file, but the file read is the
  // station configuration, where SetExtraSNPath puts the copy.
  return ReadInt(kSettingSection, "bExtraSNPath", 0, path_) != 0;
}

std::string CStationConfig::GetExtraSNPath() const {
  return ReadText(kSettingSection, "extraSNPath", kLongTextBuffer, path_);
}

bool CStationConfig::SetSettingFilePath(const std::string& path) const {
  // The path goes through ProfileTextForWrite so that one with a blank at either end, or with
  // enclosing quotes, reads back unchanged in LoadConfig.
  return platform::WritePrivateProfileString(kConfigSection, "KestrvaPath",
                                             ProfileTextForWrite(path).c_str(), path_.c_str());
}

bool CStationConfig::SetAutoDetect(int32_t value) const {
  return WriteInt(kConfigSection, "AutoDetect", value, path_);
}

bool CStationConfig::SetAutoMP(int32_t value) const {
  return WriteInt(kConfigSection, "AutoMP", value, path_);
}

bool CStationConfig::SetCheckDQS(bool flag) const {
  return WriteInt(kConfigSection, "CheckDQS", flag ? 1 : 0, path_);
}

bool CStationConfig::SetResetConfigHub(int32_t value) const {
  return WriteInt(kConfigSection, "ResetConfigHub", value, path_);
}

bool CStationConfig::SetExtraSNPath(bool enable, const std::string& path) const {
  // Flag and path go out in one call, so that they are not split over two separate writes of the
  // file.
  return platform::WritePrivateProfileStrings(
      {{kSettingSection, "bExtraSNPath", enable ? "1" : "0"},
       {kSettingSection, "extraSNPath", ProfileTextForWrite(path)}},
      path_.c_str());
}

}  // namespace station
