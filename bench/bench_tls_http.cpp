// Two side-by-side measurements over loopback, alternating, best of the rounds; prints ratios.
//
// TLS: 256 MiB sent by a raw OpenSSL peer (SSL_write loop) and received (a) through the socket
// layer (TquClientSocket with soSSL, stream reads) and (b) by the floor, a minimal SSL_connect /
// SSL_read loop; the same cipher suite on both (TLS 1.3 AES-128-GCM). Goal: within 1.2x.
// HTTP: GetStream of a 100 MiB body, plain and gzip, from a server thread answering from memory,
// against the floor: a raw socket that sends the request, reads the answer and inflates it with
// zlib. Goal: within 1.3x.
//
// Driver (not Google Benchmark). Arguments: [TLS MiB, default 256] [HTTP MiB, default 100]
// [rounds, default 3]. The TLS files come from tests/fixtures/tls/make-certs.sh (openssl tool).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/quClients.h"
#include "base/quHttpClient.h"
#include "base/quOpenSSL.h"
#include "base/quStreamUtils.h"
#include "platform/Runtime.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

// A sink that counts written bytes and drops them. Seek ignores its arguments and returns the
// count. HttpOurs checks FCount against the expected body size.
class TNullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    FCount += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  int64_t FCount = 0;
};

// Binds loopback with port 0, so the kernel picks a free port. getsockname then reads that port
// back into the caller's variable.
int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::listen(fd, 8);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// send may take only part of the data, so the loop runs until every byte has gone. MSG_NOSIGNAL
// makes a closed peer return an error instead of raising SIGPIPE. Returns false on an error or a
// zero-byte send.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// CPU seconds the calling thread has used: the reader's own cost, which the load of a busy machine
// changes far less than the wall time.
double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Both fields start at 1e9, so the first Keep takes that round's values. The best wall time and
// the best CPU time may come from different rounds.
struct TTimes {
  double wall = 1e9, cpu = 1e9;  // seconds; the best of the rounds kept per field
  void Keep(const TTimes& round) {
    wall = std::min(wall, round.wall);
    cpu = std::min(cpu, round.cpu);
  }
};

// ---- TLS -----------------------------------------------------------------------------------------

// A raw OpenSSL server that accepts one connection and writes `bytes` in 64 KiB records' worth.
void TlsSender(SSL_CTX* ctx, int listener, int64_t bytes) {
  // Accepts exactly one connection. The caller made the listener and closes it after joining this
  // thread.
  const int fd = ::accept(listener, nullptr, nullptr);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) > 0) {
    // The block's contents never matter, only how many bytes go out.
    static char block[65536];
    for (int64_t left = bytes; left > 0;) {
      // The last write shrinks to what is left. Example: 256 MiB is 4096 full 64 KiB writes.
      const int n = SSL_write(ssl, block, int(std::min<int64_t>(left, sizeof block)));
      if (n <= 0) break;
      left -= n;
    }
    // Sends the TLS close alert before the socket closes.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ::close(fd);
}

TTimes TlsOurs(SSL_CTX* server, int64_t bytes) {
  int port = 0;
  const int listener = Listen(port);
  // The sender starts first and blocks in accept. The client's connect waits in the listen backlog
  // until then.
  std::thread sender(TlsSender, server, listener, bytes);
  const auto start = Clock::now();
  // Thread CPU time covers only this reading thread, so the sender's encryption is left out of
  // cpu.
  const double cpuStart = ThreadSeconds();
  auto client = New<TquClientSocket>(u"127.0.0.1", IntToStr(port), TqusoOptions{soSSL, soWaitBeforeRead});
  client->Connect();
  static char buffer[65536];
  int64_t total = 0;
  while (total < bytes) {
    const int64_t n = client->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    total += n;
  }
  // Times are taken before Disconnect and the join, so teardown is not counted.
  const TTimes times{std::chrono::duration<double>(Clock::now() - start).count(), ThreadSeconds() - cpuStart};
  client->Disconnect();
  sender.join();
  ::close(listener);
  // A short count is only reported; the times are still returned and kept.
  if (total != bytes)
    std::fprintf(stderr, "tls ours: %lld of %lld bytes\n", (long long)total, (long long)bytes);
  return times;
}

