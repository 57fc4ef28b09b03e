/* The production records the station hands to ZE_Preformat and ZE_EraseDevice: the production
 * parameters of one drive (ZeMpParameters) with the host records it points to, and the USB
 * identity texts of the drive (ZeDeviceInfo).
 *
 * Every record is packed and little-endian. Multi-byte fields are declared as plain integers, so
 * their bytes in memory are the exchanged bytes only on a little-endian host: the build asserts
 * that. The documented sizes hold with 4-byte pointers; on a 64-bit build the pointer fields
 * widen, and only the asserts that depend on pointer size are limited to the 32-bit build.
 *
 * Bytes the library does not read are named reserved_* or after what the station writes there;
 * the station keeps reserved bytes zero. Texts may fill their field without a terminating zero:
 * readers bound every scan of a text by its field. */
#ifndef ZE_MP_RECORDS_H
#define ZE_MP_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZE_MP_PARAMETERS_LENGTH 388
#define ZE_MP_PARAMETERS_VERSION 24
#define ZE_DEVICE_INFO_LENGTH 140
#define ZE_SORTING_OPTIONS_LENGTH 47
#define ZE_MP_FLASH_ID_TEXT_SIZE 16
#define ZE_MP_ADV_SETTING_TEXT_SIZE 256
#define ZE_MP_AC_TIMING_SIZE 13

/* Flash vendor codes of ZeMpParameters.flash_vendor (1 and 5 are logged as "IM"). */
#define ZE_FLASH_VENDOR_SAMSUNG 0
#define ZE_FLASH_VENDOR_HYNIX 2
#define ZE_FLASH_VENDOR_TOSHIBA 3
#define ZE_FLASH_VENDOR_SANDISK 4

/* ZeMpParameters.flash_interface */
#define ZE_FLASH_INTERFACE_ASYNC 0
#define ZE_FLASH_INTERFACE_ONFI_DDR 1
#define ZE_FLASH_INTERFACE_TOGGLE_DDR 2

/* ZeMpParameters.planes: bit 7 marks pseudo-plane flash; the low four bits are the planes. */
#define ZE_MP_PLANES_PSEUDO 0x80
#define ZE_MP_PLANES_COUNT_MASK 0x0F

/* ZeMpParameters.option_bits_a */
#define ZE_MP_OPTION_A_LONG_ERASE 0x02   /* erase code 20 instead of 4 */
#define ZE_MP_OPTION_A_DEVICE_FLAGS 0x0E /* copied into the device flag byte */
#define ZE_MP_OPTION_A_SORTING 0x10
/* ZeMpParameters.option_bits_b */
#define ZE_MP_OPTION_B_WRITE_LOG 0x02
#define ZE_MP_OPTION_B_ENGINEER_MODE 0x04
#define ZE_MP_OPTION_B_SORTING 0x10

/* ZeSortingOptions.level */
#define ZE_SORTING_LEVEL_QUICK 5
#define ZE_SORTING_LEVEL_SCAN_INITIAL_DEFECT 6
#define ZE_SORTING_LEVEL_ERASE_ONLY 7

/* ZeErrorCode of a system block page whose contents do not fit the page. */
#define ZE_ERROR_PAGE_OVERFLOW 0x2000F0F1u

#pragma pack(push, 1)

/* The sorting options of a run (host record, 47 bytes). The library sets mode_bits,
 * one_plane_or_mlc and, in the factory defect scan, die_interleave_scan. */
typedef struct ZeSortingOptions {
  uint16_t length;           /* 0: the station writes 47 */
  uint8_t kind;              /* 2: the station writes 16; not read by the library */
  uint8_t setting_byte_3;    /* 3: handed to the sorting settings */
  uint8_t level;             /* 4: 5 quick, 6 scan initial defect, 7 erase only */
  uint8_t mode;              /* 5: sorting mode */
  uint8_t plane_option;      /* 6: 1 keeps two-plane operation */
  uint8_t mode_bits;         /* 7: set by the library, 1 when two-plane operation is kept */
  uint8_t pattern;           /* 8 */
  uint8_t ecc;               /* 9: sorting ECC; the library adds 3 */
  uint8_t setting_byte_10;   /* 10: handed to the sorting settings */
  uint8_t setting_byte_11;   /* 11 */
  uint16_t setting_word_12;  /* 12 */
  uint16_t setting_word_14;  /* 14 */
  uint16_t setting_word_16;  /* 16 */
  uint16_t setting_word_18;  /* 18 */
  uint8_t setting_byte_20;   /* 20 */
  uint8_t reserved_21[10];   /* 21 */
  uint32_t ecc_evaluation;   /* 31: handed to the sorting settings */
  uint32_t one_plane_or_mlc; /* 35: set by the library (1 for plain MLC flash or plane_option 1) */
  uint32_t die_interleave_scan; /* 39: set to 1 by the factory defect scan with die interleave */
  uint32_t read_retry_disable;  /* 43: the station writes 1 when read-retry is disabled */
} ZeSortingOptions;

