/*
 * Moves the production setting between memory and a profile file. VisitKeys pairs the key names
 * with their fields and defaults, and the visitor passed to it decides what the walk does: Loader
 * reads the fields, Saver collects texts and writes them in one call, KeyLister gathers names.
 * Load falls back to the setting file in the program folder and, for one vendor index, takes the
 * serial path from the station configuration; Save copies that path there once the setting file is
 * written. Both remember the path in use, which FlushSerialNumber needs later. GetCapacityBin
 * works on the bin table alone.
 */
#include "station/settings/production_setting.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "brisa/file_util.h"
#include "brisa/profile.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "profile_text.h"
#include "station/settings/station_config.h"

namespace station {
namespace {

// Text buffers of the setting file: a buffer of n keeps n - 1 characters.
constexpr uint32_t kShortText = 255;
constexpr uint32_t kLongText = 2048;

// The values are separate bits, tested with &, so a new rule needs the next power of two.
enum TextRule : unsigned {
  kPlain = 0,
  kUpperCase = 1,       // hexadecimal USB identity texts
  kUtilityProfile = 2,  // read/written through the utility library, " " for an empty text
  kOnlyWhenSet = 4,     // an empty text is not written, so the file's line stays as it is
};

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a signed char above 0x7F would give.
void MakeUpper(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Every key of the setting file, in the order Save writes them. Load and Save walk the same list,
// so a key cannot be saved under one name and loaded under another by mistake.
template <class Visitor>
void VisitKeys(CProductionSetting& s, Visitor& v) {
  // The last argument is what Loader stores when the key is missing; Saver and KeyLister ignore
  // it.
  v.Number("Initial_DeviceMap", s.Initial_DeviceMap, 0);
  v.Number("Initial_Erase", s.Initial_Erase, 0);
  v.Number("Initial_CopyTest", s.Initial_CopyTest, 0);
  v.Number("Initial_Format", s.Initial_Format, 0);
  v.Number("Check_FAT32", s.Check_FAT32, 0);
  v.Number("Check_NTFS", s.Check_NTFS, 0);
  v.Number("Check_exFAT", s.Check_exFAT, 0);
  v.Number("Force1P", s.Force1P, 0);
  v.Number("SortingMode2P", s.SortingMode2P, 0);
  v.Number("LowLevelFormat", s.LowLevelFormat, 0);
  v.Number("SortingOnly", s.SortingOnly, 0);
  v.Number("ForceID", s.ForceID, 0);
  v.Number("DDRFlash", s.DDRFlash, 0);
  v.Number("EnableScramble", s.EnableScramble, 1);
  v.Number("CacheProgramEnable", s.CacheProgramEnable, 0);
  v.Number("CacheReadEnable", s.CacheReadEnable, 0);
  v.Number("EccEvaluation", s.EccEvaluation, 0);
  v.Number("ForceOnePBD", s.ForceOnePBD, 0);
  v.Number("SortingByDie", s.SortingByDie, 0);
  v.Number("DieInterleave", s.DieInterleave, 0);
  v.Number("SortingrRRDisable", s.SortingrRRDisable, 0);
  // Flag takes no default: a missing key loads as 0.
  v.Flag("DataVerify", s.DataVerify);
  v.Flag("ExternalCopy", s.ExternalCopy);
  v.Flag("FTLV3", s.FTLV3);
  v.Number("CheckEraseFail", s.CheckEraseFail, 0);
  v.Number("FillBlock", s.FillBlock, 0);
  v.Number("AllSeq", s.AllSeq, 0);
  v.Number("statusCheck", s.statusCheck, 0);
  v.Flag("EnableACTimingSetting", s.EnableACTimingSetting);
  v.Flag("VCCQ18V", s.VCCQ18V);
  v.Flag("FixedDevice", s.FixedDevice);

  // A missing "channels" or "banks" loads 0, not the constructor's 1: callers test for it.
  v.Number("channels", s.channels, 0);
  v.Number("banks", s.banks, 0);
  v.Number("ECCThreshold", s.ECCThreshold, 0);
  v.Number("ECCTuning", s.ECCTuning, 0);
  v.Number("SortingMode", s.SortingMode, 0);
  v.Number("SortingLevel", s.SortingLevel, 0);
  v.Number("SortingOptimum", s.SortingOptimum, 0);
  v.Number("PetternType", s.PetternType, 0);
  v.Number("FormatLevel", s.FormatLevel, 0);
  v.Number("SNType", s.SNType, 0);
  v.Number("CapacitySetting", s.CapacitySetting, 0);
  v.Number("quickSortingStartBlockNo", s.quickSortingStartBlockNo, 0);
  v.Number("quickSortingNumberOfBlocks", s.quickSortingNumberOfBlocks, 0);
  v.Number("quickSortingMode", s.quickSortingMode, 0);
  // A missing line loads 1 here, as for EnableScramble; the other Number keys load 0.
  v.Number("flashType", s.flashType, 1);
  v.Number("timingMode", s.timingMode, 0);
  v.Number("dieSortingBlocks", s.dieSortingBlocks, 0);
  v.Number("dieSortingRules", s.dieSortingRules, 0);
  v.Number("OBPMLCType", s.OBPMLCType, 0);
  v.Number("CapacityFixSize", s.CapacityFixSize, 0);

  v.Byte("pllM", s.pllM, 0);
  v.Byte("pllN", s.pllN, 0);
  v.Byte("pllSystemClock", s.pllSystemClock, 0);
  v.Byte("pllNFCClock", s.pllNFCClock, 0);

  // Here the last argument is not a plain default: it also replaces a 0 that stands in the file,
  // so "acTimingtCAD=0" loads 13.
  v.Timing("acTimingtCAD", s.acTimingtCAD, 13);
  v.Timing("acTimingtWRCK", s.acTimingtWRCK, 10);
  v.Timing("acTimingtWHR", s.acTimingtWHR, 60);
  v.Timing("acTimingtCS", s.acTimingtCS, 24);
  v.Timing("acTimingtADL", s.acTimingtADL, 70);
  v.Timing("acTimingtRHW", s.acTimingtRHW, 50);
  v.Timing("acTimingtCCS", s.acTimingtCCS, 50);
  v.Timing("acTimingtWB", s.acTimingtWB, 50);
  v.Timing("acTimingtCWAW", s.acTimingtCWAW, 70);
  v.Timing("acTimingtSREG", s.acTimingtSREG, 254);
  v.Timing("acTimingtSPARAM", s.acTimingtSPARAM, 16);
  v.Timing("acTimingtRPARAM", s.acTimingtRPARAM, 16);
  v.Timing("acTimingtRP", s.acTimingtRP, 16);

  v.Byte("slewRate", s.slewRate, 0);
  v.Byte("LDOVoltage", s.LDOVoltage, 0);
  v.Byte("PWMVoltage", s.PWMVoltage, 0);
  v.Byte("ctrlIODriving", s.ctrlIODriving, 3);
  v.Byte("flashIODriving", s.flashIODriving, 9);
  v.Byte("readStatusCount", s.readStatusCount, 0);

  v.Flag("SmartCapacityCalculate", s.SmartCapacityCalculate);

  CCapacityBinTable& bins = s.CapacityBinTable;
  v.Number("CapacityBinUpGrade", bins.CapacityBinUpGrade, 0);
  // The names count from 1 while the array counts from 0: Bins[0] belongs to "FixCapacityBin1",
  // "CapacityBin1" and "CapacityColorBin1". The one buffer is overwritten for each name, so a
  // visitor that keeps a name beyond its call has to copy it.
  for (int i = 0; i < kCapacityBinCount; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "FixCapacityBin%d", i + 1);
    v.Number(key, bins.Bins[i].FixCapacityBin, 0);
    std::snprintf(key, sizeof key, "CapacityBin%d", i + 1);
    v.Number(key, bins.Bins[i].CapacityBin, 0);
    std::snprintf(key, sizeof key, "CapacityColorBin%d", i + 1);
    v.Number(key, bins.Bins[i].CapacityColorBin, 0);
  }
  v.Number("A0BinColor", bins.A0BinColor, 0);

  v.Number("CapacityOption", s.CapacityOption, 0);
  v.Number("CapacitySize", s.CapacitySize, 0);
  v.Number("Percentage", s.Percentage, 0);
  v.Number("PatternType", s.PatternType, 0);
  v.Number("TestLBAflow", s.TestLBAflow, 0);

  // Loader applies kUpperCase, but Saver does not look at it; Save raises these three fields
  // itself before the walk. A further upper-case key needs a line there too.
  v.Text("InitVID", s.InitVID, kShortText, kUpperCase);
  v.Text("InitPID", s.InitPID, kShortText, kUpperCase);
  v.Text("InitBCD", s.InitBCD, kShortText, kUpperCase);
  v.Text("Manufacturer", s.Manufacturer, kShortText, kUtilityProfile);
  v.Text("Product", s.Product, kShortText, kUtilityProfile);
  // The same key comes up again among the partition's fields, so a load fills both fields with the
  // file's one value.
  v.Text("LabelName", s.LabelName, kShortText, kPlain);
  v.Text("StorageDeviceID", s.StorageDeviceID, kShortText, kUtilityProfile);
  v.Text("UserDefineSN", s.UserDefineSN, kShortText, kPlain);
  v.Text("SNStart", s.SNStart, kLongText, kPlain);
  v.Text("SNEnd", s.SNEnd, kLongText, kPlain);
  v.Text("serialNumber", s.serialNumber, kLongText, kPlain);
  v.Text("scsiInquiryVID", s.scsiInquiryVID, kLongText, kUtilityProfile);

  // For the vendor index that keeps the serial range in the station configuration, Load replaces
  // this flag and the path below after the walk.
  v.Flag("bExtraSNPath", s.bExtraSNPath);
  v.Text("extraSNPath", s.extraSNPath, kLongText, kPlain);
  v.Flag("bPreLoad", s.bPreLoad);
  v.Text("szPreLoadPath", s.szPreLoadPath, kLongText, kPlain);

  v.Text("forcedFlashID", s.forcedFlashID, kLongText, kPlain);
  v.Text("forcedFlashVendor", s.forcedFlashVendor, kLongText, kPlain);
  v.Text("forcedFlashPartNumber", s.forcedFlashPartNumber, kLongText, kPlain);
  // The one text with this rule: a save with an empty pattern skips the key, and KeyLister leaves
  // it out of its list.
  v.Text("userDefinePattern", s.userDefinePattern, kLongText, kOnlyWhenSet);

  v.Number("CompliantMode", s.CompliantMode, 0);
  // Files of older stations hold only the long names, files of ours hold both.
  v.TwoNames("bEnableU1U2", "U1U2", s.U1U2);
  v.TwoNames("bEnablePowerIsolation", "PowerIsolation", s.PowerIsolation);
  v.TwoNames("bEnableSleepMode", "SleepMode", s.SleepMode);
  v.Byte("usb20MaxPower", s.usb20MaxPower, 0);
  v.Byte("usb30MaxPower", s.usb30MaxPower, 0);
  v.Byte("usb30Control", s.usb30Control, 0);
  v.Byte("usbPHYI", s.usbPHYI, 0);
  v.Byte("usbPHYII", s.usbPHYII, 0);
  v.Byte("usbPHYIII", s.usbPHYIII, 0);
  v.Byte("phyParam1Addr", s.phyParam1Addr, 0);
  v.Byte("phyParam1Data", s.phyParam1Data, 0);
  v.Byte("phyParam2Addr", s.phyParam2Addr, 0);
  v.Byte("phyParam2Data", s.phyParam2Data, 0);
  v.Byte("phyParam3Addr", s.phyParam3Addr, 0);
  v.Byte("phyParam3Data", s.phyParam3Data, 0);
  v.Byte("phyParam4Addr", s.phyParam4Addr, 0);
  v.Byte("phyParam4Data", s.phyParam4Data, 0);
  v.Byte("phyParam5Addr", s.phyParam5Addr, 0);
  v.Byte("phyParam5Data", s.phyParam5Data, 0);

  CPartitionSetting& p = s.PartitionSetting;
  v.Number("MediaType", p.MediaType, 0);
  v.Text("ImagePath", p.ImagePath, kLongText, kPlain);
  v.Number("SecurityRatio", p.SecurityRatio, 0);
  v.Flag("bCopyFile", p.bCopyFile);
  v.Flag("bCopyFile2", p.bCopyFile2);
  v.Text("FilePath", p.FilePath, kLongText, kPlain);
  v.Text("FilePath2", p.FilePath2, kLongText, kPlain);
  v.Number("LEDIdleState", p.LEDIdleState, 0);
  v.Number("LEDRWState", p.LEDRWState, 0);
  v.Number("FormatType", p.FormatType, 0);
  v.Number("FormatType2", p.FormatType2, 0);
  v.Flag("bEnableSecondPatition", p.bEnableSecondPatition);
  // The second write of "LabelName": the file keeps the partition's label.
  v.Text("LabelName", p.LabelName, kShortText, kPlain);
  v.Text("LabelName2", p.LabelName2, kShortText, kPlain);
  v.Flag("bWriteProtect", p.bWriteProtect);
  v.Flag("bWriteProtect2", p.bWriteProtect2);
  v.Text("Password", p.Password, kShortText, kPlain);
  v.Text("Hint", p.Hint, kShortText, kPlain);
}

// The result is unsigned, and Number casts it back to int32_t, so 0xFFFFFFFF ends up as -1 in the
// field.
uint32_t ReadInt(const char* key, int32_t default_value, const std::string& file) {
  return platform::GetPrivateProfileInt(kSettingSection, key, default_value, file.c_str());
}

// The returned string ends at the first zero byte. The buffer starts out filled with zeros, so the
// result is empty if the read writes nothing into it.
std::string ReadText(const char* section, const char* key, uint32_t buffer_size, bool utility,
                     const std::string& file) {
  std::vector<char> buffer(buffer_size, '\0');
  if (utility) {
    // The default is one blank, the same text Saver sends for an empty field under this rule; the
    // plain read defaults to an empty text.
    brisa::wobGetPrivateProfileString(section, key, " ", buffer.data(), buffer_size, file.c_str());
  } else {
    platform::GetPrivateProfileString(section, key, "", buffer.data(), buffer_size, file.c_str());
  }
  return buffer.data();
}

class Loader {
 public:
  explicit Loader(const std::string& file) : file_(file) {}

