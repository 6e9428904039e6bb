// Buffered streams and the proxy chain, over memory streams and a scripted raw source.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/quStreams.h"
#include "platform/StringList.h"

using namespace vantrel;

namespace {

TBytes TextBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }
std::string Str(const TBytes& b) { return std::string(b.begin(), b.end()); }
std::string Utf16Text(const String& s) { return Str(StringToUtf16LE(s)); }

// A wrapper over a memory stream holding `data`; the memory stream is owned by the wrapper.
Owned<TquWrapperStream> Over(const std::string& data, const String& eol = u"\n") {
  return New<TquWrapperStream>(New<TBytesStream>(TextBytes(data)), eol);
}

std::string Content(TquWrapperStream& s) { return Str(static_cast<TBytesStream*>(s.Stream())->Bytes()); }

// A buffer stream whose raw reads follow a script: each entry is one read's bytes, kTimeout is a
// receive time-out (-1) while connected; past the end it disconnects (or times out for ever).
const std::string kTimeout = "\x01<timeout>";

using TScript = std::vector<std::string>;

class TScriptStream : public TquBufferStream {
 public:
  explicit TScriptStream(std::vector<std::string> script, bool timeOutAtEnd = false)
      : TquBufferStream(u"\n"), FScript(std::move(script)), FTimeOutAtEnd(timeOutAtEnd) {}
  int32_t RawReads = 0;

 protected:
  bool GetConnected() const override { return FConnected; }
  int32_t DoRead(void* buffer, int32_t count) override {
    ++RawReads;
    if (FNext >= FScript.size()) {
      if (FTimeOutAtEnd) return -1;
      FConnected = false;
      return 0;
    }
    std::string& chunk = FScript[FNext];
    if (chunk == kTimeout) {
      ++FNext;
      return -1;
    }
    const int32_t n = std::min<int32_t>(count, int32_t(chunk.size()));
    std::copy(chunk.begin(), chunk.begin() + n, static_cast<char*>(buffer));
    chunk.erase(0, size_t(n));
    if (chunk.empty()) ++FNext;
    return n;
  }

 private:
  std::vector<std::string> FScript;
  size_t FNext = 0;
  bool FConnected = true;
  bool FTimeOutAtEnd;
};

enum Reader { rdUtf16, rdUtf16Result, rdUtf8, rdUtf8Text, rdAnsi, rdRaw };

// One line read by the given reader, as its raw bytes (text results re-encoded).
bool ReadOne(TquBufferStream& s, Reader reader, std::string& line, bool excludeEOL = true) {
  String text;
  bool r;
  switch (reader) {
    case rdUtf16:
      r = s.ReadLine(text, excludeEOL);
      line = Utf16Text(text);
      return r;
    case rdUtf16Result: {
      const bool open = s.CanRead();
      line = Utf16Text(s.ReadLine(excludeEOL));
      return open && !line.empty();
    }
    case rdUtf8: return s.ReadUTF8Line(line, excludeEOL);
    case rdUtf8Text:
      r = s.ReadLineUTF8(text, excludeEOL);
      line = StringToUtf8(text);
      return r;
    case rdAnsi: return s.ReadLineAnsiString(line, excludeEOL);
    default: return s.ReadLineRawByte(line, excludeEOL);
  }
}

struct LineCase {
  const char* name;
  String eol;
  std::string data;
  Reader reader;
  bool excludeEOL;
  std::vector<std::string> lines;  // every line that answers true; the next read answers false
};

}  // namespace

