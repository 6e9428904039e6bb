// The JSON document model over RapidJSON: its SAX reader builds our tree, its writer prints it.
#include "platform/Json.h"

#include <rapidjson/encodings.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <new>

#include "platform/Assert.h"
#include "platform/Sanitizers.h"

#if defined(VANTREL_ASAN)
#include <sanitizer/asan_interface.h>
#define VANTREL_JSON_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VANTREL_JSON_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VANTREL_JSON_POISON(p, n) ((void)(p), (void)(n))
#define VANTREL_JSON_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vantrel {

// ---- the pool -------------------------------------------------------------------------------------------
namespace json_detail {

constexpr size_t kSmallBlock = 4096;  // larger blocks come from the heap

namespace {

constexpr size_t kChunkBytes = 64 * 1024;  // chunks are aligned to their size
constexpr size_t kGrain = 8;

// At the start of every chunk. `Live` is (blocks cut) - (blocks freed), except that the blocks cut
// are added only when the chunk stops being its thread's current chunk; so it reaches 0 exactly
// once, after the chunk is retired and its last block is freed (by whichever comes last).
struct alignas(16) TChunk {
  std::atomic<int64_t> Live{0};
};
constexpr size_t kHeaderBytes = (sizeof(TChunk) + kGrain - 1) / kGrain * kGrain;

// Empty chunks are kept for reuse up to this many (16 MiB): a program that parses and frees
// documents again and again then works in memory it already has instead of taking fresh pages
// from the system each time.
constexpr size_t kCachedChunks = 256;

struct TChunkCache {
  std::mutex Lock;
  std::vector<void*> Free;
};

std::atomic<int64_t> gChunksInUse{0};

TChunkCache& ChunkCache() {
  static TChunkCache* cache = new TChunkCache();  // never destroyed: threads may free at exit
  return *cache;
}

void FreeChunk(TChunk* chunk) {
  gChunksInUse.fetch_sub(1, std::memory_order_relaxed);
  chunk->~TChunk();
  VANTREL_JSON_POISON(chunk, kChunkBytes);
  TChunkCache& cache = ChunkCache();
  {
    std::lock_guard<std::mutex> guard(cache.Lock);
    if (cache.Free.size() < kCachedChunks) {
      cache.Free.push_back(chunk);
      return;
    }
  }
  VANTREL_JSON_UNPOISON(chunk, kChunkBytes);
  std::free(chunk);
}

void* NewChunkMemory() {
  void* memory = nullptr;
  TChunkCache& cache = ChunkCache();
  {
    std::lock_guard<std::mutex> guard(cache.Lock);
    if (cache.Free.capacity() < kCachedChunks) cache.Free.reserve(kCachedChunks);
    if (!cache.Free.empty()) {
      memory = cache.Free.back();
      cache.Free.pop_back();
      VANTREL_JSON_UNPOISON(memory, kHeaderBytes);
    }
  }
  if (memory == nullptr) memory = std::aligned_alloc(kChunkBytes, kChunkBytes);
  if (memory == nullptr) throw std::bad_alloc();
  gChunksInUse.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

// Takes `count` blocks off a chunk's count, releasing the chunk when that was the last of them.
void Release(TChunk* chunk, int64_t count) {
  if (chunk->Live.fetch_sub(count, std::memory_order_acq_rel) == count) FreeChunk(chunk);
}

// Per thread: the chunk blocks are cut from, and the frees not yet taken off the count of the
// chunk freed into last. A tree is freed in about the order it was built, so most frees only
// add to that tally; the atomic operation comes once per run of frees in one chunk. While frees
// are held back the chunk's count stays above their number, so no other thread can release it
// under them.
struct TThreadChunk {
  char* Next = nullptr;
  char* End = nullptr;
  TChunk* Chunk = nullptr;
  int64_t Cut = 0;
  TChunk* Freeing = nullptr;
  int64_t Freed = 0;
  bool Dead = false;  // the thread's storage is being torn down: frees go straight to the chunk

  void Retire() {
    if (Chunk == nullptr) return;
    if (Chunk->Live.fetch_add(Cut, std::memory_order_acq_rel) + Cut == 0) FreeChunk(Chunk);
    Chunk = nullptr;
    Next = End = nullptr;
    Cut = 0;
  }
  void Flush() {
    if (Freeing == nullptr) return;
    TChunk* chunk = Freeing;
    const int64_t count = Freed;
    Freeing = nullptr;
    Freed = 0;
    Release(chunk, count);
  }
  void Renew() {
    Flush();
    Retire();
    void* memory = NewChunkMemory();
    Chunk = new (memory) TChunk();
    Next = static_cast<char*>(memory) + kHeaderBytes;
    End = static_cast<char*>(memory) + kChunkBytes;
    VANTREL_JSON_POISON(Next, kChunkBytes - kHeaderBytes);
  }
  ~TThreadChunk() {
    Flush();
    Retire();
    Dead = true;
  }
};

thread_local TThreadChunk tChunk;

inline size_t Rounded(size_t bytes) { return bytes == 0 ? kGrain : (bytes + kGrain - 1) & ~(kGrain - 1); }

}  // namespace

int64_t ChunksInUse() { return gChunksInUse.load(std::memory_order_relaxed); }

void* Allocate(size_t bytes) {
  bytes = Rounded(bytes);
  if (bytes > kSmallBlock) return ::operator new(bytes);
  TThreadChunk& t = tChunk;
  if (static_cast<size_t>(t.End - t.Next) < bytes) t.Renew();
  char* block = t.Next;
  t.Next += bytes;
  ++t.Cut;
  VANTREL_JSON_UNPOISON(block, bytes);
  return block;
}

void Free(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  bytes = Rounded(bytes);
  if (bytes > kSmallBlock) {
    ::operator delete(block);
    return;
  }
  VANTREL_JSON_POISON(block, bytes);
  auto* chunk = reinterpret_cast<TChunk*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t(kChunkBytes) - 1));
  TThreadChunk& t = tChunk;
  if (t.Dead) {
    Release(chunk, 1);
    return;
  }
  if (chunk != t.Freeing) {
    t.Flush();
    t.Freeing = chunk;
  }
  ++t.Freed;
}

