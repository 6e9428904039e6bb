// The attendance server end to end on loopback with the simulated reader: its three commands
// through the protocol client, a touch recorded through the device's check, error replies, the
// file-log lines, and a stop and a new start.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "attendance/service/Vantrel.h"
#include "attendance/service/wynDBManager.h"
#include "platform/Streams.h"
#include "platform/ZStreams.h"
#include "reader_fixture.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing_reader::PumpUntil;
using testing_reader::ReaderTest;
using testing_reader::TSignalLine;

// Fixture for the server tests. It runs on the simulated reader of ReaderTest and gives each test
// its own database manager, with the data folder and a copy of the schema file under FDir. The
// server is bound to loopback only.
class VantrelTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    // Drops any manager an earlier test left, before this test's settings are given.
    FreeDBManager();
    fs::create_directories(FDir / "resource");
    // The schema file is copied rather than used in place, so a test can delete or change its own
    // copy without touching the file in the source tree.
    fs::copy_file(fs::path(VANTREL_RESOURCE_DIR) / "wyn.zlq", FDir / "resource" / "wyn.zlq");
    TwynDBSettings settings;
    settings.DataFolder = Utf8ToString((FDir / "data").string());
    settings.ResourceFolder = Utf8ToString((FDir / "resource").string());
    SetDBManagerSettings(settings);
    FServer = New<TVantrel>();
    FServer->SetBind(u"127.0.0.1");
  }
  // The server goes first, then the manager, then the reader fixture: the reverse of the order
  // SetUp made them in.
  void TearDown() override {
    FServer.reset();
    FreeDBManager();
    ReaderTest::TearDown();
  }
  // The default port is checked as 980 before the start, then set to "0" so the system picks a
  // free port. Ask connects to whatever Port() answers after this.
  void Start() {
    EXPECT_EQ(FServer->Port(), u"980");
    FServer->SetPort(u"0");
    FServer->Start(true);
    ASSERT_TRUE(FServer->Active());
  }
  // One request and its reply.
  Owned<TStreamData> Ask(const String& name, const TBytes& buffer = TBytes()) {
    // Every request gets a new connection.
    Owned<ThuxClientSocketStream> stream = New<ThuxClientSocketStream>(u"127.0.0.1", FServer->Port());
    stream->Connect();
    // The writer takes over the stream that was moved into it.
    Scoped<TStreamDataWriter> writer{Owned<TquBufferStream>(std::move(stream))};
    writer.SetName(name);
    // An empty buffer writes no body at all; the "no buffer" Sync case depends on this.
    if (!buffer.empty()) writer.Buffer().Write(buffer.data(), int64_t(buffer.size()));
    writer.WriteData();
    // The reply is copied (name, headers and buffer bytes) into a TStreamData of its own, because
    // the writer and its response are destroyed when Ask returns.
    Owned<TStreamData> reply = New<TStreamData>();
    reply->SetName(writer.Response().Name());
    reply->RegisterHeaders(writer.Response());
    reply->Buffer().Write(writer.Response().Buffer().SOB(), writer.Response().Buffer().Count());
    return reply;
  }
  // The body of a Sync as a peer sends it: the KRN text of the data as UTF-16LE, packed with
  // ZCompressBytes.
  static TBytes SyncBuffer(TwynData& data) { return ZCompressBytes(StringToUtf16LE(data.SaveToString())); }

  std::vector<std::pair<int, int>> SignalPairs() const {
    std::vector<std::pair<int, int>> pairs;
    // Only code and value are kept from each signal line, so the result can be compared with
    // Blinks.
    for (const TSignalLine& s : Signals()) pairs.emplace_back(s.Code, s.Value);
    return pairs;
  }

  Owned<TVantrel> FServer;
};

// The signal sequence expected for one finger: code 104 on then off, then the given code on and
// off three times. That makes 8 pairs in all, which is the count the tests wait for.
std::vector<std::pair<int, int>> Blinks(int code) {
  std::vector<std::pair<int, int>> sequence = {{104, 1}, {104, 0}};
  for (int i = 0; i < 3; ++i) {
    sequence.emplace_back(code, 1);
    sequence.emplace_back(code, 0);
  }
  return sequence;
}

