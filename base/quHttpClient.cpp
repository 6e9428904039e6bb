/*
 * Implements an HTTP/1.1 client on a connection stream that a subclass creates. Connect parses the
 * URL once with SplitHttpURL and hands the new stream to the owned request. Send writes the
 * request line, the header and any body, then reads the status line and the header. ReceiveBody
 * then reads the body either as it came (CopyHttpBody) or inflated (InflateStream,
 * InflateZlibBody). The request, response and stream are shared across calls, so the forms without
 * a URL work only after a form that connected.
 */
#include "base/quHttpClient.h"

#include <zlib.h>

#include <memory>

#include "base/quOpenSSL.h"
#include "base/quParams.h"
#include "base/quStreamUtils.h"
#include "platform/Streams.h"
#include "platform/ZStreams.h"

namespace vantrel {

namespace {

// Size of each read and of the inflate output buffer, so a body moves in pieces of at most this
// many bytes.
constexpr int64_t kCopyChunk = 65536;

// Only "https" and "wss", in any case, count as secure; they select TLS in CreateStream and the
// default port 443 in SplitHttpURL.
bool IsSecureScheme(const std::string& protocol) {
  const String p = Utf8ToString(protocol);
  return SameText(p, u"https") || SameText(p, u"wss");
}

// Count bytes (below 0: until the data ends) of the stream into dest; a body that ends before its
// length raises, as the message layer's own copy does, and one beyond limit (at or above 0) too.
int64_t CopyHttpBody(TStream& source, TStream& dest, int64_t count, int64_t limit) {
  // A declared length already above the limit raises before any byte is read, so dest receives
  // nothing.
  if (limit >= 0 && count > limit) throw EquStreamException(Format(msg::SquBodyLimit, {limit}));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyChunk]);
  int64_t total = 0;
  while (count < 0 || total < count) {
    // With a known count, the last read asks only for what is left, so bytes beyond the body stay
    // in the stream; e.g. a count of 100000 reads 65536 and then 34464.
    const int64_t want = count < 0 ? kCopyChunk : std::min<int64_t>(kCopyChunk, count - total);
    const int64_t got = source.Read(buffer.get(), want);
    // A read of zero or fewer bytes is taken as the end of data; for a known count, the check
    // after the loop turns a short body into SmodBodyTruncated.
    if (got <= 0) break;
    // Checked before the write, so dest never holds more than limit bytes when this raises.
    if (limit >= 0 && total + got > limit) throw EquStreamException(Format(msg::SquBodyLimit, {limit}));
    dest.WriteBuffer(buffer.get(), got);
    total += got;
  }
  if (count >= 0 && total < count) throw EquStreamException(Format(msg::SmodBodyTruncated, {total, count}));
  return total;
}

// A "deflate" body (zlib format) into dest, bounded like gzip bodies (InflateLimit).
int64_t InflateZlibBody(TStream& source, TStream& dest, int64_t count, int64_t limit) {
  z_stream z{};
  ZDecompressCheck(inflateInit(&z));
  // The destructor calls inflateEnd on every exit, including the throws of ZDecompressCheck and of
  // the limit check.
  struct TEnd {
    z_stream* z;
    ~TEnd() { inflateEnd(z); }
  } end{&z};
  std::unique_ptr<uint8_t[]> in(new uint8_t[kCopyChunk]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[kCopyChunk]);
  int64_t result = 0;
  bool done = false;
  while (count != 0 && !done) {
    // Here count is the number of compressed bytes still to read (below 0: until the data ends),
    // and no read goes past it.
    const int64_t want = count > 0 ? std::min<int64_t>(count, kCopyChunk) : kCopyChunk;
    const int64_t got = source.Read(in.get(), want);
    if (got <= 0) break;
    if (count > 0) count -= got;
    z.next_in = in.get();
    z.avail_in = uInt(got);
    // One input chunk can inflate to more than one output buffer, so inflate runs until the input
    // is consumed or the stream ends.
    while (z.avail_in > 0 && !done) {
      z.next_out = out.get();
      z.avail_out = uInt(kCopyChunk);
      const int code = ZDecompressCheck(inflate(&z, Z_NO_FLUSH));
      const int64_t produced = kCopyChunk - int64_t(z.avail_out);
      // The check comes before the write, so dest holds at most limit inflated bytes when this
      // raises.
      if (result + produced > limit) throw EquStreamException(Format(msg::SquInflateLimit, {limit}));
      if (produced > 0) dest.WriteBuffer(out.get(), produced);
      result += produced;
      done = code == Z_STREAM_END;
      // No output and no stream end means inflate needs more input; leaving the inner loop avoids
      // calling it again on the same state.
      if (produced == 0 && code != Z_STREAM_END) break;
    }
  }
  return result;
}

}  // namespace

