// zelSQLClasses (built-in items): the system tables every schema root carries in its Globals,
// with the fixed GUIDs that identify them in every database built from any schema.
#include "schema/zelSQLClasses.h"

namespace vantrel {

namespace {

// Bit flags, combined with | and kept in TFieldDef as a plain uint8_t.
enum TFieldFlag : uint8_t { ffNone = 0, ffPrimary = 1, ffAutoInc = 2, ffIndexed = 4 };

// One field of a built-in table. Default is the only member an initializer may omit, and a null
// Default adds no parameter.
struct TFieldDef {
  const char16_t* Name;
  const char16_t* DataType;
  uint8_t Flags;
  const char16_t* Guid;
  const char16_t* Default = nullptr;
};

// Name, Guid, Classing "Field", DataType, Primary and NotNull, AutoInc, Indexed, Default, then
// the extra parameter when one is given.
void AddField(TzelSQLItem& table, const TFieldDef& def, const char16_t* extraName = nullptr,
              const char16_t* extraValue = nullptr) {
  // ffPrimary also sets NotNull, so every primary field is declared not null. Each flag adds its
  // boolean parameter only when it is set.
  TzelSQLItem* field = table.Add();
  field->SetName(def.Name);
  field->SetGuid(def.Guid);
  field->SetClassing(u"Field");
  field->SetParam(u"DataType", def.DataType);
  if (def.Flags & ffPrimary) {
    field->SetAsBoolean(u"Primary", true);
    field->SetAsBoolean(u"NotNull", true);
  }
  if (def.Flags & ffAutoInc) field->SetAsBoolean(u"AutoInc", true);
  if (def.Flags & ffIndexed) field->SetAsBoolean(u"Indexed", true);
  if (def.Default) field->SetParam(u"Default", def.Default);
  if (extraName) field->SetParam(extraName, extraValue);
}

// Classing defaults to "Table"; a sequence passes "Sequence" instead. The new item is returned by
// reference so fields can be added to it.
TzelSQLItem& AddTable(TzelSQLItem& globals, const char16_t* name, const char16_t* guid,
                      const char16_t* classing = u"Table") {
  TzelSQLItem* table = globals.Add();
  table->SetName(name);
  table->SetGuid(guid);
  table->SetClassing(classing);
  return *table;
}

}  // namespace

// FGlobals is dereferenced without a check and must exist. The built-in items are added in a fixed
// order (Guids, System, SyncSequence, Syncs, SyncLogs) before DoCreateGlobals runs.
void TzelSQLRootItem::CreateGlobals() {
  TzelSQLItem& globals = *FGlobals;

  // The catalogue: no GUIDs and no catalogue rows of its own.
  TzelSQLItem& guids = AddTable(globals, u"Guids", u"");
  // NoGuids on the table is what TCustomGuidsGenerator::GenerateCreate checks before it writes a
  // catalogue row for an item.
  guids.SetAsBoolean(u"NoGuids", true);
  static const TFieldDef kGuids[] = {
      {u"GudID", u"integer", ffPrimary | ffAutoInc, u""}, {u"GudInteger", u"integer", ffNone, u""},
      {u"GudVersion", u"integer", ffNone, u""},           {u"GudClassGuid", u"varchar(50)", ffNone, u""},
      {u"GudName", u"varchar(50)", ffNone, u""},          {u"GudGuid", u"varchar(50)", ffIndexed, u""},
      {u"GudParentGuid", u"varchar(50)", ffIndexed, u""}, {u"GudOwnerGuid", u"varchar(50)", ffNone, u""},
      {u"GudString", u"varchar(50)", ffNone, u""},        {u"GudUpgrade", u"varchar(50)", ffNone, u""},
      {u"GudTitle", u"varchar(50)", ffNone, u""},         {u"GudCaption", u"varchar(50)", ffNone, u""},
      {u"GudOptions", u"varchar(50)", ffNone, u""},
  };
  // Every Guids field has an empty GUID and NoGuids set to the text "True" as its extra parameter.
  // GudID alone is primary and auto-increment, and GudGuid and GudParentGuid alone are indexed.
  for (const TFieldDef& def : kGuids) AddField(guids, def, u"NoGuids", u"True");

  // The builder's settings.
  TzelSQLItem& system = AddTable(globals, u"System", u"{CBA610C7-D9A7-434A-A7D9-8C97DA9AE496}");
  // Both System key fields carry ffPrimary, so the flat generator's primary key constraint lists
  // SysSection and SysIdent together.
  AddField(system, {u"SysSection", u"varchar(40)", ffPrimary, u"{28B2904F-C1CC-4D38-8223-9DE50C103857}"});
  AddField(system, {u"SysIdent", u"varchar(40)", ffPrimary, u"{B24383F9-B084-4348-954E-25B6C7F9E2C7}"});
  AddField(system, {u"SysValue", u"varchar(250)", ffNone, u"{E1566F28-9FAD-43EE-A92E-6F5FBAB100D6}"});

  // Replication.
  AddTable(globals, u"SyncSequence", u"{9C88B368-E55A-4D18-9EAB-DCF332EC2A8D}", u"Sequence");

  // Syncs and SyncLogs are among the names IsReplicationName matches, so generators skip them in
  // mode dmNone. SyncLogs also gets the table extras in TCustomTableGenerator.
  TzelSQLItem& syncs = AddTable(globals, u"Syncs", u"{80B9A422-E698-4238-BC31-B4039EBC0545}");
  // SeqName links SyncID, by name, to the SyncSequence item added above.
  AddField(syncs, {u"SyncID", u"bigint", ffPrimary | ffAutoInc, u"{93E3FF66-5D7E-4C81-8A9D-6E52307CA842}"},
           u"SeqName", u"SyncSequence");
  AddField(syncs, {u"SyncFinal", u"bigint", ffNone, u"{A1137DB4-8A39-4006-AF84-8A5CDCF9717F}"});
  AddField(syncs, {u"SyncGuid", u"varchar(40)", ffNone, u"{65736327-08B5-4565-8A26-B5E946825552}"});
  AddField(syncs, {u"SyncDate", u"timestamp", ffNone, u"{E2E2BC8E-B596-4073-ABDE-A45FF98BBD76}"});
  AddField(syncs, {u"SyncMode", u"smallint", ffNone, u"{25AFCF56-E1C0-41CD-A7B6-83DFB947ABF8}", u"0"});

  TzelSQLItem& logs = AddTable(globals, u"SyncLogs", u"{4A87E4DF-8968-499A-B78D-A1DF3122BCEF}");
  AddField(logs, {u"SclgID", u"bigint", ffPrimary | ffAutoInc, u"{CA291305-C6D2-410E-8797-B6DCCF02C2B2}"});
  AddField(logs, {u"SclgGuid", u"varchar(40)", ffNone, u"{B1FEB45E-786F-420A-8DFC-58E49D4253EB}"});
  AddField(logs, {u"SclgSync", u"bigint", ffNone, u"{A41998AE-8475-446D-9773-39A9D29AC5D3}"});
  AddField(logs, {u"SclgAction", u"char", ffNone, u"{A520DE1D-AE0B-4DB6-800F-B0CEDC910D50}"});
  AddField(logs, {u"SclgCode", u"varchar(40)", ffNone, u"{E3C3BEA5-5F94-43EB-B822-BEA8203C1FA6}"});
  AddField(logs, {u"SclgSyncID", u"bigint", ffNone, u"{DC1ED702-E64B-4129-A550-213C92818DC0}"});
  AddField(logs, {u"SclgSyncMaster", u"bigint", ffNone, u"{CAB7A7D0-2675-4469-B531-B5304A074C0B}"});

  // Runs after all built-in tables exist, so anything it adds follows them in globals.
  DoCreateGlobals();
}

}  // namespace vantrel
