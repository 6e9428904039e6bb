// The GSM modem streams against the fake modem (tests/fixtures/modem): the exact bytes of a PDU
// message, the address encoding, final results after Ctrl-Z, late answers, text mode, the queue
// limit, refused messages that send nothing, and hostile modems that never give a final result.
#include <chrono>
#include <thread>

#include "engine/zelSMS.h"
#include "tests/fixtures/modem/fake_modem.h"

namespace vantrel {
namespace {

using testing::TFakeModem;
using testing::TFakeModemBehaviour;

// Builds the stream closed (first argument true) so that overlapped I/O can still be switched on,
// since UseOverlapped changes only while closed. Connect comes last. The fake modem's slave side
// stands in for the port.
Owned<TquSMSStream> SMSStreamOn(TFakeModem& modem, uint32_t timeout = 5000) {
  Owned<TquSMSStream> stream = New<TquSMSStream>(true, Utf8ToString(modem.SlavePath()), 9600, dbEight, prNone,
                                                 sbOneStopBit, hsHardware);
  stream->SetTimeout(timeout);
  stream->SetUseOverlapped(true);
  stream->Connect();
  return stream;
}

// Elapsed seconds as a double, used for the upper bounds on how long a send may take.
double SMSSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SMSStream, PDUMessageBytesAsTheModemReceivesThem) {
  TFakeModem modem;
  ASSERT_TRUE(modem.Ready());
  Owned<TquSMSStream> stream = SMSStreamOn(modem);
  std::vector<String> messages;
  // Records each status text the stream reports, in order.
  stream->OnATMessage = [&messages](TObject*, const String& text) { messages.push_back(text); };
  // An empty service centre adds no CSCA command.
  ASSERT_TRUE(stream->SendSMS(u"0501234567", u"Hi", smPDU, String()));
  // CMGS=17 counts the PDU's octets after the leading service-centre octet 00. The 36 hex digits
  // are 18 octets, less that one.
  EXPECT_EQ(modem.Received(),
            "\x1b"
            "AT\rAT+CMGF=0\rAT+CMGS=17\r0011000A8150103254760008FF0400480069\x1a");
  // The queue holds the commands after the bare AT: mode, length, the PDU, and Ctrl-Z as character
  // 26.
  ASSERT_EQ(stream->ATCount(), 4);
  EXPECT_EQ(stream->ATCommand(0).CMD, u"CMGF=0");
  EXPECT_EQ(stream->ATCommand(1).CMD, u"CMGS=17");
  EXPECT_EQ(stream->ATCommand(2).CMD, u"0011000A8150103254760008FF0400480069");
  EXPECT_EQ(stream->ATCommand(3).CMD, String(1, Char(26)));
  // The bare AT gets a message without a command. The PDU line gets no message. Ctrl-Z is named
  // rather than shown.
  const std::vector<String> expected{u"AT OK", u"AT OK: CMGF=0", u"AT OK: CMGS=17", u"AT OK: Ctrl-Z"};
  EXPECT_EQ(messages, expected);
  // The queue stays: Execute sends the same again.
  EXPECT_TRUE(stream->Execute());
}

TEST(SMSStream, AddressesAndPDUs) {
  struct Case {
    const char16_t* number;
    const char* address;
  };
  const Case cases[] = {
      {u"+12025550123", "0B912120550521F3"},
      {u"0012025550123", "0B912120550521F3"},
      {u"0501234567", "0A815010325476"},
      {u"1", "0181F1"},
      {u"", ""},
  };
  // A leading 00 is read as the international prefix, so both spellings of the same number give
  // the same address. The empty number gives an empty address.
  for (const Case& c : cases)
    EXPECT_EQ(EncodeSMSAddress(c.number, true), c.address) << StringToUtf8(c.number);
  TSMSRecord record;
  record.Phone = u"+12025550123";
  record.SMSCenter = u"+9665";
  record.Body = u"\u0633";  // one Arabic letter: UCS2 0633
  // The result counts the octets after the service-centre part. FPDU has 40 hex digits, which is
  // 20 octets; the service-centre field takes the first 4 (its length octet 03 plus three),
  // leaving 16.
  EXPECT_EQ(BuildSMSSubmitPDU(record), 16);
  EXPECT_EQ(record.FPDU,
            "039169561100"
            "0B912120550521F3"
            "0008FF020633");
  // At most 20 digits may follow an optional +. The 21 digits in the next list are refused.
  for (const char16_t* number : {u"+1", u"0501234567", u"+12345678901234567890"})
    EXPECT_TRUE(ValidPhoneNumber(number)) << StringToUtf8(number);
  // Also refused: the empty string, a bare +, letters, a quote, a carriage return, a sign after +,
  // spaces anywhere, and full-width digits.
  for (const char16_t* number : {u"", u"+", u"+123456789012345678901", u"05012a", u"0501\"", u"0501\r",
                                 u"+-1", u" 0501", u"05 01", u"\uFF10"})
    EXPECT_FALSE(ValidPhoneNumber(number)) << StringToUtf8(number);
}

TEST(SMSStream, FinalResultsAfterCtrlZ) {
  struct Case {
    TFakeModemBehaviour behaviour;
    bool sent;
    const char16_t* last;
  };
  const Case cases[] = {
      {testing::fmAnswer, true, u""},
      {testing::fmError, false, u"ERROR"},
      {testing::fmCmsError, false, u"+CMS ERROR: 500"},
      {testing::fmLate, true, u""},  // every answer 200 ms late
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.behaviour));
    TFakeModem modem(c.behaviour);
    ASSERT_TRUE(modem.Ready());
    Owned<TquSMSStream> stream = SMSStreamOn(modem);
    std::vector<String> messages;
    stream->OnATMessage = [&messages](TObject*, const String& text) { messages.push_back(text); };
    EXPECT_EQ(stream->SendSMS(u"0501234567", u"Hi", smPDU, String()), c.sent);
    // On success LastAnswer is empty; on failure it holds the modem's final line.
    EXPECT_EQ(stream->LastAnswer(), c.last);
    if (!c.sent) {
      // The failure message names Ctrl-Z and quotes the modem's answer.
      EXPECT_EQ(messages.back(), u"AT Error: Ctrl-Z (" + String(c.last) + u")");
    }
  }
}

