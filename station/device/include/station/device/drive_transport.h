#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk_controls.h"
#include "platform/hub_request.h"
#include "platform/usb_node_records.h"
#include "win_types.h"

namespace station {

// How a command block reaches the drive. Not stored: it follows from the port index and the
// buffered-route flag of the transport.
enum class TransportRoute : uint8_t {
  kDirectPassThrough,    // SCSI pass-through on the drive's handle, on the caller's buffer
  kBufferedPassThrough,  // SCSI pass-through through the transport's own copy of the data
  kHubDescriptorTunnel   // descriptor requests on the drive's hub, two bytes at a time
};

// The port index of a transport that does not reach its drive through a hub port.
inline constexpr uint32_t kNoPortIndex = 0xFFFFFFFF;

// Pass-through limits and defaults.
inline constexpr uint32_t kMaxBufferedTransfer = 0x20000;
inline constexpr uint32_t kDefaultDataInTimeout = 20;    // seconds
inline constexpr uint32_t kDefaultDataOutTimeout = 100;  // seconds
inline constexpr uint32_t kPassThroughAttempts = 100;

// The hub descriptor tunnel: request values, limits and the device's busy marker.
inline constexpr uint32_t kMaxTunnelData = 512;
inline constexpr uint16_t kTunnelCommandPhase = 0xFC00;
inline constexpr uint16_t kTunnelDataPhase = 0xFD00;
inline constexpr uint16_t kTunnelEndRequest = 0xFDFF;
inline constexpr uint8_t kTunnelBaseInWithData = 0xC0;
inline constexpr uint8_t kTunnelBaseInNoData = 0x00;
inline constexpr uint8_t kTunnelBaseOut = 0x40;
inline constexpr uint8_t kTunnelVariantStep = 8;
inline constexpr uint8_t kTunnelRequestIn = 7;
inline constexpr uint8_t kTunnelRequestOut = 6;
inline constexpr uint8_t kTunnelBusyMarker = 0xFE;
inline constexpr uint32_t kTunnelBusyAttempts = 50;
inline constexpr uint32_t kTunnelBusyWaitMs = 100;

// The operation codes of the sector transfers.
inline constexpr uint8_t kRead10 = 0x28;
inline constexpr uint8_t kWrite10 = 0x2A;
// Sector transfers go in pieces of 128 sectors of 512 bytes.
inline constexpr uint32_t kSectorSize = 512;
inline constexpr uint32_t kSectorPiece = 0x10000;

inline constexpr uint32_t kLockVolumeAttempts = 20;
inline constexpr uint32_t kLockVolumeWaitMs = 500;
inline constexpr uint32_t kUnitReadyPollMs = 300;

// What the device answered to the last command block sent: its SCSI status, sense bytes and the
// bytes of the data phase it did not transfer. A command that went through is a success of the
// route whatever the device answered; a caller whose outcome depends on the device accepting
// the command reads this.
struct ScsiOutcome {
  uint8_t status = 0;
  uint8_t sense_length = 0;
  std::array<uint8_t, 32> sense{};
  uint32_t residual = 0;
  bool Accepted() const { return status == 0; }
};

// The station's handle to one piece of USB storage hardware: a drive, a host controller or a hub.
// Each thread builds its own; an instance is never shared. Every operation returns false (or 0)
// and changes nothing when the transport has no handle or an output is missing; nothing is logged.
class CDriveTransport {
 public:
  CDriveTransport();
  virtual ~CDriveTransport();
  CDriveTransport(const CDriveTransport&) = delete;
  CDriveTransport& operator=(const CDriveTransport&) = delete;

  // Opens a path: "sim:<folder>" for a simulated drive, a device node otherwise, and the
  // "\\.\..." forms of platform/device_open.h. Closes any handle first; a plain open never
  // reaches its drive through a hub port.
  bool Open(const char* path);
  // Takes a drive handle opened elsewhere (platform::OpenDrive or platform::AdoptDrive); the
  // transport closes it. A null handle or INVALID_HANDLE_VALUE (-1) is stored as none.
  bool Adopt(HANDLE drive, const char* path);
  // Uses a drive handle that stays its caller's: Close and the destructor leave it open, so a
  // handle number that another port may since have been given is never closed twice.
  bool Borrow(HANDLE drive, const char* path);
  bool Close();
  // "\\.\%c:", "\\.\PHYSICALDRIVE%u", "\\.\HCD%d".
  bool OpenVolume(char letter);
  bool OpenPhysicalDrive(uint32_t number);
  bool OpenHostController(int number);
  // Opens a hub so that commands take the tunnel to the device on `port` (from 1). The port index
  // is kept only when the hub opens.
  bool OpenOnHubPort(const char* hub_path, uint32_t port);
  // The same on a hub handle opened elsewhere, which the transport then closes.
  bool AdoptOnHubPort(HANDLE hub, const char* hub_path, uint32_t port);

  bool IsOpen() const { return open_ != 0; }
  HANDLE GetHandle() const { return handle_; }
  const std::string& GetPath() const { return path_; }

  void SetTunnelVariant(uint8_t value) { tunnel_variant_ = value; }
  uint32_t GetPortIndex() const { return port_index_; }
  void SetDataInTimeout(uint32_t seconds) { data_in_timeout_ = seconds; }
  void SetRetry(uint8_t flag) { retry_ = flag; }
  void SetBufferedRoute(uint8_t flag) { buffered_route_ = flag; }
  TransportRoute Route() const;

  // Sends a 16-byte command block with a data-in (device to host) or data-out phase by the route
  // the transport's fields select; length 0 is no data phase. True when the command went
  // through, whatever the device answered: LastScsiOutcome() tells that.
  bool SendDataIn(const uint8_t* block, void* buffer, uint32_t length);
  bool SendDataOut(const uint8_t* block, const void* buffer, uint32_t length);

