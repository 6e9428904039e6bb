// JSON, object and stream helpers: conditional JSON writes and the error object, parsing
// shortcuts, published properties as JSON, methods by name, the object monitor, the main-thread
// queue, and the stream and encoding helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "base/tavClasses.h"
#include "base/tavClasses_helpers.h"
#include "platform/RttiBuilder.h"
#include "platform/Threads.h"

using namespace vantrel;

namespace {

// Shortens the serialisation calls below. Every expected text is the compact form with no spaces
// between elements, as "[1, true]" coming back as "[1,true]" shows.
String HelperJson(const TJSONValue& v) { return v.ToJSON(); }

// Registered with published properties and methods callable by name.
class TJhItem : public TObject {
 public:
  // Count, Title, Active and Stamp are published under those names by RegisterJhFixtures.
  // AsJsonObject leaves each out while it holds its default: 0, empty text, false or 0.
  int32_t FCount = 0;
  String FTitle;
  bool FActive = false;
  TDateTime FStamp = 0;
  // Not published. It counts calls of Ping, so the test can see that a call made through the
  // method table reached this object.
  int32_t Pings = 0;
  void Ping() { ++Pings; }
  // Registered as "Twice", so FindMethodAddress returns it only when asked for the
  // int32_t(int32_t) signature.
  int32_t Twice(int32_t v) { return 2 * v; }
  // Public but never registered, so FindMethod returns nullptr for it. Lookup goes by the
  // registered table, not by what the C++ class declares.
  void NotCallable() {}
};
// Gets TJhItem's properties and methods through its registration with TJhItem as parent. The
// IJsonExtension hook lets AsJsonObject append pairs of its own.
class TJhChild : public TJhItem, public IJsonExtension {
 public:
  // Runs after the published properties are written, which is why "extra" comes last in the
  // child's JSON.
  void ExtendJson(TJSONObject& json) const override { json.AddPair(u"extra", u"yes"); }
};
// Tags reads the value of its registered Tag property (FTag). An item without that property gives
// 0.
class TJhComponent : public TObject {
 public:
  String FName;
  int64_t FTag = 0;
};
class TX : public TObject {};  // not registered: its class name is the C++ one

// Builds the run-time type info the helpers read: property names, the DateTime marker on Stamp,
// and the method table FindMethod searches. With the marker, Stamp is written as 1700000000 rather
// than as a raw TDateTime number.
void RegisterJhFixtures() {
  RegisterClass<TJhItem>(u"TJhItem")
      .Property(u"Count", &TJhItem::FCount, &TJhItem::FCount)
      .Property(u"Title", &TJhItem::FTitle, &TJhItem::FTitle)
      .Property(u"Active", &TJhItem::FActive, &TJhItem::FActive)
      .Property(u"Stamp", &TJhItem::FStamp, &TJhItem::FStamp)
      .DateTime()
      .Method(u"Ping", &TJhItem::Ping)
      .Method(u"Twice", &TJhItem::Twice);
  // The second template argument names the parent, so FindMethod finds "Ping" on a TJhChild
  // through TJhItem's entries.
  RegisterClass<TJhChild, TJhItem>(u"TJhChild");
  RegisterClass<TJhComponent>(u"TJhComponent")
      .Property(u"Name", &TJhComponent::FName, &TJhComponent::FName)
      .Property(u"Tag", &TJhComponent::FTag, &TJhComponent::FTag)
      .Component(&TJhComponent::FName);
}
// Held in a namespace-scope constant so the registration is queued during static initialisation,
// before any test runs. The value itself is never read.
const bool kJhFixturesRegistered = AddRegistration(&RegisterJhFixtures);  // runs at start-up

// Parses UTF-8 text into an owned JSON value. The path readers take its raw pointer.
Owned<TJSONValue> Parse(const char* utf8) { return TJSONValue::ParseJSONValue(std::string_view(utf8)); }

}  // namespace

// ---- JSON reads by path --------------------------------------------------------------------------