TEST_F(VantrelTest, ReadLastAttcBeforeAnyTouchIsOKWithIDZero) {
  Start();
  Owned<TStreamData> reply = Ask(u"ReadLastAttc");
  EXPECT_EQ(reply->Name(), u"OK");
  const char16_t* names[] = {u"ID", u"Element", u"Finger", u"Date", u"Name", u"Barcode"};
  // Each type goes with the name at the same index.
  const TDataHeaderType types[] = {dhtInteger, dhtInteger, dhtInteger, dhtDateTime, dhtString, dhtString};
  Owned<TStreamDataHeaders> data = reply->EnumHeaders(u"Data");
  ASSERT_EQ(data->Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(data->GetItem(i)->Name(), names[i]);
    EXPECT_EQ(data->GetItem(i)->DataType(), types[i]);
  }
  // Before any touch, Date comes back as the string "0" and Name comes back empty.
  EXPECT_EQ(reply->GetAsString(u"Data", u"ID"), u"0");
  EXPECT_EQ(reply->GetAsString(u"Data", u"Date"), u"0");
  EXPECT_EQ(reply->GetAsString(u"Data", u"Name"), u"");
  EXPECT_TRUE(FileLogHas(u"InitDB"));
  EXPECT_TRUE(FileLogHas(u"   ....... OK"));
}

TEST_F(VantrelTest, SyncThenATouchGivesTheRowInBothReads) {
  Start();
  Owned<TwynData> data = New<TwynData>();
  data->Elements()->RegisterItem(7, u"E7", u"Ali", u"0007");
  data->Fingers()->RegisterItem(7, 1, u"AQID");
  EXPECT_EQ(Ask(u"Sync", SyncBuffer(*data))->Name(), u"OK");
  EXPECT_TRUE(FileLogHas(u"Sync Request ..... OK"));

  QueueCapture("touch", {0x01, 0x02, 0x03});
  // The row is dated when the finger was captured, not when the main thread came to identify it:
  // the capture is taken and its delivery waits for the main thread, which takes it only later.
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(FDir / "taken" / "touch"); }));
  // Polls every millisecond until MainQueueWaitTime() reports 0. The test fails once kWaitMs have
  // passed.
  for (const uint64_t until = GetTickCount64() + testing_reader::kWaitMs; MainQueueWaitTime() != 0;) {
    ASSERT_LT(GetTickCount64(), until);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The pause gives `waited` a clear margin after the capture, for the later check that the row's
  // date is earlier than it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const TDateTime waited = Now();
  ASSERT_TRUE(PumpUntil([&] { return Signals().size() == 8; }));
  EXPECT_EQ(SignalPairs(), Blinks(102));  // green

  Owned<TStreamData> last = Ask(u"ReadLastAttc");
  EXPECT_EQ(last->Name(), u"OK");
  EXPECT_EQ(last->GetAsInteger(u"Data", u"ID"), 1);
  EXPECT_EQ(last->GetAsInteger(u"Data", u"Element"), 7);
  EXPECT_EQ(last->GetAsInteger(u"Data", u"Finger"), 1);
  // A lower bound that only rules out an unset date of 0.
  EXPECT_GT(last->GetAsDateTime(u"Data", u"Date"), 40000.0);
  EXPECT_LT(last->GetAsDateTime(u"Data", u"Date"), waited);
  EXPECT_EQ(last->GetAsString(u"Data", u"Name"), u"Ali");
  EXPECT_EQ(last->GetAsString(u"Data", u"Barcode"), u"0007");

  Owned<TStreamData> all = Ask(u"ReadAttc");
  EXPECT_EQ(all->Name(), u"OK");
  // ReadAttc marks its buffer as compressed with a boolean System header. The bytes from SOB to
  // EOD are therefore inflated and read as UTF-16LE KRN text.
  EXPECT_EQ(all->GetAsString(u"System", u"BufferCompressed"), u"True");
  EXPECT_EQ(all->FindHeader(u"System", u"BufferCompressed")->DataType(), dhtBoolean);
  const TBytes inflated = ZDecompressBytes(TBytes(all->Buffer().SOB(), all->Buffer().EOD()));
  const String text = Utf16LEToString(inflated.data(), inflated.size());
  Owned<TwynData> rows = New<TwynData>();
  rows->LoadFromString(text);
  ASSERT_EQ(rows->AttcItems()->Count(), 1);
  EXPECT_EQ(rows->AttcItems()->GetItem(0)->ID(), 1);
  EXPECT_EQ(rows->AttcItems()->GetItem(0)->Barcode(), u"0007");
  // Only attendance rows come back from ReadAttc, not the people.
  EXPECT_EQ(rows->Elements()->Count(), 0);
  EXPECT_EQ(text, rows->SaveToString());  // exactly the KRN text of the data
  EXPECT_TRUE(FileLogHas(u"ReadAttc ..... OK"));

  // An unknown finger blinks red and adds no row.
  std::error_code ec;
  // Removing the signal log makes the next count of 8 start from zero. The error code makes a
  // missing file harmless.
  fs::remove(FDir / "signals.log", ec);
  QueueCapture("stranger", {0x09, 0x09});
  ASSERT_TRUE(PumpUntil([&] { return Signals().size() == 8; }));
  EXPECT_EQ(SignalPairs(), Blinks(103));
  // The ID is still 1 after the stranger's touch.
  EXPECT_EQ(Ask(u"ReadLastAttc")->GetAsInteger(u"Data", u"ID"), 1);
}

