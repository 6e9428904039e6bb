// The data-command message and its wire form, over byte pipes: request line, size fields, the
// KRN and JSON bodies byte for byte, typed headers, reading bad and oversized bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "protocol_fixture.h"

namespace vantrel::testing_protocol {
namespace {

// The inflated KRN text of a KRN body's header block.
String HeaderText(const std::string& body) {
  // The first ten bytes are the size field; atoll reads its leading digits and stops at the blank
  // padding, so "123       " gives 123. That many bytes after the field are inflated and read as
  // UTF-16LE text.
  const int64_t size = std::atoll(body.substr(0, 10).c_str());
  const TBytes packed = Bytes(body.substr(10, size_t(size)));
  return Utf16LEToString(ZDecompressBytes(packed));
}

// Ends every line, the last one included, with '\n', as the KRN text of a header block does.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// ---- size fields and the request line -----------------------------------------------------------

TEST(StreamDataWire, SizeFieldsAreTenBytesLeftAlignedAndBlankPadded) {
  // The field is the decimal count padded with blanks on the right to ten bytes; a ten-digit count
  // fills it exactly.
  const struct {
    int64_t Count;
    const char* Field;
  } cases[] = {{0, "0         "},
               {7, "7         "},
               {1234, "1234      "},
               {1234567890, "1234567890"},
               {9999999999, "9999999999"}};
  for (const auto& c : cases) EXPECT_EQ(TStreamDataWriter::FormatSize(c.Count), c.Field) << c.Count;
  // 10000000000 has eleven digits and cannot fit in the field, so FormatSize throws.
  EXPECT_THROW(TStreamDataWriter::FormatSize(10000000000), EStreamDataError);
}

TEST(StreamDataWire, ClientWritesTheRequestLineTheKRNBodyAndReadsTheReply) {
  Scoped<TStreamData> answer;
  answer.SetName(u"ok");
  TPipeStream* pipe = nullptr;
  // The pipe is loaded with an encoded reply, so WriteData can read a response after sending; pipe
  // receives the stream so the written bytes can be checked.
  Scoped<TStreamDataWriter> writer(PipeStream(TStreamDataWriter::BodyBytes(answer, dpKRN), &pipe));
  writer.SetName(u"ReadLastAttc");
  writer.Buffer().Write(std::string_view("abc"));
  writer.WriteData();

  // The request line ends in a carriage return with no newline; an unset password still writes an
  // empty Password= field.
  const std::string line = "Protocol=KRN;Command=Data;Password=;\r";
  ASSERT_EQ(pipe->Out.substr(0, line.size()), line);
  const std::string body = pipe->Out.substr(line.size());
  EXPECT_EQ(body, TStreamDataWriter::BodyBytes(writer, dpKRN));
  // The last 13 bytes are the buffer's size field, 3 padded to ten bytes, and the three buffer
  // bytes.
  EXPECT_EQ(body.substr(body.size() - 13), "3         abc");
  EXPECT_TRUE(writer.Response().IsOK());
  EXPECT_EQ(writer.Response().Name(), u"ok");
}

TEST(StreamDataWire, JsonRequestLineAndPassword) {
  Scoped<TStreamData> answer;
  answer.SetName(u"OK");
  TPipeStream* pipe = nullptr;
  Scoped<TStreamDataWriter> writer(PipeStream(TStreamDataWriter::BodyBytes(answer, dpKRN), &pipe), dpJSON);
  writer.SetPassword(u"s3cret");
  writer.SetName(u"Echo");
  writer.WriteData();
  // 44 bytes: 14 for the protocol field, 13 for the command field, 16 for the password field and 1
  // for the carriage return.
  EXPECT_EQ(pipe->Out.substr(0, 44), "Protocol=JSON;Command=Data;Password=s3cret;\r");
  // A KRN reply (a command that ran) is read by a JSON writer too.
  EXPECT_EQ(writer.Response().Name(), u"OK");
  // A semicolon separates fields and a carriage return ends the request line, so SetPassword
  // throws for these characters rather than writing them.
  for (const char16_t* bad : {u"a;b", u"a\rb", u"a\nb"})
    EXPECT_THROW(writer.SetPassword(bad), EStreamDataError);
}

// ---- the KRN body -------------------------------------------------------------------------------

TEST(StreamDataWire, KRNHeaderBlockIsTheWritersObjectWithItsHeaderItems) {
  // A null stream is enough here: BodyBytes encodes the writer without sending anything.
  Scoped<TStreamDataWriter> writer(static_cast<TquBufferStream*>(nullptr));
  writer.SetName(u"OK");
  writer.RegisterHeader(u"Data", u"Count", 12);
  const std::string body = TStreamDataWriter::BodyBytes(writer, dpKRN);
  EXPECT_EQ(uint8_t(body[10]), 0x78);  // a zlib stream, window bits 15
  // The two default headers come before the registered one, and only the integer header has a
  // DataType line.
  EXPECT_EQ(StringToUtf8(HeaderText(body)), Lines({"TStreamDataWriter {",
                                                   "  Name = 'OK';",
                                                   "  Objects = {",
                                                   "    TStreamDataHeader {",
                                                   "      Guid = 'System';",
                                                   "      Name = 'Version';",
                                                   "      Data = 'MQAuADAALgAwAC4AMQA=';",
                                                   "    }",
                                                   "    TStreamDataHeader {",
                                                   "      Guid = 'System';",
                                                   "      Name = 'Compressed';",
                                                   "      Data = 'RgBhAGwAcwBlAA==';",
                                                   "    }",
                                                   "    TStreamDataHeader {",
                                                   "      Guid = 'Data';",
                                                   "      Name = 'Count';",
                                                   "      Data = 'MQAyAA==';",
                                                   "      DataType = dhtInteger;",
                                                   "    }",
                                                   "  }",
                                                   "}"}));
  // An empty buffer is still written as its size field.
  EXPECT_EQ(body.substr(body.size() - 10), "0         ");  // an empty buffer: its size and no bytes
}

TEST(StreamDataWire, KRNBodyRoundTripsNameHeadersAndBuffer) {
  Scoped<TStreamData> data;
  // Clear removes the two default headers, so the count after reading shows only what was written.
  data.Clear();
  data.SetName(u"Echo");
  data.SetData(u"it's {data};");
  data.RegisterHeader(u"Data", u"Text", u"\u0645\u0631\u062d\u0628\u0627 = 'x';");
  data.RegisterHeader(u"Data", u"Flag", true);
  std::string buffer(70000, '\0');
  // i * 7 cut to a char gives a varied repeating byte pattern over 70000 bytes.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = char(i * 7);
  data.Buffer().Write(std::string_view(buffer));

  const Owned<TStreamData> read = ReadBodyFrom(TStreamDataWriter::BodyBytes(data, dpKRN), dpKRN);
  EXPECT_EQ(read->Name(), u"Echo");
  EXPECT_EQ(read->Data(), u"it's {data};");
  ASSERT_EQ(read->Count(), 2);  // exactly the headers of the text: the defaults were cleared
  // The lookup ignores the case of section and name.
  EXPECT_EQ(read->GetAsString(u"data", u"text"), u"\u0645\u0631\u062d\u0628\u0627 = 'x';");
  EXPECT_EQ(read->GetItem(1)->DataType(), dhtBoolean);
  EXPECT_EQ(read->Buffer().Count(), int64_t(buffer.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->Buffer().SOB()), buffer.size()), buffer);
}

TEST(StreamDataWire, KRNFromAPeerMakesOnlyHeaderItems) {
  const String text = Utf8ToString(Lines({"TStreamDataWriter {",
                                          "  Name = 'Echo';",
                                          "  Objects = {",
                                          "    TStreamData {",
                                          "      Name = 'inner';",
                                          "      Objects = {",
                                          "        TStreamDataHeader {",
                                          "          Guid = 'Evil';",
                                          "        }",
                                          "      }",
                                          "    }",
                                          "    TStreamDataWriter {",
                                          "    }",
                                          "    TStringList {",
                                          "    }",
                                          "    TStreamDataHeader {",
                                          "      Guid = 'System';",
                                          "      Name = 'Version';",
                                          "      Data = 'MQAuADAALgAwAC4AMQA=';",
                                          "    }",
                                          "  }",
                                          "}"}));
  // The read object holds only the one top-level header: the nested object with its own header,
  // the writer and the string list are dropped, and a KRN header block replaces the defaults
  // rather than adding to them.
  const Owned<TStreamData> read = ReadBodyFrom(KRNBody(text), dpKRN);
  EXPECT_EQ(read->Name(), u"Echo");
  ASSERT_EQ(read->Count(), 1);
  EXPECT_EQ(read->GetItem(0)->ClassName(), u"TStreamDataHeader");
  EXPECT_EQ(read->GetAsString(u"System", u"Version"), u"1.0.0.1");
}

TEST(StreamDataWire, SizeFieldsThatAreNoPositiveNumberRaiseStreamSizeZeroBeforeAnyBuffer) {
  for (const char* field :
       {"0         ", "          ", "abc       ", "-5        ", "12 3      ", "+5        ", "0x10      "}) {
    // Each bad field is followed by a valid buffer part, so any buffer bytes read would show in
    // the count below.
    const std::string input = std::string(field) + "3         abc";
    Owned<TquBufferStream> stream = PipeStream(input);
    Scoped<TStreamData> data;
    try {
      TStreamDataWriter::ReadBody(*stream, dpKRN, data, TStreamDataLimits());
      ADD_FAILURE() << "no exception for '" << field << "'";
    } catch (const EStreamDataError& e) {
      EXPECT_EQ(e.Message(), u"stream size = 0") << field;
    }
    // The buffer stays empty: the error comes before the buffer part is read.
    EXPECT_EQ(data.Buffer().Count(), 0) << field;
  }
}

TEST(StreamDataWire, ShortBlocksAreDroppedAndBadZlibRaisesAfterTheBufferIsRead) {
  // The header block ends early: dropped silently, the response keeps its defaults.
  const Owned<TStreamData> cut = ReadBodyFrom("100       abc", dpKRN);
  // Only the two default headers remain.
  EXPECT_EQ(cut->Count(), 2);
  // Not zlib: the inflate error is raised, after the buffer part was read.
  TPipeStream* pipe = nullptr;
  // A header block of the four bytes "junk", a buffer of three bytes, then bytes past the end of
  // the body.
  Owned<TquBufferStream> stream = PipeStream("4         junk3         abcNEXT", &pipe);
  Scoped<TStreamData> data;
  EXPECT_THROW(TStreamDataWriter::ReadBody(*stream, dpKRN, data, TStreamDataLimits()), EZDecompressionError);
  EXPECT_EQ(data.Buffer().Count(), 3);
  // Reading stops exactly at the end of the body and leaves the next bytes on the stream.
  EXPECT_EQ(Text(stream->ReadBytes(4)), "NEXT");
}

// ---- limits -------------------------------------------------------------------------------------

TEST(StreamDataLimits, OversizedBlocksRaiseWithoutReadingThem) {
  TStreamDataLimits limits;
  limits.HeaderBlock = 100;
  limits.Buffer = 5;
  try {
    // 101 bytes exceed the limit of 100, and the message gives both numbers.
    ReadBodyFrom(SizeField(101) + std::string(101, 'x'), dpKRN, limits);
    ADD_FAILURE();
  } catch (const EStreamDataLimit& e) {
    EXPECT_EQ(e.Message(), u"Header block of 101 bytes exceeds the limit of 100 bytes");
  }
  // The header-block limit holds for a JSON body too.
  EXPECT_THROW(ReadBodyFrom(SizeField(101) + std::string(101, '{'), dpJSON, limits), EStreamDataLimit);
  Scoped<TStreamData> small;
  small.Buffer().Write(std::string_view("123456"));
  // The header limit is raised so the six-byte buffer passes it and reaches the buffer check.
  limits.HeaderBlock = 1000;
  try {
    ReadBodyFrom(TStreamDataWriter::BodyBytes(small, dpKRN), dpKRN, limits);
    ADD_FAILURE();
  } catch (const EStreamDataLimit& e) {
    EXPECT_EQ(e.Message(), u"Buffer of 6 bytes exceeds the limit of 5 bytes");
  }
  // The defaults.
  const TStreamDataLimits defaults;
  EXPECT_EQ(defaults.RequestLine, 8192);
  // 16 << 20 is 16 MiB; the inflated header allows 64 MiB and the buffer 256 MiB, while the
  // request line allows 8192 bytes.
  EXPECT_EQ(defaults.HeaderBlock, 16 << 20);
  EXPECT_EQ(defaults.InflatedHeader, 64 << 20);
  EXPECT_EQ(defaults.Buffer, int64_t(256) << 20);
}

TEST(StreamDataLimits, AZlibBombStopsAtTheInflateLimit) {
  // 8 MiB of zeros compress to under 16 KiB, well within the header-block limit, but inflate far
  // past the 1 MiB limit set below.
  const TBytes zeros(size_t(8) << 20, 0);
  const TBytes bomb = ZCompressBytes(zeros, zcMax);
  ASSERT_LT(bomb.size(), size_t(16) << 10);
  TStreamDataLimits limits;
  limits.InflatedHeader = int64_t(1) << 20;
  try {
    // The header block's size field, the compressed block, then a size field for an empty buffer.
    ReadBodyFrom(SizeField(int64_t(bomb.size())) + Text(bomb) + SizeField(0), dpKRN, limits);
    ADD_FAILURE();
  } catch (const EStreamDataLimit& e) {
    // 1048576 is 1 << 20, the limit set above.
    EXPECT_EQ(e.Message(), u"Header block inflates beyond the limit of 1048576 bytes");
  }
}

TEST(StreamDataLimits, BuffersGrowAsBytesArriveNotByTheAnnouncedSize) {
  // 200 MiB announced (within the limit), 5 bytes sent, then the connection ends.
  Scoped<TStreamData> empty;
  std::string body = TStreamDataWriter::BodyBytes(empty, dpKRN);
  // The last ten bytes of an empty body are the buffer's size field; it is replaced by 200 << 20 =
  // 209715200, under the 256 MiB default, and followed by only five bytes.
  body = body.substr(0, body.size() - 10) + SizeField(200 << 20) + "12345";
  const Owned<TStreamData> read = ReadBodyFrom(body, dpKRN);
  EXPECT_EQ(read->Buffer().Count(), 5);
  // The storage stays under 1 MiB, so memory grows with the bytes that arrived, not with the
  // announced size.
  EXPECT_LT(read->Buffer().Size(), int64_t(1) << 20);
}

// ---- headers ------------------------------------------------------------------------------------

TEST(StreamDataHeaders, DefaultsLookUpAndRegisteringTwice) {
  Scoped<TStreamData> data;
  // A new object starts with two default headers.
  ASSERT_EQ(data.Count(), 2);
  // The lookup ignores the case of section and name.
  EXPECT_EQ(data.FindHeader(u"system", u"version"), data.GetItem(0));
  EXPECT_EQ(data.GetAsString(u"System", u"Compressed"), u"False");
  data.RegisterHeader(u"Data", u"Key", u"first");
  // The same section and name in another case replace the value and type in place; the count stays
  // at 3 and the section keeps its first spelling.
  data.RegisterHeader(u"DATA", u"key", 5);
  ASSERT_EQ(data.Count(), 3);
  EXPECT_EQ(data.GetItem(2)->Guid(), u"Data");
  EXPECT_EQ(data.GetAsString(u"data", u"KEY"), u"5");
  EXPECT_EQ(data.GetItem(2)->DataType(), dhtInteger);
  EXPECT_EQ(data.FindHeader(u"Data", u"Missing"), nullptr);
  // A missing header reads as 0.
  EXPECT_EQ(data.GetAsInteger(u"Data", u"Missing"), 0);
  data.Clear();
  EXPECT_EQ(data.Count(), 0);
  EXPECT_EQ(data.FindHeader(u"System", u"Version"), nullptr);
}

TEST(StreamDataHeaders, StatusNameAndErrors) {
  Scoped<TStreamData> data;
  // IsOK compares the whole name without regard to case, so a trailing blank fails.
  for (const char16_t* name : {u"OK", u"ok", u"Ok"}) {
    data.SetName(name);
    EXPECT_TRUE(data.IsOK()) << StringToUtf8(name);
  }
  for (const char16_t* name : {u"", u"Error", u"OK "}) {
    data.SetName(name);
    EXPECT_FALSE(data.IsOK()) << StringToUtf8(name);
  }
  // SysError formats the text with its arguments and sets the name to Error.
  data.SysError(u"%d failed", {3});
  EXPECT_EQ(data.Name(), u"Error");
  EXPECT_EQ(data.SysErrorText(), u"3 failed");
  data.SysWarning(u"Disk", u"low");
  EXPECT_EQ(data.GetAsString(u"Warning", u"Disk"), u"low");
  // EnumHeaders collects the headers of one section in order, here Version, Compressed and Error.
  const Owned<TStreamDataHeaders> system = data.EnumHeaders(u"SYSTEM");
  ASSERT_EQ(system->Count(), 3);
  EXPECT_EQ(system->GetItem(2)->Name(), u"Error");
  Scoped<TStreamData> other;
  // Version and Compressed replace the defaults of the same name and Error is added, so the count
  // is 3, not 5.
  other.RegisterHeaders(*system);
  EXPECT_EQ(other.Count(), 3);
  EXPECT_EQ(other.SysErrorText(), u"3 failed");
}

TEST(StreamDataHeaders, TypedWritesAndReads) {
  Scoped<TStreamData> data;
  const struct {
    const char16_t* Name;
    std::function<void()> Register;
    const char16_t* Text;
    TDataHeaderType Type;
  } writes[] = {
      {u"i", [&] { data.RegisterHeader(u"T", u"i", int32_t(-42)); }, u"-42", dhtInteger},
      {u"c", [&] { data.RegisterHeader(u"T", u"c", uint32_t(4294967295u)); }, u"4294967295", dhtCardinal},
      {u"b", [&] { data.RegisterHeader(u"T", u"b", true); }, u"True", dhtBoolean},
      {u"m", [&] { data.RegisterHeader(u"T", u"m", Currency::FromScaled(12345)); }, u"1.2345", dhtCurrency},
      {u"d", [&] { data.RegisterHeader(u"T", u"d", 0.1); }, u"0.1", dhtDouble},
      {u"t", [&] { data.RegisterDateTimeHeader(u"T", u"t", 45000.5); }, u"45000.5", dhtDateTime},
      {u"s", [&] { data.RegisterHeader(u"T", u"s", u"text"); }, u"text", dhtString},
      {u"n", [&] { data.RegisterHeader(u"T", u"n", Variant::Null()); }, u"NULL;", dhtString},
      {u"vi", [&] { data.RegisterHeader(u"T", u"vi", Variant(int64_t(7))); }, u"7", dhtInteger},
      {u"vd", [&] { data.RegisterHeader(u"T", u"vd", Variant(2.5)); }, u"2.5", dhtDouble},
      {u"vt", [&] { data.RegisterHeader(u"T", u"vt", Variant::FromDate(1.25)); }, u"1.25", dhtDateTime},
      {u"vb", [&] { data.RegisterHeader(u"T", u"vb", Variant(false)); }, u"False", dhtBoolean},
      {u"vs", [&] { data.RegisterHeader(u"T", u"vs", Variant(String(u"x"))); }, u"x", dhtString},
  };
  for (const auto& w : writes) {
    w.Register();
    const TStreamDataHeader* header = data.FindHeader(u"T", w.Name);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetAsString(), w.Text) << StringToUtf8(w.Name);
    EXPECT_EQ(header->DataType(), w.Type) << StringToUtf8(w.Name);
    // Data always holds the Base64 form of the text, whatever the type.
    EXPECT_EQ(header->Data(), EncodeBase64String(w.Text));
  }
  EXPECT_EQ(data.GetAsInteger(u"T", u"i"), -42);
  EXPECT_EQ(data.GetAsCardinal(u"T", u"c"), 4294967295u);
  EXPECT_TRUE(data.GetAsBoolean(u"T", u"b"));
  EXPECT_EQ(data.GetAsCurrency(u"T", u"m"), Currency::FromScaled(12345));
  EXPECT_DOUBLE_EQ(data.GetAsDouble(u"T", u"d"), 0.1);
  EXPECT_DOUBLE_EQ(data.GetAsDateTime(u"T", u"t"), 45000.5);
  EXPECT_TRUE(data.FindHeader(u"T", u"n")->GetValue().IsNull());
  const Variant i = data.FindHeader(u"T", u"i")->GetValue();
  EXPECT_EQ(i.VarType(), varInteger);
  EXPECT_EQ(i.AsInteger(), -42);
  EXPECT_EQ(data.FindHeader(u"T", u"t")->GetValue().VarType(), varDate);
  EXPECT_EQ(data.FindHeader(u"T", u"c")->GetValue().VarType(), varUInt32);
  EXPECT_EQ(data.FindHeader(u"T", u"s")->GetValue().AsString(), u"text");
}

