// zelSMS: short messages through a GSM modem on a serial port (TquATStream, TquSMSStream) and the
// interchangeable senders the application picks by name (TzelCustomSMSSender and its kinds).
//
// The modem streams queue commands (at most 64) and run them in order: an AT command waits for
// the modem's final result code ("OK", "ERROR", "+CME ERROR", "+CMS ERROR") or the "> " prompt of
// a message body, for at most Timeout ms, and an answer of more than 4 KiB without one ends with
// ECommError; the body ends with Ctrl-Z, after which the modem's "+CMGS: n" and "OK" (or its
// error) are read before the message counts as sent. SendSMS checks the number (an optional "+"
// and 1 to 20 digits), the body (one message: 70 UTF-16 units in PDU mode; no control characters
// in text mode) and the service centre before a byte goes out, so a refused message sends
// nothing. Answers reach OnATMessage with control characters shown as "?"; a handler may free the
// stream, which ends the send (False, or True when the message had already gone).
//
// Senders: a KRN item each, with its settings as published properties; the registry SMSSenders
// (zelEngines) holds one instance per class. SendSMS normalises the number (HTTP senders), refuses
// a number that is not "+" and digits, sends, and answers True only when the message was taken:
// a 2xx answer (and for WhatsApp a message identifier), or the modem's OK. HTTP senders send to
// https service hosts, which are settings (a host given as "http://..." is used and logged as a
// warning); every query component is percent-encoded. The file log gets the sender, the masked
// number and the status, and on failure the answer's start; never a message text, a full number
// or a secret. Token and Password are filed in KRN in the encrypted text form and read back in
// clear (a plain stored value still reads). Transport failures raise out of SendSMS.
//
// One thread uses a stream or a sender at a time; SendSMS blocks for the whole exchange.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/quCommStreams.h"
#include "framework/zelKRN.h"
#include "platform/RefCounted.h"
#include "platform/Rtti.h"
#include "platform/Strings.h"

namespace vantrel {

class TquHttpClient;

namespace msg {
inline constexpr const char16_t* SATMaxCommands = u"Max AT Commands exceeded";
inline constexpr const char16_t* SATOK = u"AT OK";
inline constexpr const char16_t* SATError = u"AT Error";
inline constexpr const char16_t* SATOKCommand = u"AT OK: ";
inline constexpr const char16_t* SATErrorCommand = u"AT Error: ";
inline constexpr const char16_t* SATAnswerTooLong = u"The modem's answer is longer than %d bytes";
inline constexpr const char16_t* SATCancelled = u"Cancelled";
inline constexpr const char16_t* SSMSInvalidNumber = u"Invalid phone number";
inline constexpr const char16_t* SSMSBodyTooLong =
    u"The message is longer than one SMS (%d characters at most)";
inline constexpr const char16_t* SSMSBodyControl = u"The message holds control characters";
inline constexpr const char16_t* SSMSEmptyHost = u"%s: no service host";
inline constexpr const char16_t* SSMSPlainHttp = u"%s: warning: the service host %s is plain http";
}  // namespace msg

// cmNormal: written as it stands; cmAT: an AT command, acknowledged before the next goes out;
// cmSubmit: written as it stands, then the modem's final result is read (the end of a message).
enum TATCommandMode { cmNormal, cmAT, cmSubmit };

struct TATCommandRec {
  TATCommandMode Mode = cmNormal;
  String CMD;
};

using TOnATMessage = std::function<void(TObject* sender, const String& message)>;

enum TSMSMode { smPDU, smText };
enum TSMSCharType { sctAnsi, sctUnicode };

struct TSMSRecord {
  std::string FPDU;  // hexadecimal digit pairs
  int32_t FCount = 0;
  String SMSCenter;
  String Phone;
  String Body;
  TSMSCharType CharType = sctUnicode;
};

// True for an optional "+" followed by 1 to 20 digits.
bool ValidPhoneNumber(StringView number);
// The address field of a number: type ("91" for "+" and "00", else "81") and semi-octet digits,
// preceded by the digit count as two hex digits when withLength; "" for an empty number.
std::string EncodeSMSAddress(const String& number, bool withLength);
// The SMS-SUBMIT PDU of the record (UCS2 body) into FPDU; answers the octets after the
// service-centre field (the length "AT+CMGS=" takes).
int32_t BuildSMSSubmitPDU(TSMSRecord& record);
// A modem's or service's answer for a log line or a message: control characters as "?", at most
// `most` characters.
String LoggableAnswer(StringView text, size_t most = 64);

class TquATStream : public TquCommStream {
 public:
  static constexpr int32_t MaxATCommands = 64;
  static constexpr int32_t MaxAnswerBytes = 4096;

