#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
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
// function of the request. It keeps every page written like a flash would: the spare buffer set
// before a page write goes with that page, a read of a written page returns it (and makes its
// spare the one a spare read returns), an erase clears the block, and a page written twice
// without an erase is recorded as a fault.
class FakeHost {
 public:
  struct Request {
    int code;
    PreformatEventRecord record;  // as sent, before the host wrote into it
  };
  struct Address {
    uint8_t channel;
    uint8_t bank;
    uint16_t block;
    uint16_t page;
    auto operator<=>(const Address&) const = default;
  };
  struct StoredPage {
    std::vector<uint8_t> data;
    std::array<uint8_t, 512> spare;
    uint8_t sectors;  // the sector count the write named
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
  // Fills the read's buffer of a page never written; false refuses the read.
  std::function<bool(const PreformatPageRequest&)> read;
  // Refuses the spare buffer writes (mode 0x02) only.
  bool refuse_spare_writes = false;
  // Called after every read was served (data or spare, by mode): may change what it returns.
  std::function<void(const PreformatPageRequest&, uint8_t* buffer)> on_read;

  std::map<Address, StoredPage> pages;
  std::vector<std::string> faults;

  // The pages written to one block of one CE (channel, bank), by page.
  std::map<uint16_t, const StoredPage*> Block(uint8_t channel, uint8_t bank, uint16_t block) const {
    std::map<uint16_t, const StoredPage*> found;
    for (const auto& [at, stored] : pages)
      if (at.channel == channel && at.bank == bank && at.block == block) found[at.page] = &stored;
    return found;
  }

 private:
  int Write(const PreformatPageRequest& request) {
    const auto* bytes = static_cast<const uint8_t*>(request.data);
    if ((request.mode & PF_MODE_SPARE) != 0) {
      if (refuse_spare_writes) return 0;
      pending_spare_.fill(0xFF);
      std::copy_n(bytes, std::min<size_t>(request.length, pending_spare_.size()),
                  pending_spare_.begin());
      return 1;
    }
    const Address at{request.channel, request.bank, request.block, request.page};
    if (pages.count(at) != 0) {
      faults.push_back("page " + std::to_string(request.page) + " of block " +
                       std::to_string(request.block) + " written twice without an erase");
    }
    pages[at] = {std::vector<uint8_t>(bytes, bytes + request.length), pending_spare_,
                 request.sectorCount};
    pending_spare_.fill(0xFF);
    return 1;
  }

  int Read(const PreformatPageRequest& request) {
    auto* buffer = static_cast<uint8_t*>(request.data);
    if ((request.mode & PF_MODE_SPARE) != 0) {
      std::fill_n(buffer, request.length, 0xFF);
      std::copy_n(last_read_spare_.begin(), std::min<size_t>(request.length, 512), buffer);
    } else {
      const auto it = pages.find({request.channel, request.bank, request.block, request.page});
      if (it == pages.end()) return !read || read(request) ? 1 : 0;
      std::fill_n(buffer, request.length, 0xFF);
      std::copy_n(it->second.data.begin(), std::min<size_t>(request.length, it->second.data.size()),
                  buffer);
      last_read_spare_ = it->second.spare;
    }
    if (on_read) on_read(request, buffer);
    return 1;
  }

  void Erase(const PreformatEraseRequest& request) {
    std::erase_if(pages, [&](const auto& entry) {
      return entry.first.channel == request.channel && entry.first.bank == request.bank &&
             entry.first.block == request.block;
    });
  }

  int Answer(int code, PreformatEventRecord* record) {
    requests.push_back({code, *record});
    if (refused.count(code) != 0) return 0;
    switch (code) {
      case PF_EVENT_WRITE_PAGE:
        return Write(record->page);
      case PF_EVENT_ERASE_BLOCK:
        Erase(record->erase);
        return 1;
      case PF_EVENT_READ_PAGE:
        return Read(record->page);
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

  std::array<uint8_t, 512> pending_spare_ = Filled();
  std::array<uint8_t, 512> last_read_spare_ = Filled();
  static std::array<uint8_t, 512> Filled() {
    std::array<uint8_t, 512> bytes;
    bytes.fill(0xFF);
    return bytes;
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
