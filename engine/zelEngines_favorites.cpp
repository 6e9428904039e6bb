/*
 * Implements the favourites list, the menu seeds built from it, and the shortcut list.
 * TzelFavoriteItems adds links and folders and finds entries by name or GUID with a
 * case-insensitive linear scan. CreateSeeds turns the entries into seeds, adding folders before
 * links. Each link seed holds weak references to its entry and to the target seed found by the
 * entry's name, and forwards execution, icon and fallback icon to that target. Folder names come
 * from a replaceable clock held in an atomic. The shortcut list maps seed names to TShortCut
 * values.
 */
#include "engine/zelEngines_favorites.h"

#include <atomic>

#include "base/tavUtils.h"
#include "engine/zelEngines_krn.h"
#include "framework/zelKRN_registration.h"
#include "platform/Format.h"

namespace vantrel {

namespace {
// Atomic so that SetClock and RegisterBookItem on different threads do not race on the pointer;
// while it stays null, RegisterBookItem uses Now.
constinit std::atomic<TzelFavoriteItems::TzelClock> gFavoriteClock{nullptr};
}  // namespace

// ---- TzelFavoriteItem ----------------------------------------------------------------------------

TzelFavoriteItem::TzelFavoriteItem() : FGuid(tvu::CreateGuid()) {}

TzelFavoriteItem::~TzelFavoriteItem() = default;

// With the "{8-4-4-4-12}" form, the 32 remaining characters give a 37-character name. Because
// every constructed item gets a new GUID, the name stays the same only while that entry lives.
String TzelFavoriteItem::SeedName() const {
  String name = u"_Fav_";
  for (const Char c : FGuid)
    if (c != u'{' && c != u'}' && c != u'-') name += c;
  return name;
}

// ---- TzelFavoriteItems ---------------------------------------------------------------------------

TzelFavoriteItems::~TzelFavoriteItems() = default;

// Each entry the KRN reader parses goes through the default constructor and so gets a fresh GUID.
Owned<TKRNItem> TzelFavoriteItems::DoCreateItem(StringView, StringView) { return New<TzelFavoriteItem>(); }

// There is no duplicate-name check; Parent stays empty, so CreateSeeds puts the link under the
// vParent passed there.
TzelFavoriteItem* TzelFavoriteItems::RegisterItem(const String& vName, const String& vCaption,
                                                  const String& vData) {
  Owned<TzelFavoriteItem> item = New<TzelFavoriteItem>();
  item->SetName(vName);
  item->SetCaption(vCaption);
  item->SetData(vData);
  TzelFavoriteItem* view = item.get();
  Add(Owned<TKRNItem>(std::move(item)));
  return view;
}

// The format gives two digits each for year, month, day, hour, minute and second, so a name is
// "Fav_" plus 12 digits and has one-second resolution.
String TzelFavoriteItems::BookNameAt(TDateTime time) {
  return u"Fav_" + FormatDateTime(u"yymmddhhnnss", time);
}

void TzelFavoriteItems::SetClock(TzelClock clock) { gFavoriteClock.store(clock); }

TzelFavoriteItem* TzelFavoriteItems::RegisterBookItem(const String& vCaption) {
  // The clock is read once, so a SetClock during the call cannot mix two sources.
  const TzelClock clock = gFavoriteClock.load();
  const String base = BookNameAt(clock != nullptr ? clock() : Now());
  // Two folders of one second would share the name, and the second (and its links) could never be
  // found: a taken name gets a running suffix.
  String name = base;
  // Suffixes start at 2, so the first folder keeps the plain name; if base and base_2 are taken,
  // base_2 fails and base_3 is used. Find ignores case.
  for (int32_t n = 2; Find(name) != nullptr; ++n) name = base + u"_" + IntToStr(n);
  Owned<TzelFavoriteItem> item = New<TzelFavoriteItem>();
  item->SetName(name);
  item->SetCaption(vCaption);
  // A folder gets no Data and an empty Parent.
  item->SetIsBook(true);
  TzelFavoriteItem* view = item.get();
  Add(Owned<TKRNItem>(std::move(item)));
  return view;
}

void TzelFavoriteItems::ReplaceItem(const String& vName, const String& vCaption, const String& vData) {
  if (TzelFavoriteItem* item = Find(vName)) {
    item->SetCaption(vCaption);
    item->SetData(vData);
    // Find matched ignoring case, so this rewrites the stored spelling: an entry "Orders" replaced
    // through "ORDERS" becomes "ORDERS".
    item->SetName(vName);
  }
}

TzelFavoriteItem* TzelFavoriteItems::Find(StringView vName) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (TzelFavoriteItem* item = GetItem(i); SameText(item->Name(), vName)) return item;
  return nullptr;
}

// Compared ignoring case; the first match is returned.
TzelFavoriteItem* TzelFavoriteItems::FindByGuid(StringView vGuid) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (TzelFavoriteItem* item = GetItem(i); SameText(item->Guid(), vGuid)) return item;
  return nullptr;
}

// Folders always go under vParent, ignoring their own Parent field, and all of them are in vList
// before any link is added.
void TzelFavoriteItems::CreateSeeds(TSeedItems& vList, const String& vParent) {
  for (int32_t i = 0; i < Count(); ++i)
    if (const TzelFavoriteItem* item = GetItem(i); item->IsBook())
      TSeedItem::Make<TFavoriteFolderSeed>(vList, item->Name(), item->Caption(), vParent);
  for (int32_t i = 0; i < Count(); ++i)
    if (TzelFavoriteItem* item = GetItem(i); !item->IsBook()) TzelFavoriteSeed::Create(vList, item, vParent);
}

