/*
 * Checks how a CProductionSetting travels between memory and its setting file, and how a size is
 * matched to a capacity bin. One macro list of fields drives the filling, the comparing and the
 * zero check, so all three cover the same members. The file tests run in a temporary folder that
 * also serves as the program folder, because Load looks there for its fallback file and Save
 * copies two keys into the station configuration there. A typical pass writes a file through Save
 * or as raw text, loads it into a fresh object, then compares fields or reads single keys back.
 */
#include "station/settings/production_setting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/settings/station_config.h"

namespace station {
namespace {

namespace fs = std::filesystem;

// Every stored field of the record, listed here independently of the code that loads and saves
// them, so a field the file forgets shows up by name. X(member path, kind): N number, F 0/1 flag,
// B byte, T text.
#define SETTING_FIELDS(X)                                                                                                         \
  X(Initial_DeviceMap, N)                                                                                                         \
  X(Initial_Erase, N)                                                                                                             \
  X(Initial_CopyTest, N)                                                                                                          \
  X(Initial_Format, N)                                                                                                            \
  X(Check_FAT32, N)                                                                                                               \
  X(Check_NTFS, N)                                                                                                                \
  X(Check_exFAT, N) X(Force1P, N) X(SortingMode2P, N) X(LowLevelFormat, N) X(SortingOnly, N) X(                                   \
      ForceID, N) X(DDRFlash, N) X(EnableScramble, N) X(CacheProgramEnable, N)                                                    \
      X(CacheReadEnable, N) X(EccEvaluation, N) X(ForceOnePBD, N) X(SortingByDie, N) X(                                           \
          DieInterleave, N) X(SortingrRRDisable, N) X(DataVerify, F) X(ExternalCopy, F)                                           \
          X(FTLV3, F) X(CheckEraseFail, N) X(FillBlock, N) X(AllSeq, N) X(statusCheck, N) X(                                      \
              EnableACTimingSetting, F) X(VCCQ18V, F) X(FixedDevice, F) X(channels, N) X(banks, N)                                \
              X(ECCThreshold, N) X(ECCTuning, N) X(SortingMode, N) X(SortingLevel, N) X(SortingOptimum, N) X(                     \
                  PetternType,                                                                                                    \
                  N) X(FormatLevel,                                                                                               \
                       N) X(SNType, N)                                                                                            \
                  X(CapacitySetting, N) X(quickSortingStartBlockNo, N) X(quickSortingNumberOfBlocks, N) X(                        \
                      quickSortingMode,                                                                                           \
                      N) X(flashType,                                                                                             \
                           N) X(timingMode, N)                                                                                    \
                      X(dieSortingBlocks, N) X(dieSortingRules, N) X(OBPMLCType, N) X(CapacityFixSize, N) X(                      \
                          pllM,                                                                                                   \
                          B) X(pllN,                                                                                              \
                               B) X(pllSystemClock, B)                                                                            \
                          X(pllNFCClock, B) X(acTimingtCAD, B) X(acTimingtWRCK, B) X(acTimingtWHR, B) X(                          \
                              acTimingtCS,                                                                                        \
                              B) X(acTimingtADL,                                                                                  \
                                   B) X(acTimingtRHW, B)                                                                          \
                              X(acTimingtCCS, B) X(acTimingtWB, B) X(acTimingtCWAW, B) X(                                         \
                                  acTimingtSREG,                                                                                  \
                                  B) X(acTimingtSPARAM,                                                                           \
                                       B) X(acTimingtRPARAM, B)                                                                   \
                                  X(acTimingtRP, B) X(slewRate, B) X(LDOVoltage, B) X(PWMVoltage, B) X(                           \
                                      ctrlIODriving,                                                                              \
                                      B) X(flashIODriving,                                                                        \
                                           B) X(readStatusCount, B)                                                               \
                                      X(SmartCapacityCalculate, F) X(CapacityBinTable.CapacityBinUpGrade, N) X(                   \
                                          CapacityBinTable                                                                        \
                                              .A0BinColor,                                                                        \
                                          N) X(CapacityOption,                                                                    \
                                               N) X(CapacitySize, N)                                                              \
                                          X(Percentage, N) X(PatternType, N) X(TestLBAflow, N) X(                                 \
                                              InitVID,                                                                            \
                                              T) X(InitPID,                                                                       \
                                                   T) X(InitBCD, T)                                                               \
                                              X(Manufacturer, T) X(Product, T) X(LabelName, T) X(                                 \
                                                  StorageDeviceID,                                                                \
                                                  T) X(UserDefineSN, T)                                                           \
                                                  X(SNStart, T) X(SNEnd, T) X(serialNumber, T) X(                                 \
                                                      scsiInquiryVID,                                                             \
                                                      T) X(bExtraSNPath,                                                          \
                                                           F) X(extraSNPath, T)                                                   \
                                                      X(bPreLoad, F) X(szPreLoadPath, T) X(forcedFlashID, T) X(                   \
                                                          forcedFlashVendor,                                                      \
                                                          T) X(forcedFlashPartNumber,                                             \
                                                               T) X(userDefinePattern, T)                                         \
                                                          X(PowerIsolation, N) X(SleepMode, N) X(CompliantMode, N) X(U1U2, N) X(  \
                                                              usb20MaxPower,                                                      \
                                                              B) X(usb30MaxPower,                                                 \
                                                                   B) X(usb30Control, B)                                          \
                                                              X(usbPHYI, B) X(usbPHYII, B) X(usbPHYIII, B) X(phyParam1Addr, B) X( \
                                                                  phyParam1Data,                                                  \
                                                                  B) X(phyParam2Addr,                                             \
                                                                       B) X(phyParam2Data, B)                                     \
                                                                  X(phyParam3Addr,                                                \
                                                                    B) X(phyParam3Data,                                           \
                                                                         B) X(phyParam4Addr, B)                                   \
                                                                      X(phyParam4Data,                                            \
                                                                        B) X(phyParam5Addr,                                       \
                                                                             B) X(phyParam5Data, B)                               \
                                                                          X(PartitionSetting.MediaType, N) X(                     \
                                                                              PartitionSetting                                    \
                                                                                  .ImagePath,                                     \
                                                                              T) X(PartitionSetting                               \
                                                                                       .SecurityRatio,                            \
                                                                                   N)                                             \
                                                                              X(PartitionSetting.bCopyFile, F) X(                 \
                                                                                  PartitionSetting                                \
                                                                                      .bCopyFile2,                                \
                                                                                  F) X(PartitionSetting                           \
                                                                                           .FilePath,                             \
                                                                                       T)                                         \
                                                                                  X(PartitionSetting.FilePath2, T) X(             \
                                                                                      PartitionSetting                            \
                                                                                          .LEDIdleState,                          \
                                                                                      N) X(PartitionSetting                       \
                                                                                               .LEDRWState,                       \
                                                                                           N)                                     \
                                                                                      X(PartitionSetting                          \
                                                                                            .FormatType,                          \
                                                                                        N) X(PartitionSetting                     \
                                                                                                 .FormatType2,                    \
                                                                                             N)                                   \
                                                                                          X(PartitionSetting                      \
                                                                                                .bEnableSecondPatition,           \
                                                                                            F) X(PartitionSetting                 \
                                                                                                     .LabelName,                  \
                                                                                                 T)                               \
                                                                                              X(PartitionSetting                  \
                                                                                                    .LabelName2,                  \
                                                                                                T) X(PartitionSetting             \
                                                                                                         .bWriteProtect,          \
                                                                                                     F)                           \
                                                                                                  X(PartitionSetting              \
                                                                                                        .bWriteProtect2,          \
                                                                                                    F) X(PartitionSetting         \
                                                                                                             .Password,           \
                                                                                                         T)                       \
                                                                                                      X(PartitionSetting          \
                                                                                                            .Hint,                \
                                                                                                        T)

// Gives every field a value of its own that no load rule changes: numbers and bytes distinct and
// non-zero, flags 1, texts naming their field (upper case, so the identity texts stay as they are).
void FillEveryField(CProductionSetting& s) {
  // The counter goes up before use, so the first field in the list gets number 1 and the value
  // -1000 - 37 = -1037, the second -1074. Numbers and bytes share it, so two fields of a kind
  // swapped between save and load would hold each other's value and fail the comparison.
  int n = 0;
  // One generic lambda is instantiated for strings, integers and bytes. The type tests must be "if
  // constexpr", because the numeric casts further down would not compile for a string.
  auto set = [&n](auto& field, char kind, const char* name) {
    ++n;
    using T = std::decay_t<decltype(field)>;
    // Each text carries the member path, so a value that ends up in the wrong field names the
    // field it came from.
    if constexpr (std::is_same_v<T, std::string>) {
      field = std::string("TEXT OF ") + name;
    } else if (kind == 'F') {
      // The kind is tested before the byte type, so a flag stored in a byte still gets 1. Load
      // turns a non-zero flag into 1, so a value such as 7 would not survive the round trip.
      field = 1;
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      // The remainder is 0 to 249, so the result stays within 2 to 251 and fits a byte. Zero has
      // to be avoided because Load replaces a zero timing byte with its default, which would look
      // like a lost field.
      field = static_cast<uint8_t>(n % 250 + 2);
    } else {
      // The step of 37 keeps the numbers apart, and the negative sign also shows that signed
      // values pass through the text form unchanged.
      field = static_cast<T>(-1000 - 37 * n);
    }
  };
// The kind arrives as a bare letter. Turning it into a string and taking element 0 gives the
// character the lambda tests, for example N becomes "N" and then 'N'.
#define FILL(member, kind) set(s.member, #kind[0], #member);
  SETTING_FIELDS(FILL)
#undef FILL
  for (int i = 0; i < kCapacityBinCount; ++i) {
    // The bins are an array and not part of the field list, so they are filled by hand. Bin 0 gets
    // {0, 204800, 65536} and bin 1 gets {1, 206848, 65537}, so neighbouring bins differ in all
    // three values.
    s.CapacityBinTable.Bins[i] = {i % 2, 2048 * (100 + i), 0x10000 + i};
  }
}

// Compares field by field with EXPECT rather than ASSERT, so one run reports every field that
// differs, each under its member path. The remembered path is not a listed field, so tests that
// care about it must check it separately.
void ExpectSameFields(const CProductionSetting& expected, const CProductionSetting& actual) {
// The trailing semicolon is part of the macro because the list expands its entries with nothing
// between them.
#define COMPARE(member, kind) EXPECT_EQ(expected.member, actual.member) << #member;
  SETTING_FIELDS(COMPARE)
#undef COMPARE
  for (int i = 0; i < kCapacityBinCount; ++i) {
    // The message gives the array index, which is one less than the number in the key: "bin 2"
    // here is stored under FixCapacityBin3.
    EXPECT_EQ(expected.CapacityBinTable.Bins[i].FixCapacityBin,
              actual.CapacityBinTable.Bins[i].FixCapacityBin)
        << "bin " << i;
    EXPECT_EQ(expected.CapacityBinTable.Bins[i].CapacityBin,
              actual.CapacityBinTable.Bins[i].CapacityBin)
        << "bin " << i;
    EXPECT_EQ(expected.CapacityBinTable.Bins[i].CapacityColorBin,
              actual.CapacityBinTable.Bins[i].CapacityColorBin)
        << "bin " << i;
  }
}

// Returns the raw contents for checks on line ends, comments and unchanged files, which a read by
// key would hide. A file that can't be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& path) {
  // Binary mode keeps "\r\n" as two characters, so searches for complete lines and comparisons of
  // whole files see exactly what is stored.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file and creates its parent folders if needed. Tests use it for contents that
// Save would not produce, such as a lone key or a malformed number.
void WriteWhole(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the test goes on to load it.
  std::ofstream(path, std::ios::binary) << text;
}

// Reads one value independently of CProductionSetting, so a mistake shared by Save and Load can't
// cancel itself out.
std::string ReadKey(const char* section, const char* key, const std::string& file) {
  char buffer[4096];
  // The default "<missing>" keeps an absent key apart from a key with an empty value: a test that
  // expects "" therefore also proves that the key exists.
  platform::GetPrivateProfileString(section, key, "<missing>", buffer, sizeof buffer, file.c_str());
  return buffer;
}

// Gives each test its own folder and makes it the program folder as well, so the fallback file and
// the station configuration are also found inside it. None of the three files exists until a test
// creates it.
class ProductionSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_.path()); }

  // Must stay the first member. The members below use its path in their initializers, and since
  // members are destroyed in reverse order, the folder object outlives the program folder setting
  // that refers to it.
  platform::testing::TempFolder folder_;
  // Load and Save take no argument for the fallback file or the station configuration. They find
  // both through the program folder, so without this line the tests would read and write outside
  // the temporary folder.
  platform::ScopedProgramFolder program_folder_{folder_.path()};
  // The setting file that tests pass in explicitly. Its name has no special meaning to the code
  // under test.
  std::string file_ = folder_.File("run.dat");
  // The place Load turns to when the given path is empty or has no file. It lies in a subfolder,
  // which a test must create before saving there.
  std::string default_file_ = folder_.File("setting_file/setting.dat");
  // The station configuration. Save copies the serial range keys into it, and Load reads the
  // vendor index from it when the caller gives none.
  std::string config_ = folder_.File("SETTING.SET");
};

