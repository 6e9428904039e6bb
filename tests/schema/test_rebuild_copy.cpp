// The rebuild's copy on real SQLite files: GUIDs in another letter case, exact stored bytes,
// foreign keys that point forward or at their own table, non-ASCII field names, the
// AUTOINCREMENT counters, the file's mode and owner, another process's write lock, a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "scriptor_fixtures.h"
#include "tests/support/ChildProcess.h"

namespace schema_test {
namespace {

namespace fs = std::filesystem;

const std::string kLabGuid = "{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0001}";
const std::string kOrdersGuid = "{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0002}";
const std::string kCustomersGuid = "{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0003}";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// "Orders" comes first in the catalogue and refers forward to "Customers", which refers to
// itself; "Prénom" is a field name outside ASCII. lowerTables writes both tables' GUIDs (and
// their fields') in lower case. dropNote leaves the field "OrdNote" out of the schema.
std::string LabZlq(int version, bool lowerTables, bool dropNote = false) {
  auto guid = [&](const std::string& g) { return lowerTables ? Lower(g) : g; };
  const std::string orders =
      ItemZlq("OrdID", guid("{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0011}"), "Field",
              "DataType=integer\r\nPrimary=True\r\nAutoInc=True") +
      ItemZlq("OrdCustomer", guid("{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0012}"), "Field",
              "DataType=integer\r\nForeignTable=Customers\r\nForeignField=CusID") +
      (dropNote ? std::string()
                : ItemZlq("OrdNote", guid("{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0013}"), "Field",
                          "DataType=varchar(50)\r\nNotNull=True")) +
      ItemZlq("OrdData", guid("{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0014}"), "Field", "DataType=blob") +
      ItemZlq("OrdText", guid("{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0015}"), "Field", "DataType=text");
  const std::string customers = ItemZlq("CusID", guid("{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0021}"), "Field",
                                        "DataType=integer\r\nPrimary=True\r\nAutoInc=True") +
                                ItemZlq("CusBoss", guid("{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0022}"), "Field",
                                        "DataType=integer\r\nForeignTable=Customers\r\nForeignField=CusID") +
                                ItemZlq("Pr\xC3\xA9nom", guid("{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0023}"),
                                        "Field", "DataType=varchar(50)\r\nNotNull=True");
  return DatabaseZlq("Lab", kLabGuid, version,
                     ItemZlq("Orders", guid(kOrdersGuid), "Table", "", orders) +
                         ItemZlq("Customers", guid(kCustomersGuid), "Table", "", customers));
}

// Rows that a copy must keep byte for byte: '' in NOT NULL columns, empty and non-empty blobs,
// text that is not valid UTF-8, an order whose customer comes later, a customer whose boss comes
// later, a deleted last row of each table (the AUTOINCREMENT counters stay above it).
const char* const kLabRows =
    "PRAGMA foreign_keys=OFF;"
    "insert into Orders (OrdID, OrdCustomer, OrdNote, OrdData, OrdText) values "
    "(1, 2, '', x'', cast(x'61FF62C3' as text)), (2, NULL, 'plain', x'00FF', ''), (3, 1, '', NULL, NULL),"
    "(4, NULL, 'gone', NULL, NULL);"
    "insert into Customers (CusID, CusBoss, \"Pr\xC3\xA9nom\") values (1, 2, ''), (2, NULL, 'Ren\xC3\xA9'), "
    "(3, 3, 'x'),"
    "(9, NULL, 'gone');"
    "delete from Orders where OrdID = 4; delete from Customers where CusID = 9;";

// Every stored value with its storage class, as bytes.
std::string Stored(const fs::path& file) {
  return Join(Query(file,
                    "select 'O', OrdID, typeof(OrdCustomer), OrdCustomer, typeof(OrdNote), hex(OrdNote), "
                    "typeof(OrdData), hex(OrdData), typeof(OrdText), hex(OrdText) from Orders "
                    "union all select 'C', CusID, typeof(CusBoss), CusBoss, typeof(\"Pr\xC3\xA9nom\"), "
                    "hex(\"Pr\xC3\xA9nom\"), '', '', '', '' from Customers "
                    "union all select 'S', name, seq, '', '', '', '', '', '', '' from sqlite_sequence "
                    "where name in ('Orders', 'Customers') order by 1, 2"));
}

// Standard output of a shell command.
std::string Shell(const std::string& command) { return vantrel::test_support::RunCommand(command).Out; }

// The sqlite3 shell's dump of the copied tables and their counters.
std::string Dump(const fs::path& file) {
  return Shell(
      "sqlite3 '" + file.string() +
      "' '.dump Orders Customers' "
      "'select name, seq from sqlite_sequence where name in (\"Orders\", \"Customers\") order by name'");
}

class RebuildCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Resource());
    fs::create_directories(Data());
  }
  fs::path Resource() const { return Folder / "resource"; }
  fs::path Data() const { return Folder / "data"; }
  fs::path File() const { return Data() / "lab.db3"; }
  Owned<TProbeScriptor> Make(const std::string& zlq) {
    WriteBytes(Resource() / "lab.zlq", zlq);
    Owned<TProbeScriptor> scriptor = New<TProbeScriptor>();
    scriptor->EnumFiles(PathText(Resource()));
    return scriptor;
  }
  // A Lab database with its rows.
  void CreateLab() {
    Owned<TProbeScriptor> scriptor = Make(LabZlq(1, false));
    ASSERT_TRUE(scriptor->CreateDB(PathText(File())));
    Exec(File(), kLabRows);
  }
  // The files of the data folder but a journal of another process's open transaction.
  std::string Files() const {
    std::string s;
    for (const auto& e : fs::directory_iterator(Data()))
      if (!e.path().string().ends_with("-journal"))
        s += (s.empty() ? "" : ",") + e.path().filename().string();
    return s;
  }

  TempFolder Folder;
};

