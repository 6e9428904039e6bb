#include "schema/zelSyncUtils.h"

#include "database/zelSQL.h"
#include "platform/Exceptions.h"

namespace vantrel {

TSyncAction ParseSyncAction(const String& vText) {
  if (!vText.empty()) {
    switch (vText[0]) {
      case u'I':
      case u'i': return saInsert;
      case u'U':
      case u'u': return saUpdate;
      case u'D':
      case u'd': return saDelete;
      default: break;
    }
  }
  throw Exception(u"Invalid Action");
}

void ReadLastSync(TqucSQLTransaction* vTrans, int64_t& vSyncID, int64_t& vSyncFinal,
                  const TSQLEngine& vEngine) {
  TSQLGather gather;
  gather.SetSQLEngine(vEngine);
  gather.TableName = u"Syncs";
  gather.RegisterField(u"SyncID");
  gather.RegisterField(u"SyncFinal");
  gather.RegisterOrder(u"SyncID", true);
  gather.Limit = u"1";
  Owned<TqucSQLCommand> cmd = vTrans->CreateCommand(gather.MakeSelectSQL());
  vSyncID = 0;
  vSyncFinal = 0;
  if (cmd->Execute()) {
    int64_t value = 0;
    if (cmd->Fields()->Items(0)->TryGetAsInt64(value)) vSyncID = value;
    value = 0;
    if (cmd->Fields()->Items(1)->TryGetAsInt64(value)) vSyncFinal = value;
  }
  cmd->Close();
}

int64_t AddSyncRow(TqucSQLTransaction* vTrans, int64_t vSyncID, int64_t vSyncFinal, TDateTime vDate,
                   const String& vGuid, int32_t vMode, const TSQLEngine& vEngine) {
  TStringArray fields;
  if (vSyncID != 0) fields.push_back(u"SyncID");
  for (const char16_t* f : {u"SyncFinal", u"SyncGuid", u"SyncDate", u"SyncMode"}) fields.push_back(f);
  String columns, values;
  for (const String& field : fields) {
    columns += (columns.empty() ? u"" : u", ") + vEngine.StrictDBName(field);
    values += (values.empty() ? u"" : u", ") + (u"?" + field);
  }
  Owned<TqucSQLCommand> cmd = vTrans->CreateCommand(
      Format(u"insert into %s (%s) values (%s) returning %s",
             {vEngine.StrictDBName(u"Syncs"), columns, values, vEngine.StrictDBName(u"SyncID")}));
  if (vSyncID != 0) cmd->GetParam(u"SyncID")->SetAsInt64(vSyncID);
  cmd->GetParam(u"SyncFinal")->SetAsInt64(vSyncFinal);
  cmd->GetParam(u"SyncDate")->SetValue(Variant::FromDate(vDate));
  cmd->GetParam(u"SyncGuid")->SetAsString(vGuid);
  cmd->GetParam(u"SyncMode")->SetAsInteger(vMode);
  int64_t id = 0;
  if (cmd->Execute()) cmd->Fields()->Items(0)->TryGetAsInt64(id);
  cmd->Close();
  return id;
}

void SetSyncFinal(TqucSQLTransaction* vTrans, int64_t vSyncID, int64_t vSyncFinal,
                  const TSQLEngine& vEngine) {
  vTrans->Execute(Format(u"update %s set  %s = %d where %s = %d",
                         {vEngine.StrictDBName(u"Syncs"), vEngine.StrictDBName(u"SyncFinal"), vSyncFinal,
                          vEngine.StrictDBName(u"SyncID"), vSyncID}));
}

}  // namespace vantrel
