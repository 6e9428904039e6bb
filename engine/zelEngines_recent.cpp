/*
 * Keeps the process-wide list of recently used database connections, newest first, and offers each
 * one as a menu seed that reopens it. A session's connection bag reaches the list through Recent,
 * which calls MakeRecent: MakeRecent moves a matching entry to the front or inserts a new one
 * there. RegisterSeeds adds one TRecentSeed per entry, and each seed holds only its entry's index.
 * When a seed runs, it passes that index as "Recent" to the seed named by ConnectSeed.
 * RegisterzelRecent publishes the item properties that are filed as KRN text.
 */
#include "engine/zelEngines_recent.h"

#include "engine/zelEngines.h"
#include "engine/zelEngines_krn.h"
#include "engine/zelSMS.h"
#include "framework/zelKRN_registration.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// A missing entry reads as an empty text, so callers cannot tell an absent value from an empty
// one.
String ParamText(IMiscParams& params, StringView name) {
  const IParamItem* item = params.ItemOfName(name);
  return item != nullptr ? item->GetAsString() : String();
}

// A missing entry reads False, as does one whose value is not a Boolean.
bool ParamBool(IMiscParams& params, StringView name) {
  const IParamItem* item = params.ItemOfName(name);
  if (item == nullptr) return false;
  try {
    return item->GetAsBoolean();
  } catch (const Exception&) {
    return false;  // a value that is no Boolean reads False
  }
}

}  // namespace

// ---- TzelRecentItem ------------------------------------------------------------------------------

TzelRecentItem::~TzelRecentItem() = default;

// Returns nil and builds nothing when RecentItems() is gone. Otherwise the item is appended at the
// end with no duplicate check, unlike MakeRecent, which puts items first and merges matches.
TzelRecentItem* TzelRecentItem::Create(const String& vData, const String& vHost, const String& vPort,
                                       const String& vUser, const String& vPass, const String& vLoginUser,
                                       const String& vNote, bool vIgnoreVersion, bool vUseSSL,
                                       bool vSimpleConn, bool vDBService) {
  TzelRecentItems* items = RecentItems();
  if (items == nullptr) return nullptr;
  Owned<TzelRecentItem> item = New<TzelRecentItem>();
  item->FData = vData;
  item->FHost = vHost;
  item->FPort = vPort;
  item->FUser = vUser;
  item->FPass = vPass;
  item->FLoginUser = vLoginUser;
  item->FNote = vNote;
  item->FIgnoreVersion = vIgnoreVersion;
  item->FUseSSL = vUseSSL;
  item->FSimpleConnection = vSimpleConn;
  item->FDBService = vDBService;
  // The raw pointer is taken before ownership moves into the list, and it stays valid only while
  // the list keeps the item.
  TzelRecentItem* view = item.get();
  items->Add(Owned<TKRNItem>(std::move(item)));
  return view;
}

// The names and values pair up by position, so both lists must change together. Caption,
// LoginUser, Note, IgnoreVersion and DBService are not put in the bag.
Ref<IMiscParams> TzelRecentItem::CreateParams() const {
  return CreateMiscParamsFromArrays(
      {u"DBName", u"DBHost", u"DBPort", u"DBUserName", u"DBPassword", u"UseSSL", u"SimpleConnection"},
      {TypedValue::From(FData), TypedValue::From(FHost), TypedValue::From(FPort), TypedValue::From(FUser),
       TypedValue::From(FPass), TypedValue::From(FUseSSL), TypedValue::From(FSimpleConnection)},
      String());
}

// Caption "Sales" with Data "crm" gives "Sales [crm]"; with no caption it gives just "crm".
String TzelRecentItem::DisplayCaption() const {
  return FCaption.empty() ? FData : Format(u"%s [%s]", {FCaption, FData});
}

