#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "preformat_api.h"
#include "scrivel.h"

namespace preformat::testing {

// A host that records every request as the builder sent it and answers as set up: refused codes,
// the ECC verdict of reads, the ECC layout, a replaced capacity, and page reads served by a
// function of the request.
class FakeHost {
 public:
  struct Request {
    int code;
    PreformatEventRecord record;  // as sent, before the host wrote into it
  };

  static int Event(int code, PreformatEventRecord* record, void* context) {
    return static_cast<FakeHost*>(context)->Answer(code, record);
  }

  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const Request& r : requests) codes.push_back(r.code);
    return codes;
  }

  std::vector<Request> requests;
  std::set<int> refused;
  PreformatEccStatus ecc_status{};  // bytes 0 to 3 answered to every status request
  PreformatEccLayout ecc_layout{};
  bool replace_capacity = false;
  uint32_t capacity = 0;
  // Fills the read's buffer; false refuses the read.
  std::function<bool(const PreformatPageRequest&)> read;

 private:
  int Answer(int code, PreformatEventRecord* record) {
    requests.push_back({code, *record});
    if (refused.count(code) != 0) return 0;
    switch (code) {
      case PF_EVENT_READ_PAGE:
        return !read || read(record->page) ? 1 : 0;
      case PF_EVENT_ECC_STATUS:
        record->eccStatus.any = ecc_status.any;
        record->eccStatus.dataFail = ecc_status.dataFail;
        record->eccStatus.dataFailHigh = ecc_status.dataFailHigh;
        record->eccStatus.spareFail = ecc_status.spareFail;
        return 1;
      case PF_EVENT_CALC_ECC:
        record->eccLayout.spareColumnCount = ecc_layout.spareColumnCount;
        record->eccLayout.unitFlag = ecc_layout.unitFlag;
        record->eccLayout.eccSetting = ecc_layout.eccSetting;
        return 1;
      case PF_EVENT_HOST_VALUE:
        if (replace_capacity) record->hostValue = capacity;
        return 1;
      default:
        return 1;
    }
  }
};

// A real log in a temporary folder, read back as text.
class TestLog {
 public:
  TestLog() {
    holder_.handle = LOG_Initialize();
    LOG_CreateFile(holder_.handle, folder_.path().c_str(), "preformat.log", 128);
    LOG_Enable(holder_.handle);
  }
  ~TestLog() { LOG_Destroy(holder_.handle); }
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  const PreformatLogHolder* holder() const { return &holder_; }
  void Supervisor() { LOG_EnableSupervisorMode(holder_.handle, 1); }
  void Engineer() { LOG_EnableEngineerMode(holder_.handle, 1); }
  std::string Text() const {
    std::ifstream file(folder_.File("preformat.log"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  platform::testing::TempFolder folder_;
  PreformatLogHolder holder_{};
};

// A record the build accepts: `ces` CEs on `channels` channels, 16 KiB pages, 2 planes.
inline PreFormatInfo ValidInfo(int ces = 2, int channels = 2,
                               const PreformatLogHolder* log = nullptr) {
  PreFormatInfo info;
  std::memset(&info, 0, sizeof info);
  info.structureLength = PREFORMAT_INFO_SIZE;
  info.structureVersion = PREFORMAT_INFO_VERSION;
  info.numberOfChannels = static_cast<uint8_t>(channels);
  info.numberOfBanks = static_cast<uint8_t>((ces + channels - 1) / channels);
  info.numberOfPlanes = 2;
  info.pageSize = 16384;
  info.pagesPerBlock = 256;
  info.blocksPerZone = 1024;
  info.freeBlocksPerPG = 30;
  info.slcBlocksPerPG = 40;
  info.logObject = log;
  info.IDBTAddress.numberOfDevices = static_cast<uint8_t>(ces);
  for (int n = 0; n < ces; ++n) {
    info.IDBTAddress.entry[n].block = static_cast<uint16_t>(0x0100 + n);
    info.IDBTAddress.entry[n].page = static_cast<uint16_t>(0x0010 + n);
    info.IDBTAddress.entry[n].addressByte = static_cast<uint8_t>(0xA0 + n);
  }
  return info;
}

// The host's preset state record: the information-block locations all 0xFF.
inline ReadNftlStateInfo PresetState() {
  ReadNftlStateInfo state;
  std::memset(&state, 0, sizeof state);
  std::memset(&state.fwPINFBlockNo, 0xFF, sizeof state.fwPINFBlockNo);
  return state;
}

}  // namespace preformat::testing
