// Currency conversions and the two rounding rules.
#include "platform/Currency.h"

#include <cmath>

#include "platform/Exceptions.h"

namespace vantrel {

namespace {

// Doubles in [-2^63, 2^63) convert to int64_t without overflow.
constexpr double kTwoPow63 = 9223372036854775808.0;

[[noreturn]] void RaiseRange() { throw ERangeError(String(msg::SRangeError)); }

int64_t CheckedToInt64(double whole) {
  if (!(whole >= -kTwoPow63 && whole < kTwoPow63)) RaiseRange();  // NaN fails both tests
  return static_cast<int64_t>(whole);
}

}  // namespace

int64_t RoundHalfEven(double value) {
  if (!std::isfinite(value)) RaiseRange();
  double whole = std::floor(value);
  double rest = value - whole;  // exact for doubles: 0 <= rest < 1
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return CheckedToInt64(whole);
}

int64_t RoundHalfAwayFromZero(double value) {
  if (!std::isfinite(value)) RaiseRange();
  return CheckedToInt64(std::round(value));
}

Currency Currency::FromDouble(double value) {
  return Currency{RoundHalfEven(value * static_cast<double>(Scale))};
}

Currency RoundCurrency(Currency value, int32_t decimals, bool halfEven) {
  if (decimals < 0) throw EArgumentOutOfRangeException(String(msg::SArgumentOutOfRange));
  if (decimals >= 4) return value;
  int64_t unit = 1;
  for (int32_t i = decimals; i < 4; ++i) unit *= 10;
  int64_t quotient = value.Scaled / unit;  // truncated toward zero
  int64_t rest = value.Scaled % unit;      // same sign as the value
  int64_t twice = (rest < 0 ? -rest : rest) * 2;
  bool away = twice > unit || (twice == unit && (!halfEven || quotient % 2 != 0));
  if (away) quotient += value.Scaled < 0 ? -1 : 1;
  int64_t scaled = 0;
  if (__builtin_mul_overflow(quotient, unit, &scaled)) RaiseRange();  // only at the range's ends
  return Currency{scaled};
}

}  // namespace vantrel
