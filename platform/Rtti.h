// Run-time type information: class records, the class registry, published properties, enumeration
// records and per-class tables of methods callable by name.
//
// Every class that is streamed, created by name or walked by its published properties registers
// itself explicitly, next to the class, from one Register...() function of its module (the
// builder, RegisterClass, is in platform/RttiBuilder.h, which only registering sources include):
//
//   void RegisterWidgets() {
//     RegisterEnum<TShape>(u"TShape", {u"shRound", u"shSquare"});
//     RegisterClass<TWidget>(u"TWidget")                      // parent TObject
//         .Property(u"Count", &TWidget::Count, &TWidget::SetCount).Default(0)
//         .Property(u"Title", &TWidget::Title, &TWidget::SetTitle)
//         .Property(u"Stamp", &TWidget::Stamp, &TWidget::SetStamp).DateTime()
//         .Property(u"Shape", &TWidget::Shape, &TWidget::SetShape).Default(shRound)
//         .Method(u"Refresh", &TWidget::Refresh);
//     RegisterClass<TBigWidget, TWidget>(u"TBigWidget")      // parent registered first
//         .Property(u"Size", &TBigWidget::Size, &TBigWidget::SetSize);
//   }
//
// A property's kind follows from the getter's C++ type: bool and registered enumerations are
// enumerations, integers up to 32 bits tkInteger, 64-bit integers tkInt64, Char tkWChar, char
// tkChar, float/double/Currency tkFloat (dates are doubles: tag them with Date()/Time()/DateTime()),
// String/AnsiString tkString, Variant tkVariant, TSet<E> tkSet, pointers to TObject classes tkClass,
// Ref<I> and pointers to other (abstract) classes tkInterface, std::function events tkMethod.
// Getters and setters are member functions, data members (`&T::FName`) or callables taking the
// object. The modifiers after a Property apply to it.
//
// Registration runs at start-up only, and in one place. Each library has one Register<Folder>()
// (RegisterPlatform(), RegisterBase(), ...) that calls the one of the library below it and then its
// units' Register...() functions in dependency order; a library's registration header adds it to
// the start-up chain (AddRegistration) for every program that includes the header, and so do test
// files for their fixture classes. Every program's main, and the global environment of every test
// executable, calls RegisterAll() once before other threads start: it runs the chain and freezes
// the registry. From then on look-ups take no lock and any further registration raises
// EInvalidOperation, so a class registered late cannot go unnoticed (a late AddRegistration, from a
// static initialiser, only counts: see LateRegistrations). Before the freeze,
// registering a class a second time is a no-op, so a Register...() function may run more than
// once. Records live until the process ends.
//
// Property access checks that the object is of the property's class (EInvalidCast otherwise) on
// every call through TPropInfo and the Get.../Set...Prop functions; a TPropertyWalk checks the
// object's class once and then reads and writes every property without a further check.
#pragma once

#include <any>
#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <variant>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/RefCounted.h"
#include "platform/Sets.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SUnknownEnumName = u"'%s' is not a value of %s";
inline constexpr const char16_t* SUnknownSetElement = u"'%s' is not an element of %s";
inline constexpr const char16_t* SPropertyReadOnly = u"Property %s is read-only";
inline constexpr const char16_t* SClassNameTaken = u"A class named %s is already registered";
inline constexpr const char16_t* SEnumTaken = u"Enumeration %s is already registered with other names";
inline constexpr const char16_t* SParentNotRegistered = u"The parent class of %s is not registered";
inline constexpr const char16_t* SEnumNotRegistered = u"The enumeration of property %s is not registered";
inline constexpr const char16_t* SPropertyTwice = u"Property %s is declared twice in %s";
inline constexpr const char16_t* SMethodTwice = u"Method %s is declared twice in %s";
inline constexpr const char16_t* SClassHasDescendants = u"Class %s already has registered descendants";
inline constexpr const char16_t* SNoOrdinalDefault = u"Property %s: only ordinal properties take a default";
inline constexpr const char16_t* SWalkOverConstObject =
    u"Cannot write a property through a walk over a constant object";
