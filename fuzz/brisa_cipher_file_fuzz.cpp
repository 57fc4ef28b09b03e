// The cipher file reader on a file holding the input. Invariants: a file that is not one written
// with the key is refused with an empty buffer; the input itself, written with the key, comes back
// byte for byte.
#include <cstring>
#include <string>

#include "brisa/cipher.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  const std::string path = scratch.Path("Password");
  fuzz::WriteFile(path, {data, size});
  brisa::fifobuffer buffer("left over");
  if (!brisa::DecipherFiletoBuffer(path.c_str(), buffer, "qelvarn")) {
    FUZZ_CHECK(buffer.dataLength() == 0);
  }

  brisa::fifobuffer plain;
  plain.write(data, static_cast<uint32_t>(size));
  FUZZ_CHECK(brisa::CipherBuffertoFile(plain, path.c_str(), "qelvarn"));
  brisa::fifobuffer back;
  FUZZ_CHECK(brisa::DecipherFiletoBuffer(path.c_str(), back, "qelvarn"));
  FUZZ_CHECK(back.dataLength() == size &&
             (size == 0 || std::memcmp(back.getBuffer(), data, size) == 0));
  FUZZ_CHECK(!brisa::DecipherFiletoBuffer(path.c_str(), back, "qelvarm"));
  return 0;
}
