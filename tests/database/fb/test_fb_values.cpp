// Values of fields and parameters, in memory and through the server; blobs.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/DateTime.h"
#include "tests/database/fb/fb_fixtures.h"

namespace vantrel {
namespace {

using namespace testing_fb;

// One entry of our own with its wrapper (the value buffer is freed with it).
struct FBEntry {
  // Declared before Wrapper because members are built in declaration order and Wrapper is
  // constructed from the address of Var.
  TXSQLVAR Var{};
  Owned<TqucSQLVAR> Wrapper = New<TqucSQLVAR>(&Var);
  FBEntry(int16_t type, int16_t scale, int16_t length, int16_t subtype = 0) {
    // Setting the low bit makes the entry nullable in the Firebird descriptor, so SetIsNull has a
    // null flag to write.
    Var.sqltype = static_cast<ISC_SHORT>(type | 1);
    Var.sqlscale = scale;
    Var.sqllen = length;
    Var.sqlsubtype = subtype;
    // Prepare runs once type, scale, length and subtype are set, since it works from them; the
    // null flag is cleared afterwards so the entry reads as holding a value.
    Wrapper->Prepare();
    Wrapper->SetIsNull(false);
  }
  // The body runs before the members are destroyed, so the buffers are released while Wrapper
  // still exists.
  ~FBEntry() { Wrapper->FreeBuffers(); }
  TqucSQLVAR* operator->() const { return Wrapper.get(); }
};

// Returns the SQLCode of an EFBClientError thrown by f, or -1 when nothing is thrown; any other
// exception type passes through and fails the test.
int32_t FBClientCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const EFBClientError& e) {
    return e.SQLCode();
  }
  return -1;
}

TEST(FBValues, ScaledIntegersReadWhole) {
  // Raw 12345 with scale -2 is 123.45: as Currency that is 1234500 scaled units, and AsInt64 drops
  // the fraction to give 123.
  FBEntry numeric(fbtInt64, -2, 8);
  const int64_t raw = 12345;
  std::memcpy(numeric->SqlData(), &raw, 8);
  EXPECT_EQ(numeric->AsCurrency(), Currency::FromScaled(1234500));
  EXPECT_DOUBLE_EQ(numeric->AsDouble(), 123.45);
  EXPECT_EQ(numeric->AsInt64(), 123);
  EXPECT_EQ(numeric->AsString(), u"123.45");
  EXPECT_EQ(numeric->AsVariant().VarType(), varCurrency);
  // The same raw value with scale -6 is 0.012345, and its text is expected to match FloatToStr
  // rather than a fixed count of decimals.
  FBEntry six(fbtInt64, -6, 8);
  std::memcpy(six->SqlData(), &raw, 8);
  EXPECT_EQ(six->AsString(), FloatToStr(0.012345));
  // An INT64 entry reports precision 18 whatever its scale.
  EXPECT_EQ(six->SqlPrecision(), 18);
}

TEST(FBValues, MendedWrites) {
  // A Boolean into an INTEGER entry is the whole integer 1 or 0, whatever the bytes held before.
  FBEntry integer(fbtLong, 0, 4);
  // Filling every byte with 0x7F shows the Boolean write replaces all four bytes, not only the
  // lowest.
  std::memset(integer->SqlData(), 0x7F, 4);
  integer->SetAsBoolean(true);
  EXPECT_EQ(integer->AsInteger(), 1);
  EXPECT_EQ(integer->SqlDef(), fbtLong);
  integer->SetAsBoolean(false);
  EXPECT_EQ(integer->AsInteger(), 0);
  FBEntry scaled(fbtInt64, -2, 8);
  // On a scaled entry true reads back as the whole integer 1, not as 0.01.
  scaled->SetAsBoolean(true);
  EXPECT_EQ(scaled->AsInt64(), 1);
  FBEntry date(fbtDate, 0, 4);
  // A DATE entry takes no Boolean; the client error code is 35, the same code every refused
  // conversion below expects.
  EXPECT_EQ(FBClientCode([&] { date->SetAsBoolean(true); }), 35);
  // INT128 beyond 64 bits is refused, within 64 bits read whole.
  FBEntry wide(fbtInt128, 0, 16);
  // Laid out low word first: 5 and a high word of 1 is 2^64 + 5, beyond int64, so the read is
  // refused.
  const int64_t parts[2] = {5, 1};
  std::memcpy(wide->SqlData(), parts, 16);
  EXPECT_EQ(FBClientCode([&] { (void)wide->AsInt64(); }), 35);
  // A high word of all ones with a low word of -7 is simply -7 sign-extended, so it fits and reads
  // whole.
  const int64_t negative[2] = {-7, -1};
  std::memcpy(wide->SqlData(), negative, 16);
  EXPECT_EQ(wide->AsInt64(), -7);
  // A text cut to its declared length keeps whole UTF-8 sequences.
  FBEntry text(fbtChar, 0, 5);
  // Five declared bytes: "aaaa" takes 4 and the accented letter 2, so the letter is dropped whole
  // instead of being split.
  text->SetAsString(u"aaaa\u00e9");  // 4 + 2 bytes: the half letter goes
  EXPECT_EQ(text->AsString(), u"aaaa");
  text->SetAsString(u"a\u00e9\u00e9");  // exactly 5 bytes
  EXPECT_EQ(text->AsString(), u"a\u00e9\u00e9");
  // A GUID in a 16-byte OCTETS entry, both ways; elsewhere refused.
  FBEntry octets(fbtChar, 0, 16, 1);
  // The text form is the GUID's bytes in memory order: the first three fields come out
  // byte-reversed, the last eight as given.
  TGUID guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  octets->SetAsGUID(guid);
  EXPECT_EQ(octets->AsGUID(), guid);
  EXPECT_EQ(octets->AsString(), u"0403020106050807090A0B0C0D0E0F10");
  // The same GUID into the INTEGER entry above is refused, because only the 16-byte OCTETS entry
  // accepts it.
  EXPECT_EQ(FBClientCode([&] { integer->SetAsGUID(guid); }), 35);
}

