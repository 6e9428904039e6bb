/*
 * Keeps a user's grants in a list with a case-folded index beside it and answers whether a right
 * is allowed. Names fold into keys of the same UTF-16 length, and TGrantsHashList maps each key to
 * one item while remembering the key each item was indexed under, so removal still works after a
 * rename. TBaseGrants feeds the index from its Added, Removing and Cleared overrides. Look-ups
 * fold the asked name into their own buffer, so they write nothing.
 */
#include "engine/zelMidware.h"

#include <unicode/uchar.h>

#include <atomic>
#include <iterator>
#include <memory>

#include "framework/zelKRN_registration.h"
#include "framework/zelLangs.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

TGrantItem::~TGrantItem() = default;

// Writes exactly name.size() units. The first loop lowercases the ASCII prefix: the unsigned c -
// 'A' is below 26 only for 'A'..'Z' ('P' gives 15 and becomes 'p'; '[' gives 26 and stays).
void FoldGrantKeyInto(StringView name, Char* out) {
  const size_t size = name.size();
  size_t ascii = 0;  // the ASCII run first, without branches on the letters
  for (; ascii < size && name[ascii] < 0x80; ++ascii) {
    const Char c = name[ascii];
    out[ascii] = static_cast<Char>(c + (static_cast<unsigned>(c - u'A') < 26u ? 32 : 0));
  }
  for (size_t i = ascii; i < size; ++i) {
    const Char c = name[i];
    if (c < 0x80) {
      out[i] = c >= u'A' && c <= u'Z' ? static_cast<Char>(c + 32) : c;
      continue;
    }
    // A high surrogate followed by a low one is decoded: 0xD801 0xDC00 gives 0x10000 + (1 << 10) +
    // 0 = 0x10400.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      const UChar32 cp = 0x10000 + ((static_cast<UChar32>(c) - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      const UChar32 folded = u_foldCase(cp, U_FOLD_CASE_DEFAULT);
      if (folded >= 0x10000) {  // simple folding keeps a supplementary letter supplementary
        // Re-encoding: a folded 0x10428 gives 0xD800 + 1 and 0xDC00 + 0x28.
        out[i] = static_cast<Char>(0xD800 + ((folded - 0x10000) >> 10));
        out[i + 1] = static_cast<Char>(0xDC00 + ((folded - 0x10000) & 0x3FF));
      } else {
        // Otherwise the pair is copied unchanged, so the key keeps the name's length.
        out[i] = c;
        out[i + 1] = name[i + 1];
      }
      ++i;
      continue;
    }
    const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    // Any other unit is folded; a fold that would leave the BMP keeps the unit, again preserving
    // the length.
    out[i] = folded < 0x10000 ? static_cast<Char>(folded) : c;
  }
}

String FoldGrantKey(StringView name) {
  String key(name.size(), u'\0');
  FoldGrantKeyInto(name, key.data());
  return key;
}

// ---- TGrantsHashList ----------------------------------------------------------------------------

void TGrantsHashList::AddItem(TGrantItem* vItem) {
  if (const auto held = FKeys.find(vItem); held != FKeys.end()) {  // added again: the old key goes
    FMap.erase(held->second);
    FKeys.erase(held);
  }
  String key = FoldGrantKey(vItem->Name());
  // slot refers into FMap, so the check and the store touch one entry. A displaced item loses its
  // FKeys entry, so Holds is false for it and its later removal leaves this key alone.
  TGrantItem*& slot = FMap[key];
  if (slot != nullptr) FKeys.erase(slot);  // an earlier item of that name leaves the index
  slot = vItem;
  FKeys[vItem] = std::move(key);
}

String TGrantsHashList::KeyOf(const TGrantItem* vItem) const {
  const auto it = FKeys.find(vItem);
  return it == FKeys.end() ? String() : it->second;
}