String TzelRecentItem::DisplayName() const {
  // Data "crm", an empty Host and Port "5432" give "crm@localhost:5432". An empty port leaves a
  // trailing colon.
  return Format(u"%s@%s:%s", {FData, FHost.empty() ? String(u"localhost") : FHost, FPort});
}

bool TzelRecentItem::IsLocal() const {
  // The check is by text only: any other spelling of the local machine counts as not local.
  return FHost.empty() || SameText(FHost, u"localhost") || SameText(FHost, u"127.0.0.1");
}

String TzelRecentItem::StoredPass() const { return StoredSecret(FPass); }
void TzelRecentItem::SetStoredPass(const String& value) { FPass = ClearSecret(value); }

// ---- TzelRecentItems -----------------------------------------------------------------------------

TzelRecentItems::~TzelRecentItems() = default;

Owned<TKRNItem> TzelRecentItems::DoCreateItem(StringView, StringView) { return New<TzelRecentItem>(); }

TzelRecentItem* TzelRecentItems::MakeRecent(const String& vData, const String& vHost, const String& vPort,
                                            const String& vUser, const String& vPass,
                                            const String& vLoginUser, const String& vNote,
                                            bool vIgnoreVersion, bool vUseSSL, bool vSimpleConn,
                                            bool vDBService) {
  // Matching compares texts ignoring case, so an empty host and "localhost" are different entries.
  // The first match ends the search.
  for (int32_t i = 0; i < Count(); ++i) {
    TzelRecentItem* item = GetItem(i);
    if (SameText(item->Data(), vData) && SameText(item->Host(), vHost) && SameText(item->Port(), vPort)) {
      // The entry moves to the front before its values change. Only User, Pass and LoginUser are
      // replaced; Caption, Note and the flags keep their old values.
      Move(i, 0);
      item->SetUser(vUser);
      item->SetPass(vPass);
      item->SetLoginUser(vLoginUser);
      return item;
    }
  }
  // Made here rather than in the global list, so that a list of its own works the same way.
  Owned<TzelRecentItem> made = New<TzelRecentItem>();
  made->SetData(vData);
  made->SetHost(vHost);
  made->SetPort(vPort);
  made->SetUser(vUser);
  made->SetPass(vPass);
  made->SetLoginUser(vLoginUser);
  made->SetNote(vNote);
  made->SetIgnoreVersion(vIgnoreVersion);
  made->SetUseSSL(vUseSSL);
  made->SetSimpleConnection(vSimpleConn);
  made->SetDBService(vDBService);
  TzelRecentItem* view = made.get();
  // Inserting at index 0 keeps the list newest first.
  Insert(0, Owned<TKRNItem>(std::move(made)));
  return view;
}

void TzelRecentItems::Recent(IMiscParams* vParams) {
  if (vParams == nullptr) return;
  const String data = ParamText(*vParams, u"DBName");
  // Without a database name nothing is recorded.
  if (data.empty()) return;
  // The login user is read from "UserName", not "DBUserName". DBService is always False for an
  // entry made this way.
  MakeRecent(data, ParamText(*vParams, u"DBHost"), ParamText(*vParams, u"DBPort"),
             ParamText(*vParams, u"DBUserName"), ParamText(*vParams, u"DBPassword"),
             ParamText(*vParams, u"UserName"), ParamText(*vParams, u"Note"),
             ParamBool(*vParams, u"IgnoreVersion"), ParamBool(*vParams, u"UseSSL"),
             ParamBool(*vParams, u"SimpleConnection"), false);
}

void TzelRecentItems::RegisterSeeds(const String& vParent, TSeedItems& vSeeds) {
  // Captions come from RecentItems(), so these seeds show the global list's entries even when this
  // list is another one.
  for (int32_t i = 0; i < Count(); ++i) TRecentSeed::Create(vSeeds, vParent, i);
}

void TzelRecentItems::SetKRNString(StringView text) { ReplaceKRNItems(*this, text); }

// ---- TRecentSeed ---------------------------------------------------------------------------------

