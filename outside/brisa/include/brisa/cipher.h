#pragma once

#include "brisa/fifobuffer.h"

// The utility library's file cipher. It keeps a text out of plain sight in a file and finds out
// whether the file still holds what was written with that key: a wrong key, a damaged or a cut file
// is refused. It obscures; it does not protect against anyone who has this code.
namespace brisa {

// Writes the buffer's data, enciphered with the key, to the file: into a temporary file beside it,
// flushed and renamed over the old one, which stays whole when the write fails. False for a null or
// empty key or path, or when the file cannot be written.
bool CipherBuffertoFile(const fifobuffer& buffer, const char* path, const char* key);

// Reads a file written by CipherBuffertoFile with the same key into the buffer (its data replaced).
// False, the buffer emptied, when the file is missing, not of this format, cut, damaged, or written
// with another key.
bool DecipherFiletoBuffer(const char* path, fifobuffer& buffer, const char* key);

}  // namespace brisa
