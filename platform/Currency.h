// Currency: a 64-bit integer scaled by 10,000 (four decimals), exact in sums.
#pragma once

#include <compare>
#include <cstdint>

namespace vantrel {

struct Currency {
  int64_t Scaled = 0;  // value * 10,000

  static constexpr int64_t Scale = 10000;
  static constexpr Currency FromScaled(int64_t scaled) { return Currency{scaled}; }
  // Doubles convert with banker's rounding (half to even) at the fourth decimal, as the platform.
  // NaN, infinities and values outside the currency range raise ERangeError "Range check error".
  static Currency FromDouble(double value);
  static constexpr Currency FromInt(int64_t value) { return Currency{value * Scale}; }
  double ToDouble() const { return static_cast<double>(Scaled) / Scale; }

  friend constexpr auto operator<=>(Currency, Currency) = default;
  friend constexpr Currency operator+(Currency a, Currency b) { return {a.Scaled + b.Scaled}; }
  friend constexpr Currency operator-(Currency a, Currency b) { return {a.Scaled - b.Scaled}; }
  friend constexpr Currency operator-(Currency a) { return {-a.Scaled}; }
};

// Rounding of a double to an integer, the two rules the framework uses. NaN, infinities and
// results outside the 64-bit range raise ERangeError "Range check error".
int64_t RoundHalfEven(double value);          // the platform's Round: 2.5 -> 2, 3.5 -> 4
int64_t RoundHalfAwayFromZero(double value);  // 2.5 -> 3, -2.5 -> -3
// Round a currency to `decimals` places with either rule. Four or more decimals leave the value
// as it is; a negative count raises EArgumentOutOfRangeException "Argument out of range".
Currency RoundCurrency(Currency value, int32_t decimals, bool halfEven);

}  // namespace vantrel
