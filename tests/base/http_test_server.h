// The Python HTTP test server (tests/fixtures/http/test_server.py) as a child process on a free
// loopback port, with TLS when asked (the files of tls_fixtures.h). Ready() is false with a reason
// when python3 is missing.
#pragma once

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tls_fixtures.h"

namespace vantrel::testing {

class THttpTestServer {
 public:
  explicit THttpTestServer(bool tls = false) {
    const std::string python = PythonPath();
    if (python.empty()) {
      Why = "python3 is not installed (scripts/setup installs it)";
      return;
    }
    if (tls && !TlsFiles().Ready) {
      Why = TlsFiles().Why;
      return;
    }
    char name[] = "/tmp/vantrel-http-log-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return;
    ::close(fd);
    LogFile = name;
    std::vector<std::string> argv{python, VANTREL_SOURCE_DIR "/tests/fixtures/http/test_server.py", "--log",
                                  LogFile};
    if (tls) {
      argv.insert(argv.end(),
                  {"--cert", TlsFiles().Path("server.pem"), "--key", TlsFiles().Path("server.key")});
    }
    FChild = std::make_unique<test_support::TChildProcess>(argv);
    Port = FChild->Started() ? FChild->ReadPort() : 0;
    if (Port == 0) Why = "the test server did not start";
  }
  ~THttpTestServer() {
    FChild.reset();
    if (!LogFile.empty()) ::unlink(LogFile.c_str());
  }
  bool Ready() const { return Port != 0; }
  // The system's python3 (Debian's), else the first on the search path; "" when there is none.
  static std::string PythonPath() {
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    const test_support::TCommandRun found = test_support::RunCommand("command -v python3");
    std::string path = found.Out.substr(0, found.Out.find('\n'));
    return found.Status == 0 && !path.empty() && path[0] == '/' ? path : std::string();
  }
  std::string Url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(Port) + path;
  }
  // The request log: one JSON line per request.
  std::string Log() const {
    std::ifstream in(LogFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  int Port = 0;
  std::string LogFile;
  std::string Why;

 private:
  std::unique_ptr<test_support::TChildProcess> FChild;
};

}  // namespace vantrel::testing

#define VANTREL_SKIP_WITHOUT_HTTP_SERVER(server) \
  if (!(server).Ready()) GTEST_SKIP() << (server).Why
