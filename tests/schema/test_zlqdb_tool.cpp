// The zlqdb tool as a child process on a schema folder and database files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "scriptor_fixtures.h"
#include "tests/support/ChildProcess.h"

namespace schema_test {
namespace {

namespace fs = std::filesystem;

using TRun = vantrel::test_support::TCommandRun;

// The tool with its arguments; standard output and standard error.
TRun Zlqdb(const std::string& args) {
  return vantrel::test_support::RunCommand(std::string(VANTREL_ZLQDB) + " " + args + " 2>&1");
}

TEST(ZlqdbTool, CreateCheckRebuildList) {
  TempFolder folder;
  fs::create_directories(folder / "res");
  fs::copy_file(ShopFile(), folder / "res" / "shop.zlq");
  const std::string res = (folder / "res").string(), db = (folder / "shop.db3").string();

  TRun run = Zlqdb("list " + res);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "1 Shop {6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001} 3\n");

  run = Zlqdb("check " + res + " " + db);
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Out, "zlqdb: Database not exist: " + db + "\n");
  EXPECT_FALSE(fs::exists(db));

  EXPECT_EQ(Zlqdb("create " + res + " " + db).Status, 0);
  run = Zlqdb("check " + res + " " + db);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "State: []\nShop {6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001} 3 3\n");

  Exec(db, "update Guids set GudVersion = 2 where GudClassGuid = 'Database'");
  run = Zlqdb("check " + res + " " + db);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "State: [dsNeedRebuild]\nShop {6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001} 2 3\n");

  Exec(db, "insert into Goods (GdsName) values ('apple')");
  EXPECT_EQ(Zlqdb("rebuild " + res + " " + db).Status, 0);
  EXPECT_EQ(Join(Query(db, "select GdsName from Goods")), "apple");
  EXPECT_EQ(Zlqdb("check " + res + " " + db).Out,
            "State: []\nShop {6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0001} 3 3\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()),
            3);  // res, db, _old

  const struct {
    const char* Args;
    const char* Error;
  } usage[] = {{"", nullptr},
               {"drop x y", "unknown command"},
               {"create x", "wrong number of arguments"},
               {"list x y", "wrong number of arguments"}};
  for (const auto& u : usage) {
    SCOPED_TRACE(u.Args);
    run = Zlqdb(u.Args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Out.starts_with(u.Error ? std::string("zlqdb: ") + u.Error + "\n" : "usage: "))
        << run.Out;
  }
}

// A failed create or rebuild says why on standard error.
TEST(ZlqdbTool, AFailureSaysWhy) {
  TempFolder folder;
  fs::create_directories(folder / "res");
  fs::copy_file(ShopFile(), folder / "res" / "shop.zlq");
  const std::string res = (folder / "res").string(), db = (folder / "missing" / "shop.db3").string();
  TRun run = Zlqdb("create " + res + " " + db);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("Error Create " + db + ": sqlite: unable to open database file"), std::string::npos)
      << run.Out;
  EXPECT_TRUE(run.Out.ends_with("zlqdb: create failed: " + db + "\n")) << run.Out;

  // A rebuild on a read-only file system: the copy cannot be made.
  const fs::path mount = folder / "ro";
  fs::create_directories(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (not root?): the read-only rebuild is not tried";
  }
  const std::string file = (mount / "shop.db3").string();
  run = Zlqdb("create " + res + " " + file);
  EXPECT_EQ(run.Status, 0) << run.Out;
  Exec(file, "insert into Goods (GdsName) values ('apple')");
  const std::string before = ReadBytes(file);
  ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m"), 0);
  run = Zlqdb("rebuild " + res + " " + file);
  EXPECT_EQ(run.Status, 1) << run.Out;
  EXPECT_NE(run.Out.find("Error Drop " + file + "_: Read-only file system"), std::string::npos) << run.Out;
  EXPECT_TRUE(run.Out.ends_with("zlqdb: rebuild failed: " + file + "\n")) << run.Out;
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_EQ(::umount(mount.c_str()), 0);
}

// A password file that gives no password is refused with the reason before any login is tried
// (a folder read as empty, or an empty line, logged in with the built-in password).
TEST(ZlqdbTool, APasswordFileWithoutAPasswordIsRefused) {
  TempFolder folder;
  fs::create_directories(folder / "res");
  fs::copy_file(ShopFile(), folder / "res" / "shop.zlq");
  fs::create_directories(folder / "pw_folder");
  {
    std::FILE* f = std::fopen((folder / "pw_empty").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\n", f);
    std::fclose(f);
  }
  const struct {
    const char* File;
    const char* Error;
  } cases[] = {{"pw_folder", "the password file cannot be read"},
               {"pw_missing", "the password file cannot be read"},
               {"pw_empty", "the password file is empty"}};
  for (const char* engine : {"firebird", "postgresql"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(engine) + " " + c.File);
      const TRun run =
          Zlqdb(std::string("--engine ") + engine + " --host 127.0.0.1 --port 1 --user u --password-file " +
                (folder / c.File).string() + " check " + (folder / "res").string() + " " +
                (folder / "x.fdb").string());
      EXPECT_EQ(run.Status, 2);
      EXPECT_TRUE(run.Out.starts_with(std::string("zlqdb: ") + c.Error + "\n")) << run.Out;
    }
}

// A folder in the database file's place is refused with the reason, and stays as it was (a create
// moved it aside and wrote a database in its place).
TEST(ZlqdbTool, AFolderIsNoDatabaseFile) {
  TempFolder folder;
  fs::create_directories(folder / "res");
  fs::copy_file(ShopFile(), folder / "res" / "shop.zlq");
  const std::string res = (folder / "res").string(), target = (folder / "shop.db3").string();
  fs::create_directories(folder / "shop.db3" / "inside");
  const struct {
    const char* Command;
    int Status;
    std::string Why;   // a line of what the tool writes
    std::string Last;  // its last line
  } cases[] = {
      {"create", 1, "Error Create " + target + ": Is a directory\n",
       "zlqdb: create failed: " + target + "\n"},
      {"check", 2, "", "zlqdb: " + target + " is a folder, not a database file\n"},
      {"rebuild", 2, "", "zlqdb: " + target + " is a folder, not a database file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const TRun run = Zlqdb(std::string(c.Command) + " " + res + " " + target);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Out.find(c.Why), std::string::npos) << run.Out;
    EXPECT_TRUE(run.Out.ends_with(c.Last)) << run.Out;
    EXPECT_TRUE(fs::is_directory(folder / "shop.db3" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()),
              2);  // res, the folder
  }
}

}  // namespace
}  // namespace schema_test
