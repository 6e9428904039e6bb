// The exception family of the run-time layer. Every failure the framework raises derives from
// Exception, which keeps its message as framework text; what() gives the UTF-8 form.
// Message texts that peers or callers may match are named constants: keep them as they stand.
//
// An exception may also carry a numeric code (an engine's extended result code or status number,
// by which a caller decides to retry, reconnect or give up) and the failure that caused it
// (std::current_exception() in the handler that raises it). Neither changes the message.
//
// Raise where the caller cannot go on; where an outcome is normal (a conversion that gives a
// default, a look-up that finds nothing) answer through a Try.../bool/empty form instead.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/Strings.h"

namespace vantrel {

class Exception : public std::exception {
 public:
  explicit Exception(String message);
  explicit Exception(const char* utf8Message);
  // With a code (none when empty) and the failure it wraps (none when null).
  Exception(String message, std::optional<int64_t> code, std::exception_ptr cause = nullptr);
  ~Exception() override;

  const String& Message() const { return FMessage; }
  void SetMessage(const String& message);
  const char* what() const noexcept override { return FUtf8.c_str(); }
  // Name of the concrete class as the framework spells it ("EConvertError").
  virtual const char* ClassName() const { return "Exception"; }

  bool HasCode() const { return FCode.has_value(); }
  int64_t Code() const { return FCode.value_or(0); }  // 0 when there is none
  // The failure this one wraps (std::rethrow_exception reaches it); null when none.
  const std::exception_ptr& Cause() const { return FCause; }
  // Puts `cause` at the end of the chain of causes (on the first failure in it that has none and
  // is an Exception), so what this failure already wraps is kept.
  void AttachCause(std::exception_ptr cause);

