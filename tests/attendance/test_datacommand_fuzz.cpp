// Bad input thrown at a live data-command server: random and truncated request lines, size fields,
// damaged zlib streams and zlib bombs, random KRN and JSON bodies, from a fixed seed and in a
// bounded number of cases. Every case must end with the server closing the connection (after an
// answer or none), the server must keep serving others meanwhile, and every connection thread
// must end. Memory stays bounded by the server's limits (checked under the sanitizer builds).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol_fixture.h"

namespace vantrel::testing_protocol {
namespace {

// A fixed seed makes the same 160 inputs on every run, so a failing case number can be reproduced.
constexpr uint32_t kSeed = 20261214;
// The 160 cases cycle through nine kinds, about 18 of each.
constexpr int kCases = 160;
// Sixteen client threads share the cases, which keeps many connections open at once.
constexpr int kClients = 16;

// Every random choice draws from one generator, in call order. The same seed and the same sequence
// of Make calls therefore give the same bytes.
class TCaseMaker {
 public:
  explicit TCaseMaker(uint32_t seed) : FRandom(seed) {}

  std::string Make(int index) {
    // The kind is the index modulo 9. Kinds 0 to 7 are random bytes, a random request line, a data
    // line with a size-like field, a truncated valid request, a damaged body, a zlib bomb, random
    // KRN text and a JSON document. Kind 8 is the default.
    switch (index % 9) {
      case 0: return RandomBytes(Below(400));
      case 1: return RequestLine() + RandomBytes(Below(40));
      case 2: return DataLine() + SizeLike() + RandomBytes(Below(300));
      case 3: return Truncated(ValidRequest());
      case 4: return DataLine() + Damaged(ValidBody());
      case 5: return DataLine() + Bomb();
      case 6:
        // Half the time a valid request follows the random KRN text. This checks what the server
        // does with bytes after a bad body.
        return DataLine() + KRNBody(Utf8ToString(RandomKRN())) + (Below(2) ? ValidRequest() : std::string());
      case 7: return JsonLine() + JsonBody();
      // Kind 8 sends a valid request, garbage ending in '\r', then another valid request on one
      // connection.
      default: return ValidRequest() + RandomBytes(Below(64)) + "\r" + ValidRequest();
    }
  }

 private:
  // Returns a value in 0..n-1, and 0 when n is 0, which avoids a modulo by zero. For example,
  // Below(2) gives 0 or 1.
  size_t Below(size_t n) { return n == 0 ? 0 : size_t(FRandom() % n); }
  // The character set must not be empty, or Below(0) returns 0 and the terminating null is picked.
  char Pick(const char* chars) { return chars[Below(std::strlen(chars))]; }

