// The web API client and the WhatsApp sender: the form body, Basic authorization, the header
// limit, and a send to the Python test server standing in for the REST API (no text or full
// number in the log).
#include "framework/zelClasses.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelWebAPI.h"
#include "platform/Components.h"
#include "platform/MainQueue.h"
#include "tests/base/http_test_server.h"

namespace vantrel {
namespace {

// Every logged line is kept in order, and its colour is ignored.
class TWebApiLogSink : public TComponent, public ILogger {
 public:
  std::vector<String> Lines;
  void LogWrite(const String& s, TColor) override { Lines.push_back(s); }
  void LogWriteLn(const String& s, TColor) override { Lines.push_back(s); }
};

// CheckSynchronize is called without waiting until it returns false, so calls queued for the main
// thread, log lines among them, run before the test reads the sink.
void DrainWebApiLog() {
  while (CheckSynchronize(0)) {
  }
}

TEST(ZelWebAPI, BuildBodyForms) {
  auto sender = New<TzelTwilioWhatsapp>();
  struct Case {
    const char16_t* message;
    const char16_t* media;
    const char16_t* body;
  };
  // Lines may be broken by CR LF, LF or CR. "sid" becomes ContentSid, and numbered lines become
  // ContentVariables. A media URL adds variable 3 with its path after the host. Numbering stops at
  // a gap, so 3 after 1 is dropped, and a missing or empty sid gives an empty body.
  const Case cases[] = {
      {u"sid=HX1\r\n1=Ali\r\n2=10:00", u"",
       u"ContentSid=HX1\rFrom=F\rTo=whatsapp:123\rContentVariables={\"1\":\"Ali\",\"2\":\"10:00\"}"},
      {u"sid=HX1\n1=Ali\n2=10:00", u"https://cdn.example/files/a.png",
       u"ContentSid=HX1\rFrom=F\rTo=whatsapp:123\rContentVariables={\"1\":\"Ali\",\"2\":\"10:00\",\"3\":"
       u"\"files/a.png\"}"},
      {u"sid=HX1\r1=Ali\r3=late", u"",
       u"ContentSid=HX1\rFrom=F\rTo=whatsapp:123\rContentVariables={\"1\":\"Ali\"}"},
      {u"1=Ali\n2=10:00", u"", u""},
      {u"sid=\n1=Ali", u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(sender->BuildBody(u"F", u"123", c.message, c.media), c.body);
  // A line break in a number would smuggle a form field of its own into the request.
  for (const char16_t* number : {u"123\rStatusCallback=http://x", u"123\nFrom=G", u"1\r\n2"}) {
    // A CR or LF in either number gives an empty body.
    EXPECT_EQ(sender->BuildBody(u"F", number, u"sid=HX1\n1=Ali", u""), u"") << StringToUtf8(number);
    EXPECT_EQ(sender->BuildBody(number, u"123", u"sid=HX1\n1=Ali", u""), u"") << StringToUtf8(number);
  }
}

TEST(ZelWebAPI, BasicAuthMaskAndHeaderLimit) {
  // The colon stays even when the password is empty.
  EXPECT_EQ(BuildBasicAuth(u"user", u""), u"Basic dXNlcjo=");
  EXPECT_EQ(BuildBasicAuth(u"AC1", u"tok"), u"Basic QUMxOnRvaw==");
  // Only the first character and the last three are kept; a two-character number stays whole.
  EXPECT_EQ(MaskPhoneNumber(u"+96650123456"), u"+********456");
  EXPECT_EQ(MaskPhoneNumber(u"12"), u"12");
  TzelWebHeaders headers = TzelWebHeaders::Create();
  for (int i = 0; i < 256; ++i) headers.AddHeader(u"X-" + IntToStr(i), u"v");
  // The 257th header is refused, and the count stays at 256.
  EXPECT_THROW(headers.AddHeader(u"X-256", u"v"), EzelException);
  EXPECT_EQ(headers.Count(), 256);
  headers.Clear();
  EXPECT_EQ(headers.Count(), 0);
}

TEST(ZelWebAPI, WithoutATemplateNothingIsSent) {
  auto sender = New<TzelTwilioWhatsapp>();
  sender->SetApiBase(u"http://127.0.0.1:1");  // nothing listens there: a request would raise
  Owned<TJSONObject> answer = sender->SendSMS(u"F", u"123", u"1=Ali", u"");
  // An empty body returns an error object holding the three inputs, each followed by CR, and no
  // request is made.
  EXPECT_EQ(answer->ToJSON(), u"{\"error.EmptyBody\":\"F\\r123\\r1=Ali\\r\"}");
}

TEST(ZelWebAPI, SendReachesTheMessagesResourceAndLogsNoTextOrNumber) {
  testing::THttpTestServer server;
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  auto sink = New<TWebApiLogSink>();
  GetLogger()->SetLogger(sink.get());
  // Lines queued before this test are drained, then cleared.
  DrainWebApiLog();
  sink->Lines.clear();
  auto sender = New<TzelTwilioWhatsapp>();
  sender->SetApiBase(Utf8ToString("http://127.0.0.1:" + std::to_string(server.Port)));
  sender->SetUserName(u"AC1");
  sender->SetPassword(u"tok");
  Owned<TJSONObject> answer =
      sender->SendSMS(u"whatsapp:+1555", u"966501234567", u"sid=HX1\n1=SecretName", u"");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->ToJSON(), u"{\"sid\":\"SM1\",\"status\":\"queued\"}");
  const std::string log = server.Log();
  EXPECT_NE(log.find("\"line\": \"POST /2010-04-01/Accounts/AC1/Messages.json HTTP/1.1\""), std::string::npos)
      << log;
  EXPECT_NE(log.find("[\"Authorization\", \"Basic QUMxOnRvaw==\"]"), std::string::npos) << log;
  EXPECT_NE(log.find("[\"Content-Type\", \"application/x-www-form-urlencoded\"]"), std::string::npos) << log;
  // The body is URL-encoded, with fields joined by & in the same order that BuildBody gives.
  EXPECT_NE(log.find("\"body\": \"ContentSid=HX1&From=whatsapp%3A%2B1555&To=whatsapp%3A966501234567&"
                     "ContentVariables=%7B%221%22%3A%22SecretName%22%7D\""),
            std::string::npos)
      << log;
  DrainWebApiLog();
  GetLogger()->SetLogger(nullptr);
  ASSERT_FALSE(sink->Lines.empty());
  // No line may hold the variable text, the full number or the raw answer.
  for (const String& line : sink->Lines) {
    EXPECT_EQ(line.find(u"SecretName"), String::npos) << StringToUtf8(line);
    EXPECT_EQ(line.find(u"966501234567"), String::npos) << StringToUtf8(line);
    EXPECT_EQ(line.find(u"queued\"}"), String::npos) << StringToUtf8(line);
  }
  EXPECT_EQ(sink->Lines.back(), u"WhatsApp to *********567: sid SM1, status queued");

  // An answer's values reach the log as one short line.
  GetLogger()->SetLogger(sink.get());
  sender->SetUserName(u"hostile");
  (void)sender->SendSMS(u"whatsapp:+1555", u"966501234567", u"sid=HX1\n1=SecretName", u"");
  DrainWebApiLog();
  GetLogger()->SetLogger(nullptr);
  // The answer's values appear with some characters shown as "?", and the status is cut at 64
  // characters followed by "...", so one answer gives one short line.
  EXPECT_EQ(sink->Lines.back(),
            u"WhatsApp to *********567: sid SM1??forged line, status " + String(64, u'q') + u"...");
}

}  // namespace
}  // namespace vantrel