// These start values are not the same as what Load gives for absent keys: channels and banks start
// at 1 here, but become 0 when a file lacks them.
TEST_F(ProductionSettingTest, ConstructorGivesTheDocumentedStartValues) {
  CProductionSetting s;
  EXPECT_EQ(s.EnableScramble, 1);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.banks, 1);
  EXPECT_EQ(s.flashType, 1);
  EXPECT_EQ(s.ctrlIODriving, 3);
  EXPECT_EQ(s.flashIODriving, 9);
  // Everything else zero or empty.
  CProductionSetting zero;
  // Clearing the six fields that start non-zero lets the field list check all others in one sweep.
  // A new field with a non-zero start value fails below until it is added both here and to the
  // checks above.
  zero.EnableScramble = zero.channels = zero.banks = zero.flashType = 0;
  zero.ctrlIODriving = zero.flashIODriving = 0;
  auto is_zero = [](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    // Texts have no comparison with 0, so the branch is chosen at compile time. The decay strips
    // the const reference that the parameter adds to the type.
    if constexpr (std::is_same_v<T, std::string>) {
      return v.empty();
    } else {
      return v == 0;
    }
  };
#define ZERO(member, kind) EXPECT_TRUE(is_zero(zero.member)) << #member;
  SETTING_FIELDS(ZERO)
