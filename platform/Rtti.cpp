#include "platform/Rtti.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/Format.h"

namespace vantrel {

namespace {

// The process-wide registry. Records are created once and never move or die before the process
// ends; the maps are guarded so that look-ups may run while a later module registers.
struct Registry {
  std::shared_mutex Lock;
  std::vector<std::unique_ptr<TClassInfo>> Classes;
  std::unordered_map<std::type_index, TClassInfo*> ByType;
  std::unordered_map<String, TClassInfo*> ByName;  // upper-cased name
  std::vector<std::unique_ptr<TEnumInfo>> Enums;
  std::unordered_map<std::type_index, const TEnumInfo*> EnumsByType;
  const TEnumInfo* Boolean = nullptr;

  Registry();
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // never freed: records outlive every user
  return *registry;
}

}  // namespace

Registry::Registry() {
  auto root = RttiAccess::NewRecord(u"TObject", typeid(TObject), nullptr,
                                    []() -> Owned<TObject> { return New<TObject>(); },
                                    [](const TObject&) { return true; });
  ByType.emplace(typeid(TObject), root.get());
  ByName.emplace(u"TOBJECT", root.get());
  Classes.push_back(std::move(root));
  Enums.push_back(std::make_unique<TEnumInfo>(u"Boolean", std::vector<String>{u"False", u"True"}));
  Boolean = Enums.back().get();
  EnumsByType.emplace(typeid(bool), Boolean);
}

// ---- enumerations --------------------------------------------------------------------------------

String TEnumInfo::NameOf(int64_t ordinal) const {
  if (ordinal < 0 || ordinal >= Count()) return String();
  return FNames[static_cast<size_t>(ordinal)];
}

int32_t TEnumInfo::ValueOf(StringView name) const {
  for (size_t i = 0; i < FNames.size(); ++i) {
    if (SameText(FNames[i], name)) return static_cast<int32_t>(i);
  }
  return -1;
}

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
  String body = Trim(text);
  if (!body.empty() && body.front() == u'[') body.erase(0, 1);
  if (!body.empty() && body.back() == u']') body.pop_back();
  TOrdinalSet result;
  size_t start = 0;
  while (start <= body.size()) {
    size_t comma = body.find(u',', start);
    if (comma == String::npos) comma = body.size();
    const String name = Trim(StringView(body).substr(start, comma - start));
    if (!name.empty()) {
      const int32_t ordinal = info.ValueOf(name);
      if (ordinal < 0) throw EConvertError(Format(msg::SUnknownSetElement, {name, info.Name()}));
      result.set(static_cast<size_t>(ordinal));
    }
    start = comma + 1;
  }
  return result;
}

const TEnumInfo* FindEnumInfo(std::type_index type) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.Lock);
  const auto it = r.EnumsByType.find(type);
  return it == r.EnumsByType.end() ? nullptr : it->second;
}

const TEnumInfo* RegisterEnumInfo(std::type_index type, StringView name, std::vector<String> names) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.Lock);
  const auto it = r.EnumsByType.find(type);
  if (it != r.EnumsByType.end()) {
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
    if (SameText(e.Name, ident)) {
      value = e.Value;
      return true;
    }
  }
  return false;
}

// ---- properties ----------------------------------------------------------------------------------

const TClassInfo* TPropInfo::PropClass() const {
  return FClassType ? ClassInfoOf(*FClassType) : nullptr;
}

bool TPropInfo::IsStored(const TObject& instance) const {
  if (FStored) return FStored(instance);
  return FStoredConst;
}

TPropValue TPropInfo::Get(const TObject& instance) const {
  if (!FGetter) return std::monostate{};
  return FGetter(instance);
}

void TPropInfo::Set(TObject& instance, const TPropValue& value) const {
  if (!FSetter) throw EInvalidOperation(Format(msg::SPropertyReadOnly, {FName}));
  FSetter(instance, value);
}

void RttiAccess::BadValue() { throw EInvalidCast(msg::SInvalidCast); }
void RttiAccess::RangeError() { throw ERangeError(msg::SRangeError); }
void RttiAccess::EnumMissing(const TPropInfo& p) {
  throw EInvalidOperation(Format(msg::SEnumNotRegistered, {p.Name()}));
}

void RttiAccess::SetDefault(TPropInfo& p, int64_t value) {
  switch (p.FKind) {
    case tkInteger: case tkChar: case tkWChar: case tkEnumeration: case tkSet:
      p.FDefault = value;
      return;
    default:
      throw EInvalidOperation(Format(msg::SNoOrdinalDefault, {p.FName}));
  }
}

void RttiAccess::SetFloat(TPropInfo& p, TFloatType type, TDateKind date) {
  if (p.FKind != tkFloat || p.FFloatType == ftCurr || p.FFloatType == ftSingle) {
    throw EInvalidOperation(u"Property " + p.FName + u": not a double");
  }
  p.FFloatType = type;
  p.FDateKind = date;
}