  // Random bytes with at most three line ends: every other line costs the server's pause before
  // "Invalid Headers".
  std::string RandomBytes(size_t n) {
    std::string s(n, '\0');
    int lineEnds = 0;
    for (char& c : s) {
      c = char(FRandom() & 0xFF);
      // Once three '\r' bytes have been counted, any further random '\r' is turned into '\n'.
      if (c == '\r' && ++lineEnds > 3) c = '\n';
      // While fewer than three line ends are in place, about one byte in 64 is forced to '\r'.
      if (Below(64) == 0 && lineEnds < 3) {
        c = '\r';
        ++lineEnds;
      }
    }
    return s;
  }
  std::string RequestLine() {
    std::string line;
    // Zero to five entries are made from names of mixed case, a junk name and an empty name. One
    // entry in five drops its '=' and one in four drops its ';'.
    const int entries = int(Below(6));
    for (int i = 0; i < entries; ++i) {
      static const char* names[] = {"Protocol", "Command", "Password", "protocol", "COMMAND", "x", ""};
      static const char* values[] = {"KRN", "JSON", "json", "C", "c", "V", "D", "Data", "d", "x", "", "=="};
      line += names[Below(7)];
      if (Below(5)) line += "=";
      line += values[Below(12)];
      if (Below(4)) line += ";";
    }
    // One line in six gets no '\r', leaving the request line unfinished.
    return line + (Below(6) ? "\r" : "");
  }
  // Half the time the full request line is used, otherwise the short lower-case "command=d".
  std::string DataLine() { return Below(2) ? "Protocol=KRN;Command=Data;Password=;\r" : "command=d\r"; }
  std::string JsonLine() { return "Protocol=JSON;Command=Data;Password=;\r"; }
  std::string SizeLike() {
    switch (Below(5)) {
      case 0: return SizeField(int64_t(Below(2000)));
      case 1: return SizeField(int64_t(Below(1000000000)));
      // "9999999999" is the largest value that ten digits can hold.
      case 2: return "9999999999";
      // Ten copies of one filler character: space, '0', '-' or 'x'.
      case 3: return std::string(10, Pick(" 0-x"));
      default: return RandomBytes(10);
    }
  }
  std::string ValidBody() {
    Scoped<TStreamData> data;
    // About two thirds of the bodies name "Echo", one sixth "Boom" and one sixth an unregistered
    // name.
    data.SetName(Below(3) ? u"Echo" : (Below(2) ? u"Boom" : u"Unknown"));
    for (size_t i = 0, n = Below(4); i < n; ++i)
      data.RegisterHeader(u"Data", IntToStr(int64_t(i)), IntToStr(int64_t(FRandom())));
    data.Buffer().Write(std::string_view(RandomBytes(Below(200))));
    // Three bodies in four are KRN and one in four is JSON.
    return TStreamDataWriter::BodyBytes(data, Below(4) ? dpKRN : dpJSON);
  }
  std::string ValidRequest() { return DataLine() + ValidBody(); }
  // The length is drawn from 0 through size inclusive, so the result can be empty or the whole
  // request.
  std::string Truncated(const std::string& s) { return s.substr(0, Below(s.size() + 1)); }
  std::string Damaged(std::string s) {
    // Overwrites one to six random positions. The empty check keeps Below(0) from indexing an
    // empty string.
    for (size_t i = 0, n = 1 + Below(6); i < n && !s.empty(); ++i)
      s[Below(s.size())] = char(FRandom() & 0xFF);
    return s;
  }
  std::string Bomb() {
    // Static, so the 16 MiB input is compressed once and shared by every bomb case. The test's 4
    // MiB inflation limit refuses it.
    static const TBytes bomb = ZCompressBytes(TBytes(size_t(16) << 20, 'A'), zcMax);
    return SizeField(int64_t(bomb.size())) + Text(bomb) + SizeField(0);
  }
  std::string RandomKRN() {
    static const char* pieces[] = {"TStreamDataWriter {\n",
                                   "TStreamDataHeader {\n",
                                   "TStreamData {\n",
                                   "}\n",
                                   "  Name = 'Echo';\n",
                                   "  Guid = 'System';\n",
                                   "  Data = 'MQAuADAALgAwAC4AMQA=';\n",
                                   "  Objects = {\n",
                                   "  DataType = dhtBoolean;\n",
                                   "  DataType = 77;\n",
                                   "  DataSize = 99999999999;\n",
                                   "  Name = '&apos&&and&;\n",
                                   "{{{{",
                                   "}}}}",
                                   "'''",
                                   "  Items =  { \n",
                                   "TObject {\n",
                                   "  = ;\n"};
    std::string text;
    // Up to 39 pieces are joined. The bound 18 must match the number of entries in pieces.
    for (size_t i = 0, n = Below(40); i < n; ++i) text += pieces[Below(18)];
    return text;
  }
  std::string JsonBody() {
    static const char* docs[] = {
        ("{\"Items\":[{\"Guid\":\"S\",\"Name\":\"N\",\"Data\":\"v\",\"DataType\":3}],\"Name\":\"Echo\","
         "\"Buffer\":\"YWJj\"}"),
        "{\"Items\":[1,null,{\"DataType\":-5,\"DataSize\":1e300}],\"Name\":7}",
        "{\"Name\":\"Echo\",\"Buffer\":\"@@@\"}",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
        "{\"Items\":{\"Guid\":\"x\"}}",
        "\"text\"",
    };
    // The bound 6 must match the number of documents.
    std::string doc = docs[Below(6)];
    if (Below(3) == 0) doc = Damaged(doc);
    // One document in four is re-encoded as UTF-16LE. The size field is computed afterwards, so it
    // counts the re-encoded bytes.
    if (Below(4) == 0) doc = Text(StringToUtf16LE(Utf8ToString(doc)));
    return SizeField(int64_t(doc.size())) + doc;
  }