TEST_F(RebuildCopy, KeepsEveryStoredByte) {
  CreateLab();
  const std::string before = Stored(File());
  EXPECT_EQ(before,
            "C|1|integer|2|text|||||\n"
            "C|2|null|NULL|text|52656EC3A9||||\n"
            "C|3|integer|3|text|78||||\n"
            "O|1|integer|2|text||blob||text|61FF62C3\n"
            "O|2|null|NULL|text|706C61696E|blob|00FF|text|\n"
            "O|3|integer|1|text||null||null|\n"
            "S|Customers|9|||||||\n"
            "S|Orders|4|||||||");
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, false));
  ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
  EXPECT_EQ(Stored(File()), before);
  // The counters go on above the deleted rows.
  Exec(File(),
       "insert into Orders (OrdNote) values ('new'); insert into Customers (\"Pr\xC3\xA9nom\") values "
       "('new')");
  EXPECT_EQ(Join(Query(File(), "select max(OrdID) from Orders union all select max(CusID) from Customers")),
            "5\n10");
}

TEST_F(RebuildCopy, GuidsInAnotherLetterCaseFindTheirTables) {
  CreateLab();
  const std::string before = Stored(File());
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, true));
  ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
  EXPECT_EQ(Stored(File()), before);
  EXPECT_EQ(Join(Query(File(), "select GudGuid from Guids where GudName = 'Orders'")), Lower(kOrdersGuid));
  for (const std::string& m : scriptor->Messages) EXPECT_EQ(m.find("has no target"), std::string::npos) << m;
}

TEST_F(RebuildCopy, EveryTableOrFieldWithoutTargetIsLogged) {
  CreateLab();
  Exec(File(), "insert into Guids (GudClassGuid, GudName, GudGuid) values ('Table', 'Orphans', '{0RPHAN}')");
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, false, true));
  ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
  std::vector<std::string> lines;
  for (const std::string& m : scriptor->Messages)
    if (m.find("has no target") != std::string::npos) lines.push_back(m);
  EXPECT_EQ(Join(lines),
            "Pump: field Orders.OrdNote {7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0013} has no target\n"
            "Pump: table Orphans {0RPHAN} has no target");
  EXPECT_EQ(Join(Query(File(), "select count(*) from Orders union all select count(*) from Customers")),
            "3\n3");
}

TEST_F(RebuildCopy, TheNewFileKeepsModeAndOwner) {
  CreateLab();
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(File().c_str(), 0640), 0);
  if (root) {
    ASSERT_EQ(::chown(File().c_str(), 4321, 4322), 0);
  }
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, false));
  ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (!root) {
    GTEST_SKIP() << "not root: the owner cannot be given away, only the mode was checked";
  }
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
}