/* USB settings for the USB settings descriptor (host record, 33 bytes; the library reads bytes
 * 0 to 28). */
typedef struct ZeUsbSettings {
  uint32_t switches[4];              /* 0, 4, 8, 12: four 32-bit switches */
  uint8_t u2_max_power;              /* 16 */
  uint8_t u3_max_power;              /* 17 */
  uint8_t u3_control;                /* 18 */
  uint8_t u3_phy[3];                 /* 19, 20, 21 */
  uint8_t reserved_22;               /* 22 */
  uint8_t phy_parameter_address;     /* 23 */
  uint8_t phy_parameter_data;        /* 24 */
  uint8_t more[4];                   /* 25 to 28 */
  uint8_t further_phy_parameters[4]; /* 29 to 32: written by the station, not read */
} ZeUsbSettings;

/* Bytes the host wants copied into the PINF page at a given offset (8 bytes). */
typedef struct ZePinfExtraData {
  uint16_t offset;     /* 0: byte offset in the PINF page */
  uint16_t length;     /* 2: byte count */
  const uint8_t* data; /* 4 */
} ZePinfExtraData;

/* The controller register table of the host (6 bytes). */
typedef struct ZeControlRegisterTable {
  uint16_t length;     /* 0: byte count */
  const uint8_t* data; /* 2 */
} ZeControlRegisterTable;

/* The production parameters of one drive (388 bytes).
 *
 * The station's stop word: the sorting run stops when the 32-bit word holds 1. On 32-bit builds
 * its address is the 32-bit value at 83 (sorting_value); a 64-bit address does not fit there, so
 * 64-bit builds carry it in a field of their own after the widened pointer fields (stop_word).
 * Null (0) means no stop word. The length field stays 388 on every build, as with the pointer
 * fields before it. */
typedef struct ZeMpParameters {
  uint16_t length;                   /* 0: must be 388 */
  uint8_t version;                   /* 2: must be 24 */
  uint8_t drive_letter;              /* 3: written by the station, not read */
  char flash_id[16];                 /* 4: flash ID text, possibly without a terminating zero */
  uint8_t flash_vendor;              /* 20: ZE_FLASH_VENDOR_* */
  uint8_t channels;                  /* 21 */
  uint8_t banks;                     /* 22: chip enables per channel */
  uint8_t dies;                      /* 23: dies per chip enable */
  uint8_t planes;                    /* 24: ZE_MP_PLANES_PSEUDO | planes */
  uint8_t ecc_base;                  /* 25 */
  uint8_t flash_byte_26;             /* 26: 1 or 2 select flags of the controller parameter block */
  uint8_t flash_byte_27;             /* 27: low nibble of controller parameter byte 7 */
  uint8_t flash_byte_28;             /* 28: high nibble of controller parameter byte 7 */
  uint8_t flash_interface;           /* 29: ZE_FLASH_INTERFACE_* */
  uint8_t read_retry_mode;           /* 30 */
  uint8_t scramble;                  /* 31: nonzero = data scrambling on */
  uint8_t port;                      /* 32 */
  uint8_t cycle_time;                /* 33 */
  uint8_t group_page_type;           /* 34 */
  uint8_t type;                      /* 35: nonzero "ORG", zero "WK" */
  uint8_t tlc_type;                  /* 36: 0 none, 1, 2, 3 */
  uint8_t obp_flag;                  /* 37 */
  uint8_t flash_class;               /* 38: 5 selects the 0xC0 form of LINF byte 10 */
  uint8_t option_bits_a;             /* 39: ZE_MP_OPTION_A_* */
  uint8_t option_bits_b;             /* 40: ZE_MP_OPTION_B_* */
  uint8_t controller_driving;        /* 41 */
  uint8_t flash_driving;             /* 42 */
  uint16_t blocks_per_die;           /* 43: blocks per chip enable */
  uint16_t page_size;                /* 45: bytes */
  uint16_t spare_size;               /* 47: bytes */
  uint16_t pages_per_block;          /* 49 */
  uint32_t cache_program;            /* 51 */
  uint32_t cache_read;               /* 55 */
  uint32_t plane_capability;         /* 59: written by the station, not read */
  uint32_t parameter_flag;           /* 63: nonzero sets 0x80 in the controller parameter flags */
  uint32_t mp_switch;                /* 67: run the production steps after sorting */
  uint32_t sorting_switch;           /* 71: run the sorting step */
  uint32_t force_one_plane;          /* 75 */
  uint32_t die_interleave;           /* 79 */
  uint32_t sorting_value;            /* 83: the stop word's address on 32-bit builds */
  uint8_t pll_m;                     /* 87 */
  uint8_t pll_n;                     /* 88 */
  uint8_t system_clock;              /* 89 */
  uint8_t nfc_clock;                 /* 90 */
  uint8_t station_bytes_91[4];       /* 91: slew rate, read-status count, LDO and PWM voltage */
  char adv_setting[256];             /* 95: "%d,%d,%d,%d,%d", possibly without a terminating zero */
  uint8_t sorting_values[4];         /* 351: handed to the sorting settings */
  uint8_t ac_timing[13];             /* 355 */
  uint8_t ac_timing_more[4];         /* 368: written by the station, not read */
  ZeSortingOptions* sorting_options; /* 372: required when sorting_switch is set */
  const ZeUsbSettings* usb_settings; /* 376 */
  const ZePinfExtraData* pinf_extra; /* 380: or null */
  const ZeControlRegisterTable* control_registers; /* 384: or null */
#if UINTPTR_MAX > 0xFFFFFFFF
  volatile int32_t* stop_word;
#endif
} ZeMpParameters;