  // Route workers. A command the device answered is a success whatever its SCSI status, which
  // LastScsiOutcome() keeps with the sense and residual count; only a failure on the way is
  // repeated (platform/retry_policy.h).
  // Buffered: at most kMaxBufferedTransfer bytes, fixed time-outs of 20 s in and 100 s out; a
  // failure with ERROR_GEN_FAILURE is repeated at once, up to 100 attempts.
  bool PassThroughIn(const uint8_t* block, void* buffer, uint32_t length);
  bool PassThroughOut(const uint8_t* block, const void* buffer, uint32_t length);
  // Direct: the transport's time-outs; ERROR_GEN_FAILURE repeated only while the retry flag is
  // set.
  bool PassThroughDirectIn(const uint8_t* block, void* buffer, uint32_t length);
  bool PassThroughDirectOut(const uint8_t* block, const void* buffer, uint32_t length);
  // Tunnel: at most kMaxTunnelData bytes. Data-in needs a buffer even for length 0; data-out
  // needs at least one byte. An odd data-out length sends its last byte with a zero after it.
  bool TunnelDataIn(const uint8_t* block, void* buffer, uint32_t length);
  bool TunnelDataOut(const uint8_t* block, const void* buffer, uint32_t length);
  // One prepared tunnel request, waited out while the device answers busy (kTunnelBusyMarker in
  // data byte 0): up to kTunnelBusyAttempts attempts, kTunnelBusyWaitMs apart.
  bool TunnelRequest(platform::UsbDescriptorRequest& request);

  // The device's answer to the last command block of SendDataIn/SendDataOut or a route worker.
  // The tunnel carries no SCSI status: a command that went through it reads as accepted.
  const ScsiOutcome& LastScsiOutcome() const { return last_outcome_; }

  // Standard SCSI commands, by buffered pass-through data-in. Each succeeds only when the device
  // accepted the command (GOOD) and sent the whole reply it needs: a device that is not ready
  // answers TEST UNIT READY with CHECK CONDITION, and IsUnitReady is false.
  bool IsUnitReady();
  bool WaitUnitReady(uint32_t milliseconds);
  bool Inquiry(uint8_t* buffer, uint32_t length);
  bool GetProductId(uint8_t* product_id);  // 16 bytes
  bool GetProductId(std::string* product_id);
  bool GetVendorId(std::string* vendor_id);
  bool StartStopUnit(uint8_t value);
  // Last LBA + 1 from READ CAPACITY(10); 0 on failure.
  uint32_t GetCapacity();
  bool SynchronizeCache();

  // READ(10) and WRITE(10) in pieces of kSectorPiece bytes. The byte count must be a whole number
  // of sectors and the transfer must end within 32-bit LBAs.
  bool ReadSectors(void* buffer, uint32_t byte_count, uint32_t first_lba);
  bool WriteSectors(const void* buffer, uint32_t byte_count, uint32_t first_lba);

  // Storage, disk and volume controls.
  bool GetDeviceNumber(uint32_t* device_number);
  bool GetDeviceNumber(platform::StorageDeviceNumber* record);
  // The letter ('D'..'Z') of the volume on this device; drive type 5 asks for a CD-ROM letter,
  // 2 or 3 for a removable or fixed one (either).
  bool FindDriveLetter(char* letter, uint32_t drive_type);
  bool GetVolumeNameOfDevice(uint32_t drive_type, std::string* name);
  // Partition length / 512; 0 unless the disk has 512-byte sectors.
  uint64_t GetDiskSectorCount();
  bool UpdateDiskProperties();
  bool SetMediaRemoval(bool prevent);
  bool EjectMedia();
  bool LockVolume();
  bool UnlockVolume();
  bool DismountVolume();

  // USB host controller and hub queries (port from 1).
  bool GetRootHubName(std::string* name);
  bool GetRootHubPath(std::string* path);
  bool GetNodeInformation(platform::UsbNodeInformation* information);
  bool GetConnectionInformation(uint32_t port, platform::UsbNodeConnectionInformation* information);
  bool GetDriverKeyName(uint32_t port, std::string* name);
  bool GetExternalHubName(uint32_t port, std::string* name);
  bool GetExternalHubPath(uint32_t port, std::string* path);
  bool GetStringDescriptor(uint32_t port, uint8_t string_index, std::string* text);

 private:
  bool OpenPath(const char* path);
  bool SendPassThrough(const uint8_t* block, void* data, uint32_t length, bool data_in,
                       uint32_t timeout_seconds, bool retry_gen_failure);

  uint8_t tunnel_variant_ = 0;
  std::string path_;
  HANDLE handle_ = nullptr;
  uint8_t open_ = 0;
  bool borrowed_ = false;
  uint32_t port_index_ = kNoPortIndex;
  uint8_t buffered_route_ = 0;
  std::vector<uint8_t> work_buffer_;
  uint8_t retry_ = 1;
  uint32_t data_in_timeout_ = kDefaultDataInTimeout;
  uint32_t data_out_timeout_ = kDefaultDataOutTimeout;
  ScsiOutcome last_outcome_;
};

// Volume functions without a handle.
// The name the station shows for a drive letter: "<label> (E:)", or a name by the drive type.
std::string GetVolumeDisplayName(char letter);
// The volume label, or an empty text.
std::string GetVolumeLabel(char letter);
// Used space of the letter's volume in KiB, (total bytes - free bytes) / 1024; false and *used
// unchanged when the free space cannot be read.
bool CapacityText(char letter, uint32_t* used);

}  // namespace station