void RttiAccess::SetStringKind(TPropInfo& p, TStringKind kind) {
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
    if ((bits >> 64).any()) throw ERangeError(msg::SRangeError);
    return static_cast<int64_t>((bits & TOrdinalSet(~uint64_t(0))).to_ullong());
  }
  if (!IsOrdinalKind(prop.Kind())) WrongKind();
  return std::get<int64_t>(prop.Get(instance));
}

void SetOrdProp(TObject& instance, const TPropInfo& prop, int64_t value) {
  if (prop.Kind() == tkSet) {
    SetSetElements(instance, prop, TOrdinalSet(static_cast<uint64_t>(value)));
    return;
  }
  if (!IsOrdinalKind(prop.Kind())) WrongKind();
  prop.Set(instance, value);
}

String GetEnumProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkEnumeration) WrongKind();
  return prop.EnumType()->NameOf(GetOrdProp(instance, prop));
}

void SetEnumProp(TObject& instance, const TPropInfo& prop, StringView name) {
  if (prop.Kind() != tkEnumeration) WrongKind();
  const String trimmed = Trim(name);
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
  if (const auto* c = std::get_if<Currency>(&v)) return c->ToDouble();
  return std::get<double>(v);
}

void SetFloatProp(TObject& instance, const TPropInfo& prop, double value) {
  if (prop.Kind() != tkFloat) WrongKind();
  if (prop.FloatType() == ftCurr) {
    prop.Set(instance, Variant(value).AsCurrency());
  } else {
    prop.Set(instance, value);
  }
}

Currency GetCurrProp(const TObject& instance, const TPropInfo& prop) {
  if (prop.Kind() != tkFloat) WrongKind();
  const TPropValue v = prop.Get(instance);
  if (const auto* c = std::get_if<Currency>(&v)) return *c;
  return Variant(std::get<double>(v)).AsCurrency();
}

void SetCurrProp(TObject& instance, const TPropInfo& prop, Currency value) {
  if (prop.Kind() != tkFloat) WrongKind();
  if (prop.FloatType() == ftCurr) {
    prop.Set(instance, value);
  } else {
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

Variant GetPropValue(const TObject& instance, const TPropInfo& prop) {
  switch (prop.Kind()) {
    case tkInteger: {
      const int64_t v = GetOrdProp(instance, prop);
      return prop.IsUnsigned() ? Variant(static_cast<uint32_t>(v)) : Variant(static_cast<int32_t>(v));
    }
    case tkInt64: {
      const int64_t v = GetOrdProp(instance, prop);
      return prop.IsUnsigned() ? Variant(static_cast<uint64_t>(v)) : Variant(v);
    }
    case tkChar:
    case tkWChar:
      return Variant(String(1, static_cast<Char>(GetOrdProp(instance, prop))));
    case tkEnumeration:
      if (prop.EnumType() == BooleanInfo()) return Variant(GetOrdProp(instance, prop) != 0);
      return Variant(GetEnumProp(instance, prop));
    case tkSet:
      return Variant(GetSetProp(instance, prop));
    case tkFloat: {
      if (prop.FloatType() == ftCurr) return Variant(GetCurrProp(instance, prop));
      const double d = GetFloatProp(instance, prop);
      if (prop.DateKind() != dkNone) return Variant::FromDate(d);
      if (prop.FloatType() == ftSingle) return Variant(static_cast<float>(d));
      return Variant(d);
    }
    case tkString:
      return Variant(GetStrProp(instance, prop));
    case tkVariant:
      return GetVariantProp(instance, prop);
    default:
      WrongKind();
  }
}

void SetPropValue(TObject& instance, const TPropInfo& prop, const Variant& value) {
  switch (prop.Kind()) {
    case tkInteger:
    case tkInt64:
      SetOrdProp(instance, prop,
                 prop.IsUnsigned() && prop.Kind() == tkInt64 ? static_cast<int64_t>(value.AsUInt64())
                                                             : value.AsInt64());
      return;
    case tkChar:
    case tkWChar:
      if (VarIsStr(value)) {
        const String s = value.AsString();
        SetOrdProp(instance, prop, s.empty() ? 0 : s[0]);
      } else {
        SetOrdProp(instance, prop, value.AsInt64());
      }
      return;
    case tkEnumeration:
      if (prop.EnumType() == BooleanInfo()) {
        SetOrdProp(instance, prop, value.AsBoolean() ? 1 : 0);
      } else if (VarIsStr(value)) {
        int64_t ordinal = 0;
        if (prop.EnumType()->ValueOf(Trim(value.AsString())) < 0 && TryStrToInt64(value.AsString(), ordinal)) {
          SetOrdProp(instance, prop, ordinal);
        } else {
          SetEnumProp(instance, prop, value.AsString());
        }
      } else {
        SetOrdProp(instance, prop, value.AsInt64());
      }
      return;
    case tkSet:
      if (VarIsStr(value)) SetSetProp(instance, prop, value.AsString());
      else SetOrdProp(instance, prop, value.AsInt64());
      return;
    case tkFloat:
      if (prop.FloatType() == ftCurr) SetCurrProp(instance, prop, value.AsCurrency());
      else SetFloatProp(instance, prop, value.AsDouble());
      return;
    case tkString:
      SetStrProp(instance, prop, VarToStr(value));
      return;
    case tkVariant:
      SetVariantProp(instance, prop, value);
      return;
    default:
      WrongKind();
  }
}

// ---- classes -------------------------------------------------------------------------------------

bool TClassInfo::InheritsFrom(const TClassInfo* ancestor) const {
  for (const TClassInfo* c = this; c; c = c->FParent) {
    if (c == ancestor) return true;
  }
  return false;
}

Owned<TObject> TClassInfo::Create() const {
  if (!FFactory) return nullptr;
  return FFactory();
}

const TPropInfo* TClassInfo::FindProperty(StringView name, bool ignoreCase) const {
  for (const TPropInfo* p : FAllProps) {
    if (ignoreCase ? SameText(p->Name(), name) : p->Name() == name) return p;
  }
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(StringView name) const {
  for (const TClassInfo* c = this; c; c = c->FParent) {
    for (const auto& m : c->FMethods) {
      if (SameText(m->Name(), name)) return m.get();
    }
  }
  return nullptr;
}

const TClassInfo* TClassInfo::ComponentDeclarer() const {
  for (const TClassInfo* c = this; c; c = c->FParent) {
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
  return c && c->FIsSubComponent && c->FIsSubComponent(instance);
}

void TClassInfo::GetChildren(TObject& instance, TObject* root, const TChildProc& proc) const {
  const TClassInfo* c = ComponentDeclarer();
  if (c && c->FChildren) c->FChildren(instance, root, proc);
}

const TClassInfo* ClassInfoOf(std::type_index type) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.Lock);
  const auto it = r.ByType.find(type);
  return it == r.ByType.end() ? nullptr : it->second;
}

const TClassInfo* FindClassInfo(StringView name) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.Lock);
  const auto it = r.ByName.find(UpperCase(name));
  return it == r.ByName.end() ? nullptr : it->second;
}

Owned<TObject> CreateObjectByName(StringView name) {
  const TClassInfo* c = FindClassInfo(name);
  return c ? c->Create() : nullptr;
}

std::vector<const TClassInfo*> RegisteredClasses() {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.Lock);
  std::vector<const TClassInfo*> list;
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
  if (parent) record->FAllProps = parent->FAllProps;
  return record;
}

TClassInfo* RttiAccess::AddClass(StringView name, std::type_index type, std::type_index parent,
                                 TObjectFactory factory, std::function<bool(const TObject&)> isInstance) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.Lock);
  const String key = UpperCase(name);
  const auto byType = r.ByType.find(type);
  if (byType != r.ByType.end()) {
    if (byType->second->FName != name) throw EInvalidOperation(Format(msg::SClassNameTaken, {name}));
    return nullptr;  // registered before: nothing to add
  }
  if (r.ByName.count(key)) throw EInvalidOperation(Format(msg::SClassNameTaken, {name}));
  const auto byParent = r.ByType.find(parent);
  if (byParent == r.ByType.end()) throw EInvalidOperation(Format(msg::SParentNotRegistered, {name}));
  TClassInfo* parentRecord = byParent->second;
  auto record = NewRecord(name, type, parentRecord, std::move(factory), std::move(isInstance));
  parentRecord->FHasDescendants = true;
  TClassInfo* result = record.get();
  r.Classes.push_back(std::move(record));
  r.ByType.emplace(type, result);
  r.ByName.emplace(key, result);
  return result;
}

TPropInfo& RttiAccess::AddProperty(TClassInfo& owner, StringView name) {
  if (owner.FHasDescendants) throw EInvalidOperation(Format(msg::SClassHasDescendants, {owner.FName}));
  for (const auto& p : owner.FOwnProps) {
    if (SameText(p->FName, name)) throw EInvalidOperation(Format(msg::SPropertyTwice, {name, owner.FName}));
  }
  owner.FOwnProps.push_back(std::make_unique<TPropInfo>());
  TPropInfo& p = *owner.FOwnProps.back();
  p.FName = String(name);
  p.FOwner = &owner;
  return p;
}

void RttiAccess::Commit(TClassInfo& owner, TPropInfo& prop) {
  // A property declared again keeps the inherited place.
  for (const TPropInfo*& slot : owner.FAllProps) {
    if (SameText(slot->FName, prop.FName)) {
      slot = &prop;
      return;
    }
  }
  owner.FAllProps.push_back(&prop);
}

TMethodInfo& RttiAccess::AddMethod(TClassInfo& owner, StringView name, std::any invoker) {
  for (const auto& m : owner.FMethods) {
    if (SameText(m->FName, name)) throw EInvalidOperation(Format(msg::SMethodTwice, {name, owner.FName}));
  }
  owner.FMethods.push_back(std::make_unique<TMethodInfo>());
  TMethodInfo& m = *owner.FMethods.back();
  m.FName = String(name);
  m.FOwner = &owner;
  m.FInvoker = std::move(invoker);
  return m;
}

}  // namespace vantrel
