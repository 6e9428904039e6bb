// The data-command server end to end on loopback: probes, data commands and their error replies,
// the file log, the registry, and the guards (password, limits, connections, idle time-out).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol_fixture.h"

namespace vantrel::testing_protocol {
namespace {

using DataCommand = ServerTest;

// Appends the carriage return that ends a request line. Every line the server reads in these
// tests, probes included, ends with '\r'.
std::string Line(const std::string& entries) { return entries + "\r"; }

// Builds a whole raw data request: a request line that names the body's form and the password,
// then the body bytes serialized for that form. The default empty password matches a server whose
// password was never set.
std::string DataRequest(TStreamData& data, TDataProtocol form, const std::string& password = std::string()) {
  return Line("Protocol=" + StringToUtf8(DataProtocolName(form)) + ";Command=Data;Password=" + password +
              ";") +
         TStreamDataWriter::BodyBytes(data, form);
}

// ---- probes -------------------------------------------------------------------------------------

TEST_F(DataCommand, ProbesAnswerWithoutBodyInOrder) {
  StartServer();
  TRawClient client(FPort);
  ASSERT_TRUE(client.Connected);
  // Two lines back to back: answered in order; the "V" answer is the 15-digit server ID.
  client.Send("Protocol=KRN;Command=C;Password=;\rcommand=v\r");
  // Reading exactly 16 bytes checks two things. The first line's answer is a lone 'O' with no
  // body. The lower-case "command=v" is still answered.
  const std::string answer = client.Read(16);
  ASSERT_EQ(answer.size(), 16u);
  EXPECT_EQ(answer[0], 'O');
  EXPECT_EQ(answer.substr(1), StringToUtf8(FServer->ServerID()));
  EXPECT_EQ(answer.substr(1).find_first_not_of("0123456789"), std::string::npos);
  // Nothing more follows: the next answer is the next probe's.
  client.Send("COMMAND=c\r");
  EXPECT_EQ(client.Read(1), "O");
}

TEST_F(DataCommand, OtherCommandsGetInvalidHeadersAfterASecond) {
  // The pause before "Invalid Headers" is read from the default settings, so this test times the
  // real default.
  EXPECT_EQ(FServer->ConnectionSettings().InvalidHeadersPause, 1000u);  // the real pause, kept here
  StartServer();
  TRawClient client(FPort);
  // The first line names an unknown command. The second has protocol and password entries but no
  // command.
  for (const char* line : {"Command=x\r", "Protocol=KRN;Password=;\r"}) {
    const auto start = std::chrono::steady_clock::now();
    client.Send(line);
    EXPECT_EQ(client.Read(15), "Invalid Headers") << line;
    // The lower bound of 900 ms leaves some clock slack below the 1000 ms pause.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << line;
  }
  // An empty line gets no answer; the connection goes on.
  client.Send("\rCommand=C\r");
  EXPECT_EQ(client.Read(1), "O");
}

TEST_F(DataCommand, EachStartGivesANewServerID) {
  StartServer();
  const String first = FServer->ServerID();
  // The ID has 15 characters; the probe test above also requires them all to be digits.
  EXPECT_EQ(first.size(), 15u);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later millisecond
  // The second start must produce a different ID. The sleep before the stop keeps the two starts
  // in different milliseconds.
  FServer->Stop();
  StartServer();
  EXPECT_NE(FServer->ServerID(), first);
  TRawClient client(FPort);
  // The V answer is the bare 15-character ID with no leading 'O'. A V probe needs no protocol or
  // password entries.
  client.Send("Command=V\r");
  EXPECT_EQ(client.Read(15), StringToUtf8(FServer->ServerID()));
}

// ---- data commands ------------------------------------------------------------------------------

TEST_F(DataCommand, EchoRoundTripsHeadersAndBufferInKRN) {
  StartServer();
  // The writer sends its request over the connected stream and parses the reply into Response().
  Scoped<TStreamDataWriter> writer{Owned<TquBufferStream>(Connect())};
  writer.SetName(u"Echo");
  // The non-ASCII text checks that string headers survive the KRN encoding both ways.
  writer.RegisterHeader(u"Data", u"Text", u"\u0627\u0644\u0633\u0644\u0627\u0645");
  writer.RegisterHeader(u"Data", u"Count", 3);
  writer.Buffer().Write(std::string_view("payload"));
  writer.WriteData();
  const TStreamData& reply = writer.Response();
  EXPECT_TRUE(reply.IsOK());
  EXPECT_EQ(reply.GetAsString(u"Data", u"Text"), u"\u0627\u0644\u0633\u0644\u0627\u0645");
  EXPECT_EQ(reply.GetAsInteger(u"Data", u"Count"), 3);
  // The header comes back typed as an integer, not converted to text.
  EXPECT_EQ(reply.FindHeader(u"Data", u"Count")->DataType(), dhtInteger);
  // The reply carries a System/Version header that the request never set.
  EXPECT_EQ(reply.GetAsString(u"System", u"Version"), u"1.0.0.1");
  // The bytes from SOB to EOD of the reply buffer are the echoed payload.
  EXPECT_EQ(Text(TBytes(reply.Buffer().SOB(), reply.Buffer().EOD())), "payload");
}

TEST_F(DataCommand, JsonRequestRoundTripsAndItsReplyIsKRN) {
  StartServer();
  Owned<ThuxClientSocketStream> stream = Connect();
  // The same writer class is used, but its request body is sent in the JSON form.
  Scoped<TStreamDataWriter> writer(stream.get(), dpJSON);
  writer.SetName(u"echo");
  writer.RegisterHeader(u"Data", u"Text", u"\u00e9t\u00e9");
  writer.Buffer().Write(std::string_view("abc"));
  writer.WriteData();
  EXPECT_TRUE(writer.Response().IsOK());
  EXPECT_EQ(writer.Response().GetAsString(u"Data", u"Text"), u"\u00e9t\u00e9");
  EXPECT_EQ(Text(TBytes(writer.Response().Buffer().SOB(), writer.Response().Buffer().EOD())), "abc");

  // The reply of a command that ran is a KRN body whatever the request's form.
  TRawClient raw(FPort);
  // Resends the writer's own JSON body over a raw socket so the reply bytes can be inspected.
  raw.Send(Line("Protocol=json;Command=Data;Password=;") + TStreamDataWriter::BodyBytes(writer, dpJSON));
  // Every reply starts with a 10-byte size field, which gives the length of the block that
  // follows.
  const std::string size = raw.Read(10);
  const std::string block = raw.Read(size_t(std::atoll(size.c_str())));
  // A JSON reply block would start with '{'. This one starts with 0x78, the usual first byte of a
  // zlib stream, so the reply is KRN.
  EXPECT_EQ(uint8_t(block[0]), 0x78);
}

TEST_F(DataCommand, UnknownCommandIsAnErrorReplyAndTheConnectionGoesOn) {
  StartServer();
  Owned<ThuxClientSocketStream> stream = Connect();
  {
    // The inner scope ends this writer before the second writer uses the same stream.
    Scoped<TStreamDataWriter> writer(stream.get());
    writer.SetName(u"Nothing");
    writer.WriteData();
    EXPECT_EQ(writer.Response().Name(), u"Error");
    EXPECT_EQ(writer.Response().SysErrorText(), u"Invalid Command :)");
  }
  Scoped<TStreamDataWriter> writer(stream.get());
  writer.SetName(u"echo");
  writer.RegisterHeader(u"Data", u"X", u"1");
  writer.WriteData();
  EXPECT_TRUE(writer.Response().IsOK());
  EXPECT_EQ(writer.Response().GetAsString(u"Data", u"X"), u"1");
  // The unknown command leaves exactly one line in the file log.
  EXPECT_EQ(CountFileLog(u"Invalid Command :)"), 1);
}

TEST_F(DataCommand, ErrorRepliesAreInTheRequestsForm) {
  StartServer();
  const struct {
    const char16_t* Name;
    const char16_t* Error;
  } cases[] = {{u"", u"Missing Name :)"}, {u"Nothing", u"Invalid Command :)"}, {u"Boom", u"boom"}};
  for (const TDataProtocol form : {dpKRN, dpJSON}) {
    for (const auto& c : cases) {
      TRawClient client(FPort);
      Scoped<TStreamData> request;
      request.SetName(c.Name);
      client.Send(DataRequest(request, form));
      const std::string size = client.Read(10);
      const std::string block = client.Read(size_t(std::atoll(size.c_str())));
      ASSERT_FALSE(block.empty());
      // Only JSON blocks start with '{', so this shows the error reply takes the request's form.
      EXPECT_EQ(block[0] == '{', form == dpJSON) << StringToUtf8(c.Error);
      std::string body = size + block;
      // A KRN reply carries one more 10-byte size field after its block. That field is read so
      // that ReadBodyFrom gets the whole body; the JSON form has no such field.
      if (form == dpKRN) body += client.Read(10);
      const Owned<TStreamData> reply = ReadBodyFrom(body, form);
      EXPECT_EQ(reply->Name(), u"Error");
      EXPECT_EQ(reply->SysErrorText(), c.Error);
    }
  }
  // Each of these errors ran once per form, so each is logged twice.
  EXPECT_EQ(CountFileLog(u"Missing Name :)"), 2);
  EXPECT_EQ(CountFileLog(u"boom"), 2);
}

TEST_F(DataCommand, ACommandThatRaisesGetsItsMessageAndTheFileLogLine) {
  StartServer();
  Scoped<TStreamDataWriter> writer{Owned<TquBufferStream>(Connect())};
  writer.SetName(u"Boom");
  writer.WriteData();
  EXPECT_EQ(writer.Response().Name(), u"Error");
  EXPECT_EQ(writer.Response().SysErrorText(), u"boom");
  EXPECT_EQ(CountFileLog(u"boom"), 1);
}

TEST_F(DataCommand, HeaderSizeZeroIsLoggedAndTheConnectionServesOn) {
  StartServer();
  TRawClient client(FPort);
  // A header size field of "0" padded to 10 bytes is logged as an exception. The probe after it is
  // read as a fresh request line.
  client.Send("Protocol=KRN;Command=Data;Password=;\r0         ");
  client.Send("Command=C\r");
  EXPECT_EQ(client.Read(1), "O");
  EXPECT_EQ(CountFileLog(u"Exception: [stream size = 0]"), 1);
}

TEST_F(DataCommand, StopDropsConnectionsAndSaysSo) {
  StartServer();
  TRawClient client(FPort);
  client.Send("Command=C\r");
  ASSERT_EQ(client.Read(1), "O");
  FServer->Stop();
  EXPECT_TRUE(client.WaitClosed());
  // Stop logs exactly one DropConnections line, after the still-open client has been closed.
  EXPECT_EQ(CountFileLog(u"ThuxDataCommandListener: DropConnections"), 1);
}

// Commands of this class count how many run at once.
std::atomic<int> gInside{0};
// gOverlaps counts each time a locking command started while another was still inside Execute. The
// counter is global because commands are created by the server, not by the test.
std::atomic<int> gOverlaps{0};

class TLockingCommand : public ThuxDataCommand {
 public:
  // Setting FLocking when the command is constructed marks it as locking. The test below expects
  // the server to run such commands one at a time.
  explicit TLockingCommand(ThuxDataCommandConnection* connection) : ThuxDataCommand(connection) {
    FLocking = true;
  }
  void Execute(TStreamDataWriter& reply) override {
    // The pre-increment result shows whether another Execute was already running when this one
    // entered.
    if (++gInside > 1) ++gOverlaps;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // widens the window for an overlap
    --gInside;
    reply.SetName(u"OK");
  }
};

TEST_F(DataCommand, LockingCommandsRunOneAtATime) {
  FServer->RegisterCommand<TLockingCommand>(u"Locked");
  StartServer();
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  // Six clients each send ten requests on their own connection, so 60 locked commands compete.
  for (int c = 0; c < 6; ++c)
    clients.emplace_back([&] {
      Owned<ThuxClientSocketStream> stream = Connect();
      for (int i = 0; i < 10; ++i) {
        Scoped<TStreamDataWriter> writer(stream.get());
        writer.SetName(u"Locked");
        writer.WriteData();
        ok += writer.Response().IsOK();
      }
    });
  for (std::thread& t : clients) t.join();
  // All 60 requests must succeed.
  EXPECT_EQ(ok.load(), 60);
  // No two of the 60 executions may overlap.
  EXPECT_EQ(gOverlaps.load(), 0);
}

// ---- the registry -------------------------------------------------------------------------------

TEST_F(DataCommand, RegistryRefusesDuplicatesAndChangesWhileActive) {
  try {
    // The fixture has already registered "echo", so a second registration must throw.
    FServer->RegisterCommand<TEchoCommand>(u"echo");
    ADD_FAILURE();
  } catch (const ThuxDataCommandExceotion& e) {
    EXPECT_EQ(e.Message(), u"Command already exists: echo");
  }
  // A new name is accepted while the server is stopped.
  EXPECT_EQ(FServer->RegisterCommand<TEchoCommand>(u"Sync"), 2);
  // The lookup ignores case but returns the command under its registered spelling.
  EXPECT_EQ(FServer->Commands().Find(u"SYNC")->Name(), u"Sync");
  StartServer();
  try {
    // Once the server is active, the registry refuses any change, even a new name.
    FServer->RegisterCommand<TEchoCommand>(u"Other");
    ADD_FAILURE();
  } catch (const ThuxDataCommandExceotion& e) {
    EXPECT_EQ(e.Message(), u"Server is Active");
  }
  // A lower-case request name runs the command registered as "Sync".
  Scoped<TStreamDataWriter> writer{Owned<TquBufferStream>(Connect())};
  writer.SetName(u"sync");
  writer.WriteData();
  EXPECT_TRUE(writer.Response().IsOK());
}

TEST(DataCommandRoles, AcceptedAndLookUp) {
  Scoped<ThuxRoleList> roles;
  ThuxRole::Create(roles, u"Server.Password", u"s3cret");
  ThuxRole::Create(roles, u"Server.ID", u"");
  // Role names are looked up without regard to case, and an unknown role reads as an empty string.
  EXPECT_EQ(roles.GetAsString(u"server.password"), u"s3cret");
  EXPECT_EQ(roles.GetAsString(u"Nothing"), u"");
  const struct {
    const char16_t* Role;
    const char16_t* Text;
    bool Accepted;
  } cases[] = {{u"Server.Password", u"s3cret", true}, {u"Server.Password", u"S3CRET", false},
               {u"Server.Password", u"s3cre", false}, {u"Server.Password", u"s3cret ", false},
               {u"Server.Password", u"", false},      {u"Server.ID", u"anything", true},
               {u"Unknown", u"anything", true}};
  for (const auto& c : cases)
    EXPECT_EQ(roles.Accepted(c.Role, c.Text), c.Accepted)
        << StringToUtf8(c.Role) << " " << StringToUtf8(c.Text);
}

// ---- guards -------------------------------------------------------------------------------------

TEST_F(DataCommand, PasswordIsEmptyByDefaultAndWhenSetAWrongOneClosesTheConnection) {
  // By default the password is empty, which is why the other tests send "Password=;".
  EXPECT_EQ(FServer->Password(), u"");
  FServer->SetPassword(u"s3cret");
  StartServer();
  // The wrong guesses include a case variant and a longer string that starts with the password.
  for (const char* password : {"", "S3CRET", "s3cret2", "wrong"}) {
    TRawClient client(FPort);
    Scoped<TStreamData> request;
    request.SetName(u"Echo");
    // The probe appended after the request would be answered if the connection survived the wrong
    // password.
    client.Send(DataRequest(request, dpKRN, password) + "Command=C\r");
    EXPECT_TRUE(client.WaitClosed()) << password;  // no answer at all, not even to the probe
  }
  Scoped<TStreamDataWriter> writer{Owned<TquBufferStream>(Connect())};
  // The connection is served only with the exact password.
  writer.SetPassword(u"s3cret");
  writer.SetName(u"Echo");
  writer.WriteData();
  EXPECT_TRUE(writer.Response().IsOK());
}

TEST_F(DataCommand, LimitBreachesCloseTheConnectionWithOneLogLine) {
  TStreamDataLimits limits;
  limits.RequestLine = 64;
  limits.HeaderBlock = 4096;
  limits.InflatedHeader = 1 << 20;
  limits.Buffer = 1000;
  FServer->SetLimits(limits);
  StartServer();
  // Four MiB of zeros compress to a small block. That block passes the 4096-byte header limit but
  // inflates beyond the 1 MiB inflated-header limit.
  const TBytes bomb = ZCompressBytes(TBytes(size_t(4) << 20, 0), zcMax);
  Scoped<TStreamData> big;
  big.SetName(u"Echo");
  // 1001 bytes is one byte over the buffer limit of 1000.
  big.Buffer().Write(std::string(1001, 'x'));
  const struct {
    std::string Bytes;
    const char16_t* Log;
  } cases[] = {
      {std::string(65, 'C') + "\r", u"Exception: [Request line exceeds the limit of 64 bytes]"},
      {Line("Command=Data") + SizeField(4097),
       u"Exception: [Header block of 4097 bytes exceeds the limit of 4096 bytes]"},
      {Line("Command=Data;Protocol=JSON") + SizeField(4097),
       u"Exception: [Header block of 4097 bytes exceeds the limit of 4096 bytes]"},
      {Line("Command=Data") + SizeField(int64_t(bomb.size())) + Text(bomb) + SizeField(0),
       u"Exception: [Header block inflates beyond the limit of 1048576 bytes]"},
      {DataRequest(big, dpKRN), u"Exception: [Buffer of 1001 bytes exceeds the limit of 1000 bytes]"},
  };
  for (const auto& c : cases) {
    TRawClient client(FPort);
    client.Send(c.Bytes);
    EXPECT_TRUE(client.WaitClosed()) << StringToUtf8(c.Log);
    EXPECT_EQ(CountFileLog(c.Log), 1) << StringToUtf8(c.Log);
    std::error_code ec;
    // The logs are cleared after each case, so the next CountFileLog sees only its own line.
    fs::remove_all(FDir / "logs", ec);
  }
  // Within the limits all is served.
  TRawClient client(FPort);
  // The first line is "Command=C" plus 54 semicolons, 63 characters before its '\r'. It is served
  // under the 64-byte limit, where the 65 'C's in the first case were refused.
  client.Send("Command=C" + std::string(54, ';') + "\rCommand=C\r");
  EXPECT_EQ(client.Read(1), "O");
  EXPECT_EQ(client.Read(1), "O");
}

TEST_F(DataCommand, ConnectionsBeyondTheMaximumAreClosed) {
  // The defaults are 64 connections and an idle time-out of 120000.
  EXPECT_EQ(FServer->MaxConnections(), 64);
  EXPECT_EQ(FServer->IdleTimeout(), 120000);
  FServer->SetMaxConnections(2);
  StartServer();
  TRawClient first(FPort);
  TRawClient second(FPort);
  first.Send("Command=C\r");
  second.Send("Command=C\r");
  ASSERT_EQ(first.Read(1), "O");
  ASSERT_EQ(second.Read(1), "O");
  {
    TRawClient third(FPort);
    third.Send("Command=C\r");
    EXPECT_TRUE(third.WaitClosed());
    // The refusal names the count of open connections and is logged once.
    EXPECT_EQ(CountFileLog(u"Connection from 127.0.0.1 refused: 2 connections are open"), 1);
  }
  first.Send("Command=C\r");
  EXPECT_EQ(first.Read(1), "O");
  // Once one goes, a new client is served.
  first.ShutdownWrite();
  ASSERT_TRUE(first.WaitClosed());
  // Waiting until the server counts one live connection keeps the fourth client from racing the
  // closing connection and being refused.
  ASSERT_TRUE(WaitForConnections(1));
  TRawClient fourth(FPort);
  fourth.Send("Command=C\r");
  EXPECT_EQ(fourth.Read(1), "O");
}

TEST_F(DataCommand, APeerThatStopsReadingItsReplyIsDroppedAfterTheIdleTimeOut) {
  FServer->SetIdleTimeout(300);
  // With room for a single connection, the next client below is served only after the deaf one has
  // been dropped.
  FServer->SetMaxConnections(1);
  StartServer();
  {
    // 8 MiB echoed back to a client that never reads: more than the two sides' socket buffers hold
    // (a receive buffer grows only as its reader reads).
    Scoped<TStreamData> request;
    request.SetName(u"Echo");
    // Eight MiB is 8u << 20. A request this large is echoed back in full, so the reply fills both
    // socket buffers and stalls.
    request.Buffer().Write(std::string(8u << 20, 'x'));
    const std::string bytes = DataRequest(request, dpKRN);  // made before connecting: 300 ms idle
    TRawClient deaf(FPort);
    ASSERT_TRUE(deaf.Send(bytes));
    // Reading 8 MiB and echoing it takes the server seconds in a sanitizer tree on a loaded
    // machine before the reply stalls and the idle time starts: a longer wait than the others.
    EXPECT_TRUE(WaitForConnections(0, 3 * kWaitMs));
    TRawClient next(FPort);
    next.Send("Command=C\r");
    EXPECT_EQ(next.Read(1), "O");
  }
}

TEST_F(DataCommand, APeerThatStallsMidBodyIsDroppedAfterTheIdleTimeOut) {
  FServer->SetIdleTimeout(300);
  StartServer();
  TRawClient stalled(FPort);
  Scoped<TStreamData> request;
  request.SetName(u"Echo");
  const std::string bytes = DataRequest(request, dpKRN);
  // Holding back the last 15 bytes leaves the body unfinished, so the server waits for more input
  // until the idle time-out.
  stalled.Send(bytes.substr(0, bytes.size() - 15));
  EXPECT_TRUE(stalled.WaitClosed());
  // A client that sends nothing at all is dropped after the same idle time-out.
  TRawClient idle(FPort);
  EXPECT_TRUE(idle.WaitClosed());
  TRawClient quick(FPort);
  quick.Send("Command=C\r");
  EXPECT_EQ(quick.Read(1), "O");
}

}  // namespace
}  // namespace vantrel::testing_protocol
