// The TLS layer over OpenSSL: context options and loading errors, sessions, and TLS end to end on
// loopback through the sockets and the echo server (test CA and certificate from make-certs.sh).
#include <openssl/ssl.h>
#include <poll.h>

#include <atomic>
#include <random>
#include <thread>

#include "base/quClients.h"
#include "base/quOpenSSL.h"
#include "base/quOpenSSLAPI.h"
#include "server_fixtures.h"
#include "tls_fixtures.h"

namespace vantrel {
namespace {

using testing::PumpUntil;
using testing::TlsFiles;
using testing::TRecServer;
using testing::TTlsClientSettings;

// Returns the message of a thrown Exception, or the marker text when the call returns normally, so
// every case compares strings. Exceptions of other types pass through and fail the test.
String TlsErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

// Passing head.size() as the count makes compare look only at the start of text. A text shorter
// than head compares as shorter, which gives false.
bool StartsWith(const String& text, const String& head) { return text.compare(0, head.size(), head) == 0; }

// Both contexts stay alive to the end, so the counts are read while both are held. EXPECT_GE
// leaves room for other users elsewhere in the process.
TEST(TlsLibraries, InitialisationCountsUsersOnBothLoaders) {
  const int32_t ssl = OpenSSLLib().RefCount();
  const int32_t crypto = CryptoLib().RefCount();
  auto a = New<TContext>(&TTLS_SSLClientMethod::Create, TContextOptions{});
  auto b = New<TContext>(&TTLS_SSLClientMethod::Create, TContextOptions{});
  // Each context and its method count one user each.
  EXPECT_GE(OpenSSLLib().RefCount(), ssl + 4);
  EXPECT_GE(CryptoLib().RefCount(), crypto + 4);
  EXPECT_TRUE(OpenSSLLib().IsLoaded());
}

// Both kinds get no compression and no renegotiation. Only the server, made with coServer, adds
// server cipher preference, and only the client verifies its peer.
TEST(TlsContext, NamedOptionsAndTheTls12Minimum) {
  auto client = New<TContext>(&TTLS_SSLClientMethod::Create, TContextOptions{});
  auto server = New<TContext>(&TTLS_SSLServerMethod::Create, TContextOptions{coServer, coNoCompressing});
  const uint64_t common = SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION;
  auto* c = static_cast<SSL_CTX*>(client->Handle());
  auto* s = static_cast<SSL_CTX*>(server->Handle());
  EXPECT_EQ(SSL_CTX_get_options(c) & common, common);
  EXPECT_EQ(SSL_CTX_get_options(c) & SSL_OP_CIPHER_SERVER_PREFERENCE, 0u);
  EXPECT_EQ(SSL_CTX_get_options(s) & (common | SSL_OP_CIPHER_SERVER_PREFERENCE),
            common | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // None of the legacy compatibility bits.
  EXPECT_EQ(SSL_CTX_get_options(c) & (SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_NO_TICKET), 0u);
  // TLS 1.2 is the floor on both sides; the refusal of 1.1 on the wire is tested in TlsLoopback.
  EXPECT_EQ(SSL_CTX_get_min_proto_version(c), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(s), TLS1_2_VERSION);
  EXPECT_TRUE(client->VerifyPeer());
  EXPECT_FALSE(server->VerifyPeer());
}

// The ALPN list gives each name prefixed by its length: the length byte 8 plus http/1.1 is 9
// bytes, and 2 plus h2 adds 3 more, for 12. coALPNHttp2 alone gives an empty list, so h2 is
// offered only together with coALPN.
TEST(TlsContext, AlpnListsInWireForm) {
  struct Case {
    TContextOptions options;
    std::string wire;
  };
  const Case cases[] = {{TContextOptions{}, ""},
                        {TContextOptions{coALPN}, std::string("\x08http/1.1", 9)},
                        {TContextOptions{coALPN, coALPNHttp2}, std::string("\x08http/1.1\x02h2", 12)},
                        {TContextOptions{coALPNHttp2}, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(New<TContext>(&TTLS_SSLClientMethod::Create, c.options)->Alpn(), c.wire);
}

// Each failure is checked by its opening text, and the order shows the certificate file being
// looked at before the key file. The last two calls show that the same context still loads good
// files after all these failures.
TEST(TlsContext, LoadingErrorsNameTheFileAndTheOpenSSLError) {
  VANTREL_SKIP_WITHOUT_TLS_FILES();
  auto context = New<TContext>(&TTLS_SSLServerMethod::Create, TContextOptions{coServer, coNoCompressing});
  const std::string missing = TlsFiles().Path("missing.pem");
  struct Case {
    std::function<void()> call;
    String head;
  };
  const Case cases[] = {
      // The certificate is checked before the key is looked at (the key is missing too).
      {[&] { context->LoadFullChainFile(missing, missing); },
       u"Full chain certificate file not exist:" + Utf8ToString(missing) + u" ["},
      {[&] { context->LoadFullChainFile(TlsFiles().Path("server.pem"), missing); },
       u"Private key file not exist:" + Utf8ToString(missing) + u" ["},
      {[&] { context->LoadFullChainFile(TlsFiles().Path("empty.pem"), missing); },
       u"fail to load full chain certificate ["},
      {[&] { context->LoadFullChainFile(TlsFiles().Path("server.pem"), TlsFiles().Path("ca.key")); },
       u"fail to load private key"},
      {[&] { context->LoadCertFile(missing); },
       u"Certificate file not exist:" + Utf8ToString(missing) + u" ["},
      {[&] { context->LoadPFXFile(TlsFiles().Path("server.pfx"), "wrong"); },
       u"Error PKCS12_parse, maybe the pfx password ["},
      {[&] { context->LoadPFXFile(missing, "right"); },
       u"PFX file not exist:" + Utf8ToString(missing) + u" ["},
      {[&] { context->LoadPFXFile(TlsFiles().Path("server.pem"), "right"); },
       u"Fail to load pfx certificate ["},
      {[&] { context->SetVerifyFile(TlsFiles().Path("empty.pem")); }, u"SSL_CTX_load_verify_locations ["},
      {[&] { context->LoadSysStore("My"); }, u"Not implemented yet ["},
  };
  for (const Case& c : cases) {
    const String text = TlsErrorOf(c.call);
    EXPECT_TRUE(StartsWith(text, c.head)) << StringToUtf8(text);
    // Messages whose expected head ends in [ must also close with ], the bracketed part carrying
    // OpenSSL's error text. "fail to load private key" is not held to this.
    if (c.head.back() == u'[') {
      EXPECT_EQ(text.back(), u']') << StringToUtf8(text);
    }
  }
  // server.pfx opens with the right password, and the matching server.pem and server.key pair
  // loads.
  EXPECT_EQ(TlsErrorOf([&] { context->LoadPFXFile(TlsFiles().Path("server.pfx"), "right"); }),
            u"<no exception>");
  EXPECT_EQ(TlsErrorOf([&] {
              context->LoadFullChainFile(TlsFiles().Path("server.pem"), TlsFiles().Path("server.key"));
            }),
            u"<no exception>");
}

// Init makes the session Active. After ShutDown both Read and Write raise with the same message,
// and Free leaves a null handle.
TEST(TlsSession, ReadAndWriteAfterShutDownRaise) {
  auto context = New<TContext>(&TTLS_SSLClientMethod::Create, TContextOptions{});
  TSSL session;
  session.Init(context.get());
  EXPECT_TRUE(session.Active());
  session.ShutDown();
  EXPECT_FALSE(session.Active());
  char buffer[8];
  int32_t size = 0;
  EXPECT_EQ(TlsErrorOf([&] { (void)session.Read(buffer, 8, size); }), u"SSL object is not Active");
  EXPECT_EQ(TlsErrorOf([&] { (void)session.Write(buffer, 8, size); }), u"SSL object is not Active");
  session.Free();
  EXPECT_EQ(session.Handle(), nullptr);
}

// ---- end to end --------------------------------------------------------------------------------

class TlsLoopback : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port, which is read back after Start. Logging lets tests
  // look for the start line with Saw.
  void SetUp() override {
    VANTREL_SKIP_WITHOUT_TLS_FILES();
    server.SetPort(u"0");
    server.SetLogging(true);
    server.SetUseSSL(true);
    server.CertificateFile = Utf8ToString(TlsFiles().Path("server.pem"));
    server.PrivateKeyFile = Utf8ToString(TlsFiles().Path("server.key"));
    server.Start(true);
    port = server.Port();
  }
  void TearDown() override {
    if (server.Active()) server.SetActive(false);
  }
  Owned<TquClientSocket> Client(const String& host = u"127.0.0.1") {
    auto client = New<TquClientSocket>(host, port, TqusoOptions{soSSL, soWaitBeforeRead});
    client->ReadTimeout = 10000;
    return client;
  }
  Scoped<TRecServer> server;
  String port;
};

TEST_F(TlsLoopback, TheServerLogsItsTlsPortAndEchoesForAVerifiedClient) {
  // With UseSSL the start line names the port with an SSL: prefix.
  EXPECT_TRUE(PumpUntil([&] { return server.Saw(u"DoLog:Server started at port: SSL:" + port); }));
  TTlsClientSettings trusted(true);
  auto client = Client();
  client->Connect();
  client->WriteLine(std::string("over tls"));
  std::string line;
  ASSERT_TRUE(client->ReadUTF8Line(line));
  EXPECT_EQ(line, "over tls");
}

// Each refused client ends with the same message whether the chain or the name is at fault, and
// stays disconnected.
TEST_F(TlsLoopback, TheClientRefusesAnUntrustedCertificateAndAWrongName) {
  {
    TTlsClientSettings untrusted(false);
    auto client = Client();
    EXPECT_EQ(TlsErrorOf([&] { client->Connect(); }), u"SSL Connect failed");
    EXPECT_FALSE(client->Connected());
  }
  TTlsClientSettings trusted(true);
  auto named = Client(u"localhost");  // the certificate is for 127.0.0.1 only
  EXPECT_EQ(TlsErrorOf([&] { named->Connect(); }), u"SSL Connect failed");
  auto other = Client(u"127.0.0.2");  // another loopback address: the address is checked too
  EXPECT_EQ(TlsErrorOf([&] { other->Connect(); }), u"SSL Connect failed");
  // Without verification (a test setting, logged) the same name is let through.
  TquOpenSSLSettings off = OpenSSLSettings();
  // A copy of the current settings with VerifyPeer off is installed for the process, so the
  // localhost name refused above now connects.
  off.VerifyPeer = false;
  SetOpenSSLSettings(off);
  auto unchecked = Client(u"localhost");
  unchecked->Connect();
  EXPECT_TRUE(unchecked->Connected());
}

TEST_F(TlsLoopback, ServesTls12And13AndRefusesTls11) {
  // The timeout tool bounds each openssl s_client run at 20 seconds. echo gives it empty input, so
  // it ends after the handshake.
  if (std::system("command -v timeout >/dev/null 2>&1") != 0) GTEST_SKIP() << "no timeout tool";
  const std::string base = "echo | timeout 20 openssl s_client -connect 127.0.0.1:" + StringToUtf8(port) +
                           " -CAfile " + TlsFiles().Path("ca.pem") + " ";
  // Merges stderr into the captured text and reads until the pipe closes, so both the handshake
  // summary and any alert are searched.
  auto run = [](const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return std::string("<popen failed>");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
  };
  const std::string tls12 = run(base + "-tls1_2");
  EXPECT_NE(tls12.find("New, TLSv1.2, Cipher is"), std::string::npos) << tls12;
  const std::string tls13 = run(base + "-tls1_3");
  EXPECT_NE(tls13.find("New, TLSv1.3, Cipher is"), std::string::npos) << tls13;
  // The client allows TLS 1.1 at security level 0, so the refusal is the server's.
  const std::string old = run(base + "-tls1_1 -cipher DEFAULT@SECLEVEL=0");
  // A server that refuses 1.1 sends a protocol version alert, and no cipher is agreed.
  EXPECT_NE(old.find("alert protocol version"), std::string::npos) << old;
  EXPECT_NE(old.find("Cipher is (NONE)"), std::string::npos) << old;
}

// 8192 lines of 1023 letters plus a newline make 8388608 bytes, which is 8 MiB. The first letter
// cycles from a to z, so line i must begin with 'a' + i % 26, which checks the order.
TEST_F(TlsLoopback, EightMebibytesThroughASlowReaderArriveWhole) {
  TTlsClientSettings trusted(true);
  auto client = Client();
  client->Connect();
  const int lines = 8192;
  std::string line(1023, 'x');
  // Writing runs on its own thread while this thread reads, so neither side has to finish before
  // the other starts.
  std::thread writer([&] {
    for (int i = 0; i < lines; ++i) {
      line[0] = char('a' + i % 26);
      client->WriteRawByte(line + "\n");
    }
  });
  int64_t received = 0;
  bool inOrder = true;
  std::string got;
  for (int i = 0; i < lines; ++i) {
    // With false the newline stays in the line, so each line counts 1024 bytes. A failed read ends
    // the loop and leaves received short.
    if (!client->ReadUTF8Line(got, false)) break;
    inOrder = inOrder && got.size() == 1024 && got[0] == char('a' + i % 26);
    received += int64_t(got.size());
    // Pausing every 512 lines makes 16 pauses of 20 ms, letting the writer run ahead until its
    // writes must wait for the reader.
    if (i % 512 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow reader
  }
  writer.join();
  EXPECT_EQ(received, int64_t(lines) * 1024);
  EXPECT_TRUE(inOrder);
}

TEST_F(TlsLoopback, HostileBytesEndInAClosedConnectionAndTheServerGoesOn) {
  TTlsClientSettings limit(true, 1000);  // a handshake cut short ends after a second
  // A fixed seed gives the same bytes on every run. The rounds cycle through random bytes (1 to
  // 2048 of them), a cut hello, and nothing at all.
  std::mt19937 random(34);
  for (int round = 0; round < 12; ++round) {
    testing::TLineClient raw;
    ASSERT_TRUE(raw.Connect(port));
    std::string bytes(size_t(1 + random() % 2048), '\0');
    for (char& c : bytes) c = char(random());
    if (round % 3 == 1) bytes = std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);  // cut hello
    if (round % 3 == 2) bytes.clear();                                                            // silent
    raw.Send(bytes);
    if (round % 3 != 2) {
      EXPECT_TRUE(raw.WaitForEnd());
    }
  }
  // After all twelve rounds a proper client still gets its echo, which shows none of them stopped
  // the server.
  auto client = Client();
  client->Connect();
  client->WriteLine(std::string("still here"));
  std::string line;
  ASSERT_TRUE(client->ReadUTF8Line(line));
  EXPECT_EQ(line, "still here");
}

TEST_F(TlsLoopback, AHelloTrickledAByteAtATimeEndsAtTheHandshakeLimit) {
  TTlsClientSettings limit(true, 1000);  // the whole handshake, not each read
  testing::TLineClient raw;
  ASSERT_TRUE(raw.Connect(port, 200));
  // A record header announcing a 512-byte hello, then one byte every 200 ms.
  std::string hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  // Sending 516 bytes 200 ms apart would take about 103 s. Ending within the 10 s bound therefore
  // shows the limit covers the whole handshake and does not restart with every byte.
  hello.resize(516, '\x01');
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  for (size_t i = 0; i < hello.size() && !ended; ++i) {
    if (!raw.Send(hello.substr(i, 1))) ended = true;
    // A readable socket means the server has written or closed, and WaitForEnd then checks that
    // the connection has ended. A failed send also counts as the end.
    pollfd entry{raw.Handle(), POLLIN, 0};
    if (::poll(&entry, 1, 200) > 0) ended = raw.WaitForEnd();
    // The 15 second stop keeps a server that never ends the hello from stalling the test.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(15)) break;
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // a generous bound
}

TEST(TlsHandshake, ASilentServerFailsTheClientAfterTheHandshakeLimit) {
  VANTREL_SKIP_WITHOUT_TLS_FILES();
  // This socket listens but never accepts and never speaks TLS, so the client's handshake waits on
  // a silent peer. Binding port 0 lets the system choose, and getsockname reads the port back.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  // The client's 300 ms handshake limit is what ends the wait with SSL Connect failed.
  TTlsClientSettings trusted(true, 300);
  auto client = New<TquClientSocket>(u"127.0.0.1", IntToStr(ntohs(address.sin_port)),
                                     TqusoOptions{soSSL, soWaitBeforeRead});
  EXPECT_EQ(TlsErrorOf([&] { client->Connect(); }), u"SSL Connect failed");
  ::close(fd);
}

// A peer that stops inside a record: the stream's read ends after ReadTimeout instead of waiting
// for the record's end, and the record is read whole once its rest has come.
TEST(TlsRead, APeerStoppingInsideARecordHoldsTheReaderOnlyForReadTimeout) {
  VANTREL_SKIP_WITHOUT_TLS_FILES();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  // A server built directly on OpenSSL, so the test controls how its records reach the wire.
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(context, TlsFiles().Path("server.pem").c_str());
  SSL_CTX_use_PrivateKey_file(context, TlsFiles().Path("server.key").c_str(), SSL_FILETYPE_PEM);
  std::atomic<bool> readerGaveUp{false};
  std::thread peer([&] {
    const int connection = ::accept(fd, nullptr, nullptr);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
      BIO* out = BIO_new(BIO_s_mem());
      // The memory BIO takes the socket's place for writing and belongs to ssl from here, so
      // SSL_free frees it. SSL_write then leaves one encrypted record in it.
      SSL_set0_wbio(ssl, out);  // from here the records go out by hand
      (void)SSL_write(ssl, "whole record", 12);
      char* bytes = nullptr;
      const long length = BIO_get_mem_data(out, &bytes);  // sets bytes
      const std::string record(bytes, size_t(length));
      (void)::send(connection, record.data(), 10, MSG_NOSIGNAL);
      // Holds the rest of the record back until the reader reports it gave up, or for at most 500
      // * 10 ms = 5 s.
      for (int i = 0; i < 500 && !readerGaveUp; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      (void)::send(connection, record.data() + 10, record.size() - 10, MSG_NOSIGNAL);
      char rest[256];
      // Reads until the client closes, so the connection stays open for the client's second read
      // and for Disconnect.
      while (::recv(connection, rest, sizeof rest, 0) > 0) {
      }
    }
    SSL_free(ssl);
    ::close(connection);
  });
  {
    TTlsClientSettings trusted(true);
    auto client = New<TquClientSocket>(u"127.0.0.1", IntToStr(ntohs(address.sin_port)),
                                       TqusoOptions{soSSL, soWaitBeforeRead});
    // A 300 ms ReadTimeout faces a first read that finds only 10 bytes of the record.
    client->ReadTimeout = 300;
    client->Connect();
    char buffer[64];
    const auto start = std::chrono::steady_clock::now();
    // The read returns 0 bytes while the record is incomplete, rather than blocking until the
    // record ends.
    EXPECT_EQ(client->Read(buffer, sizeof buffer), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));  // a generous bound
    // Telling the peer lets it send the remaining bytes at once, and the longer timeout covers
    // their arrival.
    readerGaveUp = true;
    client->ReadTimeout = 10000;
    const int64_t got = client->Read(buffer, 12);
    // std::max keeps a negative result from turning into a huge size.
    EXPECT_EQ(std::string(buffer, size_t(std::max<int64_t>(got, 0))), "whole record");
    // Disconnect ends the peer's recv loop, which lets the join below return.
    client->Disconnect();
  }
  peer.join();
  SSL_CTX_free(context);
  ::close(fd);
}

}  // namespace
}  // namespace vantrel
