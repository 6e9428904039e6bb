// huxStreamData: the data-command protocol's message and its wire form, both sides.
//
// A request and a reply are the same kind of object, TStreamData: a name (the command in a
// request, the status in a reply), typed text headers grouped in sections, and a byte buffer.
// TStreamDataWriter writes such an object to a connection and reads the answer.
//
// Wire format. Every size field is 10 bytes: the decimal byte count, left-aligned, blank-padded.
//   request   "Protocol=<KRN|JSON>;Command=Data;Password=<password>;\r" (UTF-8), then a body
//   reply     a body alone
//   KRN body  size, zlib stream (default level, window bits 15) of the writer's KRN text as
//             UTF-16LE; size of the buffer (may be 0), the buffer bytes
//   JSON body size, the document in UTF-8: {"Items":[{"Guid","Name","Data","DataSize",
//             "DataType"}...],"Name":...,"Buffer":<Base64, when not empty>}
//
// The JSON form carries the object's name in a top-level "Name" member (read when present) and is
// written in UTF-8; a document holding zero bytes is read as UTF-16LE, the form earlier writers
// sent.
//
// Reading from a peer is bounded (TStreamDataLimits): the header block (or JSON document), its
// inflated text and the buffer each have a limit, blocks grow as their bytes arrive, and only
// TStreamDataHeader items are made from a KRN text. A breach raises EStreamDataLimit.
//
// Memory of requests: a reader may hold a ticket of a budget (TStreamDataBudget, shared by every
// connection of a server). The ticket grows before each block, inflated chunk or buffer chunk is
// kept; when the budget has no room within the ticket's wait, the rest of the body is read and
// dropped (the stream stays in step with the peer) and EStreamDataBudget is raised, which the
// server answers with an error reply. A header block is inflated in steps that reserve at most
// the limit, and a peer that closed its connection (seen on a paced connection stream) stops the
// inflation with EStreamDataPeerGone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

#include "base/quClients.h"
#include "base/quStreams.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelKRN.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/Objects.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

// Failures of the protocol; a limit breach is its own kind, after which the stream is out of step.
VANTREL_EXCEPTION(EStreamDataError, Exception);
VANTREL_EXCEPTION(EStreamDataLimit, EStreamDataError);
// The request-memory budget had no room for the request: answered with an error reply.
VANTREL_EXCEPTION(EStreamDataBudget, EStreamDataError);
// The peer closed its connection while its request was being read or inflated.
VANTREL_EXCEPTION(EStreamDataPeerGone, EStreamDataError);

namespace msg {
inline constexpr const char16_t* SStreamSizeZero = u"stream size = 0";
inline constexpr const char16_t* SStreamDataRequestLine = u"Protocol=%s;Command=%s;Password=%s;\r";
inline constexpr const char16_t* SStreamDataBlockLimit = u"%s of %d bytes exceeds the limit of %d bytes";
inline constexpr const char16_t* SStreamDataInflateLimit =
    u"Header block inflates beyond the limit of %d bytes";
inline constexpr const char16_t* SStreamDataBadPassword = u"Password may not hold \";\" or line ends";
inline constexpr const char16_t* SStreamDataBufferInflateLimit =
    u"Buffer inflates beyond the limit of %d bytes";
inline constexpr const char16_t* SStreamDataBudget =
    u"Server busy: the request memory budget of %d bytes is in use";
inline constexpr const char16_t* SStreamDataPeerGone = u"The peer closed the connection";
}  // namespace msg

enum TDataProtocol { dpKRN, dpJSON };
enum TDataHeaderType { dhtString, dhtInteger, dhtCardinal, dhtBoolean, dhtCurrency, dhtDouble, dhtDateTime };

// The names of the body forms in the request line.
String DataProtocolName(TDataProtocol protocol);

// Bounds of what a reader accepts from a peer (bytes). Generous defaults.
struct TStreamDataLimits {
  int32_t RequestLine = 8 * 1024;              // a request line without its carriage return
  int64_t HeaderBlock = int64_t(16) << 20;     // the compressed header block, or the JSON document
  int64_t InflatedHeader = int64_t(64) << 20;  // the header block's inflated KRN text
  int64_t Buffer = int64_t(256) << 20;         // the buffer after the header block
};

