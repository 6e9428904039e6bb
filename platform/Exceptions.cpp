#include "platform/Exceptions.h"

#include <cstring>

namespace vantrel {

Exception::Exception(String message) : FMessage(std::move(message)), FUtf8(StringToUtf8(FMessage)) {}

Exception::Exception(String message, std::optional<int64_t> code, std::exception_ptr cause)
    : FMessage(std::move(message)),
      FUtf8(StringToUtf8(FMessage)),
      FCode(code),
      FCause(std::move(cause)) {}

void Exception::AttachCause(std::exception_ptr cause) {
  if (!cause) return;
  try {
    std::rethrow_exception(cause);
  } catch (const Exception& same) {
    if (&same == this) return;  // a failure is not its own cause
  } catch (...) {
  }
  if (!FCause) {
    FCause = std::move(cause);
    return;
  }
  try {
    std::rethrow_exception(FCause);
  } catch (Exception& inner) {
    inner.AttachCause(std::move(cause));
  } catch (...) {
    // A cause that is no Exception cannot carry one: it is kept as it is.
  }
}

Exception::Exception(const char* utf8Message)
    : FMessage(Utf8ToString(utf8Message ? utf8Message : "")), FUtf8(StringToUtf8(FMessage)) {}

String SysErrorMessage(int error) {
  char buffer[256];
  // The GNU form answers a pointer to the text (in buffer or a static string).
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return Utf8ToString(text ? text : "");
}

void Exception::SetMessage(const String& message) {
  FMessage = message;
  FUtf8 = StringToUtf8(FMessage);
}

String ExceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return Utf8ToString(e.what());
  } catch (...) {
    return u"unknown error";
  }
}

}  // namespace vantrel