 private:
  String FMessage;
  std::string FUtf8;
  std::optional<int64_t> FCode;
  std::exception_ptr FCause;
};

// Declares `Name` deriving from `Base` with the same constructors and its class name. The source
// of the declaring unit defines the class name with VANTREL_EXCEPTION_DEFINE(Name): that one
// out-of-line member gives the class's vtable a single home instead of a copy in every source.
#define VANTREL_EXCEPTION(Name, Base)       \
  class Name : public Base {                \
   public:                                  \
    using Base::Base;                       \
    const char* ClassName() const override; \
  }
#define VANTREL_EXCEPTION_DEFINE(Name)                  \
  const char* Name::ClassName() const { return #Name; } \
  static_assert(true, "ends with a semicolon")

VANTREL_EXCEPTION(EArgumentException, Exception);
VANTREL_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
VANTREL_EXCEPTION(ENotImplemented, Exception);
VANTREL_EXCEPTION(EAbstractError, Exception);
VANTREL_EXCEPTION(EConvertError, Exception);
VANTREL_EXCEPTION(EVariantError, Exception);
VANTREL_EXCEPTION(EVariantTypeCastError, EVariantError);
VANTREL_EXCEPTION(EVariantOverflowError, EVariantError);
VANTREL_EXCEPTION(ERangeError, Exception);
VANTREL_EXCEPTION(EIntError, Exception);
VANTREL_EXCEPTION(EIntOverflow, EIntError);
VANTREL_EXCEPTION(EDivByZero, EIntError);
VANTREL_EXCEPTION(EInvalidCast, Exception);
VANTREL_EXCEPTION(EInvalidPointer, Exception);
VANTREL_EXCEPTION(EInvalidOperation, Exception);
VANTREL_EXCEPTION(EListError, Exception);
VANTREL_EXCEPTION(EStringListError, EListError);
VANTREL_EXCEPTION(EInOutError, Exception);
VANTREL_EXCEPTION(EStreamError, Exception);
VANTREL_EXCEPTION(EReadError, EStreamError);
VANTREL_EXCEPTION(EWriteError, EStreamError);
VANTREL_EXCEPTION(EFOpenError, EStreamError);
VANTREL_EXCEPTION(EFCreateError, EStreamError);
VANTREL_EXCEPTION(EEncodingError, Exception);
VANTREL_EXCEPTION(EOSError, Exception);
VANTREL_EXCEPTION(EThread, Exception);
VANTREL_EXCEPTION(EJSONException, Exception);
VANTREL_EXCEPTION(EJSONParseException, EJSONException);
VANTREL_EXCEPTION(EZLibError, Exception);
VANTREL_EXCEPTION(EZCompressionError, EZLibError);
VANTREL_EXCEPTION(EZDecompressionError, EZLibError);
// The silent abort: ends the current operation; the application's exception handler shows nothing.
VANTREL_EXCEPTION(EAbort, Exception);

// Raises EAbort with the message "Operation aborted".
[[noreturn]] void Abort();

// The system's text for an errno value ("No such file or directory").
String SysErrorMessage(int error);

// The text of a caught failure for a log line: an Exception's message, a standard exception's
// what(), or "unknown error".
String ExceptionText(const std::exception_ptr& error);

// Texts of the run-time layer's own errors ("%s" and "%d" are filled by Format).
namespace msg {
inline constexpr const char16_t* SInvalidInteger = u"'%s' is not a valid integer value";
inline constexpr const char16_t* SInvalidFloat = u"'%s' is not a valid floating point value";
inline constexpr const char16_t* SInvalidBoolean = u"'%s' is not a valid boolean value";
inline constexpr const char16_t* SInvalidDate = u"'%s' is not a valid date";
inline constexpr const char16_t* SInvalidDateTime = u"'%s' is not a valid date and time";
inline constexpr const char16_t* SDateEncodeError = u"Invalid argument to date encode";
inline constexpr const char16_t* STimeEncodeError = u"Invalid argument to time encode";
inline constexpr const char16_t* SArgumentOutOfRange = u"Argument out of range";
inline constexpr const char16_t* SListIndexError = u"List index out of bounds (%d)";
inline constexpr const char16_t* SListCountError = u"List count out of bounds (%d)";
inline constexpr const char16_t* SDuplicateString = u"String list does not allow duplicates";
inline constexpr const char16_t* SSortedListError = u"Operation not allowed on sorted list";
inline constexpr const char16_t* SDuplicateItem = u"Duplicates not allowed";
inline constexpr const char16_t* SGenericItemNotFound = u"Item not found";
inline constexpr const char16_t* SGenericDuplicateItem = u"Duplicates not allowed";
inline constexpr const char16_t* SInvalidPointer = u"Invalid pointer operation";
inline constexpr const char16_t* SInvalidCast = u"Invalid class typecast";
inline constexpr const char16_t* SAbstractError = u"Abstract Error";
inline constexpr const char16_t* SRangeError = u"Range check error";
inline constexpr const char16_t* SDivByZero = u"Division by zero";
inline constexpr const char16_t* SIntOverflow = u"Integer overflow";
inline constexpr const char16_t* SVarTypeCastError = u"Could not convert variant of type (%s) into type (%s)";
inline constexpr const char16_t* SVarOverflow =
    u"Overflow while converting variant of type (%s) into type (%s)";
inline constexpr const char16_t* SReadError = u"Stream read error";
inline constexpr const char16_t* SWriteError = u"Stream write error";
inline constexpr const char16_t* SFOpenErrorEx = u"Cannot open file \"%s\". %s";
inline constexpr const char16_t* SFCreateErrorEx = u"Cannot create file \"%s\". %s";
inline constexpr const char16_t* SNoMappingForUnicode =
    u"No mapping for the Unicode character exists in the target multi-byte code page";
inline constexpr const char16_t* SThreadCreateError = u"Thread creation error: %s";
inline constexpr const char16_t* SThreadExternalTerminate = u"Cannot terminate an externally created thread";
inline constexpr const char16_t* SThreadExternalWait = u"Cannot wait for an externally created thread";
inline constexpr const char16_t* SThreadStartError = u"Cannot call Start on a running or suspended thread";
inline constexpr const char16_t* SOperationAborted = u"Operation aborted";
inline constexpr const char16_t* SZInvalid = u"Invalid ZStream operation!";
}  // namespace msg

}  // namespace vantrel
