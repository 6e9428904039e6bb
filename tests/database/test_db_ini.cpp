// Settings in a table: typed values, sections, binary values, on a real SQLite file. Sections
// and identifiers travel as parameters, so texts with quotes ("O'Brien") are ordinary keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/quHelpers_ini.h"
#include "platform/Format.h"
#include "sqlite_fixtures.h"

namespace vantrel {
namespace {

using testing_db::SQLiteTest;
using testing_db::TRecordingConnection;

// A store that double-quotes its names and is told whether its table exists.
class TTestIni : public TzelCustomDBIni {
 public:
  // Every TableExists call gets the flag given here, and each name asked is kept in Asked, so a
  // test can see which name the store checks and how often.
  TTestIni(TqucSQLTransaction* transaction, const String& table, const String& prefix, bool exists)
      : TzelCustomDBIni(transaction, table, prefix), FExists(exists) {}
  std::vector<String> Asked;

 protected:
  // Wraps the name in double quotes and nothing more; the store runs its table name and its three
  // DB field names through this, as the first test's quoted results show.
  String QuoteName(const String& name) override { return u"\"" + name + u"\""; }
  // A false flag here makes the store behave as if its table were absent, which
  // AStoreWithoutItsTableIsInert relies on.
  bool TableExists(const String& name) override {
    Asked.push_back(name);
    return FExists;
  }

 private:
  bool FExists;
};

// Converts to UTF-8 so gtest compares std::string and prints readable text on a failure.
std::string U8(StringView text) { return StringToUtf8(text); }

// Joins list items with "|", so {"a", "b"} gives "a|b" and an empty list gives "".
std::string Joined(const TStrings& list) {
  std::string text;
  for (int32_t i = 0; i < list.Count(); ++i) text += (i ? "|" : "") + U8(list[i]);
  return text;
}

// Each test gets a fresh SQLite connection and a Settings table whose column names are the prefix
// "x" followed by Section, Ident and Value, which is how the store names them.
class DBIni : public SQLiteTest {
 protected:
  void SetUp() override {
    SQLiteTest::SetUp();
    FConnection = Open();
    // The primary key over section and ident means a second insert for an existing key would fail,
    // so the store has to update existing rows.
    FConnection->Execute(
        u"create table Settings (xSection varchar(40), xIdent varchar(40), xValue varchar(250), "
        u"primary key (xSection, xIdent))");
    // Every insert and update counted, to see which statements a write runs.
    FConnection->Execute(u"create table Writes (Kind text)");
    // The trigger fires once per inserted row, so Writes() lists the store's inserts and updates
    // in the order they ran.
    FConnection->Execute(
        u"create trigger CountInsert after insert on Settings begin "
        u"insert into Writes values ('insert'); end");
    FConnection->Execute(
        u"create trigger CountUpdate after update on Settings begin "
        u"insert into Writes values ('update'); end");
    // The store gets the transaction as a raw pointer and does not own it, so TearDown frees the
    // store before the transaction.
    FTransaction = FConnection->CreateTransaction();
    FIni = New<TTestIni>(FTransaction.get(), u"Settings", u"x", true);
  }
  void TearDown() override {
    // Frees in the reverse order of creation, so nothing is freed while another object still
    // points at it.
    FIni.reset();
    FTransaction.reset();
    FConnection.reset();
    SQLiteTest::TearDown();
  }

  // The rows of a query, columns joined by "|", rows by ";".
  std::string Rows(const String& sql) {
    // Runs through the store's own transaction, so the text shows what the store's writes left; no
    // rows gives "".
    Owned<TqucSQLCommand> command = FTransaction->CreateCommand(sql);
    std::string text;
    for (bool row = command->Execute(); row; row = command->Next()) {
      std::string line;
      for (TqucField* f : *command->Fields())
        line += (line.empty() ? "" : "|") + (f->IsNull() ? "NULL" : U8(f->AsString()));
      text += (text.empty() ? "" : ";") + line;
    }
    return text;
  }
  std::string Writes() { return Rows(u"select Kind from Writes order by rowid"); }
  std::string Stored(const char16_t* section, const char16_t* ident) {
    // Builds the query by pasting with single quotes doubled, so "O'Brien" becomes 'O''Brien';
    // this check does not depend on how the store passes its keys.
    return Rows(Format(u"select xValue from Settings where xSection = '%s' and xIdent = '%s'",
                       {StringReplace(section, u"'", u"''"), StringReplace(ident, u"'", u"''")}));
  }

