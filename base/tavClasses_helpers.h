// tavClasses (helpers; tavClasses.h includes this half): operations added to the platform's JSON,
// stream and text-encoding classes and to every object.
//
// - TJSONObjectHelper: writes into JSON objects that add a pair only when the value is not empty
//   or 0, SetValue (replace or add), the standard error object, and parsing shortcuts;
//   TJSONArrayHelper: parsing and the text of arrays; ParseJsonAndCall; NamesValuesToJson.
//   (The typed reads by path, TJSONValueHelper, live in tavClasses.h.)
// - Common object operations, as free functions over any TObject: AsJsonObject (the published
//   properties that are not default, as JSON, plus IJsonExtension), ClassGuid, FindMethod and
//   FindMethodAddress (the class's table of methods callable by name), Tags, AsIntPtr, This and
//   LockExecute (the object's monitor).
// - QueueMainThreadProc; memory and pointer stream helpers; text encoding helpers; IncPointX/Y.
//
// The error object: {"return":"errors","errors":[{"code":<FNV-1a 64 of the name>,"name":...,
// "action":...,"message":...}, ...]}, each of name, action and message only when not empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/tavUtils.h"
#include "platform/Json.h"
#include "platform/MainQueue.h"
#include "platform/Objects.h"
#include "platform/Rtti.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace vantrel {

// ---- JSON writes ---------------------------------------------------------------------------------

namespace json_names {
inline constexpr const char16_t* Return = u"return";
inline constexpr const char16_t* Errors = u"errors";
inline constexpr const char16_t* Code = u"code";
inline constexpr const char16_t* Name = u"name";
inline constexpr const char16_t* Action = u"action";
inline constexpr const char16_t* Message = u"message";
}  // namespace json_names

namespace tav_helpers_detail {
template <class T>
struct IsUniquePtr : std::false_type {};
template <class V, class D>
struct IsUniquePtr<std::unique_ptr<V, D>> : std::true_type {};
}  // namespace tav_helpers_detail

struct TJSONObjectHelper {
  // Each adds a pair only when the value is not empty / not 0; AddBoolean always adds.
  static void AddNotEmpty(TJSONObject& json, const String& name, const String& text);
  static void AddInteger(TJSONObject& json, const String& name, int32_t value);
  static void AddInt64(TJSONObject& json, const String& name, int64_t value);
  static void AddUInt64(TJSONObject& json, const String& name, uint64_t value);
  static void AddFloat(TJSONObject& json, const String& name, double value);
  // The number of Unix seconds (no time-zone conversion).
  static void AddDateTime(TJSONObject& json, const String& name, TDateTime value);
  static void AddBoolean(TJSONObject& json, const String& name, bool value);
  static TJSONObject& AddPairValue(TJSONObject& json, const String& name, Owned<TJSONValue> value);

  // Replaces the value of the first pair of that name (true), or adds a pair (false).
  static bool SetValue(TJSONObject& json, const String& name, Owned<TJSONValue> value);
  // The same with the JSON form of a value (tvu::ToJsonValue). JSON values themselves go to the
  // overload above, whatever their class.
  template <class T>
  requires(!tav_helpers_detail::IsUniquePtr<T>::value) static bool SetValue(TJSONObject& json,
                                                                            const String& name,
                                                                            const T& value) {
    return SetValue(json, name, tvu::ToJsonValue(value));
  }
  static bool SetValue(TJSONObject& json, const String& name, const Char* value) {
    return SetValue(json, name, String(value ? value : u""));
  }

  // Sets "return" to "errors" and appends an error object to the "errors" array (created when
  // there is none).
  static void AddError(TJSONObject& json, const String& name, const String& message,
                       const String& action = String());
  // A new object holding one error.
  static Owned<TJSONObject> CreateError(const String& name, const String& message);

  // The text as UTF-8 bytes, parsed; a value that is not an object gives nullptr. An invalid
  // text raises EJSONParseException with `raiseOnError`, else gives nullptr. True and false are
  // always read as Boolean values, so `readBooleans` changes nothing.
  static Owned<TJSONObject> ParseObject(const String& text, bool readBooleans, bool raiseOnError);
  // The same from bytes: UTF-8, or text in the ANSI code page when `bytesAreUtf8` is false.
  static Owned<TJSONObject> ParseObjectBytes(const uint8_t* bytes, int64_t length, bool bytesAreUtf8,
                                             bool readBooleans, bool raiseOnError);
};

