// The SMS senders: the registry, numbers and hosts, every HTTP sender against the HTTP test server
// over TLS (exact requests, 2xx as success, refusals that send nothing), the GSM sender through
// the fake modem, secrets filed encrypted, and a file log without message texts, full numbers or
// secrets.
#include <stdlib.h>

#include <filesystem>

#include "engine/zelEngines.h"
#include "engine/zelSMS.h"
#include "framework/zelLangs.h"
#include "tests/base/http_test_server.h"
#include "tests/fixtures/modem/fake_modem.h"
#include "tests/support/FileLog.h"
#include "tests/support/Pool.h"

namespace vantrel {
namespace {

using testing::THttpTestServer;
using testing::TTlsClientSettings;

// Makes the protected NormalizeNumber callable from the tests. Normalized returns its argument as
// NormalizeNumber left it.
class TProbeHTTPSender : public TzelHTTPSMSSender {
 public:
  String Normalized(String number) {
    NormalizeNumber(number);
    return number;
  }
};

// A folder for the file log (LOGS_DIRECTORY) and the TLS client trusting the test CA.
class SMSSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in this writable array with a unique suffix and creates the
    // folder. Each test therefore gets its own log folder, and LOGS_DIRECTORY points the file log
    // at it.
    char name[] = "/tmp/vantrel-sms-logs-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    // Kept so that TearDown can remove the folder and LogEntries can read it.
    FLogs = name;
    ::setenv("LOGS_DIRECTORY", name, 1);
  }
  void TearDown() override {
    (void)test_support::DrainPool();
    ::unsetenv("LOGS_DIRECTORY");
    // LOGS_DIRECTORY is cleared first, so later tests do not log into the folder this step
    // deletes.
    std::filesystem::remove_all(FLogs);
  }
  // Collects the file log entries under this test's folder. The tests below expect one entry for
  // each send.
  std::vector<String> LogEntries() {
    (void)test_support::DrainPool();
    return test_support::FileLogEntriesUnder(FLogs);
  }
  static String Host(const THttpTestServer& server) {
    return Utf8ToString("127.0.0.1:" + std::to_string(server.Port));
  }
  std::filesystem::path FLogs;
  TTlsClientSettings FTls{true};
};

TEST_F(SMSSenderTest, RegistryFindsByNameAndClass) {
  // The registry lives for the whole process, so senders are registered only while it is empty;
  // the count of six below also holds when the test runs again.
  if (SMSSenders()->Count() == 0) {
    RegisterSMSSenders({ClassInfoOf<TzelGSMSMSSender>(), ClassInfoOf<TzelTwilioSMSSender>(),
                        ClassInfoOf<TzelTwilioWhatsSender>(), ClassInfoOf<TzelSIPSMSSender>(),
                        ClassInfoOf<TzelSAGatewaySMSSender>(), ClassInfoOf<TzelOURSMSSender>()});
  }
  TzelSMSSenders* senders = SMSSenders();
  ASSERT_EQ(senders->Count(), 6);
  const std::vector<String> names{u"zelGSMSMSSender", u"zelTwilioSMSSender",    u"zelTwilioWhatsSender",
                                  u"zelSIPSMSSender", u"zelSAGatewaySMSSender", u"zelOURSMSSender"};
  // Items keep the order in which they were registered.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(senders->GetItem(i)->Name(), names[size_t(i)]);
  // Lookup by name ignores letter case. The empty name and an unknown name both give nullptr.
  EXPECT_EQ(senders->Find(u"ZELgsmSMSsender"), senders->GetItem(0));
  EXPECT_EQ(senders->Find(u""), nullptr);
  EXPECT_EQ(senders->Find(u"nothing"), nullptr);
  EXPECT_EQ(senders->Find(ClassInfoOf<TzelOURSMSSender>()), senders->GetItem(5));
  EXPECT_EQ(senders->Find(ClassInfoOf<TzelURLSMSSender>()), nullptr);  // exactly that class
  EXPECT_EQ(senders->Find(TSMSSenderClass(nullptr)), nullptr);
  // The caption is the translation of "msg" followed by the sender's name.
  EXPECT_EQ(senders->GetItem(1)->Caption(), Translate(u"msgzelTwilioSMSSender"));
  // The registry lives as long as the process: an edit procedure of an earlier run goes first.
  senders->RegisterEditProc(ClassInfoOf<TzelGSMSMSSender>(), nullptr);
  // Once its edit procedure is cleared, Edit answers false.
  EXPECT_FALSE(senders->GetItem(0)->Edit());
  senders->RegisterEditProc(ClassInfoOf<TzelGSMSMSSender>(), [](TzelCustomSMSSender*) { return true; });
  // A procedure filed under TzelURLSMSSender does not make item 5 editable, as the next check but
  // one shows.
  senders->RegisterEditProc(ClassInfoOf<TzelURLSMSSender>(), [](TzelCustomSMSSender*) { return true; });
  EXPECT_TRUE(senders->GetItem(0)->Edit());
  EXPECT_FALSE(senders->GetItem(5)->Edit());
  // A class that is not an SMS sender is refused with EInvalidOperation.
  EXPECT_THROW(RegisterSMSSenders({ClassInfoOf<TKRNItem>()}), EInvalidOperation);
}

