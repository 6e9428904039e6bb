// The HTTP client against the Python test server on loopback: URL splitting, the request line,
// reuse of a connection, body framing and inflation, https with the test CA, hostile answers.
#include <chrono>

#include "base/quHttpClient.h"
#include "base/quStreamUtils.h"
#include "http_test_server.h"
#include "platform/Streams.h"

namespace vantrel {
namespace {

using testing::THttpTestServer;
using testing::TTlsClientSettings;

// Runs the call and returns the message of an Exception it throws, or the marker "<no exception>"
// when it returns normally; other exception types pass through. Tests can then compare error texts
// with EXPECT_EQ, and the bounded-body table uses the marker for the case that must succeed.
String HttpErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search restarts one character past each hit, so overlapping matches count too: "aaa" with
  // "aa" gives 2. The tests use it on the server log to count request lines.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(HttpClientUrl, SplitsAsTheClientConnects) {
  struct Case {
    const char* url;
    const char* protocol;
    const char* host;
    const char* port;
    const char* path;
  };
  // Rows fix the splitting rules. A URL without a scheme leaves the protocol empty and takes port
  // 80, and a colon after the first slash belongs to the path. The protocol keeps the case it was
  // given ("WSS" still gets 443). An empty URL still yields port 80 and path "/".
  const Case cases[] = {
      {"http://h/a?b=1", "http", "h", "80", "/a?b=1"},
      {"https://h:8443", "https", "h", "8443", "/"},
      {"h/x", "", "h", "80", "/x"},
      {"a.b/c:d", "", "a.b", "80", "/c:d"},
      {"WSS://h", "WSS", "h", "443", "/"},
      {"", "", "", "80", "/"},
  };
  for (const Case& c : cases) {
    std::string protocol, host, port, path;
    SplitHttpURL(c.url, protocol, host, port, path);
    EXPECT_EQ(protocol, c.protocol) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
}

TEST(HttpClient, RequestLineAndReuseOfTheConnection) {
  THttpTestServer server;
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  auto client = New<TquHttpClient>();
  // With no URL and no connection, Get has nothing to repeat and raises.
  EXPECT_EQ(HttpErrorOf([&] { client->Get(); }), u"Not connected yet");
  ASSERT_TRUE(client->Get(server.Url("/a?b=1")));
  EXPECT_EQ(client->Response()->StatusCode(), 200);
  Owned<TBytesStream> body = New<TBytesStream>();
  // 26 is the length of "hello from the test server", the body the table below expects from
  // several paths.
  EXPECT_EQ(client->ReadStream(*body), 26);
  EXPECT_TRUE(client->Get());  // the first path again, on the same connection
  // A URL while a connection is open is refused, so the test must call Disconnect before
  // GetString.
  EXPECT_EQ(HttpErrorOf([&] { client->Get(server.Url("/text")); }), u"Already connected");
  client->Disconnect();
  String text;
  EXPECT_EQ(client->GetString(server.Url("/keep"), text), 26);
  EXPECT_EQ(text, u"hello from the test server");
  const std::string log = server.Log();
  // Two request lines for /a?b=1 show that the bare Get sent the first path again.
  EXPECT_EQ(CountOf(log, "\"line\": \"GET /a?b=1 HTTP/1.1\""), 2u) << log;
  EXPECT_EQ(CountOf(log, "\"line\": \"GET /keep HTTP/1.1\""), 1u) << log;
  EXPECT_NE(log.find("[\"User-Agent\", \"quarnetWebModule/1.1\"]"), std::string::npos) << log;
  EXPECT_NE(log.find("[\"Accept-Encoding\", \"gzip, deflate\"]"), std::string::npos) << log;
  EXPECT_NE(log.find("[\"Host\", \"127.0.0.1\"]"), std::string::npos) << log;
}

TEST(HttpClient, BodiesByTheirFramingAndEncoding) {
  THttpTestServer server;
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  struct Case {
    const char* path;
    const char16_t* text;
  };
  // Each path frames or encodes the same text differently: by length, keep-alive, chunks, gzip,
  // deflate, closing the connection, or no body at all.
  const Case cases[] = {
      {"/text", u"hello from the test server"},
      {"/keep", u"hello from the test server"},
      {"/chunked", u"hello from the test server"},
      {"/gzip", u"hello from the test server"},
      {"/deflate", u"hello from the test server"},
      {"/close", u"hello from the test server"},
      {"/nocontent", u""},
  };
  for (const Case& c : cases) {
    auto client = New<TquHttpClient>();
    String text;
    const auto start = std::chrono::steady_clock::now();
    client->GetString(server.Url(c.path), text);
    // A body framed by its length is not read to the 30 s read time-out (a generous bound).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
  // A chunked answer, then the same client asks again: no last chunk goes onto the connection.
  auto client = New<TquHttpClient>();
  Owned<TBytesStream> body = New<TBytesStream>();
  ASSERT_TRUE(client->Get(server.Url("/chunked")));
  EXPECT_EQ(client->ReceiveStream(*body), 26);
  ASSERT_TRUE(client->Get());
  EXPECT_EQ(client->Response()->StatusCode(), 200);
  // Three lines in total: one from the loop above and two from the Get calls just before.
  EXPECT_EQ(CountOf(server.Log(), "GET /chunked HTTP/1.1"), 3u);  // one from the table above
  int32_t size = 0;
  auto sizer = New<TquHttpClient>();
  // GetFileSize takes a String URL, unlike the std::string URLs of the other calls. It reports the
  // body length and leaves the client disconnected.
  EXPECT_TRUE(sizer->GetFileSize(Utf8ToString(server.Url("/text")), size));
  EXPECT_EQ(size, 26);
  EXPECT_FALSE(sizer->Connected());
}

TEST(HttpClient, PostsWithAndWithoutALength) {
  THttpTestServer server;
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  auto client = New<TquHttpClient>();
  // The seven bytes of "a=1&b=2" must reach the server as a Content-Length of 7 together with the
  // body.
  ASSERT_TRUE(client->Post(server.Url("/form"), std::string("a=1&b=2")));
  EXPECT_EQ(client->Response()->StatusCode(), 200);
  String text;
  Owned<TBytesStream> body = New<TBytesStream>();
  client->ReceiveStream(*body);
  EXPECT_EQ(body->Size(), 31);
  EXPECT_NE(server.Log().find("[\"Content-Length\", \"7\"], "), std::string::npos) << server.Log();
  EXPECT_NE(server.Log().find("\"body\": \"a=1&b=2\""), std::string::npos);

  auto compressing = New<TquHttpClient>();
  compressing->Request()->Use.Compressing = ovYes;
  compressing->Post(server.Url("/nolength"), std::string("0123456789"));
  const std::string log = server.Log();
  const size_t at = log.find("POST /nolength");
  ASSERT_NE(at, std::string::npos);
  // The entry runs from the request line to the next newline. That keeps the search for
  // Content-Length inside this one request and out of the earlier /form entry.
  const std::string entry = log.substr(at, log.find('\n', at) - at);
  EXPECT_EQ(entry.find("Content-Length"), std::string::npos) << entry;
}

TEST(HttpClient, HttpsWithTheTestCA) {
  THttpTestServer server(true);
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  {
    // The braces end this untrusted settings object before the trusted one below is built. Without
    // the test CA the handshake fails with the message checked here.
    TTlsClientSettings untrusted(false);
    auto client = New<TquHttpClient>();
    String text;
    EXPECT_EQ(HttpErrorOf([&] { client->GetString(server.Url("/text", "https"), text); }),
              u"SSL Connect failed");
  }
  TTlsClientSettings trusted(true);
  // The plain, chunked and gzip paths cover the framing and inflation cases again, this time over
  // TLS.
  for (const char* path : {"/text", "/chunked", "/gzip"}) {
    auto client = New<TquHttpClient>();
    String text;
    client->GetString(server.Url(path, "https"), text);
    EXPECT_EQ(text, u"hello from the test server") << path;
  }
}

TEST(HttpClient, HostileAnswersEndInClearErrors) {
  THttpTestServer server;
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  // Every malformed answer of the server's table, and a body cut short: an error or what arrived,
  // never a crash or a hang (each within the client's read time-out).
  for (int n = 0; n < 22; ++n) {
    // n from 0 to 20 walks /raw/0 through /raw/20, and n = 21 asks for /truncated. Only the
    // truncated case has a fixed error text. The other cases are checked only for bounded text.
    const std::string path = n < 21 ? "/raw/" + std::to_string(n) : "/truncated";
    auto client = New<TquHttpClient>();
    String text;
    const String error = HttpErrorOf([&] { client->GetString(server.Url(path), text); });
    SCOPED_TRACE(path + ": " + StringToUtf8(error));
    if (path == "/truncated") {
      EXPECT_EQ(error, u"Body ends after 10 of 100 bytes");
    }
    EXPECT_LE(text.size(), 100000u);
  }
  // A gzip bomb stops at the inflation limit.
  auto bombed = New<TquHttpClient>();
  String text;
  // 67108864 is 1 << 26 bytes, the limit in force here because nothing in this test changes it.
  EXPECT_EQ(HttpErrorOf([&] { bombed->GetString(server.Url("/bomb"), text); }),
            u"Body inflates beyond the limit of 67108864 bytes");
}

TEST(HttpClient, BodiesHeldInMemoryAreBounded) {
  THttpTestServer server;
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  // The global limit is saved and restored at the end, so that 1 MiB does not leak into other
  // tests.
  const int64_t saved = InflateLimit();
  SetInflateLimit(int64_t(1) << 20);
  struct Case {
    const char* path;
    const char16_t* error;
  };
  // 1048576 is 1 << 20. A body of exactly that size passes, so reaching the limit is allowed and
  // going past it is not. The gzip row fails during inflation and gets the other message.
  const Case cases[] = {
      {"/big?size=2000000", u"Body exceeds the limit of 1048576 bytes"},
      {"/endless", u"Body exceeds the limit of 1048576 bytes"},
      {"/big?size=1048576", u"<no exception>"},
      {"/big?size=2000000&gzip=1", u"Body inflates beyond the limit of 1048576 bytes"},
  };
  for (const Case& c : cases) {
    auto client = New<TquHttpClient>();
    String text;
    EXPECT_EQ(HttpErrorOf([&] { client->GetString(server.Url(c.path), text); }), c.error) << c.path;
    EXPECT_LE(text.size(), size_t(1) << 20) << c.path;
  }
  // A stream the caller gives (a file, say) takes the whole body; ReceiveStream takes a limit.
  auto client = New<TquHttpClient>();
  Owned<TBytesStream> body = New<TBytesStream>();
  // The caller's stream receives all 2000000 bytes even though the in-memory limit is set to 1
  // MiB.
  EXPECT_EQ(client->GetStream(server.Url("/big?size=2000000"), *body), 2000000);
  auto limited = New<TquHttpClient>();
  ASSERT_TRUE(limited->Get(server.Url("/endless")));
  Owned<TBytesStream> part = New<TBytesStream>();
  // The explicit 100000 stops the endless body, and that figure appears in the message.
  EXPECT_EQ(HttpErrorOf([&] { limited->ReceiveStream(*part, 100000); }),
            u"Body exceeds the limit of 100000 bytes");
  SetInflateLimit(saved);
}

}  // namespace
}  // namespace vantrel
