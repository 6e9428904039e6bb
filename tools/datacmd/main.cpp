// datacmd: sends one data command to a data-command server and prints the reply.
//
//   datacmd [options] <command>
//     --host <address>              server address (default 127.0.0.1)
//     --port <port>                 server port (default 980)
//     --password <text>             the request line's password (default empty)
//     --json                        send the request in the JSON body form (default KRN)
//     --header <Section/Name=Value[:type]>
//                                   a request header; type is string (default), integer, cardinal,
//                                   boolean, currency, double or datetime; repeatable
//     --buffer <file>               the file's bytes as the request buffer
//     --krn <file>                  the file's bytes (a KRN text) deflated into the request buffer
//     --inflate                     print the reply buffer inflated (zlib) as text
//     --timeout <ms>                longest wait for each read of the reply (default 120000; at
//                                   least 1)
//     --help                        the usage on standard output, exit status 0
//
// Output: "Name: <name>", one line "<section>/<name>=<value> (<type>)" per header (a date-time
// value, a day count, with its ISO text: "46000.5 [2025-12-09T12:00:00]"), then
// "Buffer: <n> bytes", then the inflated buffer text with --inflate. Exit status 0 for an "OK"
// reply, 1 for any other reply, 2 when no reply came (usage, connection or protocol error, on
// standard error; a reply that never came is "no reply from <host>:<port> within <ms> ms, or the
// connection was closed (stream size = 0)"). A port is a number from 0 to 65535 as the service
// takes it ("70000", "-1" and "abc" are refused); a host that does not resolve is "cannot resolve
// <host>".
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "attendance/protocol/Protocol.h"
#include "attendance/protocol/huxStreamData.h"
#include "base/quSockets.h"
#include "framework/zelClasses_buffer.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Rtti.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "platform/ZStreams.h"

using namespace vantrel;