// The sqlite3 shell on the file with its standard input open: it runs what the test writes.
class TShellSession {
 public:
  explicit TShellSession(const fs::path& file)
      : FPipe(::popen(("sqlite3 '" + file.string() + "' >/dev/null 2>&1").c_str(), "w")) {}
  ~TShellSession() { Close(); }
  // Sends the lines, then waits until the shell has run them (it touches a marker file).
  void Run(const std::string& lines, const fs::path& marker) {
    std::fputs((lines + "\n.system touch '" + marker.string() + "'\n").c_str(), FPipe);
    std::fflush(FPipe);
    for (int i = 0; i < 3000 && !fs::exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Close() {
    if (FPipe) ::pclose(FPipe);
    FPipe = nullptr;
  }

 private:
  FILE* FPipe;
};

TEST_F(RebuildCopy, AWriterInsideItsTransactionMakesTheRebuildRefuse) {
  CreateLab();
  const std::string before = Stored(File());
  TShellSession writer(File());
  writer.Run("BEGIN IMMEDIATE; insert into Customers (\"Pr\xC3\xA9nom\") values ('late');",
             Folder / "locked");
  ASSERT_TRUE(fs::exists(Folder / "locked"));
  // The copy of a rebuild that holds the lock: a second rebuild must not touch it.
  WriteBytes(Data() / "lab.db3_", "another rebuild's copy");
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, false));
  scriptor->SetBusyTimeout(100);
  try {
    scriptor->RebuildDB(PathText(File()));
    ADD_FAILURE() << "the rebuild ran past the writer";
  } catch (const Exception& e) {
    EXPECT_EQ(U8(e.Message())
                  .rfind("The database " + File().string() +
                             " is in use and cannot be locked for the copy: sqlite: database is locked",
                         0),
              0u)
        << U8(e.Message());
  }
  EXPECT_EQ(ReadBytes(Data() / "lab.db3_"), "another rebuild's copy");
  fs::remove(Data() / "lab.db3_");
  EXPECT_EQ(Files(), "lab.db3");
  writer.Run("COMMIT;", Folder / "committed");
  writer.Close();
  // The writer's row is in the live file, and the file is otherwise as it was.
  EXPECT_EQ(Join(Query(File(), "select count(*) from Customers where \"Pr\xC3\xA9nom\" = 'late'")), "1");
  Exec(File(),
       "delete from Customers where \"Pr\xC3\xA9nom\" = 'late'; update sqlite_sequence set seq = 9 where "
       "name = 'Customers'");
  EXPECT_EQ(Stored(File()), before);
}

// Whether this process has the file open (a connection made in another thread holds it).
bool OpenHere(const fs::path& file) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ignored;
    if (fs::read_symlink(e.path(), ignored) == file) return true;
  }
  return false;
}

TEST_F(RebuildCopy, ASourceReplacedWhileTheCopyWaitedIsRefused) {
  CreateLab();
  // The file another rebuild puts in place, and a row written to it after that rebuild.
  fs::copy_file(File(), Data() / "fresh.db3");
  Exec(Data() / "fresh.db3", "insert into Customers (\"Pr\xC3\xA9nom\") values ('written later')");
  TShellSession other(File());
  other.Run("BEGIN IMMEDIATE;", Folder / "locked");
  ASSERT_TRUE(fs::exists(Folder / "locked"));
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, false));
  scriptor->SetBusyTimeout(60000);
  std::string error = "no error";
  bool result = false;
  std::thread rebuild([&] {
    try {
      result = scriptor->RebuildDB(PathText(File()));
    } catch (const Exception& e) {
      error = U8(e.Message());
    }
  });
  // The copy has opened the file and waits for the lock; the other program replaces the file
  // and lets go.
  for (int i = 0; i < 3000 && !OpenHere(File()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  other.Run(".system mv '" + File().string() + "' '" + (Data() / "moved.db3").string() + "' && mv '" +
                (Data() / "fresh.db3").string() + "' '" + File().string() + "'\nROLLBACK;",
            Folder / "replaced");
  rebuild.join();
  other.Close();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, "The database " + File().string() +
                       " was replaced by another program while the copy waited for its lock");
  // The live file keeps what was written to it; nothing was moved aside.
  EXPECT_EQ(Join(Query(File(), "select count(*) from Customers where \"Pr\xC3\xA9nom\" = 'written later'")),
            "1");
  const std::string files = Files();
  EXPECT_TRUE(files == "lab.db3,moved.db3" || files == "moved.db3,lab.db3") << files;
}