// ---- request memory -----------------------------------------------------------------------------
// The bytes every request of a server may hold at once. Thread-safe; outlives its tickets.
class TStreamDataBudget : public TObject {
 public:
  explicit TStreamDataBudget(int64_t limit = int64_t(512) << 20) : FLimit(limit) {}
  ~TStreamDataBudget() override;

  int64_t Limit() const;
  void SetLimit(int64_t value);
  int64_t Used() const;
  // Takes `bytes`, waiting up to `waitMs` for others to give theirs back; false when no room came.
  [[nodiscard]] bool Take(int64_t bytes, uint32_t waitMs);
  void Give(int64_t bytes);

 private:
  mutable std::mutex FLock;
  std::condition_variable FFreed;
  int64_t FLimit;
  int64_t FUsed = 0;
};

// One request's share of a budget (none: nothing is counted); freeing it gives everything back.
// Belongs to the request's thread.
class TStreamDataTicket {
 public:
  TStreamDataTicket(TStreamDataBudget* budget, uint32_t waitMs) : FBudget(budget), FWait(waitMs) {}
  ~TStreamDataTicket() { Release(); }
  TStreamDataTicket(const TStreamDataTicket&) = delete;
  TStreamDataTicket& operator=(const TStreamDataTicket&) = delete;

  // Raises EStreamDataBudget when the budget has no room for `bytes` more within the wait.
  void Grow(int64_t bytes);
  [[nodiscard]] bool TryGrow(int64_t bytes);
  // Raises EStreamDataBudget; what it holds stays taken until Release or its end.
  [[noreturn]] void Refuse();
  void Release();
  int64_t Held() const { return FHeld; }
  // The most it held at once.
  int64_t Peak() const { return FPeak; }

 private:
  TStreamDataBudget* FBudget;
  uint32_t FWait;
  int64_t FHeld = 0;
  int64_t FPeak = 0;
};

// What a connection stream that paces its peer hears from the reader. The reader asks through
// dynamic_cast; other streams are not paced.
class IStreamDataPacing {
 public:
  // The header block has arrived: the buffer after it is read at the body's pace.
  virtual void HeaderBlockDone() = 0;
  // The peer has closed its side of the connection.
  virtual bool PeerGone() = 0;

 protected:
  ~IStreamDataPacing() = default;
};

// Inflates a zlib stream of at most `limit` bytes of output (EStreamDataLimit with `limitMessage`
// beyond), growing `ticket` (may be nullptr) as the output grows and stopping with
// EStreamDataPeerGone when `stream` (may be nullptr) says its peer has gone.
TBytes InflateRequestBytes(const uint8_t* packed, size_t size, int64_t limit, const char16_t* limitMessage,
                           TStreamDataTicket* ticket, TquBufferStream* stream);

// ---- TStreamDataHeader --------------------------------------------------------------------------
class TStreamDataHeader : public TKRNItem {
 public:
  // Published: Guid (the section), Name, Data (Base64 of the value's UTF-16LE bytes), DataSize,
  // DataType.
  const String& Guid() const { return FGuid; }
  void SetGuid(const String& value) { FGuid = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& Data() const { return FData; }
  void SetData(const String& value) { FData = value; }
  int32_t DataSize() const { return FDataSize; }
  void SetDataSize(int32_t value) { FDataSize = value; }
  TDataHeaderType DataType() const { return FDataType; }
  void SetDataType(TDataHeaderType value) { FDataType = value; }

  // Copies all five properties.
  void Assign(const TStreamDataHeader& source);

  // The value text: Data decoded from Base64 and read as UTF-16LE; empty on any failure.
  String GetAsString() const;
  int32_t GetAsInteger() const;    // 0 when the text is no 32-bit integer
  uint32_t GetAsCardinal() const;  // the text as a 64-bit integer (0 when none), cut to 32 bits
  bool GetAsBoolean() const;       // by its first character: 1 T t Y y true, else false
  Currency GetAsCurrency() const;  // 0 when the text is no currency value
  double GetAsDouble() const;      // of the number characters "-.0-9Ee" only; 0 when none
  TDateTime GetAsDateTime() const { return GetAsDouble(); }
  // By DataType; for dhtString a null variant when the text is "NULL;".
  Variant GetValue() const;

 private:
  String FGuid;
  String FName;
  String FData;
  int32_t FDataSize = 0;
  TDataHeaderType FDataType = dhtString;
};

// ---- TStreamDataHeaders -------------------------------------------------------------------------
class TStreamDataHeaders : public TKRNItems {
 public:
  TStreamDataHeaders() : TKRNItems(true) {}

