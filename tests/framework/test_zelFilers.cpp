// Entities, ELF hash and hash list, the filer cycle, the property walker, the filer registry, the
// header line and the read buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/zelClasses_entities.h"
#include "framework/zelClasses_hash.h"
#include "krn_fixtures.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;
using namespace krn_test;

namespace {

// ---- entities -----------------------------------------------------------------------------------

TEST(zelEntities, FirstEntityInTableOrderWinsInOnePass) {
  const TEntityRenderWays both{erwEncode, erwDecode};
  Scoped<TzelEntities> xy;
  xy.Add(u"X", u"AB", both);
  xy.Add(u"Y", u"A", both);
  // Decoding turns X into AB and Y into A and leaves q: "XYXq" becomes "ABAABq".
  EXPECT_EQ(xy.RenderText(u"ABA", erwEncode), u"XY");
  EXPECT_EQ(xy.RenderText(u"XYXq", erwDecode), u"ABAABq");
  Scoped<TzelEntities> yx;
  yx.Add(u"Y", u"A", both);
  yx.Add(u"X", u"AB", both);
  EXPECT_EQ(yx.RenderText(u"ABA", erwEncode), u"YBY");

  const String text = u"no match here";
  // Text with no match comes back unchanged.
  EXPECT_EQ(xy.RenderText(text, erwEncode), text);
  // Only the "AB" appended at the end matches, by row 0.
  const TReplaceArr matches = xy.CreateReplaceArr(text + u"AB", erwEncode);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].Index, 0);
}

TEST(zelEntities, LookUpsByNameAndByText) {
  Scoped<TzelEntities> table;
  table.Add(u"&and&", u"&", TEntityRenderWays{erwEncode, erwDecode});
  // The int value is stored as the text "42".
  table.Add(u"&n&", 42);
  EXPECT_EQ(table.Decode(u"&n&"), u"42");
  EXPECT_EQ(table.Encode(u"&"), u"&and&");
  EXPECT_EQ(table.Find(u"&N&"), nullptr);  // letter case counts
  try {
    table.Decode(u"&x&");
    FAIL();
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Entity &x& not found");
  }
  EXPECT_THROW(table.Encode(u"?"), EzelException);
  table.DeleteName(u"&and&");
  // With the & row gone, & passes through encoding unchanged.
  EXPECT_EQ(table.RenderText(u"a&b", erwEncode), u"a&b");
}

// ---- ELF hash and the hash list -----------------------------------------------------------------

TEST(zelHash, ElfHashValues) {
  const uint8_t abc[] = {0x41, 0x42, 0x43};
  // Each step is h = h*16 + byte: 0x41, then 0x452, then 0x4563. No high nibble is set, so nothing
  // is folded back.
  EXPECT_EQ(ElfHash(abc, 3), 0x4563u);
  EXPECT_EQ(ElfHash(abc, 0), 0u);
  // The string form hashes the UTF-16LE bytes 41 00 42 00: 0x41, 0x410, 0x4142, then 0x41420.
  EXPECT_EQ(ElfHashString(u"AB"), 0x41420u);
  EXPECT_EQ(ElfHashString(u""), 0u);
  const TBytes long_ = StringToUtf16LE(u"a longer text that overflows the high nibble");
  EXPECT_EQ(ElfHashString(u"a longer text that overflows the high nibble"),
            ElfHash(long_.data(), static_cast<int64_t>(long_.size())));
  // On long text the top nibble is folded back and cleared, which keeps results below 0x10000000.
  EXPECT_LT(ElfHashString(u"a longer text that overflows the high nibble"), 0x10000000u);
}

class TIntItem : public TzelHashItem {
 public:
  explicit TIntItem(int32_t key) : FKey(key) {}
  Variant Key() const override { return FKey; }

 private:
  int32_t FKey;
};