TEST(SMSStream, TextModeAndServiceCentre) {
  struct Case {
    const char16_t* number;
    const char* command;
  };
  const Case cases[] = {
      {u"0501234567", "AT+CMGS=\"0501234567\",129\r"},
      {u"+12025550123", "AT+CMGS=\"+12025550123\",145\r"},
      {u"0012025550123", "AT+CMGS=\"0012025550123\",145\r"},
  };
  for (const Case& c : cases) {
    TFakeModem modem;
    ASSERT_TRUE(modem.Ready());
    Owned<TquSMSStream> stream = SMSStreamOn(modem);
    // Text mode sets the service centre with CSCA before CMGS. The type after the quoted number is
    // 145 for + or 00 and 129 otherwise, and the number itself stays as given.
    ASSERT_TRUE(stream->SendSMS(c.number, u"Hello there", smText, u"+9665"));
    // The body goes as plain text followed by Ctrl-Z.
    EXPECT_EQ(modem.Received(),
              std::string("\x1b") + "AT\rAT+CMGF=1\rAT+CSCA=\"+9665\"\r" + c.command + "Hello there\x1a");
  }
}

TEST(SMSStream, QueueLimitAndRefusedMessagesSendNothing) {
  TFakeModem modem;
  ASSERT_TRUE(modem.Ready());
  Owned<TquSMSStream> stream = SMSStreamOn(modem);
  // Sixty-four commands fill the queue, so the sixty-fifth raises.
  for (int i = 0; i < 64; ++i) stream->AddAT(u"X");
  try {
    stream->AddAT(u"X");
    ADD_FAILURE() << "the 65th command was queued";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Max AT Commands exceeded");
  }
  struct Case {
    const char16_t* number;
    String body;
    TSMSMode mode;
    const char16_t* center;
    const char16_t* why;
  };
  // Each case raises ECommError before anything is written. A Ctrl-Z, ESC or CR in a text body
  // would end or break the command line, so control characters are refused. The service centre is
  // checked like a phone number.
  const Case cases[] = {
      {u"0501234567", String(71, u'a'), smPDU, u"",
       u"The message is longer than one SMS (70 characters at most)"},
      {u"0501\"234567", u"Hi", smText, u"", u"Invalid phone number"},
      {u"0501\r234567", u"Hi", smText, u"", u"Invalid phone number"},
      {u"05012345a7", u"Hi", smPDU, u"", u"Invalid phone number"},
      {u"0501234567", u"Hi", smPDU, u"+96\"", u"Invalid phone number"},
      {u"0501234567",
       u"Hi\x1a"
       u"AT+CMGD=1",
       smText, u"", u"The message holds control characters"},
      {u"0501234567", u"Hi\x1b", smText, u"", u"The message holds control characters"},
      {u"0501234567", u"Hi\r", smText, u"", u"The message holds control characters"},
  };
  for (const Case& c : cases) {
    try {
      (void)stream->SendSMS(c.number, c.body, c.mode, c.center);
      ADD_FAILURE() << "sent " << StringToUtf8(c.number);
    } catch (const ECommError& e) {
      EXPECT_EQ(e.Message(), c.why);
    }
  }
  // Seventy units go as one message.
  EXPECT_TRUE(stream->SendSMS(u"0501234567", String(70, u'\u0627'), smPDU, String()));
  // Gives the fake modem time to collect the bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string received = modem.Received();
  // The bytes start with this send's ESC. So neither the 64 queued commands nor the refused cases
  // wrote anything ahead of it.
  EXPECT_EQ(received.rfind("\x1b", 0), 0u) << "bytes before the accepted message: " << received.substr(0, 40);
  EXPECT_NE(received.find("AT+CMGS=153\r"), std::string::npos);
}