#undef ZERO
  for (const CapacityBinEntry& bin : zero.CapacityBinTable.Bins) {
    // The bitwise OR of the three values is 0 only if each of them is 0, so one check covers the
    // whole bin.
    EXPECT_EQ(bin.FixCapacityBin | bin.CapacityBin | bin.CapacityColorBin, 0);
  }
  EXPECT_TRUE(s.RememberedPath().empty());
}

// The main guard against a field that Save or Load leaves out. Such a field would keep its start
// value in the loaded object and differ from the distinct value given to it here.
TEST_F(ProductionSettingTest, EveryFieldSurvivesSaveAndLoad) {
  CProductionSetting saved;
  FillEveryField(saved);
  // A copy is passed because Load takes the path by reference and may replace it. Passing file_
  // itself could change what the rest of the test compares against.
  std::string path = file_;
  ASSERT_EQ(saved.Save(path), 1);

  CProductionSetting loaded;
  std::string load_path = file_;
  // Vendor index 0 keeps bExtraSNPath and extraSNPath coming from this setting file rather than
  // from the station configuration.
  ASSERT_EQ(loaded.Load(load_path, 0), 1);
  EXPECT_EQ(load_path, file_);

  // One key holds both labels and the file keeps the partition's.
  CProductionSetting expected = saved;
  // The two labels were filled as "TEXT OF LabelName" and "TEXT OF PartitionSetting.LabelName".
  // Only the second is in the file, so both fields load as that text.
  expected.LabelName = saved.PartitionSetting.LabelName;
  ExpectSameFields(expected, loaded);
  EXPECT_EQ(loaded.RememberedPath(), file_);
}

