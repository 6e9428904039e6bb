// The source files the SQL maker writes from the Shop schema: the constants file (exact lines,
// ANSI bytes, the companion ".pas" file's time), the unit of record types in both name styles,
// the engine hooks, and paths that cannot be written.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "schema/zelSQLClasses_makers.h"
#include "scriptor_fixtures.h"

namespace schema_test {
namespace {

// A maker that records where its hooks ran and writes a line of its own there.
class TRecordingSourceMaker : public TFlatSQLMaker {
 public:
  // Entries in call order: the item's Classing and Name joined by a colon for each constants hook,
  // "elements:" plus the item's name for each elements hook.
  std::vector<std::string> Hooks;
  // The marker written into the same buffer shows where the hook ran: ConstantsFile expects field
  // hooks before the sGoodsFields line and the table hook after it.
  void ConstsItemWritten(TzelSQLItem* item, TStrings& buffer) override {
    Hooks.push_back(U8(item->Classing() + u":" + item->Name()));
    buffer.Add(u"\t// after " + item->Name());
  }
  // One marker per buffer lets the unit test check that text added here reaches both the interface
  // part and the implementation part.
  void ElementsWritten(TzelSQLItem* item, TStrings& intf, TStrings& impl) override {
    Hooks.push_back("elements:" + U8(item->Name()));
    intf.Add(u"\t// extra interface");
    impl.Add(u"// extra implementation");
  }
};

class SchemaSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // MergeFile gives the database item, which stays owned by FRoot; FDatabase only points into
    // that tree.
    FDatabase = FRoot.MergeFile(PathText(ShopFile()));
    TzelSQLItem* goods = FDatabase->FindItem(u"Table", u"Goods");
    // A date field whose Hint becomes the trailing "// first day" comment on sGdsFrom and whose
    // record member is named FromFld in the unit.
    goods->Add(u"From", u"Field", u"{6A2F0E51-0C39-4C55-9E0B-3B8E2A6D0099}", 1,
               u"DataType=date\r\nHint=first day");
  }
  Scoped<TzelSQLRootItem> FRoot;
  TzelSQLItem* FDatabase = nullptr;
  TempFolder FTemp;
};

// Matches only a whole CRLF-terminated line: the CRLF put in front lets the first line match, the
// one behind rejects a line that merely starts with the text, so a last line without CRLF never
// matches.
bool HasLine(const std::string& text, const std::string& line) {
  return ("\r\n" + text).find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST_F(SchemaSource, ConstantsFile) {
  const auto consts = FTemp / "ShopConsts.inc";
  const auto pas = FTemp / "ShopConsts.pas";
  // The companion unit gets a fixed old modification time; afterwards its time must be later while
  // its bytes stay the same.
  WriteBytes(pas, "unit ShopConsts;");
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, pas.c_str(), old, 0), 0);
  FDatabase->SetParam(u"ConstsFile", PathText(consts));
  Scoped<TRecordingSourceMaker> maker;
  maker.GenerateConsts(FDatabase);
  const std::string text = ReadBytes(consts);
  // Each name is padded to 36 characters before " = ": "sGoods" is 6 plus 30 spaces; the sGdsID
  // line pads to 37 and puts "=" in the same column without the space.
  EXPECT_TRUE(HasLine(text, "\tsGoods" + std::string(30, ' ') + " = 'Goods';")) << text;
  EXPECT_TRUE(HasLine(text, "\tsGoodsPrefix" + std::string(24, ' ') + " = 'Gds';"));
  EXPECT_TRUE(HasLine(text, "\tsGdsID" + std::string(31, ' ') + "= 'GdsID';"));
  EXPECT_TRUE(HasLine(text, "\tsGdsName" + std::string(28, ' ') + " = 'GdsName';"));
  EXPECT_TRUE(HasLine(text, "\tsGdsFrom" + std::string(28, ' ') + " = 'GdsFrom';\t// first day"));
  EXPECT_TRUE(HasLine(text, "\tsGoodsFields: TStringDynArray        = [sGdsID, sGdsName, sGdsFrom];"));
  EXPECT_TRUE(HasLine(text, "\tsviewGoods" + std::string(26, ' ') + " = 'viewGoods';"));
  EXPECT_TRUE(text.ends_with("\r\n\r\n")) << text;
  EXPECT_EQ(maker.Hooks, (std::vector<std::string>{"Field:ID", "Field:Name", "Field:From", "Table:Goods"}));
  EXPECT_LT(text.find("\t// after From"), text.find("sGoodsFields"));
  EXPECT_GT(text.find("\t// after Goods"), text.find("sGoodsFields"));
  struct stat info {};
  ASSERT_EQ(stat(pas.c_str(), &info), 0);
  EXPECT_GT(info.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(ReadBytes(pas), "unit ShopConsts;");

  // ANSI bytes: a constant with a character of the code page.
  FDatabase->Add(u"Extra", u"Consts", String(), 1, u"// comment\r\nsCaf\u00e9 = 'x'\r\n\r\nPlain");
  maker.GenerateConsts(FDatabase);
  const std::string again = ReadBytes(consts);
  EXPECT_TRUE(HasLine(again, "\t// comment"));
  // The accented character is one byte here, not UTF-8, and the 5-character name takes 31 spaces
  // to reach 36.
  EXPECT_TRUE(HasLine(again, "\tsCaf\xe9" + std::string(31, ' ') + " = 'x';"));
  EXPECT_TRUE(HasLine(again, "\tsPlain" + std::string(30, ' ') + " = 'Plain';"));
}

