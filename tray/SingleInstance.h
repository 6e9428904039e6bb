// One tray per user session: a lock file named "vantreltray.mutex" that the first instance locks
// (flock, exclusive) and holds until it ends; the lock goes with the process, however it ends.
//
// Where: $XDG_RUNTIME_DIR when it names a folder of the user's own that nobody else may write to;
// else the folder "vantreltray-<uid>" under the temporary folder ($TMPDIR, else "/tmp"), made 0700
// when missing. A folder that is a symbolic link, belongs to another user or lets others write
// into it is refused, and so is a lock file that is a symbolic link or not a plain file of the
// user's own: nobody else can take the lock's place or make the tray open a file of theirs. The
// file is made 0600 and opened close-on-exec, so no child process keeps the lock.
//
// Threads: one object, one thread. Errors: none raised; TryAcquire answers, Error() says why.
#pragma once

#include <string>

#include "platform/Strings.h"

namespace vantrel {

inline constexpr const char16_t* SInstanceLockName = u"vantreltray.mutex";

namespace msg {
inline constexpr const char16_t* SInstanceFolderOpen = u"Cannot open the folder %s: %s";
inline constexpr const char16_t* SInstanceFolderMake = u"Cannot make the folder %s: %s";
inline constexpr const char16_t* SInstanceFolderOwner = u"The folder %s belongs to another user";
inline constexpr const char16_t* SInstanceFolderOpenToOthers = u"The folder %s may be written by other users";
inline constexpr const char16_t* SInstanceFileOpen = u"Cannot open the lock file %s: %s";
inline constexpr const char16_t* SInstanceFileLink = u"The lock file %s is a symbolic link";
inline constexpr const char16_t* SInstanceFileKind = u"The lock file %s is not a plain file of this user";
inline constexpr const char16_t* SInstanceFileLock = u"Cannot lock the file %s: %s";
}  // namespace msg

enum TInstanceLockResult {
  ilAcquired,  // this process holds the lock
  ilHeld,      // another process holds it
  ilFailed     // the lock could not be made or opened (Error() says why)
};

class TSingleInstanceLock {
 public:
  TSingleInstanceLock() = default;
  // Releases the lock when held.
  ~TSingleInstanceLock();
  TSingleInstanceLock(const TSingleInstanceLock&) = delete;
  TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

  // Takes the lock without waiting. Once acquired, later calls answer ilAcquired again.
  TInstanceLockResult TryAcquire();
  void Release();
  bool Acquired() const { return FHandle >= 0; }

  // The lock file's path once a folder was chosen.
  const std::string& Path() const { return FPath; }
  const String& Error() const { return FError; }

  // The folder the lock lives in, made when missing; empty with Error() set when none is fit.
  std::string LockFolder();

 private:
  TInstanceLockResult Fail(const String& reason);

  int FHandle = -1;
  std::string FPath;
  String FError;
};

}  // namespace vantrel