  Owned<TRecordingConnection> FConnection;
  Owned<TqucSQLTransaction> FTransaction;
  Owned<TTestIni> FIni;
};

// The table name comes back quoted, the plain field names are the prefix plus a fixed word, and
// the DB variants are the same names quoted.
TEST_F(DBIni, NamesOfTheTableAndColumns) {
  EXPECT_EQ(U8(FIni->TableName()), "\"Settings\"");
  // The existence check has run once, with the unquoted table name, before TableExist is read
  // here.
  EXPECT_EQ(FIni->Asked, std::vector<String>{u"Settings"});
  EXPECT_TRUE(FIni->TableExist());
  EXPECT_EQ(U8(FIni->Prefix()), "x");
  EXPECT_EQ(U8(FIni->SectionField()), "xSection");
  EXPECT_EQ(U8(FIni->IdentField()), "xIdent");
  EXPECT_EQ(U8(FIni->ValueField()), "xValue");
  EXPECT_EQ(U8(FIni->DBSectionField()), "\"xSection\"");
  EXPECT_EQ(U8(FIni->DBIdentField()), "\"xIdent\"");
  EXPECT_EQ(U8(FIni->DBValueField()), "\"xValue\"");
  EXPECT_EQ(FIni->Transaction(), FTransaction.get());
}

// Mended: after one write failed, the store's kept insert and update commands had lost their
// statements and every later write did nothing, without an error.
TEST_F(DBIni, WritesAfterAFailedWriteAreStored) {
  // The refusing triggers sit on both insert and update, so the first refused write fails in an
  // insert and the later one in an update.
  FConnection->Execute(
      u"create trigger Refuse before insert on Settings when new.xValue = 'refused' "
      u"begin select raise(abort, 'value refused'); end");
  FConnection->Execute(
      u"create trigger RefuseUpdate before update on Settings when new.xValue = 'refused' "
      u"begin select raise(abort, 'value refused'); end");
  // The failed write leaves no row for A, so the next write for A has to insert.
  EXPECT_THROW(FIni->WriteString(u"Main", u"A", u"refused"), EqucException);
  FIni->WriteString(u"Main", u"A", u"kept");
  FIni->WriteString(u"Main", u"B", u"kept too");
  // A now exists, so this refusal comes from the update trigger.
  EXPECT_THROW(FIni->WriteString(u"Main", u"A", u"refused"), EqucException);
  FIni->WriteString(u"Main", u"A", u"changed");
  // The final value reaching the table shows the store's update still works after the failure.
  EXPECT_EQ(Stored(u"Main", u"A"), "changed");
  EXPECT_EQ(Stored(u"Main", u"B"), "kept too");
}

// WriteString first looks the key up: a missing key is inserted, a different value updated, and an
// equal value causes no statement.
TEST_F(DBIni, StringsInsertUpdateAndNothingForTheSameValue) {
  EXPECT_EQ(U8(FIni->ReadString(u"Main", u"Name", u"none")), "none");
  FIni->WriteString(u"Main", u"Name", u"first");
  EXPECT_EQ(Writes(), "insert");
  FIni->WriteString(u"Main", u"Name", u"first");
  EXPECT_EQ(Writes(), "insert");  // the same value: nothing after the look-up
  FIni->WriteString(u"Main", u"Name", u"second");
  EXPECT_EQ(Writes(), "insert;update");
  FIni->WriteString(u"Main", u"Other", u"");
  EXPECT_EQ(U8(FIni->ReadString(u"Main", u"Name", u"none")), "second");
  EXPECT_EQ(U8(FIni->ReadString(u"Main", u"Other", u"none")), "");
  EXPECT_EQ(U8(FIni->ReadString(u"main", u"Name", u"none")), "none");  // keys are exact
  // A null value counts as present: ReadString gives "" instead of the default, and ValueExists
  // reports true and sets value to "".
  FConnection->Execute(u"insert into Settings values ('Main', 'Null', null)");
  EXPECT_EQ(U8(FIni->ReadString(u"Main", u"Null", u"none")), "");
  String value = u"untouched";
  EXPECT_TRUE(FIni->ValueExists(u"Main", u"Null", value));
  EXPECT_EQ(U8(value), "");
  EXPECT_FALSE(FIni->ValueExists(u"Main", u"Missing", value));
  EXPECT_TRUE(FIni->ValueExists(u"Main", u"Name"));
  // The three rows are Name, Other and the directly inserted Null.
  EXPECT_EQ(Rows(u"select count(*) from Settings"), "3");
}

TEST_F(DBIni, QuotesInSectionsIdentifiersAndValues) {
  FIni->WriteString(u"O'Brien", u"it's", u"a'b");
  FIni->WriteString(u"O'Brien", u"plain", u"1");
  FIni->WriteString(u"Other", u"it's", u"keep");
  // This text would change a statement built by pasting; here it is stored as an ordinary section
  // and identifier.
  FIni->WriteString(u"x' or '1'='1", u"y' or '1'='1", u"evil");
  EXPECT_EQ(Stored(u"O'Brien", u"it's"), "a'b");
  EXPECT_EQ(U8(FIni->ReadString(u"O'Brien", u"it's", u"")), "a'b");
  FIni->WriteString(u"O'Brien", u"it's", u"c'd");
  // Four new keys give four inserts; the changed value of an existing key gives one update.
  EXPECT_EQ(Writes(), "insert;insert;insert;insert;update");
  EXPECT_TRUE(FIni->ValueExists(u"O'Brien", u"it's"));
  EXPECT_TRUE(FIni->SectionExists(u"O'Brien"));
  Scoped<TStringList> list;
  FIni->ReadSection(u"O'Brien", list);
  EXPECT_EQ(Joined(list), "it's|plain");
  FIni->ReadSectionValues(u"O'Brien", list);
  EXPECT_EQ(Joined(list), "it's=c'd|plain=1");
  // Only sections beginning with "O'" are returned, so neither "Other" nor the "x' or ..." section
  // appears.
  FIni->ReadSections(u"O'", list);
  EXPECT_EQ(Joined(list), "O'Brien");
  // Texts that would change a statement built by pasting them in touch nothing else.
  FIni->DeleteKey(u"x' or '1'='1", u"y' or '1'='1");
  // Four rows existed; exactly the one with those texts went, instead of every row.
  EXPECT_EQ(Rows(u"select count(*) from Settings"), "3");
  // That section has no rows left, so this deletes nothing.
  FIni->EraseSection(u"x' or '1'='1");
  FIni->DeleteKey(u"O'Brien", u"it's");
  // DeleteKey matched section and ident together, so Other's "it's" stayed.
  EXPECT_EQ(Rows(u"select xSection, xIdent from Settings order by 1, 2"), "O'Brien|plain;Other|it's");
  FIni->EraseSection(u"O'Brien");
  EXPECT_FALSE(FIni->SectionExists(u"O'Brien"));
  EXPECT_EQ(Rows(u"select xSection, xIdent, xValue from Settings"), "Other|it's|keep");
}

TEST_F(DBIni, TypedValues) {
  // Booleans are stored as "1" and "0", numbers as plain text, and dates and times through the
  // same text conversions the expected string uses.
  FIni->WriteBool(u"T", u"On", true);
  FIni->WriteBool(u"T", u"Off", false);
  FIni->WriteInteger(u"T", u"Int", -5);
  FIni->WriteFloat(u"T", u"Float", 1.5);
  FIni->WriteDate(u"T", u"Date", 45000.75);
  FIni->WriteDateTime(u"T", u"DateTime", 45000.75);
  FIni->WriteTime(u"T", u"Time", 0.75);
  EXPECT_EQ(Rows(u"select xIdent, xValue from Settings order by rowid"),
            "On|1;Off|0;Int|-5;Float|1.5;Date|" + U8(DateToStr(45000)) + ";DateTime|" +
                U8(DateTimeToStr(45000.75)) + ";Time|" + U8(TimeToStr(0.75)));
  EXPECT_TRUE(FIni->ReadBool(u"T", u"On", false));
  EXPECT_FALSE(FIni->ReadBool(u"T", u"Off", true));
  EXPECT_EQ(FIni->ReadInteger(u"T", u"Int", 0), -5);
  EXPECT_EQ(FIni->ReadFloat(u"T", u"Float", 0), 1.5);
  EXPECT_EQ(FIni->ReadDate(u"T", u"Date", 0), 45000);
  EXPECT_EQ(FIni->ReadDateTime(u"T", u"DateTime", 0), 45000.75);
  EXPECT_EQ(FIni->ReadTime(u"T", u"Time", 0), 0.75);

  // For each text written: the expected ReadInteger result with default 99 and the expected
  // ReadBool result with default false.
  struct Stored {
    const char16_t* Text;
    int32_t Integer;  // read with default 99
    bool Bool;        // read with default false
  };
  const Stored cases[] = {
      {u"2", 2, true},     {u"0x1F", 31, true}, {u"0X1f", 31, true}, {u"0x", 99, false}, {u"0xZZ", 99, false},
      {u"abc", 99, false}, {u"", 99, false},    {u" 7 ", 7, true},   {u"0", 0, false},
  };
  for (const Stored& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    FIni->WriteString(u"S", u"V", c.Text);
    EXPECT_EQ(FIni->ReadInteger(u"S", u"V", 99), c.Integer);
    EXPECT_EQ(FIni->ReadBool(u"S", u"V", false), c.Bool);
    // Where the text is not a number, ReadBool returns its default, so it is also checked with
    // true.
    if (c.Integer == 99) {
      EXPECT_TRUE(FIni->ReadBool(u"S", u"V", true));
    }
  }
  // Float, date, date-time and time reads of text that is not a number return their defaults, as
  // does a read of a missing key.
  FIni->WriteString(u"S", u"V", u"no number");
  EXPECT_EQ(FIni->ReadFloat(u"S", u"V", 2.5), 2.5);
  EXPECT_EQ(FIni->ReadDate(u"S", u"V", 3), 3);
  EXPECT_EQ(FIni->ReadDateTime(u"S", u"V", 4), 4);
  EXPECT_EQ(FIni->ReadTime(u"S", u"V", 0.5), 0.5);
  EXPECT_EQ(FIni->ReadFloat(u"S", u"Missing", 6), 6);
}

TEST_F(DBIni, BinaryValues) {
  Scoped<TMemoryStream> out;
  const uint8_t bytes[] = {0x00, 0x01, 0xAB};
  out.WriteBuffer(bytes, 3);
  out.SetPosition(1);
  // A memory stream is written from its position to its end as uppercase hex: position 1 over 00
  // 01 AB gives "01AB".
  FIni->WriteBinaryStream(u"B", u"Data", out);
  EXPECT_EQ(Stored(u"B", u"Data"), "01AB");
  EXPECT_EQ(out.Position(), 1);  // read in place

  Scoped<TMemoryStream> in;
  // Returns the byte count; the empty stream receives the two bytes at position 0 and its position
  // stays 0.
  EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"Data", in), 2);
  EXPECT_EQ(in.Position(), 0);
  EXPECT_EQ(in.Size(), 2);
  EXPECT_EQ(static_cast<const uint8_t*>(in.Memory())[1], 0xAB);