  using TquCommStream::TquCommStream;
  ~TquATStream() override;

  TOnATMessage OnATMessage;
  void DoMessage(const String& message);

  // Writes the text in the ANSI code page, nothing appended; ECommError "Write Timeout" when
  // the port takes less than all of it. Always True.
  virtual bool SendCMD(const String& command);
  // "AT" (empty command) or "AT+" and the command, CR; then the answer (see the unit's comment):
  // True for OK or the prompt, False for an error result (LastAnswer holds it).
  virtual bool SendAT(const String& command);
  // ESC, the queue emptied, then a bare "AT"; "AT OK" / "AT Error" to OnATMessage.
  bool Prepare();
  // Exception "Max AT Commands exceeded" with 64 commands queued.
  void AddCMD(const String& command, TATCommandMode mode);
  void AddAT(const String& command) { AddCMD(command, cmAT); }
  // Runs the queue in order; the first command not acknowledged ends it with False. The queue is
  // kept (only Prepare empties it).
  bool Execute();

  int32_t ATCount() const { return FATCount; }
  const TATCommandRec& ATCommand(int32_t index) const { return FATCommands.at(size_t(index)); }
  // The final line of the last answer read (control characters as "?").
  const String& LastAnswer() const { return FLastAnswer; }

 protected:
  // Reads up to a final result code (or, with acceptPrompt, the prompt) for at most Timeout ms.
  // A time-out raises ECommError "Read Timeout" with FailTimeout, else answers False.
  bool ReadAnswer(bool acceptPrompt);

 private:
  std::array<TATCommandRec, MaxATCommands + 1> FATCommands;
  int32_t FATCount = 0;
  String FLastAnswer;
};

class TquSMSStream : public TquATStream {
 public:
  using TquATStream::TquATStream;
  ~TquSMSStream() override;

  // Checks, then Prepare, the queue for one message and Execute. The port must be open.
  // ECommError for an invalid number or service centre, or a body that is not one message.
  virtual bool SendSMS(const String& number, const String& message, TSMSMode mode, const String& smsCenter);
  // The checks of SendSMS alone: "" when the message may go, else why not.
  static String CheckMessage(const String& number, const String& message, TSMSMode mode,
                             const String& smsCenter);
};

// ---- senders -----------------------------------------------------------------------------------

class TzelCustomSMSSender;
using TSMSSenderEditProc = std::function<bool(TzelCustomSMSSender* sender)>;
// A sender class: its registered record (ClassInfoOf<T>()).
using TSMSSenderClass = const TClassInfo*;

class TzelCustomSMSSender : public TKRNItem {
 public:
  ~TzelCustomSMSSender() override;

  // The class name without its first character.
  String Name() const;
  // Translate("msg" + Name).
  String Caption() const;
  // False unless an edit procedure is registered and answers True.
  bool Edit();
  // Normalises a copy of the number, refuses an invalid one (False, logged), then DoSendSMS.
  bool SendSMS(const String& number, const String& message);

  const TSMSSenderEditProc& EditProc() const { return FEditProc; }
  const Ref<IInterface>& Editor() const { return FEditor; }
  void SetEditor(Ref<IInterface> value) { FEditor = std::move(value); }

