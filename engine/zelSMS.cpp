/*
 * Sends short messages through a GSM modem with AT commands, and builds the hex PDU used in PDU
 * mode. SendSMS checks the input, Prepare resets the modem and empties the queue, AddAT/AddCMD
 * queue the mode, service centre, CMGS and body, and Execute writes them in order while SendAT and
 * ReadAnswer wait for each acknowledgement. Handlers reached through DoMessage may free the
 * stream, so Execute and SendSMS check a weak reference after each call out.
 */
#include "engine/zelSMS.h"

#include <chrono>
#include <string_view>

#include "platform/Components.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

constexpr Char kEsc = 27;
constexpr Char kCtrlZ = 26;
// One SMS-SUBMIT carries 140 octets of user data: 70 UTF-16 units.
constexpr int32_t kMaxPDUUnits = 70;
constexpr int32_t kMaxNumberDigits = 20;

int64_t SMSNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string HexByte(uint32_t value) {
  static const char kHex[] = "0123456789ABCDEF";
  return {kHex[(value >> 4) & 15], kHex[value & 15]};
}

bool IsInternational(const String& number) {
  // A leading "00" counts as international just like "+"; rfind(..., 0) == 0 is a starts-with
  // test.
  return (!number.empty() && number[0] == u'+') || number.rfind(u"00", 0) == 0;
}

String LineTrimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  // Spaces and tabs are trimmed so that "OK" and the error codes compare exactly.
  return AnsiToString(line);
}

bool IsErrorResult(const String& line) {
  return line == u"ERROR" || line.rfind(u"+CME ERROR", 0) == 0 || line.rfind(u"+CMS ERROR", 0) == 0;
}

String CommandShown(const TATCommandRec& command) {
  if (command.Mode == cmAT) return command.CMD;
  // Non-AT commands are reported as "Ctrl-Z" or "message", so a message body never reaches
  // OnATMessage.
  return command.CMD.size() == 1 && command.CMD[0] == kCtrlZ ? String(u"Ctrl-Z") : String(u"message");
}

}  // namespace

bool ValidPhoneNumber(StringView number) {
  size_t start = !number.empty() && number[0] == u'+' ? 1 : 0;
  const size_t digits = number.size() - start;
  // The "+" is not counted: "+" alone has 0 digits and fails, and so do 21 digits.
  if (digits < 1 || digits > size_t(kMaxNumberDigits)) return false;
  for (size_t i = start; i < number.size(); ++i)
    if (number[i] < u'0' || number[i] > u'9') return false;
  return true;
}

std::string EncodeSMSAddress(const String& number, bool withLength) {
  if (number.empty()) return std::string();
  std::string type = "81";
  size_t start = 0;
  if (number[0] == u'+') {
    type = "91";
    start = 1;
  } else if (number.rfind(u"00", 0) == 0) {
    type = "91";
    start = 2;
  }
  const std::string digits = StringToUtf8(number.substr(start));
  // The length is the digit count, not the octet count.
  std::string out = withLength ? HexByte(uint32_t(digits.size())) : std::string();
  out += type;
  // Digit pairs are swapped and an odd last digit is padded with F: "+4917" with length gives
  // "04919471", and "123" gives "038121F3".
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (i + 1 < digits.size()) {
      out += digits[i + 1];
      out += digits[i];
    } else {
      out += 'F';
      out += digits[i];
    }
  }
  return out;
}