  // Into the middle of a memory stream: the bytes replace as many bytes there, nothing else.
  Scoped<TMemoryStream> middle;
  const uint8_t four[] = {'a', 'b', 'c', 'd'};
  middle.WriteBuffer(four, 4);
  middle.SetPosition(1);
  // At position 1, 'b' and 'c' become 01 and AB, the size stays 4 and the position goes back to 1.
  EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"Data", middle), 2);
  EXPECT_EQ(middle.Position(), 1);
  EXPECT_EQ(std::string(static_cast<const char*>(middle.Memory()), 4), std::string("a\x01\xAB"
                                                                                   "d"));

  // Other streams are read to their end and written at their position.
  const String file = PathOf("data.bin");
  {
    Scoped<TFileStream> stream(file, fmCreate);
    stream.WriteBuffer(bytes, 3);
    stream.SetPosition(0);
    // The file stream is read from position 0 to its end, which leaves its position at 3.
    FIni->WriteBinaryStream(u"B", u"File", stream);
    EXPECT_EQ(stream.Position(), 3);
    // The two bytes are written at position 3, so the file grows from 3 to 5 bytes.
    EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"Data", stream), 2);
    EXPECT_EQ(stream.Size(), 5);
  }
  EXPECT_EQ(Stored(u"B", u"File"), "0001AB");

  Scoped<TMemoryStream> empty;
  // An empty stream still stores a row, with an empty value, and reading that row back gives 0
  // bytes.
  FIni->WriteBinaryStream(u"B", u"Empty", empty);
  EXPECT_TRUE(FIni->ValueExists(u"B", u"Empty"));
  EXPECT_EQ(U8(FIni->ReadString(u"B", u"Empty", u"none")), "");
  EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"Empty", in), 0);
  EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"Missing", in), 0);
  // Reads that return 0 bytes leave the target stream as it was.
  EXPECT_EQ(in.Size(), 2);
}

