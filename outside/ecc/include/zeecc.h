/* The ECC library: a binary BCH code over 1 KiB sectors of page data, without a header.
 *
 * The code: every 1,024-byte sector of data is one code word of a binary BCH code over GF(2^14)
 * (field polynomial x^14 + x^5 + x^3 + x + 1), shortened to 8,753 bits. Its generator is (x + 1)
 * times the minimal polynomials of alpha^1 .. alpha^80: 561 parity bits, every code word of even
 * weight, minimum distance at least 82.
 * - Up to 40 bit errors per sector, anywhere in its data and parity, are always corrected.
 * - 41 bit errors in a sector are always refused: no code word lies within 40 bits of them.
 * - More errors are refused unless they happen to land within 40 bits of another code word; for
 *   a random pattern that chance is far below 2^-100, but it is not zero.
 * - A bitwise-inverted code word is refused for every data: inversion adds the same all-ones
 *   pattern to every word, and that pattern lies more than 40 bits from every code word. An
 *   erased (all 0xFF) and an all-zero word are refused too; the fixed mask over the parity is what
 *   keeps the all-zero word from being the code word of all-zero data.
 *
 * The layout: a code word of N sectors is N blocks of 1,095 bytes, one per sector in order. Each
 * block is the sector's 1,024 data bytes as they stand, then 71 parity bytes: the 561 parity bits
 * most significant first, XORed with a fixed mask, then 7 padding bits (written 0, ignored when
 * read). 4,096 data bytes give a code word of 4,380 bytes.
 *
 * Data lengths are whole sectors; data and code buffers must not overlap. Every function may be
 * called from several threads at once. */
#ifndef ZEECC_H
#define ZEECC_H

#ifdef __cplusplus
extern "C" {
#endif

#define ZEECC_EXPORT __attribute__((visibility("default")))

/* Bytes of code word (data followed by parity) for data_length data bytes; 0 when the length
 * cannot be encoded (not a positive multiple of 1,024, or a code word longer than an int). */
ZEECC_EXPORT int enCalcCodeLen_noHeader(int data_length);
/* Data bytes carried by a code word of code_length bytes; 0 when no code word has that length
 * (not a positive multiple of 1,095). */
ZEECC_EXPORT int deCalcDataLen_noHeader(int code_length);
/* Encodes data_length bytes into code (code_length bytes, as enCalcCodeLen_noHeader gives);
 * 1 on success, 0 for bad arguments (code is then left as it was). */
ZEECC_EXPORT int enEncode_ecc_noHeader(const unsigned char* data, int data_length,
                                       unsigned char* code, int code_length);
/* Decodes a code word into data (data_length bytes, as deCalcDataLen_noHeader gives), correcting
 * what the code can correct; 1 when the data is good, 0 when it cannot be corrected or the
 * arguments are bad. With bad arguments data is left as it was; when some sector cannot be
 * corrected, data holds every other sector corrected and that sector's data bytes as read. */
ZEECC_EXPORT int deDecode_ecc_noHeader(const unsigned char* code, int code_length,
                                       unsigned char* data, int data_length);

#ifdef __cplusplus
}
#endif

#endif
