/*
 * Keeps the process-wide registry of class and enumeration records and the property access built
 * on it. Static initialisers queue registration procedures with AddRegistration; RegisterAll runs
 * them stage by stage and then freezes the registry. Until the freeze, readers take a shared lock
 * and writers an exclusive one. After it the maps never change, are read without a lock, and
 * AddClass or RegisterEnumInfo raise. The Get…Prop and Set…Prop functions check a property's kind
 * and then go through its getter or setter, converting among typed values, the uniform TPropValue
 * and Variant. TPropertyWalk does the same for one instance against one class record, and uses the
 * typed accessors when a record has them.
 */
#include "platform/Rtti.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/Format.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

namespace rtti_detail {

// Four code units at a time. Setting bit 5 of every unit maps each ASCII capital to its small
// letter (and a few other units onto each other, which only costs a comparison): names that
// SameText finds equal hash equal.
uint64_t HashIgnoringCase(StringView name) {
  // Each unit gets bit 5 set, so case differences vanish before mixing; the tail uses a shorter
  // mask so the zero padding is not folded.
  constexpr uint64_t kFold = 0x0020002000200020ULL;
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  // Seeding with the length keeps names that differ only by trailing zero units apart.
  uint64_t hash = name.size() * kMul;
  const Char* p = name.data();
  size_t n = name.size();
  for (; n >= 4; p += 4, n -= 4) {
    uint64_t word;
    // Eight bytes are four UTF-16 code units, the same four the loop steps over.
    std::memcpy(&word, p, 8);
    hash = (hash ^ (word | kFold)) * kMul;
    hash ^= hash >> 29;
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n * sizeof(Char));
    // The mask keeps the fold bit only on the n real units. With n = 1 the shift is 48 and only
    // the lowest unit's bit 5 survives, so the zero-padded units stay zero.
    hash = (hash ^ (word | (kFold >> (16 * (4 - n))))) * kMul;
    hash ^= hash >> 29;
  }
  // Folding the high half in gives the low bits, which bucket indexes use, a share of the whole
  // mix.
  return hash ^ (hash >> 32);
}

}  // namespace rtti_detail

namespace {

// Records by the address of their type_info, built at the freeze: the look-up behind
// TObject::ClassInfo() without hashing the type's name. A type whose type_info lives at another
// address (or an unregistered type) falls back to the map by type.
class TTypeTable {
 public:
  // Open addressing with linear probing. Because the size is at least twice the number of types, a
  // free slot always remains, so both Build and Find stop.
  void Build(const std::unordered_map<std::type_index, TClassInfo*>& byType,
             const std::vector<const std::type_info*>& types) {
    // A power of two at least 16 and at least twice the count. For example, 20 types give a size
    // of 64 and a mask of 63.
    size_t size = 16;
    while (size < types.size() * 2) size *= 2;
    FSlots.assign(size, Slot{});
    FMask = size - 1;
    for (const std::type_info* t : types) {
      // Probing starts at the spread address and wraps through the mask until it finds an empty
      // slot. Each type_info address is placed once, because Types holds one entry per registered
      // class.
      for (size_t i = Spread(t) & FMask;; i = (i + 1) & FMask) {
        if (FSlots[i].Type == nullptr) {
          // at() cannot miss here, because every entry of Types was put into ByType under the same
          // lock.
          FSlots[i] = Slot{t, byType.at(std::type_index(*t))};
          break;
        }
      }
    }
  }
  // The record, or nullptr when this type_info is not in the table.
  const TClassInfo* Find(const std::type_info& type) const {
    // Before Build the table is empty, and every query falls back to the map.
    if (FSlots.empty()) return nullptr;
    for (size_t i = Spread(&type) & FMask;; i = (i + 1) & FMask) {
      const Slot& slot = FSlots[i];
      if (slot.Type == &type) return slot.Record;
      // An empty slot ends the probe chain: the address was never placed.
      if (slot.Type == nullptr) return nullptr;
    }
  }

 private:
  struct Slot {
    const std::type_info* Type = nullptr;
    const TClassInfo* Record = nullptr;
  };
  // The low three bits of a type_info address carry little, so they are dropped before
  // multiplying; the shift keeps the mixed middle bits.
  static size_t Spread(const void* p) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 3) * 0x9E3779B97F4A7C15ULL >> 16);
  }
  std::vector<Slot> FSlots;
  size_t FMask = 0;
};

// The process-wide registry. Records are created once and never move or die before the process
// ends. Until the freeze the maps are guarded by Lock; after it they never change again and are
// read without it (Frozen, set with release order, is read with acquire order first).
struct Registry {
  // Exclusive for registration and for the freeze, shared for lookups before the freeze.
  std::shared_mutex Lock;
  std::atomic<bool> Frozen{false};
  // unique_ptr keeps every record at one address while the vector grows, so the pointers held in
  // the maps and by callers stay valid.
  std::vector<std::unique_ptr<TClassInfo>> Classes;
  std::vector<const std::type_info*> Types;  // of Classes, in the same order
  std::unordered_map<std::type_index, TClassInfo*> ByType;
  rtti_detail::TNameIndex<TClassInfo> ByName;
  TTypeTable ByTypeAddress;  // built at the freeze
  std::vector<std::unique_ptr<TEnumInfo>> Enums;
  std::unordered_map<std::type_index, const TEnumInfo*> EnumsByType;
  // Set once by the constructor. GetPropValue and SetPropValue compare an enumeration's record
  // against it to treat the property as a bool.
  const TEnumInfo* Boolean = nullptr;