TEST_F(RebuildCopy, ALinkKeepsPointingAtTheRebuiltFile) {
  CreateLab();
  const std::string before = Stored(File());
  // The database lives in another folder; the data folder holds a link to it.
  fs::create_directories(Folder / "volume");
  const fs::path real = Folder / "volume" / "lab.db3";
  fs::rename(File(), real);
  fs::create_symlink(real, File());
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, false));
  ASSERT_TRUE(scriptor->RebuildDB(PathText(File())));
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(fs::read_symlink(File()), real);
  EXPECT_EQ(Files(), "lab.db3");  // no copy or backup beside the link
  EXPECT_EQ(Stored(real), before);
  EXPECT_EQ(Join(Query(real, "select GudVersion from Guids where GudClassGuid = 'Database'")), "2");
  int backups = 0;
  for (const auto& e : fs::directory_iterator(Folder / "volume"))
    backups += e.path().string().ends_with("_old");
  EXPECT_EQ(backups, 1);
}

TEST_F(RebuildCopy, AReaderDoesNotStopTheRebuild) {
  CreateLab();
  const std::string before = Stored(File());
  TShellSession reader(File());
  reader.Run("BEGIN; select count(*) from Orders;", Folder / "reading");
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, false));
  EXPECT_TRUE(scriptor->RebuildDB(PathText(File())));
  reader.Close();
  EXPECT_EQ(Stored(File()), before);
}

// A small file system of its own, unmounted with the object; Mounted() false where none can be
// made (not root).
class TSmallDisk {
 public:
  TSmallDisk(const fs::path& path, const char* size) : FPath(path) {
    fs::create_directories(path);
    FMounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, size) == 0;
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }

 private:
  fs::path FPath;
  bool FMounted = false;
};

TEST_F(RebuildCopy, AFullDiskReportsTheRealError) {
  const fs::path disk = Folder / "disk";
  TSmallDisk small(disk, "size=1m");
  if (!small.Mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here (not root?): the full disk is not tried";
  }
  const fs::path file = disk / "lab.db3";
  Owned<TProbeScriptor> scriptor = Make(LabZlq(1, false));
  ASSERT_TRUE(scriptor->CreateDB(PathText(file)));
  Exec(file, kLabRows);
  Exec(file, "update Orders set OrdData = randomblob(600000) where OrdID = 2");  // fits once, not twice
  const std::string before = Stored(file);
  scriptor = Make(LabZlq(2, false));
  try {
    scriptor->RebuildDB(PathText(file));
    ADD_FAILURE() << "the copy fitted";
  } catch (const Exception& e) {
    EXPECT_EQ(U8(e.Message()).rfind("sqlite: database or disk is full", 0), 0u) << U8(e.Message());
  }
  EXPECT_EQ(FileList(disk), "lab.db3");
  EXPECT_EQ(Stored(file), before);
}

// A transaction whose first rollback fails.
class TRollbackFails : public TqucSQLiteTransaction {
 public:
  using TqucSQLiteTransaction::TqucSQLiteTransaction;

 protected:
  void DoStop(TqucTransactionAction how, bool retaining) override {
    if (how == sdaRollback && !FFailed) {
      FFailed = true;
      throw EqucException(u"rollback failed");
    }
    TqucSQLiteTransaction::DoStop(how, retaining);
  }

 private:
  bool FFailed = false;
};

class TRollbackFailsScriptor : public TProbeScriptor {
 protected:
  Owned<TqucSQLTransaction> DoCreateTransaction(TqucSQLConnection* vConnection) override {
    return New<TRollbackFails>(vConnection);
  }
};

TEST_F(RebuildCopy, AFailedRollbackDoesNotHideTheFailure) {
  CreateLab();
  const std::string before = ReadBytes(File());
  WriteBytes(Resource() / "lab.zlq", LabZlq(2, false));
  Owned<TRollbackFailsScriptor> scriptor = New<TRollbackFailsScriptor>();
  scriptor->EnumFiles(PathText(Resource()));
  scriptor->Root()->Items()->Items(0)->Add(u"viewBad", u"View", u"", 1,
                                           u"[Script]\rcreate view @{Name} as selec * from Orders");
  try {
    scriptor->RebuildDB(PathText(File()));
    ADD_FAILURE() << "the rebuild ran";
  } catch (const Exception& e) {
    EXPECT_EQ(U8(e.Message()).rfind("sqlite: near \"selec\": syntax error", 0), 0u) << U8(e.Message());
    ASSERT_TRUE(e.Cause());
    try {
      std::rethrow_exception(e.Cause());
    } catch (const Exception& cause) {
      EXPECT_EQ(U8(cause.Message()), "rollback failed");
    }
  }
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(Files(), "lab.db3");
}

