// tavLogs: the file log of the utility unit (tavUtils includes this header).
//
// `LogToFile` appends one entry to the running program's dated log file. The caller builds the
// path and the entry and creates the folder; the entry is written later by the task pool's worker
// as one `TFileLogPool` task (tavPools), so entries reach the file in queue order.
//
//   folder  <base>/Tesmarin/Logs/<ProgramName>/           (created with mode 0750)
//   file    <log name>[yymmdd].log                        (log name: given, else DefaultLogName,
//                                                          else ProgramName)
//   entry   hhnnss;<text> CR LF CR LF                     (UTF-16LE, no byte-order mark)
//
// <base> is the first of:
//   1. $LOGS_DIRECTORY (its first entry when systemd lists several), when it is an absolute path;
//   2. for an ordinary user (not root, with a home directory that exists and is the user's own),
//      unless UseCommonLogFolder is on or this code runs inside a shared library:
//      $XDG_DATA_HOME when absolute, else ~/.local/share;
//   3. "/var/log", the system-wide folder (root, system accounts, the common folder).
// Nothing falls back to a world-writable folder. The environment is not trusted in a set-user-ID
// process (secure_getenv). Log files are opened with O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode 0640,
// once per entry; nothing stays open between entries.
//
// Entries still queued when the runtime shuts down are written (for about 2 s at most) before the
// pool goes; later ones are written at once by the calling thread. A failing file-log task reports
// on stderr, never back into the file log.
#pragma once

#include <initializer_list>

#include "platform/Format.h"
#include "platform/Strings.h"

namespace vantrel {

// The maker folder of the log path; other subsystems read it too.
inline constexpr const char16_t* SCompanyName = u"Tesmarin";
inline constexpr const char16_t* SLogsFolderName = u"Logs";

namespace msg {
inline constexpr const char16_t* SInvalidPathElement = u"Invalid character in path element \"%s\"";
inline constexpr const char16_t* SFWriteErrorEx = u"Cannot write file \"%s\". %s";
}  // namespace msg

// Process-wide settings of the file log, read on every call. Nothing in the system changes them.
// DefaultLogName ("" at start): the log name for calls that give none, when not empty.
String DefaultLogName();
void SetDefaultLogName(const String& value);
// UseCommonLogFolder (False at start): the system-wide folder in place of the user's.
bool UseCommonLogFolder();
void SetUseCommonLogFolder(bool value);

// "Tesmarin".
String GetCompanyName();
// The running program's file name without folder and extension (from /proc/self/exe).
String ProgramName();
// The log folder (see above), ending with "/"; the folder and its missing parents are created (a
// failure to create it is not reported here). A path element with "/" or NUL, or one that is "."
// or "..", raises EArgumentException SInvalidPathElement.
String GetLogsPath();
// <log name>[yymmdd].log of today; the log name is the first non-empty of `logName`,
// DefaultLogName and ProgramName. A log name that is no valid path element raises as above.
String GetLogFileName(const String& logName);

// Queues one entry for the log file of `logName` (see GetLogFileName) and returns at once.
// Errors building the path raise here; errors writing the file go to stderr.
void LogToFile(const String& text, const String& logName = String());
// Format(format, args) with the process-wide format settings, then LogToFile.
void LogToFileFmt(StringView format, std::initializer_list<FormatArg> args);

// Appends the text's UTF-16LE code units and CR LF to the file in one write, creating the folder
// (mode 0750) and the file (mode 0640) when missing. EFCreateError SFCreateErrorEx when the file
// cannot be opened (a symbolic link in its place is refused); EWriteError SFWriteErrorEx.
void AppendTextToFile(const String& text, const String& fileName);

namespace detail {
// What the folder rule looks at; `LogsBaseFolder` is the rule without the system around it.
struct TLogFolderContext {
  String LogsDirectory;     // $LOGS_DIRECTORY as given ("" when not set)
  String XdgDataHome;       // $XDG_DATA_HOME as given
  String Home;              // the user's home directory
  bool HomeUsable = false;  // Home exists as a directory owned by the user
  bool Privileged = false;  // effective user ID 0
  bool Common = false;      // UseCommonLogFolder, or this code runs inside a shared library
};
// The base folder of the rule, without the trailing elements and without a trailing "/".
String LogsBaseFolder(const TLogFolderContext& context);
// The context of the running process.
TLogFolderContext CurrentLogFolderContext();
}  // namespace detail

}  // namespace vantrel
