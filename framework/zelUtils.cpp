/*
 * Holds the framework's helpers for texts, file lists, the data folder, opening a file with
 * xdg-open, version numbers and a redraw counter. ListFilesRecursive stores each file's size in
 * the list's object slot, and ListedFileSize reads it back from there. A version comes either from
 * the build constant or from the first line of a ".version" file next to a plugin, and it is
 * parsed into four numbers and printed again. The redraw hold is a plain counter with no lock,
 * shared by the Disable, Enable and query calls.
 */
#include "framework/zelUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/quUtils.h"
#include "base/tavLogs.h"
#include "base/tavUtils.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_texts.h"
#include "platform/Format.h"
#include "platform/Streams.h"

// The process environment, handed to the spawned opener.
extern char** environ;

#ifndef VANTREL_PROGRAM_VERSION
#define VANTREL_PROGRAM_VERSION "0.0.0.0"
#endif

namespace vantrel {

namespace {

// An empty folder stays empty, so a relative name is not turned into a path under "/".
String WithDelimiter(const String& folder) {
  return folder.empty() || folder.back() == u'/' ? folder : folder + u'/';
}

}  // namespace

// ---- texts --------------------------------------------------------------------------------------

String FormatByteSize(uint32_t bytes) {
  if (bytes == 0) return String();
  // Each bound is inclusive: 1024 bytes give "1024 B" and 1025 give "1.00 KB".
  if (bytes <= 1024) return Format(u"%d B", {int64_t(bytes)});
  if (bytes <= 1048576) return Format(u"%.2f KB", {bytes / 1024.0});
  if (bytes <= 1073741824) return Format(u"%.2f MB", {bytes / 1048576.0});
  return Format(u"%.2f GB", {bytes / 1073741824.0});
}

String ExtractFileTitle(StringView fileName) {
  const size_t slash = fileName.rfind(u'/');
  const StringView name = slash == StringView::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  // "/a/b.tar.gz" gives "b.tar"; a name ending with its dot, such as "name.", is returned whole.
  if (dot == StringView::npos || dot + 1 == name.size()) return String(name);
  return String(name.substr(0, dot));
}

String StripClassPrefix(StringView text) {
  const size_t start = !text.empty() && text[0] == u'T' ? 1 : 0;
  for (size_t i = start; i < text.size(); ++i)
    if (!(text[i] >= u'a' && text[i] <= u'z')) return String(text.substr(i));
  return String(text);
}

String RemoveTrailingText(StringView text, StringView suffix) {
  if (!suffix.empty() && text.ends_with(suffix)) return String(text.substr(0, text.size() - suffix.size()));
  return String(text);
}

String NewGuidText() { return tvu::CreateGuid(); }

// ---- files and folders --------------------------------------------------------------------------

void ListFiles(StringView folder, StringView mask, TStrings& list, bool withPath) {
  EnumFiles(list, folder, mask, efFiles | efIgnoreCase | (withPath ? efWithPath : 0));
}

namespace {

// Depth first: the subfolders, sorted by byte order, are walked before the folder's own files, so
// a folder's files come after all of its subtrees. The folder is closed before the recursion, so
// open handles do not pile up with depth. `folder` must end with '/' because names are appended to
// it directly.
void ListFilesInto(const String& folder, StringView mask, TStrings& list, bool withPath, int depth) {
  if (depth > 64) return;  // deeper trees are not walked (loops through bind mounts)
  const std::string path = StringToUtf8(folder);
  std::vector<std::string> subfolders;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // lstat does not follow symbolic links, so a linked folder is not descended into.
      if (::lstat((path + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subfolders.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const auto& sub : subfolders)
    ListFilesInto(folder + Utf8ToString(sub) + u'/', mask, list, withPath, depth + 1);
  Scoped<TStringList> found;
  EnumFiles(found, folder, mask, efFiles | efIgnoreCase);
  for (int32_t i = 0; i < found.Count(); ++i) {
    if (!withPath) {
      list.Add(found[i]);
      continue;
    }
    struct stat st {};
    const String full = folder + found[i];
    // stat follows links, and a file it cannot read is listed with size 0.
    const int64_t size = ::stat(StringToUtf8(full).c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    // The size rides in the object slot as a number, never dereferenced.
    list.AddObject(full, reinterpret_cast<TObject*>(static_cast<intptr_t>(size)));
  }
}

}  // namespace

void ListFilesRecursive(StringView folder, StringView mask, TStrings& list, bool withPath) {
  ListFilesInto(WithDelimiter(String(folder)), mask, list, withPath, 0);
}

int64_t ListedFileSize(const TStrings& list, int32_t index) {
  // Meaningful only for lists filled by ListFilesRecursive with `withPath` set; otherwise the slot
  // holds whatever the list stored there.
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(list.Objects(index)));
}

String GetAppDataPath() {
  String base;
  // secure_getenv gives null when the process runs with raised privileges, and then the home
  // folder is used. A relative XDG_DATA_HOME is ignored.
  const char* xdg = ::secure_getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = Utf8ToString(xdg);
  } else {
    // $HOME when set (an empty one means no home), else the account's home folder.
    std::string home;
    if (const char* env = ::secure_getenv("HOME")) {
      home = env;
    } else if (const passwd* account = ::getpwuid(::getuid())) {
      home = account->pw_dir != nullptr ? account->pw_dir : "";
    }
    struct stat st {};
    if (!home.empty() && home[0] == '/' && ::stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      base = WithDelimiter(Utf8ToString(home)) + u".local/share";
    } else {
      base = u"/var/lib";
    }
  }
  // The result always ends with '/', for example "/home/u/.local/share/<company>/".
  return WithDelimiter(base) + SCompanyName + u'/';
}

bool ShellOpenFile(const String& fileName, const String& /*parameters*/) {
  const std::string file = StringToUtf8(fileName);
  const size_t slash = file.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : file.substr(0, slash ? slash : 1);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  char opener[] = "xdg-open";
  // The opener runs in the file's folder: a relative name is passed as "./<name>" there, which
  // also keeps a name beginning with "-" from reading as an option.
  std::string argument = !file.empty() && file[0] == '/' ? file : "./" + file.substr(slash + 1);
  char* argv[] = {opener, argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // errno takes the spawn error, so the caller can read why the spawn failed.
  if (error != 0) {
    errno = error;
    return false;
  }
  // The opener is reaped when it ends, without holding up the caller.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // True means only that xdg-open started, not that the file was opened; `parameters` is not used.
  return true;
}

// ---- versions -----------------------------------------------------------------------------------

namespace {

bool ParseVersionPart(StringView text, int32_t& value) {
  // At most five digits keeps value * 10 within int32_t; "65536" is then rejected by the range
  // test.
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (const Char c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return value <= 65535;
}

bool ParseVersion(StringView version, TFixedFileVersion& info) {
  int32_t parts[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth part runs to the end of the text, so "1.2.3.4.5" fails on the '.' in "4.5", and
    // "1.2.3" fails when the third dot is missing.
    const size_t dot = i < 3 ? version.find(u'.', start) : version.size();
    if (dot == StringView::npos) return false;
    if (!ParseVersionPart(version.substr(start, dot - start), parts[i])) return false;
    start = dot + 1;
  }
  info = {uint16_t(parts[0]), uint16_t(parts[1]), uint16_t(parts[2]), uint16_t(parts[3])};
  return true;
}

}  // namespace

String ReadVersionFrom(int fd) {
  char buffer[129];
  ssize_t size = 0;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ssize_t n;
    // Reads until 129 bytes, the end of the file or an error; anything other than a regular file
    // reads nothing.
    while (size < ssize_t(sizeof buffer) && (n = ::read(fd, buffer + size, sizeof buffer - size)) > 0)
      size += n;
  }
  // A file of 129 bytes or more fills the buffer and gives "", even when its first line is short.
  if (size <= 0 || size >= ssize_t(sizeof buffer)) return String();  // empty or no short first line
  std::string text(buffer, static_cast<size_t>(size));
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  TFixedFileVersion info;
  return ParseVersion(Utf8ToString(text), info) ? VersionToText(info) : String();
}

String ProgramVersionText() { return Utf8ToString(VANTREL_PROGRAM_VERSION); }

String ReadPluginVersion(const String& pluginFileName) {
  const std::string manifest = StringToUtf8(pluginFileName) + ".version";
  // O_NONBLOCK keeps the open from waiting on a FIFO, which ReadVersionFrom then rejects as not a
  // regular file.
  const int fd = ::open(manifest.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return String();
  const String version = ReadVersionFrom(fd);
  ::close(fd);
  return version;
}

bool ReadFileVersionInfo(const String& fileName, TFixedFileVersion& info) {
  // An empty file name reads the program's own build version.
  return ParseVersion(fileName.empty() ? ProgramVersionText() : ReadPluginVersion(fileName), info);
}

String VersionToText(const TFixedFileVersion& info) {
  return Format(u"%d.%d.%d.%d",
                {int32_t(info.Major), int32_t(info.Minor), int32_t(info.Release), int32_t(info.Build)});
}

String GetFileVersionText(int32_t kind, const String& fileName) {
  TFixedFileVersion info;
  // Only kind 2 gives a text; every other kind gives "".
  if (kind != 2 || !ReadFileVersionInfo(fileName, info)) return String();
  return VersionToText(info);
}

// ---- redraw hold --------------------------------------------------------------------------------

namespace {
int32_t gRedrawHolds = 0;  // the UI thread's
}  // namespace

bool IsMDIMainForm() { return false; }
void DisableMainFormRedraw() { ++gRedrawHolds; }
void EnableMainFormRedraw() {
  // Extra Enable calls stop at 0, so a later Disable always counts as a hold again.
  if (gRedrawHolds > 0) --gRedrawHolds;
}
int32_t MainFormRedrawHolds() { return gRedrawHolds; }

}  // namespace vantrel