class TIntHashList : public TzelHashList {
 protected:
  // The hash is the key itself, so the test steers buckets through its choice of keys.
  uint32_t DoHashOf(const Variant& key) const override { return static_cast<uint32_t>(key.AsInteger()); }
};

// Collects the keys in the order Process visits the items.
std::vector<int32_t> Keys(TzelHashList& list) {
  std::vector<int32_t> keys;
  list.Process([&keys](TObject* item,
                       TObject*) { keys.push_back(static_cast<TzelHashItem*>(item)->Key().AsInteger()); },
               nullptr);
  return keys;
}

TEST(zelHash, ChainsFindExtractAndAbstractHashing) {
  Scoped<TIntHashList> list;
  // The default table has 1023 buckets.
  EXPECT_EQ(list.Size(), 1023u);
  list.Add(New<TIntItem>(5));
  // 1028 = 1023 + 5.
  list.Add(New<TIntItem>(1028));  // the same bucket as 5
  list.Add(New<TIntItem>(7));
  EXPECT_EQ(list.Count(), 3);
  // Within a bucket the newest item comes first, and buckets are visited in order: 1028 and 5,
  // then 7.
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1028, 5, 7}));
  ASSERT_NE(list.Find(5), nullptr);
  EXPECT_EQ(list.Find(5)->Key().AsInteger(), 5);
  EXPECT_EQ(list.Find(6), nullptr);
  // 2051 = 2·1023 + 5 lands in the same bucket, but no item has that key, so nothing is extracted.
  EXPECT_EQ(list.Extract(2051), nullptr);  // bucket 5 holds others
  EXPECT_EQ(list.Count(), 3);
  ASSERT_NE(list.Find(1028), nullptr);
  list.Delete(1028);  // the last one found
  EXPECT_EQ(list.Find(1028), nullptr);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{5, 7}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);

  try {
    // Size 0 is refused at construction.
    Scoped<TzelHashList> none(0u);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Size = 0 !");
  }
  Scoped<TzelHashList> abstract;
  // The base list has no hash of its own, so Add raises EAbstractError and keeps nothing.
  EXPECT_THROW(abstract.Add(New<TIntItem>(1)), EAbstractError);
  EXPECT_EQ(abstract.Count(), 0);
}

// ---- fixtures of the walker ---------------------------------------------------------------------

class TWalkBase : public TzelObject {
 public:
  int32_t A = 1;
  int32_t B = 2;
  String Hidden = u"h";
  // Hidden is written only while this is true.
  bool Store = false;
};

class TWalkDerived : public TWalkBase {
 public:
  int32_t C = 3;
};

// A function-local static that records, across calls, the property indexes given to the tag
// filers.
std::vector<int32_t>& FilerIndexes() {
  static std::vector<int32_t> indexes;
  return indexes;
}

// Tag 1 registers as "One" and any other tag as "Two", both on TWalkBase.
template <int Tag>
class TTagFiler : public TzelRttiFiler {
 public:
  static void GetFilerData(TzelRttiFilerData& data) {
    data.PropertyClass = ClassInfoOf<TWalkBase>();
    data.PropertyName = Tag == 1 ? u"One" : u"Two";
  }

 protected:
  // Records the index, then writes "<name> = <index>;" at the current indent.
  void DoWrite(TzelfRttiWriter& writer, TObject&, int32_t propIndex) override {
    FilerIndexes().push_back(propIndex);
    writer.WriteIndents();
    writer.WritelnText(FilerData().PropertyName + u" = " + IntToStr(propIndex) + u";");
  }
  // Puts "<name>:<value>" into Hidden, so the test can see which filer read a line.
  void DoRead(TzelfRttiReader&, TObject& instance, const String& value) override {
    static_cast<TWalkBase&>(instance).Hidden = FilerData().PropertyName + u":" + value;
  }
};

