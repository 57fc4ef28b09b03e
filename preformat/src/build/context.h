#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "build/idbt_descriptor.h"
#include "preformat_api.h"

namespace preformat {

// One build's context: what PF_RegisterEventFunction stored, the last error, and the work buffers
// of the running build (taken at its start, released at its end whatever the outcome).
class CPreformatContext {
 public:
  static constexpr size_t kEraseFailListBytes = 512;
  static constexpr size_t kHeaderCopyBytes = 512;
  static constexpr size_t kGroupBufferBytes = 66648;
  static constexpr size_t kBuffer65544Bytes = 65544;
  static constexpr size_t kBuffer1114112Bytes = 1114112;
  static constexpr size_t kCapacityAreaBytes = 1048800;
  static constexpr size_t kRecord24Bytes = 24;
  static constexpr size_t kSpareBytes = 512;
  static constexpr size_t kPageInfoBytes = 12;  // per page of the per-CE block buffer

  struct CeBuffers {
    std::vector<uint8_t> eraseFailList;  // kEraseFailListBytes
    std::vector<uint8_t> headerCopy;     // the first kHeaderCopyBytes of the IDBT header page
    IdbtDescriptor descriptor;
  };

  CPreformatContext() = default;
  CPreformatContext(const CPreformatContext&) = delete;
  CPreformatContext& operator=(const CPreformatContext&) = delete;
  virtual ~CPreformatContext() = default;

  // Codes add up: an inner failure (a writer short of memory, a group A map that cannot be
  // regenerated) leaves its code, and the step it ends ORs its own over it; the host reads the
  // OR of both (a PMT information writer short of memory: 0xA | 1 = 0xB).
  void SetError(uint32_t code) { LastError |= code; }
  // Everything the build took, given back.
  void ReleaseWorkBuffers();

  uint16_t BlocksPerZone = 0;
  uint32_t Capacity = 0;
  uint32_t LastError = PF_ERROR_NONE;
  uint32_t BadColumnTableValid = 0;
  uint32_t EraseFailWord = 0;
  std::array<uint8_t, 8> EccSettings{};  // per CE, as the host returned it
  uint8_t EccSetting = 0;
  uint16_t LargestBadColumnCount = 0;
  // How many CE groups the tables interleave over (each of CE count / factor CEs); set by the
  // defect table load, 0 until then.
  uint8_t InterleaveFactor = 0;

  std::array<CeBuffers, PREFORMAT_MAX_CES> Ces;
  std::array<std::vector<uint8_t>, PREFORMAT_MAX_PAGE_GROUPS> GroupBuffers;
  std::vector<uint8_t> Buffer65544;
  std::vector<uint8_t> Buffer1114112;
  std::vector<uint8_t> CapacityArea;
  std::vector<uint8_t> Record24;
  std::vector<uint8_t> PageData;  // pageSize x numberOfPlanes
  std::array<std::vector<uint8_t>, 2> SpareBuffers;
  std::vector<uint8_t> BlockPages;     // CE count x pagesPerBlock x pageSize
  std::vector<uint8_t> BlockPageInfo;  // CE count x pagesPerBlock x kPageInfoBytes
  // The older defect table layout's SLC tables: sized by the load to what it needs, only when a
  // CE's table takes that path.
  std::vector<uint8_t> SlcTableArea;

  const PreformatLogHolder* LogObject = nullptr;
  PreFormatInfo* Info = nullptr;
  ReadNftlStateInfo* State = nullptr;
  PreformatEventFunction EventFunction = nullptr;
  void* EventContext = nullptr;
};

}  // namespace preformat
