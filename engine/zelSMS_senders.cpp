// zelSMS (continued): the senders and their registration.
#include "base/quHttpClient.h"
#include "base/quStreamUtils.h"
#include "base/tavLogs.h"
#include "engine/zelSMS.h"
#include "framework/zelClasses_texts.h"
#include "framework/zelLangs.h"
#include "framework/zelStrings.h"
#include "framework/zelWebAPI.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/RttiBuilder.h"
#include "platform/Streams.h"
#include "platform/Threads.h"

namespace vantrel {

namespace {

// The pause after an HTTP send.
constexpr uint32_t kAfterSendMs = 100;
// How much of a failed answer reaches the file log.
constexpr size_t kLoggedAnswer = 256;

// rfind starting at position 0 can only match at index 0, so this is a prefix test that never
// scans the rest of the text. An empty prefix matches any text.
bool StartsWith(const String& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Decodes exactly stream.Size() bytes from the start of the stream's buffer as UTF-8, not the
// whole TBytes vector.
String Utf8Body(TBytesStream& stream) {
  const TBytes& bytes = stream.Bytes();
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(stream.Size())));
}

}  // namespace

// An empty value is stored empty rather than encrypted. Any other value goes through EncryptText.
String StoredSecret(const String& clear) { return clear.empty() ? String() : EncryptText(clear); }

// The inverse of StoredSecret: only a value that starts with msg::STextEncryptTag is decrypted, so
// an empty stored value comes back empty.
String ClearSecret(const String& stored) {
  // Values filed before secrets were encrypted read as they stand.
  return StartsWith(stored, msg::STextEncryptTag) ? DecryptText(stored) : stored;
}

// ---- TzelCustomSMSSender -----------------------------------------------------------------------

TzelCustomSMSSender::~TzelCustomSMSSender() = default;

// Drops the class name's first character, so "TzelGSMSMSSender" gives "zelGSMSMSSender". The empty
// check comes first because substr(1) on an empty string would be out of range.
String TzelCustomSMSSender::Name() const {
  const String name = ClassName();
  return name.empty() ? name : name.substr(1);
}

// Looks up the translation key "msg" + Name, so a class named "TzelGSMSMSSender" is shown under
// "msgzelGSMSMSSender".
String TzelCustomSMSSender::Caption() const { return Translate(u"msg" + Name()); }

// Without an edit proc, result keeps the value the caller gave it. Edit passes false, so a sender
// with no registered proc reports that it was not edited.
void TzelCustomSMSSender::DoEdit(bool& result) {
  if (FEditProc) result = FEditProc(this);
}

bool TzelCustomSMSSender::Edit() {
  bool result = false;
  DoEdit(result);
  return result;
}

// Sends nothing, so SendSMS still returns the false it started with. Each concrete sender supplies
// the real transport.
void TzelCustomSMSSender::DoSendSMS(const String& number, const String& message, bool& result) {
  (void)number;
  (void)message;
  (void)result;
}

void TzelCustomSMSSender::LogResult(const String& number, const String& text) const {
  // The number is cut to 32 characters by LoggableAnswer and then masked before it reaches the
  // file log, with the sender's Name in front.
  LogToFile(Name() + u" to " + MaskPhoneNumber(LoggableAnswer(number, 32)) + u": " + text);
}

// Works on a copy, so the caller's number is never changed. An invalid number is logged and
// refused before DoSendSMS is reached. Otherwise DoSendSMS gets the normalized number, and result
// starts false, so a sender that never sets it reports failure.
bool TzelCustomSMSSender::SendSMS(const String& number, const String& message) {
  String normalized = number;
  NormalizeNumber(normalized);
  if (!ValidPhoneNumber(normalized)) {
    LogResult(normalized, msg::SSMSInvalidNumber);
    return false;
  }
  bool result = false;
  DoSendSMS(normalized, message, result);
  return result;
}

// ---- TzelSMSSenders ----------------------------------------------------------------------------

TzelCustomSMSSender* TzelSMSSenders::Find(StringView name) const {
  // Compares names with SameText, so case is ignored. An empty name returns nullptr without a
  // scan, and with duplicate names the first in list order wins.
  if (name.empty()) return nullptr;
  for (TListIndex i = 0; i < Count(); ++i)
    if (SameText(GetItem(i)->Name(), name)) return GetItem(i);
  return nullptr;
}