 protected:
  friend class TzelSMSSenders;
  virtual void DoEdit(bool& result);
  virtual void NormalizeNumber(String& number) { (void)number; }
  virtual void DoSendSMS(const String& number, const String& message, bool& result);
  // One file-log line "<Name> to <masked number>: <text>".
  void LogResult(const String& number, const String& text) const;

 private:
  Ref<IInterface> FEditor;
  TSMSSenderEditProc FEditProc;
};

// The registry: owning, one sender per class.
class TzelSMSSenders : public TquObjectList<TzelCustomSMSSender> {
 public:
  // The first sender whose Name equals `name` ignoring case; nullptr for "".
  TzelCustomSMSSender* Find(StringView name) const;
  // The first sender of exactly that class; nullptr for nullptr.
  TzelCustomSMSSender* Find(TSMSSenderClass senderClass) const;
  void RegisterEditProc(TSMSSenderClass senderClass, TSMSSenderEditProc proc);
};

class TzelGSMSMSSender : public TzelCustomSMSSender {
 public:
  ~TzelGSMSMSSender() override;
  int64_t BaudRate() const { return FBaudRate; }
  void SetBaudRate(int64_t value) { FBaudRate = value; }
  TDataBits DataBits() const { return FDataBits; }
  void SetDataBits(TDataBits value) { FDataBits = value; }
  THandshake Handshake() const { return FHandshake; }
  void SetHandshake(THandshake value) { FHandshake = value; }
  TParityBits Parity() const { return FParity; }
  void SetParity(TParityBits value) { FParity = value; }
  const String& Port() const { return FPort; }
  void SetPort(const String& value) { FPort = value; }
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits value) { FStopBits = value; }
  // The modem's time-out (60000 ms; a setting for tests, not filed).
  uint32_t Timeout() const { return FTimeout; }
  void SetTimeout(uint32_t value) { FTimeout = value; }

 protected:
  void DoSendSMS(const String& number, const String& message, bool& result) override;

 private:
  int64_t FBaudRate = 9600;
  TDataBits FDataBits = dbEight;
  THandshake FHandshake = hsHardware;
  TParityBits FParity = prNone;
  String FPort;
  TStopBits FStopBits = sbOneStopBit;
  uint32_t FTimeout = 60000;
};

class TzelHTTPSMSSender : public TzelCustomSMSSender {
 public:
  ~TzelHTTPSMSSender() override;
  const String& LocalCode() const { return FLocalCode; }
  void SetLocalCode(const String& value) { FLocalCode = value; }
  // "" stays ""; a host not starting with "www" and holding exactly one "." gets "www." in front.
  static String HostRule(const String& host);
  // Percent-encoding of a query component: letters, digits and ! $ ' ( ) * - . @ _ stay, a blank
  // is "+", every other byte of the UTF-8 form "%XX".
  static String URLEncode(const String& text);

 protected:
  void NormalizeNumber(String& number) override;
  void DoSendSMS(const String& number, const String& message, bool& result) override;
  virtual void DoSendHTTP(TquHttpClient& client, const String& number, const String& message, bool& result);
  // The scheme and host of a service: "https://" and the host, or the host as given when it names
  // a scheme ("http://" is logged as a warning); "" for an empty host (logged).
  String ServiceBase(const String& host) const;
  // GET of the URL; True for a 2xx answer; the status (and on failure the answer's start) logged.
  bool GetURLText(TquHttpClient& client, const String& url, const String& number);
  // The status line's code and, on failure, the body's start to the file log; True for 2xx.
  bool CheckAnswer(TquHttpClient& client, const String& number, const String& body);

 private:
  String FLocalCode;
};

// Secrets are filed encrypted: the published property reads and writes this form.
String StoredSecret(const String& clear);
String ClearSecret(const String& stored);

