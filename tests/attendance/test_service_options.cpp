// The reader library option takes an absolute path or a bare name (the system's search path): the
// library loader refuses a relative path, so the program would run with the reader off and only
// "Can not load library" in its log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "attendance/service/VantrelService.h"
#include "attendance/service/wynDBManager.h"
#include "platform/Strings.h"

namespace vantrel {
namespace {

TEST(VantrelOptions, AReaderLibraryByARelativePathIsRefused) {
  const char* absolute[] = {"Vantrel", "--reader", "/opt/zk/libzkfp.so"};
  EXPECT_EQ(ParseVantrelOptions(3, absolute).ReaderLibrary, u"/opt/zk/libzkfp.so");
  const char* bare[] = {"Vantrel", "--reader", "libzkfp.so.2"};
  EXPECT_EQ(ParseVantrelOptions(3, bare).ReaderLibrary, u"libzkfp.so.2");

  const char* relative[] = {"Vantrel", "--reader", "build/devices/libzkfp.so"};
  try {
    ParseVantrelOptions(3, relative);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"not an absolute path for --reader: build/devices/libzkfp.so");
  }
  ::setenv("VANTREL_READER", "./libzkfp.so", 1);
  const char* plain[] = {"Vantrel"};
  try {
    ParseVantrelOptions(1, plain);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"not an absolute path for --reader: ./libzkfp.so");
  }
  ::unsetenv("VANTREL_READER");
}

TEST(VantrelOptions, PortsAndArgumentsThatAreNoOptionsAreRefused) {
  const struct {
    std::vector<const char*> Args;
    const char16_t* Error;           // nullptr: accepted
    const char16_t* Port = nullptr;  // the port taken, when accepted
  } cases[] = {
      {{"--port", "0"}, nullptr, u"0"},
      {{"--port", "00"}, nullptr, u"0"},  // any free port, which is then printed
      {{"--port", "0980"}, nullptr, u"980"},
      {{"--port", "65535"}, nullptr, u"65535"},
      {{"--port", "980"}, nullptr, u"980"},
      {{"--port", "abc"}, u"not a port number: abc"},
      {{"--port", "99999"}, u"not a port number: 99999"},
      {{"--port", "65536"}, u"not a port number: 65536"},
      {{"--port", "-1"}, u"not a port number: -1"},
      {{"--port", ""}, u"not a port number: "},
      {{"stray", "--port", "1"}, u"unexpected argument stray"},
      {{"--port"}, u"missing value of --port"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"Vantrel"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    try {
      const TVantrelOptions options = ParseVantrelOptions(int(argv.size()), argv.data());
      EXPECT_EQ(c.Error, nullptr) << argv[1];
      if (c.Port) {
        EXPECT_EQ(options.Port, c.Port) << argv[2];
      }
    } catch (const EConvertError& e) {
      ASSERT_NE(c.Error, nullptr) << argv[1];
      EXPECT_EQ(e.Message(), c.Error);
    }
  }
}

// The password file's first line is the password; a line end CR LF is one line end, and a file
// with no password refuses the start rather than leaving the server open.
TEST(VantrelOptions, PasswordFileLines) {
  char folder[] = "/tmp/vantrel-pw-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/pw";
  const struct {
    const char* Text;
    const char16_t* Password;  // nullptr: refused
  } cases[] = {{"secret\n", u"secret"},
               {"secret\r\nnext\n", u"secret"},
               {"secret", u"secret"},
               {"\nsecret\n", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.Text;
    TVantrelOptions options;
    options.Port = u"0";
    options.DataFolder = Utf8ToString(std::string(folder) + "/data/");
    options.PasswordFile = Utf8ToString(file);
    Owned<TVantrelService> service = New<TVantrelService>();
    try {
      service->ServiceCreate(options);
      ASSERT_NE(c.Password, nullptr) << c.Text;
      EXPECT_EQ(service->Server()->Password(), c.Password);
    } catch (const EConvertError& e) {
      EXPECT_EQ(c.Password, nullptr) << c.Text;
      EXPECT_EQ(e.Message(), c.Text[0] ? u"the password file holds no password: " + options.PasswordFile
                                       : u"cannot read the password file " + options.PasswordFile);
    }
  }
  FreeDBManager();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantrel
