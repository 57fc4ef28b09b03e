/*
 * Network setup and shutdown need no work here; setup reports success.
 */
#include "brisa/net.h"

namespace brisa {

bool NET_InitializeWinSock() {
  return true;
}

void NET_Shutdown() {}

}  // namespace brisa