inline constexpr const char16_t* SRegistryFrozen =
    u"Cannot register %s: the class registry is frozen after start-up";
}  // namespace msg

enum TTypeKind {
  tkUnknown,
  tkInteger,
  tkInt64,
  tkChar,
  tkWChar,
  tkEnumeration,
  tkSet,
  tkFloat,
  tkString,
  tkVariant,
  tkClass,
  tkInterface,
  tkMethod
};
enum TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };
enum TDateKind { dkNone, dkDate, dkTime, dkDateTime };
enum TStringKind { skShortString, skAnsiString, skUnicodeString, skWideString };

class TClassInfo;
class TPropInfo;
class TPropertyWalk;

namespace rtti_detail {

// A hash of the name in which the ASCII letters of either case count alike: names that SameText
// finds equal hash equal.
uint64_t HashIgnoringCase(StringView name);

// Records by name, ASCII letter case ignored (the case rule of SameText): open addressing over the
// hashes of the case-folded names. Filled while registering and read without a lock afterwards.
// The names are views of strings that the records own and that never move.
template <class R>
class TNameIndex {
 public:
  R* Find(StringView name) const {
    if (FSlots.empty()) return nullptr;
    const uint64_t hash = HashIgnoringCase(name);
    for (size_t i = hash & FMask;; i = (i + 1) & FMask) {
      const Slot& slot = FSlots[i];
      if (slot.Record == nullptr) return nullptr;
      if (slot.Hash == hash && SameText(slot.Name, name)) return slot.Record;
    }
  }
  // Adds the record, or replaces the one under the same name.
  void Put(StringView name, R* record) { Place(HashIgnoringCase(name), name, record); }

 private:
  struct Slot {
    uint64_t Hash = 0;
    StringView Name;
    R* Record = nullptr;
  };
  void Place(uint64_t hash, StringView name, R* record) {
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    for (size_t i = hash & FMask;; i = (i + 1) & FMask) {
      Slot& slot = FSlots[i];
      if (slot.Record == nullptr) {
        slot = Slot{hash, name, record};
        ++FCount;
        return;
      }
      if (slot.Hash == hash && SameText(slot.Name, name)) {
        slot.Name = name;
        slot.Record = record;
        return;
      }
    }
  }
  void Grow() {
    std::vector<Slot> old = std::move(FSlots);
    FSlots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    FMask = FSlots.size() - 1;
    FCount = 0;
    for (const Slot& slot : old) {
      if (slot.Record != nullptr) Place(slot.Hash, slot.Name, slot.Record);
    }
  }

  std::vector<Slot> FSlots;
  size_t FMask = 0;
  size_t FCount = 0;
};

}  // namespace rtti_detail

// ---- enumerations --------------------------------------------------------------------------------

class TEnumInfo {
 public:
  TEnumInfo(String name, std::vector<String> names) : FName(std::move(name)), FNames(std::move(names)) {}
  const String& Name() const { return FName; }
  int32_t Count() const { return static_cast<int32_t>(FNames.size()); }
  const std::vector<String>& Names() const { return FNames; }
  // The name of an ordinal; "" outside the enumeration.
  String NameOf(int64_t ordinal) const;
  // The ordinal of a name, ASCII letter case ignored; -1 when the enumeration has no such name.
  int32_t ValueOf(StringView name) const;

 private:
  String FName;
  std::vector<String> FNames;
};

// The elements of a set property, by ordinal.
using TOrdinalSet = std::bitset<256>;

// "a,b" in enumeration order (with brackets: "[a,b]"); an empty set gives "" ("[]").
String SetToString(const TEnumInfo& info, const TOrdinalSet& set, bool brackets = false);
// Element names separated by ","; blanks and enclosing brackets allowed. A name that is no
// element raises EConvertError.
TOrdinalSet StringToSet(const TEnumInfo& info, StringView text);

