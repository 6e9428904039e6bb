// The arithmetic Hijri calendar.
#include "framework/HejriUtils.h"

#include <cmath>

#include "platform/DateTime.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

constexpr const char16_t* kMonthNames[12] = {
    u"Muharram", u"Safar",  u"Rabi Al awwal", u"Rabi Al thani", u"Jumada Al ula", u"Jumada Al ukhra",
    u"Rajab",    u"Shaban", u"Ramadan",       u"Shawwal",       u"Zul Qadah",     u"Zul Hijjah"};

// The fraction of a value: the value minus its truncation.
double Frac(double value) { return value - std::trunc(value); }

}  // namespace

TDateTime THejriDateSystem::Epoch() {
  static const TDateTime epoch = std::trunc(vantrel::EncodeDate(622, 7, 16));
  return epoch;
}

THejriDateSystem::THejriDateSystem() : TUniviersalDateSystem(u"Hejri", u"Hejri Islamic/Arabic Date system") {}

TDateTime THejriDateSystem::EncodeDate(uint16_t year, uint16_t month, uint16_t day) const {
  double x = (year - 1.0) * MeanYear + (month - 1.0) * MeanYear / 12 + day + Epoch();
  if (x > 0) x += 1;
  return std::trunc(x);
}

void THejriDateSystem::DecodeDate(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day) const {
  year = month = day = 0;
  if (!std::isfinite(dateTime)) return;
  // The whole day first (toward zero, as the platform counts days), so that a time of day before
  // 1899-12-30 does not move the date back by one.
  const double a = std::trunc(dateTime) - Epoch();
  if (a < 1 || std::trunc(dateTime) > 2958465) return;  // before 1 Muharram 1, after 9999-12-31
  const double v = (a - 1) / MeanYear;
  const double f = Frac(v);
  const uint16_t y = static_cast<uint16_t>(std::trunc(v) + 1);
  const uint16_t m = static_cast<uint16_t>(std::trunc(12 * f) + 1);
  // The day counts from the month's first day as encoding finds it: the mean month of the
  // fraction alone would give 11 August 622 the day number of the day before.
  const double first = EncodeDate(y, m, 1);
  year = y;
  month = m;
  day = static_cast<uint16_t>(std::trunc(dateTime) - first + 1);
}

uint16_t THejriDateSystem::DaysInMonth(uint16_t year, uint16_t month) const {
  uint16_t y = 0, m = 0, d = 0;
  DecodeDate(EncodeDate(year, month, 29) + 1, y, m, d);
  return d == 30 ? 30 : 29;
}

String THejriDateSystem::MonthName(uint16_t month) const {
  if (month < 1 || month > 12)
    throw EArgumentOutOfRangeException(Format(msg::SMonthOutOfRange, {int(month)}));
  return kMonthNames[month - 1];
}

int32_t THejriDateSystem::CorrectYear(int32_t y) const {
  if (y < 100) return y + 1400;
  if (y < 1000) return y + 1000;
  return y;
}

void RegisterHejriUtils() {
  TUniviersalDateSystems* systems = DateSystems();
  if (systems && !systems->Find(u"Hejri")) systems->Register<THejriDateSystem>();
}

}  // namespace vantrel