class TzelTwilioSMSSender : public TzelHTTPSMSSender {
 public:
  ~TzelTwilioSMSSender() override;
  const String& Account() const { return FAccount; }
  void SetAccount(const String& value) { FAccount = value; }
  const String& Number() const { return FNumber; }
  void SetNumber(const String& value) { FNumber = value; }
  const String& Token() const { return FToken; }
  void SetToken(const String& value) { FToken = value; }
  String StoredToken() const { return StoredSecret(FToken); }
  void SetStoredToken(const String& value) { FToken = ClearSecret(value); }
  // The REST API's host ("api.twilio.com").
  const String& Host() const { return FHost; }
  void SetHost(const String& value) { FHost = value; }

 protected:
  void DoSendHTTP(TquHttpClient& client, const String& number, const String& message, bool& result) override;

 private:
  String FAccount;
  String FNumber;
  String FToken;
  String FHost = u"api.twilio.com";
};

class TzelSIPSMSSender : public TzelHTTPSMSSender {
 public:
  ~TzelSIPSMSSender() override;
  const String& From() const { return FFrom; }
  void SetFrom(const String& value) { FFrom = value; }
  const String& Host() const { return FHost; }
  void SetHost(const String& value) { FHost = value; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value) { FPassword = value; }
  String StoredPassword() const { return StoredSecret(FPassword); }
  void SetStoredPassword(const String& value) { FPassword = ClearSecret(value); }
  const String& UserName() const { return FUserName; }
  void SetUserName(const String& value) { FUserName = value; }

 protected:
  void DoSendHTTP(TquHttpClient& client, const String& number, const String& message, bool& result) override;

 private:
  String FFrom;
  String FHost;
  String FPassword;
  String FUserName;
};

class TzelURLSMSSender : public TzelHTTPSMSSender {
 public:
  ~TzelURLSMSSender() override;
  const String& From() const { return FFrom; }
  void SetFrom(const String& value) { FFrom = value; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value) { FPassword = value; }
  String StoredPassword() const { return StoredSecret(FPassword); }
  void SetStoredPassword(const String& value) { FPassword = ClearSecret(value); }
  const String& UserName() const { return FUserName; }
  void SetUserName(const String& value) { FUserName = value; }
  // The service's host (a setting; "" sends nothing).
  const String& Host() const { return FHost; }
  void SetHost(const String& value) { FHost = value; }
  // The request's URL for a number and an encoded message; "" sends nothing.
  virtual String GetURL(const String& number, const String& encodedMessage);

 protected:
  void DoSendHTTP(TquHttpClient& client, const String& number, const String& message, bool& result) override;
  // From, or UserName when From is empty.
  String Source() const { return FFrom.empty() ? FUserName : FFrom; }

 private:
  String FFrom;
  String FPassword;
  String FUserName;
  String FHost;
};

class TzelSAGatewaySMSSender : public TzelURLSMSSender {
 public:
  ~TzelSAGatewaySMSSender() override;
  String GetURL(const String& number, const String& encodedMessage) override;
};

class TzelOURSMSSender : public TzelURLSMSSender {
 public:
  ~TzelOURSMSSender() override;
  String GetURL(const String& number, const String& encodedMessage) override;
  // {"src": ..., "dests": [number], "body": message}.
  String BuildJSON(const String& number, const String& message) const;

 protected:
  void DoSendHTTP(TquHttpClient& client, const String& number, const String& message, bool& result) override;
};

class TzelTwilioWhatsSender : public TzelURLSMSSender {
 public:
  TzelTwilioWhatsSender();
  ~TzelTwilioWhatsSender() override;
  String GetURL(const String& number, const String& encodedMessage) override;

 protected:
  void DoSendHTTP(TquHttpClient& client, const String& number, const String& message, bool& result) override;
};

// The enumerations of the serial settings and the sender classes with their published settings.
void RegisterzelSMS();

}  // namespace vantrel
