/*
 * Talks to HTTP APIs that answer in JSON. Request makes a fresh client for each call and sends a
 * GET, or a URL-encoded form POST when there is a body of name=value lines, then decodes the
 * answer as UTF-8. RequestJSON parses that answer into an object. The Twilio sender builds a
 * template message's form lines from the caller's name=value lines and sends them with Basic
 * authorization to the account's Messages resource. It wraps a skipped request or an unusable
 * answer in an error object. Logs go through AnswerSummary and MaskPhoneNumber, so only the
 * identifier, the status and a masked number are written.
 */
#include "framework/zelWebAPI.h"

#include "base/quHttpClient.h"
#include "base/quStreamUtils.h"
#include "base/tavLogs.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelClasses_logger.h"
#include "platform/Format.h"
#include "platform/Streams.h"

namespace vantrel {

namespace {

// application/x-www-form-urlencoded: unreserved bytes as they are, blanks as "+", the rest %XX.
std::string FormEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Unreserved bytes pass through. Every other byte, including each byte of a multi-byte UTF-8
    // character, becomes %XX, so "é" (C3 A9) gives "%C3%A9".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The lines of a text at CR LF, LF or CR.
std::vector<String> TextLines(const String& text) {
  std::vector<String> lines;
  String line;
  for (size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(line);
      line.clear();
      // A CR directly followed by LF is stepped over so that CR LF ends one line, not two. Empty
      // lines in the middle are kept: "a\r\n\r\nb" gives "a", "" and "b".
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += c;
    }
  }
  // Only an unterminated last line is added here, so a text ending in a line break gives no
  // trailing empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// "name=value" lines as a form body (a line without "=" is a name with an empty value).
std::string FormBody(const String& body) {
  std::string form;
  for (const String& line : TextLines(body)) {
    if (line.empty()) continue;
    const size_t equal = line.find(u'=');
    // Without "=", find gives npos and substr takes the whole line as the name. Only the first "="
    // splits, so "a=b=c" gives name "a" and value "b=c".
    const String name = line.substr(0, equal);
    const String value = equal == String::npos ? String() : line.substr(equal + 1);
    if (!form.empty()) form += '&';
    form += FormEncode(StringToUtf8(name)) + "=" + FormEncode(StringToUtf8(value));
  }
  return form;
}

String JoinedArguments(const String& from, const String& to, const String& message, const String& media) {
  // The four arguments are joined by CR, so each error object of SendSMS holds them in one value.
  return from + u"\r" + to + u"\r" + message + u"\r" + media;
}

// A value of the answer as one short log line: control characters as "?", at most 64 characters.
String LoggableValue(const String& value) {
  constexpr size_t kMost = 64;
  String text = value.substr(0, kMost);
  for (Char& c : text)
    if (c < u' ' || c == 0x7F) c = u'?';
  if (value.size() > kMost) text += u"...";
  return text;
}

// The answer's identifier and status, never its texts.
String AnswerSummary(const TJSONObject* answer) {
  if (!answer) return u"no answer";
  auto text = [answer](const char16_t* name) {
    const TJSONValue* value = answer->GetValue(name);
    return value ? LoggableValue(value->Value()) : String();
  };
  // The two error markers of SendSMS win over the API's fields. An answer with no "status" but
  // with a "code" reports that code as its status.
  if (answer->GetValue(msg::SzelWebEmptyBody)) return msg::SzelWebEmptyBody;
  if (answer->GetValue(msg::SzelWebRespond)) return msg::SzelWebRespond;
  String status = text(u"status");
  if (status.empty() && answer->GetValue(u"code")) status = u"error " + text(u"code");
  return u"sid " + text(u"sid") + u", status " + status;
}

}  // namespace

// ---- headers and helpers -----------------------------------------------------------------------

void TzelWebHeaders::AddHeader(const String& name, const String& value) {
  // The check comes before the push, so the 257th call raises and the 256 stored headers stay
  // unchanged.
  if (Count() >= MaxHeaders) throw EzelException(Format(msg::SzelWebTooManyHeaders, {MaxHeaders}));
  FHeaders.push_back({name, value});
}

String BuildBasicAuth(const String& user, const String& password) {
  const std::string bytes = StringToUtf8(user + u":" + password);
  return u"Basic " + EncodeBase64(bytes.data(), int64_t(bytes.size()));
}

String MaskPhoneNumber(const String& number) {
  String masked = number;
  int32_t digits = 0;
  for (Char c : number)
    if (c >= u'0' && c <= u'9') ++digits;
  for (Char& c : masked) {
    if (c < u'0' || c > u'9') continue;
    // The digits counter holds how many digits are not yet passed, so only the last three stay:
    // "+1 555 0123" (8 digits) becomes "+* *** *123".
    if (digits-- > 3) c = u'*';
  }
  return masked;
}

// ---- TzelWebAPI --------------------------------------------------------------------------------

String TzelWebAPI::Request(const String& uri, const TzelWebHeaders& headers, const String& body) {
  Owned<TquHttpClient> client = New<TquHttpClient>();
  for (const TzelWebHeader& header : headers.NetHeaders())
    client->Request()->PutHeader(header.Name, header.Value);
  const std::string url = StringToUtf8(uri);
  if (!body.empty()) {
    // The Content-Type header is added after the caller's headers.
    client->Request()->PutHeader(u"Content-Type", u"application/x-www-form-urlencoded");
    client->Post(url, FormBody(body));
  } else {
    client->Get(url);
  }
  // The status is stored before the body is read, so LastStatus describes this answer even when
  // receiving raises.
  FLastStatus = client->Response()->StatusCode();
  Owned<TBytesStream> answer = New<TBytesStream>();
  // The answer is held in memory: bounded like every body so held (an endless answer raises).
  if (!client->Response()->Head().empty()) (void)client->ReceiveStream(*answer, InflateLimit());
  const TBytes& bytes = answer->Bytes();
  const String result =
      Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(answer->Size())));
  if (!result.empty()) Responded(result);
  return result;
}