  int32_t HeaderCount() const { return Count(); }
  TStreamDataHeader* GetItem(int32_t index) const {
    return static_cast<TStreamDataHeader*>(TKRNItems::GetItem(index));
  }
  void SetItem(int32_t index, Owned<TStreamDataHeader> header) {
    TKRNItems::SetItem(index, std::move(header));
  }

  // Finds or appends the header, stores the value text (Base64 of its UTF-16LE bytes) and the type.
  TStreamDataHeader* RegisterHeader(const String& section, const String& name, const String& value);
  TStreamDataHeader* RegisterHeader(const String& section, const String& name, const Char* value);
  TStreamDataHeader* RegisterHeader(const String& section, const String& name, int32_t value);
  TStreamDataHeader* RegisterHeader(const String& section, const String& name, uint32_t value);
  TStreamDataHeader* RegisterHeader(const String& section, const String& name, bool value);
  TStreamDataHeader* RegisterHeader(const String& section, const String& name, Currency value);
  TStreamDataHeader* RegisterHeader(const String& section, const String& name, double value);
  // A date-time is a double in C++: its own name.
  TStreamDataHeader* RegisterDateTimeHeader(const String& section, const String& name, TDateTime value);
  TStreamDataHeader* RegisterHeader(const String& section, const String& name, const Variant& value);
  // The section, name and value text of another header, as dhtString.
  TStreamDataHeader* RegisterHeader(const TStreamDataHeader& header);

  // Section and name both equal, ignoring case; nullptr when none.
  TStreamDataHeader* FindHeader(StringView section, StringView name) const;
  // FindHeader, or a new empty dhtString header appended.
  TStreamDataHeader* ForceHeader(const String& section, const String& name);
  TStreamDataHeader* GetHeaders(const String& section, const String& name) {
    return ForceHeader(section, name);
  }

  // The typed value of the header, or the type's empty value when it is missing.
  String GetAsString(StringView section, StringView name) const;
  int32_t GetAsInteger(StringView section, StringView name) const;
  uint32_t GetAsCardinal(StringView section, StringView name) const;
  bool GetAsBoolean(StringView section, StringView name) const;
  Currency GetAsCurrency(StringView section, StringView name) const;
  double GetAsDouble(StringView section, StringView name) const;
  TDateTime GetAsDateTime(StringView section, StringView name) const;

  // Registers "System"/"Error" with the message, then DoSysError.
  TStreamDataHeader* SysError(const String& message);
  TStreamDataHeader* SysError(const String& format, std::initializer_list<FormatArg> args);
  TStreamDataHeader* SysWarning(const String& name, const String& text);

  // The document of the JSON body form: "Items", then DoMakeJSON.
  Owned<TJSONObject> MakeJSON();
  // Appends the headers of a JSON document (UTF-8, or UTF-16LE when it holds a zero byte). Bytes
  // that do not parse load nothing; a value other than an object raises EInvalidCast.
  void LoadJSON(const uint8_t* bytes, int64_t count);

 protected:
  virtual void DoSysError(const String& /*message*/) {}
  virtual void DoMakeJSON(TJSONObject& /*document*/) {}
  virtual void DoLoadJSON(TJSONObject& /*document*/) {}
  // Items read from a KRN text: TStreamDataHeader only.
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;

