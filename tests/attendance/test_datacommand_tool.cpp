// The datacmd tool against the test server program, both as child processes: what the tool
// prints and its exit status for an "OK" reply, an error reply, a compressed buffer, the JSON
// form and a password.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol_fixture.h"
#include "tests/support/ChildProcess.h"

namespace vantrel::testing_protocol {
namespace {

using test_support::TCommandRun;

// The test server program, started with its arguments; stopped with SIGTERM.
class TServerProcess : public test_support::TChildProcess {
 public:
  explicit TServerProcess(std::vector<std::string> args) : TChildProcess(WithProgram(std::move(args))) {
    Port = ReadPort();
  }

  int Port = 0;

 private:
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), VANTREL_DATACMD_SERVER);
    return args;
  }
};

// The tool with its arguments; standard error is dropped.
TCommandRun RunTool(const std::string& args) {
  return test_support::RunCommand(std::string(VANTREL_DATACMD) + " " + args + " 2>/dev/null");
}

using DataCommandTool = LoggedTest;

TEST_F(DataCommandTool, PrintsTheReplysNameHeadersAndBufferSize) {
  TServerProcess server({});
  ASSERT_GT(server.Port, 0);
  const std::string port = " --port " + std::to_string(server.Port);
  const std::string file = (FDir / "buffer.bin").string();
  std::ofstream(file, std::ios::binary) << "hello";

  TCommandRun echo =
      RunTool(port + " --header Data/Count=3:integer --header 'Data/Note=a=b' --buffer " + file + " Echo");
  EXPECT_EQ(echo.Status, 0);
  EXPECT_EQ(echo.Out,
            "Name: OK\n"
            "System/Version=1.0.0.1 (dhtString)\n"
            "System/Compressed=False (dhtString)\n"
            "Data/Count=3 (dhtInteger)\n"
            "Data/Note=a=b (dhtString)\n"
            "Buffer: 5 bytes\n");

  // A date-time shows its ISO text beside the day count.
  TCommandRun date = RunTool(port + " --header Data/Date=46000.5:datetime Echo");
  EXPECT_NE(date.Out.find("Data/Date=46000.5 [2025-12-09T12:00:00] (dhtDateTime)\n"), std::string::npos)
      << date.Out;

  TCommandRun help = RunTool("--help");
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("usage: datacmd ", 0), 0u) << help.Out;

  TCommandRun json = RunTool(port + " --json --header Data/Flag=True:boolean echo");
  EXPECT_EQ(json.Status, 0);
  EXPECT_NE(json.Out.find("Data/Flag=True (dhtBoolean)\n"), std::string::npos) << json.Out;

  TCommandRun boom = RunTool(port + " Boom");
  EXPECT_EQ(boom.Status, 1);
  EXPECT_EQ(boom.Out,
            "Name: Error\n"
            "System/Version=1.0.0.1 (dhtString)\n"
            "System/Compressed=False (dhtString)\n"
            "System/Error=boom (dhtString)\n"
            "Buffer: 0 bytes\n");
}

TEST_F(DataCommandTool, DeflatesAKRNFileAndInflatesTheReplyBuffer) {
  TServerProcess server({});
  ASSERT_GT(server.Port, 0);
  const std::string file = (FDir / "data.krn").string();
  const std::string krn = "TwynData {\n  ID = 7;\n}\n";
  std::ofstream(file, std::ios::binary) << krn;
  TCommandRun run = RunTool("--port " + std::to_string(server.Port) + " --krn " + file + " --inflate Echo");
  EXPECT_EQ(run.Status, 0);
  const TBytes packed = ZCompressBytes(Bytes(krn));
  EXPECT_NE(run.Out.find("Buffer: " + std::to_string(packed.size()) + " bytes\n" + krn), std::string::npos)
      << run.Out;
}

TEST_F(DataCommandTool, PasswordOfTheServer) {
  TServerProcess server({"--password", "s3cret"});
  ASSERT_GT(server.Port, 0);
  const std::string port = " --port " + std::to_string(server.Port);
  EXPECT_EQ(RunTool(port + " Echo").Status, 2);  // no answer: the connection is closed
  EXPECT_EQ(RunTool(port + " --password wrong Echo").Status, 2);
  EXPECT_EQ(RunTool(port + " --password s3cret Echo").Status, 0);
  EXPECT_EQ(RunTool(port).Status, 2);  // no command
}

// Options the tool cannot use are refused before anything is sent, each with its reason on
// standard error; the usage is asked for with --help or -h.
TEST(DataCommandToolOptions, RefusedWithTheReason) {
  const struct {
    const char* Args;
    int Status;
    const char* First;  // the first line written (standard output and standard error)
  } cases[] = {
      {"--port 70000 ReadLastAttc", 2, "datacmd: not a port number: 70000"},
      {"--port -1 ReadLastAttc", 2, "datacmd: not a port number: -1"},
      {"--port abc ReadLastAttc", 2, "datacmd: not a port number: abc"},
      {"--port '' ReadLastAttc", 2, "datacmd: not a port number: "},
      {"--timeout 0 ReadLastAttc", 2, "datacmd: not a time-out in milliseconds: 0"},
      {"--timeout -5 ReadLastAttc", 2, "datacmd: not a time-out in milliseconds: -5"},
      {"--timeout 3000000000 ReadLastAttc", 2, "datacmd: not a time-out in milliseconds: 3000000000"},
      {"--host no-such-host.invalid ReadLastAttc", 2, "datacmd: cannot resolve no-such-host.invalid"},
      {"--help", 0,
       "usage: datacmd [--host H] [--port P] [--password X] [--json] [--header Section/Name=Value[:type]]... "
       "[--buffer FILE | --krn FILE] [--inflate] [--timeout MS] COMMAND"},
      {"-h", 0,
       "usage: datacmd [--host H] [--port P] [--password X] [--json] [--header Section/Name=Value[:type]]... "
       "[--buffer FILE | --krn FILE] [--inflate] [--timeout MS] COMMAND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    FILE* pipe = ::popen((std::string(VANTREL_DATACMD) + " " + c.Args + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {0};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    while (std::fgetc(pipe) != EOF) {
    }
    const int status = ::pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.Status);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), std::string(c.First) + "\n");
  }
}

// A reply that never comes is said as such, whether the peer keeps silent past the time-out or
// closes the connection: not the bare protocol message.
TEST(DataCommandToolOptions, NoReplySaysSo) {
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "closes" : "silent");
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    // The silent peer is the kernel's backlog (never accepted); the closing one accepts and closes.
    std::thread closer;
    if (closes)
      closer = std::thread([listener] {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) ::close(connection);
      });
    const TCommandRun run =
        test_support::RunCommand(std::string(VANTREL_DATACMD) + " --host 127.0.0.1 --port " + port +
                                 " --timeout 200 ReadLastAttc 2>&1");
    if (closer.joinable()) closer.join();
    ::close(listener);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "datacmd: no reply from 127.0.0.1:" + port +
                           " within 200 ms, or the connection was closed (stream size = 0)\n");
  }
}

}  // namespace
}  // namespace vantrel::testing_protocol
