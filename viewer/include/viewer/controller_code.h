#pragma once

// The controller models the viewer reads records from, as told by the inquiry text.
namespace viewer {

enum ControllerCode : int {
  kCodeNone = 0,
  kCodeE210Downgrade = 101,  // E210 with 'D' or 'E' after its model code
  kCodeE210 = 102,
  kCodeE260 = 103,
  kCodeE230 = 104,
  kCodeE260En = 105,
  kCodeE270 = 111,
  kCodeE170 = 113,
};

}  // namespace viewer