void Register() {
  RegisterFixtures();
  static std::once_flag once;
  // call_once keeps the classes and filers from being registered twice if Register runs more than
  // once.
  std::call_once(once, [] {
    RegisterClass<TWalkBase, TzelObject>(u"TWalkBase")
        .Property(u"A", &TWalkBase::A, &TWalkBase::A)
        .Property(u"B", &TWalkBase::B, &TWalkBase::B)
        .Property(u"Hidden", &TWalkBase::Hidden, &TWalkBase::Hidden)
        .Stored(&TWalkBase::Store);
    RegisterClass<TWalkDerived, TWalkBase>(u"TWalkDerived")
        .Property(u"C", &TWalkDerived::C, &TWalkDerived::C);
    RegisterRttiFiler<TTagFiler<1>>();
    RegisterRttiFiler<TTagFiler<2>>();
  });
}
const bool kFilerFixturesRegistered = AddRegistration(&Register);  // runs at start-up

class zelFilers : public ::testing::Test {};

// ---- the filer cycle ----------------------------------------------------------------------------

class TFailingWriter : public TKRNWriter {
 public:
  using TKRNWriter::TKRNWriter;

 protected:
  // Raises during processing, so the test can check the writer ends up inactive.
  void DoProcess(TObject*, TObject*) override { throw EConvertError(u"inside"); }
};

TEST_F(zelFilers, StartStopAndProcessGuardTheCycle) {
  Scoped<TMemoryStream> memory;
  Scoped<TKRNWriter> writer(memory);
  writer.Start();
  try {
    // A second Start raises "File already opened", and a second Stop raises "File already closed".
    writer.Start();
    FAIL();
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"File already opened");
  }
  writer.Stop();
  try {
    writer.Stop();
    FAIL();
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"File already closed");
  }

  Scoped<TFailingWriter> failing(memory);
  // The error from DoProcess passes out of Process and leaves the writer inactive.
  EXPECT_THROW(failing.Process(nullptr, nullptr), EConvertError);
  EXPECT_FALSE(failing.Active());

  try {
    // An empty stream is refused at construction.
    Scoped<TKRNWriter> none(Owned<TStream>{});
    FAIL();
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Stream is nil");
  }
}

TEST_F(zelFilers, FilerOverAPlainStreamWrapsItAndGivesItBack) {
  Scoped<TMemoryStream> memory;
  Scoped<TKRNWriter> writer(memory);
  // Given a plain memory stream, the writer wraps it in its own stream with "\n" line ends. It
  // still reports the memory stream as its data stream and does not own it.
  EXPECT_EQ(writer.Stream()->EndOfLine(), u"\n");
  EXPECT_EQ(writer.DataStream(), &memory);
  EXPECT_EQ(writer.DataMemoryStream(), &memory);
  EXPECT_FALSE(writer.OwnsStream());
  Scoped<TquWrapperStream> buffered(&memory, u"\r\n", false);
  Scoped<TKRNWriter> direct(buffered);
  // A wrapper stream handed in is used as it is.
  EXPECT_EQ(direct.Stream(), &buffered);
}

// ---- the walker ---------------------------------------------------------------------------------

TEST_F(zelFilers, PropertiesBaseFirstThenClassFilersInRegistrationOrder) {
  FilerIndexes().clear();
  Scoped<TWalkDerived> object;
  // Base A and B come first, then C, then the class filers One and Two with indexes 3 and 4, after
  // the three properties.
  EXPECT_EQ(ObjectToKRN(object),
            u"TWalkDerived {\n  A = 1;\n  B = 2;\n  C = 3;\n  One = 3;\n  Two = 4;\n}\n");
  EXPECT_EQ(FilerIndexes(), (std::vector<int32_t>{3, 4}));
  // The stored clause: Hidden is written only while Store holds.
  object.Store = true;
  // With Hidden written, the filer indexes move up to 4 and 5.
  EXPECT_EQ(ObjectToKRN(object),
            u"TWalkDerived {\n  A = 1;\n  B = 2;\n  Hidden = 'h';\n  C = 3;\n  One = 4;\n  Two = 5;\n}\n");
  EXPECT_TRUE(RttiRegister().HaveClassProperties(u"", object));
  // True for the walker object and false for a TSample.
  EXPECT_FALSE(RttiRegister().HaveClassProperties(u"", *New<TSample>()));

  // The first filer registered under a name reads it.
  Scoped<TWalkBase> back;
  // Hidden ends as "One:8".
  KRNToObject(back, u"TWalkBase {\n  TWO = 9;\n  \"One\" = 8;\n}\n");
  EXPECT_EQ(back.Hidden, u"One:8");
}