// Pins down the key names, which a round trip can't do: a key misspelt the same way in Save and
// Load would still come back correctly. Adding, removing or renaming a key has to be reflected in
// this list.
TEST_F(ProductionSettingTest, SaveWritesExactlyTheKeysOfTheSettingFile) {
  // Keys and fields do not pair off one to one. Nested members drop their prefix, both labels
  // share LabelName, and U1U2, PowerIsolation and SleepMode each also appear under a bEnable name.
  std::vector<std::string> expected = {"Initial_DeviceMap",
                                       "Initial_Erase",
                                       "Initial_CopyTest",
                                       "Initial_Format",
                                       "Check_FAT32",
                                       "Check_NTFS",
                                       "Check_exFAT",
                                       "Force1P",
                                       "SortingMode2P",
                                       "LowLevelFormat",
                                       "SortingOnly",
                                       "ForceID",
                                       "DDRFlash",
                                       "EnableScramble",
                                       "CacheProgramEnable",
                                       "CacheReadEnable",
                                       "EccEvaluation",
                                       "ForceOnePBD",
                                       "SortingByDie",
                                       "DieInterleave",
                                       "SortingrRRDisable",
                                       "DataVerify",
                                       "ExternalCopy",
                                       "FTLV3",
                                       "CheckEraseFail",
                                       "FillBlock",
                                       "AllSeq",
                                       "statusCheck",
                                       "EnableACTimingSetting",
                                       "VCCQ18V",
                                       "FixedDevice",
                                       "channels",
                                       "banks",
                                       "ECCThreshold",
                                       "ECCTuning",
                                       "SortingMode",
                                       "SortingLevel",
                                       "SortingOptimum",
                                       "PetternType",
                                       "FormatLevel",
                                       "SNType",
                                       "CapacitySetting",
                                       "CapacityFixSize",
                                       "quickSortingStartBlockNo",
                                       "quickSortingNumberOfBlocks",
                                       "quickSortingMode",
                                       "flashType",
                                       "timingMode",
                                       "dieSortingBlocks",
                                       "dieSortingRules",
                                       "OBPMLCType",
                                       "pllM",
                                       "pllN",
                                       "pllSystemClock",
                                       "pllNFCClock",
                                       "acTimingtCAD",
                                       "acTimingtWRCK",
                                       "acTimingtWHR",
                                       "acTimingtCS",
                                       "acTimingtADL",
                                       "acTimingtRHW",
                                       "acTimingtCCS",
                                       "acTimingtWB",
                                       "acTimingtCWAW",
                                       "acTimingtSREG",
                                       "acTimingtSPARAM",
                                       "acTimingtRPARAM",
                                       "acTimingtRP",
                                       "slewRate",
                                       "LDOVoltage",
                                       "PWMVoltage",
                                       "readStatusCount",
                                       "ctrlIODriving",
                                       "flashIODriving",
                                       "SmartCapacityCalculate",
                                       "CapacityBinUpGrade",
                                       "A0BinColor",
                                       "CapacityOption",
                                       "CapacitySize",
                                       "Percentage",
                                       "PatternType",
                                       "TestLBAflow",
                                       "InitVID",
                                       "InitPID",
                                       "InitBCD",
                                       "Manufacturer",
                                       "Product",
                                       "StorageDeviceID",
                                       "LabelName",
                                       "UserDefineSN",
                                       "SNStart",
                                       "SNEnd",
                                       "serialNumber",
                                       "scsiInquiryVID",
                                       "bExtraSNPath",
                                       "extraSNPath",
                                       "forcedFlashID",
                                       "forcedFlashVendor",
                                       "forcedFlashPartNumber",
                                       "userDefinePattern",
                                       "bPreLoad",
                                       "szPreLoadPath",
                                       "CompliantMode",
                                       "bEnableU1U2",
                                       "U1U2",
                                       "bEnablePowerIsolation",
                                       "PowerIsolation",
                                       "bEnableSleepMode",
                                       "SleepMode",
                                       "usb20MaxPower",
                                       "usb30MaxPower",
                                       "usb30Control",
                                       "usbPHYI",
                                       "usbPHYII",
                                       "usbPHYIII",
                                       "phyParam1Addr",
                                       "phyParam1Data",
                                       "phyParam2Addr",
                                       "phyParam2Data",
                                       "phyParam3Addr",
                                       "phyParam3Data",
                                       "phyParam4Addr",
                                       "phyParam4Data",
                                       "phyParam5Addr",
                                       "phyParam5Data",
                                       "MediaType",
                                       "SecurityRatio",
                                       "ImagePath",
                                       "FilePath",
                                       "FilePath2",
                                       "bCopyFile",
                                       "bCopyFile2",
                                       "bEnableSecondPatition",
                                       "bWriteProtect",
                                       "bWriteProtect2",
                                       "LEDIdleState",
                                       "LEDRWState",
                                       "FormatType",
                                       "FormatType2",
                                       "LabelName2",
                                       "Password",
                                       "Hint"};
  // Key numbers start at 1 while the array starts at 0, so Bins[0] is stored as FixCapacityBin1,
  // CapacityBin1 and CapacityColorBin1.
  for (int n = 1; n <= kCapacityBinCount; ++n) {
    for (const char* stem : {"FixCapacityBin", "CapacityBin", "CapacityColorBin"}) {
      expected.push_back(stem + std::to_string(n));
    }
  }
  CProductionSetting s;
  // The record has to be filled first. Save writes no userDefinePattern line for an empty pattern,
  // so a fresh object would give one key fewer.
  FillEveryField(s);
  std::string path = file_;
  ASSERT_EQ(s.Save(path), 1);
  std::vector<char> list(65536);
  // A null key asks for the names of all keys in the section instead of one value. They come back
  // one after another, each ended by a zero character, with an extra zero after the last.
  platform::GetPrivateProfileString("Setting", nullptr, "", list.data(),
                                    static_cast<uint32_t>(list.size()), file_.c_str());
  std::vector<std::string> written;
  // Steps over each name and its terminator. The empty string formed by the extra zero ends the
  // loop, and an empty section would leave the vector empty.
  for (const char* p = list.data(); *p != '\0'; p += std::strlen(p) + 1) written.push_back(p);
  // Both lists are sorted because only the set of names matters here, not the order in which Save
  // writes them.
  std::sort(expected.begin(), expected.end());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expected);
}

// Each text is tried at its limit, one character over it and well over it. For InitVID that means
// 254, 255 and 294 characters, and each of them must load as exactly the first 254 or fewer that
// were given.
TEST_F(ProductionSettingTest, TextsKeepTheirBufferLengthAndLongerOnesAreCutExactly) {
  struct Case {
    // A pointer to member lets one loop set and read a different text field in each case.
    std::string CProductionSetting::*field;
    size_t keeps;
  };
  const std::vector<Case> cases = {
      {&CProductionSetting::Manufacturer, 254},  {&CProductionSetting::UserDefineSN, 254},
      {&CProductionSetting::InitVID, 254},       {&CProductionSetting::SNStart, 2047},
      {&CProductionSetting::serialNumber, 2047}, {&CProductionSetting::userDefinePattern, 2047},
      {&CProductionSetting::extraSNPath, 2047},
  };
  for (const Case& c : cases) {
    for (size_t length : {c.keeps, c.keeps + 1, c.keeps + 40}) {
      std::string text;
      // The running alphabet shows where a cut falls: the last kept character is 'T' at length 254
      // and 'S' at length 2047. Capitals are used because InitVID is upper-cased on the way, which
      // would otherwise change the text.
      for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
      CProductionSetting saved;
      saved.*c.field = text;
      std::string path = file_;
      ASSERT_EQ(saved.Save(path), 1);
      CProductionSetting loaded;
      ASSERT_EQ(loaded.Load(path, 0), 1);
      EXPECT_EQ(loaded.*c.field, text.substr(0, c.keeps)) << "length " << length;
    }
  }
}