Text::Text(StringView s) {
  if (s.empty()) return;
  char16_t* data = nullptr;
  *this = Make(s.size(), data);
  std::memcpy(data, s.data(), s.size() * sizeof(char16_t));
}

Text Text::Make(size_t length, char16_t*& data, void* at) {
  Text t;
  if (length == 0) {
    data = nullptr;
    return t;
  }
  if (length > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  char* block = static_cast<char*>(at != nullptr ? at : Allocate(BlockBytes(length)));
  const auto length32 = static_cast<uint32_t>(length);
  std::memcpy(block, &length32, sizeof length32);
  data = reinterpret_cast<char16_t*>(block + sizeof length32);
  data[length] = 0;
  t.FBlock = reinterpret_cast<uintptr_t>(block) | (at != nullptr ? 1 : 0);
  return t;
}

void Text::Shrink(size_t length) {
  if (FBlock == 0 || length >= View().size()) return;
  char* block = reinterpret_cast<char*>(FBlock & ~uintptr_t(1));
  const auto length32 = static_cast<uint32_t>(length);
  std::memcpy(block, &length32, sizeof length32);
  reinterpret_cast<char16_t*>(block + sizeof length32)[length] = 0;
}

}  // namespace json_detail

using TPairs = std::vector<TJSONPair, json_detail::PoolAllocator<TJSONPair>>;
using TItems = std::vector<Owned<TJSONValue>, json_detail::PoolAllocator<Owned<TJSONValue>>>;

namespace {

// Input over a counted buffer: a NUL past the end tells the reader the input is over, so reading
// never leaves the buffer whatever the input holds.
template <class CharT>
class TJSONInput {
 public:
  typedef CharT Ch;
  TJSONInput(const Ch* data, size_t size) : FBegin(data), FCur(data), FEnd(data + size) {}
  Ch Peek() const { return FCur == FEnd ? Ch(0) : *FCur; }
  Ch Take() { return FCur == FEnd ? Ch(0) : *FCur++; }
  size_t Tell() const { return static_cast<size_t>(FCur - FBegin); }
  // Writing is never used (no in-place parsing).
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

 private:
  const Ch* FBegin;
  const Ch* FCur;
  const Ch* FEnd;
};

// UTF-16 source for the UTF-8 writer: a lone surrogate becomes U+FFFD instead of failing the
// write (the reader of the string stream stops at the terminating NUL, which is never a
// surrogate, so nothing is read past the text).
struct TLenientUTF16 : rapidjson::UTF16<char16_t> {
  template <class InputStream>
  static bool Decode(InputStream& is, unsigned* codepoint) {
    const unsigned c = static_cast<unsigned>(is.Take());
    if (c < 0xD800 || c > 0xDFFF) {
      *codepoint = c;
    } else if (c <= 0xDBFF && static_cast<unsigned>(is.Peek()) >= 0xDC00 &&
               static_cast<unsigned>(is.Peek()) <= 0xDFFF) {
      *codepoint = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(is.Take()) - 0xDC00);
    } else {
      *codepoint = 0xFFFD;
    }
    return true;
  }
};