TEST_F(SchemaSource, UnitFileInBothStyles) {
  const auto unit = FTemp / "ShopElements.pas";
  FDatabase->SetParam(u"ElementsFile", PathText(unit));
  FDatabase->SetParam(u"ConstsFile", PathText(FTemp / "ShopConsts.inc"));
  // Extra is listed before ShopConsts, the unit named after the constants file.
  FDatabase->SetParam(u"UseUnits", u"Extra");
  Scoped<TRecordingSourceMaker> maker;
  maker.GenerateElements(FDatabase);
  std::string text = ReadBytes(unit);
  EXPECT_TRUE(
      text.starts_with("unit ShopElements;\r\n\r\ninterface\r\n\r\nuses\r\n  SysUtils, Classes, Json,\r\n"
                       "  Extra, ShopConsts,  tavClasses, tavUtils, zelDB;\r\n\r\ntype\r\n\r\n"
                       "\tPGoodsRec = ^TGoodsRec;\r\n\tTGoodsRec = record\r\n"))
      << text;
  for (const char* line :
       {"\t\t[Name('GdsID')]              ID: Integer;",
        "\t\t[Name('GdsFrom')]            FromFld: TDateTime;", "\t\tconst Prefix = 'Gds';",
        "\t\tfunction UID: string;", "\t\t_Hit: Byte;  //internal use :)",
        "\t\tconstructor Create(vDummy: Byte); overload;",
        "\t\tconstructor Create(vCmd: TzelSQLCommand); overload;",
        "\t\tconstructor Create(vData: TJsonValue); overload;",
        "\t\tconstructor Create(const vData: TManagedParams); overload;", "function TGoodsRec.UID: string;",
        "\tID                 := vData.AsInteger[sGdsID];",
        "\tFromFld            := vData[sGdsFrom].AsDateTime;",
        "\tif vCmd.Field[sGdsName           ]<>nil then Self.Name := vCmd.Field[sGdsName].AsString;",
        "  tvu.Clear<TGoodsRec>(Self);", "\t// extra interface", "// extra implementation"})
    EXPECT_TRUE(HasLine(text, line)) << line;
  // The implementation marker sits between the last method's "end;" and the unit's closing "end.".
  EXPECT_TRUE(text.ends_with("end;\r\n\r\n// extra implementation\r\nend.\r\n"));
  // The elements hook runs once, for the database item, not per table.
  EXPECT_EQ(maker.Hooks, (std::vector<std::string>{"elements:Shop"}));

  // Without a constants file: quoted names, nothing of the constants unit, no constants file.
  FDatabase->SetParam(u"ConstsFile", u"");
  FDatabase->SetParam(u"UseUnits", u"");
  maker.GenerateElements(FDatabase);
  maker.GenerateConsts(FDatabase);
  text = ReadBytes(unit);
  EXPECT_TRUE(HasLine(text, "  SysUtils, Classes, Json,"));
  EXPECT_TRUE(HasLine(text, "  tavClasses, tavUtils, zelDB;"));
  EXPECT_TRUE(HasLine(text, "\tID                 := vData.AsInteger['GdsID'];"));
  EXPECT_TRUE(HasLine(
      text, "\tif vCmd.Field['GdsFrom']<>nil then Self.FromFld := vCmd.Field['GdsFrom'].AsDateTime;"));
  EXPECT_EQ(FileList(FTemp.Path()), "ShopElements.pas");
  // An empty ElementsFile writes nothing either, so the folder is empty once the old unit is
  // removed.
  FDatabase->SetParam(u"ElementsFile", u"");
  std::filesystem::remove(unit);
  maker.GenerateElements(FDatabase);
  EXPECT_EQ(FileList(FTemp.Path()), "");
}