TRecentSeed::TRecentSeed(const String& vName, int32_t vIndex)
    : TSeedItem(vName, nullptr), FItemIndex(vIndex) {}

TRecentSeed::~TRecentSeed() = default;

TRecentSeed* TRecentSeed::Create(TSeedItems& vItems, const String& vParent, int32_t vIndex) {
  // Index 2 gives the seed name "_Recent2". The caption is set only when the index is inside the
  // global list.
  TRecentSeed* seed = TSeedItem::Make<TRecentSeed>(vItems, u"_Recent" + IntToStr(vIndex), vIndex);
  TzelRecentItems* items = RecentItems();
  if (items != nullptr && vIndex >= 0 && vIndex < items->Count())
    seed->SetCaption(items->GetItem(vIndex)->DisplayName());
  seed->SetParent(vParent);
  seed->SetOptions(TSeedOptions{doStayOnClose, doClone});
  return seed;
}

void TRecentSeed::Assign(TObject* Source) {
  TSeedItem::Assign(Source);
  // Only a TRecentSeed source passes its index on; other sources leave FItemIndex as it was.
  if (auto* source = dynamic_cast<TRecentSeed*>(Source)) FItemIndex = source->FItemIndex;
}

Owned<TSeedItem> TRecentSeed::NewInstance(const String& vName) const {
  // Clones (doClone) point at the same list index as the seed they come from.
  return New<TRecentSeed>(vName, FItemIndex);
}

void TRecentSeed::DoExecute(const Ref<IMiscParams>& /*vParams*/, bool& /*vResult*/) {
  TzelRecentItems* items = RecentItems();
  // With no list, no connect seed named, or no seed list to run it in, the seed does nothing and
  // does not abort.
  if (items == nullptr || items->ConnectSeed().empty() || Seeds() == nullptr) return;
  // Only the index is passed, so the connect seed reads the entry from the list at the time it
  // runs. If the list has changed since the seeds were registered, the index can name a different
  // connection.
  Seeds()->Execute(items->ConnectSeed(), {u"Recent"}, {TypedValue::From(FItemIndex)});
  Abort();
}

void RegisterzelRecent() {
  // "Pass" is filed through StoredPass and SetStoredPass, so the KRN text holds the StoredSecret
  // form while FPass keeps the form ClearSecret returns.
  RegisterClass<TzelRecentItem, TKRNItem>(u"TzelRecentItem")
      .Property(u"Caption", &TzelRecentItem::Caption, &TzelRecentItem::SetCaption)
      .Property(u"Data", &TzelRecentItem::Data, &TzelRecentItem::SetData)
      .Property(u"Host", &TzelRecentItem::Host, &TzelRecentItem::SetHost)
      .Property(u"LoginUser", &TzelRecentItem::LoginUser, &TzelRecentItem::SetLoginUser)
      .Property(u"Pass", &TzelRecentItem::StoredPass, &TzelRecentItem::SetStoredPass)
      .Property(u"Port", &TzelRecentItem::Port, &TzelRecentItem::SetPort)
      .Property(u"User", &TzelRecentItem::User, &TzelRecentItem::SetUser)
      .Property(u"Note", &TzelRecentItem::Note, &TzelRecentItem::SetNote)
      .Property(u"IgnoreVersion", &TzelRecentItem::IgnoreVersion, &TzelRecentItem::SetIgnoreVersion)
      .Property(u"SimpleConnection", &TzelRecentItem::SimpleConnection, &TzelRecentItem::SetSimpleConnection)
      .Property(u"UseSSL", &TzelRecentItem::UseSSL, &TzelRecentItem::SetUseSSL)
      .Property(u"DBService", &TzelRecentItem::DBService, &TzelRecentItem::SetDBService);
  RegisterClass<TzelRecentItems, TKRNItems>(u"TzelRecentItems");
}

}  // namespace vantrel