TEST_F(RebuildCopy, ASourceThatIsNoDatabaseIsSaidSo) {
  WriteBytes(File(), std::string(4096, 'x'));
  Owned<TProbeScriptor> scriptor = Make(LabZlq(2, false));
  try {
    scriptor->RebuildDB(PathText(File()));
    ADD_FAILURE() << "rebuilt";
  } catch (const Exception& e) {
    EXPECT_EQ(U8(e.Message()).rfind("sqlite: file is not a database", 0), 0u) << U8(e.Message());
  }
  EXPECT_EQ(ReadBytes(File()), std::string(4096, 'x'));
  EXPECT_EQ(Files(), "lab.db3");
}

// The zlqdb tool rebuilds the database: the sqlite3 shell's dump of the data is the same after.
TEST_F(RebuildCopy, ZlqdbRebuildKeepsTheDump) {
  WriteBytes(Resource() / "lab.zlq", LabZlq(1, false));
  const std::string tool = std::string(VANTREL_ZLQDB) + " ";
  const std::string res = "'" + Resource().string() + "' ", db = "'" + File().string() + "'";
  ASSERT_EQ(std::system((tool + "create " + res + db + " 2>/dev/null").c_str()), 0);
  Exec(File(), kLabRows);
  const std::string before = Dump(File());
  ASSERT_NE(before.find("'a\xFF"
                        "b\xC3'"),
            std::string::npos)
      << before;  // the stored bytes, as they are
  WriteBytes(Resource() / "lab.zlq", LabZlq(2, true));
  EXPECT_EQ(Shell(tool + "check " + res + db), "State: [dsNeedRebuild]\nLab " + kLabGuid + " 1 2\n");
  EXPECT_EQ(std::system((tool + "rebuild " + res + db + " 2>/dev/null").c_str()), 0);
  EXPECT_EQ(Dump(File()), before);
  EXPECT_EQ(Shell(tool + "check " + res + db), "State: []\nLab " + kLabGuid + " 2 2\n");
}

}  // namespace
}  // namespace schema_test

namespace schema_test {
namespace {

// Names that cannot stand bare in SQL (a blank, a double quote, a dash, a bracket): the
// makers quote them when they create the table, and the copy must name them the same way.
struct TOddNames {
  const char* Table;
  const char* Field;
};

const TOddNames kOddNames[] = {
    {"Sales Lines", "Unit Price"},
    {"Plain", "Say \"hi\""},
    {"Unit-Costs", "per-unit"},
    {"Quote\"Table", "Price (net)"},
    {"Caf\xC3\xA9 Orders", "Pr\xC3\xA9nom Nom"},
};

class RebuildOddNames : public ::testing::TestWithParam<TOddNames> {
 protected:
  std::string Zlq(int version) const {
    const std::string fields = ItemZlq("ID", "{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0111}", "Field",
                                       "DataType=integer\r\nPrimary=True\r\nNotNull=True") +
                               ItemZlq(GetParam().Field, "{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0112}", "Field",
                                       "DataType=text\r\nNotNull=True");
    return DatabaseZlq(
        "Odd", "{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0100}", version,
        ItemZlq(GetParam().Table, "{7C0A5E21-4B1D-4E8A-9F00-5A1B2C3D0110}", "Table", "", fields));
  }
  Owned<TProbeScriptor> Make(int version) {
    fs::create_directories(Folder / "resource");
    WriteBytes(Folder / "resource" / "odd.zlq", Zlq(version));
    Owned<TProbeScriptor> scriptor = New<TProbeScriptor>();
    scriptor->EnumFiles(PathText(Folder / "resource"));
    return scriptor;
  }
  static std::string Quoted(const std::string& name) {
    std::string s = "\"";
    for (char c : name) s += c == '"' ? std::string("\"\"") : std::string(1, c);
    return s + "\"";
  }
  TempFolder Folder;
};

TEST_P(RebuildOddNames, KeepsTheRows) {
  const fs::path file = Folder / "odd.db3";
  ASSERT_TRUE(Make(1)->CreateDB(PathText(file)));
  const std::string table = Quoted(GetParam().Table), field = Quoted(GetParam().Field);
  Exec(file, "insert into " + table + " (ID, " + field + ") values (1, 'one'), (2, '')");
  Owned<TProbeScriptor> scriptor = Make(2);
  ASSERT_TRUE(scriptor->RebuildDB(PathText(file)));
  EXPECT_EQ(Join(Query(file, "select ID || ':' || " + field + " from " + table + " order by ID")),
            "1:one\n2:");
}

INSTANTIATE_TEST_SUITE_P(Names, RebuildOddNames, ::testing::ValuesIn(kOddNames));

}  // namespace
}  // namespace schema_test