TEST_F(zelFilers, StringListFilerAnswersToTextInAnyCaseAndQuoted) {
  for (const char16_t* name : {u"text", u"TEXT", u"\"Text\""}) {
    Scoped<TStringList> list;
    // The name matches in any case or quoted, and "&weof&" in the value splits it into lines, so
    // 'a&weof&b' gives two lines.
    KRNToObject(list, String(name) + u" = 'a&weof&b';");
    EXPECT_EQ(list.Count(), 2) << Show(name);
    EXPECT_EQ(list.Text(), u"a\r\nb\r\n");
  }
  Scoped<TStringList> list;
  list.Add(u"x");
  // Writing puts the marker after each line.
  EXPECT_EQ(ObjectToKRN(list), u"TStringList {\n  Text = 'x&weof&';\n}\n");
  // Handed an object of another class, the filer refuses.
  Scoped<TMemoryStream> memory;
  Scoped<TKRNWriter> writer(memory);
  writer.Start();
  Scoped<TSample> sample;
  try {
    // Used directly on a TSample, the string-list filer raises "Not support this class".
    RttiFilerClass<TzelRttiStrings>()->Create()->Write(writer, sample, 0);
    FAIL();
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Not support this class");
  }
  writer.Stop();
  // CreateFiler matches exact case: "Text" finds it, while "text" returns nullptr, unlike the
  // reader.
  EXPECT_EQ(RttiRegister().CreateFiler(u"Text", list, false, nullptr)->FilerData().PropertyName, u"Text");
  EXPECT_EQ(RttiRegister().CreateFiler(u"text", list, false, nullptr), nullptr);
}

TEST_F(zelFilers, MultiLineWritesLineEndsAsTheyStand) {
  Scoped<TSample> sample;
  sample.Title = u"a\r\nb";
  Scoped<TMemoryStream> memory;
  {
    Scoped<TKRNWriter> writer(memory);
    writer.SetMultiLine(true);
    // With multi-line on, the \r\n in Title is written raw inside the quotes.
    writer.Process(&sample, &sample);
  }
  EXPECT_EQ(MemoryStreamText(memory),
            u"TSample {\n  Count = 0;\n  Title = 'a\r\nb';\n  Active = False;\n}\n");
}

TEST_F(zelFilers, HeaderLineIsWrittenAndReadWhenAsked) {
  Scoped<TSample> sample;
  sample.Count = 2;
  Scoped<TMemoryStream> memory;
  {
    Scoped<TKRNWriter> writer(memory);
    writer.SetUseHeader(true);
    writer.Process(&sample, &sample);
  }
  const String text = MemoryStreamText(memory);
  // The header is a line of its own, its pairs separated by the marker.
  EXPECT_EQ(text.substr(0, text.find(u'\n') + 1), u"<Language=KRN&weof&Version=1.0&weof&>\n");

  memory.SetPosition(0);
  Scoped<TSample> back;
  Scoped<TKRNReader> reader(memory);
  reader.SetUseHeader(true);
  reader.Process(&back, &back);
  // The reader turns the header pairs into lines.
  EXPECT_EQ(reader.Header().Text(), u"Language=KRN\r\nVersion=1.0\r\n");
  EXPECT_EQ(back.Count, 2);
}

// ---- the read buffer ----------------------------------------------------------------------------

