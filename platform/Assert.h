// VANTREL_ASSERT(condition): an invariant the code relies on (a size a buffer was made for, a
// state only one caller can be in). Not an error check: outside input that breaks a rule gets an
// exception, never an assertion.
//
// Checked where VANTREL_ASSERTS is 1: builds without NDEBUG (debug builds), and the sanitizer
// trees, which build with -DNDEBUG and so get VANTREL_ASSERTS=1 from cmake (VANTREL_SANITIZE).
// A failed check writes "Assertion failed: <condition> (<file>:<line>, <function>)" to standard
// error and aborts. Elsewhere the condition is compiled (so it stays valid code) but not run:
// keep side effects out of it.
#pragma once

#if !defined(VANTREL_ASSERTS)
#if defined(NDEBUG)
#define VANTREL_ASSERTS 0
#else
#define VANTREL_ASSERTS 1
#endif
#endif

namespace vantrel {

// True when VANTREL_ASSERT checks in this build.
inline constexpr bool kAssertsChecked = VANTREL_ASSERTS != 0;

namespace detail {
[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line,
                                  const char* function) noexcept;
}  // namespace detail

}  // namespace vantrel

#if VANTREL_ASSERTS
#define VANTREL_ASSERT(condition) \
  ((condition) ? void(0) : ::vantrel::detail::AssertionFailed(#condition, __FILE__, __LINE__, __func__))
#else
#define VANTREL_ASSERT(condition) ((void)sizeof(!(condition)))
#endif
