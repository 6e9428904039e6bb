// The chunked transfer proxy and gzip inflation over memory, and hostile peers over loopback
// sockets: broken, truncated and oversized chunk lines, header blocks and gzip bodies end with an
// error or the complete body, never a crash or a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/quClients.h"
#include "base/quModules.h"
#include "base/quSockets.h"
#include "base/quStreamUtils.h"
#include "base/quStreams.h"
#include "base/quWinSockets.h"
#include "platform/Objects.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "platform/ZStreams.h"

using namespace vantrel;

namespace {

String TransferErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads until a read gives nothing (the way the messages read a body).
std::string ReadAll(TquBufferStream& stream) {
  std::string all;
  char buffer[4096];
  for (int64_t got; (got = stream.Read(buffer, sizeof buffer)) > 0;) all.append(buffer, size_t(got));
  return all;
}

std::string Gzip(const std::string& plain) {
  return Text(ZCompressBytes(plain.data(), plain.size(), zcDefault, zwbGzip));
}

// A CR LF buffer stream over memory with a chunk proxy on top.
struct TChunkLink {
  Owned<TBytesStream> data;
  Owned<TquWrapperStream> stream;
  TquChunkStreamProxy* proxy;
  explicit TChunkLink(const std::string& input = std::string())
      : data(New<TBytesStream>(TBytes(input.begin(), input.end()))),
        stream(New<TquWrapperStream>(data.get(), u"\r\n", false)) {
    Owned<TquChunkStreamProxy> owned = New<TquChunkStreamProxy>();
    proxy = owned.get();
    stream->AddProxy(std::move(owned));
  }
  std::string Written() const { return Text(data->Bytes()); }
};

TEST(HttpChunks, WritesChunksOfAtMost1024Bytes) {
  TChunkLink link;
  std::string body;
  for (int i = 0; i < 2500; ++i) body += char('a' + i % 26);
  EXPECT_EQ(link.stream->Write(body.data(), 2500), 2500);
  const std::string expected = "400\r\n" + body.substr(0, 1024) + "\r\n400\r\n" + body.substr(1024, 1024) +
                               "\r\n1C4\r\n" + body.substr(2048) + "\r\n";
  EXPECT_EQ(link.Written(), expected);
  link.proxy->SetEnabled(false);  // ends the body
  EXPECT_EQ(link.Written(), expected + "0\r\n\r\n");
  (void)link.stream->Write("x", 1);  // switched off: the bytes pass unchanged
  EXPECT_EQ(link.Written(), expected + "0\r\n\r\nx");

  TChunkLink empty;
  (void)empty.stream->Write("", 0);  // a write of nothing is the last chunk
  EXPECT_EQ(empty.Written(), "0\r\n\r\n");
  empty.proxy->SetEnabled(false);  // and the body is not ended twice
  EXPECT_EQ(empty.Written(), "0\r\n\r\n");
  TChunkLink quiet;
  quiet.proxy->SwitchOff(false);
  EXPECT_EQ(quiet.Written(), "");
  TChunkLink closing;
  (void)closing.stream->Write("ab", 2);
  closing.stream.reset();  // the write side closes: the body written ends
  EXPECT_EQ(closing.Written(), "2\r\nab\r\n0\r\n\r\n");
}

TEST(HttpChunks, ReadsBodiesAndRefusesBrokenOnes) {
  struct {
    std::string input, body, rest;
    const char16_t* error;  // nullptr: the body reads whole
  } cases[] = {
      {"5\r\nhello\r\n0\r\n\r\nNEXT", "hello", "NEXT", nullptr},
      {"3;x=1\r\nabc\r\n0\r\n\r\n", "abc", "", nullptr},
      {"3 ;ext=\"q\"\r\nabc\r\n0\r\nT1: x\r\nT2: y\r\n\r\nNEXT", "abc", "NEXT", nullptr},
      {"3\nabc\n2\nde\n0\n\nNEXT", "abcde", "NEXT", nullptr},
      {"a\r\n0123456789\r\n0\r\n\r\n", "0123456789", "", nullptr},
      {"\r\n", "", "", msg::SquInvalidChunkSize},
      {"zz\r\nab", "", "", msg::SquInvalidChunkSize},
      {"-1\r\n", "", "", msg::SquInvalidChunkSize},
      {std::string(33, '0') + "1\r\nx\r\n", "", "", msg::SquInvalidChunkSize},
      {"FFFFFFFFFFFFFFFFFFFF\r\n", "", "", msg::SquInvalidChunkSize},
      {"3", "", "", msg::SquInvalidChunkSize},
      {"3\r", "", "", msg::SquInvalidChunkSize},
      {"5\r\nhelloX0\r\n\r\n", "", "", msg::SquInvalidChunkSize},
      {"5\r\nhel", "", "", msg::SquChunkTruncated},
      {"3\r\nabc\r\n", "", "", msg::SquInvalidChunkSize},
      {"0\r\nTrailer: x", "", "", msg::SquChunkTruncated},
      {"0\r\n" + std::string(HeaderLineLimit + 1, 'x') + "\r\n\r\n", "", "", msg::SquHeaderTooLarge},
  };
  for (const auto& c : cases) {
    TChunkLink link(c.input);
    std::string body;
    if (c.error == nullptr) {
      EXPECT_EQ(ReadAll(*link.stream), c.body) << c.input;
      EXPECT_EQ(ReadAll(*link.stream), "") << "the body stays ended";
      link.proxy->SwitchOff(false);
      EXPECT_EQ(ReadAll(*link.stream), c.rest) << c.input;
      link.proxy->SetEnabled(true);
      link.stream.reset();  // closing a stream whose proxy only read ends no body
      EXPECT_EQ(link.Written(), c.input) << "reading writes nothing";
    } else {
      EXPECT_EQ(TransferErrorText([&] { ReadAll(*link.stream); }), c.error) << c.input;
      EXPECT_EQ(link.proxy->ReadSize(), -1);
      EXPECT_EQ(link.stream->Read(&body, 1), 0) << "a broken body stays ended";
    }
  }
}

TEST(HttpInflate, InflatesGzipWithinTheLimit) {
  const std::string plain(100000, 'q');
  const std::string gz = Gzip(plain);
  {
    Scoped<TBytesStream> source(TBytes(gz.begin(), gz.end())), dest;
    source.Seek(0, soEnd);
    (void)source.Write("TAIL", 4);
    source.SetPosition(0);
    EXPECT_EQ(InflateStream(source, dest, int64_t(gz.size()) + 4), int64_t(plain.size()));
    EXPECT_EQ(Text(dest.Bytes()), plain);
    EXPECT_EQ(source.Position(), int64_t(gz.size()) + 4);  // the bytes after the member are consumed
  }
  {
    // Members one after another are all inflated, within one limit.
    const std::string two = Gzip("hello ") + Gzip("world") + Gzip("");
    Scoped<TBytesStream> source(TBytes(two.begin(), two.end())), dest;
    EXPECT_EQ(InflateStream(source, dest, int64_t(two.size())), 11);
    EXPECT_EQ(Text(dest.Bytes()), "hello world");
    std::string members;
    for (int i = 0; i < 4; ++i) members += Gzip(std::string(400000, 'm'));
    Scoped<TBytesStream> many(TBytes(members.begin(), members.end())), sink;
    EXPECT_EQ(TransferErrorText([&] { InflateStream(many, sink, int64_t(members.size()), 1 << 20); }),
              u"Body inflates beyond the limit of 1048576 bytes");
  }
  {
    const std::string zlib = Text(ZCompressBytes(plain.data(), plain.size(), zcDefault, zwbZlib));
    Scoped<TBytesStream> source(TBytes(zlib.begin(), zlib.end())), dest;
    EXPECT_THROW(InflateStream(source, dest, int64_t(zlib.size())), EZDecompressionError);
  }
  {
    Scoped<TBytesStream> source(TBytes(gz.begin(), gz.begin() + long(gz.size() / 2))), dest;
    EXPECT_THROW(InflateStream(source, dest, int64_t(gz.size())), EZDecompressionError);
  }
  {
    const std::string bomb = Gzip(std::string(8 << 20, '\0'));
    Scoped<TBytesStream> source(TBytes(bomb.begin(), bomb.end())), dest;
    EXPECT_EQ(TransferErrorText([&] { InflateStream(source, dest, int64_t(bomb.size()), 1 << 20); }),
              u"Body inflates beyond the limit of 1048576 bytes");
    EXPECT_LE(dest.Size(), 1 << 20);
  }
}

// ---- hostile peers over loopback -----------------------------------------------------------------

struct TLoopback {
  Owned<TquCustomSocket> listener;
  String port = u"0";
  TLoopback() {
    int32_t error = -2;
    WallSocket().Bind({}, 3000, port, u"127.0.0.1", listener, error);
    if (listener) {
      EXPECT_EQ(listener->Listen(), erSuccess);
    }
  }
};

// Sends `wire` from a client thread (holding the connection open afterwards while `hold`), reads
// one response on the accepting side. Answers the error text, or "" with `body` complete. The
// read time-out is short only for a peer that holds the connection (a slow writer thread must
// not look like a peer that stopped).
String ReceiveFrom(TLoopback& loop, const std::string& wire, std::string& body, bool hold = false) {
  auto client = New<TquClientSocket>(u"127.0.0.1", loop.port, TqusoOptions{});
  client->Connect();
  auto accepted = loop.listener->Accept({}, hold ? 100 : 5000);  // the read time-out
  EXPECT_TRUE(accepted);
  auto server = New<TquSocketStream>(std::move(accepted));
  server->SetEndOfLine(u"\r\n");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    (void)client->Write(wire.data(), int64_t(wire.size()));
    while (hold && !done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    client->Disconnect();
  });
  String error;
  {
    Owned<TwebRequest> request = New<TwebRequest>(nullptr, server.get());
    Owned<TwebResponse> response = New<TwebResponse>(request.get());
    try {
      response->ReceiveHeader();
      Scoped<TBytesStream> sink;
      response->ReceiveStream(sink);
      body = Text(sink.Bytes());
    } catch (const Exception& e) {
      error = e.Message();
      if (error.empty()) error = u"<empty message>";
    }
  }
  done = true;
  server.reset();  // a writer blocked on a full socket ends here
  writer.join();
  return error;
}