TEST(tavClassesHelpers, PathReadsGiveDefaultsForNullMissingAndEmptyPath) {
  // The object covers each case where the readers fall back to 0: an explicit null, a missing name
  // ("b"), an empty path, and a string where a number is wanted.
  const auto json = Parse(R"({"a":null,"n":7,"t":1700000000,"f":45000.25,"s":"x"})");
  EXPECT_EQ(TJSONValueHelper::GetInteger(json.get(), u"a"), 0);
  EXPECT_EQ(TJSONValueHelper::GetInteger(json.get(), u"b"), 0);
  EXPECT_EQ(TJSONValueHelper::GetInteger(json.get(), u""), 0);
  EXPECT_EQ(TJSONValueHelper::GetInteger(json.get(), u"n"), 7);
  // A string value does not convert: "x" reads as 0 and raises nothing.
  EXPECT_EQ(TJSONValueHelper::GetInteger(json.get(), u"s"), 0);
  // The whole number 1700000000 is converted from Unix seconds, while 45000.25 comes back
  // unchanged as a TDateTime value.
  EXPECT_EQ(TJSONValueHelper::GetDateTime(json.get(), u"t"), UnixToDateTime(1700000000));
  EXPECT_EQ(TJSONValueHelper::GetDateTime(json.get(), u"f"), 45000.25);
  EXPECT_EQ(TJSONValueHelper::GetDateTime(json.get(), u"a"), 0);
}

// ---- JSON writes ---------------------------------------------------------------------------------

TEST(tavClassesHelpers, ConditionalWritesAddOnlyNonEmptyValues) {
  // Every adder in this group gets a zero or empty value and skips it, so the object stays "{}".
  Scoped<TJSONObject> json;
  TJSONObjectHelper::AddNotEmpty(json, u"e", u"");
  TJSONObjectHelper::AddInteger(json, u"i0", 0);
  TJSONObjectHelper::AddInt64(json, u"l0", 0);
  TJSONObjectHelper::AddUInt64(json, u"u0", 0);
  TJSONObjectHelper::AddFloat(json, u"f0", 0);
  TJSONObjectHelper::AddDateTime(json, u"d0", 0);
  EXPECT_EQ(HelperJson(json), u"{}");

  // AddBoolean writes even false, unlike the numeric and text adders. Pairs keep the order in
  // which they were added.
  TJSONObjectHelper::AddBoolean(json, u"b", false);
  TJSONObjectHelper::AddNotEmpty(json, u"s", u"x");
  TJSONObjectHelper::AddInteger(json, u"i", -5);
  TJSONObjectHelper::AddInt64(json, u"l", int64_t(1) << 40);
  // UINT64_MAX comes out as 18446744073709551615, not as a negative number, so the unsigned adder
  // keeps all 64 bits.
  TJSONObjectHelper::AddUInt64(json, u"u", UINT64_MAX);
  TJSONObjectHelper::AddFloat(json, u"f", 2.5);
  // The date-time is written as Unix seconds, the inverse of UnixToDateTime.
  TJSONObjectHelper::AddDateTime(json, u"d", UnixToDateTime(1700000000));
  // AddPairValue adds whatever value it is given, here a JSON null, with no emptiness check.
  TJSONObjectHelper::AddPairValue(json, u"v", New<TJSONNull>());
  EXPECT_EQ(HelperJson(json),
            u"{\"b\":false,\"s\":\"x\",\"i\":-5,\"l\":1099511627776,\"u\":18446744073709551615,"
            u"\"f\":2.5,\"d\":1700000000,\"v\":null}");
}

// SetValue returns false when it appends a new pair and true when it replaces an existing one. The
// replaced pair keeps its place, so "a" stays before "b" even though it now holds a boolean
// instead of an integer.
TEST(tavClassesHelpers, SetValueReplacesInPlaceOrAppends) {
  Scoped<TJSONObject> json;
  EXPECT_FALSE(TJSONObjectHelper::SetValue(json, u"a", int32_t(1)));
  EXPECT_FALSE(TJSONObjectHelper::SetValue(json, u"b", u"x"));
  EXPECT_TRUE(TJSONObjectHelper::SetValue(json, u"a", true));
  EXPECT_EQ(HelperJson(json), u"{\"a\":true,\"b\":\"x\"}");
}

// The first AddError creates the "return":"errors" marker and the "errors" array. Later calls
// append to that same array.
TEST(tavClassesHelpers, ErrorObject) {
  Scoped<TJSONObject> json;
  TJSONObjectHelper::AddError(json, u"E1", u"m1");
  // With an empty name, the entry gets no "name" pair, and the action argument adds an "action"
  // pair before "message". Its code differs from that of E1.
  TJSONObjectHelper::AddError(json, u"", u"m2", u"retry");
  EXPECT_EQ(HelperJson(json),
            u"{\"return\":\"errors\",\"errors\":["
            u"{\"code\":3150305784383224313,\"name\":\"E1\",\"message\":\"m1\"},"
            u"{\"code\":14695981039346656037,\"action\":\"retry\",\"message\":\"m2\"}]}");

  // An empty message leaves out the "message" pair. The name E1 gives the same code here, in a
  // fresh object, as it did above.
  const auto created = TJSONObjectHelper::CreateError(u"E1", u"");
  EXPECT_EQ(HelperJson(*created),
            u"{\"return\":\"errors\",\"errors\":[{\"code\":3150305784383224313,\"name\":\"E1\"}]}");
}