// Fills "%s"/"%d" placeholders of a message pattern in order.
String FillIn(StringView pattern, std::initializer_list<String> args) {
  String out;
  auto arg = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && (pattern[i + 1] == u's' || pattern[i + 1] == u'd') &&
        arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string Narrow(StringView ascii) {
  std::string s(ascii.size(), '\0');
  for (size_t i = 0; i < ascii.size(); ++i) s[i] = ascii[i] < 0x80 ? static_cast<char>(ascii[i]) : '?';
  return s;
}

[[noreturn]] void RaiseIndex() { throw EArgumentOutOfRangeException(msg::SArgumentOutOfRange); }

Owned<TJSONValue> Required(Owned<TJSONValue> value) {
  if (!value) throw EArgumentException(msg::SJSONNoValue);
  return value;
}

bool IsIntegerText(const std::string& s) { return s.find_first_of(".eE") == std::string::npos; }

// The value of a JSON number text. A text beyond the double range gives an infinity, one below
// the smallest double gives zero (with its sign).
double TextToDouble(const std::string& s) {
  double d = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc::result_out_of_range) return d;
  // Decimal magnitude: position of the first significant digit plus the exponent.
  const bool negative = !s.empty() && s[0] == '-';
  long magnitude = 0;
  size_t i = negative ? 1 : 0;
  size_t intDigits = 0;
  bool significant = false;
  long leadingFracZeros = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (significant || s[i] != '0') {
      significant = true;
      ++intDigits;
    }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (!significant && s[i] == '0')
        ++leadingFracZeros;
      else
        significant = true;
    }
  }
  magnitude = intDigits > 0 ? static_cast<long>(intDigits) - 1 : -(leadingFracZeros + 1);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) magnitude += std::strtol(s.c_str() + i + 1, nullptr, 10);
  const double big = std::numeric_limits<double>::infinity();
  return magnitude >= 0 ? (negative ? -big : big) : (negative ? -0.0 : 0.0);
}

}  // namespace

// ---- name index of large objects ------------------------------------------------------------------
// Open addressing over pair positions (position + 1; 0 is a free slot). Only the first pair of a
// name is entered, so a look-up finds the first.
struct TJSONNameIndex {
  std::vector<uint32_t> Slots;

  static size_t Hash(StringView name) { return std::hash<StringView>()(name); }

  int32_t Find(const TPairs& pairs, StringView name) const {
    const size_t mask = Slots.size() - 1;
    for (size_t i = Hash(name) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = Slots[i];
      if (slot == 0) return -1;
      if (pairs[slot - 1].Name() == name) return static_cast<int32_t>(slot - 1);
    }
  }

  // Enters pair `pos` unless a pair of the same name is already there.
  void Enter(const TPairs& pairs, size_t pos) {
    const size_t mask = Slots.size() - 1;
    const StringView name = pairs[pos].Name();
    for (size_t i = Hash(name) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = Slots[i];
      if (slot == 0) {
        Slots[i] = static_cast<uint32_t>(pos + 1);
        return;
      }
      if (pairs[slot - 1].Name() == name) return;
    }
  }

  void Build(const TPairs& pairs) {
    size_t capacity = 32;
    while (capacity < pairs.size() * 2) capacity *= 2;
    Slots.assign(capacity, 0);
    for (size_t i = 0; i < pairs.size(); ++i) Enter(pairs, i);
  }
};

namespace {
// Objects up to this many pairs are searched linearly.
constexpr size_t kIndexThreshold = 16;
}  // namespace

// ---- the reader's handler: SAX events to values -----------------------------------------------------
// The reader hands over UTF-8 that it has checked (kParseValidateEncodingFlag); it is widened to
// UTF-16 here. (RapidJSON 1.1 garbles the text of numbers when its reader itself produces UTF-16,
// so the reader stays on UTF-8 throughout.)
class TJSONReaderHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TJSONReaderHandler> {
 public:
  using Size = rapidjson::SizeType;

  Owned<TJSONValue> Root;
  bool TooDeep = false;