 private:
  TStreamDataHeader* Store(const String& section, const String& name, const String& text,
                           TDataHeaderType type);
};

// ---- TStreamData --------------------------------------------------------------------------------
class TStreamData : public TStreamDataHeaders {
 public:
  // Registers the default headers System/Version "1.0.0.1" and System/Compressed "False", then
  // DoDefaultHeaders.
  void AfterConstruction() override;

  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& Data() const { return FData; }
  void SetData(const String& value) { FData = value; }
  TzelBuffer& Buffer() const { return FBuffer; }

  // Empties the headers, Name, Data and the buffer.
  void Clear() override;
  // Name is "OK", ignoring case.
  bool IsOK() const;
  String SysErrorText() const { return GetAsString(u"System", u"Error"); }
  // Copies of the headers of a section, in order.
  Owned<TStreamDataHeaders> EnumHeaders(StringView section) const;
  void EnumHeaders(StringView section, TStreamDataHeaders& list) const;
  // ForceHeader and Assign for each header of the list.
  void RegisterHeaders(const TStreamDataHeaders& list);

 protected:
  virtual void DoDefaultHeaders() {}
  void DoSysError(const String& message) override;
  void DoMakeJSON(TJSONObject& document) override;
  void DoLoadJSON(TJSONObject& document) override;

 private:
  String FName;
  String FData;
  mutable Scoped<TzelBuffer> FBuffer;
};

// ---- ThuxClientSocketStream ---------------------------------------------------------------------
// The client's TCP stream; the caller connects it. A read that waits longer than ReadTimeout
// drops the connection.
class ThuxClientSocketStream : public TquClientSocket {
 public:
  ThuxClientSocketStream(const String& address, const String& port);
};

// ---- TStreamDataWriter --------------------------------------------------------------------------
class TStreamDataWriter : public TStreamData {
 public:
  // Over a stream the caller keeps.
  explicit TStreamDataWriter(TquBufferStream* stream, TDataProtocol protocol = dpKRN);
  // Over a stream the writer frees with itself.
  explicit TStreamDataWriter(Owned<TquBufferStream> stream, TDataProtocol protocol = dpKRN);
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  TquBufferStream* Stream() const { return FStream; }
  TStreamData& Response() const { return *FResponse; }
  TDataProtocol Protocol() const { return FProtocol; }
  void SetProtocol(TDataProtocol value) { FProtocol = value; }
  const TStreamDataLimits& Limits() const { return FLimits; }
  void SetLimits(const TStreamDataLimits& value) { FLimits = value; }
  // The request's share of the server's memory budget for ReadResponse; nullptr: not counted.
  TStreamDataTicket* Ticket() const { return FTicket; }
  void SetTicket(TStreamDataTicket* value) { FTicket = value; }
  // Sent in the request line; empty unless the server asks for one. No ";" or line ends.
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value);

  // The client's call: under the writer's lock the request line (command "Data"), the body, then
  // ReadResponse.
  void WriteData();
  // The body only (the server's reply).
  void WriteResponse();
  // The message to the file log, Name "Error", System/Error, then WriteResponse.
  void WriteError(const String& message);
  // One body in the writer's form into Response.
  void ReadResponse();

  // The 10-character size field.
  static std::string FormatSize(int64_t count);
  // The writer's lock: the monitor of the stream object.
  void Enter();
  void Leave();
  // The stream as a client socket stream, or nullptr.
  ThuxClientSocketStream* ClientStream() const;

  // The body of `data` in a form, as bytes.
  static std::string BodyBytes(TStreamData& data, TDataProtocol protocol);
  // Reads one body in a form from `stream` into `into`, its memory counted on `ticket` when given.
  static void ReadBody(TquBufferStream& stream, TDataProtocol protocol, TStreamData& into,
                       const TStreamDataLimits& limits, TStreamDataTicket* ticket = nullptr);

 private:
  void Write(const std::string& bytes);

  TquBufferStream* FStream;
  Owned<TquBufferStream> FOwnedStream;
  Owned<TStreamData> FResponse;
  TDataProtocol FProtocol;
  TStreamDataLimits FLimits;
  TStreamDataTicket* FTicket = nullptr;
  String FPassword;
};

// Registers the classes and enumerations of the unit.
void RegisterhuxStreamData();

}  // namespace vantrel
