// The JSON document model: null, Booleans, numbers, strings, arrays and objects as a tree of owned
// values, parsed and written by RapidJSON.
//
// - Objects keep their members in the order they were added or read, and allow repeated names.
//   Look-up by name finds the first member of that name; objects beyond a few members keep a
//   hash index so that look-up stays constant-time however large they grow.
// - Numbers keep the text they were written with ("1.50" stays "1.50"); their value is read from
//   that text on demand.
// - Text inside is UTF-16 (String). Parsing takes UTF-8 bytes or a String; the JSON text comes out
//   as a String (ToJSON) or as UTF-8 bytes (ToJSONUtf8). Characters beyond ASCII are written as
//   they are, not as \u escapes; only the double quote, the backslash and control characters are
//   escaped. A lone surrogate in a String becomes U+FFFD wherever UTF-8 is involved (ToJSONUtf8,
//   parsing a String), as everywhere at the UTF-8 edge; ToJSON keeps it.
// - Ownership: a container owns its values; parsing gives an owning pointer; the Add operations
//   take ownership of the value handed in. Pointers returned by look-ups belong to the tree.
// - A parse error raises EJSONParseException with a message that names the fault and where it is
//   ("Missing a colon after a name of object member (line 1, column 6, offset 5)"); with
//   raiseExc = false the parse functions return nullptr instead.
// - Values are not synchronized: share a tree between threads only for reading.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
// Parse error: the fault ("Invalid value"), then the line, the column and the offset of the place
// where it was found, counted in the units of the input (bytes of UTF-8, code units of a String).
inline constexpr const char16_t* SJSONParseError = u"%s (line %d, column %d, offset %d)";
inline constexpr const char16_t* SJSONNestingTooDeep = u"Arrays and objects nested too deeply";
inline constexpr const char16_t* SJSONInvalidNumber = u"'%s' is not a valid JSON number";
inline constexpr const char16_t* SJSONNoValue = u"A JSON value is required";
inline constexpr const char16_t* SJSONPathNotFound = u"No JSON value at path '%s'";
inline constexpr const char16_t* SJSONPathConvert =
    u"The JSON value at path '%s' cannot be read as the requested type";
}  // namespace msg

enum TJSONValueKind : uint8_t { jvkNull, jvkBool, jvkNumber, jvkString, jvkObject, jvkArray };

class TJSONObject;
class TJSONArray;

// Storage of the tree. Values, member names, texts and the arrays of containers come from a small
// pool: blocks are cut from 64 KiB chunks of the allocating thread and counted, and a chunk goes
// back when its last block is freed, whichever thread frees it. A tree costs one pointer bump
// per block instead of a malloc, and next to nothing on freeing. Blocks over 4 KiB are ordinary
// heap blocks. A chunk stays while any block cut from it lives; up to 16 MiB of empty chunks are
// kept for reuse instead of going back to the system.
namespace json_detail {
void* Allocate(size_t bytes);
void Free(void* block, size_t bytes) noexcept;
// Chunks taken and not yet given back (for tests).
int64_t ChunksInUse();

template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { Free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

// An immutable text in pool memory: one pointer to a block holding the length (32 bits), the
// code units and a NUL. A text placed inside its owner's block (parsed strings and numbers) is
// marked in bit 0 and is not freed on its own.
class Text {
 public:
  Text() = default;
  explicit Text(StringView s);
  Text(Text&& other) noexcept : FBlock(other.FBlock) { other.FBlock = 0; }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      Release();
      FBlock = other.FBlock;
      other.FBlock = 0;
    }
    return *this;
  }
  ~Text() { Release(); }
  StringView View() const {
    if (FBlock == 0) return StringView(u"", 0);
    const char* block = reinterpret_cast<const char*>(FBlock & ~uintptr_t(1));
    uint32_t length;
    __builtin_memcpy(&length, block, sizeof length);
    return StringView(reinterpret_cast<const char16_t*>(block + sizeof length), length);
  }
  // Bytes of the block for a text of `length` code units.
  static size_t BlockBytes(size_t length) { return sizeof(uint32_t) + (length + 1) * sizeof(char16_t); }
  // A text of `length` code units, to be filled in through `data` (the NUL is already there):
  // in a block of its own, or at `at` inside its owner's block (BlockBytes(length) bytes there).
  static Text Make(size_t length, char16_t*& data, void* at = nullptr);
  // Cuts a text just made to its first `length` code units (the block keeps its size).
  void Shrink(size_t length);

 private:
  void Release() noexcept {
    if (FBlock != 0 && (FBlock & 1) == 0) Free(reinterpret_cast<void*>(FBlock), BlockBytes(View().size()));
  }
  uintptr_t FBlock = 0;
};
}  // namespace json_detail

// Nested arrays and objects deeper than this are refused by the parser.
inline constexpr int32_t JSONMaxDepth = 512;

class TJSONValue : public TObject {
 public:
  ~TJSONValue() override;

  static void* operator new(size_t size) { return json_detail::Allocate(size); }
  static void operator delete(void* block, size_t size) noexcept { json_detail::Free(block, size); }