  // The one generator behind every choice. Adding or reordering a draw changes every case that
  // follows.
  std::mt19937 FRandom;
};

using DataCommandFuzz = ServerTest;

TEST_F(DataCommandFuzz, RandomInputIsAnsweredOrClosedAndTheServerServesOn) {
  TStreamDataLimits limits;
  // These limits stay well below the 16 MiB bomb, so kind 5 must be refused by the inflation
  // limit.
  limits.HeaderBlock = 1 << 20;
  limits.InflatedHeader = 4 << 20;
  limits.Buffer = 1 << 20;
  FServer->SetLimits(limits);
  // A five-second idle time-out ends connections that wait for bytes the case never sends.
  FServer->SetIdleTimeout(5000);
  // The pause before "Invalid Headers" in milliseconds (its second has its own test).
  ThuxConnectionSettings settings = FServer->ConnectionSettings();
  settings.InvalidHeadersPause = 10;
  FServer->SetConnectionSettings(settings);
  // Sixteen fuzzing clients and a probe, all from 127.0.0.1, reconnecting while the server may
  // still be ending their last connections: no cap per address here (it has its own tests).
  ThuxServerGuards guards = FServer->Guards();
  guards.MaxPerPeer = 0;
  FServer->SetGuards(guards);
  StartServer();

  TCaseMaker maker(kSeed);
  std::vector<std::string> cases;
  // All cases are built on this thread before any client starts, so their bytes do not depend on
  // thread scheduling.
  for (int i = 0; i < kCases; ++i) cases.push_back(maker.Make(i));

  std::atomic<int> next{0};
  std::atomic<int> hung{0};
  std::atomic<int> probesFailed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&] {
      // The shared counter hands each case index to exactly one thread.
      for (int i = next++; i < kCases; i = next++) {
        {
          TRawClient client(FPort);
          client.Send(cases[size_t(i)]);
          // Ending the write side lets the server see end of input, so a case that waits for more
          // bytes still ends.
          client.ShutdownWrite();
          // WaitClosed failing means the server never closed this case's connection. The case and
          // its kind are printed for replay.
          if (!client.WaitClosed()) {
            ++hung;
            std::fprintf(stderr, "case %d (kind %d) not closed\n", i, i % 9);
          }
        }
        if (i % 10 == 0) {  // others are served meanwhile
          TRawClient probe(FPort);
          probe.Send("Command=C\r");
          const std::string answer = probe.Read(1);
          if (answer != "O") {
            ++probesFailed;
            // Prints what the probe got and the server's live connection count, to tell a refused
            // probe from a stuck server.
            std::fprintf(stderr, "probe after case %d: '%s' closed %d connections %d\n", i, answer.c_str(),
                         int(probe.Closed), FServer->Listener()->AliveCount());
          }
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(hung.load(), 0);
  EXPECT_EQ(probesFailed.load(), 0);

  EXPECT_TRUE(FServer->Active());
  // Every connection thread must have ended before the final check.
  ASSERT_TRUE(WaitForConnections(0));
  // A normal echo after the fuzzing shows the server still serves requests correctly.
  Scoped<TStreamDataWriter> writer{Owned<TquBufferStream>(Connect())};
  writer.SetName(u"Echo");
  writer.RegisterHeader(u"Data", u"After", u"fuzz");
  writer.WriteData();
  EXPECT_TRUE(writer.Response().IsOK());
  EXPECT_EQ(writer.Response().GetAsString(u"Data", u"After"), u"fuzz");
}

}  // namespace
}  // namespace vantrel::testing_protocol