TEST_F(SMSSenderTest, NumbersHostsAndEncoding) {
  auto probe = New<TProbeHTTPSender>();
  probe->SetLocalCode(u"44");
  // A leading 0 is replaced by the local code, so 0123456 becomes 44123456.
  EXPECT_EQ(probe->Normalized(u"0123456"), u"44123456");
  // A leading 00 becomes +, and no local code is added.
  EXPECT_EQ(probe->Normalized(u"0044123456"), u"+44123456");
  // A number with no prefix gets the local code put in front of it.
  EXPECT_EQ(probe->Normalized(u"123456"), u"44123456");
  EXPECT_EQ(probe->Normalized(u"+44123456"), u"+44123456");
  // Brackets and spaces are dropped before the leading-0 rule applies: "(0) 123 456" becomes
  // 0123456, then 44123456.
  EXPECT_EQ(probe->Normalized(u"(0) 123 456"), u"44123456");
  const std::pair<const char16_t*, const char16_t*> hosts[] = {
      {u"", u""},
      {u"example.com", u"www.example.com"},
      {u"sms.example.com", u"sms.example.com"},
      {u"www.example.com", u"www.example.com"},
      {u"wwwexample.com", u"wwwexample.com"},
      {u"localhost", u"localhost"},
  };
  for (const auto& [host, expected] : hosts) EXPECT_EQ(TzelHTTPSMSSender::HostRule(host), expected);
  // A space becomes +. The characters & = + / and ~ are percent-encoded. U+0627 goes as its two
  // UTF-8 bytes D8 A7. The characters ! $ ' ( ) * - . @ _ pass through unchanged.
  EXPECT_EQ(TzelHTTPSMSSender::URLEncode(u"a b&c=d+e/\u0627!$'()*-.@_~"),
            u"a+b%26c%3Dd%2Be%2F%D8%A7!$'()*-.@_%7E");
}

