// CppKindOf<T>(): the kind of a C++ type as the class registry and typed values see it. One
// ladder for both: the property kinds of RttiAccess::Describe (platform/RttiBuilder.h) and the
// typed-value kinds of TypeDescOf (base/tavUtils.h) are each a switch over it.
//
// The type is taken as given (no decay): callers pass a getter's result type or a value's type.
// Integers other than bool, char and char16_t are one kind; their width and sign come from the
// type. TDateTime is a double (dates are tagged by their users).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "platform/Currency.h"
#include "platform/Objects.h"
#include "platform/RefCounted.h"
#include "platform/Sets.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

enum TCppKind : uint8_t {
  ckNone,              // none of the kinds below (a pointer to a non-class, a union, ...)
  ckBoolean,           // bool
  ckEnumeration,       // enumerations, scoped or not
  ckWChar,             // Char (char16_t)
  ckChar,              // char
  ckInteger,           // every other integer type
  ckSingle,            // float
  ckDouble,            // double
  ckCurrency,          // Currency
  ckString,            // String
  ckAnsiString,        // AnsiString
  ckVariant,           // Variant
  ckSet,               // TSet<E, N> (element: TSetElement)
  ckObject,            // a pointer to a TObject class
  ckRef,               // Ref<I>
  ckInterfacePointer,  // a pointer to another class
  ckFunction,          // std::function
  ckVector,            // std::vector
  ckArray,             // std::array
  ckRecord             // any other class
};

namespace type_kind_detail {
template <class T>
struct SetOf : std::false_type {};
template <class E, std::size_t N>
struct SetOf<TSet<E, N>> : std::true_type {
  using Element = E;
};
template <class T>
struct IsRef : std::false_type {};
template <class I>
struct IsRef<Ref<I>> : std::true_type {};
template <class T>
struct IsFunction : std::false_type {};
template <class Sig>
struct IsFunction<std::function<Sig>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class E, std::size_t N>
struct IsArray<std::array<E, N>> : std::true_type {};

template <class T>
using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
}  // namespace type_kind_detail

template <class T>
consteval TCppKind CppKindOf() {
  using namespace type_kind_detail;
  if constexpr (std::is_same_v<T, bool>) {
    return ckBoolean;
  } else if constexpr (std::is_enum_v<T>) {
    return ckEnumeration;
  } else if constexpr (std::is_same_v<T, char16_t>) {
    return ckWChar;
  } else if constexpr (std::is_same_v<T, char>) {
    return ckChar;
  } else if constexpr (std::is_integral_v<T>) {
    return ckInteger;
  } else if constexpr (std::is_same_v<T, float>) {
    return ckSingle;
  } else if constexpr (std::is_same_v<T, double>) {
    return ckDouble;
  } else if constexpr (std::is_same_v<T, Currency>) {
    return ckCurrency;
  } else if constexpr (std::is_same_v<T, String>) {
    return ckString;
  } else if constexpr (std::is_same_v<T, AnsiString>) {
    return ckAnsiString;
  } else if constexpr (std::is_same_v<T, Variant>) {
    return ckVariant;
  } else if constexpr (SetOf<T>::value) {
    return ckSet;
  } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<TObject, Pointee<T>>) {
    return ckObject;
  } else if constexpr (IsRef<T>::value) {
    return ckRef;
  } else if constexpr (std::is_pointer_v<T> && std::is_class_v<Pointee<T>>) {
    return ckInterfacePointer;
  } else if constexpr (IsFunction<T>::value) {
    return ckFunction;
  } else if constexpr (IsVector<T>::value) {
    return ckVector;
  } else if constexpr (IsArray<T>::value) {
    return ckArray;
  } else if constexpr (std::is_class_v<T>) {
    return ckRecord;
  } else {
    return ckNone;
  }
}

// The element type of a TSet.
template <class S>
using TSetElement = typename type_kind_detail::SetOf<S>::Element;

// Ordinal kinds: kept as an int64_t by the registry and by typed values.
inline constexpr bool IsOrdinalCppKind(TCppKind kind) {
  return kind == ckBoolean || kind == ckEnumeration || kind == ckWChar || kind == ckChar || kind == ckInteger;
}

}  // namespace vantrel
