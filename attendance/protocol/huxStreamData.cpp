/*
 * Reads and writes request and reply messages over a buffered stream in two wire forms. The JSON
 * form is a ten-character size field followed by a JSON document. The KRN form is a size field
 * with a zlib-compressed UTF-16LE header block, then a size field with a raw byte buffer.
 * TStreamDataHeaders keeps typed values as base64 text, keyed by section and name; TStreamData
 * adds a name, data and a buffer. TStreamDataWriter builds the body, sends it under the stream's
 * monitor and reads the reply into a second TStreamData. Reads are bounded by TStreamDataLimits,
 * and when a ticket is given the growing buffers are first charged to a shared TStreamDataBudget,
 * which the ticket pays back on Release.
 */
#include "attendance/protocol/huxStreamData.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "base/tavUtils.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelStrings.h"
#include "platform/RttiBuilder.h"
#include "platform/Scope.h"
#include "platform/Threads.h"
#include "platform/ZStreams.h"

namespace vantrel {

// The four error kinds raised here: malformed framing or a size field too long to write, a block
// or inflated text over its limit, a request the memory budget refused, and a peer found gone
// during inflation.
VANTREL_EXCEPTION_DEFINE(EStreamDataError);
VANTREL_EXCEPTION_DEFINE(EStreamDataLimit);
VANTREL_EXCEPTION_DEFINE(EStreamDataBudget);
VANTREL_EXCEPTION_DEFINE(EStreamDataPeerGone);

namespace {

// Width of every size field on the wire. FormatSize pads the decimal digits with spaces on the
// right, so the largest size it can write is ten nines.
constexpr int32_t kSizeFieldLength = 10;
// ReadBlock grows its target and the ticket by at most this much per step, so a claimed size is
// never reserved up front.
constexpr int64_t kReadChunk = 64 * 1024;

constexpr const char16_t* kSystem = u"System";
// Inflate's output starts at this capacity and then doubles; each inflate call is given at most
// kMaxInflateStep bytes of room.
constexpr size_t kMinInflateStep = 64 * 1024;
constexpr size_t kMaxInflateStep = 1024 * 1024;
constexpr size_t kPeerCheckEvery = 1024 * 1024;  // inflated bytes between two looks at the peer

// The stream's pacing side, when it has one.
IStreamDataPacing* PacingOf(TquBufferStream* stream) { return dynamic_cast<IStreamDataPacing*>(stream); }

// Reads and drops up to `count` bytes: a refused request's rest, so the stream stays in step.
void SkipBytes(TquBufferStream& stream, int64_t count) {
  // A fixed stack scratch buffer: dropped bytes are never held on the heap, so skipping needs
  // nothing from the ticket.
  uint8_t scratch[16 * 1024];
  int64_t got = 0;
  while (got < count) {
    const int64_t n = stream.Read(scratch, std::min<int64_t>(int64_t(sizeof scratch), count - got));
    if (n > 0) {
      got += n;
      continue;
    }
    // A read that returns nothing ends the loop only when the stream is closed or can no longer
    // read; otherwise the read is tried again.
    if (!stream.Connected() || !stream.CanRead()) break;
  }
}

// Reads up to `count` bytes into `into`, growing it (and the ticket) as they arrive; stops early
// only when the stream can deliver no more (the connection dropped or timed out). False when the
// ticket found no room: the rest was read and dropped, `into` is empty.
bool ReadBlock(TquBufferStream& stream, int64_t count, TBytes& into, TStreamDataTicket* ticket = nullptr) {
  // Cleared first, so a reused buffer never shows earlier bytes ahead of the new ones.
  into.clear();
  int64_t got = 0;
  while (got < count) {
    const int64_t step = std::min(kReadChunk, count - got);
    // The ticket is charged before the resize, so memory is accounted for before it is allocated;
    // with count 200000 and full reads, the charges are 65536, 65536, 65536 and 3392.
    if (ticket && !ticket->TryGrow(step)) {
      // Swapping with an empty vector frees the capacity, not just the size, before the rest is
      // skipped.
      TBytes().swap(into);
      // The remainder is drained so the next size field is read from the right place.
      SkipBytes(stream, count - got);
      return false;
    }
    into.resize(static_cast<size_t>(got + step));
    const int64_t n = stream.Read(into.data() + got, step);
    if (n > 0) {
      got += n;
      continue;
    }
    if (!stream.Connected() || !stream.CanRead()) break;
  }
  // Trims to the bytes actually received; callers detect a connection that ended early by
  // comparing the size with the claimed count.
  into.resize(static_cast<size_t>(got));
  return true;
}

// The size field's number: blanks trimmed, decimal digits only; 0 when it is no number.
int64_t ReadSizeField(TquBufferStream& stream) {
  // No ticket here: the ten field bytes are not charged to the budget.
  TBytes field;
  ReadBlock(stream, kSizeFieldLength, field);
  size_t begin = 0;
  size_t end = field.size();
  while (begin < end && field[begin] <= ' ') ++begin;
  while (end > begin && field[end - 1] <= ' ') --end;
  // An all-blank field gives 0, which ReadBuffer treats as no buffer and ReadBody treats as an
  // error.
  if (begin == end) return 0;
  int64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    // Any sign, point or inner blank makes the whole field 0; for example " 42 " gives 42 but "4
    // 2" gives 0. Ten digits at most always fit an int64.
    if (field[i] < '0' || field[i] > '9') return 0;
    value = value * 10 + (field[i] - '0');
  }
  return value;
}

// Names which block ran over, with its claimed size and the configured limit.
[[noreturn]] void RaiseBlockLimit(const char16_t* what, int64_t size, int64_t limit) {
  throw EStreamDataLimit(Format(msg::SStreamDataBlockLimit, {String(what), size, limit}));
}

// One zlib stream per thread and direction, reset for every block: a fresh stream costs about
// 270 KB of state whose allocation and release per request cost more than the compression.
class TThreadDeflater {
 public:
  TThreadDeflater() {
    // If init fails, FReady stays false and every Compress call falls back to the one-shot
    // ZCompressBytes.
    FReady = deflateInit2(&FZ, Z_DEFAULT_COMPRESSION, Z_DEFLATED, zwbZlib, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~TThreadDeflater() {
    if (FReady) deflateEnd(&FZ);
  }
  TThreadDeflater(const TThreadDeflater&) = delete;
  TThreadDeflater& operator=(const TThreadDeflater&) = delete;

  // The zlib stream of the bytes (default level, window bits 15), as a fresh stream writes it.
  TBytes Compress(const TBytes& data) {
    // Inputs over 1 GiB also take the one-shot path, which keeps data.size() well within the uInt
    // that avail_in holds.
    if (!FReady || data.size() > (size_t(1) << 30)) return ZCompressBytes(data, zcDefault, zwbZlib);
    // Reset clears the previous block's state but keeps the stream's allocated tables, which is
    // what makes reuse cheaper than a fresh stream.
    ZCompressCheck(deflateReset(&FZ));
    // deflateBound sizes the output for a single Z_FINISH call, so one deflate is expected to
    // finish the stream.
    TBytes out(deflateBound(&FZ, uLong(data.size())));
    FZ.next_in = const_cast<Bytef*>(data.data());
    FZ.avail_in = uInt(data.size());
    FZ.next_out = out.data();
    FZ.avail_out = uInt(out.size());
    const int result = deflate(&FZ, Z_FINISH);
    // Any result other than Z_STREAM_END raises: a negative zlib code is passed on as is, and a
    // positive one (the output did not fit) is reported as Z_BUF_ERROR.
    if (result != Z_STREAM_END) ZCompressCheck(result < 0 ? result : Z_BUF_ERROR);
    // total_out counts only this block, because the reset zeroed it.
    out.resize(size_t(FZ.total_out));
    return out;
  }

 private:
  z_stream FZ{};
  bool FReady = false;
};

class TThreadInflater {
 public:
  TThreadInflater() { FReady = inflateInit2(&FZ, zwbZlib) == Z_OK; }
  ~TThreadInflater() {
    if (FReady) inflateEnd(&FZ);
  }
  TThreadInflater(const TThreadInflater&) = delete;
  TThreadInflater& operator=(const TThreadInflater&) = delete;

  // Inflates a zlib stream, refusing more than `limit` bytes of output. The output grows by
  // doubling, but never reserves more than the limit and one byte (the byte that detects a
  // breach); each growth is taken from the ticket first. Every megabyte of output the stream's
  // peer is asked after: a peer that left stops the work.
  TBytes Inflate(const uint8_t* packed, size_t size, int64_t limit, const char16_t* limitMessage,
                 TStreamDataTicket* ticket, IStreamDataPacing* pacing) {
    // Unlike the deflater there is no fallback: a failed init is reported as a zlib out-of-memory
    // error.
    if (!FReady) ZDecompressCheck(Z_MEM_ERROR);
    ZDecompressCheck(inflateReset(&FZ));
    TBytes out;
    FZ.next_in = const_cast<Bytef*>(packed);
    FZ.avail_in = static_cast<uInt>(size);
    // Output size at the last peer check.
    size_t checked = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
      const size_t have = out.size();
      // Capacity grows only when the room is used up; with limit 100000, the capacities go 65536,
      // then min(131072, 100001) = 100001.
      if (have == out.capacity()) {
        const size_t want =
            size_t(std::min<int64_t>(int64_t(std::max<size_t>(2 * have, kMinInflateStep)), limit + 1));
        // While the bytes move, the old block and the new one are both held: the new one is taken
        // whole, and the old one's share is not given back before the request ends.
        if (ticket) ticket->Grow(int64_t(want));
        out.reserve(want);
      }
      // Each inflate call gets at most 1 MB of room even when capacity allows more, so the limit
      // and peer checks below run between calls.
      const size_t step = std::min<size_t>(out.capacity() - have, kMaxInflateStep);
      out.resize(have + step);
      FZ.next_out = out.data() + have;
      FZ.avail_out = static_cast<uInt>(step);
      result = inflate(&FZ, Z_NO_FLUSH);
      // Shrinks to what inflate wrote: avail_out is the room it left unused.
      out.resize(have + step - FZ.avail_out);
      // Because capacity stops at limit + 1, a stream that would inflate further fills exactly
      // limit + 1 bytes and raises here.
      if (int64_t(out.size()) > limit) throw EStreamDataLimit(Format(limitMessage, {limit}));
      if (result == Z_BUF_ERROR && FZ.avail_in == 0) result = Z_DATA_ERROR;  // the stream ends early
      // Positive codes other than Z_OK and Z_STREAM_END, such as Z_NEED_DICT, are reported as data
      // errors.
      if (result != Z_OK && result != Z_STREAM_END) ZDecompressCheck(result < 0 ? result : Z_DATA_ERROR);
      // The peer is asked only after at least 1 MB more output since the last check, not on every
      // call.
      if (pacing && out.size() - checked >= kPeerCheckEvery) {
        checked = out.size();
        if (pacing->PeerGone()) throw EStreamDataPeerGone(msg::SStreamDataPeerGone);
      }
    }
    return out;
  }

 private:
  z_stream FZ{};
  bool FReady = false;
};

TBytes DeflateBlock(const TBytes& data) {
  // One per thread, so concurrent requests never share a z_stream and no lock is needed.
  thread_local TThreadDeflater deflater;
  return deflater.Compress(data);
}

TBytes InflateLimited(const uint8_t* packed, size_t size, int64_t limit, const char16_t* limitMessage,
                      TStreamDataTicket* ticket, TquBufferStream* stream) {
  thread_local TThreadInflater inflater;
  return inflater.Inflate(packed, size, limit, limitMessage, ticket, PacingOf(stream));
}

// A JSON document's text: UTF-16LE when it holds a zero byte (UTF-8 JSON never does).
Owned<TJSONValue> ParseDocument(const uint8_t* bytes, int64_t count) {
  // An empty or negative count gives no document; LoadJSON then leaves the headers as they are.
  if (count <= 0) return nullptr;
  // Any zero byte at all selects UTF-16LE, since ASCII text in that encoding has a zero in every
  // second byte.
  if (std::memchr(bytes, 0, static_cast<size_t>(count)) != nullptr)
    return TJSONValue::ParseJSONValue(StringView(Utf16LEToString(bytes, static_cast<size_t>(count))), false);
  return TJSONValue::ParseJSONValue(bytes, static_cast<size_t>(count), false);
}

// A block that begins like a zlib stream (deflate, 32K window: the header the writers send).
bool LooksLikeZlib(const TBytes& block) {
  // The first byte must match the writers' header, and the two bytes read as one number must be a
  // multiple of 31; for example 0x78 0x9C gives 30876 = 31 × 996.
  return block.size() >= 2 && block[0] == 0x78 && ((block[0] << 8) | block[1]) % 31 == 0;
}

// The inflated text, then its UTF-16 copy, the text stream over it and the items read from it:
// about four times the inflated size at the peak, taken from the ticket before the copies.
void LoadKRNBlock(TquBufferStream& stream, const TBytes& packed, TStreamData& into,
                  const TStreamDataLimits& limits, TStreamDataTicket* ticket) {
  // Bounded by limits.InflatedHeader; the inflater charges its own buffer growth to the ticket.
  TBytes text = InflateLimited(packed.data(), packed.size(), limits.InflatedHeader,
                               msg::SStreamDataInflateLimit, ticket, &stream);
  // Charged before the copies exist: 1 MB of inflated text takes 3 MB more, on top of what
  // inflation already took.
  if (ticket) ticket->Grow(3 * int64_t(text.size()));
  const String krn = Utf16LEToString(text);
  // The inflated bytes are freed as soon as the UTF-16 string exists, which lowers the peak.
  TBytes().swap(text);
  into.SetReadLimit(int64_t(krn.size()) + 1);
  const Owned<TStream> textStream = NewTextStream(krn);
  into.LoadFromStream(*textStream);
}

// The buffer part of the KRN form: its size field, then the bytes appended as they arrive (read
// and dropped once `keep` is false). False when the bytes were dropped.
bool ReadBuffer(TquBufferStream& stream, TStreamData& into, const TStreamDataLimits& limits,
                TStreamDataTicket* ticket, bool keep) {
  const int64_t size = ReadSizeField(stream);
  // A blank, zero or non-numeric field means no buffer; the result then only passes on whether the
  // block was kept.
  if (size <= 0) return keep;
  // The limit is checked before keep, so even a buffer that was going to be dropped can raise.
  if (size > limits.Buffer) RaiseBlockLimit(u"Buffer", size, limits.Buffer);
  if (!keep) {
    SkipBytes(stream, size);
    return false;
  }
  // At most 64 KB, reused for every read; each piece is appended once it arrives, so a claimed
  // size allocates nothing ahead.
  TBytes chunk(static_cast<size_t>(std::min(kReadChunk, size)));
  int64_t got = 0;
  while (got < size) {
    const int64_t n = stream.Read(chunk.data(), std::min<int64_t>(int64_t(chunk.size()), size - got));
    if (n > 0) {
      got += n;
      // Charged after the read, for the n bytes actually received; on refusal the partial buffer
      // is cleared and the rest drained.
      if (ticket && !ticket->TryGrow(n)) {
        into.Buffer().Clear();
        SkipBytes(stream, size - got);
        return false;
      }
      into.Buffer().Write(chunk.data(), n);
      continue;
    }
    if (!stream.Connected() || !stream.CanRead()) break;
  }
  // A connection that ends early still returns true, with a short buffer.
  return true;
}

// The KRN form after its header block was read: the block loaded, then the buffer read even when
// the block failed to load, so the stream stays in step; the load's failure is raised after. A
// block the budget had no room for is no failure of the stream: its buffer is read and dropped.
void FinishKRNBody(TquBufferStream& stream, const TBytes& block, bool blockKept, int64_t size,
                   TStreamData& into, const TStreamDataLimits& limits, TStreamDataTicket* ticket) {
  std::exception_ptr failure;
  bool keep = blockKept;
  // Loads only a block that was kept and arrived whole; a short block is not loaded, but its
  // buffer is still read.
  if (blockKept && int64_t(block.size()) == size) {
    try {
      LoadKRNBlock(stream, block, into, limits, ticket);
    } catch (const EStreamDataLimit&) {
      throw;
    } catch (const EStreamDataPeerGone&) {
      throw;
    } catch (const EStreamDataBudget&) {
      // A budget refusal while loading also makes the buffer be read and dropped before the error
      // is rethrown.
      failure = std::current_exception();
      keep = false;
    } catch (...) {
      // Any other load failure keeps the buffer, then is rethrown once the buffer has been read.
      failure = std::current_exception();
    }
  }
  const bool kept = ReadBuffer(stream, into, limits, ticket, keep);
  if (failure) std::rethrow_exception(failure);
  // Reaching here means the budget dropped the block or the buffer with no load failure: the
  // partial content is cleared and a budget error raised.
  if (!kept) {
    into.Clear();
    ticket->Refuse();
  }
}

TDataHeaderType HeaderTypeOf(int64_t ordinal) {
  // Ordinals outside the enum fall back to dhtString; for example, a DataType of 9 loads as a
  // string header.
  return ordinal >= dhtString && ordinal <= dhtDateTime ? TDataHeaderType(ordinal) : dhtString;
}

}  // namespace

// Any protocol other than dpJSON is named KRN.
String DataProtocolName(TDataProtocol protocol) { return protocol == dpJSON ? u"JSON" : u"KRN"; }

TBytes InflateRequestBytes(const uint8_t* packed, size_t size, int64_t limit, const char16_t* limitMessage,
                           TStreamDataTicket* ticket, TquBufferStream* stream) {
  return InflateLimited(packed, size, limit, limitMessage, ticket, stream);
}

// ---- request memory -----------------------------------------------------------------------------

int64_t TStreamDataBudget::Limit() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FLimit;
}

