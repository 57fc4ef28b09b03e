#pragma once

#include <string>

// The station's answer to the device library's firmware-path question (ZE_MSG_FW_PATH), shared
// by the command-line runner and the operator window.
namespace station::port {

// The question is 16 packed bytes: the mode, the host's answer byte, the pointer to a 257-byte
// path buffer. Copies the path with its terminating zero into the buffer and sets the answer
// byte to 1. False, the question unanswered and the buffer untouched, for a missing question or
// buffer and for a path of more than 256 characters.
bool AnswerFirmwarePath(void* question, const std::string& firmware);

}  // namespace station::port