// Hands out at most three bytes per read, so code units split between reads.
class TTrickleStream : public TStream {
 public:
  // Takes the bytes; reads hand them out at most three at a time.
  explicit TTrickleStream(TBytes bytes) : FBytes(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Capped at 3 and at what is left, so a read at the end returns 0.
    const int64_t n = std::min<int64_t>({count, 3, static_cast<int64_t>(FBytes.size()) - FPos});
    std::memcpy(buffer, FBytes.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Seek only reports the position and never moves it.
  int64_t Seek(int64_t, TSeekOrigin) override { return FPos; }

 private:
  TBytes FBytes;
  int64_t FPos = 0;
};

TEST_F(zelFilers, ReadBufferJoinsSplitCodeUnitsAndHonoursQuotes) {
  // Two non-ASCII code units whose bytes are split across the 3-byte reads.
  const String text = u"a'b;c'd;\u0645\u0648;tail";
  Scoped<TTrickleStream> trickle(StringToUtf16LE(text));
  Scoped<TKRNReader> reader(trickle);
  TzelStreamBuffer& buffer = reader.Buffer();
  String part;
  // The quote set makes the ';' between quotes part of the text; the read stops before the first
  // ';' outside them.
  EXPECT_TRUE(buffer.ReadUntilChars(u";", u"'", part));
  EXPECT_EQ(part, u"a'b;c'd");
  // Step moves past the ';' that ended the read.
  buffer.Step();
  part.clear();
  EXPECT_TRUE(buffer.ReadUntilChars(u";", part));
  EXPECT_EQ(part, u"\u0645\u0648");
  // Skips the ';' and the 't'.
  buffer.SkipChars(u";t");
  part.clear();
  // With no ';' before the end, the read returns false and what it gathered.
  EXPECT_FALSE(buffer.ReadUntilChars(u";", part));
  EXPECT_EQ(part, u"ail");
  try {
    // An empty set of stop characters raises.
    buffer.ReadUntilChars(u"", part);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"UntilStr is empty!");
  }

  // A whole profile through the trickle reads as it does from memory.
  Scoped<P> profile;
  profile.L()->Add(New<I>());
  profile.S()->Add(u"\u0645");
  const String saved = profile.SaveToString();
  Scoped<TTrickleStream> slow(StringToUtf16LE(saved));
  Scoped<P> back;
  back.LoadFromStream(slow);
  // The text read through 3-byte reads saves back identically.
  EXPECT_EQ(back.SaveToString(), saved);
}

}  // namespace

// Passes read the filer registry without a lock: once the class registry froze, registering a
// filer raises as registering a class does, and the registry stays as it was, while another
// thread writes objects (under ThreadSanitizer a registration that went through would be a
// reported race). In a child process, since the freeze is for good.
TEST_F(zelFilers, FilerRegistrationIsRefusedAfterTheFreeze) {
  // The threadsafe style re-runs the test binary for the child, which starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int32_t before = RttiRegister().Count();
        FreezeRegistry();
        std::atomic<bool> stop{false};
        std::thread writer([&stop] {
          // Writes objects without pause, so registration attempts run while passes read the
          // registry.
          Scoped<TWalkDerived> object;
          while (!stop.load()) (void)ObjectToKRN(object);
        });
        int code = 1;
        for (int i = 0; i < 100; ++i) {
          try {
            // TTagFiler<3> names its property "Two", hence the message checked below.
            RegisterRttiFiler<TTagFiler<3>>();
            // A registration that goes through ends the child with code 1.
            code = 1;
            break;
          } catch (const EInvalidOperation& e) {
            // Exit code 0 only if the refusal has the exact message and the registry count is
            // unchanged; otherwise 2.
            code = e.Message() ==
                               u"Cannot register the filer of Two: the class registry is frozen after "
                               u"start-up" &&
                           RttiRegister().Count() == before
                       ? 0
                       : 2;
          }
        }
        stop.store(true);
        writer.join();
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}