void TStreamDataBudget::SetLimit(int64_t value) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FLimit = value;
  }
  // Waiters are woken after the lock is released, so a raised limit lets blocked Take calls
  // recheck.
  FFreed.notify_all();
}

int64_t TStreamDataBudget::Used() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FUsed;
}

bool TStreamDataBudget::Take(int64_t bytes, uint32_t waitMs) {
  std::unique_lock<std::mutex> guard(FLock);
  const auto fits = [&] { return FUsed + bytes <= FLimit; };
  // Waits at most waitMs for Give or SetLimit to make room, and rechecks the predicate on each
  // wake. With limit 100 and 80 used, Take(30) waits; a Give(20) brings used to 60, and the take
  // then makes it 90. A request larger than the limit never fits.
  if (!fits() && !FFreed.wait_for(guard, std::chrono::milliseconds(waitMs), fits)) return false;
  FUsed += bytes;
  return true;
}

void TStreamDataBudget::Give(int64_t bytes) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FUsed -= bytes;
  }
  FFreed.notify_all();
}

bool TStreamDataTicket::TryGrow(int64_t bytes) {
  // With no budget, or a request of zero or less, this succeeds and charges nothing.
  if (!FBudget || bytes <= 0) return true;
  if (!FBudget->Take(bytes, FWait)) return false;
  FHeld += bytes;
  // FPeak records the most this ticket has held at once.
  FPeak = std::max(FPeak, FHeld);
  return true;
}