  bool Null() { return Put(Owned<TJSONValue>(new TJSONNull())); }
  bool Bool(bool b) { return Put(Owned<TJSONValue>(new TJSONBool(b))); }
  bool RawNumber(const char* s, Size n, bool) {
    const size_t bytes = sizeof(TJSONNumber) + json_detail::Text::BlockBytes(n);
    if (bytes > json_detail::kSmallBlock)
      return Put(Owned<TJSONValue>(new TJSONNumber(TJSONNumber::FromParser{}, Widen(s, n, nullptr))));
    // The node and its text in one block.
    char* block = static_cast<char*>(json_detail::Allocate(bytes));
    return Put(Owned<TJSONValue>(
        ::new (block) TJSONNumber(TJSONNumber::FromParser{}, Widen(s, n, block + sizeof(TJSONNumber)))));
  }
  bool String(const char* s, Size n, bool) {
    // n bytes of UTF-8 never make more than n code units.
    const size_t bytes = sizeof(TJSONString) + json_detail::Text::BlockBytes(n);
    if (bytes > json_detail::kSmallBlock)
      return Put(Owned<TJSONValue>(new TJSONString(Widen(s, n, nullptr), 0)));
    char* block = static_cast<char*>(json_detail::Allocate(bytes));
    return Put(Owned<TJSONValue>(::new (block) TJSONString(Widen(s, n, block + sizeof(TJSONString)), 0)));
  }
  bool Key(const char* s, Size n, bool) {
    TJSONPair pair(Widen(s, n, nullptr), nullptr);
    FPairs.push_back(std::move(pair));
    return true;
  }
  bool StartObject() { return Open(Owned<TJSONValue>(new TJSONObject())); }
  bool EndObject(Size) {
    const Frame f = FStack.back();
    FStack.pop_back();
    auto* object = static_cast<TJSONObject*>(f.Container);
    object->FPairs.assign(std::make_move_iterator(FPairs.begin() + static_cast<ptrdiff_t>(f.Base)),
                          std::make_move_iterator(FPairs.end()));
    FPairs.erase(FPairs.begin() + static_cast<ptrdiff_t>(f.Base), FPairs.end());
    if (object->FPairs.size() > kIndexThreshold) object->RebuildIndex();
    return true;
  }
  bool StartArray() { return Open(Owned<TJSONValue>(new TJSONArray())); }
  bool EndArray(Size) {
    const Frame f = FStack.back();
    FStack.pop_back();
    auto* array = static_cast<TJSONArray*>(f.Container);
    array->FItems.assign(std::make_move_iterator(FItems.begin() + static_cast<ptrdiff_t>(f.Base)),
                         std::make_move_iterator(FItems.end()));
    FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(f.Base), FItems.end());
    return true;
  }

  // Code units of checked UTF-8: one per sequence, two for those beyond U+FFFF.
  static size_t Units(const char* s, size_t n) {
    size_t units = 0;
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      units += (b & 0xC0) != 0x80 ? (b >= 0xF0 ? 2 : 1) : 0;
    }
    return units;
  }

  // Checked UTF-8 to UTF-16, in a block of its own or at `at` (room for n code units there).
  static json_detail::Text Widen(const char* s, size_t n, char* at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    char16_t* d = nullptr;
    // A large block of its own must have its exact size (the size decides where it is freed).
    if (at == nullptr && json_detail::Text::BlockBytes(n) > json_detail::kSmallBlock) {
      const size_t units = Units(s, n);
      json_detail::Text text = json_detail::Text::Make(units, d);
      const size_t written = Decode(p, n, d);
      VANTREL_ASSERT(written == units);  // the block was made for exactly that many
      return text;
    }
    json_detail::Text text = json_detail::Text::Make(n, d, at);
    // Widen as if ASCII, noting any byte with the high bit; decode properly when one was seen.
    unsigned seen = 0;
    for (size_t i = 0; i < n; ++i) {
      seen |= p[i];
      d[i] = p[i];
    }
    if (seen >= 0x80) {
      const size_t written = Decode(p, n, d);
      VANTREL_ASSERT(written <= n);  // n bytes of UTF-8 never make more than n code units
      text.Shrink(written);
    }
    return text;
  }

  // Decodes n bytes of checked UTF-8; gives the number of code units written.
  static size_t Decode(const unsigned char* p, size_t n, char16_t* out) {
    char16_t* d = out;
    const unsigned char* end = p + n;
    while (p < end) {
      const unsigned c = *p;
      if (c < 0x80) {
        *d++ = static_cast<char16_t>(c);
        ++p;
      } else if (c < 0xE0) {
        *d++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
      } else if (c < 0xF0) {
        *d++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += 3;
      } else {
        const unsigned cp =
            (((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)) - 0x10000;
        *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        p += 4;
      }
    }
    return static_cast<size_t>(d - out);
  }

 private:
  struct Frame {
    TJSONValue* Container;
    size_t Base;  // where its members start on the pair or item stack
    bool IsArray;
  };

  // Members and elements gather on these stacks until their container closes, so each container
  // gets its storage in one piece.
  std::vector<Frame> FStack;
  std::vector<TJSONPair> FPairs;
  std::vector<Owned<TJSONValue>> FItems;

  bool Put(Owned<TJSONValue> v) {
    if (FStack.empty())
      Root = std::move(v);
    else if (FStack.back().IsArray)
      FItems.push_back(std::move(v));
    else
      FPairs.back().FValue = std::move(v);
    return true;
  }

  bool Open(Owned<TJSONValue> container) {
    if (FStack.size() >= static_cast<size_t>(JSONMaxDepth)) {
      TooDeep = true;
      return false;
    }
    TJSONValue* raw = container.get();
    Put(std::move(container));
    const bool isArray = raw->Kind() == jvkArray;
    FStack.push_back({raw, isArray ? FItems.size() : FPairs.size(), isArray});
    return true;
  }
};

}  // namespace vantrel

