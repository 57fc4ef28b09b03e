#include "boot_code.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace station {

namespace {

// Where the firmware loads a boot sector.
constexpr uint16_t kLoadAddress = 0x7C00;

constexpr std::string_view kMessage =
    "Non-system disk or disk error\r\nReplace and press any key when ready\r\n";

// Real-mode code: set up segments and stack, print the message through the video service, wait
// for a key, then ask the firmware to try the next boot device. Bytes 12 and 13 take the
// message's address.
constexpr std::array<uint8_t, 34> kCode = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 0x7C00
    0xFB,              // sti
    0xBE, 0x00, 0x00,  // mov si, message
    0xAC,              // next: lodsb
    0x08, 0xC0,        // or al, al
    0x74, 0x09,        // jz wait
    0xB4, 0x0E,        // mov ah, 0x0E
    0xBB, 0x07, 0x00,  // mov bx, 7
    0xCD, 0x10,        // int 0x10
    0xEB, 0xF2,        // jmp next
    0x32, 0xE4,        // wait: xor ah, ah
    0xCD, 0x16,        // int 0x16
    0xCD, 0x19,        // int 0x19
};
constexpr size_t kMessageAddressOffset = 12;

}  // namespace

size_t BootProgramSize() {
  return kCode.size() + kMessage.size() + 1;
}

void PutBootProgram(std::span<uint8_t> sector, size_t offset) {
  uint8_t* at = sector.data() + offset;
  std::copy(kCode.begin(), kCode.end(), at);
  uint16_t message = static_cast<uint16_t>(kLoadAddress + offset + kCode.size());
  at[kMessageAddressOffset] = static_cast<uint8_t>(message);
  at[kMessageAddressOffset + 1] = static_cast<uint8_t>(message >> 8);
  std::memcpy(at + kCode.size(), kMessage.data(), kMessage.size());
  at[kCode.size() + kMessage.size()] = 0;
}

}  // namespace station