TEST_F(VantrelTest, BadAndRejectedSyncsAnswerErrorWithTheReason) {
  Start();
  // Five bytes that are no compressed text. The reply reason is asserted to appear in the file log
  // after the command's class name.
  Owned<TStreamData> bad = Ask(u"Sync", TBytes{0x13, 0x37, 0x00, 0xff, 0x42});
  EXPECT_EQ(bad->Name(), u"Error");
  const String message = bad->GetAsString(u"System", u"Error");
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(FileLogHas(u"Error Execute Command[TDBSyncCommand]: " + message));

  Owned<TwynData> twice = New<TwynData>();
  // Two elements with the same ID 5: the database refuses the second one, and its message reaches
  // the peer with the prefix "sqlite: ".
  twice->Elements()->RegisterItem(5, u"", u"A", u"");
  twice->Elements()->RegisterItem(5, u"", u"B", u"");
  Owned<TStreamData> rejected = Ask(u"Sync", SyncBuffer(*twice));
  EXPECT_EQ(rejected->Name(), u"Error");
  EXPECT_EQ(rejected->GetAsString(u"System", u"Error").substr(0, 8), u"sqlite: ");
  EXPECT_EQ(Ask(u"ReadLastAttc")->Name(), u"OK");  // the server goes on
}

// The text with the first `what` replaced by `with`.
String ReplaceText(String text, const String& what, const String& with) {
  // Only the first occurrence is replaced. If `what` is missing, the text stays whole, so that
  // Sync would answer OK and its case would fail.
  const size_t at = text.find(what);
  if (at != String::npos) text.replace(at, what.size(), with);
  return text;
}

