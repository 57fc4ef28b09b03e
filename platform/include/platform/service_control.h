#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/api.h"

// Services as the service control manager keeps them: one key per service below
// HKLM "SYSTEM\CurrentControlSet\Services" in the key store (key_store.h), holding "DisplayName",
// "Type", "Start", "ErrorControl", "ImagePath" and "Group". On this platform a service is only that
// key: creating, starting or deleting one loads, runs or stops nothing on the host.
namespace platform {

inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

inline constexpr uint32_t kServiceKernelDriver = 1;
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceErrorNormal = 1;

struct ServiceConfig {
  std::string display_name;
  uint32_t type = kServiceKernelDriver;
  uint32_t start = kServiceDemandStart;
  uint32_t error_control = kServiceErrorNormal;
  std::string binary_path;
  std::string load_order_group;
  bool operator==(const ServiceConfig&) const = default;
};

// A service exists when its key holds a "Type" value.
PLATFORM_API bool ServiceExists(std::string_view name);
// False with kServiceExists when the service is there already.
PLATFORM_API bool CreateService(std::string_view name, const ServiceConfig& config);
// Removes the service's key; false with kServiceDoesNotExist when there is no such service.
PLATFORM_API bool DeleteService(std::string_view name);
PLATFORM_API std::optional<ServiceConfig> QueryServiceConfig(std::string_view name);

namespace error {
inline constexpr uint32_t kServiceDoesNotExist = 1060;
inline constexpr uint32_t kServiceExists = 1073;
}  // namespace error

}  // namespace platform