/* A text with its length byte in front. */
typedef struct ZeText31 {
  uint8_t length; /* at most 31 */
  char text[31];
} ZeText31;

/* The USB identity texts of the drive (140 bytes). */
typedef struct ZeDeviceInfo {
  uint16_t length;               /* 0: the station writes 140; not read */
  uint8_t reserved_2[2];         /* 2 */
  uint16_t identity_word[3];     /* 4, 6, 8: copied as stored into PINF offsets 6, 8, 10 */
  ZeText31 first_text;           /* 10 */
  ZeText31 product_text;         /* 42 */
  ZeText31 serial_text;          /* 74: replaced by the host's answer to ZE_MSG_SERIAL */
  uint8_t firmware_name_length;  /* 106: at most 16 */
  char firmware_name[16];        /* 107 */
  uint32_t ecc_block_switch;     /* 123: 0 makes the ZE210 ECC block carry the ECC base - 128 */
  uint8_t type2_controller_byte; /* 127: for the type-2 descriptor */
  uint8_t defect_scan_byte_3;    /* 128: sorting options byte 3 in the factory defect scan */
  uint8_t defect_scan_byte_10;   /* 129: sorting options byte 10 in the factory defect scan */
  uint8_t reserved_130;          /* 130 */
  uint8_t vendor_text_length;    /* 131: length of the 8-byte text */
  char vendor_text[8];           /* 132: blank-padded by the library when shorter */
} ZeDeviceInfo;

#pragma pack(pop)

#ifdef __cplusplus
} /* extern "C" */

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the production records are exchanged little-endian in memory");

static_assert(sizeof(ZeSortingOptions) == 47, "ZeSortingOptions is 47 bytes");
static_assert(offsetof(ZeSortingOptions, setting_byte_3) == 3, "sorting byte 3 at 3");
static_assert(offsetof(ZeSortingOptions, level) == 4, "sorting level at 4");
static_assert(offsetof(ZeSortingOptions, mode) == 5, "sorting mode at 5");
static_assert(offsetof(ZeSortingOptions, plane_option) == 6, "plane option at 6");
static_assert(offsetof(ZeSortingOptions, mode_bits) == 7, "mode bits at 7");
static_assert(offsetof(ZeSortingOptions, pattern) == 8, "pattern at 8");
static_assert(offsetof(ZeSortingOptions, ecc) == 9, "sorting ECC at 9");
static_assert(offsetof(ZeSortingOptions, setting_byte_10) == 10, "sorting byte 10 at 10");
static_assert(offsetof(ZeSortingOptions, setting_byte_11) == 11, "sorting byte 11 at 11");
static_assert(offsetof(ZeSortingOptions, setting_word_12) == 12, "sorting word at 12");
static_assert(offsetof(ZeSortingOptions, setting_word_14) == 14, "sorting word at 14");
static_assert(offsetof(ZeSortingOptions, setting_word_16) == 16, "sorting word at 16");
static_assert(offsetof(ZeSortingOptions, setting_word_18) == 18, "sorting word at 18");
static_assert(offsetof(ZeSortingOptions, setting_byte_20) == 20, "sorting byte 20 at 20");
static_assert(offsetof(ZeSortingOptions, ecc_evaluation) == 31, "ECC evaluation at 31");
static_assert(offsetof(ZeSortingOptions, one_plane_or_mlc) == 35, "one-plane value at 35");
static_assert(offsetof(ZeSortingOptions, die_interleave_scan) == 39, "die interleave scan at 39");
static_assert(offsetof(ZeSortingOptions, read_retry_disable) == 43, "read-retry disable at 43");