// Matches the exact ClassInfo, so a subclass instance does not match its parent's class. A null
// class returns nullptr, and the first match wins.
TzelCustomSMSSender* TzelSMSSenders::Find(TSMSSenderClass senderClass) const {
  if (!senderClass) return nullptr;
  for (TListIndex i = 0; i < Count(); ++i)
    if (GetItem(i)->ClassInfo() == senderClass) return GetItem(i);
  return nullptr;
}

void TzelSMSSenders::RegisterEditProc(TSMSSenderClass senderClass, TSMSSenderEditProc proc) {
  // Only a sender already in this list gets the proc. An unlisted class is ignored without a
  // message, and a second call replaces the earlier proc.
  if (TzelCustomSMSSender* sender = Find(senderClass)) sender->FEditProc = std::move(proc);
}

// ---- TzelGSMSMSSender --------------------------------------------------------------------------

TzelGSMSMSSender::~TzelGSMSMSSender() = default;

void TzelGSMSMSSender::DoSendSMS(const String& number, const String& message, bool& result) {
  // The message is checked in PDU mode before any port is opened. A non-empty answer is the
  // refusal text: it is logged, and result stays false.
  const String refused = TquSMSStream::CheckMessage(number, message, smPDU, String());
  if (!refused.empty()) {
    LogResult(number, refused);
    return;
  }
  // A new serial stream per message, built from the configured port, line settings and handshake.
  // It is freed when this method returns.
  Owned<TquSMSStream> stream =
      New<TquSMSStream>(true, FPort, FBaudRate, FDataBits, FParity, FStopBits, FHandshake);
  stream->SetTimeout(FTimeout);
  stream->SetUseOverlapped(true);
  stream->Connect();
  result = stream->SendSMS(number, message, smPDU, String());
  // On failure the modem's last answer is logged after "failed "; on success only "sent" is
  // logged.
  LogResult(number, result ? String(u"sent") : u"failed " + stream->LastAnswer());
}

// ---- TzelHTTPSMSSender -------------------------------------------------------------------------

TzelHTTPSMSSender::~TzelHTTPSMSSender() = default;

String TzelHTTPSMSSender::HostRule(const String& host) {
  if (host.empty()) return host;
  if (StartsWith(host, u"www")) return host;
  return std::count(host.begin(), host.end(), u'.') == 1 ? u"www." + host : host;
}

// Encodes the UTF-8 bytes, not the UTF-16 units. Letters, digits and !$'()*-.@_ pass through and a
// space becomes '+'. Every other byte becomes %XX: "a b&c" gives "a+b%26c", and "é" (bytes C3 A9)
// gives "%C3%A9".
String TzelHTTPSMSSender::URLEncode(const String& text) {
  static const char kHex[] = "0123456789ABCDEF";
  String out;
  for (unsigned char c : StringToUtf8(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!$'()*-.@_").find(char(c)) != std::string_view::npos) {
      out += Char(c);
    } else if (c == ' ') {
      out += u'+';
    } else {
      out += u'%';
      // The high nibble comes first, then the low one: '&' (0x26) gives '2' then '6'.
      out += Char(kHex[c >> 4]);
      out += Char(kHex[c & 15]);
    }
  }
  return out;
}

// Prefixes or rewrites the number according to the configured LocalCode before SendSMS checks it.
void TzelHTTPSMSSender::NormalizeNumber(String& number) { number = NormalizePhoneNumber(number, FLocalCode); }

void TzelHTTPSMSSender::DoSendSMS(const String& number, const String& message, bool& result) {
  // A new client for each message, owned here and freed when DoSendHTTP returns, so no headers
  // carry over between sends.
  Owned<TquHttpClient> client = New<TquHttpClient>();
  DoSendHTTP(*client, number, message, result);
}

// Does nothing, so result stays false. The senders below supply the request.
void TzelHTTPSMSSender::DoSendHTTP(TquHttpClient& client, const String& number, const String& message,
                                   bool& result) {
  (void)client;
  (void)number;
  (void)message;
  (void)result;
}