  Registry();
  // The acquire pairs with the release store in FreezeRegistry, so a reader that sees true also
  // sees the finished maps and the type table.
  bool IsFrozen() const { return Frozen.load(std::memory_order_acquire); }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // never freed: records outlive every user
  return *registry;
}

// A shared lock until the freeze, none after it.
class TReadLock {
 public:
  // Once the registry is frozen the lock is left unlocked. Nothing writes after the freeze, so
  // lookups avoid the shared mutex.
  explicit TReadLock(Registry& r) {
    if (!r.IsFrozen()) FLock = std::shared_lock<std::shared_mutex>(r.Lock);
  }

 private:
  std::shared_lock<std::shared_mutex> FLock;
};

[[noreturn]] void RaiseFrozen(StringView name) {
  // Called with the registry lock held by the caller; the exception releases it on the way out.
  throw EInvalidOperation(Format(msg::SRegistryFrozen, {name}));
}

}  // namespace

// TObject is the root of every parent chain. Its record has no parent, and its instance test
// accepts any object, so AddClass can name it as the parent of the first registered classes.
Registry::Registry() {
  auto root = RttiAccess::NewRecord(
      u"TObject", typeid(TObject), nullptr, []() -> Owned<TObject> { return New<TObject>(); },
      [](const TObject&) { return true; });
  ByType.emplace(typeid(TObject), root.get());
  ByName.Put(root->ClassName(), root.get());
  Types.push_back(&typeid(TObject));
  Classes.push_back(std::move(root));
  // Boolean lists False at ordinal 0 and True at ordinal 1, matching the 0 and 1 that ValueFor
  // stores for bool properties.
  Enums.push_back(std::make_unique<TEnumInfo>(u"Boolean", std::vector<String>{u"False", u"True"}));
  Boolean = Enums.back().get();
  EnumsByType.emplace(typeid(bool), Boolean);
}

// ---- enumerations --------------------------------------------------------------------------------

String TEnumInfo::NameOf(int64_t ordinal) const {
  // An ordinal outside the names, negative included, gives an empty string rather than raising.
  if (ordinal < 0 || ordinal >= Count()) return String();
  return FNames[static_cast<size_t>(ordinal)];
}

int32_t TEnumInfo::ValueOf(StringView name) const {
  for (size_t i = 0; i < FNames.size(); ++i) {
    // Names of another length cannot match (SameText compares UTF-16 code units, ASCII case ignored).
    if (FNames[i].size() == name.size() && SameText(FNames[i], name)) return static_cast<int32_t>(i);
  }
  // -1 means no name matched. When two names match, the first one wins.
  return -1;
}

// Only the ordinals that both the enumeration and the set cover are listed, joined by commas
// without spaces. With names A, B and C and bits 0 and 2 set, the result is "A,C", or "[A,C]" with
// brackets.
String SetToString(const TEnumInfo& info, const TOrdinalSet& set, bool brackets) {
  String text;
  for (int32_t i = 0; i < info.Count() && i < static_cast<int32_t>(set.size()); ++i) {
    if (!set.test(static_cast<size_t>(i))) continue;
    if (!text.empty()) text += u',';
    text += info.Names()[static_cast<size_t>(i)];
  }
  return brackets ? u"[" + text + u"]" : text;
}

TOrdinalSet StringToSet(const TEnumInfo& info, StringView text) {
  // At most one leading '[' and one trailing ']' are stripped, after the whole text is trimmed.
  String body = Trim(text);
  if (!body.empty() && body.front() == u'[') body.erase(0, 1);
  if (!body.empty() && body.back() == u']') body.pop_back();
  TOrdinalSet result;
  size_t start = 0;
  // Using "<=" lets the piece after the last comma be read. That last piece ends at size(), and
  // start then becomes size()+1, which ends the loop.
  while (start <= body.size()) {
    size_t comma = body.find(u',', start);
    if (comma == String::npos) comma = body.size();
    const String name = Trim(StringView(body).substr(start, comma - start));
    // Empty pieces are skipped, so "", "[]" and "A,,B" all parse. " [ A , C ] " gives bits 0 and 2
    // for names A, B and C.
    if (!name.empty()) {
      const int32_t ordinal = info.ValueOf(name);
      // One unknown name rejects the whole text; no partial set is returned.
      if (ordinal < 0) throw EConvertError(Format(msg::SUnknownSetElement, {name, info.Name()}));
      result.set(static_cast<size_t>(ordinal));
    }
    start = comma + 1;
  }
  return result;
}

const TEnumInfo* FindEnumInfo(std::type_index type) {
  Registry& r = TheRegistry();
  TReadLock lock(r);
  const auto it = r.EnumsByType.find(type);
  return it == r.EnumsByType.end() ? nullptr : it->second;
}

const TEnumInfo* RegisterEnumInfo(std::type_index type, StringView name, std::vector<String> names) {
  Registry& r = TheRegistry();
  // Takes the exclusive lock before the frozen check, so a freeze cannot slip in between the check
  // and the insertion.
  std::unique_lock lock(r.Lock);
  if (r.IsFrozen()) RaiseFrozen(name);
  const auto it = r.EnumsByType.find(type);
  if (it != r.EnumsByType.end()) {
    // Registering the same type again with the same name and names is allowed and answers the
    // first record; any difference raises.
    if (it->second->Name() != name || it->second->Names() != names) {
      throw EInvalidOperation(Format(msg::SEnumTaken, {name}));
    }
    return it->second;
  }
  r.Enums.push_back(std::make_unique<TEnumInfo>(String(name), std::move(names)));
  r.EnumsByType.emplace(type, r.Enums.back().get());
  return r.Enums.back().get();
}