  void Number(const char* key, int32_t& field, int32_t default_value) {
    field = static_cast<int32_t>(ReadInt(key, default_value, file_));
  }
  template <class T>
  void Flag(const char* key, T& field) {
    // Any nonzero number becomes 1, so a 2 in the file is written back as 1 by the next save. The
    // template lets flag fields of different types share this code.
    field = ReadInt(key, 0, file_) != 0 ? 1 : 0;
  }
  void Byte(const char* key, uint8_t& field, int32_t default_value) {
    // Only the low eight bits are kept: 256 loads as 0, 300 as 44 and -1 as 255.
    field = static_cast<uint8_t>(ReadInt(key, default_value, file_));
  }
  // A timing byte of 0 (a missing key, 0, or a multiple of 256) is never sent: the timing's
  // fixed value stands in for it.
  void Timing(const char* key, uint8_t& field, uint8_t fixed_value) {
    // The read asks for 0 rather than the fixed value, so a missing key and a stored 0 take the
    // same way through the next line. The test follows the narrowing to a byte, which is why 256
    // is caught as well, while 300 passes as 44.
    uint8_t value = static_cast<uint8_t>(ReadInt(key, 0, file_));
    field = value == 0 ? fixed_value : value;
  }
  void Text(const char* key, std::string& field, uint32_t buffer_size, unsigned rules) {
    field = ReadText(kSettingSection, key, buffer_size, (rules & kUtilityProfile) != 0, file_);
    if ((rules & kUpperCase) != 0) MakeUpper(field);
  }
  // An integer read cannot tell a missing key from a stored 0, so the long name is first read as
  // text. If that text is not empty the long name wins, even when it says "0"; a missing or empty
  // line leads to the short name. Only emptiness matters here, so a buffer of 32 is enough.
  void TwoNames(const char* long_name, const char* short_name, int32_t& field) {
    const char* key =
        ReadText(kSettingSection, long_name, 32, false, file_).empty() ? short_name : long_name;
    field = static_cast<int32_t>(ReadInt(key, 0, file_));
  }