void TStreamDataTicket::Grow(int64_t bytes) {
  // Like TryGrow, but raises the budget error instead of returning false.
  if (!TryGrow(bytes)) Refuse();
}

void TStreamDataTicket::Refuse() {
  // What the ticket holds is given back when it goes, after the request's memory is freed.
  throw EStreamDataBudget(Format(msg::SStreamDataBudget, {FBudget ? FBudget->Limit() : 0}));
}

void TStreamDataTicket::Release() {
  // Gives back everything held in one call and zeroes FHeld, so a second Release returns nothing.
  if (FBudget && FHeld > 0) FBudget->Give(FHeld);
  FHeld = 0;
}

// ---- TStreamDataHeader --------------------------------------------------------------------------

void TStreamDataHeader::Assign(const TStreamDataHeader& source) {
  // Copies the stored base64 text as is, without decoding it.
  FGuid = source.FGuid;
  FName = source.FName;
  FData = source.FData;
  FDataSize = source.FDataSize;
  FDataType = source.FDataType;
}

String TStreamDataHeader::GetAsString() const {
  // Data is kept base64-encoded; an empty field gives an empty string without decoding.
  if (FData.empty()) return String();
  return DecodeBase64String(FData);
}

int32_t TStreamDataHeader::GetAsInteger() const {
  // Text that is not an integer gives 0.
  int32_t value = 0;
  return TryStrToInt(GetAsString(), value) ? value : 0;
}

