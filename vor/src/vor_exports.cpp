// The VOR exports: each looks its engine up by handle first, and no exception leaves.
#include <exception>
#include <memory>
#include <stdexcept>

#include "engine_handles.h"
#include "sort_analyzer.h"
#include "vor_api.h"

namespace {

using vor::CSortAnalyzer;

template <typename Body>
int WithEngine(VOR_HANDLE handle, int refused, Body body) {
  try {
    // The shared pointer is held until the body returns, so an engine that VORDestroy removes
    // meanwhile stays alive for this call.
    std::shared_ptr<CSortAnalyzer> engine = vor::Engines().Find(handle);
    if (!engine) return refused;
    // The body's own int becomes the export's result, so each caller picks a refused value its
    // success values can't equal: -1 beside counts and 0, or 0 beside 1.
    return body(*engine);
  } catch (const std::exception&) {
    return refused;
  }
}

// An index outside the clusters is refused like a null engine rather than read past the list.
template <typename Body>
int WithCluster(VOR_HANDLE engine, int index, Body body) {
  return WithEngine(engine, -1, [&](CSortAnalyzer& e) {
    // With two clusters, indexes 0 and 1 pass and 2 gives -1. The sign is tested first, so the
    // cast only sees values from zero up.
    if (index < 0 || static_cast<size_t>(index) >= e.clusters().size()) return -1;
    body(e.clusters()[static_cast<size_t>(index)]);
    return 0;
  });
}

}  // namespace

extern "C" {

VOR_EXPORT VOR_HANDLE VORInitialize(uint32_t total_blocks, uint32_t pages_per_block,
                                    uint32_t run_width, uint32_t cluster_mode, uint32_t mode_byte,
                                    uint32_t min_cluster_size, uint32_t min_good_pages,
                                    uint32_t run_rule, uint32_t group_page_kind, uint32_t mode_mask,
                                    uint32_t code_words_per_page, SortingLogEventFunction event,
                                    void* context) {
  vor::AnalyzerSettings s;
  s.total_blocks = total_blocks;
  s.pages_per_block = pages_per_block;
  s.run_width = run_width;
  s.cluster_mode = cluster_mode;
  // Only the low eight bits survive the cast: 0x102 arrives as 2. The run rule below is narrowed
  // in the same way.
  s.mode_byte = static_cast<uint8_t>(mode_byte);
  s.min_cluster_size = min_cluster_size;
  s.min_good_pages = min_good_pages;
  s.run_rule = static_cast<uint8_t>(run_rule);
  s.group_page_kind = group_page_kind;
  s.mode_mask = mode_mask;
  s.code_words_per_page = code_words_per_page;
  s.event = event;
  // Kept as a bare pointer; nothing here copies or frees what it points to, so the caller owns it.
  s.context = context;
  // No handle exists yet for WithEngine to look up, so this export catches for itself. The engine
  // is built before Add runs, and settings its constructor rejects leave nothing registered and
  // give a null handle.
  try {
    return vor::Engines().Add(std::make_shared<CSortAnalyzer>(s));
  } catch (const std::exception&) {
    return nullptr;
  }
}

VOR_EXPORT int VORInsertBlock(VOR_HANDLE engine, uint32_t block, const uint8_t* page_map,
                              const VorSectorRecord* sector, uint32_t plane_mode) {
  return WithEngine(engine, -1, [&](CSortAnalyzer& e) {
    e.InsertBlock(block, page_map, sector, static_cast<uint8_t>(plane_mode));
    // Zero says that the call ended without an exception, not that the block joined a cluster: a
    // block number past the unit also ends here.
    return 0;
  });
}

VOR_EXPORT int VORAnalyse(VOR_HANDLE engine, void* summary, uint8_t* output) {
  return WithEngine(engine, 0, [&](CSortAnalyzer& e) {
    e.Analyse(summary, output);
    return 1;
  });
}

VOR_EXPORT int VORAnalyse104(VOR_HANDLE engine, uint8_t* output, uint8_t* result, int* groups) {
  return WithEngine(engine, 0, [&](CSortAnalyzer& e) {
    // The one buffer is both first and third argument, so the capacity record and the groups'
    // sector records land in it at their own offsets.
    const int written = e.Analyse104(output, result, output);
    // Written after the analysis has returned, so a refused call leaves the caller's count
    // untouched.
    if (groups != nullptr) *groups = written;
    return 1;
  });
}

VOR_EXPORT int VORAnalyseSMT(VOR_HANDLE engine, VorSectorRecord* result) {
  return WithEngine(engine, 0, [&](CSortAnalyzer& e) {
    e.AnalyseSmt(result);
    return 1;
  });
}

VOR_EXPORT int VORGetClusterCount(VOR_HANDLE engine) {
  return WithEngine(engine, -1,
                    [&](CSortAnalyzer& e) { return static_cast<int>(e.clusters().size()); });
}

VOR_EXPORT int VORGetClusterPMT(VOR_HANDLE engine, int index, const uint8_t** map) {
  return WithCluster(engine, index, [&](const vor::VorCluster& c) {
    // Hands out the cluster's own storage, not a copy. It ends with the engine, so read it before
    // destroying the engine or changing its clusters.
    if (map != nullptr) *map = c.page_map.data();
  });
}

VOR_EXPORT int VORGetClusterBMT(VOR_HANDLE engine, int index, const uint8_t** map) {
  return WithCluster(engine, index, [&](const vor::VorCluster& c) {
    if (map != nullptr) *map = c.block_map.data();
  });
}

VOR_EXPORT int VORGetClusterSMTInfo(VOR_HANDLE engine, int index, const VorSectorRecord** record) {
  return WithCluster(engine, index, [&](const vor::VorCluster& c) {
    // This address lies inside the list element itself, so it goes stale as soon as that element
    // moves.
    if (record != nullptr) *record = &c.sector;
  });
}

VOR_EXPORT int VORGetClusterPlaneMode(VOR_HANDLE engine, int index, uint8_t* plane_mode) {
  return WithCluster(engine, index, [&](const vor::VorCluster& c) {
    if (plane_mode != nullptr) *plane_mode = c.plane_mode;
  });
}

VOR_EXPORT void VORAddCluster(void) {}

VOR_EXPORT int VORDestroy(VOR_HANDLE engine) {
  try {
    // Remove needs the handle, not the engine, so WithEngine is bypassed. A second call with the
    // same handle finds nothing and returns 0.
    return vor::Engines().Remove(engine) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // extern "C"
