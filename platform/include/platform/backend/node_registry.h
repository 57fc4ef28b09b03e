#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/usb_topology.h"

namespace platform {

// Gives each device a node id for as long as the backend lives: a device keeps its id while it
// stays where it is (its key), and an id is never given to another device.
class NodeRegistry {
 public:
  DevNode IdOf(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto [it, added] = ids_.try_emplace(key, next_);
    if (added) keys_.emplace(next_++, key);
    return it->second;
  }
  // The key of an id handed out before; false for an id never given.
  bool KeyOf(DevNode id, std::string* key) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(id);
    if (it == keys_.end()) return false;
    *key = it->second;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  DevNode next_ = 1;
  std::map<std::string, DevNode> ids_;
  std::map<DevNode, std::string> keys_;
};

}  // namespace platform