void TGrantsHashList::RemoveItem(TGrantItem* vItem, TGrantItem* fallback) {
  const auto held = FKeys.find(vItem);
  if (held == FKeys.end()) return;
  // The key is moved out before its FKeys entry is erased.
  const String key = std::move(held->second);
  FKeys.erase(held);
  if (fallback != nullptr) {
    // The fallback is registered under the same key, so Holds becomes true for it again.
    FMap[key] = fallback;
    FKeys[fallback] = key;
  } else {
    FMap.erase(key);
  }
}

namespace {

// The folded key of first (+ "." + second) in a buffer of its own: on the stack, on the heap when
// long. Whole() is the key; Second() the folded second part alone.
class TFoldedKey {
 public:
  // The dot is counted only for a non-empty second part: "Invoices" and "Print" give FFirst 8 and
  // FSize 8 + 1 + 5 = 14.
  TFoldedKey(StringView first, StringView second)
      : FFirst(first.size()), FSize(first.size() + (second.empty() ? 0 : 1 + second.size())) {
    if (FSize > std::size(FOnStack)) {
      // The heap array starts uninitialized; the folding fills every unit.
      FOnHeap = std::make_unique_for_overwrite<Char[]>(FSize);
      FKey = FOnHeap.get();
    }
    FoldGrantKeyInto(first, FKey);
    if (!second.empty()) {
      FKey[FFirst] = u'.';
      FoldGrantKeyInto(second, FKey + FFirst + 1);
    }
  }
  // A copy would keep FKey pointing at the source's stack buffer.
  TFoldedKey(const TFoldedKey&) = delete;
  TFoldedKey& operator=(const TFoldedKey&) = delete;
  StringView Whole() const { return StringView(FKey, FSize); }
  // For the example above: 5 units from index 9, "print".
  StringView Second() const {
    return FSize > FFirst ? StringView(FKey + FFirst + 1, FSize - FFirst - 1) : StringView();
  }

 private:
  Char FOnStack[128];
  std::unique_ptr<Char[]> FOnHeap;
  Char* FKey = FOnStack;
  size_t FFirst;
  size_t FSize;
};

}  // namespace

TGrantItem* TGrantsHashList::FindFolded(StringView first, StringView second) const {
  const TFoldedKey key(first, second);
  return FindKey(key.Whole());
}

TGrantItem* TGrantsHashList::Find(StringView vName) const { return FindFolded(vName, StringView()); }

TGrantItem* TGrantsHashList::FindSeedGrant(StringView vSeedName, StringView vPrivilege) const {
  // TFoldedKey adds a dot only before a non-empty second part, so "Invoices" plus its dot is
  // folded as one part and "invoices." is looked up.
  if (vPrivilege.empty()) return FindFolded(String(vSeedName) + u".", StringView());
  return FindFolded(vSeedName, vPrivilege);
}

TGrantSecurity TGrantsHashList::GetSecurity(StringView vName) const {
  const TGrantItem* item = Find(vName);
  return item != nullptr ? item->Security() : gsDeny;
}

void TGrantsHashList::SetSecurity(StringView vName, TGrantSecurity Value) {
  if (TGrantItem* item = Find(vName)) item->SetSecurity(Value);
}

// ---- TBaseGrants ----------------------------------------------------------------------------------

TBaseGrants::TBaseGrants(bool ownsObjects) : TKRNObjectList<TGrantItem>(ownsObjects) {}

TBaseGrants::~TBaseGrants() = default;

void TBaseGrants::Added(TGrantItem* item) {
  // Checked before AddItem replaces the earlier item's slot.
  if (const TGrantItem* earlier = FHash.Find(item->Name()); earlier != nullptr && earlier != item)
    FHasTwins = true;
  FHash.AddItem(item);
}

void TBaseGrants::Removing(TGrantItem* item) {
  // By the key it was indexed under: an item renamed since must not stay in the index.
  if (!FHash.Holds(item)) return;
  // An earlier item of the same name takes the index back (the last one added before it).
  const String key = FHash.KeyOf(item);
  TGrantItem* fallback = nullptr;
  if (FHasTwins) {  // only when names repeated
    // From the end of the list, comparing each other item's current folded name with the held key,
    // so the last match in list order becomes the fallback.
    for (TListIndex i = Count() - 1; i >= 0; --i) {
      TGrantItem* other = GetItem(i);
      if (other != item && FoldGrantKey(other->Name()) == key) {
        fallback = other;
        break;
      }
    }
  }
  FHash.RemoveItem(item, fallback);
}

