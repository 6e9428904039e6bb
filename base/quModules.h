// quModules: one HTTP-like exchange over a buffer stream. A command owns its response; each
// message (request or response) has a head line, a header block, a cookie list and a content
// length; the response adds the status answer and the sending and receiving of bodies (gzip,
// file caching headers, content types from the MIME table). TwebRequest and TwebResponse give
// the messages their HTTP/1.1 header fields.
//
//   TmodCommunicate      head, header, cookies; SendHeader / ReceiveHeader; the header trigger
//   TmodRequest          the request line's parts, the stream, the chunk proxy (UseChunked)
//   TmodResponse         Answer, SendStream / SendFile / ReceiveStream
//   TquCustomCommand     owns the response; the request belongs to the subclass
//   TwebRequest/Response the HTTP/1.1 fields written before a header is sent and read after one
//                        was received
//
// Threads: a command and its messages are used by one thread at a time; nothing is locked.
// Lifetime: the request's stream is not owned and must outlive the messages' use of it; a chunk
// proxy, once added, belongs to the stream's proxy chain.
// Errors: misuse raises EmodModuleException with the texts below; a header name, value or cookie
// holding CR, LF or NUL raises "Invalid header field" before anything is written. A peer's
// header block is bounded (quParams), a chunked body is checked (quStreamUtils), inflated bodies
// are bounded by InflateLimit(), a Content-Length that is not decimal digits below 2^63 raises
// SmodInvalidContentLength, a header block cut off before its empty line raises
// EquStreamException SmodHeaderTruncated, and a body that ends before its Content-Length raises
// EquStreamException SmodBodyTruncated. Stream and zlib errors pass unchanged.
//
// Body framing when receiving: no body for a HEAD request or a 1xx, 204 or 304 status; a chunked
// body when the header says so; else Content-Length when the header has one (0: empty); to the
// end of the connection only without either. ContentLength is -1 after a received header
// without the field. When sending, an exchange without a body gets the header only.
//
// Request fields only a server fills (Path, Directory, Route, Arguments, ConnectionType,
// Use.WebSocket, Use.KeepAliveTimeOut) are plain fields without behaviour.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/quParams.h"
#include "platform/DateTime.h"
#include "platform/Sets.h"
#include "platform/StringList.h"

namespace vantrel {

class TquBufferStream;
class TquChunkStreamProxy;
class TquProtcolStreamProxy;
using TquProtcolStreamProxyClass = Owned<TquProtcolStreamProxy> (*)();
class TquCustomCommand;
class TmodRequest;
class TmodCommunicateStreamControl;

namespace msg {
inline constexpr const char16_t* SmodHeaderIsSent = u"Header is sent";
inline constexpr const char16_t* SmodHeaderAlreadySent = u"Header is already sent";
inline constexpr const char16_t* SmodHeaderAlreadySentHead = u"Header is already sent: ";
inline constexpr const char16_t* SmodHeadIsSent = u"Head is sent";
inline constexpr const char16_t* SmodHeadNotSet = u"Head is not set";
inline constexpr const char16_t* SmodChunkedAlreadySet = u"Chunked class is already set!";
inline constexpr const char16_t* SmodInvalidContentLength = u"Invalid Content-Length";
inline constexpr const char16_t* SmodNoMIMETable = u"MIME table is gone";
// The bytes that came and the bytes announced.
inline constexpr const char16_t* SmodBodyTruncated = u"Body ends after %d of %d bytes";
inline constexpr const char16_t* SmodHeaderTruncated = u"Header ends before its empty line";
}  // namespace msg

enum TmodHeaderState {
  resHeaderSending,
  resHeadSent,
  resHeaderSent,
  resHeadReceived,
  resHeaderReceived,
  resEnd
};
using TmodHeaderStates = TSet<TmodHeaderState, 8>;

class TmodHeader : public TquHeader {
 public:
  TmodHeaderStates States() const { return FStates; }
  // Removes every field and empties States.
  void Clear() override;
  // "Origin", or "*" when empty.
  String Origin() const;
  // "Host", or "localhost" when empty.
  String Host() const;
  // The host name of Origin ("" for "*"): after "http://" or "https://", up to ":" or "/".
  String Domain() const;

 private:
  friend class TmodCommunicate;
  TmodHeaderStates FStates;
};

class TquwCookie : public TquNameValueObject {
 public:
  using TquNameValueObject::TquNameValueObject;

  bool Stricted = false;
  bool Secured = false;

  const String& Domain() const { return FDomain; }
  void SetDomain(const String& value);  // letter case ignored when comparing
  const String& Path() const { return FPath; }
  void SetPath(const String& value);  // compared exactly
  int32_t Age() const { return FAge; }
  void SetAge(int32_t value);
  bool Changed() const { return FChanged; }
  bool Deleting() const { return FDeleting; }
  // Stores a value that differs in any way (letter case too) and marks the cookie changed.
  void SetValue(const String& value) override;