TEST(SMSStream, HostileModemsEndWithinTheTimeout) {
  struct Case {
    TFakeModemBehaviour behaviour;
    const char16_t* error;  // nullptr: any ECommError or a refusal
  };
  const Case cases[] = {
      {testing::fmSilent, u"Read Timeout"},
      {testing::fmPartial, u"Read Timeout"},
      {testing::fmTrickle, nullptr},
      {testing::fmFlood, u"The modem's answer is longer than 4096 bytes"},
      {testing::fmRandom, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.behaviour));
    TFakeModem modem(c.behaviour);
    ASSERT_TRUE(modem.Ready());
    // A 400 ms time-out. Each behaviour must end well within the 20 s bound below.
    Owned<TquSMSStream> stream = SMSStreamOn(modem, 400);
    const auto start = std::chrono::steady_clock::now();
    try {
      // The send either answers false or raises. Where a text is expected, the message must match
      // it.
      EXPECT_FALSE(stream->SendSMS(u"0501234567", u"Hi", smPDU, String()));
    } catch (const ECommError& e) {
      if (c.error) {
        EXPECT_EQ(e.Message(), c.error);
      }
    }
    EXPECT_LT(SMSSecondsSince(start), 20.0);
    // Nothing after the bare "AT" that was not acknowledged.
    EXPECT_EQ(modem.Received(),
              "\x1b"
              "AT\r");
  }
  // Without FailTimeout a silent modem answers False.
  TFakeModem silent(testing::fmSilent);
  Owned<TquSMSStream> stream = SMSStreamOn(silent, 200);
  // With FailTimeout off, the time-out gives a false answer instead of an exception.
  stream->SetFailTimeout(false);
  EXPECT_FALSE(stream->SendSMS(u"0501234567", u"Hi", smPDU, String()));
}

TEST(SMSStream, CancelEndsAnAnswerWait) {
  TFakeModem modem(testing::fmSilent);
  ASSERT_TRUE(modem.Ready());
  // A 60 s time-out, cancelled after 100 ms. The 30 s bound shows that Cancel ended the wait, not
  // the time-out.
  Owned<TquSMSStream> stream = SMSStreamOn(modem, 60000);
  TquSMSStream* view = stream.get();
  std::thread canceller([view] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    view->Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(stream->SendSMS(u"0501234567", u"Hi", smPDU, String()));
  canceller.join();
  EXPECT_LT(SMSSecondsSince(start), 30.0);
  // After a cancel, LastAnswer holds "Cancelled".
  EXPECT_EQ(stream->LastAnswer(), u"Cancelled");
}

// A program may free the stream from its own message handler (a window closed on "AT Error", say):
// the send ends there, answers whether the message went, and nothing more reaches the modem.
TEST(SMSStream, HandlerFreesTheStream) {
  struct Case {
    const char16_t* freeOn;
    bool sent;
    const char* received;
  };
  const Case cases[] = {
      {u"AT OK", false,
       "\x1b"
       "AT\r"},
      {u"AT OK: CMGF=0", false,
       "\x1b"
       "AT\rAT+CMGF=0\r"},
      {u"AT OK: Ctrl-Z", true,
       "\x1b"
       "AT\rAT+CMGF=0\rAT+CMGS=17\r0011000A8150103254760008FF0400480069\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.freeOn));
    TFakeModem modem;
    ASSERT_TRUE(modem.Ready());
    // Released from Owned because the handler frees the stream. After SendSMS returns, the test
    // does not touch the pointer again.
    TquSMSStream* stream = SMSStreamOn(modem).release();
    const String freeOn = c.freeOn;
    bool freed = false;
    stream->OnATMessage = [freeOn, &freed](TObject* sender, const String& text) {
      if (text != freeOn) return;
      freed = true;
      FreeObject(static_cast<TquSMSStream*>(sender));
      EXPECT_FALSE(freeOn.empty());  // the handler's own captures outlive the stream
    };
    // Freed on an earlier acknowledgement, the send answers false. Freed on the Ctrl-Z
    // acknowledgement, the message has already gone and it answers true.
    EXPECT_EQ(stream->SendSMS(u"0501234567", u"Hi", smPDU, String()), c.sent);
    ASSERT_TRUE(freed);
    // Waits so that any bytes written after the free would have arrived before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(modem.Received(), c.received);
  }
}

}  // namespace
}  // namespace vantrel