TEST_F(SchemaSource, PathsThatCannotBeWritten) {
  Scoped<TFlatSQLMaker> maker;
  WriteBytes(FTemp / "file", "x");
  // One parent folder is missing and the other is a regular file; each generator must throw for
  // both.
  for (const auto& path : {FTemp / "missing" / "c.inc", FTemp / "file" / "c.inc"}) {
    FDatabase->SetParam(u"ConstsFile", PathText(path));
    FDatabase->SetParam(u"ElementsFile", PathText(path));
    EXPECT_THROW(maker.GenerateConsts(FDatabase), Exception) << path;
    EXPECT_THROW(maker.GenerateElements(FDatabase), Exception) << path;
  }
  // A read-only folder: a tmpfs remounted read-only (root ignores permission bits).
  const auto locked = FTemp / "locked";
  std::filesystem::create_directories(locked);
  // Mounting needs privileges; without them the read-only part is reported as skipped and the
  // other checks still decide the test.
  if (::mount("tmpfs", locked.c_str(), "tmpfs", 0, "size=64k") != 0) {
    std::cout << "[ SKIPPED  ] read-only folder: mount tmpfs: " << strerror(errno) << "\n";
  } else {
    WriteBytes(locked / "c.inc", "old");
    // c.inc is written before the remount, so the checks below prove the old content survived the
    // failed write and nothing was added beside it.
    ASSERT_EQ(::mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);
    FDatabase->SetParam(u"ConstsFile", PathText(locked / "c.inc"));
    FDatabase->SetParam(u"ElementsFile", PathText(locked / "e.pas"));
    // Returns the exception's message, or a text without "c.inc" when nothing was thrown, so the
    // next check then fails.
    const std::string message = [&] {
      try {
        maker.GenerateConsts(FDatabase);
      } catch (const Exception& e) {
        return U8(e.Message());
      }
      return std::string("<nothing raised>");
    }();
    EXPECT_NE(message.find("c.inc"), std::string::npos) << message;
    EXPECT_THROW(maker.GenerateElements(FDatabase), Exception);
    EXPECT_EQ(ReadBytes(locked / "c.inc"), "old");
    EXPECT_EQ(FileList(locked), "c.inc");
    ::umount2(locked.c_str(), MNT_DETACH);
  }
  // The failed attempts created no folders: only "file" and "locked" remain.
  EXPECT_EQ(FileList(FTemp.Path()), "file,locked");
}

}  // namespace
}  // namespace schema_test
