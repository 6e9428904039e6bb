/*
 * Works out where the file log lives and what each log file is called, queues each entry as a pool
 * task, and provides the append routine that task later runs. LogToFile gets the folder from
 * LogsFolder, which asks detail::CurrentLogFolderContext for the environment and
 * detail::LogsBaseFolder for the rule, then appends the name from GetLogFileName. It moves both
 * into a TFileLogPool task, and the worker then calls AppendTextToFile. The settings live in one
 * never-destroyed TLogSettings: its mutex guards the strings, and the flag is atomic.
 */
#include "base/tavLogs.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/tavPools.h"
#include "base/tavUtils.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace vantrel {

namespace {

// Octal modes: the folder is rwx for its owner and r-x for the group, and the file below is rw-
// for its owner and r-- for the group.
constexpr mode_t kFolderMode = 0750;
constexpr mode_t kFileMode = 0640;
constexpr const char16_t* kSystemLogFolder = u"/var/log";

// Kept for the whole process (never destroyed), so that logging during static destruction finds
// them intact. The same holds for every cache on the logging path (ProgramName, the runtime's
// finaliser registry, the process-wide format settings).
struct TLogSettings {
  // Guards DefaultLogName, FolderKey and Folder; UseCommonLogFolder is atomic and is read without
  // it.
  std::mutex Lock;
  String DefaultLogName;
  std::atomic<bool> UseCommonLogFolder{false};
  // The log folder that the last $LOGS_DIRECTORY seen gives (it alone decides the folder then).
  std::string FolderKey;
  String Folder;
};

TLogSettings& LogSettings() {
  // Allocated on the heap and never deleted. A function-local static is initialised once, even
  // when several threads call this at the same time.
  static TLogSettings* settings = new TLogSettings();
  return *settings;
}

// The environment, unless this is a set-user-ID (secure-execution) process.
String Env(const char* name) {
  // secure_getenv returns null in secure-execution mode, so the variable then counts as unset.
  const char* value = secure_getenv(name);
  return value ? Utf8ToString(value) : String();
}

bool IsAbsolute(StringView path) { return !path.empty() && path[0] == u'/'; }

String JoinPath(StringView folder, StringView element) {
  // A slash is added only when the folder lacks one, so "/var/log" and "/var/log/" joined with "x"
  // both give "/var/log/x".
  if (element.empty()) return String(folder);
  if (folder.empty()) return String(element);
  String out(folder);
  if (out.back() != u'/') out += u'/';
  out += element;
  return out;
}

void ValidatePathElement(StringView element) {
  // The explicit length of 2 puts NUL in the search set; the literal alone would stop at the NUL.
  // An empty element passes.
  const bool bad = element == u"." || element == u".." ||
                   element.find_first_of(std::u16string_view(u"/\0", 2)) != StringView::npos;
  if (bad) throw EArgumentException(Format(msg::SInvalidPathElement, {String(element)}));
}

// Creates the folder and its missing parents. False when it cannot be made.
bool ForceFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are stripped first, but a lone "/" is kept; an empty path counts as done.
  if (path.empty()) return true;
  if (::mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST) return true;
  // Only a missing parent (ENOENT) is worth recursing on; any other error is final.
  if (errno != ENOENT) return false;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (!ForceFolder(path.substr(0, slash))) return false;
  // Example: "/a/b/c" with "/a" missing fails with ENOENT, creates "/a" and then "/a/b" through
  // recursion, and then retries "/a/b/c". EEXIST also covers another process creating the folder
  // meanwhile.
  return ::mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST;
}

// True when this code was linked into a shared library rather than into the program itself.
bool RunningInSharedLibrary() {
  // Compares the link map of the object that holds this function with the main program's. Any
  // failed lookup counts as running in the program itself.
  static const bool inLibrary = [] {
    Dl_info info{};
    link_map* ours = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&RunningInSharedLibrary), &info, reinterpret_cast<void**>(&ours),
                RTLD_DL_LINKMAP) == 0 ||
        ours == nullptr)
      return false;
    void* program = ::dlopen(nullptr, RTLD_LAZY);
    if (program == nullptr) return false;
    link_map* programMap = nullptr;
    const int rc = ::dlinfo(program, RTLD_DI_LINKMAP, &programMap);
    ::dlclose(program);
    return rc == 0 && programMap != nullptr && ours != programMap;
  }();
  return inLibrary;
}