TEST_F(DBIni, SectionsAndLists) {
  for (const char16_t* section : {u"SlaveDB", u"Master", u"slaves", u"Slav"})
    FIni->WriteString(section, u"K", u"V");
  FIni->WriteString(u"Master", u"L", u"W");
  Scoped<TStringList> list;
  list.Add(u"old");
  // The list is cleared first, so "old" is gone; each section appears once, sorted, although
  // Master has two keys.
  FIni->ReadSections(list);
  EXPECT_EQ(Joined(list), "Master|Slav|SlaveDB|slaves");
  // "Slav" is shorter than the prefix and is left out, while "slaves" matches despite its
  // lower-case s.
  FIni->ReadSections(u"Slave", list);
  EXPECT_EQ(Joined(list), "SlaveDB|slaves");
  // Each entry is ident=value, in the order K, L.
  FIni->ReadSectionValues(u"Master", list);
  EXPECT_EQ(Joined(list), "K=V|L=W");
  // A section without rows leaves the list empty.
  FIni->ReadSection(u"Nothing", list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(FIni->SectionExists(u"Nothing"));
  EXPECT_TRUE(FIni->SectionExists(u"Master"));
}

// A store whose table was not there when it was made does nothing but answer defaults, while
// ValueExists still asks the database.
TEST_F(DBIni, AStoreWithoutItsTableIsInert) {
  FIni->WriteString(u"A", u"B", u"stored");
  // Same table as the working store, but this one is told the table is absent.
  Owned<TTestIni> inert = New<TTestIni>(FTransaction.get(), u"Settings", u"x", false);
  EXPECT_FALSE(inert->TableExist());
  EXPECT_EQ(U8(inert->ReadString(u"A", u"B", u"default")), "default");
  EXPECT_EQ(inert->ReadInteger(u"A", u"B", 7), 7);
  inert->WriteString(u"A", u"C", u"x");
  inert->DeleteKey(u"A", u"B");
  inert->EraseSection(u"A");
  Scoped<TStringList> list;
  list.Add(u"old");
  // The list is cleared even here, so "old" is gone and nothing is added.
  inert->ReadSections(list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(inert->ValueExists(u"A", u"B"));
  // Only the first row is there: the inert store's write, delete and erase changed nothing.
  EXPECT_EQ(Rows(u"select xSection, xIdent, xValue from Settings"), "A|B|stored");

  // The base class is used unchanged here, so the table name is not quoted and the existence check
  // finds no NoTable.
  Owned<TzelCustomDBIni> missing = New<TzelCustomDBIni>(FTransaction.get(), u"NoTable", u"y");
  EXPECT_FALSE(missing->TableExist());
  EXPECT_EQ(U8(missing->TableName()), "NoTable");
  // ValueExists queries the absent table, and the database error comes back as an EqucException.
  EXPECT_THROW(missing->ValueExists(u"A", u"B"), EqucException);
}

}  // namespace
}  // namespace vantrel