TEST_F(SMSSenderTest, SAGatewayAsksExactlyItsQuery) {
  THttpTestServer server(true);
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  auto sender = New<TzelSAGatewaySMSSender>();
  sender->SetHost(Host(server));
  sender->SetUserName(u"u");
  sender->SetPassword(u"p");
  sender->SetFrom(u"S");
  sender->SetLocalCode(u"44");
  // The local code turns 0123456 into msisdn=44123456 in the query checked below.
  EXPECT_TRUE(sender->SendSMS(u"0123456", u"a b"));
  EXPECT_NE(
      server.Log().find("\"path\": \"/vendorsms/pushsms.aspx?user=u&password=p&msisdn=44123456&sid=S&msg=a+b&"
                        "fl=0&dc=8\""),
      std::string::npos)
      << server.Log();
  // A component cannot add parameters; a refusal by the service is a failure.
  sender->SetUserName(u"denied&x=1");
  EXPECT_FALSE(sender->SendSMS(u"0123456", u"a b"));
  // The & and = in the user name are percent-encoded, so the query still carries exactly one user
  // parameter.
  EXPECT_NE(server.Log().find("user=denied%26x%3D1&"), std::string::npos);
  const std::vector<String> entries = LogEntries();
  // Two entries, one for each send.
  ASSERT_EQ(entries.size(), 2u);
  // The number is masked down to its last three digits. 44123456 has eight characters, so five
  // asterisks are shown.
  EXPECT_EQ(entries[0], u"zelSAGatewaySMSSender to *****456: status 200");
  // A refusal logs both the status and the server's reply text.
  EXPECT_EQ(entries[1], u"zelSAGatewaySMSSender to *****456: status 401: denied by the test server");
}