void TBaseGrants::Cleared() {
  FHash.Clear();
  FHasTwins = false;
}

Owned<TGrantItem> TBaseGrants::DoCreateItem(StringView, StringView) { return New<TGrantItem>(); }

void TBaseGrants::Changed() {
  if (!FIsUpdating && FOnChanged) FOnChanged(this);
}

TGrantSecurity TBaseGrants::GetSecurity(StringView vName) {
  if (IsAdmin()) return gsAllow;
  return FHash.GetSecurity(vName);
}

void TBaseGrants::SetSecurity(const String& vName, TGrantSecurity Value) {
  // Find folds the name, so "print" updates an existing "Print" item and keeps its spelling.
  TGrantItem* item = Find(vName);
  if (item == nullptr) {
    Owned<TGrantItem> made = New<TGrantItem>();
    made->SetName(vName);
    item = made.get();
    Add(std::move(made));
  }
  item->SetSecurity(Value);
  Changed();
}

bool TBaseGrants::IsAllow(StringView vPrivilege) { return IsAdmin() || GetSecurity(vPrivilege) == gsAllow; }

bool TBaseGrants::IsAllow(StringView vSeedName, StringView vPrivilege) {
  if (IsAdmin()) return true;
  if (vPrivilege.empty()) {
    // With no privilege, the gate is the item named "" and the seed grant is vSeedName + ".".
    if (const TGrantItem* gate = Find(vPrivilege); gate != nullptr && gate->Security() != gsAllow)
      return false;
    const TGrantItem* grant = FHash.FindSeedGrant(vSeedName, vPrivilege);
    return grant != nullptr && grant->Security() == gsAllow;
  }
  // The privilege is folded once: the gate's key is the tail of the seed grant's.
  const TFoldedKey key(vSeedName, vPrivilege);
  // gsNone blocks as well as gsDeny: with "Print" at gsNone and "Invoices.Print" at gsAllow the
  // answer is false. Without a "Print" item only the seed grant counts, and a missing one denies.
  if (const TGrantItem* gate = FHash.FindKey(key.Second()); gate != nullptr && gate->Security() != gsAllow)
    return false;
  const TGrantItem* grant = FHash.FindKey(key.Whole());
  return grant != nullptr && grant->Security() == gsAllow;
}

bool TBaseGrants::IsAllowFeatures(const TByteSet& vFeatures) {
  bool result = false;
  DoIsAllowFeatures(vFeatures, result);
  return result;
}

Owned<TBaseGrants> TBaseGrants::Enum(StringView vStart) {
  // Made with ownsObjects false, so freeing it does not free the items of this list.
  Owned<TBaseGrants> result = New<TBaseGrants>(false);
  if (IsAdmin()) return result;
  for (TGrantItem* item : *this) {
    if (StartsStr(vStart, item->Name())) result->Adopt(item);
  }
  return result;
}

String TBaseGrants::EnumText(StringView vStart) { return Enum(vStart)->AsString(); }

Owned<TJSONArray> TBaseGrants::AsJson() const {
  Owned<TJSONArray> array = New<TJSONArray>();
  for (const TGrantItem* item : *this) {
    // Denied seed grants (names with a dot) are skipped; a denied plain privilege is written.
    if (item->Security() == gsDeny && item->Name().find(u'.') != String::npos) continue;
    Owned<TJSONObject> object = New<TJSONObject>();
    if (!item->Name().empty()) object->AddPair(u"Name", item->Name());
    object->AddPair(u"Security", static_cast<int32_t>(item->Security()));
    array->Add(std::move(object));
  }
  return array;
}

String TBaseGrants::JsonStr() const {
  const Owned<TJSONArray> array = AsJson();
  return array->Count() == 0 ? String() : array->ToJSON();
}

