// The reader library option takes an absolute path or a bare name (the system's search path): the
// library loader refuses a relative path, so the program would run with the reader off and only
// "Can not load library" in its log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "attendance/service/VantrelService.h"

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

}  // namespace
}  // namespace vantrel