// Profile reads normally trim blanks at the edges and remove a matching pair of quotes around a
// value. Such texts are legitimate here, for example a vendor name padded to eight characters, so
// they must come back character for character.
TEST_F(ProductionSettingTest, TextsWithEdgeBlanksOrQuotesComeBackAsTheyWere) {
  const std::vector<std::string> texts = {"USB     ", "  lead", "\ttab\t", "\"quoted\"",
                                          "'single'", "\"half", "a\"b\"",  "plain text"};
  for (const std::string& text : texts) {
    CProductionSetting saved;
    saved.scsiInquiryVID = text;
    saved.Product = text;
    saved.SNEnd = text;
    saved.extraSNPath = text;
    std::string path = file_;
    ASSERT_EQ(saved.Save(path), 1) << text;
    saved.serialNumber = text;
    // The serial number has its own write path, so it is set only after Save and tested through
    // SaveSerialNumber.
    ASSERT_EQ(saved.SaveSerialNumber(path), 1) << text;

    CProductionSetting loaded;
    ASSERT_EQ(loaded.Load(path, 0), 1);
    EXPECT_EQ(loaded.scsiInquiryVID, text);
    EXPECT_EQ(loaded.Product, text);
    EXPECT_EQ(loaded.SNEnd, text);
    EXPECT_EQ(loaded.serialNumber, text);
    CProductionSetting from_config;
    // With this vendor index, extraSNPath is read from the station configuration. The check
    // therefore covers the copy Save made there as well as the setting file.
    ASSERT_EQ(from_config.Load(path, kVendorIndexSerialRangeInConfig), 1);
    EXPECT_EQ(from_config.extraSNPath, text);
  }
}

// A refused text must stop the whole write, not just its own key, and both write methods have to
// apply the rule.
TEST_F(ProductionSettingTest, TextWithALineBreakIsRefusedAndTheFileStays) {
  CProductionSetting good;
  good.Product = "Flash Disk";
  std::string path = file_;
  ASSERT_EQ(good.Save(path), 1);
  const std::string before = ReadWhole(file_);

  // Written out, the break would start a key or section of its own.
  CProductionSetting bad = good;
  bad.Product = "Flash\r\n[Other]";
  // A second, valid change makes a partial write visible: if Save wrote keys until it met the bad
  // one, SortingLevel could already have changed the file.
  bad.SortingLevel = 4;
  EXPECT_EQ(bad.Save(path), 0);
  EXPECT_EQ(ReadWhole(file_), before);
  // A lone "\n" counts as a line break just as "\r\n" does. Written as it stands, this serial
  // number would add a second SortingLevel line to the section.
  bad.serialNumber = "1\nSortingLevel=9";
  EXPECT_EQ(bad.SaveSerialNumber(path), 0);
  EXPECT_EQ(ReadWhole(file_), before);
}

// An existing file counts as loaded even if it holds no keys, so Load returns 1 and sets the
// fields to their defaults.
TEST_F(ProductionSettingTest, FileWithoutKeysLoadsTheDefaults) {
  WriteWhole(file_, "[Setting]\r\n");
  CProductionSetting s;
  // Values left over from earlier use are set on purpose. They must be overwritten, which shows
  // that Load does not keep the old value for an absent key.
  s.channels = 4;
  s.Check_FAT32 = 9;
  s.Manufacturer = "old";
  std::string path = file_;
  ASSERT_EQ(s.Load(path, 0), 1);
  EXPECT_EQ(s.EnableScramble, 1);
  EXPECT_EQ(s.flashType, 1);
  EXPECT_EQ(s.ctrlIODriving, 3);
  EXPECT_EQ(s.flashIODriving, 9);
  EXPECT_EQ(s.channels, 0);
  EXPECT_EQ(s.banks, 0);
  EXPECT_EQ(s.Check_FAT32, 0);
  // The utility library's read loses the default's trailing blank.
  EXPECT_EQ(s.Manufacturer, "");
  EXPECT_EQ(s.Product, "");
  EXPECT_EQ(s.StorageDeviceID, "");
  // The order here has to match the list of expected values below, since the two are compared by
  // index.
  const uint8_t timings[] = {s.acTimingtCAD,  s.acTimingtWRCK, s.acTimingtWHR,    s.acTimingtCS,
                             s.acTimingtADL,  s.acTimingtRHW,  s.acTimingtCCS,    s.acTimingtWB,
                             s.acTimingtCWAW, s.acTimingtSREG, s.acTimingtSPARAM, s.acTimingtRPARAM,
                             s.acTimingtRP};
  // An absent timing key gives a fixed non-zero value rather than 0, for example 13 for
  // acTimingtCAD and 254 for acTimingtSREG.
  const uint8_t fixed[] = {13, 10, 60, 24, 70, 50, 50, 50, 70, 254, 16, 16, 16};
  for (size_t i = 0; i < std::size(fixed); ++i) EXPECT_EQ(timings[i], fixed[i]) << "timing " << i;
}

// Covers how raw text becomes a value: flags collapse to 0 or 1, bytes keep their low eight bits,
// plain numbers stay as given, and text that isn't a number counts as 0.
TEST_F(ProductionSettingTest, LoadRulesForSingleValues) {
  struct Case {
    const char* line;
    // Fields of different types are all widened to int64_t, so that a byte and a negative number
    // can be compared by the same line.
    std::function<int64_t(const CProductionSetting&)> field;
    int64_t expected;
  };
  // A timing byte is narrowed first and tested for zero afterwards. So 300 becomes 300 - 256 = 44
  // and is kept, while 256 becomes 0 and is replaced by the default 13. The plain byte pllM has
  // 511 cut to 255. For numbers, the leading digits count, so "12x" gives 12 and "abc" gives 0.
  const std::vector<Case> cases = {
      {"acTimingtSREG=0", [](auto& s) { return s.acTimingtSREG; }, 254},
      {"acTimingtSREG=300", [](auto& s) { return s.acTimingtSREG; }, 44},
      {"acTimingtCAD=256", [](auto& s) { return s.acTimingtCAD; }, 13},
      {"acTimingtRP=7", [](auto& s) { return s.acTimingtRP; }, 7},
      {"pllM=511", [](auto& s) { return s.pllM; }, 255},
      {"DataVerify=5", [](auto& s) { return s.DataVerify; }, 1},
      {"bPreLoad=-3", [](auto& s) { return s.bPreLoad; }, 1},
      {"bWriteProtect2=2", [](auto& s) { return s.PartitionSetting.bWriteProtect2; }, 1},
      {"Check_FAT32=5", [](auto& s) { return s.Check_FAT32; }, 5},
      {"SortingMode=abc", [](auto& s) { return s.SortingMode; }, 0},
      {"SortingLevel=12x", [](auto& s) { return s.SortingLevel; }, 12},
      {"CapacityBin3=-1", [](auto& s) { return s.CapacityBinTable.Bins[2].CapacityBin; }, -1},
      // Both USB names: the long one wins, the short one alone is read too.
      {"U1U2=1", [](auto& s) { return s.U1U2; }, 1},
      {"bEnableU1U2=2\r\nU1U2=1", [](auto& s) { return s.U1U2; }, 2},
      {"SleepMode=3", [](auto& s) { return s.SleepMode; }, 3},
      {"bEnablePowerIsolation=4", [](auto& s) { return s.PowerIsolation; }, 4},
  };
  for (const Case& c : cases) {
    // The file is rewritten for each case, so a key from one case can't influence the next.
    WriteWhole(file_, std::string("[Setting]\r\n") + c.line + "\r\n");
    CProductionSetting s;
    std::string path = file_;
    ASSERT_EQ(s.Load(path, 0), 1);
    EXPECT_EQ(c.field(s), c.expected) << c.line;
  }
}

// The hexadecimal identity texts are normalised in both directions, so callers can compare them
// without regard to case. Free texts such as Product keep their spelling.
TEST_F(ProductionSettingTest, IdentityHexTextsAreUpperCaseOnLoadAndSave) {
  WriteWhole(file_, "[Setting]\r\nInitVID=abcd\r\nInitPID=1a2b\r\nProduct=mixed Case\r\n");
  CProductionSetting s;
  std::string path = file_;
  ASSERT_EQ(s.Load(path, 0), 1);
  EXPECT_EQ(s.InitVID, "ABCD");
  EXPECT_EQ(s.InitPID, "1A2B");
  EXPECT_EQ(s.Product, "mixed Case");

  s.InitBCD = "0x1f";
  ASSERT_EQ(s.Save(path), 1);
  // Save changes the object as well as the file, so memory and file agree afterwards. The prefix
  // is raised along with the digits, and "0x1f" becomes "0X1F".
  EXPECT_EQ(s.InitBCD, "0X1F");
  EXPECT_EQ(ReadKey("Setting", "InitVID", file_), "ABCD");
  EXPECT_EQ(ReadKey("Setting", "InitBCD", file_), "0X1F");
}

// Save updates keys inside an existing file instead of writing a new one, so comments and unknown
// keys survive. An empty text normally clears its key, but an empty userDefinePattern leaves the
// stored line alone.
TEST_F(ProductionSettingTest, SaveWritesEmptyUtilityTextsAndLeavesAnUnsetPatternLine) {
  WriteWhole(file_, "; station settings\r\n[Setting]\r\nuserDefinePattern=AA55\r\nOther=kept\r\n");
  CProductionSetting s;
  s.U1U2 = 1;
  s.SleepMode = 2;
  s.PowerIsolation = 3;
  std::string path = file_;
  ASSERT_EQ(s.Save(path), 1);
  std::string text = ReadWhole(file_);
  // Searching the raw text up to the line end shows that nothing at all follows the equals sign,
  // not even a pair of quotes.
  EXPECT_NE(text.find("Manufacturer=\r\n"), std::string::npos);
  EXPECT_NE(text.find("scsiInquiryVID=\r\n"), std::string::npos);
  EXPECT_NE(text.find("; station settings\r\n"), std::string::npos);
  EXPECT_EQ(ReadKey("Setting", "userDefinePattern", file_), "AA55");
  EXPECT_EQ(ReadKey("Setting", "Other", file_), "kept");
  // Both names of the three USB values, so older readers and ours agree.
  for (const char* key : {"U1U2", "bEnableU1U2"}) EXPECT_EQ(ReadKey("Setting", key, file_), "1");
  for (const char* key : {"SleepMode", "bEnableSleepMode"}) {
    EXPECT_EQ(ReadKey("Setting", key, file_), "2");
  }
  for (const char* key : {"PowerIsolation", "bEnablePowerIsolation"}) {
    EXPECT_EQ(ReadKey("Setting", key, file_), "3");
  }
  // The label key holds the partition's label, written last.
  s.LabelName = "IDENTITY";
  // The two labels are given different texts to show which one ends up in the shared key.
  s.PartitionSetting.LabelName = "FIRST";
  ASSERT_EQ(s.Save(path), 1);
  EXPECT_EQ(ReadKey("Setting", "LabelName", file_), "FIRST");
}

// An empty path and a path without a file are treated alike. In both cases Load reports success
// and replaces the caller's path with that of the file it actually read.
TEST_F(ProductionSettingTest, MissingFileFallsBackToTheDefaultFile) {
  CProductionSetting defaults;
  defaults.SortingLevel = 3;
  std::string default_path = default_file_;
  // Save does not create missing folders, so the subfolder has to exist before the default file
  // can be saved.
  fs::create_directories(folder_.File("setting_file"));
  ASSERT_EQ(defaults.Save(default_path), 1);

  for (const std::string& given : {std::string(), folder_.File("gone.dat")}) {
    CProductionSetting s;
    std::string path = given;
    ASSERT_EQ(s.Load(path, 0), 1) << given;
    EXPECT_EQ(path, default_file_);
    EXPECT_EQ(s.SortingLevel, 3);
    // The serial number goes back to the file it was read from: written to the missing path it
    // would make a file there of nothing but the serial, which the next start would load as
    // the whole setting.
    EXPECT_EQ(s.RememberedPath(), default_file_);
    s.serialNumber = "000777";
    // Takes no path: the target is the one the object remembers, which Load has just set to the
    // default file.
    s.FlushSerialNumber();
    EXPECT_EQ(ReadKey("Setting", "serialNumber", default_file_), "000777");
    if (!given.empty()) {
      // Shows that writing the serial number did not bring the missing file into being. An empty
      // path names no file, so there is nothing to look for in that case.
      EXPECT_FALSE(fs::exists(given));
    }
  }
}