namespace rapidjson {
template <class CharT>
struct StreamTraits<vantrel::TJSONInput<CharT>> {
  enum { copyOptimization = 1 };
};
}  // namespace rapidjson

namespace vantrel {

namespace {

constexpr unsigned kParseFlags =
    rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;

struct TParseOutcome {
  Owned<TJSONValue> Value;
  String Reason;      // empty on success
  size_t Offset = 0;  // byte offset of the fault
};

TParseOutcome ParseUtf8(const char* data, size_t size) {
  TParseOutcome outcome;
  TJSONReaderHandler handler;
  TJSONInput<char> input(data, size);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(input, handler);
  if (result.IsError()) {
    outcome.Offset = std::min(result.Offset(), size);
    outcome.Reason = handler.TooDeep ? String(msg::SJSONNestingTooDeep)
                                     : Latin1ToString(rapidjson::GetParseError_En(result.Code()));
    if (outcome.Reason.back() == u'.') outcome.Reason.pop_back();
  } else if (input.Tell() != size) {
    // A NUL character ended the reading before the end of the input.
    outcome.Offset = input.Tell();
    outcome.Reason =
        Latin1ToString(rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular));
    outcome.Reason.pop_back();
  } else {
    outcome.Value = std::move(handler.Root);
  }
  return outcome;
}

// Raises the parse error at `offset` units into `data`.
template <class CharT>
[[noreturn]] void RaiseParseError(const String& reason, const CharT* data, size_t offset) {
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset; ++i)
    if (data[i] == CharT('\n')) {
      ++line;
      lineStart = i + 1;
    }
  throw EJSONParseException(FillIn(
      msg::SJSONParseError, {reason, UIntToStr(line), UIntToStr(offset - lineStart + 1), UIntToStr(offset)}));
}

// ---- writing --------------------------------------------------------------------------------------
template <class Writer>
void WriteValue(Writer& w, const TJSONValue& v);

}  // namespace

class TJSONWriterAccess {
 public:
  static const TPairs& Pairs(const TJSONObject& o) { return o.FPairs; }
  static const TItems& Items(const TJSONArray& a) { return a.FItems; }
};

namespace {

template <class Writer>
void WriteValue(Writer& w, const TJSONValue& v) {
  switch (v.Kind()) {
    case jvkNull: w.Null(); break;
    case jvkBool: w.Bool(static_cast<const TJSONBool&>(v).AsBoolean()); break;
    case jvkNumber: {
      const StringView text = static_cast<const TJSONNumber&>(v).Text();
      w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
      break;
    }
    case jvkString: {
      const StringView text = static_cast<const TJSONString&>(v).Text();
      w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
      break;
    }
    case jvkObject:
      w.StartObject();
      for (const TJSONPair& p : TJSONWriterAccess::Pairs(static_cast<const TJSONObject&>(v))) {
        w.Key(p.Name().data(), static_cast<rapidjson::SizeType>(p.Name().size()));
        WriteValue(w, *p.JsonValue());
      }
      w.EndObject();
      break;
    case jvkArray:
      w.StartArray();
      for (const auto& item : TJSONWriterAccess::Items(static_cast<const TJSONArray&>(v)))
        WriteValue(w, *item);
      w.EndArray();
      break;
  }
}

}  // namespace