// A Sync's data must be whole: anything read in part would deactivate the people it leaves out.
TEST_F(VantrelTest, SyncDataThatIsNotWholeIsRefusedAndChangesNothing) {
  TStreamDataLimits limits;
  // 1 << 20 is 1048576 bytes, the limit named in the "a bomb" case. That case packs 2 << 20 zero
  // bytes (2097152) at zcMax, so it is small on the wire but inflates past the limit.
  limits.InflatedHeader = 1 << 20;  // a Sync buffer's text is held to it like any text of a peer
  FServer->SetLimits(limits);
  Start();
  Owned<TwynData> data = New<TwynData>();
  data->Elements()->RegisterItem(7, u"E7", u"Ali", u"0007");
  data->Elements()->RegisterItem(8, u"E8", u"Sara", u"0008");
  data->Fingers()->RegisterItem(7, 1, u"AQID");
  ASSERT_EQ(Ask(u"Sync", SyncBuffer(*data))->Name(), u"OK");
  const std::string file = (FDir / "data" / "wyn.db3").string();
  const auto fileBytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The database file as it is after the one good Sync. It is compared byte for byte after all the
  // refused cases.
  const std::string before = fileBytes();
  const String text = data->SaveToString();
  const auto packed = [](const String& t) { return ZCompressBytes(StringToUtf16LE(t)); };
  const struct {
    const char* Label;
    TBytes Body;
    const char16_t* Reason;
  } cases[] = {
      {"no buffer", TBytes(), u"Invalid Sync data: no buffer"},
      {"other text", packed(u"hello world"), u"Invalid Sync data: not the text of TwynData"},
      {"other root", packed(u"TOther {\n}\n"), u"Invalid Sync data: not the text of TwynData"},
      {"cut after a person", packed(text.substr(0, text.find(u"}", text.find(u"ID = 7")) + 1)),
       u"Invalid Sync data: the text is cut short"},
      {"cut mid-way", packed(text.substr(0, text.size() / 2)), u"Invalid Sync data: the text is cut short"},
      {"UTF-8", ZCompressBytes(StringToUtf8Bytes(text)),
       StringToUtf8Bytes(text).size() % 2 ? u"Invalid Sync data: not UTF-16 text"
                                          : u"Invalid Sync data: not the text of TwynData"},
      {"odd length", ZCompressBytes(TBytes{0x54, 0x00, 0x77}), u"Invalid Sync data: not UTF-16 text"},
      {"an ID beyond 32 bits", packed(ReplaceText(text, u"ID = 7;", u"ID = 99999999999999999999;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      {"a name for an element", packed(ReplaceText(text, u"Element = 7;", u"Element = NAMEMARK4;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      {"a finger with a suffix", packed(ReplaceText(text, u"Finger = 1;", u"Finger = 1x;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      {"an empty ID", packed(ReplaceText(text, u"ID = 8;", u"ID = ;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      // The text reader takes any blanks around "=" and names in any case: so does the check.
      {"a tab-indented ID", packed(ReplaceText(text, u"    ID = 7;", u"\tID = 99999999999999999999;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      {"an ID without blanks", packed(ReplaceText(text, u"ID = 7;", u"ID=99999999999999999999;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      {"an ID with two blanks", packed(ReplaceText(text, u"ID = 7;", u"ID  =  99999999999999999999;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      {"a lower-case id", packed(ReplaceText(text, u"ID = 7;", u"id = 99999999999999999999;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      {"an ID whose value is on the next line",
       packed(ReplaceText(text, u"ID = 7;", u"ID\n = 99999999999999999999;")),
       u"Invalid Sync data: an integer property holds no 32-bit integer"},
      {"a bomb", ZCompressBytes(TBytes(size_t(2) << 20, 0), zcMax),
       u"Buffer inflates beyond the limit of 1048576 bytes"},
  };
  // In each case the Sync must answer Error, and the System Error header must hold exactly the
  // expected reason.
  for (const auto& c : cases) {
    Owned<TStreamData> reply = Ask(u"Sync", c.Body);
    EXPECT_EQ(reply->Name(), u"Error") << c.Label;
    EXPECT_EQ(reply->GetAsString(u"System", u"Error"), c.Reason) << c.Label;
  }
  // Together with the Sync that follows, this shows that the refused cases neither wrote anything
  // nor left the server unable to take whole data.
  EXPECT_TRUE(fileBytes() == before);  // nobody deactivated, nothing written
  // A name from the Sync data must not appear in the file log.
  EXPECT_FALSE(FileLogHas(u"Sara"));
  EXPECT_EQ(Ask(u"Sync", SyncBuffer(*data))->Name(), u"OK");  // the whole text still goes through
}

// The schema copy is removed before the start, so the database never becomes ready. ReadAttc and
// Sync answer Error, while ReadLastAttc answers OK with ID 0.
TEST_F(VantrelTest, NotReadyReadAttcIsAnErrorAndReadLastAttcStaysOK) {
  fs::remove(FDir / "resource" / "wyn.zlq");
  Start();
  Owned<TStreamData> all = Ask(u"ReadAttc");
  EXPECT_EQ(all->Name(), u"Error");
  EXPECT_EQ(all->GetAsString(u"System", u"Error"), u"Database is not ready");
  Owned<TStreamData> last = Ask(u"ReadLastAttc");
  EXPECT_EQ(last->Name(), u"OK");
  EXPECT_EQ(last->GetAsInteger(u"Data", u"ID"), 0);
  Owned<TwynData> data = New<TwynData>();
  Owned<TStreamData> sync = Ask(u"Sync", SyncBuffer(*data));
  EXPECT_EQ(sync->Name(), u"Error");
  EXPECT_EQ(sync->GetAsString(u"System", u"Error"), u"Database is not ready");
  // The file log says why.
  bool said = false;
  // rfind at position 0 tests for the prefix. The entry must also name the resource folder.
  for (const String& entry : FileLogEntries())
    said |= entry.rfind(u"no schema files in ", 0) == 0 && entry.find(u"resource") != String::npos;
  EXPECT_TRUE(said);
}

TEST_F(VantrelTest, StopAndStartAgainServesWithANewIDAndOneCaptureThread) {
  Start();
  ASSERT_TRUE(PumpUntil([&] { return IsCapturing(); }));
  const String firstID = FServer->ServerID();
  // The three commands are registered in this order.
  EXPECT_EQ(FServer->Commands().Count(), 3);
  EXPECT_EQ(FServer->Commands()[0]->Name(), u"Sync");
  EXPECT_EQ(FServer->Commands()[1]->Name(), u"ReadAttc");
  EXPECT_EQ(FServer->Commands()[2]->Name(), u"ReadLastAttc");
  FServer->Stop();
  EXPECT_TRUE(FileLogHas(u"TkxCommandListener: DropConnections"));
  EXPECT_TRUE(IsCapturing());                                 // the device stays connected
  // The server ID changes with the millisecond, and 2 ms makes sure a new one has begun.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a new millisecond for the ID
  FServer->Start(true);
  EXPECT_NE(FServer->ServerID(), firstID);
  EXPECT_EQ(Ask(u"ReadLastAttc")->Name(), u"OK");
  // One ZKFPM_Init over both starts: Stop left the reader open, and the second start did not open
  // it again.
  EXPECT_EQ(Calls("ZKFPM_Init").size(), 1u);  // the reader was opened once
}

}  // namespace
}  // namespace vantrel