const TEnumInfo* BooleanInfo() { return TheRegistry().Boolean; }

bool TIntIdentConverter::IntToIdent(int32_t value, String& ident) const {
  // Linear scan; the first entry with the value wins, and ident is left unchanged when none
  // matches.
  for (const auto& e : FMap) {
    if (e.Value == value) {
      ident = e.Name;
      return true;
    }
  }
  return false;
}

bool TIntIdentConverter::IdentToInt(StringView ident, int32_t& value) const {
  for (const auto& e : FMap) {
    // Identifiers are compared ignoring ASCII case; value is left unchanged when none matches.
    if (SameText(e.Name, ident)) {
      value = e.Value;
      return true;
    }
  }
  return false;
}

// ---- properties ----------------------------------------------------------------------------------

const TClassInfo* TPropInfo::PropClass() const { return FClassType ? ClassInfoOf(*FClassType) : nullptr; }

void TPropInfo::CheckInstance(const TObject& instance) const {
  if (!FOwner->IsInstance(&instance)) throw EInvalidCast(msg::SInvalidCast);
}

bool TPropInfo::IsStored(const TObject& instance) const {
  // A property without a stored-callback answers its constant, and the instance is not checked.
  if (!FStored) return FStoredConst;
  CheckInstance(instance);
  return FStored(instance);
}

TPropValue TPropInfo::Get(const TObject& instance) const {
  // A write-only property reads as monostate without checking the instance.
  if (!FGetter) return std::monostate{};
  CheckInstance(instance);
  return FGetter(instance);
}

void TPropInfo::Set(TObject& instance, const TPropValue& value) const {
  // The read-only check comes first, so it raises even for a foreign instance.
  if (!FSetter) throw EInvalidOperation(Format(msg::SPropertyReadOnly, {FName}));
  CheckInstance(instance);
  FSetter(instance, value);
}

void RttiAccess::BadValue() { throw EInvalidCast(msg::SInvalidCast); }
void RttiAccess::RangeError() { throw ERangeError(msg::SRangeError); }
void RttiAccess::EnumMissing(const TPropInfo& p) {
  throw EInvalidOperation(Format(msg::SEnumNotRegistered, {p.Name()}));
}

void RttiAccess::SetDefault(TPropInfo& p, int64_t value) {
  switch (p.FKind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    // Only these ordinal kinds accept an integer default; every other kind, tkInt64 included,
    // raises.
    case tkSet: p.FDefault = value; return;
    default: throw EInvalidOperation(Format(msg::SNoOrdinalDefault, {p.FName}));
  }
}

void RttiAccess::SetFloat(TPropInfo& p, TFloatType type, TDateKind date) {
  // Only a plain double property can be retyped. A property already marked currency or single is
  // refused, so the retyping can happen once.
  if (p.FKind != tkFloat || p.FFloatType == ftCurr || p.FFloatType == ftSingle) {
    throw EInvalidOperation(u"Property " + p.FName + u": not a double");
  }
  p.FFloatType = type;
  p.FDateKind = date;
}

void RttiAccess::SetStringKind(TPropInfo& p, TStringKind kind) {
  // Allowed only while the string kind is still the initial skUnicodeString, so the kind can be
  // set only once.
  if (p.FKind != tkString || p.FStringKind != skUnicodeString) {
    throw EInvalidOperation(u"Property " + p.FName + u": not a String");
  }
  p.FStringKind = kind;
}

namespace {

[[noreturn]] void WrongKind() { throw EInvalidCast(msg::SInvalidCast); }

bool IsOrdinalKind(TTypeKind k) {
  return k == tkInteger || k == tkInt64 || k == tkChar || k == tkWChar || k == tkEnumeration;
}

}  // namespace

int64_t GetOrdProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() == tkSet) {
    const TOrdinalSet bits = GetSetElements(instance, prop);
    // A set read as an ordinal must fit in 64 bits: any element at ordinal 64 or above raises.
    // Bits 0 and 3 give 9.
    if ((bits >> 64).any()) throw ERangeError(msg::SRangeError);
    return static_cast<int64_t>((bits & TOrdinalSet(~uint64_t(0))).to_ullong());
  }
  if (!IsOrdinalKind(prop.Kind())) WrongKind();
  return std::get<int64_t>(prop.Get(instance));
}

void SetOrdProp(TObject& instance, const TPropInfo& prop, int64_t value) {
  if (prop.Kind() == tkSet) {
    // The integer's bits become the elements. A negative value sets bit 63 through the unsigned
    // cast.
    SetSetElements(instance, prop, TOrdinalSet(static_cast<uint64_t>(value)));
    return;
  }
  if (!IsOrdinalKind(prop.Kind())) WrongKind();
  prop.Set(instance, value);
}

String GetEnumProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkEnumeration) WrongKind();
  // An ordinal outside the enumeration's names reads as an empty string.
  return prop.EnumType()->NameOf(GetOrdProp(instance, prop));
}