 private:
  // A reference, not a copy: the string given to the constructor has to outlive the loader, as the
  // path in Load does.
  const std::string& file_;
};

// Collects every key for one write of the file: a failed save leaves the old file whole.
class Saver {
 public:
  // The field is a non-const reference only because Loader, called through the same walk, writes
  // to it; nothing is changed here.
  void Number(const char* key, int32_t& field, int32_t) { AddNumber(key, field); }
  template <class T>
  void Flag(const char* key, T& field) {
    AddNumber(key, static_cast<int32_t>(field));
  }
  void Byte(const char* key, uint8_t& field, int32_t) { AddNumber(key, field); }
  void Timing(const char* key, uint8_t& field, uint8_t) { AddNumber(key, field); }
  void Text(const char* key, std::string& field, uint32_t, unsigned rules) {
    if ((rules & kOnlyWhenSet) != 0 && field.empty()) return;
    // The utility library's texts go out as " " when empty; the writer drops the leading blank.
    Add(key, (rules & kUtilityProfile) != 0 && field.empty() ? std::string(" ")
                                                             : ProfileTextForWrite(field));
  }
  void TwoNames(const char* long_name, const char* short_name, int32_t& field) {
    // Both names get the same number. Loader prefers the long one, so writing only the short name
    // would let an old long line win at the next load.
    AddNumber(short_name, field);
    AddNumber(long_name, field);
  }

