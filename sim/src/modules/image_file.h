#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

// Writes `bytes` as the whole file at `path`, replacing what was there. False with the cause the
// system gave ("cannot write PATH: Permission denied") when it cannot be opened or written.
bool WriteImageFile(const std::string& path, std::span<const uint8_t> bytes, std::string* reason);

}  // namespace sim