  TJSONValueKind Kind() const { return FKind; }
  bool Null() const { return FKind == jvkNull; }

  // Plain text: the content of a string, the text of a number as written, "true", "false",
  // "null"; empty for arrays and objects (they have only a JSON text).
  virtual String Value() const = 0;
  // Compact JSON text (no blanks between tokens).
  String ToJSON() const;
  std::string ToJSONUtf8() const;
  // The same text as ToJSON.
  String ToString() const { return ToJSON(); }

  // ---- look-up by path ---------------------------------------------------------------------------
  // A path is a chain of member names and array indexes: "a.b", "items[2].name", "['a.b'][0]".
  // A name outside brackets runs up to the next "." or "["; inside brackets it is quoted with ' or "
  // and may hold any character but its quote. An empty path gives the value itself. A name finds
  // the first member of that name. A missing member, an index out of range, a step into a value
  // of the wrong kind and a malformed path all give nullptr.
  TJSONValue* FindValue(StringView path) const;

  // Typed reads. Conversions: bool from a Boolean, from a number (not 0) and from a string
  // (TryStrToBool); int32_t/int64_t from a number (an integer text exactly; otherwise the value
  // truncated toward zero) and from a string (TryStrToInt/TryStrToInt64); double from a number and
  // from a string written as a JSON number; String from a string, a number or a Boolean (Value)
  // and from an array or object (its JSON text). null converts to nothing; a value out of range
  // does not convert.
  template <class T>
  [[nodiscard]] bool TryGetValue(T& out) const {
    return Convert(*this, out);
  }
  template <class T>
  [[nodiscard]] bool TryGetValue(StringView path, T& out) const {
    const TJSONValue* v = FindValue(path);
    return v != nullptr && Convert(*v, out);
  }
  // With a default: a missing value, null and a value that does not convert give the default.
  template <class T>
  T GetValue(StringView path, const T& def) const {
    T out{};
    return TryGetValue(path, out) ? out : def;
  }
  // Without a default: raises EJSONException when the value is missing or does not convert.
  template <class T>
  T GetValue(StringView path) const {
    const TJSONValue* v = FindValue(path);
    if (v == nullptr) RaisePath(msg::SJSONPathNotFound, path);
    T out{};
    if (!Convert(*v, out)) RaisePath(msg::SJSONPathConvert, path);
    return out;
  }

  // ---- parsing -----------------------------------------------------------------------------------
  // The whole input must be one JSON value, blanks around it allowed. UTF-8 input is checked:
  // invalid sequences are parse errors.
  static Owned<TJSONValue> ParseJSONValue(std::string_view utf8, bool raiseExc = true);
  static Owned<TJSONValue> ParseJSONValue(const uint8_t* data, size_t size, bool raiseExc = true);
  static Owned<TJSONValue> ParseJSONValue(const TBytes& utf8, bool raiseExc = true);
  static Owned<TJSONValue> ParseJSONValue(StringView text, bool raiseExc = true);

 protected:
  explicit TJSONValue(TJSONValueKind kind) : FKind(kind) {}

 private:
  static bool Convert(const TJSONValue& v, bool& out);
  static bool Convert(const TJSONValue& v, int32_t& out);
  static bool Convert(const TJSONValue& v, int64_t& out);
  static bool Convert(const TJSONValue& v, double& out);
  static bool Convert(const TJSONValue& v, String& out);
  [[noreturn]] static void RaisePath(const char16_t* pattern, StringView path);

  TJSONValueKind FKind;
};

class TJSONNull : public TJSONValue {
 public:
  TJSONNull() : TJSONValue(jvkNull) {}
  ~TJSONNull() override;
  String Value() const override { return u"null"; }
};

class TJSONBool : public TJSONValue {
 public:
  explicit TJSONBool(bool value) : TJSONValue(jvkBool), FValue(value) {}
  ~TJSONBool() override;
  bool AsBoolean() const { return FValue; }
  String Value() const override { return FValue ? u"true" : u"false"; }

 private:
  bool FValue;
};

class TJSONString : public TJSONValue {
 public:
  TJSONString() : TJSONValue(jvkString) {}
  explicit TJSONString(StringView value) : TJSONValue(jvkString), FText(value) {}
  explicit TJSONString(const String& value) : TJSONString(StringView(value)) {}
  explicit TJSONString(const Char* value) : TJSONString(value ? StringView(value) : StringView()) {}
  ~TJSONString() override;
  String Value() const override { return String(FText.View()); }
  StringView Text() const { return FText.View(); }

 private:
  friend class TJSONReaderHandler;
  TJSONString(json_detail::Text text, int) : TJSONValue(jvkString), FText(std::move(text)) {}
  json_detail::Text FText;
};

