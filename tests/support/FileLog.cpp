/*
 * Reads a file log as UTF-16LE text and splits it into entries. Each entry starts with a
 * seven-character "hhnnss;" stamp, which is dropped, and ends at a CR LF CR LF that is followed by
 * the next stamp or by the end of the file. Problems are reported as non-fatal gtest failures, and
 * the entries read so far are still returned. FileLogEntriesUnder applies this to every .log file
 * below a folder, in sorted path order.
 */
#include "tests/support/FileLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/DateTime.h"
#include "platform/Format.h"

namespace vantrel::test_support {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty vector.
std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// "hhnnss;" of a valid time at `pos`.
bool ValidStamp(const String& all, size_t pos) {
  // Needs seven code units: six digits and ';'. "235959;" passes; "246000;" fails on the hour.
  if (pos + 7 > all.size()) return false;
  for (size_t i = 0; i < 6; ++i)
    if (all[pos + i] < u'0' || all[pos + i] > u'9') return false;
  const int hh = (all[pos] - u'0') * 10 + (all[pos + 1] - u'0');
  const int nn = (all[pos + 2] - u'0') * 10 + (all[pos + 3] - u'0');
  const int ss = (all[pos + 4] - u'0') * 10 + (all[pos + 5] - u'0');
  return hh < 24 && nn < 60 && ss < 60 && all[pos + 6] == u';';
}

// The CR LF CR LF that ends the entry whose text starts at `from`: the first one followed by the
// end of the file or by the next entry's stamp (a text may hold a blank line itself).
size_t EntryEnd(const String& all, size_t from) {
  // Each search resumes one unit past the last candidate, so a blank line inside an entry's text
  // is skipped. In "a\r\n\r\nb\r\n\r\n120000;", the first candidate is followed by "b", and the
  // second one ends the entry.
  for (size_t end = all.find(u"\r\n\r\n", from); end != String::npos; end = all.find(u"\r\n\r\n", end + 1))
    if (end + 4 == all.size() || ValidStamp(all, end + 4)) return end;
  return String::npos;
}

}  // namespace

std::vector<String> ParseFileLog(const std::vector<uint8_t>& bytes) {
  std::vector<String> entries;
  // An odd byte count is reported, but parsing goes on.
  EXPECT_EQ(bytes.size() % 2, 0u) << "a UTF-16LE file log has an even byte count";
  const String all = Utf16LEToString(bytes.data(), bytes.size());
  for (size_t pos = 0; pos < all.size();) {
    // Parsing stops at the first position that lacks a valid stamp or a proper end; the failure
    // shows up to 40 code units from that point.
    const size_t end = ValidStamp(all, pos) ? EntryEnd(all, pos + 7) : String::npos;
    if (end == String::npos) {
      ADD_FAILURE() << "broken file-log entry at code unit " << pos << ": "
                    << StringToUtf8(all.substr(pos, std::min<size_t>(40, all.size() - pos)));
      break;
    }
    entries.push_back(all.substr(pos + 7, end - pos - 7));
    pos = end + 4;
  }
  return entries;
}

fs::path FileLogPath(const fs::path& logsDirectory, const std::string& program) {
  // The name carries today's date from Now(), so it names the log for the day of the call: "Srv"
  // gives Srv/Srv[yymmdd].log.
  const std::string day = StringToUtf8(FormatDateTime(u"yymmdd", Now()));
  return logsDirectory / "Tesmarin" / "Logs" / program / (program + "[" + day + "].log");
}

std::vector<String> FileLogEntriesUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code form means a missing or unreadable folder yields no files instead of throwing;
  // sorting fixes the order in which the entries are joined.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".log") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::vector<String> entries;
  for (const fs::path& file : files) {
    const std::vector<String> some = ParseFileLog(ReadFileBytes(file));
    entries.insert(entries.end(), some.begin(), some.end());
  }
  return entries;
}

}  // namespace vantrel::test_support