  void SetChanged() { FChanged = true; }
  void ResetChanged() { FChanged = false; }
  void Delete();
  // Value, then "; max-age=...", "; Secure", "; SameSite=...", "; Domain=" (lower case) and
  // "; Path=" (as given, "/" when empty).
  String GenerateValue() const;
  String GetText() const;  // Name, "=", GenerateValue

 private:
  String FDomain, FPath;
  int32_t FAge = -1;
  bool FChanged = false;
  bool FDeleting = false;
};

class TquwCookies : public TquNameValueObjectList<TquwCookie> {
 public:
  TquwCookies() : TquNameValueObjectList<TquwCookie>(1024, true) {}
  ~TquwCookies() override;
  // Replaces the list by the cookies of a "Cookie" value: "a=1; b=\"x;y\"".
  void SetRequestText(const String& s);
  // Name=Value pairs joined by "; ".
  String GetRequestText() const;
};

enum TmodOptionValue { ovUndefined, ovNo, ovYes };
struct TmodCommunicateUsing {
  int32_t KeepAliveTimeOut = 0;
  TmodOptionValue KeepAlive = ovUndefined;
  TmodOptionValue AcceptCompressing = ovUndefined;
  TmodOptionValue Compressing = ovUndefined;
  bool WebSocket = false;
};

class TmodCommunicate : public TquObject {
 public:
  explicit TmodCommunicate(TquCustomCommand* command);
  ~TmodCommunicate() override;
  // Removes the stream control from the stream.
  void BeforeDestruction() noexcept override;

  const String& Head() const { return FHead; }
  virtual void SetHead(const String& value) { FHead = value; }
  TmodHeader* Header() const { return FHeader.get(); }
  TquwCookies* Cookies() const { return FCookies.get(); }
  int64_t ContentLength() const { return FContentLength; }
  void SetContentLength(int64_t value) { FContentLength = value; }
  bool KeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(bool value) { FKeepAlive = value; }
  TquCustomCommand* Parent() const { return FParent; }
  const String& Stamp() const { return FStamp; }
  void SetStamp(const String& value) { FStamp = value; }
  TquBufferStream* Stream() const { return GetStream(); }

  virtual TquBufferStream* GetStream() const = 0;
  // True installs the message's stream control on the stream (a write before the header sends
  // the header first); false removes it. Nothing without a stream.
  virtual void SetTrigger(bool triggerHeader);
  virtual void ReceiveHeader(bool withHead = true);
  // The head line is always written; withHead is kept for the callers' form.
  virtual void SendHeader(bool withHead = true);
  virtual void Clear();
  virtual void AddHeader(const String& name, const String& value);
  void AddHeader(const String& name, TDateTime value);
  void AddHeader(const String& name, std::initializer_list<String> values);
  void PutHeader(const String& name, const String& value);

  void Reset();
  bool IsHeaderSent() const;
  void SetCookie(const String& nameSpace, const String& name, const String& value);
  void SetCookie(const String& name, const String& value) { SetCookie(String(), name, value); }
  String GetCookie(const String& nameSpace, const String& name) const;

 protected:
  virtual void DoPrepareHeader() {}
  virtual void DoWriteCookies() {}
  virtual void DoHeaderWritten() {}
  virtual void DoHeaderSent() {}
  virtual void DoPrepareHead() {}
  virtual void DoHeaderReceived() {}

 private:
  friend class TmodCommunicateStreamControl;
  void WritingCallback();
  void CheckOutgoing() const;

  String FHead;
  Owned<TmodHeader> FHeader;
  bool FKeepAlive = false;
  Owned<TquwCookies> FCookies;
  bool FWritingStarted = false;
  int64_t FContentLength = 0;
  TquCustomCommand* FParent;
  Owned<TmodCommunicateStreamControl> FStreamControl;
  String FStamp;
};

struct TmodRequestInfo {
  String Raw, Method, Protocol, URI, Address, Query, Command, Client;
  bool IsSSL = false;
};

enum TStreamModeKind { smRequestCompress, smAllowCompress };
using TStreamMode = TSet<TStreamModeKind, 8>;
enum TConnectionType { ctNormal, ctFormData, ctWebSocket };

class TquRoute : public TStringList {
 public:
  String GetRoute(int32_t index) const { return index >= 0 && index < Count() ? Get(index) : String(); }
};
class TmodParams : public TquFields {};

class TmodRequest : public TmodCommunicate {
 public:
  TmodRequest(TquCustomCommand* command, TquBufferStream* stream);