struct TJSONArrayHelper {
  // nullptr for an empty text and for a value that is not an array; invalid text as ParseObject.
  static Owned<TJSONArray> ParseArray(const String& text, bool readBooleans, bool raiseOnError);
  // "" for an array without elements, else its JSON text.
  static String AsText(const TJSONArray& array);
};

// When the text is not empty and parses, `proc` receives the value (freed afterwards, also when
// `proc` raises) and the result is true; otherwise `onFailure` runs (when given) and the result
// is false. An invalid text never raises.
bool ParseJsonAndCall(const String& text, const std::function<void(TJSONValue&)>& proc,
                      const std::function<void()>& onFailure = nullptr);

// The JSON text of an object with, for each name in order, the value of the same index added by
// AddNotEmpty (a missing value counts as empty).
String NamesValuesToJson(const std::vector<String>& names, const std::vector<String>& values);

// ---- common object operations --------------------------------------------------------------------

inline constexpr const char16_t* IID_IJsonExtension = u"{AE01CB8C-E936-4FFC-ABD3-9D02BBA30544}";

// Implemented by objects that add pairs of their own to their AsJsonObject form.
class IJsonExtension {
 public:
  virtual void ExtendJson(TJSONObject& json) const = 0;

 protected:
  ~IJsonExtension() = default;
};

// A new JSON object holding, in the registry's property order, a pair for every published
// property whose value is not default (tvu::IsValueDefault), in its JSON form
// (tvu::CreateJsonValue); then IJsonExtension::ExtendJson when the object implements it. An
// unregistered class has no published properties.
Owned<TJSONObject> AsJsonObject(const TObject& object);

// The class name without its first character ("TX" -> "X").
String ClassGuid(const TObject& object);
String ClassGuid(const TClassInfo& classInfo);

// The method callable by name (ASCII case ignored) of the object's class or its ancestors, from
// the classes' registered method tables; nullptr when none or the class is not registered.
const TMethodInfo* FindMethod(const TObject& object, StringView name);
// The callable of that method when it has the signature Sig (e.g. void(int32_t)); nullptr when
// there is no such method or its signature differs.
template <class Sig>
const typename TMethodSignature<Sig>::Function* FindMethodAddress(const TObject& object, StringView name) {
  const TMethodInfo* method = FindMethod(object, name);
  return method ? method->As<Sig>() : nullptr;
}

// The published ordinal property "Tag" of a registered component class; 0 for any other object.
int64_t Tags(const TObject& object);
// The object's address as a number.
int64_t AsIntPtr(const TObject& object);
template <class T>
T& This(T& object) {
  return object;
}
// Runs `proc` holding the object's monitor (waiting without a time limit); the monitor is left
// also when `proc` raises.
void LockExecute(const TObject& object, const std::function<void()>& proc);

// ---- main thread, streams, encodings, points -----------------------------------------------------

// Queues `proc` to the main thread to run after `delayMs`, also when called on the main thread.
void QueueMainThreadProc(TThreadProc proc, uint32_t delayMs);

struct TMemoryStreamHelper {
  // The whole content as 8-bit text (UTF-8 bytes); "" for an empty stream.
  static std::string AsUTF8(TCustomMemoryStream& stream);
  static void* GetMemory(const TCustomMemoryStream& stream) { return stream.Memory(); }
};

struct TPointerStreamHelper {
  // A writable stream over the array's bytes, without copying; the caller keeps the array alive
  // (and its size unchanged) as long as the stream.
  static Owned<TPointerStream> CreateBytes(TBytes& bytes);
};

struct TEncodingHelper {
  // Text from `count` bytes; "" for 0 bytes or when no character results.
  static String DecodeBuffer(TStringEncoding encoding, const uint8_t* bytes, int64_t count);
  // Text from the bytes before the terminator: the first zero byte (UTF-8), the first zero code
  // unit at an even offset (UTF-16LE); "" for nullptr.
  static String DecodeCString(TStringEncoding encoding, const uint8_t* bytes);
  // A new buffer holding the encoded text and its byte count; nullptr and 0 for an empty text.
  static std::unique_ptr<uint8_t[]> EncodeString(TStringEncoding encoding, StringView text, int64_t& count);
};

// Add `delta` to the first (X) or second (Y) coordinate of a point-like pair; answer `delta`.
template <class P>
int32_t IncPointX(P& point, int32_t delta) {
  point.X += delta;
  return delta;
}
template <class P>
int32_t IncPointY(P& point, int32_t delta) {
  point.Y += delta;
  return delta;
}

}  // namespace vantrel