void SetEnumProp(TObject& instance, const TPropInfo& prop, StringView name) {
  if (prop.Kind() != tkEnumeration) WrongKind();
  const String trimmed = Trim(name);
  // The trimmed name must be one of the enumeration's names. Unlike SetPropValue, numeric text is
  // not accepted here.
  const int32_t ordinal = prop.EnumType()->ValueOf(trimmed);
  if (ordinal < 0) throw EConvertError(Format(msg::SUnknownEnumName, {trimmed, prop.EnumType()->Name()}));
  prop.Set(instance, int64_t(ordinal));
}

TOrdinalSet GetSetElements(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkSet) WrongKind();
  return std::get<TOrdinalSet>(prop.Get(instance));
}

void SetSetElements(TObject& instance, const TPropInfo& prop, const TOrdinalSet& elements) {
  if (prop.Kind() != tkSet) WrongKind();
  prop.Set(instance, elements);
}

String GetSetProp(const TObject& instance, const TPropInfo& prop, bool brackets) {
  return SetToString(*prop.EnumType(), GetSetElements(instance, prop), brackets);
}

void SetSetProp(TObject& instance, const TPropInfo& prop, StringView text) {
  if (prop.Kind() != tkSet) WrongKind();
  SetSetElements(instance, prop, StringToSet(*prop.EnumType(), text));
}

double GetFloatProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkFloat) WrongKind();
  const TPropValue v = prop.Get(instance);
  // A float property may hold a currency value; that value is widened to double.
  if (const auto* c = std::get_if<Currency>(&v)) return c->ToDouble();
  return std::get<double>(v);
}

void SetFloatProp(TObject& instance, const TPropInfo& prop, double value) {
  if (prop.Kind() != tkFloat) WrongKind();
  if (prop.FloatType() == ftCurr) {
    // A currency property is written as Currency, converted by the Variant rules.
    prop.Set(instance, Variant(value).AsCurrency());
  } else {
    prop.Set(instance, value);
  }
}

Currency GetCurrProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkFloat) WrongKind();
  const TPropValue v = prop.Get(instance);
  if (const auto* c = std::get_if<Currency>(&v)) return *c;
  // A double property is converted to Currency by the Variant rules.
  return Variant(std::get<double>(v)).AsCurrency();
}

void SetCurrProp(TObject& instance, const TPropInfo& prop, Currency value) {
  if (prop.Kind() != tkFloat) WrongKind();
  if (prop.FloatType() == ftCurr) {
    prop.Set(instance, value);
  } else {
    // A non-currency float property is written as the currency's double value.
    prop.Set(instance, value.ToDouble());
  }
}

String GetStrProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkString) WrongKind();
  return std::get<String>(prop.Get(instance));
}

void SetStrProp(TObject& instance, const TPropInfo& prop, const String& value) {
  if (prop.Kind() != tkString) WrongKind();
  prop.Set(instance, value);
}

Variant GetVariantProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkVariant) WrongKind();
  return std::get<Variant>(prop.Get(instance));
}

void SetVariantProp(TObject& instance, const TPropInfo& prop, const Variant& value) {
  if (prop.Kind() != tkVariant) WrongKind();
  prop.Set(instance, value);
}

TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkClass) WrongKind();
  return std::get<TObject*>(prop.Get(instance));
}

void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value) {
  if (prop.Kind() != tkClass) WrongKind();
  prop.Set(instance, value);
}

const void* GetInterfaceProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkInterface) WrongKind();
  return std::get<const void*>(prop.Get(instance));
}