  TmodRequestInfo Info;
  TmodCommunicateUsing Use;

  const String& Raw() const { return Info.Raw; }
  const String& Method() const { return Info.Method; }
  const String& URI() const { return Info.URI; }
  const String& Protocol() const { return Info.Protocol; }
  const String& Address() const { return Info.Address; }
  const String& Query() const { return Info.Query; }
  const String& Command() const { return Info.Command; }
  const String& Client() const { return Info.Client; }
  bool IsSSL() const { return Info.IsSSL; }
  const String& Path() const { return FPath; }
  void SetPath(const String& value) { FPath = value; }
  const String& Directory() const { return FDirectory; }
  void SetDirectory(const String& value) { FDirectory = value; }
  TquRoute* Route() const { return FRoute.get(); }
  TmodParams* Params() const { return FArguments.get(); }
  TmodParams* Arguments() const { return FArguments.get(); }
  TquChunkStreamProxy* ChunkedProxy() const { return FChunkedProxy; }
  // Raises "Chunked class is already set!" when a proxy is set already.
  void SetChunkedProxy(TquChunkStreamProxy* value);
  TStreamMode Mode() const { return FMode; }
  void SetMode(TStreamMode value) { FMode = value; }
  TConnectionType ConnectionType() const { return FConnectionType; }
  void SetConnectionType(TConnectionType value) { FConnectionType = value; }
  TquProtcolStreamProxyClass ProtcolClass() const { return FProtcolClass; }
  void SetProtcolClass(TquProtcolStreamProxyClass value) { FProtcolClass = value; }
  TquProtcolStreamProxy* ProtcolProxy() const { return FProtcolProxy; }
  bool Connected() const;

  TquBufferStream* GetStream() const override { return FStream; }
  // Another stream forgets the chunk proxy of the old one (it stays in the old stream's chain).
  void SetStream(TquBufferStream* stream, bool triggerHeader);
  // Empties Info; the header fields stay.
  void Clear() override;
  // One UTF-8 line (bounded as a header line).
  bool ReadLine(String& s);
  bool ReadString(String& s, int32_t count);
  // "/", Address, and "?" with Query when there is one.
  String CollectURI() const;
  // True: enables the chunk proxy, or stacks a new one on the stream. False: switches it off,
  // ending a body written through it with the last chunk, a body only read quietly.
  void UseChunked(bool value);
  // True when the chunk proxy is on.
  bool Chunked() const;
  virtual void DisableProxies();

 protected:
  void Created() override;
  void DoPrepareHead() override;

 private:
  Owned<TmodParams> FArguments;
  Owned<TquRoute> FRoute;
  String FPath;
  TConnectionType FConnectionType = ctNormal;
  TquProtcolStreamProxyClass FProtcolClass = nullptr;
  TquProtcolStreamProxy* FProtcolProxy = nullptr;
  TquChunkStreamProxy* FChunkedProxy = nullptr;
  TquBufferStream* FStream;
  TStreamMode FMode;
  String FDirectory;
};

enum TmodAnswer {
  hrNone,
  hrOK,
  hrNoContent,
  hrUnauthorized,
  hrForbidden,
  hrError,
  hrRedirect,
  hrNotModified,
  hrMovedTemporarily,
  hrMovedPermanently,
  hrNotFound,
  hrSwitchingProtocols,
  hrServiceUnavailable,
  hrCustom
};
enum TmodFileDisposition { fdResend, fdAttachment, fdInline };
using TmodFileDispositions = TSet<TmodFileDisposition, 8>;
enum TmodSendOption { sndoAlreadyCompressed };
using TmodSendOptions = TSet<TmodSendOption, 8>;

// A body that saves Count bytes into a stream or loads Count bytes from one.
class IquStreamPersist {
 public:
  virtual void SaveToStream(TStream& stream, int64_t count) = 0;
  virtual void LoadFromStream(TStream& stream, int64_t count) = 0;

 protected:
  virtual ~IquStreamPersist();
};

// IquStreamPersist over a stream it does not own: copies with a 1 MiB buffer; a count of 0
// copies the whole source from its start.
class TInterfacedStreamWrapper : public TObject, public IquStreamPersist {
 public:
  explicit TInterfacedStreamWrapper(TStream* stream) : FStream(stream) {}
  void SaveToStream(TStream& stream, int64_t count) override;
  void LoadFromStream(TStream& stream, int64_t count) override;

 private:
  TStream* FStream;
};

class TmodResponse : public TmodCommunicate {
 public:
  explicit TmodResponse(TmodRequest* request);