// ---- TJSONValue ---------------------------------------------------------------------------------------

String TJSONValue::ToJSON() const {
  using Buffer = rapidjson::GenericStringBuffer<rapidjson::UTF16<char16_t>>;
  Buffer buffer;
  rapidjson::Writer<Buffer, rapidjson::UTF16<char16_t>, rapidjson::UTF16<char16_t>> writer(buffer);
  WriteValue(writer, *this);
  return String(buffer.GetString(), buffer.GetSize() / sizeof(char16_t));
}

std::string TJSONValue::ToJSONUtf8() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, TLenientUTF16, rapidjson::UTF8<>> writer(buffer);
  WriteValue(writer, *this);
  return std::string(buffer.GetString(), buffer.GetSize());
}

TJSONValue* TJSONValue::FindValue(StringView path) const {
  const TJSONValue* current = this;
  size_t i = 0;
  const size_t n = path.size();
  bool first = true;
  while (i < n) {
    if (!first && path[i] == u'.') {
      ++i;
      if (i >= n || path[i] == u'.' || path[i] == u'[') return nullptr;  // "a." "a..b" "a.[0]"
    }
    first = false;
    if (path[i] == u'[') {
      ++i;
      if (i >= n) return nullptr;
      if (path[i] == u'\'' || path[i] == u'"') {
        const Char quote = path[i];
        const size_t close = path.find(quote, i + 1);
        if (close == StringView::npos || close + 1 >= n || path[close + 1] != u']') return nullptr;
        if (current->Kind() != jvkObject) return nullptr;
        current = static_cast<const TJSONObject*>(current)->GetValue(path.substr(i + 1, close - i - 1));
        i = close + 2;
      } else {
        uint64_t index = 0;
        const size_t start = i;
        while (i < n && path[i] >= u'0' && path[i] <= u'9') {
          index = index * 10 + (path[i] - u'0');
          if (index > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return nullptr;
          ++i;
        }
        if (i == start || i >= n || path[i] != u']') return nullptr;
        ++i;
        if (current->Kind() != jvkArray) return nullptr;
        const auto* array = static_cast<const TJSONArray*>(current);
        if (static_cast<int64_t>(index) >= array->Count()) return nullptr;
        current = TJSONWriterAccess::Items(*array)[index].get();
      }
    } else {
      size_t end = i;
      while (end < n && path[end] != u'.' && path[end] != u'[') ++end;
      if (end == i) return nullptr;  // ".a"
      if (current->Kind() != jvkObject) return nullptr;
      current = static_cast<const TJSONObject*>(current)->GetValue(path.substr(i, end - i));
      i = end;
    }
    if (current == nullptr) return nullptr;
  }
  return const_cast<TJSONValue*>(current);
}

bool TJSONValue::Convert(const TJSONValue& v, bool& out) {
  switch (v.Kind()) {
    case jvkBool: out = static_cast<const TJSONBool&>(v).AsBoolean(); return true;
    case jvkNumber: out = static_cast<const TJSONNumber&>(v).AsDouble() != 0; return true;
    case jvkString: return TryStrToBool(static_cast<const TJSONString&>(v).Text(), out);
    default: return false;
  }
}

bool TJSONValue::Convert(const TJSONValue& v, int64_t& out) {
  switch (v.Kind()) {
    case jvkNumber: return static_cast<const TJSONNumber&>(v).TryGetInt64(out);
    case jvkString: return TryStrToInt64(static_cast<const TJSONString&>(v).Text(), out);
    default: return false;
  }
}

bool TJSONValue::Convert(const TJSONValue& v, int32_t& out) {
  switch (v.Kind()) {
    case jvkNumber: {
      int64_t wide = 0;
      if (!static_cast<const TJSONNumber&>(v).TryGetInt64(wide) ||
          wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
        return false;
      out = static_cast<int32_t>(wide);
      return true;
    }
    case jvkString: return TryStrToInt(static_cast<const TJSONString&>(v).Text(), out);
    default: return false;
  }
}

bool TJSONValue::Convert(const TJSONValue& v, double& out) {
  switch (v.Kind()) {
    case jvkNumber: out = static_cast<const TJSONNumber&>(v).AsDouble(); return true;
    case jvkString: {
      const StringView text = static_cast<const TJSONString&>(v).Text();
      if (text.empty() || !(text[0] == u'-' || (text[0] >= u'0' && text[0] <= u'9'))) return false;
      try {
        out = Scoped<TJSONNumber>(text).AsDouble();
        return true;
      } catch (const EJSONException&) {
        return false;
      }
    }
    default: return false;
  }
}

bool TJSONValue::Convert(const TJSONValue& v, String& out) {
  switch (v.Kind()) {
    case jvkNull: return false;
    case jvkObject:
    case jvkArray: out = v.ToJSON(); return true;
    case jvkString: out = String(static_cast<const TJSONString&>(v).Text()); return true;
    default: out = v.Value(); return true;
  }
}

void TJSONValue::RaisePath(const char16_t* pattern, StringView path) {
  throw EJSONException(FillIn(pattern, {String(path)}));
}

Owned<TJSONValue> TJSONValue::ParseJSONValue(std::string_view utf8, bool raiseExc) {
  TParseOutcome outcome = ParseUtf8(utf8.data(), utf8.size());
  if (outcome.Value || !raiseExc) return std::move(outcome.Value);
  RaiseParseError(outcome.Reason, utf8.data(), outcome.Offset);
}

Owned<TJSONValue> TJSONValue::ParseJSONValue(const uint8_t* data, size_t size, bool raiseExc) {
  return ParseJSONValue(std::string_view(reinterpret_cast<const char*>(data), size), raiseExc);
}

Owned<TJSONValue> TJSONValue::ParseJSONValue(const TBytes& utf8, bool raiseExc) {
  return ParseJSONValue(utf8.data(), utf8.size(), raiseExc);
}

Owned<TJSONValue> TJSONValue::ParseJSONValue(StringView text, bool raiseExc) {
  const std::string utf8 = StringToUtf8(text);
  TParseOutcome outcome = ParseUtf8(utf8.data(), utf8.size());
  if (outcome.Value || !raiseExc) return std::move(outcome.Value);
  // The place in code units of the text: one per UTF-8 sequence, two for those beyond U+FFFF.
  size_t units = 0;
  for (size_t i = 0; i < outcome.Offset; ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  RaiseParseError(outcome.Reason, text.data(), std::min(units, text.size()));
}

// ---- TJSONNumber --------------------------------------------------------------------------------------

void TJSONNumber::SetInteger(int64_t value) { FText = json_detail::Text(IntToStr(value)); }

void TJSONNumber::SetUnsigned(uint64_t value) { FText = json_detail::Text(UIntToStr(value)); }

TJSONNumber::TJSONNumber(double value) : TJSONValue(jvkNumber) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  const String text = Latin1ToString(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
  if (!std::isfinite(value)) throw EJSONException(FillIn(msg::SJSONInvalidNumber, {text}));
  FText = json_detail::Text(text);
}

TJSONNumber::TJSONNumber(StringView text) : TJSONValue(jvkNumber), FText(text) {
  // One JSON number and nothing else: the reader checks the grammar and the range; the first
  // and last characters rule out blanks around it.
  bool valid = !text.empty() && (text[0] == u'-' || (text[0] >= u'0' && text[0] <= u'9')) &&
               text.back() >= u'0' && text.back() <= u'9';
  if (valid) {
    const std::string narrow = Narrow(text);
    const TParseOutcome outcome = ParseUtf8(narrow.data(), narrow.size());
    valid = outcome.Value && outcome.Value->Kind() == jvkNumber;
  }
  if (!valid) throw EJSONException(FillIn(msg::SJSONInvalidNumber, {String(text)}));
}

double TJSONNumber::AsDouble() const { return TextToDouble(Narrow(FText.View())); }

bool TJSONNumber::TryGetInt64(int64_t& out) const {
  const std::string s = Narrow(FText.View());
  if (IsIntegerText(s)) {
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
  }
  const double d = std::trunc(TextToDouble(s));
  // The range of int64_t is [-2^63, 2^63).
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  out = static_cast<int64_t>(d);
  return true;
}

int64_t TJSONNumber::AsInt64() const {
  int64_t v = 0;
  if (!TryGetInt64(v)) throw EConvertError(FillIn(msg::SInvalidInteger, {String(FText.View())}));
  return v;
}

int32_t TJSONNumber::AsInt() const {
  int64_t v = 0;
  if (!TryGetInt64(v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EConvertError(FillIn(msg::SInvalidInteger, {String(FText.View())}));
  return static_cast<int32_t>(v);
}

// ---- TJSONPair ----------------------------------------------------------------------------------------

void TJSONPair::SetJsonValue(Owned<TJSONValue> value) { FValue = Required(std::move(value)); }

// ---- TJSONObject --------------------------------------------------------------------------------------

TJSONObject::TJSONObject() : TJSONValue(jvkObject) {}

TJSONObject::~TJSONObject() = default;

TJSONPair* TJSONObject::Pairs(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseIndex();
  return const_cast<TJSONPair*>(&FPairs[static_cast<size_t>(index)]);
}

int32_t TJSONObject::IndexOf(StringView name) const {
  if (FIndex) return FIndex->Find(FPairs, name);
  for (size_t i = 0; i < FPairs.size(); ++i)
    if (FPairs[i].FName.View() == name) return static_cast<int32_t>(i);
  return -1;
}

TJSONPair* TJSONObject::Get(StringView name) const {
  const int32_t i = IndexOf(name);
  return i < 0 ? nullptr : const_cast<TJSONPair*>(&FPairs[static_cast<size_t>(i)]);
}

TJSONValue* TJSONObject::GetValue(StringView name) const {
  const int32_t i = IndexOf(name);
  return i < 0 ? nullptr : FPairs[static_cast<size_t>(i)].FValue.get();
}

void TJSONObject::RebuildIndex() {
  if (FPairs.size() <= kIndexThreshold) {
    FIndex.reset();
    return;
  }
  if (!FIndex) FIndex = std::make_unique<TJSONNameIndex>();
  FIndex->Build(FPairs);
}

void TJSONObject::IndexAppended() {
  if (FPairs.size() <= kIndexThreshold) return;
  if (!FIndex || FPairs.size() * 2 > FIndex->Slots.size())
    RebuildIndex();
  else
    FIndex->Enter(FPairs, FPairs.size() - 1);
}

TJSONObject& TJSONObject::AddPair(StringView name, Owned<TJSONValue> value) {
  TJSONPair pair(name, Required(std::move(value)));
  FPairs.push_back(std::move(pair));
  IndexAppended();
  return *this;
}

TJSONObject& TJSONObject::AddPair(StringView name, const String& value) {
  return AddPair(name, New<TJSONString>(value));
}

TJSONObject& TJSONObject::AddPair(StringView name, StringView value) {
  return AddPair(name, New<TJSONString>(value));
}

TJSONObject& TJSONObject::AddPair(StringView name, const Char* value) {
  return AddPair(name, New<TJSONString>(value));
}

TJSONObject& TJSONObject::AddPair(StringView name, double value) {
  return AddPair(name, New<TJSONNumber>(value));
}

TJSONObject& TJSONObject::AddPair(StringView name, bool value) {
  return AddPair(name, New<TJSONBool>(value));
}

Owned<TJSONValue> TJSONObject::RemovePair(StringView name) {
  const int32_t i = IndexOf(name);
  if (i < 0) return nullptr;
  Owned<TJSONValue> value = std::move(FPairs[static_cast<size_t>(i)].FValue);
  FPairs.erase(FPairs.begin() + i);
  RebuildIndex();
  return value;
}

// ---- TJSONArray ---------------------------------------------------------------------------------------

TJSONValue* TJSONArray::Items(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseIndex();
  return FItems[static_cast<size_t>(index)].get();
}

TJSONArray& TJSONArray::Add(Owned<TJSONValue> value) {
  FItems.push_back(Required(std::move(value)));
  return *this;
}

TJSONArray& TJSONArray::Add(const String& value) { return Add(New<TJSONString>(value)); }

TJSONArray& TJSONArray::Add(StringView value) { return Add(New<TJSONString>(value)); }

TJSONArray& TJSONArray::Add(const Char* value) { return Add(New<TJSONString>(value)); }

TJSONArray& TJSONArray::Add(double value) { return Add(New<TJSONNumber>(value)); }

TJSONArray& TJSONArray::Add(bool value) { return Add(New<TJSONBool>(value)); }

Owned<TJSONValue> TJSONArray::Remove(int32_t index) {
  if (index < 0 || index >= Count()) RaiseIndex();
  Owned<TJSONValue> value = std::move(FItems[static_cast<size_t>(index)]);
  FItems.erase(FItems.begin() + index);
  return value;
}

TJSONNull::~TJSONNull() = default;
TJSONBool::~TJSONBool() = default;
TJSONString::~TJSONString() = default;
TJSONNumber::~TJSONNumber() = default;
TJSONArray::~TJSONArray() = default;

TJSONValue::~TJSONValue() = default;

}  // namespace vantrel