namespace {

// GetPropValue's kinds: the value kinds; class, interface and event properties raise.
void CheckValueKind(const TPropInfo& prop) {
  // Checked before the getter runs, so class, interface and event properties raise without calling
  // it.
  switch (prop.Kind()) {
    case tkInteger:
    case tkInt64:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
    case tkFloat:
    case tkString:
    case tkVariant: return;
    default: WrongKind();
  }
}

// A value read through the property's getter as GetPropValue gives it (texts and variants move).
Variant VariantOf(const TPropInfo& prop, TPropValue&& raw) {
  switch (prop.Kind()) {
    case tkInteger: {
      const int64_t v = std::get<int64_t>(raw);
      // A tkInteger property is narrowed to 32 bits, as unsigned or signed by the property's flag.
      return prop.IsUnsigned() ? Variant(static_cast<uint32_t>(v)) : Variant(static_cast<int32_t>(v));
    }
    case tkInt64: {
      const int64_t v = std::get<int64_t>(raw);
      return prop.IsUnsigned() ? Variant(static_cast<uint64_t>(v)) : Variant(v);
    }
    case tkChar:
    // Character kinds become a one-unit string holding the stored code unit.
    case tkWChar: return Variant(String(1, static_cast<Char>(std::get<int64_t>(raw))));
    case tkEnumeration: {
      const int64_t v = std::get<int64_t>(raw);
      // Boolean properties become bool variants; any non-zero ordinal reads as true. Other
      // enumerations become their names, or an empty string when out of range.
      if (prop.EnumType() == BooleanInfo()) return Variant(v != 0);
      return Variant(prop.EnumType()->NameOf(v));
    }
    case tkSet: return Variant(SetToString(*prop.EnumType(), std::get<TOrdinalSet>(raw)));
    case tkFloat: {
      const Currency* c = std::get_if<Currency>(&raw);
      if (prop.FloatType() == ftCurr) {
        // A currency property stays a currency variant even when the getter hands back a double.
        return Variant(c ? *c : Variant(std::get<double>(raw)).AsCurrency());
      }
      const double d = c ? c->ToDouble() : std::get<double>(raw);
      // A date kind turns the double into a date variant, and the date kind takes precedence over
      // single precision.
      if (prop.DateKind() != dkNone) return Variant::FromDate(d);
      if (prop.FloatType() == ftSingle) return Variant(static_cast<float>(d));
      return Variant(d);
    }
    // The getter's text and variant are moved out of the temporary rather than copied.
    case tkString: return Variant(std::move(std::get<String>(raw)));
    case tkVariant: return std::move(std::get<Variant>(raw));
    default: WrongKind();
  }
}

// The uniform value SetPropValue writes, converted by the variant rules (names for enumerations
// and sets).
TPropValue ValueFor(const TPropInfo& prop, const Variant& value) {
  switch (prop.Kind()) {
    case tkInteger:
    case tkInt64:
      // Only an unsigned tkInt64 goes through AsUInt64, and its bits are kept in the int64. Every
      // other integer goes through AsInt64.
      return prop.IsUnsigned() && prop.Kind() == tkInt64 ? static_cast<int64_t>(value.AsUInt64())
                                                         : value.AsInt64();
    case tkChar:
    case tkWChar:
      if (VarIsStr(value)) {
        const String s = value.AsString();
        // A string assigns its first code unit, and an empty string assigns 0. Any other variant
        // is taken as a number.
        return int64_t(s.empty() ? 0 : s[0]);
      }
      return value.AsInt64();
    case tkEnumeration: {
      if (prop.EnumType() == BooleanInfo()) return int64_t(value.AsBoolean() ? 1 : 0);
      // A non-string variant is taken as the ordinal itself, without a range check here.
      if (!VarIsStr(value)) return value.AsInt64();
      const String text = value.AsString();
      const String trimmed = Trim(text);
      const int32_t ordinal = prop.EnumType()->ValueOf(trimmed);
      if (ordinal >= 0) return int64_t(ordinal);
      int64_t number = 0;
      // When no name matches, the untrimmed text is tried as a number, so "2" stores ordinal 2 for
      // an enumeration without a name "2". Only text that is neither a name nor a number raises.
      if (TryStrToInt64(text, number)) return number;
      throw EConvertError(Format(msg::SUnknownEnumName, {trimmed, prop.EnumType()->Name()}));
    }
    case tkSet:
      // A string variant is parsed as a name list; any other value supplies the element bits of a
      // 64-bit integer.
      if (VarIsStr(value)) return StringToSet(*prop.EnumType(), value.AsString());
      return TOrdinalSet(static_cast<uint64_t>(value.AsInt64()));
    case tkFloat:
      if (prop.FloatType() == ftCurr) return value.AsCurrency();
      return value.AsDouble();
    // Strings take the variant's text form through VarToStr, so numbers and dates are accepted as
    // well.
    case tkString: return VarToStr(value);
    case tkVariant: return value;
    default: WrongKind();
  }
}

}  // namespace

Variant GetPropValue(const TObject& instance, const TPropInfo& prop) {
  CheckValueKind(prop);
  // Kinds are checked before the getter runs; VariantOf then shapes the value.
  return VariantOf(prop, prop.Get(instance));
}

void SetPropValue(TObject& instance, const TPropInfo& prop, const Variant& value) {
  // There is no separate kind check: ValueFor raises for kinds it does not convert, and
  // TPropInfo::Set then checks whether the property is read-only and whether the instance belongs.
  prop.Set(instance, ValueFor(prop, value));
}

// ---- walking an object's properties --------------------------------------------------------------

TPropertyWalk::TPropertyWalk(const TObject& instance)
    : FInstance(&instance), FWritable(nullptr), FClass(instance.ClassInfo()) {}

// Walks over a mutable object can write; the const forms leave FWritable null, so every setter
// raises.
TPropertyWalk::TPropertyWalk(TObject& instance)
    : FInstance(&instance), FWritable(&instance), FClass(instance.ClassInfo()) {}

// An explicit class must accept the instance. The walk then lists that class's properties, which
// may be fewer than the object's own.
TPropertyWalk::TPropertyWalk(const TObject& instance, const TClassInfo& cls)
    : FInstance(&instance), FWritable(nullptr), FClass(&cls) {
  // The explicit class is checked once here; Get and Set below call the accessors without a
  // per-call IsInstance test.
  if (!cls.IsInstance(&instance)) throw EInvalidCast(msg::SInvalidCast);
}

TPropertyWalk::TPropertyWalk(TObject& instance, const TClassInfo& cls)
    : FInstance(&instance), FWritable(&instance), FClass(&cls) {
  if (!cls.IsInstance(&instance)) throw EInvalidCast(msg::SInvalidCast);
}

const std::vector<const TPropInfo*>& TPropertyWalk::Properties() const {
  static const auto& none = *new std::vector<const TPropInfo*>();  // leaked on purpose
  return FClass ? FClass->Properties() : none;
}

void TPropertyWalk::CheckInherited(const TPropInfo& prop) const {
  // A null class, or a property whose owner is not this class or one of its ancestors, raises
  // EInvalidCast.
  if (!FClass || !FClass->InheritsFrom(prop.Owner())) throw EInvalidCast(msg::SInvalidCast);
}