uint32_t TStreamDataHeader::GetAsCardinal() const {
  int64_t value = 0;
  // Parsed as int64 and then cut to 32 bits, so "-1" gives 4294967295.
  return TryStrToInt64(GetAsString(), value) ? static_cast<uint32_t>(value) : 0;
}

bool TStreamDataHeader::GetAsBoolean() const { return tvu::AsBoolean(GetAsString(), false); }

Currency TStreamDataHeader::GetAsCurrency() const {
  Currency value{};
  return TryStrToCurr(GetAsString(), value) ? value : Currency{};
}

double TStreamDataHeader::GetAsDouble() const { return CleanStrToFloat(GetAsString(), 0.0); }

Variant TStreamDataHeader::GetValue() const {
  // Typed headers come back as their Variant kind; dhtString falls through to text.
  switch (FDataType) {
    case dhtInteger: return Variant(GetAsInteger());
    case dhtCardinal: return Variant(GetAsCardinal());
    case dhtBoolean: return Variant(GetAsBoolean());
    case dhtCurrency: return Variant(GetAsCurrency());
    case dhtDouble: return Variant(GetAsDouble());
    case dhtDateTime: return Variant::FromDate(GetAsDateTime());
    case dhtString: break;
  }
  String text = GetAsString();
  // "NULL;" is the marker that RegisterHeader(Variant) writes for a null, so it reads back as
  // Null.
  if (text == u"NULL;") return Variant::Null();
  return Variant(std::move(text));
}

