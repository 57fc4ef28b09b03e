/* The ECC library: a binary BCH code over 1 KiB sectors of page data, without a header. */
#ifndef ZEECC_H
#define ZEECC_H

#ifdef __cplusplus
extern "C" {
#endif

#define ZEECC_EXPORT __attribute__((visibility("default")))

/* Bytes of code word (data followed by parity) for data_length data bytes; 0 when the length
 * cannot be encoded. */
ZEECC_EXPORT int enCalcCodeLen_noHeader(int data_length);
/* Data bytes carried by a code word of code_length bytes; 0 when no code word has that length. */
ZEECC_EXPORT int deCalcDataLen_noHeader(int code_length);
/* Encodes data_length bytes into code (code_length bytes, as enCalcCodeLen_noHeader gives);
 * 1 on success, 0 for bad arguments. */
ZEECC_EXPORT int enEncode_ecc_noHeader(const unsigned char* data, int data_length,
                                       unsigned char* code, int code_length);
/* Decodes a code word into data (data_length bytes, as deCalcDataLen_noHeader gives), correcting
 * what the code can correct; 1 when the data is good, 0 when it cannot be corrected or the
 * arguments are bad. */
ZEECC_EXPORT int deDecode_ecc_noHeader(const unsigned char* code, int code_length,
                                       unsigned char* data, int data_length);

#ifdef __cplusplus
}
#endif

#endif
