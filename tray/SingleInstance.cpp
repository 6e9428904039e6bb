#include "tray/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

String Text(const std::string& path) { return Utf8ToString(path); }

// The folder opened without following a symbolic link, when it is a folder of this user's own
// that no other user may write to; -1 with `reason` otherwise.
int OpenFitFolder(const std::string& path, String& reason) {
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    reason = Format(msg::SInstanceFolderOpen, {Text(path), SysErrorMessage(errno)});
    return -1;
  }
  struct stat info {};
  if (::fstat(folder, &info) != 0) {
    reason = Format(msg::SInstanceFolderOpen, {Text(path), SysErrorMessage(errno)});
  } else if (info.st_uid != ::geteuid()) {
    reason = Format(msg::SInstanceFolderOwner, {Text(path)});
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    reason = Format(msg::SInstanceFolderOpenToOthers, {Text(path)});
  } else {
    return folder;
  }
  ::close(folder);
  return -1;
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The folder of the lock: $XDG_RUNTIME_DIR when fit, else the user's own folder under the
// temporary folder (made 0700 when missing). Its open handle, or -1 with `reason`.
int OpenLockFolder(std::string& path, String& reason) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    path = runtime;
    String unfit;
    const int folder = OpenFitFolder(path, unfit);
    if (folder >= 0) return folder;
  }
  path = TempFolder() + "/vantreltray-" + std::to_string(::geteuid());
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = Format(msg::SInstanceFolderMake, {Text(path), SysErrorMessage(errno)});
    return -1;
  }
  return OpenFitFolder(path, reason);
}

}  // namespace

TSingleInstanceLock::~TSingleInstanceLock() { Release(); }

TInstanceLockResult TSingleInstanceLock::Fail(const String& reason) {
  FError = reason;
  return ilFailed;
}

std::string TSingleInstanceLock::LockFolder() {
  std::string path;
  const int folder = OpenLockFolder(path, FError);
  if (folder < 0) return std::string();
  ::close(folder);
  return path;
}

TInstanceLockResult TSingleInstanceLock::TryAcquire() {
  if (Acquired()) return ilAcquired;
  FError.clear();
  std::string folderPath;
  String reason;
  const int folder = OpenLockFolder(folderPath, reason);
  if (folder < 0) return Fail(reason);
  const std::string name = StringToUtf8(SInstanceLockName);
  FPath = folderPath + "/" + name;
  // Relative to the folder checked above: nothing can swap the folder in between.
  const int file = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int openError = errno;
  ::close(folder);
  if (file < 0)
    return Fail(openError == ELOOP
                    ? Format(msg::SInstanceFileLink, {Text(FPath)})
                    : Format(msg::SInstanceFileOpen, {Text(FPath), SysErrorMessage(openError)}));
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(file);
    return Fail(Format(msg::SInstanceFileKind, {Text(FPath)}));
  }
  int locked;
  while ((locked = ::flock(file, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const int lockError = errno;
    ::close(file);
    if (lockError == EWOULDBLOCK) return ilHeld;
    return Fail(Format(msg::SInstanceFileLock, {Text(FPath), SysErrorMessage(lockError)}));
  }
  FHandle = file;
  return ilAcquired;
}

void TSingleInstanceLock::Release() {
  if (FHandle < 0) return;
  ::close(FHandle);  // closing the only handle of the open file drops its lock
  FHandle = -1;
}

}  // namespace vantrel