// ---- TStreamDataHeaders -------------------------------------------------------------------------

TStreamDataHeader* TStreamDataHeaders::Store(const String& section, const String& name, const String& text,
                                             TDataHeaderType type) {
  // ForceHeader reuses a header with the same section and name (compared case-insensitively), so
  // registering twice overwrites the value and type.
  TStreamDataHeader* header = ForceHeader(section, name);
  header->SetData(EncodeBase64String(text));
  header->SetDataType(type);
  return header;
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const String& section, const String& name,
                                                      const String& value) {
  return Store(section, name, value, dhtString);
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const String& section, const String& name,
                                                      const Char* value) {
  // A null pointer is stored as empty text.
  return Store(section, name, value ? String(value) : String(), dhtString);
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const String& section, const String& name,
                                                      int32_t value) {
  return Store(section, name, IntToStr(value), dhtInteger);
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const String& section, const String& name,
                                                      uint32_t value) {
  return Store(section, name, UIntToStr(value), dhtCardinal);
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const String& section, const String& name, bool value) {
  return Store(section, name, value ? u"True" : u"False", dhtBoolean);
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const String& section, const String& name,
                                                      Currency value) {
  return Store(section, name, CurrToStr(value), dhtCurrency);
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const String& section, const String& name,
                                                      double value) {
  return Store(section, name, FloatToStr(value), dhtDouble);
}

TStreamDataHeader* TStreamDataHeaders::RegisterDateTimeHeader(const String& section, const String& name,
                                                              TDateTime value) {
  // The date is stored as the text of its floating-point value and typed dhtDateTime.
  return Store(section, name, FloatToStr(value), dhtDateTime);
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const String& section, const String& name,
                                                      const Variant& value) {
  // Picks the stored type from the Variant's kind; kinds that break out of the switch are stored
  // as text.
  switch (VarKindOf(value)) {
    case vkNull: return Store(section, name, u"NULL;", dhtString);
    case vkInteger:
      if (value.VarType() == varUInt64) break;  // an unsigned 64-bit value goes as text
      return Store(section, name, VarToStr(value), dhtInteger);
    case vkFloat: return Store(section, name, FloatToStr(value.AsDouble()), dhtDouble);
    case vkCurrency: return Store(section, name, CurrToStr(value.AsCurrency()), dhtCurrency);
    case vkDate: return Store(section, name, FloatToStr(value.AsDouble()), dhtDateTime);
    case vkBoolean: return Store(section, name, VarToStr(value), dhtBoolean);
    case vkBytes:  // no text: raises, not an empty header
      RaiseVarFailure(vfTypeCast, value.VarType(), varUString);
    case vkEmpty:
    case vkString:
    case vkInterface: break;
  }
  String text;
  // A value that will not convert to text is stored as an empty dhtString.
  if (!value.TryAsString(text)) text.clear();
  return Store(section, name, text, dhtString);
}

TStreamDataHeader* TStreamDataHeaders::RegisterHeader(const TStreamDataHeader& header) {
  // Only the decoded text is carried over: the copy is always dhtString, and DataSize is not
  // copied.
  return Store(header.Guid(), header.Name(), header.GetAsString(), dhtString);
}

TStreamDataHeader* TStreamDataHeaders::FindHeader(StringView section, StringView name) const {
  // Linear search, case-insensitive on both keys; the first match wins.
  for (int32_t i = 0; i < Count(); ++i) {
    TStreamDataHeader* header = GetItem(i);
    if (SameText(header->Guid(), section) && SameText(header->Name(), name)) return header;
  }
  return nullptr;
}