class TJSONNumber : public TJSONValue {
 public:
  ~TJSONNumber() override;
  // Integers are written in decimal, doubles in their shortest round-trip form ("2.5", "3",
  // "1e+21"). A NaN or an infinity raises EJSONException: JSON has no text for them.
  template <std::integral T>
  requires(!std::same_as<T, bool>) explicit TJSONNumber(T value) : TJSONValue(jvkNumber) {
    if constexpr (std::is_signed_v<T>)
      SetInteger(static_cast<int64_t>(value));
    else
      SetUnsigned(static_cast<uint64_t>(value));
  }
  explicit TJSONNumber(double value);
  // A number from its JSON text, kept as written; text that is not one JSON number raises
  // EJSONException.
  explicit TJSONNumber(StringView text);

  // The text as written.
  String Value() const override { return String(FText.View()); }
  StringView Text() const { return FText.View(); }
  double AsDouble() const;
  // An integer text exactly; any other text by its value truncated toward zero. A value outside
  // the type's range raises EConvertError.
  int32_t AsInt() const;
  int64_t AsInt64() const;
  [[nodiscard]] bool TryGetInt64(int64_t& out) const;

 private:
  friend class TJSONReaderHandler;
  struct FromParser {};
  TJSONNumber(FromParser, json_detail::Text text) : TJSONValue(jvkNumber), FText(std::move(text)) {}
  void SetInteger(int64_t value);
  void SetUnsigned(uint64_t value);

  json_detail::Text FText;
};

// One member of an object: a name and the value it owns.
class TJSONPair {
 public:
  TJSONPair(StringView name, Owned<TJSONValue> value) : FName(name), FValue(std::move(value)) {}
  StringView Name() const { return FName.View(); }
  TJSONValue* JsonValue() const { return FValue.get(); }
  // Replaces (and frees) the value; nullptr raises EArgumentException.
  void SetJsonValue(Owned<TJSONValue> value);

 private:
  friend class TJSONObject;
  friend class TJSONReaderHandler;
  TJSONPair(json_detail::Text name, Owned<TJSONValue> value)
      : FName(std::move(name)), FValue(std::move(value)) {}
  json_detail::Text FName;
  Owned<TJSONValue> FValue;
};

struct TJSONNameIndex;

class TJSONObject : public TJSONValue {
 public:
  TJSONObject();
  ~TJSONObject() override;

  String Value() const override { return String(); }

  int32_t Count() const { return static_cast<int32_t>(FPairs.size()); }
  // By position; an index outside 0..Count-1 raises EArgumentOutOfRangeException.
  TJSONPair* Pairs(int32_t index) const;
  TJSONPair* Get(int32_t index) const { return Pairs(index); }
  // The first member of that name (names compare exactly), or nullptr.
  TJSONPair* Get(StringView name) const;
  // The value of the first member of that name, or nullptr.
  TJSONValue* GetValue(StringView name) const;
  using TJSONValue::GetValue;

  // Appends a member; an existing member of the same name stays where it is.
  TJSONObject& AddPair(StringView name, Owned<TJSONValue> value);
  TJSONObject& AddPair(StringView name, const String& value);
  TJSONObject& AddPair(StringView name, StringView value);
  TJSONObject& AddPair(StringView name, const Char* value);
  template <std::integral T>
  requires(!std::same_as<T, bool>) TJSONObject& AddPair(StringView name, T value) {
    return AddPair(name, New<TJSONNumber>(value));
  }
  TJSONObject& AddPair(StringView name, double value);
  TJSONObject& AddPair(StringView name, bool value);

  // Removes the first member of that name and hands its value to the caller; nullptr when none.
  Owned<TJSONValue> RemovePair(StringView name);

 private:
  friend class TJSONReaderHandler;
  friend class TJSONWriterAccess;
  int32_t IndexOf(StringView name) const;
  void IndexAppended();
  void RebuildIndex();

  std::vector<TJSONPair, json_detail::PoolAllocator<TJSONPair>> FPairs;
  std::unique_ptr<TJSONNameIndex> FIndex;  // present once the object has grown beyond a few pairs
};

class TJSONArray : public TJSONValue {
 public:
  TJSONArray() : TJSONValue(jvkArray) {}
  ~TJSONArray() override;

  String Value() const override { return String(); }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // An index outside 0..Count-1 raises EArgumentOutOfRangeException.
  TJSONValue* Items(int32_t index) const;
  TJSONValue* Get(int32_t index) const { return Items(index); }

  TJSONArray& Add(Owned<TJSONValue> value);
  TJSONArray& Add(const String& value);
  TJSONArray& Add(StringView value);
  TJSONArray& Add(const Char* value);
  template <std::integral T>
  requires(!std::same_as<T, bool>) TJSONArray& Add(T value) { return Add(New<TJSONNumber>(value)); }
  TJSONArray& Add(double value);
  TJSONArray& Add(bool value);

  // Removes the element and hands it to the caller; an index out of range raises
  // EArgumentOutOfRangeException.
  Owned<TJSONValue> Remove(int32_t index);

 private:
  friend class TJSONReaderHandler;
  friend class TJSONWriterAccess;
  std::vector<Owned<TJSONValue>, json_detail::PoolAllocator<Owned<TJSONValue>>> FItems;
};

}  // namespace vantrel