Owned<TJSONObject> TzelWebAPI::RequestJSON(const String& uri, const TzelWebHeaders& headers,
                                           const String& body) {
  const String answer = Request(uri, headers, body);
  if (answer.empty()) return nullptr;
  Owned<TJSONValue> value = TJSONValue::ParseJSONValue(StringView(answer), false);
  if (!value) return nullptr;
  auto* object = dynamic_cast<TJSONObject*>(value.get());
  // The cast runs while `value` still owns the parse result, so a non-object is freed as
  // EInvalidCast unwinds. Only a found object is released into the returned Owned.
  if (!object) throw EInvalidCast(u"Invalid class typecast");
  (void)value.release();  // the object's new owner is the Owned below
  return Owned<TJSONObject>(object);
}

// ---- TzelTwilioWhatsapp ------------------------------------------------------------------------

String TzelTwilioWhatsapp::MessagesURI() const {
  // The account identifier is one path segment: nothing in it can change the path.
  return FApiBase + Format(msg::SzelTwilioMessages, {Utf8ToString(FormEncode(StringToUtf8(UserName())))});
}

String TzelTwilioWhatsapp::BuildBody(const String& from, const String& to, const String& message,
                                     const String& media) {
  Owned<TJSONObject> fields = New<TJSONObject>();
  for (const String& line : TextLines(message)) {
    const size_t equal = line.find(u'=');
    // Lines with no "=", an empty name or an empty value are skipped.
    if (equal == String::npos || equal == 0 || equal + 1 == line.size()) continue;
    fields->AddPair(line.substr(0, equal), line.substr(equal + 1));
  }
  const TJSONValue* sid = fields->GetValue(u"sid");
  if (!sid || sid->Value().empty()) return String();
  // The fields are lines: a line break in a number would add a form field of its own.
  if (from.find_first_of(u"\r\n") != String::npos || to.find_first_of(u"\r\n") != String::npos)
    return String();
  Owned<TJSONObject> variables = New<TJSONObject>();
  int32_t n = 1;
  // Variables are the numbered fields taken from "1" up to the first missing number: fields "1",
  // "2" and "4" give only 1 and 2, leaving n at 3.
  for (; const TJSONValue* value = fields->GetValue(IntToStr(n)); ++n)
    variables->AddPair(IntToStr(n), value->Value());
  if (!media.empty()) {
    std::string protocol, host, port, path;
    SplitHttpURL(StringToUtf8(media), protocol, host, port, path);
    // The media URL's path, without its leading "/" and its query, becomes the next numbered
    // variable: "/img/a.png?x=1" gives "img/a.png".
    path = path.substr(1, path.find('?') == std::string::npos ? std::string::npos : path.find('?') - 1);
    variables->AddPair(IntToStr(n), Utf8ToString(path));
  }
  // FormBody in Request splits these CR-separated lines back into form pairs.
  return u"ContentSid=" + sid->Value() + u"\rFrom=" + from + u"\rTo=whatsapp:" + to + u"\rContentVariables=" +
         variables->ToJSON();
}

Owned<TJSONObject> TzelTwilioWhatsapp::SendSMS(const String& from, const String& to, const String& message,
                                               const String& media) {
  const String body = BuildBody(from, to, message, media);
  Owned<TJSONObject> result;
  // With an empty body no request is made.
  if (body.empty()) {
    result = New<TJSONObject>();
    result->AddPair(msg::SzelWebEmptyBody, JoinedArguments(from, to, message, media));
  } else {
    TzelWebHeaders headers;
    headers.AddHeader(u"Authorization", Authorization());
    result = RequestJSON(MessagesURI(), headers, body);
    // RequestJSON gives nullptr for an empty or non-JSON answer. It is replaced by the respond
    // marker, so every path returns an object.
    if (!result) {
      result = New<TJSONObject>();
      result->AddPair(msg::SzelWebRespond, JoinedArguments(from, to, message, media));
    }
  }
  WriteLog(u"WhatsApp to " + MaskPhoneNumber(to) + u": " + AnswerSummary(result.get()));
  return result;
}

String TzelTwilioWhatsapp::SendSMSStr(const String& from, const String& to, const String& message,
                                      const String& media) {
  Owned<TJSONObject> answer = SendSMS(from, to, message, media);
  LogToFile(u"WhatsApp to " + MaskPhoneNumber(to) + u": " + AnswerSummary(answer.get()));
  return answer->ToJSON();
}

Owned<TJSONObject> TzelTwilioWhatsapp::EnumMessages(const String& sender) {
  (void)sender;
  TzelWebHeaders headers;
  headers.AddHeader(u"Authorization", Authorization());
  return RequestJSON(MessagesURI(), headers, String());
}

}  // namespace vantrel