TStreamDataHeader* TStreamDataHeaders::ForceHeader(const String& section, const String& name) {
  if (TStreamDataHeader* header = FindHeader(section, name)) return header;
  Owned<TStreamDataHeader> header = New<TStreamDataHeader>();
  header->SetGuid(section);
  header->SetName(name);
  TStreamDataHeader* view = header.get();
  // The list takes ownership; the returned raw pointer stays valid as long as the list keeps the
  // item.
  Add(Owned<TKRNItem>(std::move(header)));
  return view;
}

String TStreamDataHeaders::GetAsString(StringView section, StringView name) const {
  // A missing header reads as the type's empty value; each of these getters works the same way.
  const TStreamDataHeader* header = FindHeader(section, name);
  return header ? header->GetAsString() : String();
}

int32_t TStreamDataHeaders::GetAsInteger(StringView section, StringView name) const {
  const TStreamDataHeader* header = FindHeader(section, name);
  return header ? header->GetAsInteger() : 0;
}

uint32_t TStreamDataHeaders::GetAsCardinal(StringView section, StringView name) const {
  const TStreamDataHeader* header = FindHeader(section, name);
  return header ? header->GetAsCardinal() : 0;
}

bool TStreamDataHeaders::GetAsBoolean(StringView section, StringView name) const {
  const TStreamDataHeader* header = FindHeader(section, name);
  return header ? header->GetAsBoolean() : false;
}

Currency TStreamDataHeaders::GetAsCurrency(StringView section, StringView name) const {
  const TStreamDataHeader* header = FindHeader(section, name);
  return header ? header->GetAsCurrency() : Currency{};
}

double TStreamDataHeaders::GetAsDouble(StringView section, StringView name) const {
  const TStreamDataHeader* header = FindHeader(section, name);
  return header ? header->GetAsDouble() : 0.0;
}

TDateTime TStreamDataHeaders::GetAsDateTime(StringView section, StringView name) const {
  const TStreamDataHeader* header = FindHeader(section, name);
  return header ? header->GetAsDateTime() : 0.0;
}

TStreamDataHeader* TStreamDataHeaders::SysError(const String& message) {
  // Recorded under System/Error, then DoSysError lets a subclass react; TStreamData sets its name
  // to "Error".
  TStreamDataHeader* header = RegisterHeader(kSystem, u"Error", message);
  DoSysError(message);
  return header;
}

TStreamDataHeader* TStreamDataHeaders::SysError(const String& format, std::initializer_list<FormatArg> args) {
  return SysError(Format(format, args));
}

TStreamDataHeader* TStreamDataHeaders::SysWarning(const String& name, const String& text) {
  // Warnings go into a section named "Warning", keyed by the given name.
  return RegisterHeader(u"Warning", name, text);
}

Owned<TJSONObject> TStreamDataHeaders::MakeJSON() {
  Owned<TJSONObject> document = New<TJSONObject>();
  Owned<TJSONArray> items = New<TJSONArray>();
  for (int32_t i = 0; i < Count(); ++i) {
    const TStreamDataHeader* header = GetItem(i);
    Owned<TJSONObject> item = New<TJSONObject>();
    item->AddPair(u"Guid", header->Guid());
    item->AddPair(u"Name", header->Name());
    // The JSON carries the decoded text, not the stored base64.
    item->AddPair(u"Data", header->GetAsString());
    item->AddPair(u"DataSize", header->DataSize());
    item->AddPair(u"DataType", int32_t(header->DataType()));
    items->Add(Owned<TJSONValue>(std::move(item)));
  }
  document->AddPair(u"Items", Owned<TJSONValue>(std::move(items)));
  // Called after Items is added, so a subclass's fields sit beside the header list.
  DoMakeJSON(*document);
  return document;
}

void TStreamDataHeaders::LoadJSON(const uint8_t* bytes, int64_t count) {
  const Owned<TJSONValue> value = ParseDocument(bytes, count);
  if (!value) return;
  // A document that is not an object raises the cast error; an Items entry that is missing or not
  // an array just loads no headers.
  auto* document = dynamic_cast<TJSONObject*>(value.get());
  if (!document) throw EInvalidCast(msg::SInvalidCast);
  if (const auto* items = dynamic_cast<const TJSONArray*>(document->GetValue(u"Items"))) {
    for (int32_t i = 0; i < items->Count(); ++i) {
      const TJSONValue* item = items->Items(i);
      Owned<TStreamDataHeader> header = New<TStreamDataHeader>();
      header->SetGuid(item->GetValue<String>(u"Guid", String()));
      header->SetName(item->GetValue<String>(u"Name", String()));
      // The JSON holds plain text, so it is encoded back to base64 to match the stored form.
      header->SetData(EncodeBase64String(item->GetValue<String>(u"Data", String())));
      header->SetDataSize(item->GetValue<int32_t>(u"DataSize", 0));
      header->SetDataType(HeaderTypeOf(item->GetValue<int64_t>(u"DataType", 0)));
      // Added, not merged: if a header with the same section and name already exists, FindHeader
      // keeps returning the earlier one.
      Add(Owned<TKRNItem>(std::move(header)));
    }
  }
  DoLoadJSON(*document);
}

Owned<TKRNItem> TStreamDataHeaders::DoCreateItem(StringView className, StringView /*name*/) {
  // Only the TStreamDataHeader class name (any case) creates an item; any other name yields null.
  if (!SameText(className, u"TStreamDataHeader")) return nullptr;
  return New<TStreamDataHeader>();
}

