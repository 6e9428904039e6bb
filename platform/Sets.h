// Sets over the ordinals of an unscoped enumeration (or a small integral type): a fixed bitset
// with the usual set algebra.
//
//   enum TColor { clRed, clGreen, clBlue };
//   TSet<TColor> s{clRed, clBlue};
//   s += clGreen;  s -= clRed;  if (s.Contains(clBlue)) ...;  s * TSet<TColor>{clGreen}
//
// Including an element whose ordinal lies outside 0..N-1 raises ERangeError; asking whether it is
// contained answers false and excluding it does nothing. Members enumerate in ascending order.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "platform/Exceptions.h"

namespace vantrel {

template <class E, std::size_t N = 256>
class TSet {
  static_assert(std::is_enum_v<E> || std::is_integral_v<E>, "TSet holds enumerations or integers");

 public:
  TSet() = default;
  TSet(std::initializer_list<E> elements) {
    for (E e : elements) Include(e);
  }

  static constexpr std::size_t Capacity() { return N; }

  TSet& Include(E e) {
    std::size_t ordinal = 0;
    if (!Ordinal(e, ordinal)) throw ERangeError(msg::SRangeError);
    FBits.set(ordinal);
    return *this;
  }
  TSet& Exclude(E e) {
    std::size_t ordinal = 0;
    if (Ordinal(e, ordinal)) FBits.reset(ordinal);
    return *this;
  }
  bool Contains(E e) const {
    std::size_t ordinal = 0;
    return Ordinal(e, ordinal) && FBits.test(ordinal);
  }

  int32_t Count() const { return static_cast<int32_t>(FBits.count()); }
  bool IsEmpty() const { return FBits.none(); }
  void Clear() { FBits.reset(); }

  // Union, difference, intersection.
  TSet& operator+=(const TSet& other) {
    FBits |= other.FBits;
    return *this;
  }
  TSet& operator-=(const TSet& other) {
    FBits &= ~other.FBits;
    return *this;
  }
  TSet& operator*=(const TSet& other) {
    FBits &= other.FBits;
    return *this;
  }
  TSet& operator+=(E e) { return Include(e); }
  TSet& operator-=(E e) { return Exclude(e); }
  friend TSet operator+(TSet a, const TSet& b) { return a += b; }
  friend TSet operator-(TSet a, const TSet& b) { return a -= b; }
  friend TSet operator*(TSet a, const TSet& b) { return a *= b; }
  friend TSet operator+(TSet a, E e) { return a += e; }
  friend TSet operator-(TSet a, E e) { return a -= e; }

  friend bool operator==(const TSet& a, const TSet& b) { return a.FBits == b.FBits; }
  // Subset and superset.
  friend bool operator<=(const TSet& a, const TSet& b) { return (a.FBits & ~b.FBits).none(); }
  friend bool operator>=(const TSet& a, const TSet& b) { return b <= a; }

  // Ascending enumeration of the members.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = E;
    using difference_type = std::ptrdiff_t;
    using pointer = const E*;
    using reference = E;

    const_iterator() = default;
    const_iterator(const std::bitset<N>* bits, std::size_t pos) : FBits(bits), FPos(pos) { Skip(); }
    E operator*() const { return static_cast<E>(FPos); }
    const_iterator& operator++() {
      ++FPos;
      Skip();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.FPos == b.FPos; }

   private:
    void Skip() {
      while (FBits && FPos < N && !FBits->test(FPos)) ++FPos;
    }
    const std::bitset<N>* FBits = nullptr;
    std::size_t FPos = N;
  };
  const_iterator begin() const { return const_iterator(&FBits, 0); }
  const_iterator end() const { return const_iterator(&FBits, N); }

 private:
  static bool Ordinal(E e, std::size_t& ordinal) {
    using U = std::conditional_t<std::is_enum_v<E>, std::underlying_type<E>, std::type_identity<E>>;
    const auto raw = static_cast<typename U::type>(e);
    if constexpr (std::is_signed_v<typename U::type>) {
      if (raw < 0) return false;
    }
    if (static_cast<std::make_unsigned_t<typename U::type>>(raw) >= N) return false;
    ordinal = static_cast<std::size_t>(raw);
    return true;
  }

  std::bitset<N> FBits;
};

}  // namespace vantrel