TEST(FBValues, WrongReadsAndModes) {
  FBEntry text(fbtVarchar, 0, 10);
  text->SetAsString(u"abc");
  EXPECT_EQ(FBClientCode([&] { (void)text->AsInteger(); }), 35);
  EXPECT_EQ(FBClientCode([&] { (void)text->AsBoolean(); }), 35);
  EXPECT_EQ(FBClientCode([&] { (void)text->AsQuad(); }), 35);
  FBEntry blob(fbtBlob, 0, 8);
  // A blob entry with no attachment or transaction handles cannot be read as text, and that check
  // comes before any server call.
  EXPECT_EQ(FBMessageOf<EFBClientError>([&] { (void)blob->AsString(); }), msg::SFBHandlesNotOpened);
  // A Variant holding a null interface is refused with client code 3.
  EXPECT_EQ(FBClientCode([&] { text->SetAsVariant(Variant(Ref<IInterface>())); }), 3);
  FBEntry unknown(fbtBoolean, 0, 1);
  // The buffers prepared for the Boolean type are freed before the type changes; the destructor
  // frees them again.
  unknown->FreeBuffers();
  unknown.Var.sqltype = 32766;  // SQL_NULL
  EXPECT_EQ(FBMessageOf<EFBClientError>([&] { unknown->Prepare(); }), u"Unknown SQL Data type (32766)");
  // Zero handles: each stream's mode check has to fail before it touches the server.
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  Owned<TFBBlobStream> writer = New<TFBBlobStream>(&db, &tr);
  writer->SetMode(bmWrite);
  char byte = 0;
  EXPECT_EQ(FBMessageOf<EFBClientError>([&] { (void)writer->Read(&byte, 1); }),
            u"Blob stream cannot be read");
  Owned<TFBBlobStream> reader = New<TFBBlobStream>(&db, &tr);
  reader->SetMode(bmRead);
  EXPECT_EQ(FBMessageOf<EFBClientError>([&] { (void)reader->Write(&byte, 1); }),
            u"Blob stream cannot be written");
}

// One connection and table v serve the whole suite; each test runs in its own transaction, which
// TearDown rolls back, so the rows a test inserts are gone before the next test.
class FBServerValues : public FBTest {
 protected:
  static void SetUpTestSuite() {
    // Without a server FConnection stays null; SetUp then checks IsSkipped so that it never
    // dereferences it.
    if (!FBServerGiven()) return;
    FConnection = FBCreate(u"values").release();  // freed in TearDownTestSuite
    FBRun(*FConnection,
          {u"create table v (id integer, n numeric(18,2), c char(5), o varchar(4) character set octets, "
           u"d date, ts timestamp, t time, g char(16) character set octets, b blob sub_type 0, "
           u"s varchar(3), i integer)"});
  }
  static void TearDownTestSuite() {
    // The raw pointer is handed back to an Owned and reset, which destroys the connection.
    if (FConnection) Owned<TqucFBConnection>(FConnection).reset();
    FConnection = nullptr;
  }
  void SetUp() override {
    FBTest::SetUp();
    if (IsSkipped()) return;
    FTransaction = FConnection->CreateTransaction();
    FTransaction->Start();
  }
  void TearDown() override {
    if (FTransaction && FTransaction->Active()) FTransaction->Rollback();
    FTransaction.reset();
  }
  // Prepared but not executed, so a test can set parameters or read columns before Execute.
  Owned<TqucSQLCommand> Run(const String& sql) {
    Owned<TqucSQLCommand> command = FTransaction->CreateCommand(sql);
    command->Prepare();
    return command;
  }

