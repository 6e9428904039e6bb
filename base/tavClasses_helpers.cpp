/*
 * Implements the helper half of tavClasses. JSON object writes skip empty or zero values, and the
 * error builder reuses the existing "errors" array. The object and array parsers share Narrow,
 * which keeps a parse result only when it has the expected kind. The object operations read the
 * class registry (properties, methods, Tag), and the stream and encoding helpers convert between
 * byte buffers and text without changing the stream.
 */
#include "base/tavClasses_helpers.h"

#include <cstring>

#include "platform/DateTime.h"
#include "platform/Threads.h"

namespace vantrel {

namespace {

// The value as an object, or nullptr (the value is freed) when it is something else.
template <class T, TJSONValueKind Kind>
Owned<T> Narrow(Owned<TJSONValue> value) {
  // A null parse result or a value of another kind gives nullptr; the Owned argument goes out of
  // scope then and frees the value. The kind is checked before release, so ownership never splits.
  if (!value || value->Kind() != Kind) return nullptr;
  return Owned<T>(static_cast<T*>(value.release()));  // the same object, under its own type
}

}  // namespace

// ---- TJSONObjectHelper ---------------------------------------------------------------------------

void TJSONObjectHelper::AddNotEmpty(TJSONObject& json, const String& name, const String& text) {
  if (!text.empty()) json.AddPair(name, text);
}

void TJSONObjectHelper::AddInteger(TJSONObject& json, const String& name, int32_t value) {
  if (value != 0) json.AddPair(name, value);
}

void TJSONObjectHelper::AddInt64(TJSONObject& json, const String& name, int64_t value) {
  if (value != 0) json.AddPair(name, value);
}

void TJSONObjectHelper::AddUInt64(TJSONObject& json, const String& name, uint64_t value) {
  // The number is passed as its decimal text from UIntToStr (e.g. 18446744073709551615 for the
  // largest value) rather than through the numeric AddPair overloads used by the other writers.
  if (value != 0) json.AddPair(name, New<TJSONNumber>(UIntToStr(value)));
}

void TJSONObjectHelper::AddFloat(TJSONObject& json, const String& name, double value) {
  if (value != 0) json.AddPair(name, value);
}

void TJSONObjectHelper::AddDateTime(TJSONObject& json, const String& name, TDateTime value) {
  // A zero date-time counts as no date and adds nothing; any other value is written as Unix
  // seconds.
  if (value != 0) json.AddPair(name, DateTimeToUnix(value));
}

void TJSONObjectHelper::AddBoolean(TJSONObject& json, const String& name, bool value) {
  json.AddPair(name, value);
}

TJSONObject& TJSONObjectHelper::AddPairValue(TJSONObject& json, const String& name, Owned<TJSONValue> value) {
  return json.AddPair(name, std::move(value));
}

bool TJSONObjectHelper::SetValue(TJSONObject& json, const String& name, Owned<TJSONValue> value) {
  // Only the first pair of that name is replaced; later pairs with the same name keep their
  // values.
  if (TJSONPair* pair = json.Get(StringView(name))) {
    pair->SetJsonValue(std::move(value));
    return true;
  }
  json.AddPair(name, std::move(value));
  return false;
}

void TJSONObjectHelper::AddError(TJSONObject& json, const String& name, const String& message,
                                 const String& action) {
  // Going through SetValue overwrites an existing "return" pair instead of adding a second one.
  SetValue(json, json_names::Return, New<TJSONString>(String(json_names::Errors)));
  TJSONValue* found = json.FindValue(json_names::Errors);
  // An existing "errors" array is reused, so repeated calls collect their errors in one array.
  auto* errors = found && found->Kind() == jvkArray ? static_cast<TJSONArray*>(found) : nullptr;
  if (errors == nullptr) {
    auto created = New<TJSONArray>();
    // The raw pointer is taken before ownership moves into the object; the object owns the array
    // afterwards.
    errors = created.get();
    json.AddPair(json_names::Errors, std::move(created));
  }
  auto error = New<TJSONObject>();
  // The code depends only on the name, so two errors with the same name get the same code.
  AddUInt64(*error, json_names::Code, HashText(name));
  AddNotEmpty(*error, json_names::Name, name);
  AddNotEmpty(*error, json_names::Action, action);
  AddNotEmpty(*error, json_names::Message, message);
  errors->Add(std::move(error));
}

Owned<TJSONObject> TJSONObjectHelper::CreateError(const String& name, const String& message) {
  auto json = New<TJSONObject>();
  AddError(*json, name, message);
  return json;
}

Owned<TJSONObject> TJSONObjectHelper::ParseObject(const String& text, bool, bool raiseOnError) {
  const std::string utf8 = StringToUtf8(text);
  // The text is converted to UTF-8 first because the byte overload of ParseJSONValue is the one
  // used here.
  return Narrow<TJSONObject, jvkObject>(TJSONValue::ParseJSONValue(std::string_view(utf8), raiseOnError));
}

Owned<TJSONObject> TJSONObjectHelper::ParseObjectBytes(const uint8_t* bytes, int64_t length,
                                                       bool bytesAreUtf8, bool, bool raiseOnError) {
  // A null pointer or a length of 0 or less is parsed as empty input; the literal "" still
  // supplies a valid pointer, so the parser never receives nullptr.
  const size_t size = bytes != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
  const uint8_t* data = size > 0 ? bytes : reinterpret_cast<const uint8_t*>("");
  if (bytesAreUtf8)
    return Narrow<TJSONObject, jvkObject>(TJSONValue::ParseJSONValue(data, size, raiseOnError));
  // Non-UTF-8 bytes are first decoded from the ANSI code page into text, then parsed as text.
  const String text = AnsiToString(std::string_view(reinterpret_cast<const char*>(data), size));
  return Narrow<TJSONObject, jvkObject>(TJSONValue::ParseJSONValue(StringView(text), raiseOnError));
}

// ---- TJSONArrayHelper ----------------------------------------------------------------------------

Owned<TJSONArray> TJSONArrayHelper::ParseArray(const String& text, bool, bool raiseOnError) {
  // An empty text returns before parsing, so raiseOnError never raises for "".
  if (text.empty()) return nullptr;
  return Narrow<TJSONArray, jvkArray>(TJSONValue::ParseJSONValue(StringView(text), raiseOnError));
}

String TJSONArrayHelper::AsText(const TJSONArray& array) {
  return array.Count() == 0 ? String() : array.ToJSON();
}

// ---- parsing shortcuts ---------------------------------------------------------------------------

bool ParseJsonAndCall(const String& text, const std::function<void(TJSONValue&)>& proc,
                      const std::function<void()>& onFailure) {
  Owned<TJSONValue> value;
  // Parsing runs with raising off, so an invalid text leaves value empty and goes to onFailure
  // like an empty one.
  if (!text.empty()) value = TJSONValue::ParseJSONValue(StringView(text), false);
  if (!value) {
    if (onFailure) onFailure();
    return false;
  }
  if (proc) proc(*value);
  return true;
}

String NamesValuesToJson(const std::vector<String>& names, const std::vector<String>& values) {
  // The object is freed on return; only its text leaves. Example: names {"a","b"} with values
  // {"1"} give {"a":"1"}, because "b" has no value.
  Scoped<TJSONObject> json;
  for (size_t i = 0; i < names.size(); ++i)
    TJSONObjectHelper::AddNotEmpty(json, names[i], i < values.size() ? values[i] : String());
  return json.ToJSON();
}

// ---- common object operations --------------------------------------------------------------------

Owned<TJSONObject> AsJsonObject(const TObject& object) {
  auto json = New<TJSONObject>();
  // Without class info no property pairs are written, but the extension below can still add its
  // own.
  if (const TClassInfo* info = object.ClassInfo()) {
    for (const TPropInfo* prop : info->Properties()) {
      const TypedValue value = TypedValue::FromProperty(object, *prop);
      if (!tvu::IsValueDefault(value)) json->AddPair(prop->Name(), tvu::CreateJsonValue(value));
    }
  }
  if (const auto* extension = dynamic_cast<const IJsonExtension*>(&object)) extension->ExtendJson(*json);
  return json;
}

String ClassGuid(const TObject& object) {
  const String name = object.ClassName();
  // An empty name is returned unchanged rather than cut.
  return name.empty() ? name : name.substr(1);
}

String ClassGuid(const TClassInfo& classInfo) {
  const String& name = classInfo.ClassName();
  return name.empty() ? name : name.substr(1);
}

const TMethodInfo* FindMethod(const TObject& object, StringView name) {
  const TClassInfo* info = object.ClassInfo();
  return info ? info->FindMethod(name) : nullptr;
}

int64_t Tags(const TObject& object) {
  const TClassInfo* info = object.ClassInfo();
  if (info == nullptr || !info->IsComponent()) return 0;
  const TPropInfo* tag = info->FindProperty(u"Tag");
  // A Tag property of any other kind, such as a string, also gives 0.
  if (tag == nullptr || (tag->Kind() != tkInteger && tag->Kind() != tkInt64)) return 0;
  return GetOrdProp(object, *tag);
}

int64_t AsIntPtr(const TObject& object) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(&object)); }

