// Helpers shared by the schema suites: texts as UTF-8 for readable failures, the Shop fixture,
// temporary folders and small trees built in code.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Objects.h"
#include "platform/Strings.h"
#include "schema/zelSQLClasses.h"

namespace schema_test {

using namespace vantrel;

inline std::string U8(StringView text) { return StringToUtf8(text); }

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::filesystem::path ShopFile() {
  return std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "shop" / "shop.zlq";
}

inline String PathText(const std::filesystem::path& path) { return Utf8ToString(path.string()); }

// A folder of its own under the temp folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name();
    // A parameterised test's names hold "/": one folder, not a tree whose top would stay behind.
    std::replace(name.begin(), name.end(), '/', '_');
    FPath = std::filesystem::temp_directory_path() / ("vantrel_schema_" + name);
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(FPath, error);
  }
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

 private:
  std::filesystem::path FPath;
};

// The names of a list, joined by ",".
inline std::string Names(const TzelSQLList& list) {
  std::string names;
  for (TzelSQLItem* item : list) {
    if (!names.empty()) names += ",";
    names += U8(item->Name());
  }
  return names;
}

// The lines of a string list joined by "|".
inline std::string Lines(const TStringList& list) {
  std::string lines;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (i > 0) lines += "|";
    lines += U8(list[i]);
  }
  return lines;
}

// Control characters made visible: CR as "\r", LF as "\n".
inline std::string Visible(StringView text) {
  std::string out;
  for (const char c : U8(text)) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// A child with name, classing and text, set directly (no setters, no version counting).
inline TzelSQLItem* AddChild(TzelSQLItem& parent, const char16_t* name, const char16_t* classing,
                             const char16_t* text = u"", const char16_t* guid = u"") {
  TzelSQLItem* item = parent.Add();
  item->Info.Name = name;
  item->Info.Classing = classing;
  item->Info.Guid = guid;
  item->Buffer().Write(StringView(text));
  return item;
}

}  // namespace schema_test