static_assert(sizeof(ZeUsbSettings) == 33, "ZeUsbSettings is 33 bytes");
static_assert(offsetof(ZeUsbSettings, u2_max_power) == 16, "U2 max power at 16");
static_assert(offsetof(ZeUsbSettings, u3_max_power) == 17, "U3 max power at 17");
static_assert(offsetof(ZeUsbSettings, u3_control) == 18, "U3 control at 18");
static_assert(offsetof(ZeUsbSettings, u3_phy) == 19, "U3 PHY values at 19");
static_assert(offsetof(ZeUsbSettings, phy_parameter_address) == 23, "PHY address at 23");
static_assert(offsetof(ZeUsbSettings, phy_parameter_data) == 24, "PHY data at 24");
static_assert(offsetof(ZeUsbSettings, more) == 25, "four more bytes at 25");

static_assert(offsetof(ZePinfExtraData, length) == 2, "PINF extra length at 2");
static_assert(offsetof(ZePinfExtraData, data) == 4, "PINF extra data at 4");
static_assert(offsetof(ZeControlRegisterTable, data) == 2, "control register bytes at 2");

static_assert(offsetof(ZeMpParameters, version) == 2, "version at 2");
static_assert(offsetof(ZeMpParameters, flash_id) == 4, "flash ID text at 4");
static_assert(offsetof(ZeMpParameters, flash_vendor) == 20, "flash vendor at 20");
static_assert(offsetof(ZeMpParameters, channels) == 21, "channels at 21");
static_assert(offsetof(ZeMpParameters, banks) == 22, "banks at 22");
static_assert(offsetof(ZeMpParameters, dies) == 23, "dies at 23");
static_assert(offsetof(ZeMpParameters, planes) == 24, "planes at 24");
static_assert(offsetof(ZeMpParameters, ecc_base) == 25, "ECC base at 25");
static_assert(offsetof(ZeMpParameters, flash_byte_26) == 26, "flash byte 26 at 26");
static_assert(offsetof(ZeMpParameters, flash_byte_28) == 28, "flash byte 28 at 28");
static_assert(offsetof(ZeMpParameters, flash_interface) == 29, "flash interface at 29");
static_assert(offsetof(ZeMpParameters, read_retry_mode) == 30, "read-retry mode at 30");
static_assert(offsetof(ZeMpParameters, scramble) == 31, "scramble at 31");
static_assert(offsetof(ZeMpParameters, port) == 32, "port at 32");
static_assert(offsetof(ZeMpParameters, cycle_time) == 33, "cycle time at 33");
static_assert(offsetof(ZeMpParameters, group_page_type) == 34, "group page type at 34");
static_assert(offsetof(ZeMpParameters, type) == 35, "type at 35");
static_assert(offsetof(ZeMpParameters, tlc_type) == 36, "TLC type at 36");
static_assert(offsetof(ZeMpParameters, obp_flag) == 37, "OBP flag at 37");
static_assert(offsetof(ZeMpParameters, flash_class) == 38, "flash class at 38");
static_assert(offsetof(ZeMpParameters, option_bits_a) == 39, "option bits A at 39");
static_assert(offsetof(ZeMpParameters, option_bits_b) == 40, "option bits B at 40");
static_assert(offsetof(ZeMpParameters, controller_driving) == 41, "controller driving at 41");
static_assert(offsetof(ZeMpParameters, flash_driving) == 42, "flash driving at 42");
static_assert(offsetof(ZeMpParameters, blocks_per_die) == 43, "blocks per die at 43");
static_assert(offsetof(ZeMpParameters, page_size) == 45, "page size at 45");
static_assert(offsetof(ZeMpParameters, spare_size) == 47, "spare size at 47");
static_assert(offsetof(ZeMpParameters, pages_per_block) == 49, "pages per block at 49");
static_assert(offsetof(ZeMpParameters, cache_program) == 51, "cache program at 51");
static_assert(offsetof(ZeMpParameters, cache_read) == 55, "cache read at 55");
static_assert(offsetof(ZeMpParameters, parameter_flag) == 63, "parameter flag at 63");
static_assert(offsetof(ZeMpParameters, mp_switch) == 67, "MP switch at 67");
static_assert(offsetof(ZeMpParameters, sorting_switch) == 71, "sorting switch at 71");
static_assert(offsetof(ZeMpParameters, force_one_plane) == 75, "force-1-plane at 75");
static_assert(offsetof(ZeMpParameters, die_interleave) == 79, "die interleave at 79");
static_assert(offsetof(ZeMpParameters, sorting_value) == 83, "sorting value at 83");
static_assert(offsetof(ZeMpParameters, pll_m) == 87, "PLL M at 87");
static_assert(offsetof(ZeMpParameters, pll_n) == 88, "PLL N at 88");
static_assert(offsetof(ZeMpParameters, system_clock) == 89, "system clock at 89");
static_assert(offsetof(ZeMpParameters, nfc_clock) == 90, "NFC clock at 90");
static_assert(offsetof(ZeMpParameters, adv_setting) == 95, "AdvSetting text at 95");
static_assert(sizeof(ZeMpParameters::adv_setting) == ZE_MP_ADV_SETTING_TEXT_SIZE,
              "AdvSetting text is 256 bytes");