String UserHome() {
  // $HOME first, else the password entry of the effective user. The 16384-byte buffer is fixed,
  // and a failed lookup gives "".
  String home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return Utf8ToString(found->pw_dir);
  return String();
}

bool HomeUsable(const String& home) {
  if (!IsAbsolute(home)) return false;
  struct stat st {};
  if (::stat(StringToUtf8(home).c_str(), &st) != 0) return false;
  // stat follows symbolic links, so a home that is a link counts through its target's type and
  // owner.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

String FirstLogsDirectory(StringView logsDirectory) {
  // systemd joins several LogsDirectory= entries with ":".
  const size_t colon = logsDirectory.find(u':');
  // With no colon, find gives npos and the whole string is kept: "/x:/y" gives "/x", and "" gives
  // "".
  return String(logsDirectory.substr(0, colon));
}

}  // namespace

// ---- settings ------------------------------------------------------------------------------------

String DefaultLogName() {
  TLogSettings& s = LogSettings();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.DefaultLogName;
}

void SetDefaultLogName(const String& value) {
  TLogSettings& s = LogSettings();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.DefaultLogName = value;
}

bool UseCommonLogFolder() { return LogSettings().UseCommonLogFolder.load(); }
void SetUseCommonLogFolder(bool value) { LogSettings().UseCommonLogFolder.store(value); }

// ---- names and folders ---------------------------------------------------------------------------

String GetCompanyName() { return SCompanyName; }

String ProgramName() {
  // Never destroyed, like the settings: a static destructor may still log.
  static const String* name = [] {
    std::string path;
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n > 0 && static_cast<size_t>(n) < buffer.size()) {
      path.assign(buffer.data(), static_cast<size_t>(n));
      // The kernel marks a program file replaced while it runs.
      constexpr std::string_view deleted = " (deleted)";
      if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    } else {
      path = program_invocation_name ? program_invocation_name : "";
    }
    return new String(ExtractPureName(Utf8ToString(path)));
  }();
  return *name;
}

namespace detail {

String LogsBaseFolder(const TLogFolderContext& context) {
  const String logsDirectory = FirstLogsDirectory(context.LogsDirectory);
  if (IsAbsolute(logsDirectory)) return logsDirectory;
  // Example: a non-root user with a usable home and XDG_DATA_HOME="rel" (not absolute) gets Home +
  // "/.local/share"; with Common set, the same user gets "/var/log".
  if (!context.Privileged && context.HomeUsable && !context.Common) {
    if (IsAbsolute(context.XdgDataHome)) return context.XdgDataHome;
    return JoinPath(context.Home, u".local/share");
  }
  return kSystemLogFolder;
}

TLogFolderContext CurrentLogFolderContext() {
  TLogFolderContext context;
  context.LogsDirectory = Env("LOGS_DIRECTORY");
  // The early returns leave the later fields at their defaults, so HomeUsable stays false and
  // LogsBaseFolder falls to "/var/log" for root or the common folder.
  if (IsAbsolute(FirstLogsDirectory(context.LogsDirectory))) return context;  // nothing else counts
  context.Privileged = ::geteuid() == 0;
  context.Common = UseCommonLogFolder() || RunningInSharedLibrary();
  if (context.Privileged || context.Common) return context;
  context.XdgDataHome = Env("XDG_DATA_HOME");
  context.Home = UserHome();
  context.HomeUsable = HomeUsable(context.Home);
  return context;
}

}  // namespace detail

