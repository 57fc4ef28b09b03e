/*
 * Runs one table build from the caller's records to the finished tables. BuildNftl sets up the log
 * and host, runs a Flow and cleans up whatever the outcome. Flow::Run checks the records, takes
 * the buffers and loads the one-plane tables; AfterLoad derives the multi-plane tables, tries both
 * and picks the plane count; WriteTables then places and writes the system tables. The parts share
 * one BuildRun and the context, whose LastError ends the build as soon as a step sets it, so the
 * order of the steps matters.
 */
#include "build/build_flow.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "build/state_byte_order.h"

namespace preformat {

namespace {

// The page data buffer must carry each of the build's own structures (the last two are the
// defect table descriptor's sectors and must be exactly one sector).
constexpr std::array<size_t, 9> kStructureBytes = {32, 5632, 5776, 1936, 524, 2048, 8192, 512, 512};
constexpr size_t kSectorBytes = 512;
// The largest geometry the build takes: beyond it the per-CE block buffer alone would not fit a
// 32-bit process.
constexpr uint16_t kMaxPageSize = 32768;
// With the largest page this gives 32768 * 4096 = 134217728 bytes, 128 MiB of BlockPages for each
// CE.
constexpr uint16_t kMaxPagesPerBlock = 4096;
// How much of GroupBuffers[0] is put back after the trials; that buffer must be at least this
// long, since the copies do not check it.
constexpr size_t kSavedGroupBufferBytes = 64 * 1024;
constexpr size_t kMappingDumpBytes = 200;

// Replaces the buffer's contents with `bytes` copies of `fill`. Running out of memory becomes
// false, so the caller can log which allocation stage failed.
bool Take(std::vector<uint8_t>& buffer, size_t bytes, uint8_t fill = 0) {
  try {
    buffer.assign(bytes, fill);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Null instead of an exception when memory runs out. With an argument it also serves to copy an
// existing image.
template <typename T, typename... Args>
std::unique_ptr<T> TakeObject(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// What the build saves around the trial placements, which mark the tables they work on.
struct TrialSave {
  // The one-plane image is kept whole; of the multi-plane image only the bad block bitmaps and the
  // SLC part are kept, so other fields keep what the trial wrote.
  std::unique_ptr<TableImage> image1p;
  std::array<std::array<uint8_t, TableImage::kBitmapBytes>, PREFORMAT_MAX_CES> bitmaps2p;
  std::array<TableImage::Slc, PREFORMAT_MAX_CES> slc2p;
  std::vector<uint8_t> groupBuffer0;
};

class Flow {
 public:
  Flow(CPreformatContext& context, PreFormatInfo& info, ReadNftlStateInfo& state, BuildSteps& steps,
       BuildLog& log, HostEvents& host)
      : context_(context), info_(info), steps_(steps), run_(context, info, state, log, host) {}

  int Run();

 private:
  // Returns 0 so that a caller can log, set the code and leave in one statement.
  int Fail(uint32_t code, const char* message) {
    run_.log.Detail("%s", message);
    context_.SetError(code);
    return 0;
  }
  // A step may set an error and still return true, so this is tested beside the steps' results.
  bool Ended() const { return context_.LastError != PF_ERROR_NONE; }

  bool CheckRecords();
  bool TakeCeBuffers();
  bool CheckStructureSizes();
  bool TakePageBuffers();
  int AfterLoad();
  int WriteTables(int planes);
  void LogCalculatedBlocks(int planes);

  CPreformatContext& context_;
  PreFormatInfo& info_;
  BuildSteps& steps_;
  BuildRun run_;
};

// Refuses records the later code could not index or size buffers by. It runs before any buffer is
// sized from them, and sets the error code itself.
bool Flow::CheckRecords() {
  if ((info_.structureVersion != PREFORMAT_INFO_VERSION &&
       info_.structureVersion != PREFORMAT_INFO_VERSION_B) ||
      info_.structureLength != PREFORMAT_INFO_SIZE) {
    Fail(PF_ERROR_STRUCTURE, "Structure version & structure length fail.");
    return false;
  }
  // Counts the buffers and the state record cannot carry are refused here, before anything is
  // written past them.
  const int ces = info_.IDBTAddress.numberOfDevices;
  // The count indexes context_.Ces and the state's idbtBlock and idbtPage arrays.
  if (ces < 1 || ces > PREFORMAT_MAX_CES) {
    run_.log.Detail("IDBTAddress.numberOfDevices = %d: the build holds 1 to %d CEs", ces,
                    PREFORMAT_MAX_CES);
    context_.SetError(PF_ERROR_STRUCTURE);
    return false;
  }
  if (info_.numberOfChannels == 0) {
    run_.log.Detail("numberOfChannels = 0: no channel to place a CE on");
    context_.SetError(PF_ERROR_STRUCTURE);
    return false;
  }
  // A count of 3 passes here; Run lowers it to 2 before anything is sized by it.
  if (info_.numberOfPlanes < 1 || info_.numberOfPlanes > 4) {
    run_.log.Detail("numberOfPlanes = %d: the build takes 1, 2 or 4 planes", info_.numberOfPlanes);
    context_.SetError(PF_ERROR_STRUCTURE);
    return false;
  }
  if (info_.pageSize == 0 || info_.pageSize % kSectorBytes != 0 || info_.pageSize > kMaxPageSize ||
      info_.pagesPerBlock == 0 || info_.pagesPerBlock > kMaxPagesPerBlock) {
    run_.log.Detail(
        "pageSize = %d, pagesPerBlock = %d: the build takes pages of 512 to %d bytes "
        "in 512-byte steps and 1 to %d pages per block",
        info_.pageSize, info_.pagesPerBlock, kMaxPageSize, kMaxPagesPerBlock);
    context_.SetError(PF_ERROR_STRUCTURE);
    return false;
  }
  return true;
}

// Takes the group and per-CE buffers and copies each CE's defect table address into the caller's
// state. Take stands before `&& taken`, so a failure does not stop the remaining attempts and the
// result is false if one of them failed.
bool Flow::TakeCeBuffers() {
  bool taken = true;
  for (auto& buffer : context_.GroupBuffers)
    taken = Take(buffer, CPreformatContext::kGroupBufferBytes) && taken;
  for (int n = 0; n < run_.CeCount(); ++n) {
    run_.callerState.idbtBlock[n] = info_.IDBTAddress.entry[n].block;
    run_.callerState.idbtPage[n] = info_.IDBTAddress.entry[n].page;
    CPreformatContext::CeBuffers& ce = context_.Ces[n];
    taken = Take(ce.eraseFailList, CPreformatContext::kEraseFailListBytes) && taken;
    taken = Take(ce.headerCopy, CPreformatContext::kHeaderCopyBytes) && taken;
    taken = Take(ce.descriptor.sideBuffer, kSectorBytes) && taken;
    // These two buffers belong to the context and not to a CE, so they are taken once, on the
    // first pass.
    if (n == 0) {
      taken = Take(context_.Buffer65544, CPreformatContext::kBuffer65544Bytes) && taken;
      taken = Take(context_.Buffer1114112, CPreformatContext::kBuffer1114112Bytes) && taken;
    }
  }
  return taken;
}

bool Flow::CheckStructureSizes() {
  run_.log.Heading("[ DataStructureCheck ]\n");
  // The largest structure is 8192 bytes, so 4096-byte pages pass with two planes (8192) but fail
  // with one (4096).
  const size_t data_bytes = size_t{info_.pageSize} * info_.numberOfPlanes;
  for (size_t bytes : kStructureBytes) {
    if (bytes > data_bytes) {
      run_.log.Detail("system buffer length are bigger than Data buffer.");
      return false;
    }
  }
  if (kStructureBytes[7] != kSectorBytes || kStructureBytes[8] != kSectorBytes) {
    run_.log.Detail("IDBT descriptor length aren't equal to size of one sector.");
    return false;
  }
  return true;
}

// Sizes the page buffers from the checked geometry. For example, 2 CEs with 256 pages of 8192
// bytes need 2 * 256 * 8192 = 4194304 bytes in BlockPages.
bool Flow::TakePageBuffers() {
  const size_t ces = static_cast<size_t>(run_.CeCount());
  bool taken = Take(context_.PageData, size_t{info_.pageSize} * info_.numberOfPlanes);
  for (auto& spare : context_.SpareBuffers)
    taken = Take(spare, CPreformatContext::kSpareBytes) && taken;
  taken = Take(context_.BlockPages, ces * info_.pagesPerBlock * info_.pageSize) && taken;
  taken =
      Take(context_.BlockPageInfo, ces * info_.pagesPerBlock * CPreformatContext::kPageInfoBytes) &&
      taken;
  return taken;
}

int Flow::Run() {
  // Steps 1 and 2: the images, the state copies and the small record; the records and the log.
  run_.image1p = TakeObject<TableImage>();
  run_.image2p = TakeObject<TableImage>();
  run_.imageFinal = TakeObject<TableImage>();
  if (!run_.image1p || !run_.image2p || !run_.imageFinal ||
      !Take(context_.Record24, CPreformatContext::kRecord24Bytes)) {
    return Fail(PF_ERROR_MEMORY, "Memory allocate 1 fail:");
  }
  // These point into the caller's record and the run's state; BuildNftl clears both pointers
  // before it returns.
  context_.Info = &info_;
  context_.State = &run_.callerState;
  context_.BlocksPerZone = info_.blocksPerZone;
  context_.LogObject = info_.logObject;

  if (!CheckRecords()) return 0;
  // Must come before CheckStructureSizes and TakePageBuffers, which multiply the page size by this
  // count.
  if (info_.numberOfPlanes == 3) info_.numberOfPlanes = 2;
  if (!TakeCeBuffers()) return Fail(PF_ERROR_MEMORY, "Memory allocate 2 fail:");
  if (!CheckStructureSizes()) return Fail(PF_ERROR_MEMORY, "DataStructureCheck fail:");

  run_.log.Detail("Slc  Blocks Per PG   = %d", info_.slcBlocksPerPG);
  run_.log.Detail("Free Blocks Per PG   = %d \n", info_.freeBlocksPerPG);
  if (!TakePageBuffers()) return Fail(PF_ERROR_MEMORY, "Memory allocate 3 fail:");

  context_.Capacity = 0xFFFFFFFFu;
  context_.EraseFailWord = info_.eraseFailWord;
  // Set before the two state copies are made below, so that state1p and state2p carry the same
  // counts.
  run_.callerState.numberOfDevices = info_.IDBTAddress.numberOfDevices;
  run_.callerState.numberOfChannels = info_.numberOfChannels;
  run_.callerState.numberOfBanks = info_.numberOfBanks;

  run_.log.Heading(
      "------------------------[  Pre-Format flow Starting  ]------------------------\n");
  run_.log.Heading("[ Load1pIDBT ]\n");
  run_.image1p->Reset();
  run_.image2p->Reset();
  run_.imageFinal->Reset();
  run_.state1p = run_.callerState;
  run_.state2p = run_.callerState;
  if (!steps_.LoadOnePlaneTables(run_)) {
    run_.log.Detail("[ Loading 1p IDBT table failed ]");
    if (!Ended()) {
      // The load fails without a code only when it could not get its buffers.
      run_.log.Detail("< Failed > - the defect table load ran out of memory");
      context_.SetError(PF_ERROR_MEMORY);
    }
    return 0;
  }
  if (Ended()) return 0;
  return AfterLoad();
}

// Turns the loaded one-plane tables into the final image: derive the multi-plane tables, try both
// placements, let the capacity step choose, undo the trial marks and keep the chosen image.
int Flow::AfterLoad() {
  run_.log.Heading("[ Check Mapping Table ]\n");
  if (run_.state1p.numberOfPBD == 1) {
    steps_.CheckMappingTable(run_);
    if (Ended()) return 0;
  }
  // Copied after the mapping check so that what the check changed in state1p reaches the
  // multi-plane state too.
  run_.state2p = run_.state1p;
  run_.log.Heading("[ Generate2pIDBT ]\n");
  steps_.GenerateMultiPlaneTables(run_);
  if (Ended()) return 0;
  run_.log.Heading("[ UniformSetting ]\n");
  if (!steps_.UniformSetting(run_) || Ended()) {
    return Fail(PF_ERROR_UNIFORM_SETTING, "Uniforming Setting failed \n");
  }
  // The caller's state follows the multi-plane tables from here on; it is replaced by state1p
  // below if one plane is chosen.
  run_.callerState = run_.state2p;

  // The trial placements mark the tables they try; what they mark is put back after the
  // capacity step.
  TrialSave save;
  save.image1p = TakeObject<TableImage>(*run_.image1p);
  if (!save.image1p || !Take(save.groupBuffer0, kSavedGroupBufferBytes)) {
    return Fail(PF_ERROR_MEMORY, "< Failed > - no memory to save the tables around the trial");
  }
  // Covers all the slots and not just the CEs in use, and the restore loop below does the same.
  for (int n = 0; n < PREFORMAT_MAX_CES; ++n) {
    save.bitmaps2p[n] = run_.image2p->ce[n].badBlockBitmap;
    save.slc2p[n] = run_.image2p->ce[n].slc;
  }
  std::copy_n(context_.GroupBuffers[0].begin(), kSavedGroupBufferBytes, save.groupBuffer0.begin());

  const int working_planes = info_.forceOnePlane != 0 ? 1 : info_.numberOfPlanes;
  // A failed trial does not end the build by itself: it leads to a dump in supervisor mode, and
  // the error code alone stops the flow.
  if (!steps_.TrialAllocateSystemBlocks(run_, *run_.image2p, working_planes) &&
      run_.log.SupervisorMode()) {
    run_.log.Detail("PG0 Block Mapping table:");
    run_.log.Table(run_.image2p->ce[0].blockMapping[0].data(), kMappingDumpBytes);
  }
  if (Ended()) return 0;
  steps_.TrialAllocateSystemBlocks(run_, *run_.image1p, 1);
  if (Ended()) return 0;

  if (!Take(context_.CapacityArea, CPreformatContext::kCapacityAreaBytes)) {
    return Fail(PF_ERROR_MEMORY, "< Failed > - no memory for the capacity work area");
  }
  run_.log.Heading("[ Smart calculate capacity ]\n");
  run_.log.Heading("[ CalculateCapacity ]\n");
  int chosen = 0;
  if (!steps_.CalculateCapacity(run_, &chosen) || Ended()) {
    return Fail(PF_ERROR_RETURN_CAPACITY, "< Failed > - CalculateCapacity failed");
  }
  // Later code uses the count as a divisor of blocks into groups and narrows it to a byte, so
  // other values stop here.
  if (chosen != 1 && chosen != 2 && chosen != 4) {
    run_.log.Detail("< Failed > - the capacity step chose %d planes", chosen);
    context_.SetError(PF_ERROR_RETURN_CAPACITY);
    return 0;
  }
  info_.numberOfPlanes = static_cast<uint8_t>(chosen);
  // The record keeps the chosen count while `planes` is the one worked with. If 2 is chosen and
  // forceOnePlane is set, AutoSwitch gets (2, 1) and numberOfPlanes becomes 1 afterwards.
  const int planes = info_.forceOnePlane != 0 ? 1 : chosen;
  run_.log.Detail("_pPreFormatInfo->numberOfPlanes =%d \n ", info_.numberOfPlanes);

  *run_.image1p = *save.image1p;
  for (int n = 0; n < PREFORMAT_MAX_CES; ++n) {
    run_.image2p->ce[n].badBlockBitmap = save.bitmaps2p[n];
    // Moved and not copied, since the saved parts are not needed again.
    run_.image2p->ce[n].slc = std::move(save.slc2p[n]);
  }
  std::copy(save.groupBuffer0.begin(), save.groupBuffer0.end(), context_.GroupBuffers[0].begin());
  // Must follow the restore above, or the final image would carry the trial's marks.
  if (planes == 1) {
    run_.imageFinal = std::move(run_.image1p);
    run_.callerState = run_.state1p;
  } else {
    run_.imageFinal = std::move(run_.image2p);
  }
  // One of the two is already empty after the move; the other is freed here. From this point steps
  // can use imageFinal alone.
  run_.image1p.reset();
  run_.image2p.reset();
  // Frees the saved image and group buffer before the tables are written.
  save = TrialSave{};

  run_.log.Heading("[ AutoSwitch ]\n");
  if (!run_.host.AutoSwitch(info_.numberOfPlanes, static_cast<uint8_t>(planes))) {
    return Fail(PF_ERROR_AUTO_SWITCH, "AutoSwitch failed");
  }
  info_.numberOfPlanes = static_cast<uint8_t>(planes);
  return WriteTables(planes);
}

// Runs the steps that mark, place and write, each under its own error code. Only after the last
// one does the caller's state change byte order.
int Flow::WriteTables(int planes) {
  if (info_.returnEraseFailMap != 0) {
    run_.log.Heading("[ ReturnErsFailMap ]\n");
    if (!steps_.MarkEraseFailBlocks(run_) || Ended()) {
      return Fail(PF_ERROR_ERASE_FAIL_MAP, "Marking erase fail block IDBT table failed");
    }
    run_.log.Detail("Return erase fail block < TLC only >");
  }
  // The result is not looked at; an error code is what ends the build here.
  steps_.ApplyDebugMarks(run_);
  if (Ended()) return 0;
  if (info_.multiPageGroup != 0) {
    if (!steps_.PrepareSlcGroups(run_) || Ended()) {
      return Fail(PF_ERROR_GROUP_A_MAP, "Generate pg0 groupa map failed");
    }
  }
  // Comes after the erase-fail, debug and SLC steps, so the placement sees the marks they leave in
  // the final image.
  if (!steps_.AllocateSystemBlocks(run_) || Ended()) {
    return Fail(PF_ERROR_SYSTEM_BLOCKS, "Allocate system blocks failed");
  }
  if (!steps_.ReturnCapacity(run_) || Ended()) {
    return Fail(PF_ERROR_RETURN_CAPACITY, "ReturnCapacity failed");
  }
  if (info_.isTlc != 0 && info_.multiPageGroup != 0) {
    if (!steps_.EraseSlcBlocks(run_) || Ended()) {
      return Fail(PF_ERROR_SYSTEM_BLOCKS, "EraseSlcBlkTable failed");
    }
  }
  run_.log.Heading("[ GeneratePG0ShortMap ]\n");
  // Has to precede the seed table sent in kByShortMap order and the table steps after it, which
  // rely on the short map.
  if (!steps_.GenerateShortMap(run_) || Ended()) {
    return Fail(PF_ERROR_GROUP_A_MAP, "Generate pg0 groupa map failed");
  }
  run_.log.Heading("[ SetScrambleSeedTable ]\n");
  if (!steps_.SendSeedTable(run_, BuildSteps::SeedOrder::kStored) || Ended()) {
    return Fail(PF_ERROR_SEED_TABLE, "Set New Scramble Seed Table failed");
  }
  // CE 0's descriptor decides for all CEs.
  if (!context_.Ces[0].descriptor.pmtInfoInIdbt) {
    run_.log.Heading("[ BuildPMTInfo ]\n");
    if (!steps_.BuildPmtInfo(run_) || Ended()) {
      return Fail(PF_ERROR_PMT_INFO, "Building PMTinfo failed");
    }
  }
  if (info_.scrambleRemap != 0) {
    run_.log.Heading("[ SetScrambleSeedTable ]\n");
    if (!steps_.SendSeedTable(run_, BuildSteps::SeedOrder::kByShortMap) || Ended()) {
      return Fail(PF_ERROR_SEED_TABLE, "Set New Scramble Seed Table failed");
    }
  }
  run_.log.Heading("[ BuildLDBT ]\n");
  if (!steps_.BuildLdbt(run_) || Ended()) return Fail(PF_ERROR_LDBT, "Building LDBT failed");
  if (!steps_.BuildL2pBlocks(run_) || Ended()) {
    return Fail(PF_ERROR_L2P_BLOCK, "Building L2PBlk failed");
  }
  run_.log.Heading("[ BuildPGTBlk ]\n");
  if (!steps_.BuildPgtBlocks(run_) || Ended()) {
    return Fail(PF_ERROR_PGT_BLOCK, "PFBuilding PGTBlk failed");
  }
  run_.log.Heading("[ SetScrambleSeedTable ( Logical ) ]\n");
  // Sent once more in stored order, so that this order is the last one sent even when
  // scrambleRemap had the table sent by the short map.
  if (!steps_.SendSeedTable(run_, BuildSteps::SeedOrder::kStored) || Ended()) {
    return Fail(PF_ERROR_SEED_TABLE, "Set New Scramble Seed Table failed");
  }
  if (run_.log.EngineerOrSupervisor()) LogCalculatedBlocks(planes);

  // Kept after the last step and the block log, because the steps read this record in the host's
  // order. A build that fails earlier leaves it unconverted.
  ConvertStateToBigEndian(run_.callerState);
  if (run_.log.SupervisorMode()) {
    run_.log.Detail("[ _pReadNftlStateInfo ] ");
    run_.log.Table(&run_.callerState, sizeof run_.callerState);
  }
  run_.log.Heading("[ Pre-Format Done ]\n ");
  return 1;
}

// Logs two figures per CE: first the blocks the CE has, then those in groups without a bad block.
// With 2 planes and 1000 blocks, 10 bad blocks in 10 different pairs leave 490 groups, so 980 is
// logged.
void Flow::LogCalculatedBlocks(int planes) {
  for (int n = 0; n < run_.CeCount(); ++n) {
    const uint32_t blocks =
        std::min<uint32_t>(context_.Ces[n].descriptor.blockCount, TableImage::kBitmapBytes * 8);
    const auto& bitmap = run_.imageFinal->ce[n].badBlockBitmap;
    uint32_t good_groups = 0;
    // A last group that is not complete is left out: 5 blocks with 2 planes give groups at 0 and
    // 2, since 4 + 2 exceeds 5.
    for (uint32_t first = 0; first + planes <= blocks; first += planes) {
      bool good = true;
      for (uint32_t b = first; b < first + planes; ++b) {
        // A set bit means a bad block, lowest bit first: block 10 is bit 2 of byte 1.
        if (bitmap[b / 8] & (1u << (b % 8))) good = false;
      }
      if (good) ++good_groups;
    }
    run_.log.Detail("\n [ CE%d ] calculated blocks : %d \n", n, static_cast<int>(blocks));
    run_.log.Detail("\n [ CE%d ] calculated blocks : %d \n", n,
                    static_cast<int>(good_groups * planes));
  }
}

}  // namespace

// Exceptions derived from std::exception end here as a result of 0, and the cleanup at the bottom
// runs for success and failure alike.
int BuildNftl(CPreformatContext& context, PreFormatInfo* info, ReadNftlStateInfo* state,
              BuildSteps& steps) {
  // Cleared first, since a code left from an earlier build would make Ended() true at once.
  context.LastError = PF_ERROR_NONE;
  BuildLog log;
  // Attached before the null checks so that a missing state record can still be logged.
  if (info != nullptr) log.Attach(info->logObject);
  int result = 0;
  try {
    if (info == nullptr || state == nullptr) {
      log.Detail("Memory allocate 1 fail:");
      context.SetError(PF_ERROR_MEMORY);
    } else {
      HostEvents host(context.EventFunction, context.EventContext, *info, log);
      Flow flow(context, *info, *state, steps, log, host);
      result = flow.Run();
    }
  } catch (const std::bad_alloc&) {
    log.Detail("< Failed > - out of memory");
    context.SetError(PF_ERROR_MEMORY);
    result = 0;
  } catch (const std::exception& e) {
    // Sets no code of its own: one set by a step stays, otherwise the check at the end supplies
    // PF_ERROR_MEMORY.
    log.Detail("< Failed > - %s", e.what());
    result = 0;
  }
  // The Flow and its images are already destroyed here, so nothing still uses the buffers being
  // released.
  context.ReleaseWorkBuffers();
  context.Info = nullptr;
  context.State = nullptr;
  // A failure always leaves a code: the host's texts show nothing for 0.
  if (result == 0 && context.LastError == PF_ERROR_NONE) context.SetError(PF_ERROR_MEMORY);
  return result;
}

}  // namespace preformat