// When neither file exists, Load fails and must leave the record usable as it was, rather than
// half reset to defaults.
TEST_F(ProductionSettingTest, NoFileAtEitherPathGivesZeroAndChangesNothing) {
  CProductionSetting s;
  // Every field is moved away from its default first, because resetting a fresh object might go
  // unnoticed.
  FillEveryField(s);
  const CProductionSetting before = s;
  for (const std::string& given : {std::string(), folder_.File("gone.dat")}) {
    std::string path = given;
    EXPECT_EQ(s.Load(path, 0), 0);
    // The caller's path names the last place tried even though the load failed, while the
    // remembered path stays the one that was asked for. Code that goes on after a failed load
    // should not expect the two to be equal.
    EXPECT_EQ(path, default_file_);
    ExpectSameFields(before, s);
    EXPECT_EQ(s.RememberedPath(), given);
  }
}

// The vendor index decides which file supplies the two serial range keys, and they move together.
// The configuration here has no bExtraSNPath, so index 7 gives flag 0 even though the setting file
// says 1.
TEST_F(ProductionSettingTest, VendorSevenTakesTheSerialRangeFromTheStationConfig) {
  WriteWhole(file_, "[Setting]\r\nbExtraSNPath=1\r\nextraSNPath=from-setting\r\n");
  WriteWhole(config_, "[Config]\r\nVendorIndex=7\r\n[Setting]\r\nextraSNPath=from-config\r\n");
  struct Case {
    int32_t vendor_index;
    uint8_t flag;
    const char* path;
  };
  // An index passed by the caller takes precedence over the station's own: the configuration says
  // 7 throughout, yet 0 and 6 still read from the setting file.
  for (const Case& c :
       {Case{0, 1, "from-setting"}, Case{6, 1, "from-setting"}, Case{7, 0, "from-config"}}) {
    CProductionSetting s;
    std::string path = file_;
    ASSERT_EQ(s.Load(path, c.vendor_index), 1);
    EXPECT_EQ(s.bExtraSNPath, c.flag) << c.vendor_index;
    EXPECT_EQ(s.extraSNPath, c.path) << c.vendor_index;
  }
  // Without a vendor index given, the station's own is read.
  CProductionSetting s;
  std::string path = file_;
  // The configuration's VendorIndex=7 now applies, so this load gives the same path as passing 7
  // did.
  ASSERT_EQ(s.Load(path), 1);
  EXPECT_EQ(s.extraSNPath, "from-config");
}

// The copy keeps the configuration ready for a station that reads its serial range from there. The
// file starts without a [Setting] section, so Save has to add one and leave the existing section
// and its comment alone.
TEST_F(ProductionSettingTest, SaveCopiesTheSerialRangeKeysIntoTheStationConfig) {
  WriteWhole(config_, "[Config]\r\n; model\r\ntitle=270\r\n");
  CProductionSetting s;
  s.bExtraSNPath = 1;
  s.extraSNPath = "ranges/sn.txt";
  std::string path = file_;
  // Starts as false, so the check below proves that Save reported the successful copy.
  bool config_written = false;
  ASSERT_EQ(s.Save(path, &config_written), 1);
  EXPECT_TRUE(config_written);
  EXPECT_EQ(ReadKey("Setting", "bExtraSNPath", config_), "1");
  EXPECT_EQ(ReadKey("Setting", "extraSNPath", config_), "ranges/sn.txt");
  EXPECT_EQ(ReadKey("Config", "title", config_), "270");
  EXPECT_NE(ReadWhole(config_).find("; model"), std::string::npos);
}

// The three targets fail because of the folder layout, not because of permissions, so the result
// does not depend on the account that runs the tests.
TEST_F(ProductionSettingTest, WritesThatFailReportZeroAndKeepTheOldFile) {
  // A folder where the file should be, and a path under a file.
  fs::create_directories(folder_.File("is_a_folder.dat"));
  WriteWhole(folder_.File("plain"), "x");
  for (const std::string& target :
       {folder_.File("is_a_folder.dat"), folder_.File("plain/setting.dat"),
        folder_.File("no_such_folder/setting.dat")}) {
    CProductionSetting s;
    s.serialNumber = "000123";
    std::string path = target;
    EXPECT_EQ(s.Save(path), 0) << target;
    EXPECT_EQ(s.SaveSerialNumber(path), 0) << target;
    // The path is remembered even though both writes failed, so a later FlushSerialNumber would
    // aim at the same target again.
    EXPECT_EQ(s.RememberedPath(), target);
  }
  // The second target treats this ordinary file as a folder, and the failed attempts must not have
  // replaced or emptied it.
  EXPECT_EQ(ReadWhole(folder_.File("plain")), "x");
}

// Save works in a fixed order: the setting file first, and the configuration only if that
// succeeded. This keeps the configuration from naming a serial range that the setting file never
// received.
TEST_F(ProductionSettingTest, StationConfigFollowsOnlyASavedSettingFileAndDoesNotDecideTheSave) {
  const std::string config_text = "[Config]\r\nVendorIndex=0\r\n";
  WriteWhole(config_, config_text);
  CProductionSetting s;
  s.bExtraSNPath = 1;
  s.extraSNPath = "sn.txt";
  // The parent folders don't exist, so the setting file can't be written. The configuration could
  // be, which means only the order of steps protects it here.
  std::string blocked = folder_.File("run.dat/under/a/missing/folder.dat");
  EXPECT_EQ(s.Save(blocked), 0);
  EXPECT_EQ(ReadWhole(config_), config_text);

  // Set to true beforehand to show that a failed Save clears the result rather than leaving it
  // untouched.
  bool config_written = true;
  EXPECT_EQ(s.Save(blocked, &config_written), 0);
  EXPECT_FALSE(config_written);
  EXPECT_EQ(ReadWhole(config_), config_text);

  // The setting file is written but the station's configuration cannot be: the save is the
  // setting file's, and the caller is told the configuration was not written.
  WriteWhole(folder_.File("plain"), "x");
  // The program folder now points at an ordinary file, so no configuration can be created beneath
  // it. The setting file's path is given in full and is not affected.
  platform::ScopedProgramFolder unwritable(folder_.File("plain"));
  std::string path = file_;
  // The second argument is optional. A caller that leaves it out gets 1 for the saved setting file
  // and does not learn that the copy failed.
  EXPECT_EQ(s.Save(path), 1);
  EXPECT_EQ(s.Save(path, &config_written), 1);
  EXPECT_FALSE(config_written);
  EXPECT_EQ(ReadKey("Setting", "extraSNPath", file_), "sn.txt");
  EXPECT_EQ(ReadWhole(folder_.File("plain")), "x");
}