std::string ChunkedWire(const std::string& payload, size_t chunk) {
  std::string wire = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < payload.size(); at += chunk) {
    const std::string piece = payload.substr(at, chunk);
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    wire += size + piece + "\r\n";
  }
  return wire + "0\r\n\r\n";
}

TEST(HttpHostilePeers, EndWithAnErrorOrTheWholeBody) {
  TLoopback loop;
  ASSERT_TRUE(loop.listener);
  std::mt19937 random(33);
  std::string plain;
  for (int i = 0; i < 60000; ++i) plain += char('a' + random() % 7);
  const std::string gz = Gzip(plain);
  const std::string valid = ChunkedWire(gz, 4000);
  std::string body;
  ASSERT_EQ(ReceiveFrom(loop, valid, body), u"");
  ASSERT_EQ(body, plain);

  std::vector<std::string> wires;
  for (int i = 0; i < 12; ++i) wires.push_back(valid.substr(0, random() % valid.size()));  // cut short
  for (int i = 0; i < 12; ++i) {  // bytes changed anywhere
    std::string w = valid;
    for (int k = 0; k < 3; ++k) w[random() % w.size()] = char(random());
    wires.push_back(w);
  }
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  wires.push_back(head + std::string(100000, '7') + "\r\n");  // oversized size line
  wires.push_back(head + "7fffffffffffffff\r\nabc");          // huge chunk, then the end
  wires.push_back("HTTP/1.1 200 OK\r\nX: " + std::string(200000, 'v') + "\r\n\r\n");  // oversized header line
  std::string many = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 2000; ++i) many += "A: b\r\n";
  wires.push_back(many + "\r\n");
  for (const std::string& wire : wires) {
    body.clear();
    const String error = ReceiveFrom(loop, wire, body);
    if (error.empty()) {
      EXPECT_EQ(body, plain) << "a body read without an error must be whole";
    }
  }

  const int64_t limit = InflateLimit();
  SetInflateLimit(1 << 20);
  EXPECT_EQ(ReceiveFrom(loop, ChunkedWire(Gzip(std::string(16 << 20, '\0')), 8192), body),
            u"Body inflates beyond the limit of 1048576 bytes");
  SetInflateLimit(limit);

  // A peer that stops sending mid-body and keeps the connection: the read time-out ends it.
  EXPECT_EQ(ReceiveFrom(loop, valid.substr(0, valid.size() / 2), body, true), String(msg::SquChunkTruncated));
  EXPECT_EQ(ReceiveFrom(loop, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", body, true),
            u"Body ends after 3 of 100 bytes");
}

TEST(HttpHostilePeers, RefusedFieldsSendNothing) {
  TLoopback loop;
  ASSERT_TRUE(loop.listener);
  auto client = New<TquClientSocket>(u"127.0.0.1", loop.port, TqusoOptions{});
  client->Connect();
  client->SetEndOfLine(u"\r\n");
  auto accepted = loop.listener->Accept({}, 200);
  ASSERT_TRUE(accepted);
  auto server = New<TquSocketStream>(std::move(accepted));
  Owned<TwebRequest> request = New<TwebRequest>(nullptr, client.get());
  request->SetHead(u"GET / HTTP/1.1");
  request->SetHost(u"h\r\nX-Injected: 1");
  EXPECT_EQ(TransferErrorText([&] { request->SendHeader(); }), msg::SmodInvalidHeaderField);
  client->Disconnect();
  std::string got;
  (void)server->ReadUTF8String(got, -1);
  EXPECT_EQ(got, "");
}

}  // namespace
