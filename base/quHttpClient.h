// A small HTTP/1.1 client over the socket streams, with TLS for "https" and "wss" addresses (the
// socket runs the TLS client handshake and verifies the server: quOpenSSL).
//
// The client is a command: it owns one TwebRequest and one TwebResponse over its connection
// stream. It writes a request line, the header and an optional body, reads the status line and the
// header, and reads the body by its framing (quModules): by Content-Length whatever "Connection"
// says, a chunked body to its last chunk, to the close only without either, nothing for HEAD, 1xx,
// 204 and 304. GetStream and GetString inflate gzip and deflate bodies (Content-Encoding); the
// ReadStream forms give the body as it came. A body held in memory (GetString, GetMemoryStream,
// ReceiveMemoryStream) is bounded by InflateLimit() (quStreamUtils) whatever its encoding: past it
// the read raises (SquBodyLimit, or SquInflateLimit for an inflated body), so an endless answer
// cannot exhaust memory.
//
// The first Connect (or a form with a URL) parses the URL and connects; forms without a URL reuse
// the connection; a form with a URL on a client that still has its stream raises "Already
// connected" (or "Socket must be nil"); Disconnect frees the stream, so the next URL is parsed.
// One thread uses a client. Transport failures raise the socket layer's errors ("Connect failed
// [#<code>]", "SSL Connect failed").
#pragma once

#include <cstdint>
#include <string>

#include "base/quClients.h"
#include "base/quModules.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SquNotConnectedYet = u"Not connected yet";
// The limit in bytes.
inline constexpr const char16_t* SquBodyLimit = u"Body exceeds the limit of %d bytes";
}  // namespace msg

// Splits a URL byte by byte into protocol, host, port and path (the path starts with "/"; an
// empty port is "443" for https and wss, else "80").
void SplitHttpURL(const std::string& url, std::string& protocol, std::string& host, std::string& port,
                  std::string& path);

// The client's connection: a client socket that does not seek.
class TquHttpStream : public TquClientSocket {
 public:
  using TquClientSocket::TquClientSocket;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
};

class TquCustomHttpClient : public TquCustomClientCommand {
 public:
  void BeforeDestruction() noexcept override;

  const std::string& Protocol() const { return FProtocol; }
  const std::string& Port() const { return FPort; }
  const std::string& Path() const { return FPath; }
  TquConnectionStream* Stream() const { return FStream.get(); }
  TwebRequest* Request() const;
  TwebResponse* Response() const;

  bool Connected() const;
  void Connect(const std::string& url);
  bool Open(const std::string& url, bool sendAndReceive);
  bool Get(const std::string& url);
  bool Get();
  bool Post(const std::string& url, const void* data, int32_t count);
  bool Post(const std::string& url, const std::string& data);
  bool Post(const void* data, int32_t count);
  bool Post(const std::string& data);
  bool Patch(const std::string& url, const void* data, int32_t count);
  bool Patch(const std::string& url, const std::string& data);
  bool Patch(const void* data, int32_t count);

  // Count bytes of the connection as they come.
  int32_t ReadStream(TStream& stream, int32_t count);
  // The response's body by its framing, as it came (not inflated).
  int32_t ReadStream(TStream& stream);
  // Creates (or empties) the file, then ReadStream (file, count).
  int32_t ReadToFile(const std::string& outFileName, int32_t count);
  // The body by its framing, inflated (gzip, deflate); more than `limit` bytes (below 0: none)
  // raise SquBodyLimit, or SquInflateLimit when inflated (InflateLimit() bounds inflation always).
  int64_t ReceiveStream(TStream& stream, int64_t limit = -1);
  void ReceiveMemoryStream(TStream& stream);
  void Disconnect();
  int32_t GetStream(const std::string& url, TStream& outStream);
  int32_t GetString(const std::string& url, String& outString);
  int32_t GetFile(const std::string& url, const std::string& outFileName);
  void GetMemoryStream(const std::string& url, TStream& outStream);
  // A HEAD request; the size is the answer's Content-Length (a conversion error without one).
  // Disconnects afterwards in every case.
  bool GetFileSize(const String& url, int32_t& fileSize);
  void SendFile(const std::string& url, const std::string& fileName);
  void Clear();

 protected:
  void Created() override;
  Owned<TmodRequest> CreateRequest(TquBufferStream* stream) override;
  Owned<TmodResponse> CreateResponse() override;
  virtual Owned<TquConnectionStream> CreateStream(const std::string& url, std::string& protocol,
                                                  std::string& host, std::string& port,
                                                  std::string& path) = 0;
  virtual void FreeStream();
  virtual void ReceiveResponse();

 private:
  bool Send(const char16_t* method, const void* data, int32_t count);
  int64_t ReceiveBody(TStream& out, bool inflate, int64_t limit = -1);
  int64_t GetBody(const std::string& url, TStream& out, int64_t limit);

  std::string FPort;
  std::string FPath;
  std::string FProtocol;
  String FMethod;  // of the last request sent
  Owned<TquConnectionStream> FStream;
  Owned<TmodRequest> FOwnedRequest;
};

class TquHttpClient : public TquCustomHttpClient {
 protected:
  // A TquHttpStream with CR LF lines, ReadTimeout 30000, ConnectTimeout 5000, WriteTimeout 5000
  // and soWaitBeforeRead; TLS for https and wss.
  Owned<TquConnectionStream> CreateStream(const std::string& url, std::string& protocol, std::string& host,
                                          std::string& port, std::string& path) override;
};

}  // namespace vantrel