// ---- parsing -------------------------------------------------------------------------------------

TEST(tavClassesHelpers, ParseShortcuts) {
  EXPECT_EQ(HelperJson(*TJSONObjectHelper::ParseObject(u"{\"a\":\"\u00e9\"}", true, false)),
            u"{\"a\":\"\u00e9\"}");
  // Well-formed text that is not an object gives nullptr even with the raising flag set. Only
  // malformed text throws.
  EXPECT_EQ(TJSONObjectHelper::ParseObject(u"[1]", true, true), nullptr);
  EXPECT_EQ(TJSONObjectHelper::ParseObject(u"{\"a\":", true, false), nullptr);
  EXPECT_THROW(TJSONObjectHelper::ParseObject(u"{\"a\":", true, true), EJSONParseException);
  // Empty text counts as malformed and throws here, whereas ParseArray returns nullptr for empty
  // text below.
  EXPECT_THROW(TJSONObjectHelper::ParseObject(u"", true, true), EJSONParseException);

  // The literal carries its terminating zero, hence the length sizeof ansi - 1.
  const uint8_t ansi[] = "{\"a\":\"\xE9\"}";
  // With the first flag false, the byte 0xE9 comes back as U+00E9. With that flag true and the
  // last flag false, the same bytes give nullptr instead of an object.
  const auto fromAnsi = TJSONObjectHelper::ParseObjectBytes(ansi, sizeof ansi - 1, false, true, true);
  EXPECT_EQ(HelperJson(*fromAnsi), u"{\"a\":\"\u00e9\"}");
  EXPECT_EQ(TJSONObjectHelper::ParseObjectBytes(ansi, sizeof ansi - 1, true, true, false), nullptr);

  EXPECT_EQ(TJSONArrayHelper::ParseArray(u"", true, true), nullptr);
  EXPECT_EQ(TJSONArrayHelper::ParseArray(u"{}", true, true), nullptr);
  const auto array = TJSONArrayHelper::ParseArray(u"[1, true]", true, true);
  EXPECT_EQ(TJSONArrayHelper::AsText(*array), u"[1,true]");
  // AsText of an empty array gives empty text, not "[]".
  EXPECT_EQ(TJSONArrayHelper::AsText(Scoped<TJSONArray>()), u"");
}

TEST(tavClassesHelpers, ParseJsonAndCall) {
  int calls = 0, failures = 0;
  // Adds 1 for an object and 100 for any other kind, so the final total of 1 proves the procedure
  // ran once, for "{}" alone.
  const auto proc = [&](TJSONValue& v) { calls += v.Kind() == jvkObject ? 1 : 100; };
  const auto fail = [&] { ++failures; };
  EXPECT_TRUE(ParseJsonAndCall(u"{}", proc, fail));
  // Malformed and empty text each return false and run the failure procedure, which is where the
  // count of 2 failures comes from.
  EXPECT_FALSE(ParseJsonAndCall(u"{", proc, fail));
  EXPECT_FALSE(ParseJsonAndCall(u"", proc, fail));
  EXPECT_FALSE(ParseJsonAndCall(u"nope", proc));  // no failure procedure: nothing runs
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(failures, 2);
  // The value is freed also when the procedure raises (leak-checked under the sanitizers).
  EXPECT_THROW(ParseJsonAndCall(u"[1,2]", [](TJSONValue&) { throw std::runtime_error("x"); }),
               std::runtime_error);
}

TEST(tavClassesHelpers, NamesValuesToJson) {
  // Names and values pair up by position. "b" has an empty value and "c" has none, and both are
  // left out, so only "a" remains.
  EXPECT_EQ(NamesValuesToJson({u"a", u"b", u"c"}, {u"1", u""}), u"{\"a\":\"1\"}");
  // With no names, nothing is written, whatever values are passed.
  EXPECT_EQ(NamesValuesToJson({}, {u"1"}), u"{}");
}