// The serial number can change far more often than the rest, so it has a write of its own that
// must not carry along other values held in memory.
TEST_F(ProductionSettingTest, SerialNumberWriteTouchesOnlyItsKey) {
  CProductionSetting s;
  s.SortingLevel = 2;
  s.serialNumber = "SN0001";
  std::string path = file_;
  ASSERT_EQ(s.Save(path), 1);

  CProductionSetting other;
  // This object was never loaded and disagrees with the file on purpose. If the whole record were
  // written, SortingLevel in the file would turn from 2 into 4.
  other.SortingLevel = 4;
  other.serialNumber = "SN0002";
  EXPECT_EQ(other.SaveSerialNumber(path), 1);
  EXPECT_EQ(ReadKey("Setting", "serialNumber", file_), "SN0002");
  EXPECT_EQ(ReadKey("Setting", "SortingLevel", file_), "2");

  other.serialNumber = "";
  // Works without a path because the preceding SaveSerialNumber made the object remember one. The
  // empty serial number is written as an empty value and the key stays in place.
  other.FlushSerialNumber();
  EXPECT_EQ(ReadKey("Setting", "serialNumber", file_), "");

  // Nothing remembered: nothing written anywhere.
  CProductionSetting fresh;
  fresh.serialNumber = "SN0009";
  // This object has neither loaded nor saved, so its remembered path is empty and the call does
  // nothing. It does not fall back to the default file.
  fresh.FlushSerialNumber();
  EXPECT_EQ(ReadKey("Setting", "serialNumber", file_), "");
}

// Bins are tried from the first, and the first whose capacity is at or below the size decides.
// They are therefore expected in falling order: a small bin placed early would catch the larger
// sizes meant for later ones.
TEST(CapacityBinTest, FirstBinAtOrBelowTheSizeDecides) {
  // A value that is no valid bin number, used to tell "not written" from any real result.
  constexpr uint32_t kUntouched = 99;
  struct Case {
    int32_t upgrade;
    int32_t fix_second;
    uint32_t size;
    uint32_t expected;
    uint32_t expected_bin;
  };
  // Bins 8000, 4000, 2000 (MB, in sectors), the rest unused (0).
  constexpr uint32_t kMb = 2048;
  // For 5000 MB, bin 1 (8000) is too large and bin 2 (4000) decides. With its fix flag set the
  // result is 4000, or 8000 from the bin before it when upgrading. With the flag clear the size
  // comes back unchanged, whether upgrading or not. For 1000 MB the first three bins are too
  // large, and the unused fourth returns the size as it is.
  const std::vector<Case> cases = {
      {0, 1, 5000 * kMb, 4000 * kMb, 2}, {0, 0, 5000 * kMb, 5000 * kMb, 2},
      {1, 1, 5000 * kMb, 8000 * kMb, 2}, {1, 0, 5000 * kMb, 5000 * kMb, 2},
      {1, 1, 9000 * kMb, 9000 * kMb, 1},  // the first bin has none before it
      {0, 1, 4000 * kMb, 4000 * kMb, 2},  // equal sizes match
      {0, 1, 1000 * kMb, 1000 * kMb, 4},  // an unused bin matches any size
  };
  for (const Case& c : cases) {
    CProductionSetting s;
    s.CapacityBinTable.CapacityBinUpGrade = c.upgrade;
    s.CapacityBinTable.Bins[0] = {1, 8000 * kMb, 0};
    s.CapacityBinTable.Bins[1] = {c.fix_second, 4000 * kMb, 0};
    s.CapacityBinTable.Bins[2] = {1, 2000 * kMb, 0};
    uint32_t bin = kUntouched;
    EXPECT_EQ(s.GetCapacityBin(c.size, &bin), c.expected) << c.size / kMb << " up " << c.upgrade;
    EXPECT_EQ(bin, c.expected_bin) << c.size / kMb << " up " << c.upgrade;
    // The bin number is optional: a null pointer is accepted and gives the same capacity.
    EXPECT_EQ(s.GetCapacityBin(c.size, nullptr), c.expected);
  }

  CProductionSetting above;
  // All bins are filled here because an unused bin with capacity 0 would match any size. At 7999
  // even the lowest, 8000, is too large, so the result is 0 and the bin number is not written.
  for (int i = 0; i < kCapacityBinCount; ++i) above.CapacityBinTable.Bins[i] = {1, 8000 + i, 0};
  uint32_t bin = kUntouched;
  EXPECT_EQ(above.GetCapacityBin(7999, &bin), 0u);
  EXPECT_EQ(bin, kUntouched);
  // Capacities compare unsigned: a bin past 2^31 sectors is above a smaller size.
  CProductionSetting huge;
  // The stored -2 reads as 0xFFFFFFFE when taken as unsigned. Size 0x80000000 is therefore below
  // every bin and gives 0, while 0xFFFFFFFE equals the first bin and matches it. If -2 were
  // compared as a wider signed number, the smaller size would match too.
  for (int i = 0; i < kCapacityBinCount; ++i) huge.CapacityBinTable.Bins[i] = {1, -2, 0};
  EXPECT_EQ(huge.GetCapacityBin(0x80000000u, &bin), 0u);
  EXPECT_EQ(huge.GetCapacityBin(0xFFFFFFFEu, &bin), 0xFFFFFFFEu);
  EXPECT_EQ(bin, 1u);
}

}  // namespace
}  // namespace station
