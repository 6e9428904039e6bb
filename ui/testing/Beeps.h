// Counts the alert sounds (MessageBeep) made while it lives. One counter at a time.
#pragma once

#include <cstdint>

namespace vantrel {

class TBeepCounter {
 public:
  TBeepCounter();
  ~TBeepCounter();
  TBeepCounter(const TBeepCounter&) = delete;
  TBeepCounter& operator=(const TBeepCounter&) = delete;

  // Beeps since the counter was made.
  int32_t Count() const;
  // The type of the last beep (0 before the first).
  uint32_t LastType() const;
};

}  // namespace vantrel
