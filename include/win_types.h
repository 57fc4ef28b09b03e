/* Basic types of the exported C interfaces: the names the libraries were written against. */
#ifndef STATION_WIN_TYPES_H
#define STATION_WIN_TYPES_H

#include <stdint.h>

#ifndef _WIN32
/* An opened drive: a handle from platform::OpenDrive. */
typedef void* HANDLE;
/* 0 is failure, anything else success. */
typedef int32_t BOOL;
#endif

#endif