namespace {

struct THeaderArg {
  String Section;
  String Name;
  String Value;
  TDataHeaderType Type = dhtString;
};

struct TOptions {
  String Host = u"127.0.0.1";
  String Port = u"980";
  String Password;
  bool Json = false;
  bool Inflate = false;
  int32_t Timeout = 120000;
  std::vector<THeaderArg> Headers;
  std::string BufferFile;
  std::string KRNFile;
  String Command;
};

constexpr const char* kUsage =
    "usage: datacmd [--host H] [--port P] [--password X] [--json] "
    "[--header Section/Name=Value[:type]]... [--buffer FILE | --krn FILE] [--inflate] "
    "[--timeout MS] COMMAND\n"
    "  COMMAND    Sync, ReadAttc or ReadLastAttc for the attendance service\n"
    "  --krn F    the KRN text of file F deflated into the buffer (the form of a Sync)\n"
    "  --inflate  print the reply's buffer inflated (the rows of ReadAttc)\n"
    "  types of --header: string integer cardinal boolean currency double datetime\n"
    "exit status: 0 an OK reply, 1 another reply, 2 no reply\n";

// A port as the service takes it: a decimal number from 0 to 65535, in at most five digits.
bool IsPortText(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return std::stoi(text) <= 65535;
}

// A time-out in milliseconds: a decimal number from 1 to 2^31 - 1.
bool TryTimeout(const std::string& text, int32_t& timeout) {
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  const long long value = std::stoll(text);
  if (value < 1 || value > INT32_MAX) return false;
  timeout = int32_t(value);
  return true;
}

int Usage(const char* error) {
  if (error) std::fprintf(stderr, "datacmd: %s\n", error);
  std::fputs(kUsage, stderr);
  return 2;
}

bool ReadFileBytes(const std::string& name, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

const char16_t* const kTypeNames[] = {u"string",   u"integer", u"cardinal", u"boolean",
                                      u"currency", u"double",  u"datetime"};

bool ParseHeader(const std::string& arg, THeaderArg& header) {
  const String text = Utf8ToString(arg);
  const size_t slash = text.find(u'/');
  const size_t equals = text.find(u'=');
  if (slash == String::npos || equals == String::npos || slash > equals) return false;
  header.Section = text.substr(0, slash);
  header.Name = text.substr(slash + 1, equals - slash - 1);
  header.Value = text.substr(equals + 1);
  const size_t colon = header.Value.rfind(u':');
  if (colon != String::npos) {
    const String type = LowerCase(header.Value.substr(colon + 1));
    for (int i = 0; i <= dhtDateTime; ++i)
      if (type == kTypeNames[i]) {
        header.Type = TDataHeaderType(i);
        header.Value.resize(colon);
        break;
      }
  }
  return !header.Section.empty() && !header.Name.empty();
}

String TypeName(TDataHeaderType type) {
  const TEnumInfo* info = EnumInfo<TDataHeaderType>();
  return info ? info->NameOf(int64_t(type)) : IntToStr(int32_t(type));
}

// A date-time (days since 1899-12-30) as ISO text.
String IsoDateTime(TDateTime value) {
  return FormatDateTime(u"yyyy-mm-dd", value) + u"T" + FormatDateTime(u"hh:nn:ss", value);
}

// The inflated buffer as text: UTF-16LE when it holds zero bytes, else UTF-8.
std::string InflatedText(const TzelBuffer& buffer) {
  const TBytes bytes = ZDecompressBytes(buffer.SOB(), size_t(buffer.Count()));
  bool wide = false;
  for (uint8_t b : bytes) wide = wide || b == 0;
  if (!wide) return std::string(bytes.begin(), bytes.end());
  return StringToUtf8(Utf16LEToString(bytes));
}

int Run(const TOptions& options) {
  Owned<ThuxClientSocketStream> stream = New<ThuxClientSocketStream>(options.Host, options.Port);
  stream->ReadTimeout = options.Timeout;
  stream->Connect();
  Scoped<TStreamDataWriter> writer(Owned<TquBufferStream>(std::move(stream)), options.Json ? dpJSON : dpKRN);
  writer.SetPassword(options.Password);
  writer.SetName(options.Command);
  for (const THeaderArg& header : options.Headers)
    writer.RegisterHeader(header.Section, header.Name, header.Value)->SetDataType(header.Type);
  std::string bytes;
  if (!options.BufferFile.empty()) {
    if (!ReadFileBytes(options.BufferFile, bytes))
      return Usage(("cannot read " + options.BufferFile).c_str());
    writer.Buffer().Write(std::string_view(bytes));
  } else if (!options.KRNFile.empty()) {
    if (!ReadFileBytes(options.KRNFile, bytes)) return Usage(("cannot read " + options.KRNFile).c_str());
    writer.Buffer().Compress(reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()));
  }
  try {
    writer.WriteData();
  } catch (const EStreamDataError& e) {
    // An empty reply is a server that closed the connection or said nothing within the time-out:
    // said so, with the bare protocol message after it.
    if (e.Message() != msg::SStreamSizeZero) throw;
    throw EStreamDataError(u"no reply from " + options.Host + u":" + options.Port + u" within " +
                           IntToStr(options.Timeout) + u" ms, or the connection was closed (" + e.Message() +
                           u")");
  }

  const TStreamData& reply = writer.Response();
  std::printf("Name: %s\n", StringToUtf8(reply.Name()).c_str());
  for (int32_t i = 0; i < reply.Count(); ++i) {
    const TStreamDataHeader* header = reply.GetItem(i);
    String value = header->GetAsString();
    if (header->DataType() == dhtDateTime) value += u" [" + IsoDateTime(header->GetAsDateTime()) + u"]";
    std::printf("%s/%s=%s (%s)\n", StringToUtf8(header->Guid()).c_str(), StringToUtf8(header->Name()).c_str(),
                StringToUtf8(value).c_str(), StringToUtf8(TypeName(header->DataType())).c_str());
  }
  std::printf("Buffer: %lld bytes\n", static_cast<long long>(reply.Buffer().Count()));
  if (options.Inflate && reply.Buffer().Count() > 0) {
    const std::string text = InflatedText(reply.Buffer());
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  }
  return reply.IsOK() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  TRuntime runtime;
  RegisterAll();
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--json") {
      options.Json = true;
    } else if (arg == "--inflate") {
      options.Inflate = true;
    } else if (arg == "--host" || arg == "--port" || arg == "--password" || arg == "--header" ||
               arg == "--buffer" || arg == "--krn" || arg == "--timeout") {
      if (!(v = value(arg.c_str()))) return Usage((arg + " needs a value").c_str());
      if (arg == "--host")
        options.Host = Utf8ToString(v);
      else if (arg == "--port") {
        if (!IsPortText(v)) return Usage((std::string("not a port number: ") + v).c_str());
        options.Port = Utf8ToString(v);
      } else if (arg == "--password")
        options.Password = Utf8ToString(v);
      else if (arg == "--buffer")
        options.BufferFile = v;
      else if (arg == "--krn")
        options.KRNFile = v;
      else if (arg == "--timeout") {
        if (!TryTimeout(v, options.Timeout))
          return Usage((std::string("not a time-out in milliseconds: ") + v).c_str());
      } else {
        THeaderArg header;
        if (!ParseHeader(v, header)) return Usage((std::string("bad header ") + v).c_str());
        options.Headers.push_back(header);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (options.Command.empty()) {
      options.Command = Utf8ToString(arg);
    } else {
      return Usage("more than one command");
    }
  }
  if (options.Command.empty()) return Usage("no command");
  if (!options.BufferFile.empty() && !options.KRNFile.empty())
    return Usage("--buffer and --krn exclude each other");
  try {
    // An unknown host is said as such, not as a failed connection to nowhere.
    if (WallSocket().ResolveIP(options.Host).empty()) {
      std::fprintf(stderr, "datacmd: cannot resolve %s\n", StringToUtf8(options.Host).c_str());
      return 2;
    }
    return Run(options);
  } catch (const Exception& e) {
    std::fprintf(stderr, "datacmd: %s\n", StringToUtf8(e.Message()).c_str());
    return 2;
  }
}