TEST(BufferStreamLines, EveryReaderOnEveryLineEnd) {
  const std::string longLine(2500, 'x');
  const std::string nearChunk(1023, 'y');
  const std::vector<LineCase> cases = {
      {"lf", u"\n", "ab\ncd", rdUtf8, true, {"ab", "cd"}},
      {"lf kept", u"\n", "ab\ncd", rdUtf8, false, {"ab\n", "cd"}},
      {"crlf", u"\r\n", "ab\r\ncd\r\n", rdUtf8, true, {"ab", "cd"}},
      {"crlf restarts one byte later", u"\r\n", "a\r\r\nb", rdUtf8, true, {"a\r", "b"}},
      {"lone cr is data", u"\r\n", "a\rb\r\n", rdAnsi, true, {"a\rb"}},
      {"empty lines", u"\n", "\n\n", rdUtf8, true, {"", ""}},
      {"ansi", u"\r\n", "\xE9t\xE9\r\nz", rdAnsi, true, {"\xE9t\xE9", "z"}},
      {"utf16 lf", u"\n", Utf16Text(u"ab\ncd"), rdUtf16, true, {Utf16Text(u"ab"), Utf16Text(u"cd")}},
      {"utf16 crlf", u"\r\n", Utf16Text(u"a\r\r\nb"), rdUtf16, true, {Utf16Text(u"a\r"), Utf16Text(u"b")}},
      // The UTF-8 reader ends a UTF-16 line at 0A and leaves its 00 for the next line.
      {"utf8 over utf16",
       u"\n",
       Utf16Text(u"a\nb"),
       rdUtf8,
       true,
       {std::string("a\0", 2), std::string("\0b\0", 3)}},
      {"line longer than the buffer", u"\n", longLine + "\nz", rdUtf8, true, {longLine, "z"}},
      {"line end across a buffer refill", u"\r\n", nearChunk + "\r\nz", rdUtf8, true, {nearChunk, "z"}},
  };
  std::vector<LineCase> all = cases;
  // Every reader on both line ends; UTF-16 readers get UTF-16 data.
  for (Reader reader : {rdUtf16, rdUtf16Result, rdUtf8, rdUtf8Text, rdAnsi, rdRaw}) {
    const bool wide = reader == rdUtf16 || reader == rdUtf16Result;
    auto enc = [wide](const String& text) { return wide ? Utf16Text(text) : StringToUtf8(text); };
    all.push_back({"every reader, lf", u"\n", enc(u"ab\ncd"), reader, true, {enc(u"ab"), enc(u"cd")}});
    all.push_back({"every reader, crlf", u"\r\n", enc(u"a\r\r\nb"), reader, true, {enc(u"a\r"), enc(u"b")}});
  }
  for (const LineCase& c : all) {
    SCOPED_TRACE(std::string(c.name) + " / reader " + std::to_string(c.reader));
    auto s = Over(c.data, c.eol);
    for (const std::string& expected : c.lines) {
      std::string line;
      EXPECT_TRUE(ReadOne(*s, c.reader, line, c.excludeEOL));
      EXPECT_EQ(line, expected);
    }
    std::string rest = "unchanged";
    EXPECT_FALSE(ReadOne(*s, c.reader, rest, c.excludeEOL));
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(s->State().Contains(cloRead));
  }
}

TEST(BufferStreamLines, ClosedReadSideAnswersFalseButHandsBufferedBytes) {
  auto s = Over("ab\ncd\n");
  std::string line;
  ASSERT_TRUE(s->ReadUTF8Line(line));
  s->Close({cloRead});
  EXPECT_FALSE(s->ReadUTF8Line(line));
  EXPECT_EQ(line, "c");  // a closed side stops the scan at the first byte that is no line end
}

TEST(BufferStreamLines, ReceiveTimeoutEndsThePartialLineWithoutDisconnecting) {
  // "ab", a time-out, then "c\n"; afterwards the source times out for ever.
  Scoped<TScriptStream> s(TScript{"ab", kTimeout, "c\n"}, true);
  std::string line;
  EXPECT_TRUE(s.ReadUTF8Line(line));
  EXPECT_EQ(line, "ab");
  EXPECT_TRUE(s.ReadUTF8Line(line));
  EXPECT_EQ(line, "c");
  EXPECT_FALSE(s.ReadUTF8Line(line));  // a time-out with nothing gathered
  EXPECT_EQ(line, "");
  EXPECT_TRUE(s.Connected());
  EXPECT_TRUE(s.CanRead());

  // With two tries the read buffer rides over one time-out.
  Scoped<TScriptStream> patient(TScript{"ab", kTimeout, "c\n"}, true);
  patient.SetTimeoutTries(2);
  EXPECT_TRUE(patient.ReadUTF8Line(line));
  EXPECT_EQ(line, "abc");
}