TEST(StreamDataHeaders, ReadingTextsOfTheWrongForm) {
  Scoped<TStreamData> data;
  const struct {
    const char16_t* Text;
    int32_t Integer;
    uint32_t Cardinal;
    bool Boolean;
    double Double;
  } reads[] = {
      {u"12x", 0, 0, true, 12},
      {u"yes", 0, 0, true, 0},
      {u"Y", 0, 0, true, 0},
      {u"no", 0, 0, false, 0},
      {u"1", 1, 1, true, 1},
      {u"4294967297", 0, 1, false, 4294967297.0},
      {u"-1", -1, 4294967295u, false, -1},
      {u"1,234.5", 0, 0, true, 1234.5},
      {u"", 0, 0, false, 0},
      {u"t", 0, 0, true, 0},
  };
  for (const auto& r : reads) {
    // Registering the same name again overwrites the previous text, so each row reads only its own
    // text.
    data.RegisterHeader(u"T", u"x", r.Text);
    const std::string at = StringToUtf8(r.Text);
    // The integer read needs the whole text to be a number ("12x" gives 0), while the double read
    // takes "1,234.5" as 1234.5; the cardinal read wraps -1 to 4294967295 and 4294967297 to 1.
    EXPECT_EQ(data.GetAsInteger(u"T", u"x"), r.Integer) << at;
    EXPECT_EQ(data.GetAsCardinal(u"T", u"x"), r.Cardinal) << at;
    EXPECT_EQ(data.GetAsBoolean(u"T", u"x"), r.Boolean) << at;
    EXPECT_DOUBLE_EQ(data.GetAsDouble(u"T", u"x"), r.Double) << at;
  }
  // Data that is not Base64 of UTF-16LE text reads as the empty text.
  TStreamDataHeader* header = data.ForceHeader(u"T", u"raw");
  header->SetData(u"QQ");  // one byte: no UTF-16 unit
  EXPECT_EQ(header->GetAsString(), u"");
}