// ---- common object operations --------------------------------------------------------------------

class tavClassesObjects : public ::testing::Test {};

TEST_F(tavClassesObjects, AsJsonObjectSkipsDefaultProperties) {
  Scoped<TJhItem> item;
  item.FTitle = u"abc";
  // Only Title differs from its default, so it is the only pair written.
  EXPECT_EQ(HelperJson(*AsJsonObject(item)), u"{\"Title\":\"abc\"}");

  Scoped<TJhChild> child;
  child.FCount = 3;
  child.FActive = true;
  child.FStamp = UnixToDateTime(1700000000);
  // Stamp is written as Unix seconds, like AddDateTime. The extension's pair follows the published
  // ones. Title is empty, so it is left out.
  EXPECT_EQ(HelperJson(*AsJsonObject(child)),
            u"{\"Count\":3,\"Active\":true,\"Stamp\":1700000000,\"extra\":\"yes\"}");
  // A class with no published properties yields an empty object rather than failing.
  EXPECT_EQ(HelperJson(*AsJsonObject(Scoped<TX>())), u"{}");
}

TEST_F(tavClassesObjects, ClassGuidDropsTheFirstCharacter) {
  // The helper takes the class name and drops its first character: "TX" gives "X". It accepts an
  // instance as well as class info.
  EXPECT_EQ(ClassGuid(Scoped<TX>()), u"X");
  EXPECT_EQ(ClassGuid(*ClassInfoOf<TJhChild>()), u"JhChild");
}

TEST_F(tavClassesObjects, MethodsByNameComeFromTheRegisteredTable) {
  Scoped<TJhChild> child;
  const TMethodInfo* ping = FindMethod(child, u"PING");  // inherited, case ignored
  ASSERT_NE(ping, nullptr);
  EXPECT_EQ(ping->Name(), u"Ping");
  EXPECT_EQ(FindMethod(child, u"NotCallable"), nullptr);  // public, but not in the table
  EXPECT_EQ(FindMethod(Scoped<TX>(), u"Ping"), nullptr);

  // The name is matched ignoring case here too. The result is called with the object first, then
  // the method's own arguments.
  const auto* twice = FindMethodAddress<int32_t(int32_t)>(child, u"twice");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ((*twice)(child, 21), 42);
  EXPECT_EQ(FindMethodAddress<void(int32_t)>(child, u"Twice"), nullptr);  // other signature
  (*FindMethodAddress<void()>(child, u"Ping"))(child);
  EXPECT_EQ(child.Pings, 1);
}

TEST_F(tavClassesObjects, TagsIdentityAndThis) {
  Scoped<TJhComponent> component;
  // 2^35 does not fit in 32 bits, so the check shows Tags carries the full 64-bit value.
  component.FTag = int64_t(1) << 35;
  EXPECT_EQ(Tags(component), int64_t(1) << 35);
  EXPECT_EQ(Tags(Scoped<TJhItem>()), 0);
  // AsIntPtr is the object's address widened to 64 bits. This returns the object itself.
  EXPECT_EQ(AsIntPtr(component), static_cast<int64_t>(reinterpret_cast<intptr_t>(&component)));
  EXPECT_EQ(&This(component), &component);
}