// ---- TStreamData --------------------------------------------------------------------------------

void TStreamData::AfterConstruction() {
  TStreamDataHeaders::AfterConstruction();
  // Each new TStreamData starts with the System Version and Compressed headers, before the
  // subclass adds its own.
  RegisterHeader(kSystem, u"Version", u"1.0.0.1");
  RegisterHeader(kSystem, u"Compressed", u"False");
  DoDefaultHeaders();
}

void TStreamData::Clear() {
  // Removes every header, including the System defaults registered at construction.
  TStreamDataHeaders::Clear();
  FName.clear();
  FData.clear();
  FBuffer.Clear();
}

bool TStreamData::IsOK() const { return SameText(FName, u"OK"); }

Owned<TStreamDataHeaders> TStreamData::EnumHeaders(StringView section) const {
  Owned<TStreamDataHeaders> list = New<TStreamDataHeaders>();
  EnumHeaders(section, *list);
  return list;
}

void TStreamData::EnumHeaders(StringView section, TStreamDataHeaders& list) const {
  // The list is cleared first and gets copies, so changing it never touches these headers.
  list.Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    const TStreamDataHeader* header = GetItem(i);
    if (!SameText(header->Guid(), section)) continue;
    Owned<TStreamDataHeader> copy = New<TStreamDataHeader>();
    copy->Assign(*header);
    list.Add(Owned<TKRNItem>(std::move(copy)));
  }
}

void TStreamData::RegisterHeaders(const TStreamDataHeaders& list) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TStreamDataHeader* header = list.GetItem(i);
    // An existing header with the same section and name is overwritten in full; others are added.
    ForceHeader(header->Guid(), header->Name())->Assign(*header);
  }
}

void TStreamData::DoSysError(const String& /*message*/) { FName = u"Error"; }

void TStreamData::DoMakeJSON(TJSONObject& document) {
  document.AddPair(u"Name", FName);
  // The buffer is written as base64, and only when it is not empty.
  if (FBuffer.Count() > 0) document.AddPair(u"Buffer", FBuffer.AsBase64());
}

void TStreamData::DoLoadJSON(TJSONObject& document) {
  // Name and Buffer are read only when present as strings; otherwise the current values stay.
  if (const auto* name = dynamic_cast<const TJSONString*>(document.GetValue(u"Name"))) FName = name->Value();
  if (const auto* buffer = dynamic_cast<const TJSONString*>(document.GetValue(u"Buffer")))
    FBuffer.SetAsBase64(buffer->Text());
}

// ---- ThuxClientSocketStream ---------------------------------------------------------------------

ThuxClientSocketStream::ThuxClientSocketStream(const String& address, const String& port)
    : TquClientSocket(address, port, TqusoOptions{soWaitBeforeRead, soCloseTimeout}) {
  ReadTimeout = 120000;
}

// ---- TStreamDataWriter --------------------------------------------------------------------------

TStreamDataWriter::TStreamDataWriter(TquBufferStream* stream, TDataProtocol protocol)
    : FStream(stream), FProtocol(protocol) {}

TStreamDataWriter::TStreamDataWriter(Owned<TquBufferStream> stream, TDataProtocol protocol)
    : FStream(stream.get()), FOwnedStream(std::move(stream)), FProtocol(protocol) {}

void TStreamDataWriter::AfterConstruction() {
  TStreamData::AfterConstruction();
  FResponse = New<TStreamData>();
}

void TStreamDataWriter::BeforeDestruction() noexcept {
  // The response goes before the owned stream, and both go before the base is torn down.
  FResponse.reset();
  FOwnedStream.reset();
  TStreamData::BeforeDestruction();
}

void TStreamDataWriter::SetPassword(const String& value) {
  // Semicolons and line breaks are refused because the password is formatted into the request
  // line.
  if (value.find_first_of(u";\r\n") != String::npos) throw EStreamDataError(msg::SStreamDataBadPassword);
  FPassword = value;
}

std::string TStreamDataWriter::FormatSize(int64_t count) {
  std::string text = std::to_string(count);
  // Over ten digits cannot fit the field; 12345 becomes "12345" followed by five spaces.
  if (text.size() > size_t(kSizeFieldLength))
    throw EStreamDataError(
        Format(msg::SStreamDataBlockLimit, {String(u"Block"), count, int64_t(9999999999)}));
  text.resize(kSizeFieldLength, ' ');
  return text;
}

std::string TStreamDataWriter::BodyBytes(TStreamData& data, TDataProtocol protocol) {
  std::string body;
  if (protocol == dpJSON) {
    const std::string document = data.MakeJSON()->ToJSONUtf8();
    body.reserve(kSizeFieldLength + document.size());
    body += FormatSize(int64_t(document.size()));
    body += document;
    return body;
  }
  // The header block is the KRN text in UTF-16LE, deflated with the per-thread stream.
  const TBytes text = StringToUtf16LE(data.SaveToString());
  const TBytes packed = DeflateBlock(text);
  const TzelBuffer& buffer = data.Buffer();
  body.reserve(2 * kSizeFieldLength + packed.size() + size_t(buffer.Count()));
  body += FormatSize(int64_t(packed.size()));
  body.append(reinterpret_cast<const char*>(packed.data()), packed.size());
  // The buffer's size field is always written, even as a padded "0" when the buffer is empty.
  body += FormatSize(buffer.Count());
  if (buffer.Count() > 0) body.append(reinterpret_cast<const char*>(buffer.SOB()), size_t(buffer.Count()));
  return body;
}