TTimes TlsFloor(SSL_CTX* server, SSL_CTX* clientCtx, int64_t bytes) {
  int port = 0;
  const int listener = Listen(port);
  std::thread sender(TlsSender, server, listener, bytes);
  const auto start = Clock::now();
  const double cpuStart = ThreadSeconds();
  // The timing starts before the TCP connect and the handshake, as in TlsOurs.
  const int fd = ConnectTo(port);
  SSL* ssl = SSL_new(clientCtx);
  SSL_set_fd(ssl, fd);
  int64_t total = 0;
  if (SSL_connect(ssl) > 0) {
    static char buffer[65536];
    while (total < bytes) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      total += n;
    }
  }
  const TTimes times{std::chrono::duration<double>(Clock::now() - start).count(), ThreadSeconds() - cpuStart};
  SSL_free(ssl);
  ::close(fd);
  sender.join();
  ::close(listener);
  if (total != bytes)
    std::fprintf(stderr, "tls floor: %lld of %lld bytes\n", (long long)total, (long long)bytes);
  return times;
}

// ---- HTTP ----------------------------------------------------------------------------------------

// Answers one request on each connection with `answer`, then closes; `count` connections.
void HttpServer(int listener, const std::string* answer, int count) {
  // Serves exactly count connections, then returns. main passes rounds * 2: one for each HttpFloor
  // and each HttpOurs call.
  for (int i = 0; i < count; ++i) {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers. What was asked is ignored, and every
    // connection gets the same answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, size_t(n));
    }
    // Closing the socket right after sending marks the end of the body for the reader.
    SendAll(fd, answer->data(), answer->size());
    ::close(fd);
  }
}

double HttpOurs(int port, int64_t expected) {
  const auto start = Clock::now();
  auto client = New<TquHttpClient>();
  Scoped<TNullStream> sink;
  client->GetStream("http://127.0.0.1:" + std::to_string(port) + "/big", sink);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink.FCount != expected)
    std::fprintf(stderr, "http ours: %lld of %lld bytes\n", (long long)sink.FCount, (long long)expected);
  return seconds;
}