void TzelFavoriteItems::SetKRNString(StringView text) { ReplaceKRNItems(*this, text); }

// ---- the seeds -----------------------------------------------------------------------------------

TzelFavoriteSeed::~TzelFavoriteSeed() = default;

TzelFavoriteSeed* TzelFavoriteSeed::Create(TSeedItems& vItems, TzelFavoriteItem* vItem,
                                           const String& vParent) {
  TzelFavoriteSeed* seed = TSeedItem::Make<TzelFavoriteSeed>(vItems, vItem->SeedName());
  seed->SetCaption(vItem->Caption());
  // An empty Parent falls back to the caller's vParent.
  seed->SetParent(vItem->Parent().empty() ? vParent : vItem->Parent());
  seed->SetOptions(TSeedOptions{doClone});
  seed->FItem = vItem;
  // The target is looked up in the same list being filled; if none is found, FSeedItem stays empty
  // and DoExecute does nothing.
  seed->FSeedItem = vItems.Find(vItem->Name());
  return seed;
}

// Copying the weak references lets a clone point at the same entry and target; from a source that
// is not a TzelFavoriteSeed, only the base state is copied.
void TzelFavoriteSeed::Assign(TObject* Source) {
  TSeedItem::Assign(Source);
  if (auto* source = dynamic_cast<TzelFavoriteSeed*>(Source)) {
    FItem = source->FItem.Get();
    FSeedItem = source->FSeedItem.Get();
  }
}

void TzelFavoriteSeed::DoExecute(const Ref<IMiscParams>& /*vParams*/, bool& /*vResult*/) {
  TSeedItem* target = FSeedItem.Get();
  const TzelFavoriteItem* item = FItem.Get();
  // If the target seed or the entry has been freed, the call returns and leaves vResult untouched.
  if (target == nullptr || item == nullptr) return;
  target->Execute(CreateMiscParamsFromArrays({u"Favorite.Guid"}, {TypedValue::From(item->Guid())}, String()));
}

// A link shows its target's icon; without a target it uses the base icon.
String TzelFavoriteSeed::DoGetIconName() {
  if (TSeedItem* target = FSeedItem.Get()) return target->GetIconName();
  return TSeedItem::DoGetIconName();
}

String TzelFavoriteSeed::DoGetFallbackIconName() {
  if (TSeedItem* target = FSeedItem.Get()) return target->GetFallbackIconName();
  return TSeedItem::DoGetFallbackIconName();
}

TFavoriteFolderSeed::~TFavoriteFolderSeed() = default;

// ---- shortcuts -----------------------------------------------------------------------------------

TzelShortCutItem::~TzelShortCutItem() = default;

TzelShortCutItems::~TzelShortCutItems() = default;

Owned<TKRNItem> TzelShortCutItems::DoCreateItem(StringView, StringView) { return New<TzelShortCutItem>(); }

// Appends without checking for the name; SetShortCut is the path that avoids duplicates.
TzelShortCutItem* TzelShortCutItems::CreateShortCut(const String& vName, TShortCut vShortCut) {
  Owned<TzelShortCutItem> item = New<TzelShortCutItem>();
  item->SetName(vName);
  item->SetShortCut(vShortCut);
  TzelShortCutItem* view = item.get();
  Add(Owned<TKRNItem>(std::move(item)));
  return view;
}

TzelShortCutItem* TzelShortCutItems::Find(StringView vName) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (TzelShortCutItem* item = GetItem(i); SameText(item->Name(), vName)) return item;
  return nullptr;
}

TShortCut TzelShortCutItems::GetShortCut(StringView vName) const {
  const TzelShortCutItem* item = Find(vName);
  // TShortCut(0) stands for no shortcut, the same value a fresh item holds.
  return item != nullptr ? item->ShortCut() : TShortCut(0);
}

// Unlike ReplaceItem, this keeps the stored name's spelling and only changes the shortcut; an
// unknown name is added.
void TzelShortCutItems::SetShortCut(const String& vName, TShortCut Value) {
  if (TzelShortCutItem* item = Find(vName))
    item->SetShortCut(Value);
  else
    CreateShortCut(vName, Value);
}

void TzelShortCutItems::SetKRNString(StringView text) { ReplaceKRNItems(*this, text); }

void RegisterzelFavorites() {
  // These strings are the class and property names used in KRN text; Guid is not registered, so it
  // is never filed.
  RegisterClass<TzelFavoriteItem, TKRNItem>(u"TzelFavoriteItem")
      .Property(u"Caption", &TzelFavoriteItem::Caption, &TzelFavoriteItem::SetCaption)
      .Property(u"Data", &TzelFavoriteItem::Data, &TzelFavoriteItem::SetData)
      .Property(u"IsBook", &TzelFavoriteItem::IsBook, &TzelFavoriteItem::SetIsBook)
      .Property(u"Name", &TzelFavoriteItem::Name, &TzelFavoriteItem::SetName)
      .Property(u"Parent", &TzelFavoriteItem::Parent, &TzelFavoriteItem::SetParent);
  RegisterClass<TzelFavoriteItems, TKRNItems>(u"TzelFavoriteItems");
  RegisterClass<TzelShortCutItem, TKRNItem>(u"TzelShortCutItem")
      .Property(u"Name", &TzelShortCutItem::Name, &TzelShortCutItem::SetName)
      .Property(u"ShortCut", &TzelShortCutItem::ShortCut, &TzelShortCutItem::SetShortCut);
  RegisterClass<TzelShortCutItems, TKRNItems>(u"TzelShortCutItems");
}

}  // namespace vantrel