TEST(BufferStreamLines, CommandsSplitAtTheFirstBlank) {
  struct Case {
    String line;
    String command, params;
  } cases[] = {
      {u"LOGIN user pass", u"LOGIN", u"user pass"},
      {u"QUIT", u"QUIT", u""},
      {u" lead", u"", u"lead"},
  };
  for (const Case& c : cases) {
    auto out = Over("");
    out->WriteCommand(c.line.substr(0, c.line.find(u' ')),
                      c.line.find(u' ') == String::npos ? String() : c.line.substr(c.line.find(u' ') + 1));
    EXPECT_EQ(Content(*out), Utf16Text(c.line + u"\n"));
    auto in = Over(Content(*out));
    String command = u"x", params = u"x";
    EXPECT_TRUE(in->ReadCommand(command, params));
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(params, c.params);
    EXPECT_FALSE(in->ReadCommand(command, params));
    EXPECT_EQ(command + params, u"");
  }
  auto out = Over("");
  out->WriteCommand(u"SET", u"%s=%d", {u"n", 5});
  EXPECT_EQ(Content(*out), Utf16Text(u"SET n=5\n"));
}

namespace {
class TCountingControl : public TquStreamControl {
 public:
  int Writes = 0;
  void Writing(int32_t count) override {
    (void)count;
    ++Writes;
  }
};
}  // namespace