  TmodAnswer Answer() const { return FAnswer; }
  // Raises "Header is already sent" after the header went out; sets Head to the status line.
  void SetAnswer(TmodAnswer value);
  // Head, and Answer hrCustom.
  void SetHead(const String& value) override;
  const String& ContentType() const { return FContentType; }
  void SetContentType(const String& value) { FContentType = value; }
  const String& DispositionFile() const { return FDispositionFile; }
  void SetDispositionFile(const String& value) { FDispositionFile = value; }
  TmodRequest* Request() const { return FRequest; }
  TquBufferStream* GetStream() const override;

  bool WriteString(const String& s);
  bool WriteLine(const String& s);
  bool SendUTF8String(const std::string& s);
  bool SendString(const String& s);
  bool SendStream(TStream& s, int64_t size, TmodSendOptions options = {});
  // Count bytes of s as the body (gzip when the request allows it); false for an empty body.
  // An exchange without a body (NoBody) sends the header only: Content-Length Count for HEAD.
  bool SendStream(IquStreamPersist& s, int64_t count, TmodSendOptions options = {});
  // A file's body with its caching headers; false and hrNotModified when the request's stamp
  // matches (unless fdResend).
  bool SendStream(TStream& s, int64_t size, const String& alias, TDateTime fileDate,
                  TmodFileDispositions dispositions);
  bool SendFile(const String& fileName, String alias, TmodFileDispositions dispositions);
  // Count bytes of the body into s (inflated when gzip); answers the bytes given to s.
  int64_t ReceiveStream(IquStreamPersist& s, int64_t count);
  // The whole body into s by the framing rules of the file comment; answers the bytes written.
  int64_t ReceiveStream(TStream& s);

 protected:
  // True when the exchange has no body (a HEAD request; a 1xx, 204 or 304 status).
  virtual bool NoBody() const;
  // Switches the request's proxies off (a chunked body read or written ends) before a head line.
  void DoPrepareHead() override;

 private:
  TmodAnswer FAnswer = hrNone;
  String FContentType;
  String FDispositionFile;
  TmodRequest* FRequest;
};

class TquCustomCommand : public TquNamedObject {
 public:
  TquCustomCommand() = default;
  ~TquCustomCommand() override;

  bool RaiseExceptions() const { return FRaiseExceptions; }
  void SetRaiseExceptions(bool value) { FRaiseExceptions = value; }
  TmodRequest* Request() const { return FRequest; }
  TmodResponse* Response() const { return FResponse.get(); }

  virtual void DoBeforeHeader(TmodCommunicate* sender) { (void)sender; }
  virtual void DoWriteHeader(TmodCommunicate* sender) { (void)sender; }
  virtual void DoAfterHeader(TmodCommunicate* sender) { (void)sender; }
  virtual Owned<TmodRequest> CreateRequest(TquBufferStream* stream);
  virtual Owned<TmodResponse> CreateResponse();
  virtual bool IsAsync() const { return false; }

 protected:
  bool FRaiseExceptions = false;
  Owned<TmodResponse> FResponse;
  TmodRequest* FRequest = nullptr;  // owned by the subclass
};

class TquCustomClientCommand : public TquCustomCommand {};

// ---- HTTP/1.1 ------------------------------------------------------------------------------------

class TwebRequest : public TmodRequest {
 public:
  using TmodRequest::TmodRequest;

  const String& Host() const { return FHost; }
  void SetHost(const String& value) { FHost = value; }
  const String& Accept() const { return FAccept; }
  void SetAccept(const String& value) { FAccept = value; }
  const std::string& UserAgent() const { return FUserAgent; }
  void SetUserAgent(const std::string& value) { FUserAgent = value; }

 protected:
  void Created() override;
  // Host, Content-Length (> 0), Accept, Connection, Accept-Encoding, User-Agent.
  void DoPrepareHeader() override;
  void DoWriteCookies() override;
  void DoHeaderReceived() override;

 private:
  String FAccept;
  String FHost;
  std::string FUserAgent;
};

class TwebResponse : public TmodResponse {
 public:
  using TmodResponse::TmodResponse;

  const String& Location() const { return FLocation; }
  void SetLocation(const String& value) { FLocation = value; }
  const String& HomePath() const { return FHomePath; }
  void SetHomePath(const String& value) { FHomePath = value; }
  // The request as a TwebRequest; EInvalidCast for another class.
  TwebRequest* Request() const;

  // Words 1, 2 and 0 of the status line.
  int32_t StatusCode() const;
  String StatusResult() const;
  String StatusVersion() const;
  void RespondRedirectTo(const String& s);
  void RespondNotFound();

 protected:
  void DoPrepareHeader() override;
  void DoWriteCookies() override;
  void DoHeaderReceived() override;

 private:
  String FLocation;
  String FHomePath;
};

}  // namespace vantrel
