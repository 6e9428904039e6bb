// A small client base for HTTP APIs that answer in JSON and authenticate with HTTP Basic
// (TzelWebAPI), and the WhatsApp sender over the Twilio REST API's Messages resource
// (TzelTwilioWhatsapp).
//
// Transport: the base library's HTTP client (TquHttpClient), which verifies TLS peers; transport
// failures (no connection, name not resolved, TLS) raise to the caller. Each call makes its own
// client; an instance keeps only its settings, so one instance may serve one thread at a time.
//
// Logs never hold message texts, answers or full phone numbers: the sender logs the message
// identifier, the status and the number with all but its last three digits masked.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Json.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelWebTooManyHeaders = u"Too many web headers (%d at most)";
inline constexpr const char16_t* SzelWebEmptyBody = u"error.EmptyBody";
inline constexpr const char16_t* SzelWebRespond = u"error.respond";
inline constexpr const char16_t* SzelTwilioMessages = u"/2010-04-01/Accounts/%s/Messages.json";
inline constexpr const char16_t* SzelTwilioDefaultBase = u"https://api.twilio.com";
}  // namespace msg

struct TzelWebHeader {
  String Name;
  String Value;
};

// At most 256 name-value pairs, in the order added; a 257th raises EzelException.
class TzelWebHeaders {
 public:
  static constexpr int32_t MaxHeaders = 256;
  static TzelWebHeaders Create() { return TzelWebHeaders(); }
  void Clear() { FHeaders.clear(); }
  void AddHeader(const String& name, const String& value);
  int32_t Count() const { return int32_t(FHeaders.size()); }
  const std::vector<TzelWebHeader>& NetHeaders() const { return FHeaders; }

 private:
  std::vector<TzelWebHeader> FHeaders;
};

// "Basic " and the Base64 of the UTF-8 bytes of user, ":" and password.
String BuildBasicAuth(const String& user, const String& password);
// A phone number with every digit but the last three replaced by "*".
String MaskPhoneNumber(const String& number);

class TzelWebAPI : public TObject {
 public:
  const String& UserName() const { return FUserName; }
  void SetUserName(const String& value) { FUserName = value; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value) { FPassword = value; }

  void ClearHeaders() {}
  String Authorization() const { return BuildBasicAuth(FUserName, FPassword); }
  // One exchange: with a body, its lines name=value are POSTed as an HTML form; without, a GET.
  // The answer's body as text whatever the status; Responded gets every non-empty answer.
  String Request(const String& uri, const TzelWebHeaders& headers, const String& body);
  // Request, parsed: nullptr for an empty answer or one that is no JSON; a JSON answer that is no
  // object raises EInvalidCast.
  Owned<TJSONObject> RequestJSON(const String& uri, const TzelWebHeaders& headers, const String& body);
  // The status code of the last answer (0 before the first).
  int32_t LastStatus() const { return FLastStatus; }

 protected:
  virtual void Responded(const String& text) { (void)text; }

 private:
  String FPassword;
  String FUserName;
  int32_t FLastStatus = 0;
};

class TzelTwilioWhatsapp : public TzelWebAPI {
 public:
  // Scheme and host of the REST API (a setting; "https://api.twilio.com" by default).
  const String& ApiBase() const { return FApiBase; }
  void SetApiBase(const String& value) { FApiBase = value; }
  // The Messages resource of the account (UserName).
  String MessagesURI() const;

  // The form fields of a template message; "" when vMsg names no template (no "sid" line) or a
  // number holds a line break.
  String BuildBody(const String& from, const String& to, const String& message, const String& media);
  // The API's answer, or an object {"error.EmptyBody": ...} (no request made) or
  // {"error.respond": ...} (an empty or non-JSON answer) holding the four arguments joined by CR.
  Owned<TJSONObject> SendSMS(const String& from, const String& to, const String& message,
                             const String& media);
  // SendSMS as JSON text; a line with the identifier, status and masked number goes to the file log.
  String SendSMSStr(const String& from, const String& to, const String& message, const String& media);
  Owned<TJSONObject> EnumMessages(const String& sender);

 private:
  String FApiBase = msg::SzelTwilioDefaultBase;
};

}  // namespace vantrel