void TBaseGrants::SetJsonStr(StringView value) {
  // Each element goes through SetSecurity, firing Changed per element unless inside BeginUpdate; a
  // repeated name overwrites the earlier value.
  Clear();
  const Owned<TJSONValue> parsed = TJSONValue::ParseJSONValue(value, false);
  const auto* array = dynamic_cast<const TJSONArray*>(parsed.get());
  if (array == nullptr) return;
  for (int32_t i = 0; i < array->Count(); ++i) {
    const auto* element = dynamic_cast<const TJSONObject*>(array->Items(i));
    if (element == nullptr) continue;
    String name;
    if (!element->TryGetValue(u"Name", name)) name.clear();
    int32_t security = 0;
    if (!element->TryGetValue(u"Security", security) || security < gsDeny || security > gsAllow)
      security = gsDeny;
    SetSecurity(name, static_cast<TGrantSecurity>(security));
  }
}

void CheckKRNText(StringView text) {
  int64_t depth = 0;
  bool quoted = false;
  bool opened = false;
  bool closed = false;
  size_t nameChars = 0;
  // Example: "Items { A = 'x}' }" counts 5 name characters, opens at '{', ignores the quoted brace
  // and closes at the last '}'. "{ }" fails for want of a name, and "A { } B" fails at B.
  for (const Char c : text) {
    if (closed) {
      if (c > u' ') throw EzelException(msg::SzelIncompleteKRNText);
      continue;
    }
    // Quoting toggles everywhere, so a doubled apostrophe inside a quoted text toggles twice and
    // leaves the state as it was.
    if (c == u'\'') {
      quoted = !quoted;
    } else if (!quoted && c == u'{') {
      if (!opened && nameChars == 0) throw EzelException(msg::SzelIncompleteKRNText);
      opened = true;
      ++depth;
    } else if (!quoted && c == u'}') {
      if (--depth < 0) throw EzelException(msg::SzelIncompleteKRNText);
      closed = depth == 0;
    } else if (!opened && c > u' ') {
      if (c == u';' || c == u'=') throw EzelException(msg::SzelIncompleteKRNText);
      ++nameChars;
    }
  }
  if (!closed) throw EzelException(msg::SzelIncompleteKRNText);
}

void TBaseGrants::SetKRNText(StringView text) {
  Owned<TBaseGrants> read = New<TBaseGrants>();
  // Empty text skips the check and reads nothing, so the list is just cleared.
  if (!text.empty()) {
    CheckKRNText(text);
    const Owned<TStream> stream = NewTextStream(text);
    krn_detail::LoadKRN(*read, *stream);
  }
  Clear();
  while (read->Count() > 0) Add(read->Extract(read->GetItem(0)));
}

String GrantTitle(const String& Name) {
  const String key = u"grants->" + Name;
  TzelTranslator* translator = GetTranslator();
  if (translator == nullptr) return Name;  // no translation without a translator
  // An empty result means no translation: the key is collected and the name returned.
  String title = translator->Translate(key, StringView());
  if (!title.empty()) return title;
  translator->CollectText(key);
  return Name;
}

namespace {
// constinit makes the pointer null before any dynamic initialization. The release store and
// acquire load make a list built before SetUserGrants visible to threads that then call
// UserGrants.
constinit std::atomic<TBaseGrants*> gUserGrants{nullptr};
}  // namespace

void SetUserGrants(TBaseGrants* grants) { gUserGrants.store(grants, std::memory_order_release); }
TBaseGrants* UserGrants() { return gUserGrants.load(std::memory_order_acquire); }

void RegisterzelMidware() {
  RegisterEnum<TGrantSecurity>(u"TGrantSecurity", {u"gsDeny", u"gsNone", u"gsAllow"});
  RegisterClass<TGrantItem, TzelObject>(u"TGrantItem")
      .Property(u"Name", &TGrantItem::Name, &TGrantItem::SetName)
      .Property(u"Security", &TGrantItem::Security, &TGrantItem::SetSecurity);
  RegisterKRNObjectList<TGrantItem>(u"TGrantItems");
  RegisterClass<TBaseGrants, TKRNObjectList<TGrantItem>>(u"TBaseGrants");
}

}  // namespace vantrel
