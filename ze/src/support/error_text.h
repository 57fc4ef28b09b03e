#pragma once

// The error-text table lives in its own small library (ze_error_text) that the station's tools
// link as well; the device library's sources keep including it by this name.
#include "ze_errors/error_text.h"