void LockExecute(const TObject& object, const std::function<void()>& proc) {
  // The lock's destructor leaves the monitor, also when proc raises.
  TMonitorLock lock(&object);
  if (proc) proc();
}

// ---- main thread, streams, encodings -------------------------------------------------------------

void QueueMainThreadProc(TThreadProc proc, uint32_t delayMs) {
  ForceQueue(std::move(proc), nullptr, delayMs);
}

std::string TMemoryStreamHelper::AsUTF8(TCustomMemoryStream& stream) {
  const int64_t size = stream.Size();
  // An empty stream, or one without a memory block, gives "".
  if (size <= 0 || stream.Memory() == nullptr) return std::string();
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(size));
}

Owned<TPointerStream> TPointerStreamHelper::CreateBytes(TBytes& bytes) {
  // The stream points at bytes.data(); resizing the array leaves the stream pointing at freed
  // memory.
  return New<TPointerStream>(static_cast<void*>(bytes.data()), static_cast<int64_t>(bytes.size()));
}

String TEncodingHelper::DecodeBuffer(TStringEncoding encoding, const uint8_t* bytes, int64_t count) {
  if (bytes == nullptr || count <= 0) return String();
  const size_t size = static_cast<size_t>(count);
  // Every encoding other than UTF-16LE is decoded as UTF-8.
  if (encoding == encUTF16LE) return Utf16LEToString(bytes, size);
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

String TEncodingHelper::DecodeCString(TStringEncoding encoding, const uint8_t* bytes) {
  if (bytes == nullptr) return String();
  if (encoding == encUTF16LE) {
    // The terminator is a zero code unit: two zero bytes at an even offset ("A" is 41 00).
    size_t size = 0;
    while (bytes[size] != 0 || bytes[size + 1] != 0) size += 2;
    return DecodeBuffer(encoding, bytes, static_cast<int64_t>(size));
  }
  return DecodeBuffer(encoding, bytes,
                      static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(bytes))));
}

std::unique_ptr<uint8_t[]> TEncodingHelper::EncodeString(TStringEncoding encoding, StringView text,
                                                         int64_t& count) {
  // count is reset first, so it is 0 when an empty text returns early.
  count = 0;
  if (text.empty()) return nullptr;
  const TBytes bytes = encoding == encUTF16LE ? StringToUtf16LE(text) : StringToUtf8Bytes(text);
  // The bytes are copied into a buffer the caller owns, because the local array is freed on
  // return.
  auto buffer = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  count = static_cast<int64_t>(bytes.size());
  return buffer;
}

}  // namespace vantrel