String TzelHTTPSMSSender::ServiceBase(const String& host) const {
  String base = host;
  while (!base.empty() && base.back() == u'/') base.pop_back();
  if (base.empty()) {
    LogToFile(Format(msg::SSMSEmptyHost, {Name()}));
    return base;
  }
  if (StartsWith(base, u"http://")) {
    LogToFile(Format(msg::SSMSPlainHttp, {Name(), LoggableAnswer(base)}));
    return base;
  }
  return StartsWith(base, u"https://") ? base : u"https://" + base;
}

// Any 2xx status counts as sent. A failure also logs up to kLoggedAnswer characters of the body; a
// success logs only the status.
bool TzelHTTPSMSSender::CheckAnswer(TquHttpClient& client, const String& number, const String& body) {
  const int32_t status = client.Response()->StatusCode();
  const bool ok = status >= 200 && status < 300;
  String text = u"status " + IntToStr(status);
  if (!ok) text += u": " + LoggableAnswer(body, kLoggedAnswer);
  LogResult(number, text);
  return ok;
}

bool TzelHTTPSMSSender::GetURLText(TquHttpClient& client, const String& url, const String& number) {
  // GetString's own return is discarded: success is decided only by the status code in
  // CheckAnswer.
  String body;
  (void)client.GetString(StringToUtf8(url), body);
  return CheckAnswer(client, number, body);
}

// ---- TzelTwilioSMSSender -----------------------------------------------------------------------

TzelTwilioSMSSender::~TzelTwilioSMSSender() = default;

// Posts a URL-encoded form to the account's Messages path, with Basic authorization built from the
// account and token. Encoding each value keeps an '&' or '=' inside the message from splitting the
// form.
void TzelTwilioSMSSender::DoSendHTTP(TquHttpClient& client, const String& number, const String& message,
                                     bool& result) {
  const String base = ServiceBase(FHost);
  if (base.empty()) return;
  const String url = base + u"/2010-04-01/Accounts/" + URLEncode(FAccount) + u"/Messages";
  const String form =
      u"From=" + URLEncode(FNumber) + u"&To=" + URLEncode(number) + u"&Body=" + URLEncode(message);
  client.Request()->PutHeader(u"Authorization", BuildBasicAuth(FAccount, FToken));
  client.Request()->PutHeader(u"Content-Type", u"application/x-www-form-urlencoded");
  client.Post(StringToUtf8(url), StringToUtf8(form));
  Owned<TBytesStream> answer = New<TBytesStream>();
  (void)client.ReceiveStream(*answer, InflateLimit());
  result = CheckAnswer(client, number, Utf8Body(*answer));
}

// ---- TzelSIPSMSSender --------------------------------------------------------------------------

TzelSIPSMSSender::~TzelSIPSMSSender() = default;

void TzelSIPSMSSender::DoSendHTTP(TquHttpClient& client, const String& number, const String& message,
                                  bool& result) {
  const String base = ServiceBase(HostRule(FHost));
  if (base.empty()) return;
  // Without a From value, the user name is the sender id.
  const String from = FFrom.empty() ? FUserName : FFrom;
  const String url = base + u"/myaccount/sendsms.php?username=" + URLEncode(FUserName) + u"&password=" +
                     URLEncode(FPassword) + u"&from=" + URLEncode(from) + u"&to=" + URLEncode(number) +
                     u"&text=" + URLEncode(message);
  // All fields, the password included, travel in the query string of a GET request.
  result = GetURLText(client, url, number);
  // Holds the calling thread kAfterSendMs after each send, so back-to-back messages leave at least
  // that far apart.
  Sleep(kAfterSendMs);
}

// ---- TzelURLSMSSender --------------------------------------------------------------------------

TzelURLSMSSender::~TzelURLSMSSender() = default;

// Returns empty, so DoSendHTTP below sends nothing and result stays false.
String TzelURLSMSSender::GetURL(const String& number, const String& encodedMessage) {
  (void)number;
  (void)encodedMessage;
  return String();
}

void TzelURLSMSSender::DoSendHTTP(TquHttpClient& client, const String& number, const String& message,
                                  bool& result) {
  // The message is encoded once here and inserted as it is by GetURL; GetURL encodes the other
  // fields itself.
  const String url = GetURL(number, URLEncode(message));
  if (url.empty()) return;
  result = GetURLText(client, url, number);
  Sleep(kAfterSendMs);
}

// ---- TzelSAGatewaySMSSender --------------------------------------------------------------------

TzelSAGatewaySMSSender::~TzelSAGatewaySMSSender() = default;