TEST_F(SMSSenderTest, JSONSenderPostsItsBodyWithBearer) {
  THttpTestServer server(true);
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  auto sender = New<TzelOURSMSSender>();
  sender->SetHost(Host(server));
  sender->SetUserName(u"u");
  sender->SetPassword(u"p");
  // No local code is set, so dests carries 0123456 unchanged.
  EXPECT_TRUE(sender->SendSMS(u"0123456", u"a b"));
  const std::string log = server.Log();
  EXPECT_NE(log.find("\"line\": \"POST /msgs/sms HTTP/1.1\""), std::string::npos) << log;
  // The password goes as the bearer token, and the user name goes as src in the JSON body.
  EXPECT_NE(log.find("[\"Authorization\", \"Bearer p\"]"), std::string::npos) << log;
  EXPECT_NE(log.find("[\"Content-Type\", \"application/json; charset=utf-8\"]"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("body": "{\"src\":\"u\",\"dests\":[\"0123456\"],\"body\":\"a b\"}")"),
            std::string::npos)
      << log;
  sender->SetPassword(u"denied");
  EXPECT_FALSE(sender->SendSMS(u"0123456", u"a b"));
  const std::vector<String> entries = LogEntries();
  ASSERT_FALSE(entries.empty());
  // The mask covers the number as given: 0123456 has seven characters, so four asterisks.
  EXPECT_EQ(entries.back(),
            u"zelOURSMSSender to ****456: status 401: {\"message\":\"denied by the test server\"}");
  // GetURL builds a separate query form that uses the current password "denied" as its token. From
  // was never set, so src is empty.
  EXPECT_EQ(sender->GetURL(u"1", u"x"), u"https://" + Host(server) +
                                            u"/api-a/msgs?username=u&token=denied&src=&"
                                            u"body=x&dests=1");
}

TEST_F(SMSSenderTest, TwilioAndSIPSendersReachTheService) {
  THttpTestServer server(true);
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  auto twilio = New<TzelTwilioSMSSender>();
  twilio->SetHost(Host(server));
  twilio->SetAccount(u"AC1");
  twilio->SetToken(u"tok");
  twilio->SetNumber(u"+1555");
  EXPECT_TRUE(twilio->SendSMS(u"+44123456", u"a b"));
  std::string log = server.Log();
  EXPECT_NE(log.find("\"line\": \"POST /2010-04-01/Accounts/AC1/Messages HTTP/1.1\""), std::string::npos)
      << log;
  // The Basic credentials are the account and token joined by a colon and Base64-encoded, as HTTP
  // Basic authentication defines.
  EXPECT_NE(log.find("[\"Authorization\", \"Basic QUMxOnRvaw==\"]"), std::string::npos) << log;
  // In the form body, + in the numbers is percent-encoded and the space in the text becomes +.
  EXPECT_NE(log.find("\"body\": \"From=%2B1555&To=%2B44123456&Body=a+b\""), std::string::npos) << log;

  auto sip = New<TzelSIPSMSSender>();
  sip->SetHost(Host(server));
  sip->SetUserName(u"u");
  sip->SetPassword(u"p w");
  // No From is set, so from= carries the user name. The space in the password becomes +.
  EXPECT_TRUE(sip->SendSMS(u"44123456", u"a b"));
  log = server.Log();
  EXPECT_NE(
      log.find("\"path\": \"/myaccount/sendsms.php?username=u&password=p+w&from=u&to=44123456&text=a+b\""),
      std::string::npos)
      << log;
}

TEST_F(SMSSenderTest, WhatsAppNeedsAnIdentifier) {
  THttpTestServer server(true);
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  auto sender = New<TzelTwilioWhatsSender>();
  // With no host or account set, GetURL uses the public Twilio API host and leaves the account
  // segment empty.
  EXPECT_EQ(sender->GetURL(u"1", u"x"), u"https://api.twilio.com/2010-04-01/Accounts//Messages.json");
  sender->SetHost(Host(server));
  sender->SetUserName(u"AC1");
  sender->SetPassword(u"tok");
  sender->SetFrom(u"whatsapp:+1555");
  // The text carries the template identifier as sid= and one numbered value per line.
  EXPECT_TRUE(sender->SendSMS(u"966501234567", u"sid=HX1\n1=Ali"));
  EXPECT_NE(server.Log().find("POST /2010-04-01/Accounts/AC1/Messages.json"), std::string::npos);
  // The log size is noted before the refused send; if it is unchanged afterwards, no request
  // reached the server.
  const size_t requests = server.Log().size();
  EXPECT_FALSE(sender->SendSMS(u"966501234567", u"no template"));  // nothing to send
  EXPECT_EQ(server.Log().size(), requests);
  sender->SetUserName(u"denied");
  // The user name "denied" makes the server refuse, so the send answers false.
  EXPECT_FALSE(sender->SendSMS(u"966501234567", u"sid=HX1\n1=Ali"));
}

TEST_F(SMSSenderTest, RefusalsSendNothing) {
  THttpTestServer server(true);
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  auto gateway = New<TzelSAGatewaySMSSender>();  // no host: no URL
  gateway->SetUserName(u"u");
  // Without a host no URL is built, and the send fails before any request is made.
  EXPECT_FALSE(gateway->SendSMS(u"0123456", u"a b"));
  gateway->SetHost(Host(server));
  // Each of these is refused: a letter, a quote, a carriage return, a bare +, the empty number,
  // and an embedded query part.
  for (const char16_t* number : {u"01234a6", u"0123\"456", u"0123\r456", u"+", u"", u"0123456&x=1"})
    EXPECT_FALSE(gateway->SendSMS(number, u"a b")) << StringToUtf8(number);
  // The server log stays empty, because every refusal happens before a request is made.
  EXPECT_EQ(server.Log(), "");
  // A plain http host is used, and named in the log as a warning.
  THttpTestServer plain;
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(plain);
  // A host given with a scheme and a trailing slash is accepted. The warning names it without the
  // slash.
  gateway->SetHost(u"http://" + Host(plain) + u"/");
  EXPECT_TRUE(gateway->SendSMS(u"0123456", u"a b"));
  const std::vector<String> entries = LogEntries();
  bool warned = false;
  for (const String& entry : entries)
    warned = warned || entry == u"zelSAGatewaySMSSender: warning: the service host http://" + Host(plain) +
                                    u" is plain http";
  EXPECT_TRUE(warned);
}

TEST_F(SMSSenderTest, GSMSenderThroughTheModem) {
  testing::TFakeModem modem;
  ASSERT_TRUE(modem.Ready());
  auto sender = New<TzelGSMSMSSender>();
  // The defaults are one stop bit, hardware handshake and 9600 baud.
  EXPECT_EQ(sender->StopBits(), sbOneStopBit);
  EXPECT_EQ(sender->Handshake(), hsHardware);
  EXPECT_EQ(sender->BaudRate(), 9600);
  sender->SetPort(Utf8ToString(modem.SlavePath()));
  sender->SetTimeout(5000);
  EXPECT_FALSE(sender->SendSMS(u"0501234567", String(71, u'a')));  // refused before the port opens
  // Nothing reached the modem.
  EXPECT_EQ(modem.Received(), "");
  EXPECT_TRUE(sender->SendSMS(u"0501234567", u"Hi"));
  // The modem receives ESC, a bare AT, PDU mode, the PDU length, and then the PDU ended by Ctrl-Z.
  // These are the same bytes TquSMSStream writes in test_comm_sms.cpp.
  EXPECT_EQ(modem.Received(),
            "\x1b"
            "AT\rAT+CMGF=0\rAT+CMGS=17\r0011000A8150103254760008FF0400480069\x1a");
  // The stop bit setting reached the terminal device.
  EXPECT_EQ(ReadTerminalSettings(modem.Slave()).StopBits, 1);
  const std::vector<String> entries = LogEntries();
  ASSERT_EQ(entries.size(), 2u);
  // 0501234567 has ten characters, so seven asterisks. Only the second entry is checked.
  EXPECT_EQ(entries[1], u"zelGSMSMSSender to *******567: sent");
  // The port is free again once the message went.
  EXPECT_TRUE(sender->SendSMS(u"0501234567", u"Hi"));
}

TEST_F(SMSSenderTest, SecretsAreFiledEncryptedAndNeverLogged) {
  auto twilio = New<TzelTwilioSMSSender>();
  twilio->SetAccount(u"AC1");
  twilio->SetToken(u"tok-secret");
  const String text = twilio->KRNString();
  // The token itself never appears in the filed text, although its key does.
  EXPECT_EQ(text.find(u"tok-secret"), String::npos) << StringToUtf8(text);
  EXPECT_NE(text.find(u"Token = "), String::npos) << StringToUtf8(text);
  auto back = New<TzelTwilioSMSSender>();
  // Reading the text back restores both the token and the account.
  back->SetKRNString(text);
  EXPECT_EQ(back->Token(), u"tok-secret");
  EXPECT_EQ(back->Account(), u"AC1");
  // A token filed as a plain quoted value is read as it stands.
  back->SetKRNString(u"TzelTwilioSMSSender {\r\n  Token = 'plain';\r\n}\r\n");
  EXPECT_EQ(back->Token(), u"plain");
  auto sip = New<TzelSIPSMSSender>();
  sip->SetPassword(u"pw-secret");
  auto gateway = New<TzelSAGatewaySMSSender>();
  gateway->SetPassword(u"pw-secret");
  // The SIP and gateway passwords are also kept out of their filed text.
  for (TKRNProfile* profile :
       {static_cast<TKRNProfile*>(sip.get()), static_cast<TKRNProfile*>(gateway.get())})
    EXPECT_EQ(profile->KRNString().find(u"pw-secret"), String::npos);

  THttpTestServer server(true);
  VANTREL_SKIP_WITHOUT_HTTP_SERVER(server);
  gateway->SetHost(Host(server));
  gateway->SetUserName(u"u");
  EXPECT_TRUE(gateway->SendSMS(u"+966501234567", u"SecretText for Ali"));
  gateway->SetUserName(u"denied");
  EXPECT_FALSE(gateway->SendSMS(u"+966501234567", u"SecretText for Ali"));
  const std::vector<String> entries = LogEntries();
  ASSERT_EQ(entries.size(), 2u);
  // Neither the success entry nor the refusal entry carries the message text, the full number or
  // the password.
  for (const String& entry : entries) {
    EXPECT_EQ(entry.find(u"SecretText"), String::npos) << StringToUtf8(entry);
    EXPECT_EQ(entry.find(u"966501234567"), String::npos) << StringToUtf8(entry);
    EXPECT_EQ(entry.find(u"pw-secret"), String::npos) << StringToUtf8(entry);
  }
}

}  // namespace
}  // namespace vantrel
