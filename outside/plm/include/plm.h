/* The group page table library: for a group page type, which pages of a block share a word line.
 *
 * The pages of a word line form groups: group A the lower pages (programmed first, fastest and
 * most reliable), group B the upper pages, group C the extra pages of three-bit cells. A group
 * table lists the group's page numbers in ascending order; the page at position i of one group
 * shares its word line with the page at position i of each other group of the same type.
 *
 * Group page types 1 to 19 are known (the layouts are listed with the library's layout table);
 * type 0 means "no group page table" and, like every other unknown type, gets no handle: callers
 * treat all pages of a block as one group without asking the library. A null or destroyed handle,
 * a null pointer argument and a page outside the block are refused: the function returns 0 and,
 * where it has a count out argument, sets the count to 0.
 *
 * Where the callers leave a signature open, these are the ones chosen: handles are opaque
 * pointers, counts and capacities int, the group index of PLM_GetGroupPageInfo 0 = A, 1 = B,
 * 2 = C, and the A-odd table holds the group A pages at odd positions (1, 3, 5, ...). */
#ifndef PLM_H
#define PLM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLM_EXPORT __attribute__((visibility("default")))

typedef void* PLM_HANDLE;

#define PLM_EMPTY_ENTRY 0xFFFF

/* A handle on the table of `group_page_type` (1 to 19); null for any other type. */
PLM_EXPORT PLM_HANDLE PLM_Initialize(int group_page_type);

/* Releases the handle; 1 when it was live, 0 when refused. */
PLM_EXPORT int PLM_Destroy(PLM_HANDLE handle);

/* Each fills `list` (room for `capacity` entries) with the group's page numbers in ascending
 * order, writes their number to `*count` and sets every further entry up to `capacity` to
 * PLM_EMPTY_ENTRY, so that a caller may walk the whole buffer. A group the type does not use
 * (B of a single-level type, C of a two-level type) is empty: count 0, result 1. Returns 1 on
 * success; 0 when refused (also for a capacity smaller than the group): the count is then 0 and a
 * given buffer holds PLM_EMPTY_ENTRY throughout. No group holds more than 256 entries. */
PLM_EXPORT int PLM_GetGroupATable(PLM_HANDLE handle, uint16_t* list, int capacity, int* count);
PLM_EXPORT int PLM_GetGroupAOddTable(PLM_HANDLE handle, uint16_t* list, int capacity, int* count);
PLM_EXPORT int PLM_GetGroupBTable(PLM_HANDLE handle, uint16_t* list, int capacity, int* count);
PLM_EXPORT int PLM_GetGroupCTable(PLM_HANDLE handle, uint16_t* list, int capacity, int* count);

/* How many groups a word line has: 1 (single-level cells, group A only), 2 (A and B) or 3 (A, B
 * and C); 0 when refused. */
PLM_EXPORT int PLM_GetCellType(PLM_HANDLE handle);

/* Pages in one block of the type; 0 when refused. */
PLM_EXPORT int PLM_GetPagesPerBlock(PLM_HANDLE handle);

/* For `page` of the block: its group (0 = A, 1 = B, 2 = C) and its position in that group's
 * table. Returns 1, or 0 when refused (both outs are then left untouched). */
PLM_EXPORT int PLM_GetGroupPageInfo(PLM_HANDLE handle, int page, int* group_index, int* position);

#ifdef __cplusplus
}
#endif

#endif
