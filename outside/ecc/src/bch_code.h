// One sector's BCH code word: 1,024 data bytes followed by 71 parity bytes.
#ifndef ZEECC_BCH_CODE_H
#define ZEECC_BCH_CODE_H

#include <cstdint>

#include "code_parameters.h"
#include "galois_field.h"
#include "locator_roots.h"
#include "parity_remainder.h"
#include "syndromes.h"

namespace zeecc {

// The parity is the remainder of the data times x^561 modulo the generator, stored most
// significant bit first and XORed with a fixed mask; the 7 padding bits at the bottom of the last
// parity byte are written zero.
class BchSectorCode {
 public:
  // The code the library uses, on the fastest remainder path of this processor. The tables are
  // built once, on first use, and only read afterwards: safe from any thread.
  static const BchSectorCode& Instance();
  // A code on the given remainder path, which must be available here (RemainderPathAvailable).
  explicit BchSectorCode(RemainderPath path);

  BchSectorCode(const BchSectorCode&) = delete;
  BchSectorCode& operator=(const BchSectorCode&) = delete;

  RemainderPath path() const { return remainder_.path(); }

  // Writes kSectorCodeBytes to code: the kSectorDataBytes of data, then the masked parity.
  void Encode(const uint8_t* data, uint8_t* code) const;
  // Corrects up to kCorrectableBits bit errors in the kSectorCodeBytes at code and writes the
  // kSectorDataBytes of data. False when no code word lies within kCorrectableBits bits of the
  // word; data then holds the data bytes as read, uncorrected.
  bool Decode(const uint8_t* code, uint8_t* data) const;

 private:
  // Degrees of the flipped bits of a word whose remainder (data part against stored parity) is
  // not zero; the number of them, or -1 when no code word lies within t bits.
  int LocateErrors(const BitPolynomial& remainder, int* degrees) const;

  GaloisField field_;
  ParityRemainder remainder_;
  SyndromeTable syndromes_;
  LocatorRoots roots_;
};

}  // namespace zeecc

#endif