TEST(BufferStreamWriters, BytesAndWriteCounts) {
  using Write = std::function<int32_t(TquBufferStream&)>;
  struct Case {
    const char* name;
    String eol;
    Write write;
    std::string bytes;
    int writes;
  };
  const std::vector<Case> cases = {
      {"line end only", u"\r\n", [](TquBufferStream& s) { return s.WriteLine(); }, Utf16Text(u"\r\n"), 1},
      {"utf16 line", u"\r\n", [](TquBufferStream& s) { return s.WriteLine(String(u"ab")); },
       Utf16Text(u"ab\r\n"), 2},
      {"utf16 line, no line end", u"", [](TquBufferStream& s) { return s.WriteLine(String(u"ab")); },
       Utf16Text(u"ab"), 1},
      {"utf8 bytes line", u"\n", [](TquBufferStream& s) { return s.WriteLine(std::string("ab")); }, "ab\n",
       2},
      {"utf8 line in one write", u"\r\n",
       [](TquBufferStream& s) { return s.WriteUTF8Line(String(u"\u00E9")); }, "\xC3\xA9\r\n", 1},
      {"utf8 of bytes", u"\n", [](TquBufferStream& s) { return s.WriteLineUTF8(TextBytes("q")); }, "q\n", 2},
      {"ansi line", u"\r\n", [](TquBufferStream& s) { return s.WriteLineAnsiString("\xE9"); }, "\xE9\r\n", 2},
      {"ansi bytes only", u"\r\n", [](TquBufferStream& s) { return s.WriteAnsiString("ab"); }, "ab", 1},
      {"empty text writes nothing", u"\n", [](TquBufferStream& s) { return s.WriteString(String()); }, "", 0},
      {"text as utf8", u"\n", [](TquBufferStream& s) { return s.WriteString(u"\u00E9", true); }, "\xC3\xA9",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Over("", c.eol);
    Scoped<TCountingControl> control;
    s->SetControl(&control);
    EXPECT_EQ(c.write(*s), int32_t(c.bytes.size()));
    EXPECT_EQ(Content(*s), c.bytes);
    EXPECT_EQ(control.Writes, c.writes);
  }
}

TEST(BufferStreamWriters, StringListsRoundTrip) {
  Scoped<TStringList> lines;
  lines.Add(u"one");
  lines.Add(u"\u00E9");
  lines.Add(u"");  // an empty last line is left out
  auto out = Over("");
  EXPECT_EQ(out->WriteUTF8Strings(lines), 7);
  EXPECT_EQ(Content(*out), "one\n\xC3\xA9\n");
  auto in = Over(Content(*out));
  Scoped<TStringList> back;
  in->ReadUTF8Strings(back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[1], u"\u00E9");
}

TEST(BufferStreamReads, GatheringReadsStopAtTheEnd) {
  {  // 4 bytes, then the source closes: two characters
    Scoped<TScriptStream> s(TScript{std::string("a\0b\0", 4)});
    String text;
    EXPECT_TRUE(s.ReadString(text, 10));
    EXPECT_EQ(text, u"ab");
  }
  {  // an odd last byte is consumed and dropped
    Scoped<TScriptStream> s(TScript{std::string("a\0b", 3)});
    String text;
    EXPECT_TRUE(s.ReadString(text, 10));
    EXPECT_EQ(text, u"a");
    Scoped<TScriptStream> one(TScript{"z"});
    EXPECT_FALSE(one.ReadString(text, 0));
    EXPECT_EQ(text, u"");
  }
  {  // count 0 (or less) reads to the end; the UTF-8 form refuses count 0
    Scoped<TScriptStream> s(TScript{"h\xC3", "\xA9!"});
    std::string utf8;
    EXPECT_FALSE(s.ReadUTF8String(utf8, 0));
    String text;
    EXPECT_TRUE(s.ReadUTF8String(text, -1));
    EXPECT_EQ(text, u"h\u00E9!");
  }
  {  // a read of nothing while still connected reads again
    Scoped<TScriptStream> s(TScript{"ab", kTimeout, "cd"});
    TquCustomStream& base = s;
    EXPECT_EQ(Str(base.ReadBytes(0)), "abcd");
  }
}

TEST(BufferStreamReads, OneReadForms) {
  auto s = Over("abc");
  EXPECT_EQ(s->ReadAnsiString(10), "abc");  // only the bytes that came
  auto t = Over("abcdef");
  EXPECT_EQ(Str(t->ReadBytes(4)), "abcd");
  EXPECT_EQ(Str(t->ReadBytes(4)), "ef");
}

TEST(BufferStreamReads, CopiesToAndFromStreams) {
  std::string data(3000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
  auto s = Over(data);
  Scoped<TMemoryStream> sink;
  int32_t real = 0;
  EXPECT_EQ(s->ReadStream(sink, 0, real), 0);  // count 0: nothing
  EXPECT_EQ(s->ReadStream(sink, -1, real), 3000);
  EXPECT_EQ(real, 3000);
  EXPECT_EQ(std::string(static_cast<const char*>(sink.Memory()), size_t(sink.Size())), data);

  auto out = Over("");
  Scoped<TBytesStream> source(TextBytes(data));
  EXPECT_EQ(out->WriteStream(source, 0, real), 3000);  // count 0: until the source ends
  EXPECT_EQ(real, 3000);
  EXPECT_EQ(Content(*out), data);
}

TEST(BufferStreamReads, ExactReadFailsOnceTheReadSideClosed) {
  auto s = Over("abc");
  char buffer[8];
  EXPECT_THROW(s->ReadBuffer(buffer, 5), EReadError);
  EXPECT_TRUE(s->State().Contains(cloRead));
  EXPECT_THROW(s->ReadBuffer(buffer, 1), EReadError);  // never retries
}

TEST(BufferStreamReads, UntilCallbackFindsAMatchAcrossTheHandOver) {
  // 1023 bytes and a CR: the second CR mismatches at the hand-over point, CR LF follows.
  const std::string head(1023, 'x');
  auto s = Over(head + "\r\r\nrest", u"\r\n");
  std::string collected;
  int calls = 0;
  bool matched = false;
  const bool answer = s->ReadUntilCallback(
      nullptr, "\r\n", 2, true,
      [&](void*, const uint8_t* bytes, int32_t count) {
        ++calls;
        collected.append(reinterpret_cast<const char*>(bytes), size_t(count));
      },
      matched);
  EXPECT_TRUE(answer);
  EXPECT_TRUE(matched);
  EXPECT_EQ(collected, head + "\r");
  EXPECT_EQ(calls, 2);
  std::string line;
  EXPECT_TRUE(s->ReadUTF8Line(line));
  EXPECT_EQ(line, "rest");
}

TEST(BufferStreamReads, MisuseRaisesTheStreamTexts) {
  auto s = Over("abc");
  TBytes out;
  bool matched;
  try {
    (void)s->ReadBufferUntil("", 0, true, out, matched);  // raises before it reads
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Match is empty!");
  }
  s->SetReadBufferSize(StreamChunkSize);  // the same size is silent
  s->ReadBytes(1);
  try {
    s->SetReadBufferSize(10);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Change ReadBufferSize before using stream");
  }
  try {
    Scoped<TquWrapperStream> w(nullptr, true);
    FAIL();
  } catch (const EquStreamException& e) {
    EXPECT_EQ(e.Message(), u"Stream = nil");
  }
  auto empty = Over("");
  char c;
  EXPECT_EQ(empty->Read(&c, 1), 0);
  EXPECT_FALSE(empty->Connected());
}

TEST(BufferStreamReads, UnbufferedStreamReadsStraightThrough) {
  Scoped<TScriptStream> s(TScript{"abc", "def"});
  s.SetBufferSize(0);
  char buffer[16];
  EXPECT_EQ(s.Read(buffer, 2), 2);
  EXPECT_EQ(s.Read(buffer, 16), 1);  // the rest of the first raw read only
  EXPECT_EQ(s.RawReads, 2);
}

TEST(StreamControl, DetachesFromEitherSide) {
  Scoped<TCountingControl> outlives;
  {
    auto s = Over("");
    s->SetControl(&outlives);
    EXPECT_EQ(outlives.Stream(), s.get());
  }
  EXPECT_EQ(outlives.Stream(), nullptr);
  auto s = Over("");
  {
    Scoped<TCountingControl> brief;
    s->SetControl(&brief);
  }
  EXPECT_EQ(s->Control(), nullptr);
  EXPECT_EQ(s->WriteAnsiString("x"), 1);
}

namespace {

// Flips the case of ASCII letters both ways; counts its hooks and its destruction.
struct ProxyLog {
  int closeRead = 0, closeWrite = 0, destroyed = 0;
};

class TFlipProxy : public TquStreamOverProxy {
 public:
  explicit TFlipProxy(ProxyLog* log) : FLog(log) {}
  ~TFlipProxy() override { ++FLog->destroyed; }

 protected:
  static void Flip(char* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
      if ((p[i] >= 'a' && p[i] <= 'z') || (p[i] >= 'A' && p[i] <= 'Z')) p[i] ^= 0x20;
  }
  bool DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override {
    const bool r = TquStreamOverProxy::DoRead(buffer, count, resultCount, realCount);
    Flip(static_cast<char*>(buffer), resultCount);
    return r;
  }
  bool DoWrite(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override {
    std::string copy(static_cast<const char*>(buffer), size_t(std::max(count, 0)));
    Flip(copy.data(), count);
    return TquStreamOverProxy::DoWrite(copy.data(), count, resultCount, realCount);
  }
  void DoCloseRead() override { ++FLog->closeRead; }
  void DoCloseWrite() override { ++FLog->closeWrite; }

 private:
  ProxyLog* FLog;
};

// Prefixes every write with its tag.
class TTagProxy : public TquStreamOverProxy {
 public:
  explicit TTagProxy(char tag) : FTag(tag) {}

 protected:
  bool DoWrite(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override {
    std::string data = std::string(1, FTag) + std::string(static_cast<const char*>(buffer), size_t(count));
    TquStreamOverProxy::DoWrite(data.data(), int32_t(data.size()), resultCount, realCount);
    resultCount = count;
    return true;
  }

 private:
  char FTag;
};

// Delivers at most `limit` bytes, then marks the end of the fragment.
class TLimitProxy : public TquStreamOverProxy {
 public:
  explicit TLimitProxy(int32_t limit) : FLeft(limit) {}

 protected:
  bool DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override {
    resultCount = realCount = 0;
    if (FLeft <= 0) {
      EndFragment();
      return true;
    }
    const bool r = TquStreamOverProxy::DoRead(buffer, std::min(count, FLeft), resultCount, realCount);
    FLeft -= resultCount;
    return r;
  }

 private:
  int32_t FLeft;
};

}  // namespace

TEST(StreamProxyChain, DisabledProxyIsTransparentAndClosesOnce) {
  ProxyLog log;
  {
    auto s = Over("Ab\ncD\n");
    auto proxy = New<TFlipProxy>(&log);
    TquStreamProxy* p = proxy.get();
    s->AddProxy(std::move(proxy));
    std::string line;
    ASSERT_TRUE(s->ReadUTF8Line(line));
    EXPECT_EQ(line, "aB");  // enabled: transformed
    s->WriteAnsiString("xY");
    TquStreamProxy::Disable(p);
    EXPECT_EQ(log.closeRead, 1);
    EXPECT_EQ(log.closeWrite, 1);
    TquStreamProxy::Disable(p);  // again: nothing
    ASSERT_TRUE(s->ReadUTF8Line(line));
    EXPECT_EQ(line, "cD");  // disabled: as without proxies
    s->WriteAnsiString("xY");
    EXPECT_EQ(Content(*s).substr(6), "XyxY");
  }
  // Closing the stream at its end does not run the switched-off proxy's hooks again.
  EXPECT_EQ(log.closeRead, 1);
  EXPECT_EQ(log.closeWrite, 1);
  EXPECT_EQ(log.destroyed, 1);

  ProxyLog kept;
  {
    auto s = Over("");
    s->AddProxy(New<TFlipProxy>(&kept));
    s->AddProxy(New<TFlipProxy>(&kept));
  }
  EXPECT_EQ(kept.closeRead, 2);  // an enabled proxy closes with the stream, once
  EXPECT_EQ(kept.closeWrite, 2);
  EXPECT_EQ(kept.destroyed, 2);  // the whole chain goes with the stream
}

TEST(StreamProxyChain, LastAddedSeesTheDataFirst) {
  auto s = Over("");
  s->AddProxy(New<TTagProxy>('A'));
  s->AddProxy(New<TTagProxy>('B'));
  EXPECT_EQ(s->WriteAnsiString("x"), 1);
  EXPECT_EQ(Content(*s), "ABx");
}

TEST(StreamProxyChain, EndOfFragmentStopsReadersUntilTheNextRead) {
  auto s = Over("abcdef\n");
  s->AddProxy(New<TLimitProxy>(3));
  std::string line;
  EXPECT_TRUE(s->ReadUTF8Line(line));
  EXPECT_EQ(line, "abc");
  EXPECT_FALSE(s->CanRead());
  EXPECT_TRUE(s->State().Contains(cloFragment));
  char c;
  EXPECT_EQ(s->Read(&c, 1), 0);  // the next read clears the mark (and the proxy sets it again)
  EXPECT_FALSE(s->State().Contains(cloRead));
}

TEST(StreamProxyChain, EnableNeedsAProxy) {
  try {
    TquStreamProxy::Enable(nullptr);
    FAIL();
  } catch (const EquStreamException& e) {
    EXPECT_EQ(e.Message(), u"No Stream exists yet");
  }
  TquStreamProxy::Disable(nullptr);
}

namespace {

// A stream over a dead connection: every raw write closes the write side (as a socket stream does)
// and transfers nothing.
class TDeadWriteStream : public TquBufferStream {
 public:
  TDeadWriteStream() : TquBufferStream(u"\n") {}
  int RawWrites = 0;

 protected:
  bool GetConnected() const override { return false; }
  int32_t DoWrite(const void*, int32_t) override {
    ++RawWrites;
    Close({cloWrite});
    return 0;
  }
};

// Ends its body with a last write when its write side closes, as a chunk writer does. Stops
// writing after a few calls, so a close that recursed shows as a count instead of a crash.
class TTrailerProxy : public TquStreamOverProxy {
 public:
  int CloseWrites = 0;

 protected:
  void DoCloseWrite() override {
    if (++CloseWrites > 3) return;
    int32_t result = 0, real = 0;
    FOver->Write("0\r\n\r\n", 5, result, real);
  }
};

// A stream whose close hook of one side raises.
class TRaisingCloseStream : public TquBufferStream {
 public:
  explicit TRaisingCloseStream(TquStreamCloseKind side) : TquBufferStream(u"\n"), FSide(side) {}
  int Hooks = 0;

 protected:
  bool GetConnected() const override { return true; }
  void DoCloseRead() override { Hook(cloRead); }
  void DoCloseWrite() override { Hook(cloWrite); }

 private:
  void Hook(TquStreamCloseKind side) {
    if (side != FSide) return;
    ++Hooks;
    throw Exception(u"hook failed");
  }
  TquStreamCloseKind FSide;
};

}  // namespace

TEST(BufferStreamClose, AWriteOnCloseOverAStreamThatClosesOnWriteClosesOnce) {
  Scoped<TDeadWriteStream> s;
  auto proxy = New<TTrailerProxy>();
  TTrailerProxy* trailer = proxy.get();
  s.AddProxy(std::move(proxy));
  s.Close({cloWrite});
  EXPECT_EQ(trailer->CloseWrites, 1);  // the close that re-entered through the write did nothing
  EXPECT_EQ(s.RawWrites, 1);
  EXPECT_TRUE(s.State() == TquStreamClose{cloWrite});
  s.Close({cloWrite});
  EXPECT_EQ(trailer->CloseWrites, 1);
}

TEST(BufferStreamClose, ASideWhoseHookRaisesStillCountsClosed) {
  for (TquStreamCloseKind side : {cloRead, cloWrite}) {
    SCOPED_TRACE(side);
    Scoped<TRaisingCloseStream> s(side);
    try {
      s.Close({side});
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"hook failed");
    }
    EXPECT_TRUE(s.State() == TquStreamClose{side});
    EXPECT_EQ(s.CanRead(), side != cloRead);
    s.Close({side});  // closed once: the hook does not run again
    EXPECT_EQ(s.Hooks, 1);
  }
}

TEST(ConnectionStream, SeeksOnlyInPlace) {
  struct TNoWait : TquConnectionStream {
    bool GetConnected() const override { return true; }
    TquConnectionError WaitToRead(int32_t) override { return cerTimeout; }
    TquConnectionError WaitToWrite(int32_t) override { return cerSuccess; }
  };
  Scoped<TNoWait> s;
  EXPECT_EQ(s.Seek(25, soCurrent), 0);
  EXPECT_EQ(s.Position(), 0);
  try {
    s.Seek(0, soBeginning);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"not supported and we dont want to support it");
  }
  EXPECT_EQ(s.ReadTimeout, 15000);
  EXPECT_EQ(s.WriteTimeout, 1875);
  EXPECT_EQ(s.ConnectTimeout, 3750);
  EXPECT_EQ(s.EndOfLine(), u"\n");
  TquConnectionStream& base = s;
  EXPECT_FALSE(base.WaitToRead());
  EXPECT_TRUE(base.WaitToWrite());
}

TEST(PointerStream, ReadsTheCallersMemoryAndWritesNothing) {
  const char data[] = "abc";
  Scoped<TquPointerStream> p(data, 3);
  char buffer[4] = {};
  EXPECT_EQ(p.Write("zz", 2), 0);
  EXPECT_EQ(p.Read(buffer, 4), 3);
  EXPECT_STREQ(buffer, "abc");
}
