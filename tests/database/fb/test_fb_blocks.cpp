// Parameter blocks, login defaults, database paths, client errors and the binding: no server.
#include <gtest/gtest.h>

#include "database/qucDB.h"
#include "tests/database/fb/fb_fixtures.h"

namespace vantrel {
namespace {

// An empty initializer gives an empty list, which is how the empty-block cases below are fed.
Owned<TStringList> FBLines(std::initializer_list<const char16_t*> lines) {
  Owned<TStringList> list = New<TStringList>();
  for (const char16_t* line : lines) list->Add(line);
  return list;
}

// The plain, upper-case and isc_dpb_-prefixed spellings of a name give the same bytes, and a
// quoted value keeps its quotes and its inner space as bytes; even an empty list yields a
// non-empty block.
TEST(FBBlocks, DatabaseBlocksAreByteExact) {
  struct Case {
    std::initializer_list<const char16_t*> lines;
    TBytes bytes;
  };
  const Case cases[] = {
      {{}, {1}},
      {{u"USER_NAME=alice"}, {1, 28, 5, 97, 108, 105, 99, 101}},
      {{u"isc_dpb_user_name=alice"}, {1, 28, 5, 97, 108, 105, 99, 101}},
      {{u"sql_dialect=3", u"num_buffers=300", u"sweep_interval=20000"},
       {1, 63, 1, 3, 5, 1, 44, 22, 4, 32, 78, 0, 0}},
      {{u"   =ignored", u"sweep", u"delete_shadow"}, {1, 10, 1, 2, 23, 1, 0}},
      {{u"password='q b'"}, {1, 29, 5, '\'', 'q', ' ', 'b', '\''}},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildDPB(*FBLines(c.lines)), c.bytes);
}

// Unlike the database block, an empty or all-blank list yields no bytes at all; names are trimmed
// of surrounding spaces and accepted with or without the isc_tpb_ prefix.
TEST(FBBlocks, TransactionBlocksAreByteExact) {
  struct Case {
    std::initializer_list<const char16_t*> lines;
    TBytes bytes;
  };
  const Case cases[] = {
      {{}, {}},
      {{u"", u"  "}, {}},
      {{u"read_committed", u"rec_version", u"nowait"}, {3, 15, 17, 7}},
      {{u"lock_write=ITEMS"}, {3, 11, 5, 73, 84, 69, 77, 83}},
      {{u"ISC_TPB_CONCURRENCY", u"  wait  "}, {3, 2, 6}},
      // a number, as the server reads it: a length byte and a little-endian integer
      {{u"lock_timeout=5"}, {3, 21, 4, 5, 0, 0, 0}},
      {{u"lock_timeout=70000"}, {3, 21, 4, 0x70, 0x11, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildTPB(*FBLines(c.lines)), c.bytes);
}

// A known but refused name is reported with its full prefixed name, an unknown one with the name
// as written, so a space before "=" stays inside the message.
TEST(FBBlocks, RefusedNamesRaiseTheirMessageAndCode) {
  struct Case {
    bool dpb;
    const char16_t* line;
    int32_t code;
    const char16_t* message;
  };
  const Case cases[] = {
      {true, u"shutdown=1", 9, u"DPB Constant (isc_dpb_shutdown) is unsupported"},
      {true, u"colour=red", 110, u"DPB Constant (colour) is unknown"},
      {true, u"user_name = alice", 110, u"DPB Constant (user_name ) is unknown"},
      {true, u"process_id=1", 110, u"DPB Constant (process_id) is unknown"},
      {false, u"autocommit", 11, u"TPB Constant (isc_tpb_autocommit) is unsupported"},
      {false, u"commit_time", 11, u"TPB Constant (isc_tpb_commit_time) is unsupported"},
      {false, u"colour=red", 111, u"TPB Constant (colour) is unknown"},
      {false, u"dirty_read", 111, u"TPB Constant () is unknown"},
  };
  for (const Case& c : cases) {
    try {
      if (c.dpb)
        (void)BuildDPB(*FBLines({c.line}));
      else
        (void)BuildTPB(*FBLines({c.line}));
      // Records a failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "nothing raised for " << StringToUtf8(c.line);
    } catch (const EFBClientError& e) {
      EXPECT_EQ(e.SQLCode(), c.code);
      // These errors are raised on the client side, and ErrorCode is expected to stay 0.
      EXPECT_EQ(e.ErrorCode(), 0);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Values that do not fit their item are refused, never cut or wrapped into another item.
TEST(FBBlocks, OversizedAndMalformedValuesAreRefused) {
  // Per the length-byte layout above, 300 characters cannot be described by a single length byte.
  const String big(300, u'x');
  const std::initializer_list<const char16_t*> dpbLines[] = {
      {u"num_buffers=many"}, {u"sweep_interval=99999999999"}, {u"sql_dialect="}, {u"sql_dialect=x"}};
  for (auto lines : dpbLines) EXPECT_THROW((void)BuildDPB(*FBLines(lines)), EFBClientError);
  Owned<TStringList> list = New<TStringList>();
  list->Add(u"user_name=" + big);
  EXPECT_THROW((void)BuildDPB(*list), EFBClientError);
  list->Clear();
  list->Add(u"lock_read=" + big);
  EXPECT_THROW((void)BuildTPB(*list), EFBClientError);
  EXPECT_THROW((void)BuildTPB(*FBLines({u"lock_timeout=soon"})), EFBClientError);
  // A negative timeout is refused as well.
  EXPECT_THROW((void)BuildTPB(*FBLines({u"lock_timeout=-1"})), EFBClientError);
}

TEST(FBBlocks, DatabasePaths) {
  // Host and port join as host/port:path; a host that already carries that port is not given it
  // twice.
  EXPECT_EQ(MakeDatabasePath(u"P", u"srv", u"3051"), u"srv/3051:P");
  EXPECT_EQ(MakeDatabasePath(u"P", u"srv/3051", u"3051"), u"srv/3051:P");
  // With no host the path is used unchanged, a local database; with no port only host:path
  // remains.
  EXPECT_EQ(MakeDatabasePath(u"P", u"", u"3051"), u"P");
  EXPECT_EQ(MakeDatabasePath(u"P", u"srv", u""), u"srv:P");
}

// An explicit user argument replaces a user_name already in the list, while an empty one leaves it
// standing; lc_ctype is added only when the list lacks it, and existing lines keep their place.
TEST(FBBlocks, ConnectionDefaults) {
  struct Case {
    std::initializer_list<const char16_t*> lines;
    const char16_t* user;
    const char16_t* password;
    const char16_t* text;
  };
  const Case cases[] = {
      {{u"user_name=bob"}, u"", u"pw", u"user_name=bob\r\npassword=pw\r\nlc_ctype=UTF8\r\n"},
      {{u"user_name=bob"}, u"ann", u"pw", u"user_name=ann\r\npassword=pw\r\nlc_ctype=UTF8\r\n"},
      {{}, u"", u"", u"lc_ctype=UTF8\r\nuser_name=sysdba\r\npassword=quillfern\r\n"},
      {{u"lc_ctype=WIN1252"}, u"u", u"p", u"lc_ctype=WIN1252\r\nuser_name=u\r\npassword=p\r\n"},
  };
  for (const Case& c : cases) {
    Owned<TStringList> list = FBLines(c.lines);
    SetConnectionDefaults(c.user, c.password, u"", u"UTF8", *list);
    EXPECT_EQ(list->Text(), c.text);
  }
}

// The built-in login is a setting: cleared, a connection that names none fails before sending.
TEST(FBBlocks, ClearedDefaultLoginFailsClearly) {
  // The default login is a single setting shared by the whole process, so it is saved here and
  // restored at the end for the tests that follow.
  TFBDefaultLogin& login = FBDefaultLogin();
  const TFBDefaultLogin saved = login;
  login = TFBDefaultLogin{u"", u""};
  Owned<TStringList> list = New<TStringList>();
  // With no default login and none in the list, SetConnectionDefaults raises SFBNoLogin instead of
  // producing a list without credentials.
  EXPECT_EQ(
      testing_fb::FBMessageOf<EFBClientError>([&] { SetConnectionDefaults(u"", u"", u"", u"UTF8", *list); }),
      msg::SFBNoLogin);
  Owned<TStringList> named = FBLines({u"user_name=bob", u"password=x"});
  SetConnectionDefaults(u"", u"", u"", u"UTF8", *named);  // a login of its own needs no default
  login = TFBDefaultLogin{u"ops", u"changed"};
  list->Clear();
  // An empty character set argument adds no lc_ctype line, so the text holds only the default
  // login.
  SetConnectionDefaults(u"", u"", u"", u"", *list);
  EXPECT_EQ(list->Text(), u"user_name=ops\r\npassword=changed\r\n");
  login = saved;
}

TEST(FBBlocks, ClientErrorsAndDescriptors) {
  try {
    RaiseClientError(35);
  } catch (const EFBClientError& e) {
    EXPECT_EQ(e.SQLCode(), 35);
    EXPECT_EQ(e.Message(), u"Invalid data conversion");
  }
  // The message template is returned with its %d placeholder unfilled.
  EXPECT_EQ(FBClientErrorText(32), u"Unknown SQL Data type (%d)");
  TXSQLDA* descriptor = nullptr;
  // Starting from a null pointer, even a size of zero allocates a descriptor, with version 1 and
  // sqln 0.
  ResizeXSQLDA(descriptor, 0, false);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->version, 1);
  EXPECT_EQ(descriptor->sqln, 0);
  ResizeXSQLDA(descriptor, 3, false);
  descriptor->sqlvar[2].sqldata = static_cast<ISC_SCHAR*>(std::malloc(8));
  ResizeXSQLDA(descriptor, 1, true);  // the dropped entry's buffer goes with it
  EXPECT_EQ(descriptor->sqln, 1);
  // Freeing also sets the caller's pointer back to null.
  FreeXSQLDA(descriptor, true);
  EXPECT_EQ(descriptor, nullptr);
}

TEST(FBBlocks, RegistryAndBinding) {
  Owned<TStringList> names = New<TStringList>();
  Engines().EnumConnections(*names);
  // Engines are listed by their display name but created by the shorter name.
  EXPECT_GE(names->IndexOf(u"FirebirdSQL Database"), 0) << StringToUtf8(names->Text());
  Owned<TqucConnection> connection = Engines().CreateConnection(u"FirebirdSQL");
  EXPECT_EQ(connection->EngineName(), u"FirebirdSQL");
  EXPECT_TRUE(FBLib().IsLoaded());
  EXPECT_NE(FBLib().fb_interpret, nullptr);
  EXPECT_NE(FBLib().isc_drop_database, nullptr);
  // An entry point outside the required set is looked up by name through Optional.
  EXPECT_NE(FBLib().Optional(u"isc_get_client_version"), nullptr);
  // The connection was created through the Firebird engine name, which is what this cast relies
  // on.
  auto* fb = static_cast<TqucSQLConnection*>(connection.get());
  EXPECT_EQ(fb->GetExtension(), u".fdb");
  EXPECT_FALSE(connection->Capabilities().Contains(ccStrict));
  EXPECT_TRUE(connection->Capabilities().Contains(ccMultiTransaction));
}

// A library that lacks a required entry point does not load: the first missing name is given.
TEST(FBBlocks, LibraryWithoutARequiredEntryPointFails) {
  // A separate library object, so the failed load does not touch the binding that FBLib() returns.
  class TPartialLib : public TqucFBLib {};
  // Points the client name at a library that loads but lacks the required entry points.
  TquLibrary::SetPathOverride(u"fbclient", "libsqlite3.so.0");
  Owned<TPartialLib> lib = New<TPartialLib>();
  const String message = testing_fb::FBMessageOf([&] { lib->Load(false); });
  // The override is cleared straight after the load, before any check, so later tests load the
  // real client.
  TquLibrary::SetPathOverride(u"fbclient", "");
  EXPECT_NE(message.find(u"isc_attach_database not found in "), String::npos) << StringToUtf8(message);
  EXPECT_FALSE(lib->IsLoaded());
  // A failed load leaves none of the entry points bound.
  EXPECT_EQ(lib->isc_attach_database, nullptr);
}

}  // namespace
}  // namespace vantrel