// ---- URL ---------------------------------------------------------------------------------------

void SplitHttpURL(const std::string& url, std::string& protocol, std::string& host, std::string& port,
                  std::string& path) {
  protocol.clear();
  host.clear();
  port.clear();
  std::string rest = url;
  const size_t scheme = rest.find("://");
  const size_t dot = rest.find('.');
  if (scheme != std::string::npos && (dot == std::string::npos || scheme < dot)) {
    protocol = rest.substr(0, scheme);
    rest.erase(0, scheme + 3);
  }
  if (!rest.empty()) {
    const size_t colon = rest.find(':');
    const size_t slash = rest.find('/');
    // A colon separates a port only when it comes before the first slash; a colon inside the path
    // stays there.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
      host = rest.substr(0, colon);
      const std::string after = rest.substr(colon + 1);
      const size_t next = after.find('/');
      if (next == std::string::npos || next == 0) {
        port = after;
        rest.clear();
      } else {
        port = after.substr(0, next);
        rest = after.substr(next + 1);
      }
    } else if (slash != std::string::npos) {
      host = rest.substr(0, slash);
      rest.erase(0, slash + 1);
    } else {
      host = rest;
      rest.clear();
    }
  }
  path = rest;
  // The slash after the host or port was removed above, so it is put back here; an empty path
  // becomes "/".
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  // Only an empty port is defaulted; a port given in the URL stays as written, whatever the
  // scheme.
  if (port.empty()) port = IsSecureScheme(protocol) ? "443" : "80";
}

int64_t TquHttpStream::Seek(int64_t offset, TSeekOrigin origin) {
  (void)offset;
  (void)origin;
  return 0;
}

// ---- TquCustomHttpClient -----------------------------------------------------------------------

void TquCustomHttpClient::Created() {
  // The request is made before the response because CreateResponse builds the response over
  // FRequest.
  TquCustomClientCommand::Created();
  FOwnedRequest = CreateRequest(nullptr);
  // FRequest is a plain pointer into FOwnedRequest; Request() casts it to the TwebRequest that
  // CreateRequest makes.
  FRequest = FOwnedRequest.get();
  FResponse = CreateResponse();
}

void TquCustomHttpClient::BeforeDestruction() noexcept {
  // The response goes first because it was created over FRequest; with FRequest null, FreeStream
  // only releases the stream.
  FResponse.reset();
  FOwnedRequest.reset();
  FRequest = nullptr;
  FreeStream();
  TquCustomClientCommand::BeforeDestruction();
}

Owned<TmodRequest> TquCustomHttpClient::CreateRequest(TquBufferStream* stream) {
  Owned<TwebRequest> request = New<TwebRequest>(this, stream);
  // Every request this client makes sets AcceptCompressing, so an answer may arrive gzip- or
  // deflate-encoded; ReceiveBody with inflate handles both.
  request->Use.AcceptCompressing = ovYes;
  return request;
}

Owned<TmodResponse> TquCustomHttpClient::CreateResponse() { return New<TwebResponse>(FRequest); }

TwebRequest* TquCustomHttpClient::Request() const { return static_cast<TwebRequest*>(FRequest); }

TwebResponse* TquCustomHttpClient::Response() const { return static_cast<TwebResponse*>(FResponse.get()); }

void TquCustomHttpClient::FreeStream() {
  // The request's proxies belong to the stream's chain: the request forgets them first.
  if (FRequest) FRequest->SetStream(nullptr, false);
  FStream.reset();
}

void TquCustomHttpClient::ReceiveResponse() { Response()->ReceiveHeader(true); }

// True only with a stream that itself reports a live connection; after Disconnect there is no
// stream.
bool TquCustomHttpClient::Connected() const { return FStream && FStream->Connected(); }