double HttpFloor(int port, int64_t expected, bool gzip) {
  const auto start = Clock::now();
  const int fd = ConnectTo(port);
  // gzip is asked for in both modes. The server sends whichever answer it holds, so in plain mode
  // the header has no effect.
  const std::string request = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n";
  SendAll(fd, request.data(), request.size());
  static char buffer[65536];
  static unsigned char out[65536];
  std::string head;
  bool inBody = false;
  int64_t total = 0;
  z_stream z{};
  // windowBits 31 (15 + 16) makes zlib expect and decode the gzip wrapper.
  inflateInit2(&z, 31);
  // Plain mode only counts bytes. gzip mode inflates into 64 KiB chunks and counts the inflated
  // bytes until the input is used up. It stops on any code other than Z_OK, the stream's end
  // included.
  auto body = [&](const char* data, size_t size) {
    if (!gzip) {
      total += int64_t(size);
      return;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    while (z.avail_in > 0) {
      z.next_out = out;
      z.avail_out = sizeof out;
      const int code = inflate(&z, Z_NO_FLUSH);
      total += int64_t(sizeof out - z.avail_out);
      if (code != Z_OK) break;
    }
  };
  // Reads until the server closes the socket; Content-Length is not parsed. Bytes after the blank
  // line in the same recv are the first body bytes. Example: 64 header bytes plus 100 body bytes
  // in one recv passes 100 bytes on.
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (inBody) {
      body(buffer, size_t(n));
      continue;
    }
    head.append(buffer, size_t(n));
    const size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    inBody = true;
    body(head.data() + end + 4, head.size() - end - 4);
  }
  inflateEnd(&z);
  ::close(fd);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (total != expected)
    std::fprintf(stderr, "http floor: %lld of %lld bytes\n", (long long)total, (long long)expected);
  return seconds;
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  // Level 1 with the gzip wrapper (31). The output is sized by deflateBound so one Z_FINISH call
  // completes, and resize then trims it to the bytes written.
  deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  TRuntime runtime;
  // Shifting by 20 turns MiB into bytes. Example: the default 256 gives 268435456.
  const int64_t tlsBytes = (argc > 1 ? std::atoll(argv[1]) : 256) << 20;
  const int64_t httpBytes = (argc > 2 ? std::atoll(argv[2]) : 100) << 20;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  InstallOpenSSL();
  SetInflateLimit(int64_t(1) << 40);  // the body here is larger than the default bound

  char folder[] = "/tmp/vantrel-bench-tls-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string dir = folder;
  // The script writes ca.pem, server.pem and server.key into the new folder. A nonzero exit stops
  // the run.
  if (std::system(("sh " VANTREL_SOURCE_DIR "/tests/fixtures/tls/make-certs.sh '" + dir + "'").c_str()) !=
      0) {
    std::fprintf(stderr, "make-certs.sh failed (is the openssl tool installed?)\n");
    return 1;
  }
  TquOpenSSLSettings settings;
  // The same CA file goes to the socket layer through SetOpenSSLSettings and into the floor's
  // client context, so both verify the same chain.
  settings.VerifyFile = dir + "/ca.pem";
  SetOpenSSLSettings(settings);
  SSL_CTX* server = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(server, (dir + "/server.pem").c_str());
  SSL_CTX_use_PrivateKey_file(server, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM);
  // The server allows only TLS 1.3 and one suite, so both readers end up on AES-128-GCM.
  SSL_CTX_set_min_proto_version(server, TLS1_3_VERSION);
  SSL_CTX_set_ciphersuites(server, "TLS_AES_128_GCM_SHA256");
  SSL_CTX* client = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(client, settings.VerifyFile.c_str(), nullptr);
  SSL_CTX_set_verify(client, SSL_VERIFY_PEER, nullptr);

  TTimes ours, floor;
  // The floor runs before ours in each round, and Keep holds each side's best.
  for (int i = 0; i < rounds; ++i) {
    floor.Keep(TlsFloor(server, client, tlsBytes));
    ours.Keep(TlsOurs(server, tlsBytes));
  }
  const double mib = double(tlsBytes) / (1 << 20);
  std::printf(
      "TLS %lld MiB: socket layer %.3f s (%.0f MiB/s), SSL_read loop %.3f s (%.0f MiB/s), ratio %.2f\n",
      (long long)(tlsBytes >> 20), ours.wall, mib / ours.wall, floor.wall, mib / floor.wall,
      ours.wall / floor.wall);
  std::printf("TLS %lld MiB reader CPU: socket layer %.3f s, SSL_read loop %.3f s, ratio %.2f\n",
              (long long)(tlsBytes >> 20), ours.cpu, floor.cpu, ours.cpu / floor.cpu);

  std::string body(size_t(httpBytes), '\0');
  // Fills the body with a letter pattern. Example: i = 0 gives 'a', i = 1 gives 'h'.
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + (i * 7 + i / 4096) % 26);
  // The plain answer's Content-Length is the raw size; the gzip answer's is the packed size.
  const std::string plain =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string packed = Gzip(body);
  const std::string gzip =
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) +
      "\r\n\r\n" + packed;
  body.clear();
  for (const bool zipped : {false, true}) {
    int port = 0;
    const int listener = Listen(port);
    // The server thread accepts rounds * 2 connections. The loop below must make exactly that many
    // calls, or the join waits in accept.
    std::thread serving(HttpServer, listener, zipped ? &gzip : &plain, rounds * 2);
    double o = 1e9, f = 1e9;
    for (int i = 0; i < rounds; ++i) {
      // Both sides are checked against httpBytes, the uncompressed size, in gzip mode as well,
      // since each one inflates.
      f = std::min(f, HttpFloor(port, httpBytes, zipped));
      o = std::min(o, HttpOurs(port, httpBytes));
    }
    serving.join();
    ::close(listener);
    std::printf("GetStream %lld MiB %s: client %.3f s, raw socket%s %.3f s, ratio %.2f\n",
                (long long)(httpBytes >> 20), zipped ? "gzip" : "plain", o, zipped ? " + zlib" : "", f,
                o / f);
  }
  SSL_CTX_free(server);
  SSL_CTX_free(client);
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