String TzelSAGatewaySMSSender::GetURL(const String& number, const String& encodedMessage) {
  // ServiceBase's empty answer is passed back, which makes DoSendHTTP skip the send. The fixed fl
  // and dc parameters are appended unchanged.
  const String base = ServiceBase(Host());
  if (base.empty()) return base;
  return base + u"/vendorsms/pushsms.aspx?user=" + URLEncode(UserName()) + u"&password=" +
         URLEncode(Password()) + u"&msisdn=" + URLEncode(number) + u"&sid=" + URLEncode(From()) + u"&msg=" +
         encodedMessage + u"&fl=0&dc=8";
}

// ---- TzelOURSMSSender --------------------------------------------------------------------------

TzelOURSMSSender::~TzelOURSMSSender() = default;

String TzelOURSMSSender::GetURL(const String& number, const String& encodedMessage) {
  // The token parameter carries the value of Password().
  const String base = ServiceBase(Host());
  if (base.empty()) return base;
  return base + u"/api-a/msgs?username=" + URLEncode(UserName()) + u"&token=" + URLEncode(Password()) +
         u"&src=" + URLEncode(From()) + u"&body=" + encodedMessage + u"&dests=" + URLEncode(number);
}

// Builds {"src": Source(), "dests": [number], "body": message}. The recipient goes into a
// one-element array, whose ownership moves into the object.
String TzelOURSMSSender::BuildJSON(const String& number, const String& message) const {
  Owned<TJSONObject> json = New<TJSONObject>();
  json->AddPair(u"src", Source());
  Owned<TJSONArray> dests = New<TJSONArray>();
  dests->Add(number);
  json->AddPair(u"dests", std::move(dests));
  json->AddPair(u"body", message);
  return json->ToJSON();
}

void TzelOURSMSSender::DoSendHTTP(TquHttpClient& client, const String& number, const String& message,
                                  bool& result) {
  // Sends JSON to base + "/msgs/sms" with a Bearer token from Password, instead of the
  // query-string form that GetURL builds.
  const String base = ServiceBase(Host());
  if (base.empty()) return;
  const std::string body = StringToUtf8(BuildJSON(number, message));
  client.Request()->PutHeader(u"Authorization", u"Bearer " + Password());
  client.Request()->PutHeader(u"Content-Type", u"application/json; charset=utf-8");
  client.Post(StringToUtf8(base + u"/msgs/sms"), body);
  Owned<TBytesStream> answer = New<TBytesStream>();
  (void)client.ReceiveStream(*answer, InflateLimit());
  result = CheckAnswer(client, number, Utf8Body(*answer));
  // The same spacing pause as the query-string senders.
  Sleep(kAfterSendMs);
}

// ---- TzelTwilioWhatsSender ---------------------------------------------------------------------

TzelTwilioWhatsSender::TzelTwilioWhatsSender() { SetHost(u"api.twilio.com"); }

TzelTwilioWhatsSender::~TzelTwilioWhatsSender() = default;

String TzelTwilioWhatsSender::GetURL(const String& number, const String& encodedMessage) {
  (void)number;
  (void)encodedMessage;
  // Builds the URL from Host directly, without ServiceBase's trimming or its empty-host check. The
  // number and message are not part of it.
  return u"https://" + Host() + u"/2010-04-01/Accounts/" + URLEncode(UserName()) + u"/Messages.json";
}

void TzelTwilioWhatsSender::DoSendHTTP(TquHttpClient& client, const String& number, const String& message,
                                       bool& result) {
  (void)client;  // the WhatsApp client makes its own
  // The given client goes unused: the send happens through a separate object configured with the
  // base, user name and password.
  const String base = ServiceBase(Host());
  if (base.empty()) return;
  Owned<TzelTwilioWhatsapp> whatsapp = New<TzelTwilioWhatsapp>();
  whatsapp->SetApiBase(base);
  whatsapp->SetUserName(UserName());
  whatsapp->SetPassword(Password());
  Owned<TJSONObject> answer = whatsapp->SendSMS(From(), number, message, String());
  const int32_t status = whatsapp->LastStatus();
  // sid is null when there is no answer or the answer has no "sid" entry.
  const TJSONValue* sid = answer ? answer->GetValue(u"sid") : nullptr;
  // Success needs both a 2xx status and a non-empty sid. A 2xx status without a sid counts as
  // failed.
  result = status >= 200 && status < 300 && sid && !sid->Value().empty();
  String text = u"status " + IntToStr(status);
  if (sid) text += u", sid " + LoggableAnswer(sid->Value());
  LogResult(number, text);
}

