#pragma once
// Which sanitizer the code is built under, the same with either compiler: VANTREL_ASAN under
// AddressSanitizer, VANTREL_TSAN under ThreadSanitizer (GCC says so by __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__, clang by __has_feature).

#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VANTREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_TSAN 1
#endif
#endif