void TquCustomHttpClient::Connect(const std::string& url) {
  // The URL is parsed and a stream made only when there is no stream yet; later calls ignore their
  // URL and call Connect on the existing stream.
  if (!FStream) {
    FProtocol.clear();
    FPort.clear();
    FPath.clear();
    std::string host;
    Owned<TquConnectionStream> stream = CreateStream(url, FProtocol, host, FPort, FPath);
    // The request gets the stream before FStream takes ownership; stream.get() stays valid after
    // the move because only the owner changes.
    Request()->SetStream(stream.get(), true);
    FStream = std::move(stream);
    Request()->SetHost(Utf8ToString(host));
  }
  FStream->Connect();
}

bool TquCustomHttpClient::Open(const std::string& url, bool sendAndReceive) {
  Connect(url);
  // The result of Send is dropped; Connected() afterwards tells whether the exchange left the
  // connection up.
  if (sendAndReceive) (void)Send(u"GET", nullptr, 0);
  return Connected();
}

bool TquCustomHttpClient::Get(const std::string& url) {
  Connect(url);
  return Get();
}

bool TquCustomHttpClient::Get() { return Send(u"GET", nullptr, 0); }

bool TquCustomHttpClient::Post(const std::string& url, const void* data, int32_t count) {
  Connect(url);
  return Post(data, count);
}

bool TquCustomHttpClient::Post(const std::string& url, const std::string& data) {
  Connect(url);
  return Post(data);
}

bool TquCustomHttpClient::Post(const void* data, int32_t count) { return Send(u"POST", data, count); }

bool TquCustomHttpClient::Post(const std::string& data) { return Post(data.data(), int32_t(data.size())); }

bool TquCustomHttpClient::Patch(const std::string& url, const void* data, int32_t count) {
  Connect(url);
  return Patch(data, count);
}

bool TquCustomHttpClient::Patch(const std::string& url, const std::string& data) {
  return Patch(url, data.data(), int32_t(data.size()));
}

bool TquCustomHttpClient::Patch(const void* data, int32_t count) { return Send(u"PATCH", data, count); }

bool TquCustomHttpClient::Send(const char16_t* method, const void* data, int32_t count) {
  // The forms without a URL need an earlier Connect, or this raises SquNotConnectedYet.
  if (!Connected()) throw EquStreamException(msg::SquNotConnectedYet);
  TwebRequest* request = Request();
  // The method is kept for ReceiveBody, which reads no body after HEAD.
  FMethod = method;
  request->SetHead(FMethod + u" " + Utf8ToString(FPath) + u" HTTP/1.1");
  // With compressing on, the length is left to the request; otherwise it is the body size, e.g. 0
  // for GET.
  if (request->Use.Compressing != ovYes) request->SetContentLength(count);
  // A field of an earlier request on this connection does not carry over to one without a body.
  if (request->ContentLength() <= 0) request->Header()->RemoveByName(u"Content-Length");
  request->Reset();
  request->SendHeader();
  // The body is written straight to the stream after the header, not through the request object.
  if (data != nullptr && count != 0) FStream->WriteBuffer(data, count);
  // The response header is read only if the peer did not close during the send.
  if (Connected()) ReceiveResponse();
  return Connected();
}

int64_t TquCustomHttpClient::ReceiveBody(TStream& out, bool inflate, int64_t limit) {
  if (!FStream) return 0;
  TwebResponse* response = Response();
  const int32_t code = response->StatusCode();
  // These answers carry no body, so nothing is read and the stream is left at what follows.
  if (SameText(FMethod, u"HEAD") || (code >= 100 && code < 200) || code == 204 || code == 304) return 0;
  // -1 means read until the data ends; it is used when Request()->Chunked() is set or the response
  // gives no Content-Length.
  const int64_t count =
      !Request()->Chunked() && response->ContentLength() >= 0 ? response->ContentLength() : -1;
  if (count == 0) return 0;
  if (inflate) {
    const TquField* encoding = response->Header()->FindField(u"Content-Encoding");
    // Inflation is bounded by InflateLimit() unless a smaller limit is given.
    const int64_t inflated = limit >= 0 ? std::min(limit, InflateLimit()) : InflateLimit();
    if (HasToken(encoding, u"gzip")) return InflateStream(*FStream, out, count, inflated);
    if (HasToken(encoding, u"deflate")) return InflateZlibBody(*FStream, out, count, inflated);
  }
  // Other encodings, or inflate false, copy the bytes as they came, bounded only by limit.
  return CopyHttpBody(*FStream, out, count, limit);
}

int32_t TquCustomHttpClient::ReadStream(TStream& stream, int32_t count) {
  if (!FStream) throw EquStreamException(msg::SquNotConnectedYet);
  return FStream->ReadStream(stream, count);
}

