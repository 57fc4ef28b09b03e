#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "defectscan/defect_decoder_abi.h"

namespace sorting {

// A drive maker's decoder of the defect tables it writes into its flash, loaded at run time from
// a shared object (whatever the file's extension) and released when the object goes.
class DefectTableDecoder {
 public:
  static constexpr const char* kFolderName = "IDBTLibrary";
  static constexpr const char* kFileName = "VELDRA ECC.dll";
  static constexpr const char* kEntryName = "_DecodeVELDRATable@24";

  // Loads `kFileName` from `folder`; null with `*error` naming the cause (no file, the object
  // does not load, no entry).
  static std::unique_ptr<DefectTableDecoder> Load(const std::string& folder, std::string* error);
  ~DefectTableDecoder();
  DefectTableDecoder(const DefectTableDecoder&) = delete;
  DefectTableDecoder& operator=(const DefectTableDecoder&) = delete;

  // Decodes one page (already inverted; the decoder may change it): true when it held a table,
  // whose bad blocks are then the bytes of `block_map` that are 1. `block_map` is cleared first
  // and keeps its size (the blocks of the die); `scratch` is the decoder's.
  bool Decode(std::vector<uint8_t>* page, std::vector<uint8_t>* block_map,
              std::vector<uint8_t>* scratch) const;

 private:
  DefectTableDecoder(void* library, DefectTableDecodeFunction entry)
      : library_(library), entry_(entry) {}
  void* library_;
  DefectTableDecodeFunction entry_;
};

// The folder "IDBTLibrary" in the directory of the library (or program) this code is linked
// into; empty when that directory cannot be found.
std::string DefaultDefectDecoderFolder();

// The name an ELF object exports the entry under. ELF reserves '@' for symbol versions, so a
// shared object cannot carry the decorated name; the decoration ("@24", the argument bytes of the
// standard call) lives in the entry's type instead.
std::string ElfEntryName(const std::string& decorated);

}  // namespace sorting
