// zlqdb: the database builder on SQLite files, or on a PostgreSQL or Firebird server, from the
// command line.
//
//   zlqdb [options] <command> <schema folder> [<database file or name>]
//     --engine sqlite|postgresql|firebird   (sqlite by default)
//     --host H --port P --user U --password-file F   the server of postgresql or firebird (the
//              password is the first line of F, which may not be empty; it is never taken from the
//              command line). A
//              Firebird database is named by its file's path, which this program reaches too
//              (a rebuild renames the files itself).
//     create   makes the database (an existing file is moved aside first; a folder or another
//              file that is no regular file is refused and left in place)
//     check    prints "State: []", "State: [dsNeedRebuild]", "State: [dsInvalid]" or both, then one
//              line "<name> <guid> <version> <schema version or ->" per catalogue database
//     rebuild  copies the database into a fresh one; the old file stays as <file>_<time>_old
//     list     prints the schema's databases in priority order: "<priority> <name> <guid> <version>"
//     sync     (postgresql only) one replication cycle between <master> and <slave>, both on the
//              server given: zlqdb --engine postgresql ... sync <schema folder> <master> <slave>;
//              the log of the cycle goes to standard error, a failed cycle ends with
//              "zlqdb: sync failed: <slave>"
//
// Exit status: 0 done (check: the database is ready), 1 the work failed or the database is not
// ready, 2 usage error, a folder as the database file of check or rebuild, or an exception
// (message on standard error). The builder's log lines (what
// it executed, what failed and why) go to standard error; a failed create or rebuild ends with
// "zlqdb: create failed: <file>" / "zlqdb: rebuild failed: <file>".
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/quLogs.h"
#include "framework/zelClasses_logger.h"
#include "platform/Exceptions.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "schema/FBScriptor.h"
#include "schema/PGScriptor.h"
#include "schema/PGScriptor_sync.h"
#include "schema/SQLiteScriptor.h"
#include "schema/Schema.h"

using namespace vantrel;

namespace {

int Usage(const char* error) {
  if (error) std::fprintf(stderr, "zlqdb: %s\n", error);
  std::fprintf(stderr,
               "usage: zlqdb [options] create|check|rebuild <schema folder> <database>\n"
               "       zlqdb [options] list <schema folder>\n"
               "       zlqdb --engine postgresql [options] sync <schema folder> <master> <slave>\n"
               "options: --engine sqlite|postgresql|firebird --host H --port P --user U --password-file F\n");
  return 2;
}

// The log sink of a console program: every line to standard error as UTF-8, line ends as LF.
class TStderrLog : public TObject, public ILog {
 public:
  void Write(TLogLevel, const String& text) override {
    std::string utf8 = StringToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i)
      if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) out += utf8[i];
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  }
};

void InstallConsoleLog() {
  SetConsoleProgram(true);
  if (TLogDispatcher* dispatcher = LogDispatcher()) dispatcher->Install(lglDebug, New<TStderrLog>());
}

int Failed(const char* what, const String& file) {
  std::fprintf(stderr, "zlqdb: %s failed: %s\n", what, StringToUtf8(file).c_str());
  return 1;
}

void Print(const String& line) { std::printf("%s\n", StringToUtf8(line).c_str()); }

String StateText(const TDatabaseInfoStates& state) {
  String s;
  if (state.Contains(dsInvalid)) s += u"dsInvalid";
  if (state.Contains(dsNeedRebuild)) s += String(s.empty() ? u"" : u", ") + u"dsNeedRebuild";
  return u"[" + s + u"]";
}

struct TServerOptions {
  std::string Engine = "sqlite";
  String Host, Port, User, Password;
};