TObject& TPropertyWalk::Setter(const TPropInfo& prop) const {
  // The order is membership, then read-only, then writability, so each case raises its own error.
  CheckMember(prop);
  if (!prop.FSetter) throw EInvalidOperation(Format(msg::SPropertyReadOnly, {prop.Name()}));
  return Writable();
}

TObject& TPropertyWalk::Writable() const {
  if (!FWritable) throw EInvalidOperation(msg::SWalkOverConstObject);
  return *FWritable;
}

TPropValue TPropertyWalk::Get(const TPropInfo& prop) const {
  CheckMember(prop);
  // Goes straight to the getter instead of through TPropInfo::Get, skipping that method's per-call
  // instance test.
  if (!prop.FGetter) return std::monostate{};
  return prop.FGetter(*FInstance);
}

Variant TPropertyWalk::GetValue(const TPropInfo& prop) const {
  CheckValueKind(prop);
  return VariantOf(prop, Get(prop));
}

void TPropertyWalk::Set(const TPropInfo& prop, const TPropValue& value) const {
  // Setter has already raised when FSetter is null, so the call below always has a target.
  prop.FSetter(Setter(prop), value);
}

void TPropertyWalk::SetValue(const TPropInfo& prop, const Variant& value) const {
  Set(prop, ValueFor(prop, value));
}

// The typed forms fall back on the uniform value for a record made without typed accessors.
int64_t TPropertyWalk::GetOrd(const TPropInfo& prop) const {
  // The property's recorded access kind must match the typed call; a mismatch raises EInvalidCast
  // before the membership check.
  if (prop.FTypedAccess != taOrdinal) RttiAccess::BadValue();
  CheckMember(prop);
  if (prop.FGetOrd) return prop.FGetOrd(*FInstance);
  // A write-only property reads as 0, as the float form does below.
  if (!prop.FGetter) return 0;
  const TPropValue value = prop.FGetter(*FInstance);
  const int64_t* v = std::get_if<int64_t>(&value);
  // A uniform getter must hand back an int64; any other alternative raises.
  if (!v) RttiAccess::BadValue();
  return *v;
}

double TPropertyWalk::GetFloat(const TPropInfo& prop) const {
  if (prop.FTypedAccess != taFloat) RttiAccess::BadValue();
  CheckMember(prop);
  if (prop.FGetFloat) return prop.FGetFloat(*FInstance);
  if (!prop.FGetter) return 0;
  const TPropValue value = prop.FGetter(*FInstance);
  const double* v = std::get_if<double>(&value);
  if (!v) RttiAccess::BadValue();
  return *v;
}

// The reference answered points either to what the typed getter answers or to scratch, so scratch
// must outlive every use of the result.
const String& TPropertyWalk::GetStr(const TPropInfo& prop, String& scratch) const {
  if (prop.FTypedAccess != taString) RttiAccess::BadValue();
  CheckMember(prop);
  if (prop.FGetStr) return prop.FGetStr(*FInstance, scratch);
  scratch.clear();
  // With no getter, the answer is scratch, cleared to an empty string.
  if (!prop.FGetter) return scratch;
  TPropValue value = prop.FGetter(*FInstance);
  String* v = std::get_if<String>(&value);
  if (!v) RttiAccess::BadValue();
  // The getter's temporary string is moved into scratch so the returned reference stays valid
  // after this call.
  scratch = std::move(*v);
  return scratch;
}

void TPropertyWalk::SetOrd(const TPropInfo& prop, int64_t value) const {
  if (prop.FTypedAccess != taOrdinal) RttiAccess::BadValue();
  TObject& object = Setter(prop);
  // The typed setter is preferred; otherwise the value goes through the uniform setter as an int64
  // alternative.
  if (prop.FSetOrd)
    prop.FSetOrd(object, value);
  else
    prop.FSetter(object, value);
}

void TPropertyWalk::SetFloat(const TPropInfo& prop, double value) const {
  if (prop.FTypedAccess != taFloat) RttiAccess::BadValue();
  TObject& object = Setter(prop);
  if (prop.FSetFloat)
    prop.FSetFloat(object, value);
  else
    prop.FSetter(object, value);
}

void TPropertyWalk::SetStr(const TPropInfo& prop, String value) const {
  if (prop.FTypedAccess != taString) RttiAccess::BadValue();
  TObject& object = Setter(prop);
  // The string is moved into whichever setter takes it, typed or uniform.
  if (prop.FSetStr)
    prop.FSetStr(object, std::move(value));
  else
    prop.FSetter(object, TPropValue(std::move(value)));
}

// ---- classes -------------------------------------------------------------------------------------

bool TClassInfo::InheritsFrom(const TClassInfo* ancestor) const {
  // The walk includes the class itself, so a class inherits from itself; a null ancestor never
  // matches.
  for (const TClassInfo* c = this; c; c = c->FParent) {
    if (c == ancestor) return true;
  }
  return false;
}

Owned<TObject> TClassInfo::Create() const {
  // A class registered without a factory gives nullptr instead of raising.
  if (!FFactory) return nullptr;
  return FFactory();
}

const TPropInfo* TClassInfo::FindProperty(StringView name, bool ignoreCase) const {
  const TPropInfo* p = FPropIndex.Find(name);
  // The index finds names whatever their case; with ignoreCase false, a hit whose spelling differs
  // in case is refused.
  if (p && !ignoreCase && p->Name() != name) return nullptr;
  return p;
}