  bool WriteTo(const std::string& file) const {
    return platform::WritePrivateProfileStrings(values_, file.c_str());
  }

 private:
  void AddNumber(const char* key, int32_t value) {
    // The longest number, "-2147483648", takes 11 characters and a terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    Add(key, text);
  }
  void Add(const char* key, std::string value) {
    // Repeated keys are kept in the order of the walk. "LabelName" is added twice, the partition's
    // text last, so reordering these entries could change which label the file ends up with.
    values_.push_back({kSettingSection, key, std::move(value)});
  }

  std::vector<platform::ProfileValue> values_;
};

// Lists the keys every Save writes.
class KeyLister {
 public:
  void Number(const char* key, int32_t&, int32_t) { Add(key); }
  template <class T>
  void Flag(const char* key, T&) {
    Add(key);
  }
  void Byte(const char* key, uint8_t&, int32_t) { Add(key); }
  void Timing(const char* key, uint8_t&, uint8_t) { Add(key); }
  void Text(const char* key, std::string&, uint32_t, unsigned rules) {
    if ((rules & kOnlyWhenSet) == 0) Add(key);
  }
  // The long name stands for the pair; it is the one Loader tries first.
  void TwoNames(const char* long_name, const char*, int32_t&) { Add(long_name); }
  std::vector<std::string> keys;