static_assert(sizeof(ZeMpParameters::flash_id) == ZE_MP_FLASH_ID_TEXT_SIZE,
              "flash ID text is 16 bytes");
static_assert(offsetof(ZeMpParameters, sorting_values) == 351, "sorting values at 351");
static_assert(offsetof(ZeMpParameters, ac_timing) == 355, "AC timing at 355");
static_assert(offsetof(ZeMpParameters, sorting_options) == 372, "sorting options at 372");

static_assert(sizeof(ZeText31) == 32, "a length-prefixed text is 32 bytes");
static_assert(sizeof(ZeDeviceInfo) == 140, "ZeDeviceInfo is 140 bytes");
static_assert(offsetof(ZeDeviceInfo, identity_word) == 4, "identity words at 4");
static_assert(offsetof(ZeDeviceInfo, first_text) == 10, "first text at 10");
static_assert(offsetof(ZeDeviceInfo, product_text) == 42, "product text at 42");
static_assert(offsetof(ZeDeviceInfo, serial_text) == 74, "serial text at 74");
static_assert(offsetof(ZeDeviceInfo, firmware_name_length) == 106, "firmware name at 106");
static_assert(offsetof(ZeDeviceInfo, ecc_block_switch) == 123, "ECC-block switch at 123");
static_assert(offsetof(ZeDeviceInfo, type2_controller_byte) == 127, "controller byte at 127");
static_assert(offsetof(ZeDeviceInfo, defect_scan_byte_3) == 128, "defect scan byte at 128");
static_assert(offsetof(ZeDeviceInfo, defect_scan_byte_10) == 129, "defect scan byte at 129");
static_assert(offsetof(ZeDeviceInfo, vendor_text_length) == 131, "8-byte text length at 131");
static_assert(offsetof(ZeDeviceInfo, vendor_text) == 132, "8-byte text at 132");

#if defined(__i386__)
static_assert(sizeof(ZePinfExtraData) == 8, "ZePinfExtraData is 8 bytes");
static_assert(sizeof(ZeControlRegisterTable) == 6, "ZeControlRegisterTable is 6 bytes");
static_assert(sizeof(ZeMpParameters) == ZE_MP_PARAMETERS_LENGTH, "ZeMpParameters is 388 bytes");
static_assert(offsetof(ZeMpParameters, usb_settings) == 376, "USB settings at 376");
static_assert(offsetof(ZeMpParameters, pinf_extra) == 380, "PINF extra data at 380");
static_assert(offsetof(ZeMpParameters, control_registers) == 384, "control registers at 384");
#endif

#endif /* __cplusplus */

#endif