  static TqucFBConnection* FConnection;
  Owned<TqucSQLTransaction> FTransaction;
};
TqucFBConnection* FBServerValues::FConnection = nullptr;

TEST_F(FBServerValues, TextsDatesAndOctets) {
  FTransaction->Execute(
      u"insert into v (id, n, c, o, d) values (1, 123.45, 'ab', x'0A1B', date '2024-02-29')");
  Owned<TqucSQLCommand> command = Run(u"select n, c, o, d from v where id = 1");
  ASSERT_TRUE(command->Execute());
  TqucFields* fields = command->Fields();
  EXPECT_EQ(fields->GetItem(0)->AsCurrency(), Currency::FromScaled(1234500));
  EXPECT_EQ(fields->GetItem(0)->AsInt64(), 123);
  // CHAR(5) comes back padded with blanks; AsTrimString is the form without them.
  EXPECT_EQ(fields->GetItem(1)->AsString(), u"ab   ");
  EXPECT_EQ(static_cast<TqucFBField*>(fields->GetItem(1))->SQLVAR()->AsTrimString(), u"ab");
  EXPECT_EQ(fields->GetItem(2)->AsString(), u"0A1B");
  EXPECT_EQ(fields->GetItem(2)->AsVariant().AsBytes(), (TBytes{0x0A, 0x1B}));
  // As an integer a DATE is the count of days since 1858-11-17, the base of Firebird dates.
  EXPECT_EQ(fields->GetItem(3)->AsInteger(), int32_t(EncodeDate(2024, 2, 29) - EncodeDate(1858, 11, 17)));
  // The same DATE field that answers AsInteger is refused as int64.
  EXPECT_EQ(FBClientCode([&] { (void)fields->GetItem(3)->AsInt64(); }), 35);
  EXPECT_EQ(fields->GetItem(3)->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(command->Columns()->GetItem(3)->DataType(), dtDate);
  EXPECT_EQ(command->Columns()->GetItem(0)->Scale(), -2);
}

TEST_F(FBServerValues, ParametersRoundTrip) {
  Owned<TqucSQLCommand> insert =
      Run(u"insert into v (id, ts, t, d, g, s, i) values (2, ?ts, ?t, ?d, ?g, ?s, ?i)");
  const TDateTime stamp = EncodeDateTime(2023, 7, 14, 10, 20, 30, 456);
  insert->GetParam(u"ts")->SetAsDateTime(stamp);
  insert->GetParam(u"t")->SetAsTime(EncodeTime(23, 59, 58, 789));
  // A date parameter set from text (in the process's format) becomes a timestamp.
  insert->GetParam(u"d")->SetAsString(DateTimeToStr(EncodeDateTime(2020, 1, 2, 3, 4, 5, 0)));
  // A parameter set from text takes the TIMESTAMP type, replacing the DATE type the statement
  // declared.
  EXPECT_EQ(static_cast<TqucFBParam*>(insert->GetParam(u"d"))->SQLVAR()->SqlDef(), fbtTimestamp);
  const TGUID guid{0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};
  static_cast<TqucFBParam*>(insert->GetParam(u"g"))->SQLVAR()->SetAsGUID(guid);
  insert->GetParam(u"s")->SetAsString(u"\u00e9\u00e9\u00e9");
  // Read back as the integer 12, which shows the server converted the text.
  insert->GetParam(u"i")->SetAsString(u"12");  // sent as text, the server converts it
  insert->Execute();
  Owned<TqucSQLCommand> select = Run(u"select ts, t, d, g, s, i from v where id = 2");
  ASSERT_TRUE(select->Execute());
  TqucFields* fields = select->Fields();
  EXPECT_DOUBLE_EQ(fields->GetItem(0)->AsDateTime(), stamp);
  int32_t h, n, s, ms;
  DecodeTime(fields->GetItem(1)->AsDateTime(), h, n, s, ms);
  EXPECT_EQ((std::vector<int32_t>{h, n, s, ms}), (std::vector<int32_t>{23, 59, 58, 789}));
  EXPECT_EQ(fields->GetItem(2)->AsDateTime(), EncodeDate(2020, 1, 2));
  EXPECT_EQ(static_cast<TqucFBField*>(fields->GetItem(3))->SQLVAR()->AsGUID(), guid);
  EXPECT_EQ(fields->GetItem(4)->AsString(), u"\u00e9\u00e9\u00e9");
  EXPECT_EQ(fields->GetItem(5)->AsInteger(), 12);
  // An empty text through a parameter is null.
  Owned<TqucSQLCommand> update = Run(u"update v set s = ?s where id = 2");
  // An empty text is sent as null, so the column reads back null rather than as an empty string.
  update->GetParam(u"s")->SetAsString(u"");
  update->Execute();
  Owned<TqucSQLCommand> check = Run(u"select s from v where id = 2");
  ASSERT_TRUE(check->Execute());
  EXPECT_TRUE(check->Fields()->GetItem(0)->IsNull());
}

TEST_F(FBServerValues, BlobInSegments) {
  TBytes data(100000);
  // The byte pattern changes along the data, so a segment that was lost, repeated or moved would
  // change the copy.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
  Owned<TqucSQLCommand> insert = Run(u"insert into v (id, b) values (3, ?b)");
  Owned<TBytesStream> source = New<TBytesStream>(data);
  static_cast<TqucFBParam*>(insert->GetParam(u"b"))->SQLVAR()->LoadFromStream(*source);
  insert->Execute();
  Owned<TqucSQLCommand> select = Run(u"select b from v where id = 3");
  ASSERT_TRUE(select->Execute());
  TqucSQLVAR* blob = static_cast<TqucFBField*>(select->Fields()->GetItem(0))->SQLVAR();
  Owned<TFBBlobStream> stream = blob->CreateReadBlobStream();
  EXPECT_EQ(stream->Size(), 100000);
  EXPECT_EQ(stream->BlobNumSegments(), 7);  // six of 16384 and one of 1696
  EXPECT_EQ(stream->BlobMaxSegmentSize(), 16384);
  Owned<TBytesStream> copy = New<TBytesStream>();
  blob->SaveToStream(*copy);
  EXPECT_EQ(copy->Bytes(), data);
  EXPECT_EQ(select->Columns()->GetItem(0)->DataType(), dtBlob);
  // A blob id that names nothing is the server's error, not a crash.
  Owned<TqucSQLCommand> bogus = Run(u"insert into v (id, b) values (4, ?b)");
  // A blob id that the server never issued.
  static_cast<TqucFBParam*>(bogus->GetParam(u"b"))->SQLVAR()->SetAsQuad(TGDS_QUAD{0x7fff, 0x7fffff});
  EXPECT_THROW(bogus->Execute(), EFBError);
  // A text blob read as text.
  FTransaction->Execute(u"insert into v (id, b) values (5, 'plain text')");
  Owned<TqucSQLCommand> text = Run(u"select b from v where id = 5");
  ASSERT_TRUE(text->Execute());
  EXPECT_EQ(text->Fields()->GetItem(0)->AsString(), u"plain text");
}

TEST_F(FBServerValues, WrongValuesAreClearErrors) {
  Owned<TqucSQLCommand> insert = Run(u"insert into v (id, i) values (6, ?i)");
  // The client accepts the text for the INTEGER parameter; only the server's conversion fails, at
  // Execute.
  insert->GetParam(u"i")->SetAsString(u"twelve");
  EXPECT_THROW(insert->Execute(), EFBError);  // the server's conversion error
  Owned<TqucSQLCommand> too_long = Run(u"insert into v (id, s) values (7, ?s)");
  too_long->GetParam(u"s")->SetAsString(u"abcdef");  // cut to the declared bytes, then refused by the server
  EXPECT_THROW(too_long->Execute(), EFBError);
  FTransaction->Execute(u"insert into v (id, c) values (8, 'xy')");
  Owned<TqucSQLCommand> select = Run(u"select c from v where id = 8");
  ASSERT_TRUE(select->Execute());
  // The CHAR column reads back as "xy   ", which the client refuses both as an integer and as a
  // date.
  EXPECT_EQ(FBClientCode([&] { (void)select->Fields()->GetItem(0)->AsInteger(); }), 35);
  EXPECT_EQ(FBClientCode([&] { (void)select->Fields()->GetItem(0)->AsDateTime(); }), 35);
}

}  // namespace
}  // namespace vantrel