int Run(const std::string& command, const String& folder, const String& file, const String& master,
        const TServerOptions& server) {
  Owned<TzelCustomScriptor> scriptor;
  if (server.Engine == "postgresql" || server.Engine == "firebird") {
    if (server.Engine == "firebird")
      scriptor = New<TFBScriptor>();
    else if (command == "sync")
      scriptor = New<TPGSyncScriptor>();
    else
      scriptor = New<TPGScriptor>();
    scriptor->Params()->Param(u"DBHost")->SetAsString(server.Host);
    scriptor->Params()->Param(u"DBPort")->SetAsString(server.Port);
    scriptor->SetUserName(server.User);
    scriptor->SetPassword(server.Password);
  } else {
    scriptor = New<TSQLiteScriptor>();
  }
  scriptor->EnumFiles(folder);
  if (scriptor->Count() == 0) {
    std::fprintf(stderr, "zlqdb: no .zlq files in %s\n", StringToUtf8(folder).c_str());
    return 1;
  }
  if (command == "list") {
    for (int32_t i = 0; i < scriptor->Count(); ++i) {
      TzelSQLItem* item = scriptor->Root()->Items()->Items(i);
      Print(Format(u"%d %s %s %d", {item->AsInteger(u"Priority"), item->Name(), item->Guid(),
                                    static_cast<int32_t>(item->Version())}));
    }
    return 0;
  }
  if (command == "sync") {
    IMiscParams* params = scriptor->Params();
    params->Param(u"DBName")->SetAsString(file);
    params->Param(u"MasterName")->SetAsString(master);
    params->Param(u"MasterHost")->SetAsString(server.Host);
    params->Param(u"MasterPort")->SetAsString(server.Port);
    params->Param(u"MasterUserName")->SetAsString(server.User);
    params->Param(u"MasterPassword")->SetAsString(server.Password);
    return dynamic_cast<TzelSyncScriptor&>(*scriptor).Sync() ? 0 : Failed("sync", file);
  }
  if (command == "create") return scriptor->CreateDB(file) ? 0 : Failed("create", file);
  if (command == "rebuild") return scriptor->RebuildDB(file) ? 0 : Failed("rebuild", file);
  Owned<TDatabaseInfoList> list = scriptor->Check(file);
  Print(u"State: " + StateText(list->State));
  for (TListIndex i = 0; i < list->Count(); ++i) {
    TDatabaseInfo* info = list->Items(i);
    const String schema =
        info->Database ? Format(u"%d", {static_cast<int32_t>(info->Database->Version())}) : String(u"-");
    Print(Format(u"%s %s %d %s", {info->Name, info->Guid, static_cast<int32_t>(info->Version), schema}));
  }
  return list->State.IsEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  TRuntime runtime;
  RegisterAll();
  InstallConsoleLog();
  TServerOptions server;
  int first = 1;
  while (first < argc && std::string(argv[first]).starts_with("--")) {
    const std::string option = argv[first];
    if (first + 1 >= argc) return Usage("option without a value");
    const std::string value = argv[first + 1];
    if (option == "--engine") {
      if (value != "sqlite" && value != "postgresql" && value != "firebird") return Usage("unknown engine");
      server.Engine = value;
    } else if (option == "--host") {
      server.Host = Utf8ToString(value);
    } else if (option == "--port") {
      server.Port = Utf8ToString(value);
    } else if (option == "--user") {
      server.User = Utf8ToString(value);
    } else if (option == "--password-file") {
      std::FILE* f = std::fopen(value.c_str(), "rb");
      if (!f) return Usage("the password file cannot be read");
      std::string line;
      for (int c = std::fgetc(f); c != EOF && c != '\n' && line.size() < 4096; c = std::fgetc(f))
        line += static_cast<char>(c);
      // A read error (a folder, say) and an empty first line are refused: either would log in with
      // no password or the built-in one, and fail as a wrong login instead of saying why.
      const bool readError = std::ferror(f) != 0;
      std::fclose(f);
      if (readError) return Usage("the password file cannot be read");
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) return Usage("the password file is empty");
      server.Password = Utf8ToString(line);
    } else {
      return Usage("unknown option");
    }
    first += 2;
  }
  argc -= first - 1;
  argv += first - 1;
  if (argc < 3) return Usage(nullptr);
  const std::string command = argv[1];
  const bool needsFile = command == "create" || command == "check" || command == "rebuild";
  const bool sync = command == "sync";
  if (!needsFile && !sync && command != "list") return Usage("unknown command");
  if (sync) {
    if (argc != 5) return Usage("wrong number of arguments");
    if (server.Engine != "postgresql") return Usage("sync needs --engine postgresql");
  } else if (needsFile != (argc == 4) || (!needsFile && argc != 3)) {
    return Usage("wrong number of arguments");
  }
  // A folder is no database file: a check or rebuild would call it missing (a create is refused by
  // the builder, which leaves the folder where it is).
  struct stat st {};
  if (server.Engine == "sqlite" && needsFile && command != "create" && ::stat(argv[3], &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "zlqdb: %s is a folder, not a database file\n", argv[3]);
    return 2;
  }
  try {
    if (sync)
      return Run(command, Utf8ToString(argv[2]), Utf8ToString(argv[4]), Utf8ToString(argv[3]), server);
    return Run(command, Utf8ToString(argv[2]), needsFile ? Utf8ToString(argv[3]) : String(), String(),
               server);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zlqdb: %s\n", e.what());
    return 2;
  }
}