int32_t BuildSMSSubmitPDU(TSMSRecord& record) {
  std::string center = "00";
  if (!record.SMSCenter.empty()) {
    const std::string address = EncodeSMSAddress(record.SMSCenter, false);
    // The centre field is prefixed with its octet count, type octet included: "+4917" becomes
    // "03919471". An empty centre stays "00".
    center = HexByte(uint32_t(address.size() / 2)) + address;
  }
  std::string tpdu = "1100" + EncodeSMSAddress(record.Phone, true) + "0008FF";
  // The length byte counts body octets, two per UTF-16 unit, which is why CheckMessage allows at
  // most 70 units.
  tpdu += HexByte(uint32_t(record.Body.size() * 2));
  for (Char unit : record.Body) tpdu += HexByte(unit >> 8) + HexByte(unit & 0xFF);
  record.CharType = sctUnicode;
  record.FPDU = center + tpdu;
  record.FCount = int32_t(record.FPDU.size());
  // For phone "+4917" and body "Hi", tpdu is "1100"+"04919471"+"0008FF"+"04"+"00480069", 28 hex
  // digits, so 14 is returned; FCount counts the hex characters of the whole PDU, centre included.
  return int32_t(tpdu.size() / 2);
}

String LoggableAnswer(StringView text, size_t most) {
  String shown(text.substr(0, most));
  for (Char& c : shown)
    if (c < u' ' || c == 0x7F) c = u'?';
  if (text.size() > most) shown += u"...";
  return shown;
}

// ---- TquATStream -------------------------------------------------------------------------------

TquATStream::~TquATStream() = default;

void TquATStream::DoMessage(const String& message) {
  if (!OnATMessage) return;
  // A copy: the handler may free the stream, and with it OnATMessage, while it runs.
  const TOnATMessage handler = OnATMessage;
  handler(this, message);
}

bool TquATStream::SendCMD(const String& command) {
  const AnsiString bytes = StringToAnsi(command);
  // A short write raises an exception, so the function only ever returns true.
  if (Write(bytes.data(), int64_t(bytes.size())) < int64_t(bytes.size()))
    throw ECommError(msg::SCommWriteTimeout);
  return true;
}

bool TquATStream::SendAT(const String& command) {
  SendCMD((command.empty() ? String(u"AT") : u"AT+" + command) + u"\r");
  return ReadAnswer(true);
}

bool TquATStream::ReadAnswer(bool acceptPrompt) {
  // Cleared first, so after an OK LastAnswer is empty.
  FLastAnswer.clear();
  std::string answer;
  // lineStart carries over between chunks: complete lines are not scanned again, and a partial
  // line waits for more bytes.
  size_t lineStart = 0;
  // The deadline is set once, so the whole answer must arrive within Timeout, not each chunk.
  const int64_t deadline = SMSNowMs() + int64_t(Timeout());
  char chunk[256];
  for (;;) {
    // Complete lines first: the final result codes stand on lines of their own.
    for (size_t end; (end = answer.find_first_of("\r\n", lineStart)) != std::string::npos;
         lineStart = end + 1) {
      const String line = LineTrimmed(std::string_view(answer).substr(lineStart, end - lineStart));
      if (line == u"OK") return true;
      if (IsErrorResult(line)) {
        FLastAnswer = LoggableAnswer(line);
        return false;
      }
    }
    // The prompt counts only when it starts the unfinished text after the last CR or LF.
    if (acceptPrompt && answer.compare(lineStart, 1, ">") == 0) return true;
    if (answer.size() > size_t(MaxAnswerBytes))
      throw ECommError(Format(msg::SATAnswerTooLong, {int32_t(MaxAnswerBytes)}));
    const int64_t remaining = deadline - SMSNowMs();
    if (remaining <= 0) {
      if (FailTimeout()) throw ECommError(msg::SCommReadTimeout);
      FLastAnswer = msg::SCommReadTimeout;
      return false;
    }
    // Each read waits no longer than the time left; a negative count means the read was cancelled.
    const int32_t got = ReadWithin(chunk, int32_t(sizeof(chunk)), int32_t(remaining));
    if (got < 0) {
      FLastAnswer = msg::SATCancelled;
      return false;
    }
    answer.append(chunk, size_t(got));
  }
}

bool TquATStream::Prepare() {
  // ESC goes out first, before the bare "AT", so a half-sent body left on the modem does not
  // swallow the commands that follow.
  SendCMD(String(1, kEsc));
  FATCount = 0;
  const bool ok = SendAT(String());
  DoMessage(ok ? msg::SATOK : msg::SATError);
  return ok;
}

