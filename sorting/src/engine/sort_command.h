#pragma once

#include <cstdint>

#include "sort_api.h"

namespace sorting {

// The sorting engine's wrapper over the sorting command set: one command context on bus 0 with a
// 30-second time-out, the engine's drive handle passed with every command. Every method returns
// the command's result (true = success). Virtual so that a test can stand in for the drive where
// the simulator cannot show a fault.
class CSortCommand {
 public:
  static constexpr uint32_t kTimeoutSeconds = 30;

  enum class Ready { kReady, kBusy, kFailed };

  CSortCommand();
  virtual ~CSortCommand();
  CSortCommand(const CSortCommand&) = delete;
  CSortCommand& operator=(const CSortCommand&) = delete;

  // False when the context could not be made.
  bool valid() const { return context_ != nullptr; }

  virtual bool SetFunctionSelector(uint8_t selector);
  virtual bool FlashPowerCtrl(HANDLE device, int value);
  virtual bool SetFeature(HANDLE device, int a, int b, uint32_t c);
  virtual bool GetParameter(HANDLE device, void* data, uint32_t length);
  virtual bool SetParameter(HANDLE device, const void* data, uint32_t length);
  virtual bool SetPattern(HANDLE device, int unit, const void* data, uint32_t length);
  virtual bool SetTable(HANDLE device, int unit, int kind, int value, const void* data,
                        uint32_t length);
  virtual bool SortingOperation(HANDLE device, int unit, int flags, int options, int operation,
                                int die, int count, int start_block, void* data, uint32_t length);
  virtual bool GetResult(HANDLE device, int index, void* data, uint32_t length);
  // Enters (0x80) or leaves (0x10) the bad-column mode; the flag byte is the command's second
  // argument.
  virtual bool SortingOperationBadColumn(HANDLE device, int unit, int flag);
  // Reads one raw page (data and spare) of one unit: `sectors` 512-byte units into `data`.
  virtual bool FullReadOperation(HANDLE device, int unit, int flags, int block, int page,
                                 int sectors, void* data, uint32_t length);
  // Starts the initial-defect scan of one unit (`unit` is channel + 16 x bank) over `blocks`
  // blocks from `first_block`, reading `pages` pages of the page index; no data moves.
  virtual bool ScanInitDefect(HANDLE device, int unit, int first_block, int pages, int blocks,
                              int flags, int value);
  // Sends one plane's bad-column table: `unit` is channel + 16 x bank.
  virtual bool SetBadColumn(HANDLE device, int unit, int value, int plane, const void* data,
                            uint32_t length);
  // The ready check, told apart from a failed command by the command's own transport result;
  // `reply` holds the 4-byte reply (byte 0 first) when the check answered.
  virtual Ready CheckReady(HANDLE device, uint32_t* reply);

 private:
  CSortContext* context_;
};

}  // namespace sorting