int32_t TquCustomHttpClient::ReadStream(TStream& stream) { return int32_t(ReceiveBody(stream, false)); }

int32_t TquCustomHttpClient::ReadToFile(const std::string& outFileName, int32_t count) {
  Owned<TFileStream> file = New<TFileStream>(Utf8ToString(outFileName), fmCreate);
  return ReadStream(*file, count);
}

int64_t TquCustomHttpClient::ReceiveStream(TStream& stream, int64_t limit) {
  return ReceiveBody(stream, true, limit);
}

void TquCustomHttpClient::ReceiveMemoryStream(TStream& stream) {
  (void)ReceiveStream(stream, InflateLimit());
  // Rewound so the caller reads the body from its start.
  stream.SetPosition(0);
}

void TquCustomHttpClient::Disconnect() {
  if (FStream) FStream->Disconnect();
  FreeStream();
}

int64_t TquCustomHttpClient::GetBody(const std::string& url, TStream& out, int64_t limit) {
  // Open sends a GET and reads the response header; a stream left from an earlier URL is reused
  // with its host and path.
  Open(url, true);
  // A body already under way is read even when the peer closed right after sending it.
  if (Response()->Head().empty()) return 0;
  return ReceiveBody(out, true, limit);
}

int32_t TquCustomHttpClient::GetStream(const std::string& url, TStream& outStream) {
  return int32_t(GetBody(url, outStream, -1));
}

int32_t TquCustomHttpClient::GetString(const std::string& url, String& outString) {
  Owned<TBytesStream> bytes = New<TBytesStream>();
  // The body kept in memory is bounded by InflateLimit() even when it is not encoded.
  const int32_t count = int32_t(GetBody(url, *bytes, InflateLimit()));
  const TBytes& data = bytes->Bytes();
  // Only Size() bytes are decoded as UTF-8; the returned count is in bytes, not characters.
  outString =
      Utf8ToString(std::string_view(reinterpret_cast<const char*>(data.data()), size_t(bytes->Size())));
  return count;
}

int32_t TquCustomHttpClient::GetFile(const std::string& url, const std::string& outFileName) {
  Owned<TFileStream> file = New<TFileStream>(Utf8ToString(outFileName), fmCreate);
  return GetStream(url, *file);
}

void TquCustomHttpClient::GetMemoryStream(const std::string& url, TStream& outStream) {
  (void)GetBody(url, outStream, InflateLimit());
  outStream.SetPosition(0);
}

bool TquCustomHttpClient::GetFileSize(const String& url, int32_t& fileSize) {
  // The returned value is Open's result, taken before the HEAD is sent.
  const bool result = Open(StringToUtf8(url), false);
  try {
    (void)Send(u"HEAD", nullptr, 0);
    // A Content-Length that StrToInt64 cannot convert raises here and reaches the catch below.
    fileSize = int32_t(StrToInt64(Response()->Header()->GetValues(u"Content-Length")));
  } catch (...) {
    Disconnect();
    throw;
  }
  Disconnect();
  return result;
}

void TquCustomHttpClient::SendFile(const std::string& url, const std::string& fileName) {
  (void)url;
  (void)fileName;
}

void TquCustomHttpClient::Clear() {
  // Empties the request and the response in place; the objects themselves are kept.
  FRequest->Clear();
  FResponse->Clear();
}

// ---- TquHttpClient -----------------------------------------------------------------------------

Owned<TquConnectionStream> TquHttpClient::CreateStream(const std::string& url, std::string& protocol,
                                                       std::string& host, std::string& port,
                                                       std::string& path) {
  SplitHttpURL(url, protocol, host, port, path);
  // soWaitBeforeRead is set for every scheme; soSSL is added only for https and wss.
  TqusoOptions options{soWaitBeforeRead};
  if (IsSecureScheme(protocol)) {
    options.Include(soSSL);
    // The TLS provider is installed on the first secure URL, so plain HTTP never needs it.
    if (!SSLProvider()) InstallOpenSSL();
  }
  Owned<TquHttpStream> stream = New<TquHttpStream>(Utf8ToString(host), Utf8ToString(port), options);
  // HTTP header lines end in CR LF.
  stream->SetEndOfLine(u"\r\n");
  stream->ReadTimeout = 30000;
  stream->ConnectTimeout = 5000;
  stream->WriteTimeout = 5000;
  return stream;
}

}  // namespace vantrel
