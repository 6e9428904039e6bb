// Compile-time checks of CppKindOf: the file compiles only when every row holds.

#include <array>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/TypeKind.h"

using namespace vantrel;

namespace type_kind_test {

enum TKindShape { ksRound, ksSquare };
// A scoped enum with a fixed uint8_t base is classed like an unscoped one.
enum class TKindScoped : uint8_t { One, Two };
// A pointer to this class is ckObject, while the class itself, held by value, is ckRecord.
class TKindObject : public TObject {};
// Pointers to this interface are ckInterfacePointer, and Ref to it is ckRef.
class IKindPing : public virtual IInterface {};
struct TKindPoint {
  int32_t X, Y;
};
// A union is ckNone, where a plain struct is ckRecord.
union TKindUnion {
  int32_t I;
  float F;
};

// Every kind, and the types next to a kind's edge (char against the integers, pointers to objects
// against pointers to other classes, const pointers, the library containers against records).
static_assert(CppKindOf<bool>() == ckBoolean);
static_assert(CppKindOf<TKindShape>() == ckEnumeration);
static_assert(CppKindOf<TKindScoped>() == ckEnumeration);
static_assert(CppKindOf<Char>() == ckWChar);
// Plain char is ckChar, Char is ckWChar, and char32_t counts as an integer.
static_assert(CppKindOf<char>() == ckChar);
static_assert(CppKindOf<int8_t>() == ckInteger);
static_assert(CppKindOf<uint8_t>() == ckInteger);
static_assert(CppKindOf<int32_t>() == ckInteger);
static_assert(CppKindOf<uint64_t>() == ckInteger);
static_assert(CppKindOf<char32_t>() == ckInteger);
static_assert(CppKindOf<const int32_t>() == ckInteger);
static_assert(CppKindOf<float>() == ckSingle);
static_assert(CppKindOf<double>() == ckDouble);
// long double has no kind.
static_assert(CppKindOf<long double>() == ckNone);
static_assert(CppKindOf<Currency>() == ckCurrency);
static_assert(CppKindOf<String>() == ckString);
static_assert(CppKindOf<AnsiString>() == ckAnsiString);
// std::u32string is a record, not a string kind like String or AnsiString.
static_assert(CppKindOf<std::u32string>() == ckRecord);
static_assert(CppKindOf<Variant>() == ckVariant);
static_assert(CppKindOf<TSet<TKindShape>>() == ckSet);
// TSetElement recovers the element enum even when the set has a second template argument.
static_assert(std::is_same_v<TSetElement<TSet<TKindShape, 8>>, TKindShape>);
static_assert(CppKindOf<TObject*>() == ckObject);
static_assert(CppKindOf<TKindObject*>() == ckObject);
static_assert(CppKindOf<const TKindObject*>() == ckObject);
static_assert(CppKindOf<Ref<IKindPing>>() == ckRef);
static_assert(CppKindOf<IKindPing*>() == ckInterfacePointer);
static_assert(CppKindOf<const IKindPing*>() == ckInterfacePointer);
// Pointers to non-class types and function pointers have no kind.
static_assert(CppKindOf<int32_t*>() == ckNone);
static_assert(CppKindOf<void (*)()>() == ckNone);
static_assert(CppKindOf<std::function<void()>>() == ckFunction);
static_assert(CppKindOf<TNotifyEvent>() == ckFunction);
static_assert(CppKindOf<std::vector<int32_t>>() == ckVector);
static_assert(CppKindOf<std::array<int32_t, 3>>() == ckArray);
static_assert(CppKindOf<TKindPoint>() == ckRecord);
static_assert(CppKindOf<TKindObject>() == ckRecord);
static_assert(CppKindOf<TKindUnion>() == ckNone);

// The kinds kept as an int64_t.
static_assert(IsOrdinalCppKind(ckBoolean) && IsOrdinalCppKind(ckEnumeration) && IsOrdinalCppKind(ckWChar) &&
              IsOrdinalCppKind(ckChar) && IsOrdinalCppKind(ckInteger));
// Floating, currency, set and object kinds are not kept as int64_t.
static_assert(!IsOrdinalCppKind(ckNone) && !IsOrdinalCppKind(ckSingle) && !IsOrdinalCppKind(ckCurrency) &&
              !IsOrdinalCppKind(ckSet) && !IsOrdinalCppKind(ckObject));

}  // namespace type_kind_test