// ---- registration ------------------------------------------------------------------------------

void RegisterzelSMS() {
  // Each sender class below is registered after its parent class, as each RegisterClass<Derived,
  // Base> pair shows.
  RegisterquCommClasses();
  RegisterClass<TzelCustomSMSSender, TKRNItem>(u"TzelCustomSMSSender");
  // Default is given for DataBits, Handshake, Parity and StopBits only; BaudRate and Port have
  // none.
  RegisterClass<TzelGSMSMSSender, TzelCustomSMSSender>(u"TzelGSMSMSSender")
      .Property(u"BaudRate", &TzelGSMSMSSender::BaudRate, &TzelGSMSMSSender::SetBaudRate)
      .Property(u"DataBits", &TzelGSMSMSSender::DataBits, &TzelGSMSMSSender::SetDataBits)
      .Default(dbEight)
      .Property(u"Handshake", &TzelGSMSMSSender::Handshake, &TzelGSMSMSSender::SetHandshake)
      .Default(hsHardware)
      .Property(u"Parity", &TzelGSMSMSSender::Parity, &TzelGSMSMSSender::SetParity)
      .Default(prNone)
      .Property(u"Port", &TzelGSMSMSSender::Port, &TzelGSMSMSSender::SetPort)
      .Property(u"StopBits", &TzelGSMSMSSender::StopBits, &TzelGSMSMSSender::SetStopBits)
      .Default(sbOneStopBit);
  RegisterClass<TzelHTTPSMSSender, TzelCustomSMSSender>(u"TzelHTTPSMSSender")
      .Property(u"LocalCode", &TzelHTTPSMSSender::LocalCode, &TzelHTTPSMSSender::SetLocalCode);
  RegisterClass<TzelTwilioSMSSender, TzelHTTPSMSSender>(u"TzelTwilioSMSSender")
      .Property(u"Account", &TzelTwilioSMSSender::Account, &TzelTwilioSMSSender::SetAccount)
      .Property(u"Number", &TzelTwilioSMSSender::Number, &TzelTwilioSMSSender::SetNumber)
      .Property(u"Token", &TzelTwilioSMSSender::StoredToken, &TzelTwilioSMSSender::SetStoredToken)
      .Property(u"Host", &TzelTwilioSMSSender::Host, &TzelTwilioSMSSender::SetHost);
  RegisterClass<TzelSIPSMSSender, TzelHTTPSMSSender>(u"TzelSIPSMSSender")
      .Property(u"From", &TzelSIPSMSSender::From, &TzelSIPSMSSender::SetFrom)
      .Property(u"Host", &TzelSIPSMSSender::Host, &TzelSIPSMSSender::SetHost)
      .Property(u"Password", &TzelSIPSMSSender::StoredPassword, &TzelSIPSMSSender::SetStoredPassword)
      .Property(u"UserName", &TzelSIPSMSSender::UserName, &TzelSIPSMSSender::SetUserName);
  RegisterClass<TzelURLSMSSender, TzelHTTPSMSSender>(u"TzelURLSMSSender")
      .Property(u"From", &TzelURLSMSSender::From, &TzelURLSMSSender::SetFrom)
      .Property(u"Password", &TzelURLSMSSender::StoredPassword, &TzelURLSMSSender::SetStoredPassword)
      .Property(u"UserName", &TzelURLSMSSender::UserName, &TzelURLSMSSender::SetUserName)
      .Property(u"Host", &TzelURLSMSSender::Host, &TzelURLSMSSender::SetHost);
  // These three subclasses add no properties. They persist From, Password, UserName and Host
  // through TzelURLSMSSender's registration.
  RegisterClass<TzelSAGatewaySMSSender, TzelURLSMSSender>(u"TzelSAGatewaySMSSender");
  RegisterClass<TzelOURSMSSender, TzelURLSMSSender>(u"TzelOURSMSSender");
  RegisterClass<TzelTwilioWhatsSender, TzelURLSMSSender>(u"TzelTwilioWhatsSender");
}

}  // namespace vantrel