const TEnumInfo* FindEnumInfo(std::type_index type);
const TEnumInfo* RegisterEnumInfo(std::type_index type, StringView name, std::vector<String> names);
const TEnumInfo* BooleanInfo();  // "Boolean": False, True

// The record of enumeration E (bool gives Boolean); nullptr when E was never registered.
template <class E>
const TEnumInfo* EnumInfo() {
  return FindEnumInfo(typeid(E));
}
// Names by ordinal, from 0. Registering the same names again answers the existing record.
template <class E>
const TEnumInfo* RegisterEnum(StringView name, std::initializer_list<const char16_t*> names) {
  static_assert(std::is_enum_v<E>, "RegisterEnum takes an enumeration");
  std::vector<String> list;
  for (const char16_t* n : names) list.emplace_back(n);
  return RegisterEnumInfo(typeid(E), name, std::move(list));
}

// ---- integer identifiers (colour and cursor constants) ------------------------------------------

struct TIdentMapEntry {
  int32_t Value;
  const char16_t* Name;
};

class TIntIdentConverter {
 public:
  explicit TIntIdentConverter(std::vector<TIdentMapEntry> map) : FMap(std::move(map)) {}
  bool IntToIdent(int32_t value, String& ident) const;
  bool IdentToInt(StringView ident, int32_t& value) const;  // ASCII letter case ignored

 private:
  std::vector<TIdentMapEntry> FMap;
};

// ---- properties ----------------------------------------------------------------------------------

// The uniform value of a property by kind: int64_t for integers, characters and enumerations
// (ordinal); TOrdinalSet for sets; double for floats (Currency for currency); String for every
// string kind; Variant; TObject* for classes; the interface's address (nil or not) for
// interfaces; nothing for events.
using TPropValue = std::variant<std::monostate, int64_t, double, Currency, String, Variant, TOrdinalSet,
                                TObject*, const void*>;

// The typed access a property offers besides the uniform value (the walk's GetOrd/SetOrd,
// GetFloat/SetFloat, GetStr/SetStr): ordinals (integers, characters, enumerations, Boolean, as
// the int64_t of TPropValue), floats other than currency (double), strings (String).
enum TTypedAccess { taNone, taOrdinal, taFloat, taString };

class TPropInfo {
 public:
  const String& Name() const { return FName; }
  TTypeKind Kind() const { return FKind; }
  const TClassInfo* Owner() const { return FOwner; }  // the class that declared it

  TFloatType FloatType() const { return FFloatType; }
  TDateKind DateKind() const { return FDateKind; }
  TStringKind StringKind() const { return FStringKind; }
  bool IsUnsigned() const { return FUnsigned; }
  const TEnumInfo* EnumType() const { return FEnum; }  // enumerations; the element type of sets
  const TClassInfo* PropClass() const;                 // class-typed: the declared class, if registered

  bool HasGetter() const { return static_cast<bool>(FGetter); }
  bool HasSetter() const { return static_cast<bool>(FSetter); }
  TTypedAccess TypedAccess() const { return FTypedAccess; }
  // The stored clause for this instance (true when the declaration has none).
  bool IsStored(const TObject& instance) const;
  bool HasDefault() const { return FDefault.has_value(); }
  int64_t Default() const { return FDefault.value_or(0); }  // sets: elements 0..63 as bits
  const TIntIdentConverter* IdentConverter() const { return FIdent; }

  // `instance` must be of the property's class (EInvalidCast otherwise).
  TPropValue Get(const TObject& instance) const;
  // The value must be of the kind's alternative (EInvalidCast otherwise); a read-only property
  // raises EInvalidOperation. Integers out of the C++ type's range raise ERangeError.
  void Set(TObject& instance, const TPropValue& value) const;

