/*
 * Carries HTTP-style messages over a buffered stream: the header with its state flags, cookies,
 * and the request and response objects that send and receive heads, fields and bodies. SendHeader
 * runs a fixed order of hooks (prepare, head line, fields, cookies, the parent command's extra
 * lines, blank line) and records progress in the header's states. A stream control makes the first
 * body write send the header if nothing has sent it yet. A response has no stream of its own and
 * works through its request's, whose chunk proxy also frames the response body. Bodies go out
 * plain or gzip-packed in memory with a Content-Length, files with an ETag stamp, a MIME type and
 * caching fields.
 */
#include "base/quModules.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "base/quMIME.h"
#include "base/quStreamUtils.h"
#include "base/quStreams.h"
#include "base/quUtils.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "platform/ZStreams.h"

namespace vantrel {

namespace {

// Buffer size handed to CopyFrom by the stream wrapper in both directions.
constexpr int64_t kCopyBufferSize = 1048576;
// The most bytes CopyBody asks for in one read, and the size of its buffer.
constexpr int32_t kBodyChunk = 65536;

// Builds a character set from a list; SetRequestText uses it for the two sets it passes to
// StrToStrings.
TSysCharSet CharSet(std::initializer_list<Char> chars) {
  TSysCharSet set;
  for (Char c : chars) set.Include(c);
  return set;
}

// True when the Content-Encoding field holds the gzip token; it decides both inflating a received
// body and the request's compress mode.
bool IsGzip(const TmodHeader& header) { return HasToken(header.FindField(u"Content-Encoding"), u"gzip"); }

// A Content-Length value: decimal digits only (no sign, point, exponent or hexadecimal form),
// below 2^63; -1 for anything else.
int64_t ParseContentLength(const String& text) {
  if (text.empty()) return -1;
  int64_t value = 0;
  for (Char c : text) {
    // Rejects a value whose next step would pass INT64_MAX: "9223372036854775807" passes, but for
    // "9223372036854775808" the last step has value 922337203685477580, which is above (INT64_MAX
    // - 8) / 10 = 922337203685477579.
    if (c < u'0' || c > u'9' || value > (INT64_MAX - (c - u'0')) / 10) return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// Every "Content-Length" field of the header must give the same decimal value, 0 or more.
int64_t ReadContentLength(const TmodHeader& header) {
  // Stays -1 when the header has no Content-Length field, which callers read as an unknown length.
  int64_t result = -1;
  for (const TquField* field : header) {
    if (!SameText(field->Name(), u"Content-Length")) continue;
    const int64_t value = ParseContentLength(field->AsNullString());
    // Fields are compared by value, not by text: "10" and "010" agree, while "10" and "12", or one
    // bad field, raise.
    if (value < 0 || (result >= 0 && value != result))
      throw EmodModuleException(msg::SmodInvalidContentLength);
    result = value;
  }
  return result;
}

// Copies the body from the message stream into `dest`: `count` bytes, or below 0 until the data
// ends. A read that gives nothing (the end, a time-out) ends the copy.
int64_t CopyBody(TquBufferStream& stream, TStream& dest, int64_t count) {
  // Heap buffer of one chunk, reused for every read.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBodyChunk]);
  int64_t total = 0;
  while (count < 0 || total < count) {
    // With a known count the last read asks only for the rest: 100000 bytes are read as 65536 and
    // then 34464.
    const int64_t want = count < 0 ? kBodyChunk : std::min<int64_t>(kBodyChunk, count - total);
    const int64_t got = stream.Read(buffer.get(), want);
    if (got <= 0) break;
    dest.WriteBuffer(buffer.get(), got);
    total += got;
  }
  // Only a known length can be short: the error carries the bytes copied and the bytes expected,
  // while an open-ended copy just ends.
  if (count >= 0 && total < count) throw EquStreamException(Format(msg::SmodBodyTruncated, {total, count}));
  return total;
}

// Turns a missing stream into an exception, so the callers below never work on a null stream.
TquBufferStream& RequireStream(TquBufferStream* stream) {
  if (stream == nullptr) throw EmodModuleException(msg::SquNoStreamYet);
  return *stream;
}

// The status-line tail for each mapped answer; any other answer gives nullptr, and SetAnswer then
// clears the head.
const char16_t* StatusText(TmodAnswer answer) {
  switch (answer) {
    case hrOK: return u"200 OK";
    case hrNoContent: return u"204 No Content";
    case hrUnauthorized: return u"401 Unauthorized";
    case hrForbidden: return u"403 Forbidden";
    case hrError: return u"500 Internal Server Error";
    case hrRedirect: return u"302 Found";
    case hrNotModified: return u"304 Not Modified";
    case hrMovedTemporarily: return u"307 Temporary Redirect";
    case hrMovedPermanently: return u"301 Moved Permanently";
    case hrNotFound: return u"404 NotFound";
    case hrSwitchingProtocols: return u"101 Switching Protocols";
    case hrServiceUnavailable: return u"503 Service Unavailable";
    default: return nullptr;
  }
}

// Seconds since the Unix epoch, then "-size" when the size is not 0: time 1000 with 42 bytes gives
// "1000-42", and with 0 bytes "1000". It is compared with the request's stamp and sent back as the
// ETag.
String FileStamp(TDateTime fileDate, int64_t size) {
  String stamp = IntToStr(DateTimeToUnix(fileDate));
  if (size != 0) stamp += u"-" + IntToStr(size);
  return stamp;
}

// Reads the second space-separated part as the code: "HTTP/1.1 200 OK" gives 200. A part that is
// not decimal, or lies out of int32 range, gives 0, which no status check below accepts.
int32_t StatusCodeOf(const String& head) {
  int64_t code = 0;
  if (!TryStrToDecimal(SubStr(head, u' ', 1), code) || code < INT32_MIN || code > INT32_MAX) return 0;
  return int32_t(code);
}

}  // namespace

// ---- TmodHeader ----------------------------------------------------------------------------------

void TmodHeader::Clear() {
  // The states are cleared with the fields, so a cleared header no longer counts as received or
  // sent.
  TquHeader::Clear();
  FStates.Clear();
}

String TmodHeader::Origin() const {
  const String origin = GetValues(u"Origin");
  // Without an Origin field the answer is "*", which Domain reads as no domain.
  return origin.empty() ? String(u"*") : origin;
}

String TmodHeader::Host() const {
  const String host = GetValues(u"Host");
  return host.empty() ? String(u"localhost") : host;
}

String TmodHeader::Domain() const {
  const String origin = Origin();
  if (origin == u"*") return String();
  size_t start = 0;
  if (StartsText(u"http://", origin))
    start = 7;
  else if (StartsText(u"https://", origin))
    start = 8;
  const size_t stop = origin.find_first_of(u":/", start);
  return origin.substr(start, stop == String::npos ? String::npos : stop - start);
}

// ---- cookies -------------------------------------------------------------------------------------

void TquwCookie::SetDomain(const String& value) {
  // Compared without letter case, so a change of case alone neither stores the value nor marks the
  // cookie changed. The other setters compare exactly and mark it changed only when the value
  // differs.
  if (SameText(value, FDomain)) return;
  FDomain = value;
  FChanged = true;
}

void TquwCookie::SetPath(const String& value) {
  if (value == FPath) return;
  FPath = value;
  FChanged = true;
}

void TquwCookie::SetAge(int32_t value) {
  if (value == FAge) return;
  FAge = value;
  FChanged = true;
}

void TquwCookie::SetValue(const String& value) {
  if (value == FValue) return;
  FValue = value;
  FChanged = true;
}

// Deletion is a flag, not a removal: the cookie stays in the list and GenerateValue sends it with
// max-age=0.
void TquwCookie::Delete() {
  FDeleting = true;
  SetChanged();
}

// Value "v" with age 60 and neither flag set gives "v; max-age=60; SameSite=None; Path=/". A
// negative age leaves out max-age; an empty value or a deleted cookie always gets max-age=0.
String TquwCookie::GenerateValue() const {
  String result = FValue;
  if (FDeleting || FValue.empty())
    result += u"; max-age=0";
  else if (FAge >= 0)
    result += u"; max-age=" + IntToStr(FAge);
  if (Secured) result += u"; Secure";
  result += Stricted ? u"; SameSite=Strict" : u"; SameSite=None";
  if (!FDomain.empty()) result += u"; Domain=" + AnsiLowerCase(FDomain);
  result += FPath.empty() ? String(u"; Path=/") : u"; Path=" + FPath;
  return result;
}

String TquwCookie::GetText() const { return Name() + u"=" + GenerateValue(); }

// Replaces the list with the cookies of a Cookie request field, splitting at ";" and unquoting
// each value; an item without "=" becomes a cookie with an empty name.
void TquwCookies::SetRequestText(const String& s) {
  Clear();
  int32_t matches = 0;
  StrToStrings(
      s, 1, nullptr, {u";"}, matches,
      [this](TObject*, int32_t, int32_t, int32_t, const String& raw, bool&) {
        const String item = Trim(raw);
        if (item.empty()) return;
        // Split at the first "=", so "a=b=c" gives the name "a" and the value "b=c".
        const size_t eq = item.find(u'=');
        if (eq == String::npos)
          Add(String(), UnquoteStr(item, u""));
        else
          Add(item.substr(0, eq), UnquoteStr(StringView(item).substr(eq + 1), u""));
      },
      CharSet({0, 10, 13, 32}), CharSet({u'"', u'\''}), 0);
}

// Only "name=value" pairs joined by "; ", without the attributes of GenerateValue, as a Cookie
// request field carries them.
String TquwCookies::GetRequestText() const {
  String result;
  for (const TquwCookie* cookie : *this) {
    if (!result.empty()) result += u"; ";
    result += cookie->Name() + u"=" + cookie->Value();
  }
  return result;
}

// ---- TmodCommunicate -----------------------------------------------------------------------------

class TmodCommunicateStreamControl : public TquStreamControl {
 public:
  // Links a stream's write notices back to its message: each write reports to WritingCallback,
  // which may send the header first.
  explicit TmodCommunicateStreamControl(TmodCommunicate* communicate) : FCommunicate(communicate) {}
  TmodCommunicate* Communicate() const { return FCommunicate; }
  void Writing(int32_t count) override {
    TquStreamControl::Writing(count);
    FCommunicate->WritingCallback();
  }
  void Reading(int32_t count) override { TquStreamControl::Reading(count); }

 private:
  TmodCommunicate* FCommunicate;
};

// The stream control is made here with a back-pointer to this object and is linked to a stream
// only through SetTrigger.
TmodCommunicate::TmodCommunicate(TquCustomCommand* command)
    : FHeader(New<TmodHeader>()),
      FCookies(New<TquwCookies>()),
      FParent(command),
      FStreamControl(New<TmodCommunicateStreamControl>(this)) {}

TmodCommunicate::~TmodCommunicate() = default;

// Unlinks the control before destruction, so a stream that outlives this object gets no more write
// notices.
void TmodCommunicate::BeforeDestruction() noexcept {
  SetTrigger(false);
  TquObject::BeforeDestruction();
}

void TmodCommunicate::SetTrigger(bool triggerHeader) {
  // Off through the control's own link: the stream may be gone already (it unlinks the control).
  if (!triggerHeader) {
    if (TquBufferStream* stream = FStreamControl->Stream()) stream->SetControl(nullptr);
    return;
  }
  // Linking needs a stream; without one the trigger stays off until SetTrigger is called again.
  if (TquBufferStream* stream = GetStream()) stream->SetControl(FStreamControl.get());
}

// SendHeader writes to the stream, and each of those writes calls back here; the flag and the
// header states stop the nested calls. TDone resets the flag on every exit, thrown exceptions
// included, so a later write can try again.
void TmodCommunicate::WritingCallback() {
  if (FWritingStarted) return;
  const TmodHeaderStates states = FHeader->States();
  if (states.Contains(resHeaderSending) || states.Contains(resHeaderSent)) return;
  FWritingStarted = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{FWritingStarted};
  SendHeader();
}

// Clears the write guard and the states, so the same object can receive or send another message.
void TmodCommunicate::Reset() {
  FWritingStarted = false;
  FHeader->FStates.Clear();
}

bool TmodCommunicate::IsHeaderSent() const { return FHeader->States().Contains(resHeaderSent); }

void TmodCommunicate::Clear() { FHeader->Clear(); }

void TmodCommunicate::AddHeader(const String& name, const String& value) {
  // Fields can no longer be added once the header is out; CheckHeaderField runs before anything is
  // stored.
  if (IsHeaderSent()) throw EmodModuleException(msg::SmodHeaderAlreadySentHead + FHead);
  CheckHeaderField(name, value);
  FHeader->Add(name, value);
}

void TmodCommunicate::AddHeader(const String& name, TDateTime value) {
  AddHeader(name, FormatHttpDate(value));
}

void TmodCommunicate::AddHeader(const String& name, std::initializer_list<String> values) {
  String joined;
  for (const String& value : values) {
    // Elements of an initializer list are contiguous, so the address test finds the first one:
    // {"a", "b"} gives "a, b".
    if (&value != values.begin()) joined += u", ";
    joined += value;
  }
  AddHeader(name, joined);
}

void TmodCommunicate::PutHeader(const String& name, const String& value) {
  if (IsHeaderSent()) throw EmodModuleException(msg::SmodHeaderIsSent);
  CheckHeaderField(name, value);
  FHeader->Put(name, value);
}

void TmodCommunicate::SetCookie(const String& nameSpace, const String& name, const String& value) {
  // Names are namespaced with a dot: "ns" and "id" give the cookie "ns.id"; an empty namespace
  // gives the bare name.
  FCookies->SetValues(nameSpace.empty() ? name : nameSpace + u"." + name, value);
}

String TmodCommunicate::GetCookie(const String& nameSpace, const String& name) const {
  return FCookies->GetValues(nameSpace.empty() ? name : nameSpace + u"." + name);
}

// Checks the head, every field and every cookie's name, value, domain and path before any byte is
// written, so a value that fails raises with nothing of the header on the stream.
void TmodCommunicate::CheckOutgoing() const {
  CheckHeaderField(u"", FHead);
  for (const TquField* field : *FHeader) CheckHeaderField(field->Name(), field->AsNullString());
  for (const TquwCookie* cookie : *FCookies) {
    CheckHeaderField(cookie->Name(), cookie->Value());
    CheckHeaderField(cookie->Domain(), cookie->Path());
  }
}

// The order matters: Reset clears the states of any earlier message, DoPrepareHead ends a
// request's proxies before the head line is read, and the fields are cleared before reading so
// none carry over. The states become received only after a complete header block.
void TmodCommunicate::ReceiveHeader(bool withHead) {
  TquBufferStream& stream = RequireStream(GetStream());
  Reset();
  DoPrepareHead();
  if (withHead) {
    std::string line;
    (void)ReadHeaderLine(stream, line);  // a head cut short is taken as it came
    SetHead(Utf8ToString(line));
  }
  FHeader->Clear();
  // A message whose header block is cut off is no message: its framing is unknown.
  if (!FHeader->ReadHeader(&stream)) throw EquStreamException(msg::SmodHeaderTruncated);
  FHeader->FStates = {resHeaderReceived};
  DoHeaderReceived();
}

// States track progress. Sending is set while this runs, so body writes from the hooks do not
// re-enter through WritingCallback, and it is removed on failure. If the head line was already
// written when a failure comes, HeadSent stays set and a later call raises at the head check.
void TmodCommunicate::SendHeader(bool withHead) {
  (void)withHead;
  if (IsHeaderSent()) throw EmodModuleException(msg::SmodHeaderIsSent);
  TmodHeaderStates& states = FHeader->FStates;
  states.Include(resHeaderSending);
  try {
    TquBufferStream& stream = RequireStream(GetStream());
    DoPrepareHeader();
    // The parent command gets its hook after this message's own DoPrepareHeader and before the
    // head is prepared, so it can still add fields.
    if (FParent) FParent->DoBeforeHeader(this);
    DoPrepareHead();
    if (states.Contains(resHeadSent)) throw EmodModuleException(msg::SmodHeadIsSent);
    if (FHead.empty()) throw EmodModuleException(msg::SmodHeadNotSet);
    CheckOutgoing();  // before anything is written
    (void)stream.WriteUTF8Line(FHead);
    states.Include(resHeadSent);
    FHeader->WriteHeader(&stream);
    DoHeaderWritten();
    DoWriteCookies();
    if (FParent) FParent->DoWriteHeader(this);
    (void)stream.WriteUTF8Line(String());
  } catch (...) {
    states.Exclude(resHeaderSending);
    throw;
  }
  states.Include(resHeaderSent);
  states.Exclude(resHeaderSending);
  DoHeaderSent();
  if (FParent) FParent->DoAfterHeader(this);
}

// ---- TmodRequest ---------------------------------------------------------------------------------

TmodRequest::TmodRequest(TquCustomCommand* command, TquBufferStream* stream)
    : TmodCommunicate(command), FStream(stream) {}

// Arguments and route are made when the object is created, not in the constructor.
void TmodRequest::Created() {
  TmodCommunicate::Created();
  FArguments = New<TmodParams>();
  FRoute = New<TquRoute>();
}

// Ends the request's proxies first, so the head line that follows is written or read as plain
// text.
void TmodRequest::DoPrepareHead() {
  DisableProxies();
  TmodCommunicate::DoPrepareHead();
}

bool TmodRequest::Connected() const { return FStream != nullptr && FStream->Connected(); }

// Unlinks the control from the old stream before switching and links it to the new one only when
// asked.
void TmodRequest::SetStream(TquBufferStream* stream, bool triggerHeader) {
  SetTrigger(false);
  // A chunk proxy belongs to the old stream's chain: the new stream gets its own when asked.
  if (stream != FStream) FChunkedProxy = nullptr;
  FStream = stream;
  SetTrigger(triggerHeader);
}

void TmodRequest::Clear() { Info = TmodRequestInfo(); }

// False only when nothing was read and no line end was found, which is how the end of the data
// shows; an empty line that ended gives true.
bool TmodRequest::ReadLine(String& s) {
  std::string line;
  const bool ended = ReadHeaderLine(RequireStream(FStream), line);
  s = Utf8ToString(line);
  return ended || !line.empty();
}

bool TmodRequest::ReadString(String& s, int32_t count) {
  return RequireStream(FStream).ReadUTF8String(s, count);
}

// Address "a/b" with query "x=1" gives "/a/b?x=1"; an empty query adds no "?".
String TmodRequest::CollectURI() const {
  String uri = u"/" + Info.Address;
  if (!Info.Query.empty()) uri += u"?" + Info.Query;
  return uri;
}

void TmodRequest::SetChunkedProxy(TquChunkStreamProxy* value) {
  // Only one chunk proxy at a time: setting another while one is held raises, while nullptr always
  // clears.
  if (value != nullptr && FChunkedProxy != nullptr) throw EmodModuleException(msg::SmodChunkedAlreadySet);
  FChunkedProxy = value;
}

// Off switches the held proxy off and keeps it; on re-enables the held one or adds a new proxy to
// the stream. The proxy is recorded before the stream takes ownership, so the raw pointer is valid
// while the stream's chain holds it.
void TmodRequest::UseChunked(bool value) {
  if (!value) {
    if (FChunkedProxy) FChunkedProxy->SwitchOff(FChunkedProxy->WriteStarted());
    return;
  }
  if (FChunkedProxy) {
    TquStreamProxy::Enable(FChunkedProxy);
    return;
  }
  TquBufferStream& stream = RequireStream(FStream);
  Owned<TquChunkStreamProxy> proxy = New<TquChunkStreamProxy>();
  SetChunkedProxy(proxy.get());
  stream.AddProxy(std::move(proxy));  // owned by the stream's proxy chain from here on
}

bool TmodRequest::Chunked() const { return FChunkedProxy != nullptr && FChunkedProxy->Enabled(); }

void TmodRequest::DisableProxies() {
  // A body read through the proxy ends quietly; one written through it ends with its last chunk.
  if (FChunkedProxy) FChunkedProxy->SwitchOff(FChunkedProxy->WriteStarted());
  // The protocol proxy is disabled too, whether or not a chunk proxy exists.
  TquStreamProxy::Disable(FProtcolProxy);
}

// ---- TInterfacedStreamWrapper --------------------------------------------------------------------

void TInterfacedStreamWrapper::SaveToStream(TStream& stream, int64_t count) {
  stream.CopyFrom(*FStream, count, kCopyBufferSize);
}

void TInterfacedStreamWrapper::LoadFromStream(TStream& stream, int64_t count) {
  FStream->CopyFrom(stream, count, kCopyBufferSize);
}

// ---- TmodResponse --------------------------------------------------------------------------------

TmodResponse::TmodResponse(TmodRequest* request)
    : TmodCommunicate(request ? request->Parent() : nullptr), FRequest(request) {}

// A response uses its request's stream, so both sides of an exchange share one stream and its
// proxies.
TquBufferStream* TmodResponse::GetStream() const { return FRequest ? FRequest->GetStream() : nullptr; }

void TmodResponse::DoPrepareHead() {
  // The request's proxies end with its body: a response's head and body are never chunk-coded by
  // a proxy the request's body left on the stream.
  if (FRequest) FRequest->DisableProxies();
  TmodCommunicate::DoPrepareHead();
}

void TmodResponse::SetAnswer(TmodAnswer value) {
  if (IsHeaderSent()) throw EmodModuleException(msg::SmodHeaderAlreadySent);
  FAnswer = value;
  const char16_t* text = StatusText(value);
  // For hrOK the head becomes "HTTP/1.1 200 OK"; an unmapped answer leaves the head empty, and
  // SendHeader then raises because no head is set.
  TmodCommunicate::SetHead(text ? u"HTTP/1.1 " + String(text) : String());
}

void TmodResponse::SetHead(const String& value) {
  TmodCommunicate::SetHead(value);
  // Any head set by hand makes the answer hrCustom, whatever code the text holds.
  FAnswer = hrCustom;
}

bool TmodResponse::WriteString(const String& s) {
  const std::string utf8 = StringToUtf8(s);
  // An empty string writes nothing and answers false.
  if (utf8.empty()) return false;
  return RequireStream(GetStream()).WriteUTF8String(utf8) > 0;
}

bool TmodResponse::WriteLine(const String& s) { return RequireStream(GetStream()).WriteUTF8Line(s) > 0; }

bool TmodResponse::SendUTF8String(const std::string& s) {
  // The string's own bytes are sent through a pointer stream, with the UTF-8 byte length as the
  // body length.
  Scoped<TPointerStream> bytes(static_cast<const void*>(s.data()), int64_t(s.size()));
  return SendStream(bytes, int64_t(s.size()));
}

bool TmodResponse::SendString(const String& s) { return SendUTF8String(StringToUtf8(s)); }

bool TmodResponse::SendStream(TStream& s, int64_t size, TmodSendOptions options) {
  Owned<TInterfacedStreamWrapper> wrapper = New<TInterfacedStreamWrapper>(&s);
  return SendStream(*wrapper, size, options);
}

// Three paths: no body allowed, an empty body, or a real body. The header goes out only if nothing
// has sent it, so a body after an early header is written without length or encoding fields.
bool TmodResponse::SendStream(IquStreamPersist& s, int64_t count, TmodSendOptions options) {
  if (count != 0 && NoBody()) {
    // No body goes out: a HEAD answer tells the length the body has; 1xx, 204 and 304 tell none.
    if (!IsHeaderSent()) {
      // For a HEAD request the length is the body's (a negative count gives 0); for 1xx, 204 and
      // 304 it is 0. The answer is true although no body is written.
      SetContentLength(FRequest && SameText(FRequest->Method(), u"HEAD") ? std::max<int64_t>(count, 0) : 0);
      SendHeader();
    }
    return true;
  }
  if (count == 0) {
    if (!IsHeaderSent()) {
      SetContentLength(0);
      SendHeader();
    }
    // An empty body still sends the header with length 0, but answers false.
    return false;
  }
  TquBufferStream& stream = RequireStream(GetStream());
  // The body is packed completely into memory first, so the header can carry the packed length and
  // gzip encoding before any body byte.
  if (FRequest && FRequest->Mode().Contains(smAllowCompress) && !options.Contains(sndoAlreadyCompressed)) {
    Owned<TBytesStream> packed = New<TBytesStream>();
    {
      Owned<TZCompressionStream> zip = New<TZCompressionStream>(*packed, zcDefault, zwbGzip);
      s.SaveToStream(*zip, count);
      // Finish, inside the block, flushes the compressor, so the packed size read below is
      // complete.
      zip->Finish();
    }
    if (!IsHeaderSent()) {
      SetContentLength(packed->Size());
      PutHeader(u"Content-Encoding", u"gzip");
      SendHeader();
    }
    stream.WriteBuffer(packed->Memory(), packed->Size());
  } else {
    if (!IsHeaderSent()) {
      SetContentLength(count);
      SendHeader();
    }
    s.SaveToStream(stream, count);
  }
  return true;
}

bool TmodResponse::SendStream(TStream& s, int64_t size, const String& alias, TDateTime fileDate,
                              TmodFileDispositions dispositions) {
  const String stamp = FileStamp(fileDate, size);
  // Unless a resend is asked for, a matching stamp answers 304 without a body; the stamp is set
  // only when the body will be sent.
  if (!dispositions.Contains(fdResend) && FRequest && FRequest->Stamp() == stamp) {
    SetAnswer(hrNotModified);
    return false;
  }
  SetStamp(stamp);
  String cache = u"public, max-age=3600";
  if (fileDate > 0) Header()->SetValues(u"Last-Modified", FormatHttpDate(fileDate));
  String disposition;
  if (dispositions.Contains(fdInline))
    disposition = u"inline";
  else if (dispositions.Contains(fdAttachment))
    disposition = u"attachment";
  const TquMIMEItem* item = FindMIME(alias);
  if (item == nullptr) throw EmodModuleException(msg::SmodNoMIMETable);  // only after shutdown
  SetContentType(item->ContentType);
  // Inline wins over attachment when both are asked for; a row with the Binary feature makes the
  // file an attachment when neither is, as for "a.zip".
  if (item->Features.Contains(TMIMEFeature::Binary) && disposition.empty()) disposition = u"attachment";
  if (!disposition.empty()) {
    if (!alias.empty()) disposition = ConcatWithSep(disposition, u";", u"filename=\"" + alias + u"\"");
    Header()->SetValues(u"Content-Disposition", disposition);
  }
  if (item->Features.Contains(TMIMEFeature::NoCache)) cache = ConcatWithSep(cache, u",", u"must-revalidate");
  Header()->SetValues(u"Cache-Control", cache);
  TmodSendOptions options;
  // A row with the Compressed feature is sent as it is, never gzip-packed again.
  if (item->Features.Contains(TMIMEFeature::Compressed)) options.Include(sndoAlreadyCompressed);
  return SendStream(s, size, options);
}

bool TmodResponse::SendFile(const String& fileName, String alias, TmodFileDispositions dispositions) {
  struct stat info {};
  // A missing path or one that is not a regular file answers 404 and false without sending
  // anything.
  if (::stat(StringToUtf8(fileName).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetAnswer(hrNotFound);
    return false;
  }
  const TDateTime date = UtcToLocal(UnixToDateTime(int64_t(info.st_mtime)));
  const int64_t size = FileSizeOf(fileName);
  // The stamp is checked before the file is opened, so an unchanged file answers 304 without being
  // read.
  if (!dispositions.Contains(fdResend) && FRequest && FRequest->Stamp() == FileStamp(date, size)) {
    SetAnswer(hrNotModified);
    return false;
  }
  if (alias.empty()) {
    // Without an alias the file name after its last "/" names the download and picks the MIME row.
    const size_t slash = fileName.find_last_of(u'/');
    alias = slash == String::npos ? fileName : fileName.substr(slash + 1);
  }
  // The answer is set to 200 before the file is opened, so a failing open raises with that answer
  // in place.
  SetAnswer(hrOK);
  Owned<TFileStream> file = New<TFileStream>(fileName, uint16_t(fmOpenRead | fmShareDenyNone));
  return SendStream(*file, size, alias, date, dispositions);
}

// A HEAD request, 1xx, 204 and 304 carry no body; a head whose code cannot be read counts as one
// with a body.
bool TmodResponse::NoBody() const {
  if (FRequest && SameText(FRequest->Method(), u"HEAD")) return true;
  const int32_t code = StatusCodeOf(Head());
  return (code >= 100 && code < 200) || code == 204 || code == 304;
}

int64_t TmodResponse::ReceiveStream(IquStreamPersist& s, int64_t count) {
  // A count of 0 or less reads nothing.
  if (count <= 0) return 0;
  TquBufferStream& stream = RequireStream(GetStream());
  // Inflated only when the request leaves compression undefined and the header names gzip; the
  // body is inflated into memory, and the answer is the inflated size, not `count`.
  if (FRequest && FRequest->Use.AcceptCompressing == ovUndefined && IsGzip(*Header())) {
    Owned<TBytesStream> inflated = New<TBytesStream>();
    const int64_t size = InflateStream(stream, *inflated, count);
    inflated->SetPosition(0);
    if (size > 0) s.LoadFromStream(*inflated, size);
    return size;
  }
  s.LoadFromStream(stream, count);
  return count;
}

int64_t TmodResponse::ReceiveStream(TStream& s) {
  if (NoBody()) return 0;
  TquBufferStream& stream = RequireStream(GetStream());
  const TmodOptionValue accept = FRequest ? FRequest->Use.AcceptCompressing : ovUndefined;
  // Inflated unless compression was refused by the request; without a request the default is
  // undefined, so gzip bodies are inflated.
  const bool gzip = (accept == ovUndefined || accept == ovYes) && IsGzip(*Header());
  const bool chunked = FRequest && FRequest->Chunked();
  // A known length ends the body exactly; a chunked body or one without a length is read until the
  // data ends.
  if (!chunked && ContentLength() >= 0) {
    if (ContentLength() == 0) return 0;
    return gzip ? InflateStream(stream, s, ContentLength()) : CopyBody(stream, s, ContentLength());
  }
  // A chunked body ends with its last chunk, any other with the connection.
  return gzip ? InflateStream(stream, s, -1) : CopyBody(stream, s, -1);
}

// ---- TquCustomCommand ----------------------------------------------------------------------------

TquCustomCommand::~TquCustomCommand() = default;

Owned<TmodRequest> TquCustomCommand::CreateRequest(TquBufferStream* stream) {
  return New<TmodRequest>(this, stream);
}

// The response is bound to the command's current request and takes its stream from it.
Owned<TmodResponse> TquCustomCommand::CreateResponse() { return New<TmodResponse>(FRequest); }

// ---- TwebRequest ---------------------------------------------------------------------------------

void TwebRequest::Created() {
  TmodRequest::Created();
  FAccept = u"*/*";
  // Defaults for an outgoing request; a received header replaces the Accept value.
  FUserAgent = "quarnetWebModule/1.1";
}

// Builds the fields of an outgoing request. Content-Length is sent only when positive, Connection
// only when KeepAlive is decided either way, and Accept-Encoding unless compressed answers were
// refused.
void TwebRequest::DoPrepareHeader() {
  TmodRequest::DoPrepareHeader();
  PutHeader(u"Host", FHost);
  if (ContentLength() > 0) PutHeader(u"Content-Length", IntToStr(ContentLength()));
  if (!FAccept.empty()) PutHeader(u"Accept", FAccept);
  if (Use.KeepAlive == ovNo)
    PutHeader(u"Connection", u"close");
  else if (Use.KeepAlive == ovYes)
    PutHeader(u"Connection", u"Keep-Alive");
  if (Use.AcceptCompressing == ovUndefined || Use.AcceptCompressing == ovYes)
    PutHeader(u"Accept-Encoding", u"gzip, deflate");
  PutHeader(u"User-Agent", Utf8ToString(FUserAgent));
}

void TwebRequest::DoWriteCookies() {
  const String text = Cookies()->GetRequestText();
  // One Cookie line for all cookies, and none when the list is empty.
  if (!text.empty()) (void)RequireStream(GetStream()).WriteUTF8Line(u"Cookie: " + text);
}

void TwebRequest::DoHeaderReceived() {
  TmodRequest::DoHeaderReceived();
  const TmodHeader& header = *Header();
  FHost = header.GetValues(u"Host");
  // A request without the field has no body (it never takes an earlier request's length).
  SetContentLength(std::max<int64_t>(ReadContentLength(header), 0));
  Cookies()->SetRequestText(header.GetValues(u"Cookie"));
  FAccept = header.GetValues(u"Accept");
  const String connection = header.GetValues(u"Connection");
  // Undefined keeps the connection only for an explicit Keep-Alive, yes keeps it unless the client
  // asks to close, and no never keeps it.
  switch (Use.KeepAlive) {
    case ovUndefined: SetKeepAlive(SameText(connection, u"Keep-Alive")); break;
    case ovYes: SetKeepAlive(!SameText(connection, u"close")); break;
    case ovNo: SetKeepAlive(false); break;
  }
  // The client's If-None-Match value becomes the request stamp that SendStream and SendFile
  // compare with the file stamp.
  SetStamp(header.GetValues(u"If-None-Match"));
  TStreamMode mode;
  if (IsGzip(header)) mode.Include(smRequestCompress);
  // Compressing answers is allowed only when the client accepts gzip and the command's setting
  // does not forbid it.
  if (HasToken(header.FindField(u"Accept-Encoding"), u"gzip") &&
      (Use.Compressing == ovUndefined || Use.Compressing == ovYes))
    mode.Include(smAllowCompress);
  SetMode(mode);
  // A chunked request body switches the request's chunk proxy on; any other body switches a held
  // proxy off.
  UseChunked(HasToken(header.FindField(u"Transfer-Encoding"), u"chunked"));
}

// ---- TwebResponse --------------------------------------------------------------------------------

TwebRequest* TwebResponse::Request() const {
  // A plain request answers nullptr, but one of another class raises instead of being used as a
  // web request.
  TmodRequest* request = TmodResponse::Request();
  if (request == nullptr) return nullptr;
  auto* web = dynamic_cast<TwebRequest*>(request);
  if (web == nullptr) throw EInvalidCast(u"Invalid class typecast");
  return web;
}

// For "HTTP/1.1 200 OK" these give 200, "OK" and "HTTP/1.1"; they read the head's space-separated
// parts.
int32_t TwebResponse::StatusCode() const { return StatusCodeOf(Head()); }
String TwebResponse::StatusResult() const { return SubStr(Head(), u' ', 2); }
String TwebResponse::StatusVersion() const { return SubStr(Head(), u' ', 0); }

// A redirect answers 302 with the target in the Location field and sends only the header.
void TwebResponse::RespondRedirectTo(const String& s) {
  SetAnswer(hrRedirect);
  FLocation = s;
  SendHeader();
}

void TwebResponse::RespondNotFound() {
  SetAnswer(hrNotFound);
  SetContentType(u"text/plain");
  // Sending the body also sends the header, with the text's length.
  SendUTF8String("404 Not Found");
}

void TwebResponse::DoPrepareHeader() {
  TmodResponse::DoPrepareHeader();
  PutHeader(u"server", u"quarnet.server/v1");
  if (ContentLength() > 0) PutHeader(u"Content-Length", IntToStr(ContentLength()));
  if (!ContentType().empty()) PutHeader(u"Content-Type", ContentType());
  // The stamp goes out quoted, as an ETag value.
  if (!Stamp().empty()) PutHeader(u"ETag", EnsureQuoted(Stamp(), u"\""));
  if (!FLocation.empty()) PutHeader(u"Location", FLocation);
}

void TwebResponse::DoWriteCookies() {
  TquBufferStream& stream = RequireStream(GetStream());
  // Every cookie in the list gets its own Set-Cookie line, with all of GenerateValue's attributes.
  for (const TquwCookie* cookie : *Cookies()) (void)stream.WriteUTF8Line(u"Set-Cookie: " + cookie->GetText());
}

void TwebResponse::DoHeaderReceived() {
  TmodResponse::DoHeaderReceived();
  const TmodHeader& header = *Header();
  // Without the field the length is unknown (-1): an earlier response's never carries over.
  SetContentLength(ReadContentLength(header));
  if (const TquField* type = header.FindField(u"Content-Type")) SetContentType(type->AsNullString());
  if (const TquField* disposition = header.FindField(u"Content-Disposition")) {
    String file;
    SubValue(disposition, file, u"filename");
    SetDispositionFile(file);
  }
  // The tag is unquoted before it becomes the response stamp.
  if (const TquField* tag = header.FindField(u"ETag")) SetStamp(UnquoteStr(tag->AsNullString(), u""));
  // Keep-alive changes only when the field is present, and then only an explicit Keep-Alive keeps
  // the connection.
  if (const TquField* connection = header.FindField(u"Connection"))
    SetKeepAlive(SameText(connection->AsNullString(), u"Keep-Alive"));
  // Chunking is set on the request because the request holds the chunk proxy for the shared
  // stream.
  if (TmodRequest* request = TmodResponse::Request())
    request->UseChunked(HasToken(header.FindField(u"Transfer-Encoding"), u"chunked"));
}

TquwCookies::~TquwCookies() = default;

IquStreamPersist::~IquStreamPersist() = default;

}  // namespace vantrel