void TStreamDataWriter::ReadBody(TquBufferStream& stream, TDataProtocol protocol, TStreamData& into,
                                 const TStreamDataLimits& limits, TStreamDataTicket* ticket) {
  const int64_t size = ReadSizeField(stream);
  // A header block must exist: a zero, blank or non-numeric size is an error.
  if (size <= 0) throw EStreamDataError(msg::SStreamSizeZero);
  if (size > limits.HeaderBlock) RaiseBlockLimit(u"Header block", size, limits.HeaderBlock);
  TBytes block;
  const bool kept = ReadBlock(stream, size, block, ticket);
  // The pacing side is told the header block has arrived before it is inflated or parsed.
  if (IStreamDataPacing* pacing = PacingOf(&stream)) pacing->HeaderBlockDone();
  // A JSON client also reads the KRN reply of a command that ran: its block is a zlib stream.
  if (protocol == dpKRN || LooksLikeZlib(block)) {
    FinishKRNBody(stream, block, kept, size, into, limits, ticket);
    return;
  }
  if (!kept) ticket->Refuse();
  // Twice the raw size is charged for the parsed document; a 10000-byte block takes 20000 more.
  if (ticket) ticket->Grow(2 * size);  // the parsed document and its items
  // A short block (the connection ended early) is not parsed, which leaves into unchanged.
  if (int64_t(block.size()) == size) into.LoadJSON(block.data(), size);
}

void TStreamDataWriter::Write(const std::string& bytes) {
  if (!FStream) throw EquStreamException(msg::SquStreamNil);
  FStream->Write(bytes.data(), int64_t(bytes.size()));
}

void TStreamDataWriter::WriteData() {
  // The stream's monitor is held for the whole exchange, so writers sharing a stream cannot
  // interleave requests and replies; the scope guard releases it even when the read throws.
  Enter();
  auto leave = OnScopeExit([this]() noexcept { Leave(); });
  std::string request = StringToUtf8(
      Format(msg::SStreamDataRequestLine, {DataProtocolName(FProtocol), String(u"Data"), FPassword}));
  // The request line and body go out in a single Write.
  request += BodyBytes(*this, FProtocol);
  Write(request);
  ReadResponse();
}

void TStreamDataWriter::WriteResponse() { Write(BodyBytes(*this, FProtocol)); }

void TStreamDataWriter::WriteError(const String& message) {
  // Logged, then sent as a reply built from this object's own headers and buffer, with the name
  // set to Error.
  LogToFile(message);
  SetName(u"Error");
  RegisterHeader(kSystem, u"Error", message);
  WriteResponse();
}

void TStreamDataWriter::ReadResponse() {
  if (!FStream) throw EquStreamException(msg::SquStreamNil);
  // The reply is read into FResponse with this writer's protocol, limits and ticket.
  ReadBody(*FStream, FProtocol, *FResponse, FLimits, FTicket);
}

void TStreamDataWriter::Enter() { TMonitor::Enter(FStream); }

void TStreamDataWriter::Leave() { TMonitor::Exit(FStream); }

ThuxClientSocketStream* TStreamDataWriter::ClientStream() const {
  // Null when the stream is not a client socket stream.
  return dynamic_cast<ThuxClientSocketStream*>(FStream);
}

// ---- registration -------------------------------------------------------------------------------

void RegisterhuxStreamData() {
  RegisterEnum<TDataProtocol>(u"TDataProtocol", {u"dpKRN", u"dpJSON"});
  RegisterEnum<TDataHeaderType>(u"TDataHeaderType",
                                {u"dhtString", u"dhtInteger", u"dhtCardinal", u"dhtBoolean", u"dhtCurrency",
                                 u"dhtDouble", u"dhtDateTime"});
  // DataSize and DataType get defaults of 0 and dhtString.
  RegisterClass<TStreamDataHeader, TKRNItem>(u"TStreamDataHeader")
      .Property(u"Guid", &TStreamDataHeader::Guid, &TStreamDataHeader::SetGuid)
      .Property(u"Name", &TStreamDataHeader::Name, &TStreamDataHeader::SetName)
      .Property(u"Data", &TStreamDataHeader::Data, &TStreamDataHeader::SetData)
      .Property(u"DataSize", &TStreamDataHeader::DataSize, &TStreamDataHeader::SetDataSize)
      .Default(0)
      .Property(u"DataType", &TStreamDataHeader::DataType, &TStreamDataHeader::SetDataType)
      .Default(dhtString);
  RegisterClass<TStreamDataHeaders, TKRNItems>(u"TStreamDataHeaders");
  RegisterClass<TStreamData, TStreamDataHeaders>(u"TStreamData")
      .Property(u"Name", &TStreamData::Name, &TStreamData::SetName)
      .Property(u"Data", &TStreamData::Data, &TStreamData::SetData);
  RegisterClass<TStreamDataWriter, TStreamData>(u"TStreamDataWriter");
}

TStreamDataBudget::~TStreamDataBudget() = default;

}  // namespace vantrel