// ---- the JSON body ------------------------------------------------------------------------------

TEST(StreamDataJson, DocumentBytesInUtf8WithNameAndBuffer) {
  Scoped<TStreamData> data;
  // Clear leaves only the two registered items in the document.
  data.Clear();
  data.SetName(u"Echo");
  data.RegisterHeader(u"Data", u"Text", u"\u00e9 \"q\"");
  data.RegisterHeader(u"Data", u"N", 3);
  data.Buffer().Write(std::string_view("abc"));
  // The document is UTF-8: the accented letter takes two bytes, quotes are escaped, item values
  // stay plain text, the DataType ordinals are 0 for a string and 1 for an integer, and the buffer
  // is Base64.
  const std::string body = TStreamDataWriter::BodyBytes(data, dpJSON);
  const std::string document =
      "{\"Items\":[{\"Guid\":\"Data\",\"Name\":\"Text\",\"Data\":\"\xc3\xa9 "
      "\\\"q\\\"\",\"DataSize\":0,\"DataType\":0},"
      "{\"Guid\":\"Data\",\"Name\":\"N\",\"Data\":\"3\",\"DataSize\":0,\"DataType\":1}],"
      "\"Name\":\"Echo\",\"Buffer\":\"YWJj\"}";
  // A JSON body is one size field and the document; the buffer travels inside the document.
  EXPECT_EQ(body, SizeField(int64_t(document.size())) + document);

  const Owned<TStreamData> read = ReadBodyFrom(body, dpJSON);
  EXPECT_EQ(read->Name(), u"Echo");
  ASSERT_EQ(read->Count(), 4);  // appended to the defaults of the new object
  EXPECT_EQ(read->GetAsString(u"Data", u"Text"), u"\u00e9 \"q\"");
  EXPECT_EQ(read->GetItem(3)->DataType(), dhtInteger);
  EXPECT_EQ(Text(TBytes(read->Buffer().SOB(), read->Buffer().EOD())), "abc");
}