 private:
  friend class RttiAccess;
  friend class TPropertyWalk;
  void CheckInstance(const TObject& instance) const;  // EInvalidCast unless of the owner class
  String FName;
  TTypeKind FKind = tkUnknown;
  const TClassInfo* FOwner = nullptr;
  TFloatType FFloatType = ftDouble;
  TDateKind FDateKind = dkNone;
  TStringKind FStringKind = skUnicodeString;
  bool FUnsigned = false;
  const TEnumInfo* FEnum = nullptr;
  std::optional<std::type_index> FClassType;
  // The accessors take an object of the owner class without checking it.
  std::function<TPropValue(const TObject&)> FGetter;
  std::function<void(TObject&, const TPropValue&)> FSetter;
  // The typed accessors of FTypedAccess (either may be empty: then the uniform ones serve).
  TTypedAccess FTypedAccess = taNone;
  std::function<int64_t(const TObject&)> FGetOrd;
  std::function<void(TObject&, int64_t)> FSetOrd;
  std::function<double(const TObject&)> FGetFloat;
  std::function<void(TObject&, double)> FSetFloat;
  std::function<const String&(const TObject&, String& scratch)> FGetStr;
  std::function<void(TObject&, String&&)> FSetStr;
  std::function<bool(const TObject&)> FStored;
  bool FStoredConst = true;
  std::optional<int64_t> FDefault;
  const TIntIdentConverter* FIdent = nullptr;
};

// Typed access through the uniform value.
int64_t GetOrdProp(const TObject& instance, const TPropInfo& prop);  // sets: elements 0..63 as bits
void SetOrdProp(TObject& instance, const TPropInfo& prop, int64_t value);
String GetEnumProp(const TObject& instance, const TPropInfo& prop);           // the value's name
void SetEnumProp(TObject& instance, const TPropInfo& prop, StringView name);  // EConvertError
TOrdinalSet GetSetElements(const TObject& instance, const TPropInfo& prop);
void SetSetElements(TObject& instance, const TPropInfo& prop, const TOrdinalSet& elements);
String GetSetProp(const TObject& instance, const TPropInfo& prop, bool brackets = false);
void SetSetProp(TObject& instance, const TPropInfo& prop, StringView text);
double GetFloatProp(const TObject& instance, const TPropInfo& prop);
void SetFloatProp(TObject& instance, const TPropInfo& prop, double value);
Currency GetCurrProp(const TObject& instance, const TPropInfo& prop);
void SetCurrProp(TObject& instance, const TPropInfo& prop, Currency value);
String GetStrProp(const TObject& instance, const TPropInfo& prop);
void SetStrProp(TObject& instance, const TPropInfo& prop, const String& value);
Variant GetVariantProp(const TObject& instance, const TPropInfo& prop);
void SetVariantProp(TObject& instance, const TPropInfo& prop, const Variant& value);
TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop);
void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value);
const void* GetInterfaceProp(const TObject& instance, const TPropInfo& prop);  // nil or not

// Any value-kind property as a Variant: integers as integers, characters as one-character texts,
// Boolean as a Boolean, other enumerations by name, sets as "a,b", floats as double, currency or
// date, strings, variants as they are. Class, interface and event properties raise EInvalidCast.
Variant GetPropValue(const TObject& instance, const TPropInfo& prop);
// The reverse, converting by the variant rules (names for enumerations and sets).
void SetPropValue(TObject& instance, const TPropInfo& prop, const Variant& value);

// ---- methods callable by name --------------------------------------------------------------------

template <class Sig>
struct TMethodSignature;
template <class R, class... A>
struct TMethodSignature<R(A...)> {
  using Function = std::function<R(TObject&, A...)>;
};

class TMethodInfo {
 public:
  const String& Name() const { return FName; }
  const TClassInfo* Owner() const { return FOwner; }
  // The callable when the method has the signature Sig (as declared, e.g. int(int32_t)), else
  // nullptr.
  template <class Sig>
  const typename TMethodSignature<Sig>::Function* As() const {
    return std::any_cast<typename TMethodSignature<Sig>::Function>(&FInvoker);
  }
  // Calls the method on `self`; EInvalidCast when the signature differs.
  template <class Sig, class... A>
  auto Invoke(TObject& self, A&&... args) const {
    const auto* fn = As<Sig>();
    if (!fn) throw EInvalidCast(msg::SInvalidCast);
    return (*fn)(self, std::forward<A>(args)...);
  }

 private:
  friend class RttiAccess;
  String FName;
  const TClassInfo* FOwner = nullptr;
  std::any FInvoker;
};

// ---- classes -------------------------------------------------------------------------------------

using TObjectFactory = std::function<Owned<TObject>()>;
using TChildProc = std::function<void(TObject* child)>;

class TClassInfo {
 public:
  const String& ClassName() const { return FName; }
  const TClassInfo* ClassParent() const { return FParent; }
  std::type_index Type() const { return FType; }
  // This class or one of its registered ancestors is `ancestor`.
  bool InheritsFrom(const TClassInfo* ancestor) const;
  // `object` is an instance of this class or of a C++ descendant (registered or not).
  bool IsInstance(const TObject* object) const { return object && FIsInstance && FIsInstance(*object); }

  bool CanCreate() const { return static_cast<bool>(FFactory); }
  // A new instance made by the class's default constructor and New<T>; nullptr when the class
  // cannot be created (abstract, or no constructor without arguments and no factory).
  Owned<TObject> Create() const;

  // Published properties, those of the base classes first, each class's in declaration order. A
  // property declared again in a descendant keeps its place and takes the new declaration.
  const std::vector<const TPropInfo*>& Properties() const { return FAllProps; }
  // By name (ASCII case ignored unless ignoreCase is false), through an index of the class's
  // properties; nullptr when the class has no such property.
  const TPropInfo* FindProperty(StringView name, bool ignoreCase = true) const;

  // Methods callable by name: this class's first, then the ancestors'; ASCII case ignored.
  const TMethodInfo* FindMethod(StringView name) const;
  const std::vector<std::unique_ptr<TMethodInfo>>& OwnMethods() const { return FMethods; }

  // Component traits (inherited from the nearest ancestor that declares them).
  bool IsComponent() const;
  String ComponentName(const TObject& instance) const;  // "" for non-components
  bool IsSubComponent(const TObject& instance) const;   // owned and streamed by its holder
  void GetChildren(TObject& instance, TObject* root, const TChildProc& proc) const;

 private:
  friend class RttiAccess;
  explicit TClassInfo(std::type_index type) : FType(type) {}
  const TClassInfo* ComponentDeclarer() const;

  String FName;
  const TClassInfo* FParent = nullptr;
  std::type_index FType;
  TObjectFactory FFactory;
  std::function<bool(const TObject&)> FIsInstance;
  std::vector<std::unique_ptr<TPropInfo>> FOwnProps;
  std::vector<const TPropInfo*> FAllProps;
  rtti_detail::TNameIndex<const TPropInfo> FPropIndex;  // FAllProps by name
  std::vector<std::unique_ptr<TMethodInfo>> FMethods;
  bool FHasDescendants = false;
  std::function<String(const TObject&)> FComponentName;
  std::function<bool(const TObject&)> FIsSubComponent;
  std::function<void(TObject&, TObject*, const TChildProc&)> FChildren;
};

// The registered record of a C++ type; nullptr when it was never registered. After the freeze the
// type_info form finds a registered type by the address of its type_info first.
const TClassInfo* ClassInfoOf(std::type_index type);
const TClassInfo* ClassInfoOf(const std::type_info& type);
template <class T>
const TClassInfo* ClassInfoOf() {
  return ClassInfoOf(typeid(T));
}
// Look-up by class name, ASCII case ignored; nullptr when no class has the name.
const TClassInfo* FindClassInfo(StringView name);
// A new instance of the class registered under `name` (case ignored); nullptr when no class has
// the name or the class cannot be created.
Owned<TObject> CreateObjectByName(StringView name);
// Every registered class in registration order (TObject first).
std::vector<const TClassInfo*> RegisteredClasses();

// ---- walking an object's properties --------------------------------------------------------------

// The published properties of one object with its class checked once: the walk of a writer that
// streams the object, of a reader that fills it, of AsJsonObject. Each property given must be one
// of the walked class's own or inherited properties (EInvalidCast otherwise, a pointer compare up
// the class chain); the object is not checked again.
class TPropertyWalk {
 public:
  // The object's registered class; an unregistered class has no properties here.
  explicit TPropertyWalk(const TObject& instance);
  explicit TPropertyWalk(TObject& instance);
  // The properties of `cls`; EInvalidCast unless the object is an instance of it.
  TPropertyWalk(const TObject& instance, const TClassInfo& cls);
  TPropertyWalk(TObject& instance, const TClassInfo& cls);

  const TClassInfo* Class() const { return FClass; }
  const std::vector<const TPropInfo*>& Properties() const;
  // The object walked; EInvalidOperation for a walk over a const object.
  TObject& Object() const { return Writable(); }

  // As TPropInfo::Get/IsStored and GetPropValue.
  TPropValue Get(const TPropInfo& prop) const;
  bool IsStored(const TPropInfo& prop) const {
    CheckMember(prop);
    return prop.FStored ? prop.FStored(*FInstance) : prop.FStoredConst;
  }
  Variant GetValue(const TPropInfo& prop) const;
  // As TPropInfo::Set and SetPropValue; a walk over a const object raises EInvalidOperation.
  void Set(const TPropInfo& prop, const TPropValue& value) const;
  void SetValue(const TPropInfo& prop, const Variant& value) const;

  // Typed reads and writes with the rules of Get and Set, without the uniform value (no variant
  // and, for a string held by the object, no copy): ordinals of the ordinal kinds, doubles of
  // the floats other than currency, strings (GetStr answers the object's own text where the
  // property reads a String data member, else `scratch` filled). A property of another kind raises
  // EInvalidCast (see TPropInfo::TypedAccess); a property without a getter reads 0 or "".
  int64_t GetOrd(const TPropInfo& prop) const;
  double GetFloat(const TPropInfo& prop) const;
  const String& GetStr(const TPropInfo& prop, String& scratch) const;
  void SetOrd(const TPropInfo& prop, int64_t value) const;
  void SetFloat(const TPropInfo& prop, double value) const;
  void SetStr(const TPropInfo& prop, String value) const;

 private:
  // Inline for the common case (the walked class's own record); inherited ones up the chain.
  void CheckMember(const TPropInfo& prop) const {
    if (prop.Owner() != FClass || !FClass) CheckInherited(prop);
  }
  void CheckInherited(const TPropInfo& prop) const;
  TObject& Writable() const;
  TObject& Setter(const TPropInfo& prop) const;  // CheckMember, read-only and const checks

  const TObject* FInstance;
  TObject* FWritable;  // nullptr over a const object
  const TClassInfo* FClass;
};

// ---- start-up registration -----------------------------------------------------------------------

using TRegistrationProc = void (*)();
// Libraries run first (each calls the library below it, so their order does not matter), then the
// programs' and tests' own registrations.
enum TRegistrationStage { rgLibrary, rgProgram };

// Adds a registration to the start-up chain that RegisterAll runs (once, however often it is
// added); answers true so that a static can hold it. Raises nothing, as it runs in static
// initialisers: once RegisterAll has taken the chain, a registration already in it answers true
// and a new one registers nothing, answers false and counts in LateRegistrations (the plug-in
// loader fails the load of a module whose initialisers did that).
bool AddRegistration(TRegistrationProc proc, TRegistrationStage stage = rgProgram);
// How many registrations came after RegisterAll had taken the chain.
int32_t LateRegistrations();
// The platform's own classes and enumerations (TObject and Boolean are always there).
void RegisterPlatform();
// RegisterPlatform, the chain (libraries, then programs), then `beforeFreeze` when given (the
// registration window of code loaded at start-up: every chain class is registered and the
// registry is still open), then FreezeRegistry. Runs once: a later call does nothing. A
// registration mistake raises and leaves the registry open.
void RegisterAll(TRegistrationProc beforeFreeze = nullptr);
// Closes registration: look-ups take no lock from here on, registering raises EInvalidOperation.
void FreezeRegistry();
bool RegistryFrozen();

}  // namespace vantrel
