#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/usb_topology.h"

// The device-node utilities work on one snapshot of the process's topology per call.
namespace station::tree {

// False when the topology cannot be read now.
bool Take(platform::DeviceTree& tree);

const platform::DeviceNode* Find(const platform::DeviceTree& tree, platform::DevNode node);
platform::DevNode FirstChild(const platform::DeviceTree& tree, platform::DevNode node);
platform::DevNode NextSibling(const platform::DeviceTree& tree, platform::DevNode node);
// A class's members as a set enumerates them: indexes 0 to 126.
std::vector<const platform::DeviceNode*> SetMembers(const platform::DeviceTree& tree,
                                                    platform::DeviceClass device_class);
// Upper case with every '\' turned into '#'.
std::string PathForm(std::string_view id);
std::string Upper(std::string_view text);

}  // namespace station::tree
