// The single-instance lock: taken by one process at a time (forked children stand for tray
// processes), refused through a symbolic link or a folder of another user, and its private folder
// under the temporary folder when there is no runtime folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Format.h"
#include "tray/SingleInstance.h"
#include "tray_fixtures.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

int ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A forked process that tries the lock once, reports the result and, when it got the lock, holds
// it until released (or the wait runs out).
class TLockChild {
 public:
  TLockChild() {
    int result[2], release[2];
    if (::pipe(result) != 0 || ::pipe(release) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(result[0]);
      ::close(release[1]);
      TSingleInstanceLock lock;
      const char answer = char('0' + lock.TryAcquire());
      if (::write(result[1], &answer, 1) != 1) ::_exit(3);
      pollfd entry{release[0], POLLIN, 0};
      if (lock.Acquired()) ::poll(&entry, 1, testing_tray::kTrayWaitMs);  // the parent's close wakes it
      ::_exit(0);
    }
    ::close(result[1]);
    ::close(release[0]);
    FResult = result[0];
    FRelease = release[1];
  }
  ~TLockChild() {
    Release();
    if (FResult >= 0) ::close(FResult);
  }

  // What TryAcquire answered in the child, or -1 when nothing came within the wait.
  int Result() {
    pollfd entry{FResult, POLLIN, 0};
    char answer = 0;
    if (::poll(&entry, 1, testing_tray::kTrayWaitMs) != 1 || ::read(FResult, &answer, 1) != 1) return -1;
    return answer - '0';
  }
  // Lets the child end and waits for it (killed when it does not end in time): true when it ended.
  bool Release() {
    if (FRelease >= 0) ::close(FRelease);
    FRelease = -1;
    if (FPid <= 0) return false;
    int status = 0;
    for (const uint64_t until = testing_tray::NowMs() + testing_tray::kTrayWaitMs;;) {
      if (::waitpid(FPid, &status, WNOHANG) == FPid) break;
      if (testing_tray::NowMs() > until) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        return false;
      }
      ::usleep(1000);
    }
    FPid = -1;
    return true;
  }

 private:
  pid_t FPid = -1;
  int FResult = -1;
  int FRelease = -1;
};

class TraySingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.Made());
    Save("XDG_RUNTIME_DIR", FRuntime, FHadRuntime);
    Save("TMPDIR", FTmp, FHadTmp);
    fs::create_directories(Runtime());
    fs::permissions(Runtime(), fs::perms::owner_all);
    fs::create_directories(Temp());
    ::setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
    ::setenv("TMPDIR", Temp().c_str(), 1);
  }
  void TearDown() override {
    Restore("XDG_RUNTIME_DIR", FRuntime, FHadRuntime);
    Restore("TMPDIR", FTmp, FHadTmp);
  }

  fs::path Runtime() const { return FFolder.Path() / "runtime"; }
  fs::path Temp() const { return FFolder.Path() / "tmp"; }
  fs::path Private() const { return Temp() / ("vantreltray-" + std::to_string(::geteuid())); }
  static String Text(const fs::path& path) { return Utf8ToString(path.string()); }

  testing_tray::TTrayFolder FFolder{"vantrel-tray-lock"};

 private:
  static void Save(const char* name, std::string& value, bool& had) {
    const char* now = std::getenv(name);
    had = now != nullptr;
    value = now ? now : "";
  }
  static void Restore(const char* name, const std::string& value, bool had) {
    if (had)
      ::setenv(name, value.c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::string FRuntime, FTmp;
  bool FHadRuntime = false, FHadTmp = false;
};

TEST_F(TraySingleInstance, OneProcessAtATimeHoldsTheLock) {
  TLockChild first;
  ASSERT_EQ(first.Result(), ilAcquired);
  {
    TLockChild second;
    const uint64_t start = testing_tray::NowMs();
    EXPECT_EQ(second.Result(), ilHeld);
    EXPECT_LT(testing_tray::NowMs() - start, 5000u);  // at once, not after the first ends
    EXPECT_TRUE(second.Release());
  }
  ASSERT_TRUE(first.Release());
  TLockChild third;
  EXPECT_EQ(third.Result(), ilAcquired);
  EXPECT_TRUE(third.Release());
  EXPECT_EQ(ModeOf(Runtime() / "vantreltray.mutex"), 0600);

  // Within one process as well: a second object is a second instance.
  TSingleInstanceLock mine, other;
  EXPECT_EQ(mine.TryAcquire(), ilAcquired);
  EXPECT_EQ(mine.TryAcquire(), ilAcquired);
  EXPECT_EQ(other.TryAcquire(), ilHeld);
  mine.Release();
  EXPECT_EQ(other.TryAcquire(), ilAcquired);
  EXPECT_EQ(other.Path(), (Runtime() / "vantreltray.mutex").string());
}

TEST_F(TraySingleInstance, ASymbolicLinkAtTheLocksPlaceIsRefused) {
  const fs::path target = FFolder.Path() / "elsewhere";
  fs::create_symlink(target, Runtime() / "vantreltray.mutex");
  TSingleInstanceLock lock;
  EXPECT_EQ(lock.TryAcquire(), ilFailed);
  EXPECT_EQ(lock.Error(), Format(msg::SInstanceFileLink, {Text(Runtime() / "vantreltray.mutex")}));
  EXPECT_FALSE(fs::exists(target));  // nothing made through the link
}

TEST_F(TraySingleInstance, WithoutARuntimeFolderAPrivateFolderUnderTempIsMade) {
  ::unsetenv("XDG_RUNTIME_DIR");
  TSingleInstanceLock lock;
  ASSERT_EQ(lock.TryAcquire(), ilAcquired) << StringToUtf8(lock.Error());
  EXPECT_EQ(lock.Path(), (Private() / "vantreltray.mutex").string());
  EXPECT_EQ(ModeOf(Private()), 0700);
  EXPECT_EQ(ModeOf(Private() / "vantreltray.mutex"), 0600);
  lock.Release();

  // A runtime folder others may write to is passed over for the private one.
  fs::permissions(Runtime(), fs::perms::all);
  ::setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
  EXPECT_EQ(lock.TryAcquire(), ilAcquired);
  EXPECT_EQ(lock.Path(), (Private() / "vantreltray.mutex").string());
}

TEST_F(TraySingleInstance, APrivateFolderThatIsNotTheUsersOwnIsRefused) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // A symbolic link in its place, to a folder of the user's own.
  fs::create_directories(FFolder.Path() / "mine");
  fs::permissions(FFolder.Path() / "mine", fs::perms::owner_all);
  fs::create_symlink(FFolder.Path() / "mine", Private());
  TSingleInstanceLock lock;
  EXPECT_EQ(lock.TryAcquire(), ilFailed);
  EXPECT_EQ(lock.Error().rfind(u"Cannot open the folder " + Text(Private()), 0), 0u)
      << StringToUtf8(lock.Error());
  fs::remove(Private());

  // The user's own, but open to everyone's writing.
  fs::create_directory(Private());
  fs::permissions(Private(), fs::perms::all);
  EXPECT_EQ(lock.TryAcquire(), ilFailed);
  EXPECT_EQ(lock.Error(), Format(msg::SInstanceFolderOpenToOthers, {Text(Private())}));

  // Another user's (only root can give a folder away).
  if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED: only root can make a folder of another user";
  fs::permissions(Private(), fs::perms::owner_all);
  ASSERT_EQ(::chown(Private().c_str(), 65534, 65534), 0);
  EXPECT_EQ(lock.TryAcquire(), ilFailed);
  EXPECT_EQ(lock.Error(), Format(msg::SInstanceFolderOwner, {Text(Private())}));
  EXPECT_FALSE(fs::exists(Private() / "vantreltray.mutex"));
}

}  // namespace
}  // namespace vantrel
