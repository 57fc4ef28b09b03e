#pragma once

namespace brisa {

// The network layer's start and end. Nothing needs starting here: sends never raise the
// broken-pipe signal (they ask the system not to), so both only answer.
bool NET_InitializeWinSock();
void NET_Shutdown();

}  // namespace brisa