TEST_F(tavClassesObjects, LockExecuteHoldsTheMonitorAndLeavesItOnFailure) {
  Scoped<TJhItem> item;
  // Tries the object's monitor from a second thread and releases it if taken. The result tells
  // whether another thread holds the monitor at that moment.
  const auto tryFromOtherThread = [&] {
    std::atomic<bool> got{false};
    std::thread t([&] {
      got = TMonitor::TryEnter(&item);
      if (got) TMonitor::Exit(&item);
    });
    t.join();
    return got.load();
  };
  bool insideFree = true;
  // While the procedure runs, the calling thread holds the monitor, so the other thread's TryEnter
  // fails.
  LockExecute(item, [&] { insideFree = tryFromOtherThread(); });
  EXPECT_FALSE(insideFree);
  // The exception passes out of LockExecute. The check after it shows the monitor was released
  // anyway.
  EXPECT_THROW(LockExecute(item, [] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_TRUE(tryFromOtherThread());
}

TEST(tavClassesHelpers, QueueMainThreadProcQueuesAlsoOnTheMainThread) {
  ASSERT_TRUE(IsMainThread());
  int runs = 0;
  // Even on the main thread, the procedure is queued, not run at once, so runs is still 0 until
  // the queue is drained.
  QueueMainThreadProc([&] { ++runs; }, 0);
  EXPECT_EQ(runs, 0);
  // CheckSynchronize is called repeatedly until it reports that it ran nothing more, so everything
  // queued has run.
  while (CheckSynchronize(0)) {
  }
  EXPECT_EQ(runs, 1);
}

// ---- streams, encodings, points ------------------------------------------------------------------

TEST(tavClassesHelpers, MemoryAndPointerStreams) {
  Scoped<TMemoryStream> stream;
  // AsUTF8 returns the stream's bytes as they stand, without decoding. An empty stream gives an
  // empty string.
  EXPECT_EQ(TMemoryStreamHelper::AsUTF8(stream), std::string());
  stream.WriteBuffer("h\xC3\xA9", 3);
  EXPECT_EQ(TMemoryStreamHelper::AsUTF8(stream), std::string("h\xC3\xA9"));
  // GetMemory hands back the same buffer pointer as Memory().
  EXPECT_EQ(TMemoryStreamHelper::GetMemory(stream), stream.Memory());

  TBytes bytes{0, 0, 0};
  // The stream works on the existing array: writes at position 1 land in bytes itself.
  const auto view = TPointerStreamHelper::CreateBytes(bytes);
  view->SetPosition(1);
  view->WriteBuffer("\x07\x08", 2);
  EXPECT_EQ(bytes, (TBytes{0, 7, 8}));
  EXPECT_EQ(view->Write("x", 1), 0);  // the stream never grows past the array
}

TEST(tavClassesHelpers, EncodingHelpers) {
  const uint8_t utf8[] = {'h', 0xC3, 0xA9, 0, 'x'};
  // Exactly 3 bytes are decoded, stopping before the zero and 'x'.
  EXPECT_EQ(TEncodingHelper::DecodeBuffer(encUTF8, utf8, 3), u"h\u00e9");
  EXPECT_EQ(TEncodingHelper::DecodeBuffer(encUTF8, utf8, 0), u"");
  EXPECT_EQ(TEncodingHelper::DecodeBuffer(encUTF16LE, utf8, 1), u"");  // no whole character
  // For UTF-8, decoding ends at the first zero byte, so 'x' is never read. A null pointer gives
  // empty text.
  EXPECT_EQ(TEncodingHelper::DecodeCString(encUTF8, utf8), u"h\u00e9");
  EXPECT_EQ(TEncodingHelper::DecodeCString(encUTF8, nullptr), u"");
  // UTF-16LE ends at a zero code unit at an even offset: the zero high bytes of "A" and of U+0100's
  // low byte do not end it.
  const uint8_t utf16[] = {0x41, 0x00, 0x00, 0x01, 0xE9, 0x00, 0x00, 0x00, 0x42, 0x00};
  // The zero unit at offset 6 ends the text, so the final 0x42, 0x00 pair is not read.
  EXPECT_EQ(TEncodingHelper::DecodeCString(encUTF16LE, utf16), u"A\u0100\u00e9");
  const uint8_t emptyUtf16[] = {0x00, 0x00, 0x41, 0x00};
  // A zero unit at the very start gives empty text, even though characters follow it.
  EXPECT_EQ(TEncodingHelper::DecodeCString(encUTF16LE, emptyUtf16), u"");

  int64_t count = -1;
  // Empty text encodes to no buffer at all. count is still written, with 0.
  EXPECT_EQ(TEncodingHelper::EncodeString(encUTF8, u"", count), nullptr);
  EXPECT_EQ(count, 0);
  // count receives the byte length without a terminator: two UTF-16 units give 4 bytes.
  const auto buffer = TEncodingHelper::EncodeString(encUTF16LE, u"A\u00e9", count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(TBytes(buffer.get(), buffer.get() + count), (TBytes{0x41, 0, 0xE9, 0}));
}

TEST(tavClassesHelpers, IncPoint) {
  struct TPt {
    int32_t X = 1, Y = 2;
  } p;
  // IncPointX and IncPointY add to the point in place and return the amount added, not the new
  // coordinate: X goes from 1 to 6 while the call returns 5.
  EXPECT_EQ(IncPointX(p, 5), 5);
  EXPECT_EQ(IncPointY(p, -3), -3);
  EXPECT_EQ(p.X, 6);
  EXPECT_EQ(p.Y, -1);
}
