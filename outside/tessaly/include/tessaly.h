/* The good-block link library: links the good blocks of every chip of a drive into units, one
 * good block of each plane of every chip per unit, and tells how many units the drive's flash
 * holds. The caller sets the geometry once, then for each chip (device) asks where it sits and
 * hands over the state of its blocks, then reads the table information.
 *
 * Devices are counted channel first: device d is channel d mod channels, chip d / channels. A
 * device's block states are one byte per block, 0 for a good block and 255 for a bad one, die
 * after die: die k's blocks start at k x blocksPerUnit, and every die holds blocksPerDie blocks,
 * so the array of one device is blocksPerUnit x (dies - 1) + blocksPerDie bytes long. Block i of a
 * die is in plane i mod planes.
 *
 * Every export checks its handle against the live ones first and returns 0 for a null, destroyed
 * or foreign handle, a null argument it needs, a geometry that does not hold together, and a call
 * out of order. No export throws. */
#ifndef TESSALY_H
#define TESSALY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TSY_EXPORT __attribute__((visibility("default")))

typedef void* TSY_HANDLE;

/* A block state of TSY_SetOneDeviceSet. */
#define TSY_BLOCK_GOOD 0
#define TSY_BLOCK_BAD 255

#pragma pack(push, 1)
/* The geometry of TSY_SetInfoPlus (10 bytes, little-endian). */
typedef struct TSY_GEOMETRY {
  uint8_t channels;       /* 0 */
  uint8_t banks;          /* 1: chips per channel */
  uint16_t tableSize;     /* 2: link table entries of one device; at least its array length */
  uint8_t planes;         /* 4 */
  uint8_t dies;           /* 5 */
  uint16_t blocksPerUnit; /* 6: places one die takes in a device's state array */
  uint16_t blocksPerDie;  /* 8: blocks of one die, at most blocksPerUnit */
} TSY_GEOMETRY;
#pragma pack(pop)

/* A new linker; null only when no memory is left. */
TSY_EXPORT TSY_HANDLE TSY_Initialize(void);
/* Releases the handle; 1 when it was live. */
TSY_EXPORT int TSY_Destroy(TSY_HANDLE handle);
/* Sets the geometry, once per handle. 0 for a zero count, blocksPerDie above blocksPerUnit, a
 * table smaller than a device's array, more than 256 devices, or a second call. */
TSY_EXPORT int TSY_SetInfoPlus(TSY_HANDLE handle, const TSY_GEOMETRY* geometry);
/* The channel and chip of device `device`, which becomes the device the next TSY_SetOneDeviceSet
 * describes. 0 before the geometry and for a device past the last. */
TSY_EXPORT int TSY_GetDeviceLocation(TSY_HANDLE handle, uint8_t* channel, uint8_t* chip,
                                     uint8_t device);
/* The block states of the device last located (its array, see above). 0 when no device was
 * located since the last call, when the device was already set, or for a state other than 0 and
 * 255 (nothing is kept then). */
TSY_EXPORT int TSY_SetOneDeviceSet(TSY_HANDLE handle, const uint8_t* states);
/* The good units (the fewest good blocks any plane of any device has) and the table size. 0 until
 * every device was set. */
TSY_EXPORT int TSY_GetTableInfo(TSY_HANDLE handle, uint16_t* good_units, uint16_t* table_size);

#ifdef __cplusplus
}

static_assert(sizeof(TSY_GEOMETRY) == 10, "TSY_GEOMETRY is 10 bytes");
static_assert(offsetof(TSY_GEOMETRY, tableSize) == 2, "table size at 2");
static_assert(offsetof(TSY_GEOMETRY, planes) == 4, "planes at 4");
static_assert(offsetof(TSY_GEOMETRY, dies) == 5, "dies at 5");
static_assert(offsetof(TSY_GEOMETRY, blocksPerUnit) == 6, "blocks per unit at 6");
static_assert(offsetof(TSY_GEOMETRY, blocksPerDie) == 8, "blocks per die at 8");
#endif

#endif
