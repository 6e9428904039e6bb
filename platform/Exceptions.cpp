#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(EArgumentException);
VANTREL_EXCEPTION_DEFINE(EArgumentOutOfRangeException);
VANTREL_EXCEPTION_DEFINE(ENotImplemented);
VANTREL_EXCEPTION_DEFINE(EAbstractError);
VANTREL_EXCEPTION_DEFINE(EConvertError);
VANTREL_EXCEPTION_DEFINE(EVariantError);
VANTREL_EXCEPTION_DEFINE(EVariantTypeCastError);
VANTREL_EXCEPTION_DEFINE(EVariantOverflowError);
VANTREL_EXCEPTION_DEFINE(ERangeError);
VANTREL_EXCEPTION_DEFINE(EIntError);
VANTREL_EXCEPTION_DEFINE(EIntOverflow);
VANTREL_EXCEPTION_DEFINE(EDivByZero);
VANTREL_EXCEPTION_DEFINE(EInvalidCast);
VANTREL_EXCEPTION_DEFINE(EInvalidPointer);
VANTREL_EXCEPTION_DEFINE(EInvalidOperation);
VANTREL_EXCEPTION_DEFINE(EListError);
VANTREL_EXCEPTION_DEFINE(EStringListError);
VANTREL_EXCEPTION_DEFINE(EInOutError);
VANTREL_EXCEPTION_DEFINE(EStreamError);
VANTREL_EXCEPTION_DEFINE(EReadError);
VANTREL_EXCEPTION_DEFINE(EWriteError);
VANTREL_EXCEPTION_DEFINE(EFOpenError);
VANTREL_EXCEPTION_DEFINE(EFCreateError);
VANTREL_EXCEPTION_DEFINE(EEncodingError);
VANTREL_EXCEPTION_DEFINE(EOSError);
VANTREL_EXCEPTION_DEFINE(EThread);
VANTREL_EXCEPTION_DEFINE(EJSONException);
VANTREL_EXCEPTION_DEFINE(EJSONParseException);
VANTREL_EXCEPTION_DEFINE(EZLibError);
VANTREL_EXCEPTION_DEFINE(EZCompressionError);
VANTREL_EXCEPTION_DEFINE(EZDecompressionError);
VANTREL_EXCEPTION_DEFINE(EAbort);

void Abort() { throw EAbort(String(msg::SOperationAborted)); }

Exception::Exception(String message) : FMessage(std::move(message)), FUtf8(StringToUtf8(FMessage)) {}

Exception::Exception(String message, std::optional<int64_t> code, std::exception_ptr cause)
    : FMessage(std::move(message)), FUtf8(StringToUtf8(FMessage)), FCode(code), FCause(std::move(cause)) {}

namespace {

// The Exceptions of a chain of causes, first to last (ends at a cause that is no Exception).
std::vector<Exception*> ChainOf(const std::exception_ptr& first) {
  std::vector<Exception*> chain;
  for (std::exception_ptr next = first; next;) {
    try {
      std::rethrow_exception(next);
    } catch (Exception& e) {
      if (std::find(chain.begin(), chain.end(), &e) != chain.end()) break;
      chain.push_back(&e);  // the object lives as long as the pointer that holds it
      next = e.Cause();
    } catch (...) {
      next = nullptr;
    }
  }
  return chain;
}

}  // namespace

void Exception::AttachCause(std::exception_ptr cause) {
  if (!cause) return;
  std::vector<Exception*> chain = ChainOf(FCause);
  chain.insert(chain.begin(), this);
  // A failure already in the chain (or this very one) would make a cycle.
  for (Exception* link : ChainOf(cause))
    if (std::find(chain.begin(), chain.end(), link) != chain.end()) return;
  Exception* last = chain.back();
  if (last->FCause) return;  // the chain ends at a cause that is no Exception: it cannot carry one
  last->FCause = std::move(cause);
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

Exception::~Exception() = default;

}  // namespace vantrel