const TMethodInfo* TClassInfo::FindMethod(StringView name) const {
  // The own class is searched before each parent, so a method of the same name in a descendant
  // hides the inherited one.
  for (const TClassInfo* c = this; c; c = c->FParent) {
    for (const auto& m : c->FMethods) {
      if (SameText(m->Name(), name)) return m.get();
    }
  }
  return nullptr;
}

const TClassInfo* TClassInfo::ComponentDeclarer() const {
  for (const TClassInfo* c = this; c; c = c->FParent) {
    // The nearest class in the chain that supplies a component name answers every component
    // question, for itself and for its descendants.
    if (c->FComponentName) return c;
  }
  return nullptr;
}

bool TClassInfo::IsComponent() const { return ComponentDeclarer() != nullptr; }

String TClassInfo::ComponentName(const TObject& instance) const {
  const TClassInfo* c = ComponentDeclarer();
  return c ? c->FComponentName(instance) : String();
}

bool TClassInfo::IsSubComponent(const TObject& instance) const {
  const TClassInfo* c = ComponentDeclarer();
  // A declarer without a sub-component callback answers false.
  return c && c->FIsSubComponent && c->FIsSubComponent(instance);
}

void TClassInfo::GetChildren(TObject& instance, TObject* root, const TChildProc& proc) const {
  const TClassInfo* c = ComponentDeclarer();
  // Without a declarer or a children callback, proc is never called.
  if (c && c->FChildren) c->FChildren(instance, root, proc);
}

const TClassInfo* ClassInfoOf(std::type_index type) {
  Registry& r = TheRegistry();
  TReadLock lock(r);
  const auto it = r.ByType.find(type);
  return it == r.ByType.end() ? nullptr : it->second;
}

const TClassInfo* ClassInfoOf(const std::type_info& type) {
  Registry& r = TheRegistry();
  if (r.IsFrozen()) {
    // The address table exists only after the freeze. A miss there, such as a type_info at another
    // address for the same type, falls back to the lock-guarded map.
    if (const TClassInfo* c = r.ByTypeAddress.Find(type)) return c;
  }
  return ClassInfoOf(std::type_index(type));
}

const TClassInfo* FindClassInfo(StringView name) {
  Registry& r = TheRegistry();
  TReadLock lock(r);
  return r.ByName.Find(name);
}

Owned<TObject> CreateObjectByName(StringView name) {
  const TClassInfo* c = FindClassInfo(name);
  // Answers nullptr both for an unknown name and for a class without a factory.
  return c ? c->Create() : nullptr;
}

std::vector<const TClassInfo*> RegisteredClasses() {
  Registry& r = TheRegistry();
  TReadLock lock(r);
  std::vector<const TClassInfo*> list;
  // A copy in registration order, with TObject first, so the caller can iterate it without holding
  // the lock.
  for (const auto& c : r.Classes) list.push_back(c.get());
  return list;
}

// ---- registration ---------------------------------------------------------------------------------

std::unique_ptr<TClassInfo> RttiAccess::NewRecord(StringView name, std::type_index type,
                                                  const TClassInfo* parent, TObjectFactory factory,
                                                  std::function<bool(const TObject&)> isInstance) {
  std::unique_ptr<TClassInfo> record(new TClassInfo(type));
  record->FName = String(name);
  record->FParent = parent;
  record->FFactory = std::move(factory);
  record->FIsInstance = std::move(isInstance);
  if (parent) {
    // A new class starts with copies of its parent's property list and index, so inherited
    // properties are found without walking the parents.
    record->FAllProps = parent->FAllProps;
    record->FPropIndex = parent->FPropIndex;
  }
  return record;
}

TClassInfo* RttiAccess::AddClass(StringView name, const std::type_info& typeInfo,
                                 const std::type_info& parentInfo, TObjectFactory factory,
                                 std::function<bool(const TObject&)> isInstance) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.Lock);
  if (r.IsFrozen()) RaiseFrozen(name);
  const std::type_index type(typeInfo), parent(parentInfo);
  const auto byType = r.ByType.find(type);
  if (byType != r.ByType.end()) {
    // Registering the same type again under the same name answers nullptr; under another name it
    // raises.
    if (byType->second->FName != name) throw EInvalidOperation(Format(msg::SClassNameTaken, {name}));
    return nullptr;  // registered before: nothing to add
  }
  // A name already used by another type raises, so names map to exactly one type.
  if (r.ByName.Find(name)) throw EInvalidOperation(Format(msg::SClassNameTaken, {name}));
  const auto byParent = r.ByType.find(parent);
  // A parent must be registered before its descendants, so every chain ends at TObject.
  if (byParent == r.ByType.end()) throw EInvalidOperation(Format(msg::SParentNotRegistered, {name}));
  TClassInfo* parentRecord = byParent->second;
  auto record = NewRecord(name, type, parentRecord, std::move(factory), std::move(isInstance));
  // From here on the parent refuses new properties, because descendants already hold copies of its
  // property list.
  parentRecord->FHasDescendants = true;
  TClassInfo* result = record.get();
  r.Classes.push_back(std::move(record));
  // Types must stay parallel to Classes; FreezeRegistry builds the address table from it.
  r.Types.push_back(&typeInfo);
  r.ByType.emplace(type, result);
  r.ByName.Put(result->FName, result);
  return result;
}