TEST(StreamDataJson, Utf16LEDocumentsWithoutNameAndOddDocuments) {
  // The form earlier writers sent: UTF-16LE, no name.
  const String old =
      u"{\"Items\":[{\"Guid\":\"S\",\"Name\":\"N\",\"Data\":\"\u0645\",\"DataType\":99},{\"Name\":\"M\"}]}";
  // The size field counts bytes: two per UTF-16 unit.
  const Owned<TStreamData> read =
      ReadBodyFrom(SizeField(int64_t(old.size() * 2)) + Text(StringToUtf16LE(old)), dpJSON);
  EXPECT_EQ(read->Name(), u"");
  // The two defaults plus the two items of the document.
  ASSERT_EQ(read->Count(), 4);
  EXPECT_EQ(read->GetAsString(u"S", u"N"), u"\u0645");
  EXPECT_EQ(read->GetItem(2)->DataType(), dhtString);  // an ordinal out of range
  // An item without a Guid reads with an empty one.
  EXPECT_EQ(read->GetItem(3)->Guid(), u"");
  EXPECT_EQ(read->GetItem(3)->Name(), u"M");

  // Bytes that do not parse load nothing; a value other than an object raises.
  for (const char* doc : {"{\"Items\":", "nonsense", "\xff\xfe"}) {
    // A cut-off document, plain text and two stray bytes all fail to parse, leaving only the two
    // defaults.
    const Owned<TStreamData> none = ReadBodyFrom(SizeField(int64_t(std::strlen(doc))) + doc, dpJSON);
    EXPECT_EQ(none->Count(), 2) << doc;
  }
  for (const char* doc : {"[1,2]", "\"Items\"", "12"})
    EXPECT_THROW(ReadBodyFrom(SizeField(int64_t(std::strlen(doc))) + doc, dpJSON), EInvalidCast) << doc;
}

}  // namespace
}  // namespace vantrel::testing_protocol
