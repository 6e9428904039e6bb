#include "platform/Exceptions.h"

namespace vantrel {

Exception::Exception(String message) : FMessage(std::move(message)), FUtf8(StringToUtf8(FMessage)) {}

Exception::Exception(const char* utf8Message)
    : FMessage(Utf8ToString(utf8Message ? utf8Message : "")), FUtf8(StringToUtf8(FMessage)) {}

void Exception::SetMessage(const String& message) {
  FMessage = message;
  FUtf8 = StringToUtf8(FMessage);
}

}  // namespace vantrel
