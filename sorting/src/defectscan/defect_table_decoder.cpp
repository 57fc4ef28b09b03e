/*
 * Opens a shared object at run time, finds one entry point in it, and keeps handle and entry
 * together in an object that closes the library when destroyed. Load must succeed before Decode
 * can run; Decode may then be called repeatedly with buffers the caller owns. The default folder
 * is derived from the module holding this code, not from the working directory.
 */
#include "defectscan/defect_table_decoder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/file_version.h"

namespace sorting {

std::unique_ptr<DefectTableDecoder> DefectTableDecoder::Load(const std::string& folder,
                                                             std::string* error) {
  const std::filesystem::path path = std::filesystem::path(folder) / kFileName;
  std::error_code code;
  // An empty folder is refused because the path would then be relative to the working directory.
  // The error_code overload keeps a failing file lookup from throwing.
  if (folder.empty() || !std::filesystem::is_regular_file(path, code)) {
    *error = "no decoder \"" + path.string() + "\"";
    return nullptr;
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    *error = "decoder \"" + path.string() + "\" does not load: " + (why ? why : "unknown");
    return nullptr;
  }
  const std::string entry_name = ElfEntryName(kEntryName);
  void* entry = dlsym(library, entry_name.c_str());
  if (entry == nullptr) {
    // No object owns the handle yet, so it has to be closed by hand here.
    dlclose(library);
    *error = "decoder \"" + path.string() + "\" has no entry " + entry_name;
    return nullptr;
  }
  return std::unique_ptr<DefectTableDecoder>(
      new DefectTableDecoder(library, reinterpret_cast<DefectTableDecodeFunction>(entry)));
}

DefectTableDecoder::~DefectTableDecoder() {
  dlclose(library_);
}

bool DefectTableDecoder::Decode(std::vector<uint8_t>* page, std::vector<uint8_t>* block_map,
                                std::vector<uint8_t>* scratch) const {
  std::fill(block_map->begin(), block_map->end(), uint8_t{0});
  // The scratch length passed is that of `block_map`, so `scratch` must be at least that long.
  const uint32_t result = entry_(page->data(), static_cast<uint32_t>(page->size()),
                                 block_map->data(), static_cast<uint32_t>(block_map->size()),
                                 scratch->data(), static_cast<uint32_t>(block_map->size()));
  // Just the low byte of the result counts: 0x100 reads as false.
  return (result & 0xFF) != 0;
}

std::string DefaultDefectDecoderFolder() {
  const std::string module =
      platform::ModuleFilePath(reinterpret_cast<const void*>(&DefaultDefectDecoderFolder));
  if (module.empty()) return {};
  return (std::filesystem::path(module).parent_path() / DefectTableDecoder::kFolderName).string();
}

std::string ElfEntryName(const std::string& decorated) {
  const size_t at = decorated.rfind('@');
  if (at == std::string::npos || at + 1 == decorated.size()) return decorated;
  // "_DecodeVELDRATable@24" becomes "_DecodeVELDRATable", while "name@2x" is returned unchanged.
  const bool digits =
      std::all_of(decorated.begin() + static_cast<std::ptrdiff_t>(at + 1), decorated.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  return digits ? decorated.substr(0, at) : decorated;
}

}  // namespace sorting