namespace {
// The folder rule without creating the folder.
String LogsFolder() {
  TLogSettings& s = LogSettings();
  const char* logsDirectory = secure_getenv("LOGS_DIRECTORY");
  // Fast path: when the raw variable starts with "/" and equals the cached key byte for byte, the
  // cached folder is returned. In every other case the folder is rebuilt on each call.
  if (logsDirectory != nullptr && logsDirectory[0] == '/') {
    std::lock_guard<std::mutex> guard(s.Lock);
    if (!s.FolderKey.empty() && s.FolderKey == logsDirectory) return s.Folder;
  }
  const detail::TLogFolderContext context = detail::CurrentLogFolderContext();
  String folder = detail::LogsBaseFolder(context);
  for (const String& element : {GetCompanyName(), String(SLogsFolderName), ProgramName()}) {
    // Checked every time, so a program name such as ".." raises EArgumentException here.
    ValidatePathElement(element);
    folder = JoinPath(folder, element);
  }
  // Example: base "/home/u/.local/share" gives "/home/u/.local/share/Tesmarin/Logs/prog/".
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  if (IsAbsolute(FirstLogsDirectory(context.LogsDirectory))) {
    std::lock_guard<std::mutex> guard(s.Lock);
    // The whole variable is kept in UTF-8, so it compares directly with the secure_getenv value
    // above.
    s.FolderKey = StringToUtf8(context.LogsDirectory);
    s.Folder = folder;
  }
  return folder;
}
}  // namespace

String GetLogsPath() {
  String folder = LogsFolder();
  (void)ForceFolder(StringToUtf8(folder));  // a failure shows when an entry is written
  return folder;
}

String GetLogFileName(const String& logName) {
  String name = logName;
  if (name.empty()) name = DefaultLogName();
  if (name.empty()) name = ProgramName();
  // Validated after the fallbacks, because DefaultLogName comes from the caller too.
  ValidatePathElement(name);
  const String date = FormatDateTime(u"yymmdd", Now());
  // The 6 covers '[' plus "].log", giving "app[<yymmdd>].log" for the program name "app".
  name.reserve(name.size() + date.size() + 6);
  name += u'[';
  name += date;
  name += u"].log";
  return name;
}

// ---- writing -------------------------------------------------------------------------------------

void LogToFile(const String& text, const String& logName) {
  // The folder is made when the entry is written (AppendTextToFile), which spares every call a
  // system call and also covers a folder removed while entries wait in the queue.
  String path = LogsFolder();
  path += GetLogFileName(logName);
  String entry = FormatDateTime(u"hhnnss", Now());
  // The 3 covers ';' and "\r\n". AppendTextToFile adds a second CR LF, so each entry ends with
  // two.
  entry.reserve(entry.size() + 3 + text.size());
  entry += u';';
  entry += text;
  entry += u"\r\n";
  // The path and entry are moved into the queued task, and this call returns without touching the
  // file.
  QueuePoolObject<TFileLogPool>(String(SLogTaskName), std::move(path), std::move(entry));
}

void LogToFileFmt(StringView format, std::initializer_list<FormatArg> args) {
  LogToFile(Format(format, args));
}

void AppendTextToFile(const String& text, const String& fileName) {
  TBytes bytes = StringToUtf16LE(text);
  // CR and LF as UTF-16LE code units.
  bytes.insert(bytes.end(), {0x0D, 0x00, 0x0A, 0x00});
  const std::string path = StringToUtf8(fileName);
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_APPEND puts every write
  // at the end of the file.
  constexpr int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, kFileMode);
  // Only a missing folder (ENOENT) leads to creating the parents and making one more attempt to
  // open.
  if (fd < 0 && errno == ENOENT) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) (void)ForceFolder(path.substr(0, slash));
    fd = ::open(path.c_str(), flags, kFileMode);
  }
  if (fd < 0) throw EFCreateError(Format(msg::SFCreateErrorEx, {fileName, SysErrorMessage(errno)}));
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A write that makes no progress is treated as EIO, which keeps the loop from spinning.
    if (n == 0) {
      error = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A close error is reported only when the writes succeeded. EINTR from close is ignored, because
  // the descriptor is released anyway on Linux.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  // The throw happens after close, so the descriptor is never leaked.
  if (error != 0) throw EWriteError(Format(msg::SFWriteErrorEx, {fileName, SysErrorMessage(error)}));
}

}  // namespace vantrel
