// Reading the file log (base/tavLogs.h) back in tests: a file holds entries "hhnnss;text" CR LF
// CR LF in UTF-16LE without a BOM, in <LOGS_DIRECTORY>/Tesmarin/Logs/<program>/<program>[yymmdd].log.
// Drain the pool first (tests/support/Pool.h): the entries are written by the pool's worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Strings.h"

namespace vantrel::test_support {

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// The texts of the entries of one log file's bytes, checking the exact frame of every entry: six
// ASCII digits of a valid time, ";", the text, CR LF, CR LF, an even byte count. An entry ends at
// the first CR LF CR LF followed by the end or by the next entry's stamp, so a text may hold a
// blank line. A broken frame is a test failure; the entries before it are answered.
std::vector<String> ParseFileLog(const std::vector<uint8_t>& bytes);

// The log file of `program` for today under the folder LOGS_DIRECTORY names.
std::filesystem::path FileLogPath(const std::filesystem::path& logsDirectory, const std::string& program);

// The entry texts of every ".log" file under `folder` (at any depth), file by file in path order.
std::vector<String> FileLogEntriesUnder(const std::filesystem::path& folder);

}  // namespace vantrel::test_support
