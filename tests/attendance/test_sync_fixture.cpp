// The Sync body of the end-to-end tests of the program (tests/attendance/service_e2e.sh),
// tests/fixtures/attendance/sync-ali.krn: byte for byte the KRN text the service saves for that
// data (UTF-16LE, no byte-order mark), so the script sends what a peer's TwynData gives, and read
// back to the same data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "attendance/records/wynData.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace vantrel {
namespace {

std::string FixtureBytes() {
  std::ifstream in(VANTREL_SOURCE_DIR "/tests/fixtures/attendance/sync-ali.krn", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SyncFixture, IsTheServiceOwnTextOfOnePersonWithOneTemplate) {
  Owned<TwynData> data = New<TwynData>();
  data->Elements()->RegisterItem(7, u"E7", u"Ali", u"0007");
  // Base64 of the capture the script queues: "e2e-template-of-person-7".
  data->Fingers()->RegisterItem(7, 1, u"ZTJlLXRlbXBsYXRlLW9mLXBlcnNvbi03");
  Owned<TMemoryStream> saved = New<TMemoryStream>();
  data->SaveToStream(*saved);
  const std::string bytes = FixtureBytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, std::string(static_cast<const char*>(saved->Memory()), size_t(saved->Size())));

  Owned<TMemoryStream> stream = New<TMemoryStream>();
  stream->Write(bytes.data(), int64_t(bytes.size()));
  stream->SetPosition(0);
  Owned<TwynData> loaded = New<TwynData>();
  loaded->LoadFromStream(*stream);
  ASSERT_EQ(loaded->Elements()->Count(), 1);
  EXPECT_EQ(loaded->Elements()->GetItem(0)->Name(), u"Ali");
  EXPECT_EQ(loaded->Elements()->GetItem(0)->Barcode(), u"0007");
  ASSERT_EQ(loaded->Fingers()->Count(), 1);
  EXPECT_EQ(loaded->Fingers()->GetItem(0)->Finger(), 1);
  EXPECT_EQ(loaded->AttcItems()->Count(), 0);
}

}  // namespace
}  // namespace vantrel