TPropInfo& RttiAccess::AddProperty(TClassInfo& owner, StringView name) {
  // Properties added to a parent after a descendant has copied its list would never reach that
  // descendant, so such additions are refused.
  if (owner.FHasDescendants) throw EInvalidOperation(Format(msg::SClassHasDescendants, {owner.FName}));
  for (const auto& p : owner.FOwnProps) {
    // Duplicates are checked only among the class's own properties and ignore case. Redeclaring an
    // inherited name is allowed; Commit replaces it.
    if (SameText(p->FName, name)) throw EInvalidOperation(Format(msg::SPropertyTwice, {name, owner.FName}));
  }
  owner.FOwnProps.push_back(std::make_unique<TPropInfo>());
  TPropInfo& p = *owner.FOwnProps.back();
  p.FName = String(name);
  p.FOwner = &owner;
  // The new property is not visible to lookups until Commit indexes it.
  return p;
}

void RttiAccess::Commit(TClassInfo& owner, TPropInfo& prop) {
  // The index entry for the name now points at this class's property, shadowing an inherited one
  // of the same name.
  owner.FPropIndex.Put(prop.FName, &prop);
  // A property declared again keeps the inherited place.
  for (const TPropInfo*& slot : owner.FAllProps) {
    if (SameText(slot->FName, prop.FName)) {
      // The inherited slot is reused, so a redeclared property keeps its position in the walk
      // order.
      slot = &prop;
      return;
    }
  }
  owner.FAllProps.push_back(&prop);
}

TMethodInfo& RttiAccess::AddMethod(TClassInfo& owner, StringView name, std::any invoker) {
  for (const auto& m : owner.FMethods) {
    // Only this class's own methods are checked. A method of the same name in a parent is allowed,
    // and FindMethod finds the descendant's first.
    if (SameText(m->FName, name)) throw EInvalidOperation(Format(msg::SMethodTwice, {name, owner.FName}));
  }
  owner.FMethods.push_back(std::make_unique<TMethodInfo>());
  TMethodInfo& m = *owner.FMethods.back();
  m.FName = String(name);
  m.FOwner = &owner;
  m.FInvoker = std::move(invoker);
  return m;
}

// ---- start-up registration -----------------------------------------------------------------------

namespace {

struct Registrations {
  std::mutex Lock;
  std::vector<std::pair<TRegistrationStage, TRegistrationProc>> Procs;
  // Set once by RegisterAll; later registrations are refused.
  bool Ran = false;  // RegisterAll has taken the chain
  int32_t Late = 0;  // registrations refused since
};

Registrations& TheRegistrations() {
  // Never freed, so registrations from static initialisers that run before or after this file's
  // statics find it alive.
  static Registrations* chain = new Registrations();  // filled by static initialisers
  return *chain;
}

}  // namespace

// Raises nothing: it runs in static initialisers, also in a module loaded after start-up, where
// an exception cannot leave the loader.
bool AddRegistration(TRegistrationProc proc, TRegistrationStage stage) {
  Registrations& chain = TheRegistrations();
  std::lock_guard lock(chain.Lock);
  const auto same = [proc](const auto& entry) { return entry.second == proc; };
  // A procedure queued again keeps its first stage and counts as accepted.
  if (std::find_if(chain.Procs.begin(), chain.Procs.end(), same) != chain.Procs.end()) return true;
  if (chain.Ran) {
    // Procedures arriving after RegisterAll took the chain are counted, not run, so
    // LateRegistrations can report them.
    ++chain.Late;
    return false;
  }
  chain.Procs.emplace_back(stage, proc);
  return true;
}

int32_t LateRegistrations() {
  Registrations& chain = TheRegistrations();
  std::lock_guard lock(chain.Lock);
  return chain.Late;
}

void RegisterPlatform() {
  // TObject and Boolean are part of every registry; the platform's registered classes follow
  // here, each unit's Register...() in dependency order.
}

void RegisterAll(TRegistrationProc beforeFreeze) {
  // A second call after the freeze does nothing.
  if (RegistryFrozen()) return;
  std::vector<std::pair<TRegistrationStage, TRegistrationProc>> procs;
  {
    Registrations& chain = TheRegistrations();
    std::lock_guard lock(chain.Lock);
    // The chain is copied under its lock, and the procedures run after the lock is released. A
    // procedure that registers another one therefore does not deadlock on the non-recursive mutex;
    // the new one is refused and counted.
    procs = chain.Procs;
    chain.Ran = true;
  }
  RegisterPlatform();
  // Library procedures all run before program procedures; within a stage they run in the order
  // they were added.
  for (const TRegistrationStage stage : {rgLibrary, rgProgram}) {
    for (const auto& [procStage, proc] : procs) {
      if (procStage == stage) proc();
    }
  }
  // The hook is the last chance to register before AddClass and RegisterEnumInfo start raising.
  if (beforeFreeze != nullptr) beforeFreeze();
  FreezeRegistry();
}

void FreezeRegistry() {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.Lock);
  if (r.IsFrozen()) return;
  // Built under the exclusive lock, with the flag stored afterwards with release order, so a
  // reader sees the finished table before it sees the registry as frozen.
  r.ByTypeAddress.Build(r.ByType, r.Types);
  r.Frozen.store(true, std::memory_order_release);
}

bool RegistryFrozen() { return TheRegistry().IsFrozen(); }

}  // namespace vantrel