void TquATStream::AddCMD(const String& command, TATCommandMode mode) {
  if (FATCount >= MaxATCommands) throw Exception(msg::SATMaxCommands);
  // The array has MaxATCommands + 1 slots, but the check above stops at 64 commands.
  FATCommands[size_t(FATCount)] = TATCommandRec{mode, command};
  ++FATCount;
}

bool TquATStream::Execute() {
  const TWeakRef<TquATStream> alive(this);
  for (int32_t i = 0; i < FATCount; ++i) {
    const TATCommandRec& command = FATCommands[size_t(i)];
    bool ok = true;
    if (command.Mode == cmAT) {
      ok = SendAT(command.CMD);
    } else {
      SendCMD(command.CMD);
      if (command.Mode == cmSubmit) ok = ReadAnswer(false);
    }
    if (!ok) {
      String text = msg::SATErrorCommand + CommandShown(command);
      if (!FLastAnswer.empty()) text += u" (" + FLastAnswer + u")";
      DoMessage(text);
      return false;
    }
    // Only AT and submit commands are reported; a cmNormal body is never echoed.
    if (command.Mode != cmNormal) {
      const bool last = i + 1 == FATCount;
      DoMessage(msg::SATOKCommand + CommandShown(command));
      if (!alive) return last;  // freed by the handler: the rest of the queue went with it
    }
  }
  return true;
}

// ---- TquSMSStream ------------------------------------------------------------------------------

TquSMSStream::~TquSMSStream() = default;

String TquSMSStream::CheckMessage(const String& number, const String& message, TSMSMode mode,
                                  const String& smsCenter) {
  // All checks run before any byte is written, so a refused message leaves the modem untouched.
  if (!ValidPhoneNumber(number)) return msg::SSMSInvalidNumber;
  if (!smsCenter.empty() && !ValidPhoneNumber(smsCenter)) return msg::SSMSInvalidNumber;
  if (mode == smPDU && message.size() > size_t(kMaxPDUUnits))
    return Format(msg::SSMSBodyTooLong, {kMaxPDUUnits});
  if (mode == smText) {
    for (Char c : message)
      if (c < u' ' || c == 0x7F) return msg::SSMSBodyControl;
  }
  return String();
}

bool TquSMSStream::SendSMS(const String& number, const String& message, TSMSMode mode,
                           const String& smsCenter) {
  const String refused = CheckMessage(number, message, mode, smsCenter);
  if (!refused.empty()) throw ECommError(refused);
  const TWeakRef<TquSMSStream> alive(this);
  // Prepare calls out to handlers that may free the stream.
  if (!Prepare() || !alive) return false;
  TSMSRecord record;
  int32_t length = 0;
  if (mode == smPDU) {
    record.Phone = number;
    record.Body = message;
    record.SMSCenter = smsCenter;
    length = BuildSMSSubmitPDU(record);
  }
  AddAT(mode == smPDU ? u"CMGF=0" : u"CMGF=1");
  if (!smsCenter.empty()) AddAT(u"CSCA=\"" + smsCenter + u"\"");
  if (mode == smPDU) {
    AddAT(u"CMGS=" + IntToStr(length));
    // The PDU hex goes out as the body after the CMGS prompt; in text mode the message itself is
    // written.
    AddCMD(AnsiToString(record.FPDU), cmNormal);
  } else {
    AddAT(u"CMGS=\"" + number + u"\"," + (IsInternational(number) ? u"145" : u"129"));
    AddCMD(message, cmNormal);
  }
  // Ctrl-Z ends the body, and cmSubmit then reads the modem's final result, so Execute answers
  // true only after the modem accepts the message.
  AddCMD(String(1, kCtrlZ), cmSubmit);
  return Execute();
}

}  // namespace vantrel