 private:
  void Add(const char* key) {
    // A repeated key keeps its first place in the list, so "LabelName", visited twice, appears
    // once.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
  }
};

}  // namespace

// The walk needs fields to bind to, so a default setting is made for it. KeyLister looks only at
// the names and rules, so the values in that setting do not affect the result.
std::vector<std::string> CProductionSetting::SavedKeys() {
  CProductionSetting setting;
  KeyLister lister;
  VisitKeys(setting, lister);
  return lister.keys;
}

int CProductionSetting::Load(std::string& path) {
  // The vendor index is read from the station configuration on each call and not kept.
  return Load(path,
              CStationConfig(platform::ProgramFile(kStationConfigFileName)).ReadVendorIndex());
}

// The path is both input and output: when the given file is missing it is replaced by the fallback
// path, even if that file is missing too. In that last case 0 is returned, the setting's other
// fields stay as they were, and remembered_path_ still holds the path the caller gave.
int CProductionSetting::Load(std::string& path, int32_t vendor_index) {
  remembered_path_ = path;
  if (!brisa::FileExist(path.c_str())) {
    path = platform::ProgramFolder() + kSettingFileFolder + kSettingFileName;
    if (!brisa::FileExist(path.c_str())) return 0;
    // The serial number is written back to the file it came from, not to the missing one: there
    // it would make a file of nothing but the serial, which the next start would load as the
    // whole setting (and an empty given path would keep no serial at all).
    remembered_path_ = path;
  }
  Loader loader(path);
  VisitKeys(*this, loader);
  // This has to follow the walk, which has just filled the same two fields from the setting file
  // and would otherwise overwrite the station's values.
  if (vendor_index == kVendorIndexSerialRangeInConfig) {
    CStationConfig config(platform::ProgramFile(kStationConfigFileName));
    bExtraSNPath = config.GetExtraSNPathEnable() ? 1 : 0;
    extraSNPath = config.GetExtraSNPath();
  }
  return 1;
}

// The return value speaks for the setting file alone: it is 1 even when the station configuration
// could not be updated. A caller that needs to know passes config_written, which may be null.
int CProductionSetting::Save(std::string& path, bool* config_written) {
  remembered_path_ = path;
  // The fields in memory change too, and stay changed if the write below fails.
  MakeUpper(InitVID);
  MakeUpper(InitPID);
  MakeUpper(InitBCD);
  // Set before the write so that the early return leaves a defined false with the caller.
  if (config_written != nullptr) *config_written = false;
  Saver saver;
  VisitKeys(*this, saver);
  if (!saver.WriteTo(path)) return 0;
  // The station's copy of the serial range follows only a setting file that was saved.
  const bool config = CStationConfig(platform::ProgramFile(kStationConfigFileName))
                          .SetExtraSNPath(bExtraSNPath != 0, extraSNPath);
  if (config_written != nullptr) *config_written = config;
  return 1;
}

int CProductionSetting::SaveSerialNumber(std::string& path) {
  // The path is remembered before the write, so after a failure a later FlushSerialNumber tries
  // the same file again.
  remembered_path_ = path;
  // Only this one key is sent, so other changes made in memory wait for a Save.
  return platform::WritePrivateProfileString(kSettingSection, "serialNumber",
                                             ProfileTextForWrite(serialNumber).c_str(),
                                             path.c_str())
             ? 1
             : 0;
}

void CProductionSetting::FlushSerialNumber() {
  // With no path remembered, or an empty one, there is nowhere to write, and the call does
  // nothing.
  if (remembered_path_.empty()) return;
  // SaveSerialNumber takes a non-const reference and assigns it to remembered_path_, so it gets a
  // copy instead of the member itself.
  std::string path = remembered_path_;
  SaveSerialNumber(path);
}

// Takes the first entry whose CapacityBin is not above size, so the bins must run from large to
// small for the closest one to be found. With bins 64, 32, 16 and size 40, the entry 64 is passed
// over and 32 is taken as bin 2. If no entry fits, 0 is returned and bin_number is left untouched.
uint32_t CProductionSetting::GetCapacityBin(uint32_t size, uint32_t* bin_number) const {
  const CCapacityBinTable& table = CapacityBinTable;
  for (int i = 0; i < kCapacityBinCount; ++i) {
    const CapacityBinEntry& bin = table.Bins[i];
    // The comparison is unsigned: a negative entry becomes a very large number and is passed over
    // for ordinary sizes, while an entry of 0 fits whatever the size is.
    if (static_cast<uint32_t>(bin.CapacityBin) > size) continue;
    // Counted from 1, like the key names: Bins[0] reports 1.
    if (bin_number != nullptr) *bin_number = static_cast<uint32_t>(i + 1);
    if (table.CapacityBinUpGrade == 0) {
      // Without upgrade a fixed bin gives its own capacity and any other bin gives the size back:
      // in the example above 32 or 40.
      return bin.FixCapacityBin != 0 ? static_cast<uint32_t>(bin.CapacityBin) : size;
    }
    // The first bin has no larger neighbour to move up to, and this test also keeps the index i -
    // 1 below from going negative.
    if (i == 0 || bin.FixCapacityBin == 0) return size;
    // With upgrade a fixed bin reports the capacity of the entry before it: size 40 falls into 32
    // and gives 64.
    return static_cast<uint32_t>(table.Bins[i - 1].CapacityBin);
  }
  return 0;
}

}  // namespace station
