/* The logging library: text logs shared by the libraries of one production run.
 *
 * A log is a 32-bit handle from LOG_Initialize; 0 is no log. Every function checks the handle
 * first: 0, an unknown or a destroyed handle is refused (the function does nothing and returns
 * 0). One handle is used by one thread at a time; different handles may be used from different
 * threads at once.
 *
 * File layout, one line per LOG_WriteLine and per table row, ended by "\n":
 *
 *     L<level> [hh:mm:ss.mmm] <text>
 *
 * The level is written as given (any int). The bracketed elapsed time counts from
 * LOG_Initialize, on the process clock; hours do not wrap. Lines inside a stretch opened by
 * LOG_EnableInsertElapsedTime and closed by LOG_DisableInsertElapsedTimee carry no elapsed time:
 *
 *     L<level> <text>
 *
 * A table row is "<offset>: <byte> <byte> ...", offset and bytes in upper-case hex, the offset at
 * least four digits wide, e.g. "L1 [00:00:02.000] 0010: 0A FF 00". */
#ifndef SCRIVEL_H
#define SCRIVEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCRIVEL_EXPORT __attribute__((visibility("default")))

/* A new log: switched off, no file, engineer and supervisor modes off, elapsed time inserted.
 * Its elapsed time starts now. Returns the handle. */
SCRIVEL_EXPORT uint32_t LOG_Initialize(void);

/* Opens (appending) the log file `file_name` in `folder`, creating the folder when missing; a log
 * already open on the handle is closed first. `folder` may separate its parts with '/' or '\\'.
 * `name_buffer_size` is the size of the caller's buffer holding the file name: the name must end
 * within it. The name must be a plain file name (not empty, no separator, not "." or "..").
 * Returns 1 when the file is open, else 0 (and the handle has no file). */
SCRIVEL_EXPORT int LOG_CreateFile(uint32_t handle, const char* folder, const char* file_name,
                                  int name_buffer_size);

/* Switches the log on: from now on lines reach its file. Before, lines are dropped. */
SCRIVEL_EXPORT int LOG_Enable(uint32_t handle);

/* Raise (nonzero) or lower (0) the engineer and supervisor modes. */
SCRIVEL_EXPORT int LOG_EnableEngineerMode(uint32_t handle, int enable);
SCRIVEL_EXPORT int LOG_EnableSupervisorMode(uint32_t handle, int enable);
/* 1 when the mode is on, else 0 (also for a refused handle). */
SCRIVEL_EXPORT int LOG_IsEngineerMode(uint32_t handle);
SCRIVEL_EXPORT int LOG_IsSupervisorMode(uint32_t handle);

/* Open a stretch of lines WITHOUT the elapsed-time prefix. */
SCRIVEL_EXPORT int LOG_EnableInsertElapsedTime(uint32_t handle);
/* Close that stretch: the lines after it carry the elapsed-time prefix again. */
SCRIVEL_EXPORT int LOG_DisableInsertElapsedTimee(uint32_t handle);

/* Appends `text` as one line. Returns 1 when written; 0 when refused, when the log is off or has
 * no file, or when the write failed. */
SCRIVEL_EXPORT int LOG_WriteLine(uint32_t handle, const char* text, int level);

/* Appends a hex dump of `length` bytes at `data`, `bytes_per_row` bytes a row (1 to 64; callers
 * pass 16). A length of 0 writes nothing and succeeds. Returns as LOG_WriteLine; a null `data`
 * with a nonzero length, a negative length or a row width out of range is refused. */
SCRIVEL_EXPORT int LOG_WriteTable(uint32_t handle, const void* data, int length, int level,
                                  int bytes_per_row);

/* Closes the log and its file; the handle is refused from now on. */
SCRIVEL_EXPORT int LOG_Destroy(uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif
