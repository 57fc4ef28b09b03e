#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ini_file.h"
#include "sim/drive_config.h"

// drive.ini's [nand] section:
//   bad_blocks = 0/0/17, 0/1/200        factory bad blocks, C/E/B
//   erase_failures = 0/0/33             every erase of these blocks fails
//   program_failures = 0/0/40/5         every program of these pages fails, C/E/B/P
//   bit_errors = 0/0/40/5@1:12          12 bit errors in code word 1 of that page
//   erase_wear_out = 0/0/33@5           the 5th erase of the block fails, and every later one
//   program_wear_out = 0/0/34@100       the 100th page program of the block fails, and later ones
//   disturbed_blocks = 0/0/4            a sorting write of page p + 1 spoils page p, if written
//   busy_polls = 3                      status polls answered busy after a long operation
//   read_time_us = 50                   modelled time of a page read, a page program and a block
//   program_time_us = 600               erase, and the speed of the bus between controller and
//   erase_time_us = 3000                flash: accounted per drive, never waited for
//   bus_bytes_per_second = 40000000
//   interface = onfi                    onfi, onfi_ddr, toggle, toggle_ddr: the parameter page
//   codeword_size = 1024                raw page bytes per code word
//   ecc_bits = 40                       bit errors the controller's ECC corrects per code word
//   attribute_table = 1/0/16/0, 2/40/70/2   T/K/V/U records of the configuration read; absent:
//                                       the default table, empty: a table without records
namespace sim {

inline constexpr std::string_view kNandSection = "nand";

using NandValueReader = std::function<bool(std::string_view, DriveConfig&)>;
const std::map<std::string, NandValueReader>& NandKeys();
void PutNandSection(const NandConfig& nand, IniDocument* document);

}  // namespace sim
