/*
 * Registers a small fixture hierarchy at start-up, then checks what the class registry answers
 * once it is frozen. RegisterFixturesAtStartup goes into the start-up chain through
 * AddRegistration during static initialisation; it registers the fixtures twice and records the
 * messages of registrations the registry refuses, which a later case compares. The Rtti cases then
 * read the records: property order and kinds, the uniform accessors, TPropertyWalk and its typed
 * access, creation and method calls by name, enumeration records and component traits. The
 * RefCounted cases check that a counted object lives as long as its references and that freeing it
 * while referenced raises or stops the process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/Collections.h"
#include "platform/RefCounted.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;

namespace {

// ---- a small fixture hierarchy -------------------------------------------------------------------

enum TFixShape { fsRound, fsSquare, fsStar };
using TFixShapes = TSet<TFixShape>;

// Implemented by TFixCounted; the Intf property of TFixBase holds one, and the tests expect it nil
// by default.
class IFixPing : public virtual IInterface {
 public:
  virtual int32_t Ping() = 0;
};

// Its one property N uses the same data member as getter and setter; it is also the object of
// another class in the mismatch cases.
class TFixPart : public TObject {
 public:
  int32_t N = 0;
};

// Built on first use, which is during registration, so it exists whatever the order of static
// initialisation; it gives Color its identifiers.
const TIntIdentConverter& FixColors() {
  static const TIntIdentConverter converter({{0x0000FF, u"clRed"}, {0x00FF00, u"clLime"}});
  return converter;
}

// Each field backs one registered property of a different kind; the fields are public so
// registration can take member pointers and tests can set values directly.
class TFixBase : public TObject {
 public:
  // Lets CreateByNameIgnoresCase check that an object made by name went through New<T>, which runs
  // this hook.
  void AfterConstruction() override { Constructed = true; }

  // Count is registered through this getter and setter pair rather than a data member, so the
  // accessor path is covered too.
  int32_t Count() const { return FCount; }
  void SetCount(int32_t v) { FCount = v; }
  int32_t Ping(int32_t v) { return v + 1; }
  // The Stored predicate of Color: a zero colour is not stored, any other value is.
  bool ColorStored() const { return FColor != 0; }

  bool Constructed = false;
  int32_t FCount = 0;
  String FTitle;
  bool FActive = false;
  // The initialisers of FShape and FShapes match the defaults registered for them, so a fresh
  // object holds its defaults.
  TFixShape FShape = fsSquare;
  TFixShapes FShapes{fsRound};
  double FStamp = 0;
  Currency FPrice;
  int64_t FBig = 0;
  Char FLetter = 0;
  Variant FData;
  // Exposed only through a getter lambda returning its address, so Part has no setter and writes
  // to it raise.
  Scoped<TFixPart> FPart;
  Ref<IFixPing> FIntf;
  std::function<void(TObject*)> FOnChange;
  String FSecret;
  int32_t FColor = 0;
  // Reported as skAnsiString; text written to it is converted to the narrow code page and back
  // when read.
  AnsiString FCode;
  String FWide;
  float FRatio = 0;
};

// Declares Count again with default 3, adds Extra, whose uint16_t type makes it unsigned and
// range-checked to 0..65535, and adds the method Twice.
class TFixDerived : public TFixBase {
 public:
  String Twice(const String& s) const { return s + s; }
  uint16_t FExtra = 5;
};

// Pure virtual, so the registry knows it by name but CanCreate is false and creation by name
// answers nullptr.
class TFixAbstract : public TObject {
 public:
  virtual void Run() = 0;
};

// Never registered: its ClassInfo is nullptr, yet it is an instance of TFixBase and can be walked
// as one.
class TFixUnregistered : public TFixBase {};

// Registered with component traits that give the registry its name field, its sub-component flag
// and its children.
class TFixComponent : public TObject {
 public:
  String FName;
  bool FSub = false;
  std::vector<Owned<TFixComponent>> FKids;
  // Ignores root and hands each owned child to proc in vector order, the order
  // ComponentTraitsAndChildren expects.
  void Children(TObject* root, const TChildProc& proc) {
    (void)root;
    for (auto& k : FKids) proc(k.get());
  }
};
class TFixPanel : public TFixComponent {};

// TOther is never registered, so TOrphan's registration is refused for its parent, and TOther
// itself can collide with a registered name.
class TOther : public TObject {};
class TOrphan : public TOther {};

// What registration mistakes raised at start-up, in order.
std::vector<String>& StartupMistakes() {
  // Function-local static, so it is constructed on first use whenever the start-up registration
  // runs.
  static std::vector<String> messages;
  return messages;
}

// Records the message of an EInvalidOperation, or "(accepted)" when nothing is raised; any other
// exception passes through.
void RecordMistake(const std::function<void()>& registration) {
  try {
    registration();
    StartupMistakes().push_back(u"(accepted)");
  } catch (const EInvalidOperation& e) {
    StartupMistakes().push_back(e.Message());
  }
}

// The fixture module's registration, in declaration order.
void RegisterFixtures() {
  // Names are given in value order, so index 0 is fsRound and 2 is fsStar.
  RegisterEnum<TFixShape>(u"TFixShape", {u"fsRound", u"fsSquare", u"fsStar"});
  RegisterClass<TFixPart>(u"TFixPart").Property(u"N", &TFixPart::N, &TFixPart::N);
  // Each modifier in the chain (Default, DateTime, Stored, Ident, WideString) applies to the
  // property declared just before it; declaration order becomes the order of Properties().
  RegisterClass<TFixBase>(u"TFixBase")
      .Property(u"Count", &TFixBase::Count, &TFixBase::SetCount)
      .Default(0)
      .Property(u"Title", &TFixBase::FTitle, &TFixBase::FTitle)
      .Property(u"Active", &TFixBase::FActive, &TFixBase::FActive)
      .Property(u"Shape", &TFixBase::FShape, &TFixBase::FShape)
      .Default(fsSquare)
      .Property(u"Shapes", &TFixBase::FShapes, &TFixBase::FShapes)
      .Default(TFixShapes{fsRound})
      .Property(u"Stamp", &TFixBase::FStamp, &TFixBase::FStamp)
      .DateTime()
      .Property(u"Price", &TFixBase::FPrice, &TFixBase::FPrice)
      .Property(u"Big", &TFixBase::FBig, &TFixBase::FBig)
      .Property(u"Letter", &TFixBase::FLetter, &TFixBase::FLetter)
      .Property(u"Data", &TFixBase::FData, &TFixBase::FData)
      .Property(
          u"Part",
          [](const TFixBase& b) { return const_cast<TFixPart*>(static_cast<const TFixPart*>(&b.FPart)); })
      .Property(u"Intf", &TFixBase::FIntf, &TFixBase::FIntf)
      .Property(u"OnChange", &TFixBase::FOnChange, &TFixBase::FOnChange)
      .Property(u"Secret", &TFixBase::FSecret, &TFixBase::FSecret)
      .Stored(false)
      .Property(u"Color", &TFixBase::FColor, &TFixBase::FColor)
      .Ident(FixColors())
      .Stored(&TFixBase::ColorStored)
      .Property(u"Code", &TFixBase::FCode, &TFixBase::FCode)
      .Property(u"Wide", &TFixBase::FWide, &TFixBase::FWide)
      .WideString()
      .Property(u"Ratio", &TFixBase::FRatio, &TFixBase::FRatio)
      .Method(u"Ping", &TFixBase::Ping);
  // The second template argument names the parent; redeclaring Count replaces the base entry in
  // its place with default 3, and Extra is appended, giving 19 properties.
  RegisterClass<TFixDerived, TFixBase>(u"TFixDerived")
      .Property(u"Count", &TFixBase::Count, &TFixBase::SetCount)
      .Default(3)  // new default, same place
      .Property(u"Extra", &TFixDerived::FExtra, &TFixDerived::FExtra)
      .Default(5)
      .Method(u"Twice", &TFixDerived::Twice);
  RegisterClass<TFixAbstract>(u"TFixAbstract");
  RegisterClass<TFixComponent>(u"TFixComponent")
      .Property(u"Name", &TFixComponent::FName, &TFixComponent::FName)
      .Component(&TFixComponent::FName, &TFixComponent::FSub, &TFixComponent::Children);
  // Declares no traits of its own; IsComponent is inherited from TFixComponent.
  RegisterClass<TFixPanel, TFixComponent>(u"TFixPanel");
}

// Runs at start-up: the fixtures twice (the second run adds nothing), then mistakes the registry
// refuses.
void RegisterFixturesAtStartup() {
  RegisterFixtures();
  RegisterFixtures();
  // Differs from TFixBase only in case; names compare without case, so this one is refused.
  RecordMistake([] { RegisterClass<TOther>(u"tfixbase"); });
  RecordMistake([] { RegisterClass<TOrphan, TOther>(u"TOrphan"); });
  // One class may not be registered under a second name.
  RecordMistake([] { RegisterClass<TFixBase>(u"TFixBase2"); });
  // The same enumeration with a shorter name list is refused.
  RecordMistake([] { RegisterEnum<TFixShape>(u"TFixShape", {u"fsRound", u"fsSquare"}); });
  // TFixBase is already registered, so the whole chain is skipped, getter-only Count included, and
  // nothing is raised.
  RecordMistake([] { RegisterClass<TFixBase>(u"TFixBase").Property(u"Count", &TFixBase::Count); });
}
// The namespace-scope initialiser makes the AddRegistration call happen during static
// initialisation; the bool exists only to force it.
const bool kFixturesRegistered = AddRegistration(&RegisterFixturesAtStartup);

class Rtti : public ::testing::Test {};

// Collects names in Properties() order, which holds inherited properties first.
std::vector<String> Names(const TClassInfo* c) {
  std::vector<String> names;
  for (const TPropInfo* p : c->Properties()) names.push_back(p->Name());
  return names;
}

}  // namespace

TEST_F(Rtti, PropertiesComeBaseFirstInDeclarationOrder) {
  const TClassInfo* derived = ClassInfoOf<TFixDerived>();
  ASSERT_NE(derived, nullptr);
  const std::vector<String> expected = {
      u"Count", u"Title", u"Active",   u"Shape",  u"Shapes", u"Stamp", u"Price", u"Big",   u"Letter", u"Data",
      u"Part",  u"Intf",  u"OnChange", u"Secret", u"Color",  u"Code",  u"Wide",  u"Ratio", u"Extra"};
  EXPECT_EQ(Names(derived), expected);
  // The redeclared Count keeps the base's place but carries the derived declaration.
  EXPECT_EQ(derived->Properties()[0]->Owner(), derived);
  EXPECT_EQ(derived->Properties()[0]->Default(), 3);
  const TClassInfo* base = ClassInfoOf<TFixBase>();
  // The base holds every property but Extra: 18.
  EXPECT_EQ(base->Properties().size(), expected.size() - 1);
  EXPECT_EQ(base->Properties()[0]->Default(), 0);
  EXPECT_EQ(derived->ClassParent(), base);
  EXPECT_EQ(base->ClassParent(), ClassInfoOf<TObject>());
  EXPECT_TRUE(derived->InheritsFrom(base));
  EXPECT_FALSE(base->InheritsFrom(derived));
}

TEST_F(Rtti, KindsDefaultsAndStoredAsDeclared) {
  const TClassInfo* c = ClassInfoOf<TFixDerived>();
  struct Row {
    const char16_t* name;
    TTypeKind kind;
    bool setter;
    bool hasDefault;
    int64_t def;
    const char16_t* enumName;  // enumerations and sets
  };
  // Active is a bool and reads as an enumeration named Boolean; the Shapes default is the bit mask
  // 1 << fsRound, which is 1; Part lacks a setter since only a getter was registered.
  const Row rows[] = {
      {u"Count", tkInteger, true, true, 3, nullptr},
      {u"Title", tkString, true, false, 0, nullptr},
      {u"Active", tkEnumeration, true, false, 0, u"Boolean"},
      {u"Shape", tkEnumeration, true, true, fsSquare, u"TFixShape"},
      {u"Shapes", tkSet, true, true, 1 << fsRound, u"TFixShape"},
      {u"Stamp", tkFloat, true, false, 0, nullptr},
      {u"Price", tkFloat, true, false, 0, nullptr},
      {u"Big", tkInt64, true, false, 0, nullptr},
      {u"Letter", tkWChar, true, false, 0, nullptr},
      {u"Data", tkVariant, true, false, 0, nullptr},
      {u"Part", tkClass, false, false, 0, nullptr},
      {u"Intf", tkInterface, true, false, 0, nullptr},
      {u"OnChange", tkMethod, true, false, 0, nullptr},
      {u"Secret", tkString, true, false, 0, nullptr},
      {u"Color", tkInteger, true, false, 0, nullptr},
      {u"Code", tkString, true, false, 0, nullptr},
      {u"Wide", tkString, true, false, 0, nullptr},
      {u"Ratio", tkFloat, true, false, 0, nullptr},
      {u"Extra", tkInteger, true, true, 5, nullptr},
  };
  for (const Row& r : rows) {
    // Labels each failure with the property name of its row.
    SCOPED_TRACE(StringToUtf8(r.name));
    const TPropInfo* p = c->FindProperty(r.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind(), r.kind);
    EXPECT_TRUE(p->HasGetter());
    EXPECT_EQ(p->HasSetter(), r.setter);
    EXPECT_EQ(p->HasDefault(), r.hasDefault);
    // Without a declared default the test expects Default() to answer 0.
    EXPECT_EQ(p->Default(), r.def);
    if (r.enumName) {
      ASSERT_NE(p->EnumType(), nullptr);
      EXPECT_EQ(p->EnumType()->Name(), r.enumName);
    } else {
      EXPECT_EQ(p->EnumType(), nullptr);
    }
  }
  EXPECT_EQ(c->FindProperty(u"Stamp")->DateKind(), dkDateTime);
  EXPECT_EQ(c->FindProperty(u"Stamp")->FloatType(), ftDouble);
  EXPECT_EQ(c->FindProperty(u"Price")->FloatType(), ftCurr);
  EXPECT_EQ(c->FindProperty(u"Ratio")->FloatType(), ftSingle);
  EXPECT_EQ(c->FindProperty(u"Title")->StringKind(), skUnicodeString);
  EXPECT_EQ(c->FindProperty(u"Code")->StringKind(), skAnsiString);
  EXPECT_EQ(c->FindProperty(u"Wide")->StringKind(), skWideString);
  EXPECT_TRUE(c->FindProperty(u"Extra")->IsUnsigned());
  EXPECT_EQ(c->FindProperty(u"Part")->PropClass(), ClassInfoOf<TFixPart>());

  // Look-up ignores case unless asked not to.
  EXPECT_EQ(c->FindProperty(u"sHaPe"), c->FindProperty(u"Shape"));
  // The second argument false asks for an exact match of case.
  EXPECT_EQ(c->FindProperty(u"sHaPe", false), nullptr);
  EXPECT_EQ(c->FindProperty(u"Missing"), nullptr);

  // Stored: a constant and a predicate of the instance.
  Scoped<TFixDerived> d;
  // Secret is declared Stored(false), so it is never stored whatever its value.
  EXPECT_FALSE(c->FindProperty(u"Secret")->IsStored(d));
  EXPECT_TRUE(c->FindProperty(u"Title")->IsStored(d));
  const TPropInfo* color = c->FindProperty(u"Color");
  // FColor starts at 0, so ColorStored is false; after a nonzero value it is true.
  EXPECT_FALSE(color->IsStored(d));
  d.FColor = 0x00FF00;
  EXPECT_TRUE(color->IsStored(d));
  String ident;
  // GetOrdProp reads the integer and the converter maps it to its identifier.
  ASSERT_TRUE(color->IdentConverter()->IntToIdent(GetOrdProp(d, *color), ident));
  EXPECT_EQ(ident, u"clLime");
  int32_t value = 0;
  // Identifier look-up ignores case.
  EXPECT_TRUE(color->IdentConverter()->IdentToInt(u"CLRED", value));
  EXPECT_EQ(value, 0x0000FF);
  EXPECT_FALSE(color->IdentConverter()->IdentToInt(u"clBlue", value));
}

TEST_F(Rtti, ValuesThroughTheUniformAccessors) {
  const TClassInfo* c = ClassInfoOf<TFixDerived>();
  auto prop = [&](const char16_t* name) -> const TPropInfo& { return *c->FindProperty(name); };
  Scoped<TFixDerived> d;
  d.FPart.N = 7;

  // The variant string is converted by the variant rules, so "42" becomes the integer 42.
  SetPropValue(d, prop(u"Count"), Variant(u"42"));
  EXPECT_EQ(d.FCount, 42);
  // Enumeration names are matched without case and read back in their registered spelling.
  SetEnumProp(d, prop(u"Shape"), u"FSSTAR");
  EXPECT_EQ(d.FShape, fsStar);
  EXPECT_EQ(GetPropValue(d, prop(u"Shape")).AsString(), u"fsStar");
  // Set text may carry spaces, brackets and any case; it is read back joined in ordinal order,
  // with brackets only when asked.
  SetSetProp(d, prop(u"Shapes"), u" [fsStar, FSROUND] ");
  EXPECT_EQ(d.FShapes, (TFixShapes{fsRound, fsStar}));
  EXPECT_EQ(GetSetProp(d, prop(u"Shapes")), u"fsRound,fsStar");
  EXPECT_EQ(GetSetProp(d, prop(u"Shapes"), true), u"[fsRound,fsStar]");
  // As an ordinal a set is its bit mask: (1 << 0) | (1 << 2) is 5.
  EXPECT_EQ(GetOrdProp(d, prop(u"Shapes")), (1 << fsRound) | (1 << fsStar));
  SetSetProp(d, prop(u"Shapes"), u"");
  EXPECT_TRUE(d.FShapes.IsEmpty());
  SetPropValue(d, prop(u"Active"), Variant(u"true"));
  EXPECT_TRUE(d.FActive);
  EXPECT_EQ(GetEnumProp(d, prop(u"Active")), u"True");
  SetPropValue(d, prop(u"Letter"), Variant(u"A"));
  EXPECT_EQ(GetOrdProp(d, prop(u"Letter")), 65);
  // FromScaled takes the value in ten-thousandths: 12345 reads back as 1.2345.
  SetCurrProp(d, prop(u"Price"), Currency::FromScaled(12345));
  EXPECT_EQ(GetPropValue(d, prop(u"Price")).VarType(), varCurrency);
  EXPECT_DOUBLE_EQ(GetFloatProp(d, prop(u"Price")), 1.2345);
  SetFloatProp(d, prop(u"Stamp"), 45000.5);
  // The DateTime modifier on Stamp makes its variant a varDate rather than a plain double.
  EXPECT_EQ(GetPropValue(d, prop(u"Stamp")).VarType(), varDate);
  SetStrProp(d, prop(u"Code"), u"\u20ac");
  EXPECT_EQ(d.FCode, "\x80");  // kept in the ANSI code page
  EXPECT_EQ(GetStrProp(d, prop(u"Code")), u"\u20ac");
  SetVariantProp(d, prop(u"Data"), Variant::Null());
  EXPECT_TRUE(GetVariantProp(d, prop(u"Data")).IsNull());
  // The Part getter answers the address of the embedded FPart.
  EXPECT_EQ(GetObjectProp(d, prop(u"Part")), &d.FPart);
  EXPECT_EQ(GetInterfaceProp(d, prop(u"Intf")), nullptr);
  SetPropValue(d, prop(u"Big"), Variant(int64_t(1) << 40));
  EXPECT_EQ(d.FBig, int64_t(1) << 40);

  struct Bad {
    const char* what;
    std::function<void()> run;
    const char16_t* message;
  };
  // Each case must raise an Exception with exactly the message in its row.
  const Bad bad[] = {
      {"unknown enumeration name", [&] { SetEnumProp(d, prop(u"Shape"), u"fsOval"); },
       u"'fsOval' is not a value of TFixShape"},
      {"unknown set element", [&] { SetSetProp(d, prop(u"Shapes"), u"fsRound,fsOval"); },
       u"'fsOval' is not an element of TFixShape"},
      {"read-only property", [&] { SetObjectProp(d, prop(u"Part"), nullptr); },
       u"Property Part is read-only"},
      {"narrowing to Word", [&] { SetOrdProp(d, prop(u"Extra"), 70000); }, u"Range check error"},
      {"ordinal out of the enumeration", [&] { SetOrdProp(d, prop(u"Shape"), 3); }, u"Range check error"},
      {"text into an integer", [&] { SetStrProp(d, prop(u"Count"), u"1"); }, u"Invalid class typecast"},
      {"property of another class",
       [&] {
         // The property record belongs to TFixDerived, so using it on a TFixPart object is a cast
         // error.
         TFixPart part;
         GetOrdProp(part, prop(u"Count"));
       },
       u"Invalid class typecast"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    try {
      b.run();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
  }
  // A failed write leaves the value alone.
  EXPECT_EQ(d.FShape, fsStar);
  // Extra still holds its default of 5.
  EXPECT_EQ(d.FExtra, 5);
}

TEST_F(Rtti, FindPropertyThroughTheIndex) {
  const TClassInfo* derived = ClassInfoOf<TFixDerived>();
  const TClassInfo* base = ClassInfoOf<TFixBase>();
  for (const TClassInfo* c : {base, derived}) {
    for (const TPropInfo* p : c->Properties()) {
      SCOPED_TRACE(StringToUtf8(c->ClassName() + u"." + p->Name()));
      EXPECT_EQ(c->FindProperty(p->Name()), p);
      // Look-up is case-insensitive by default and exact when the second argument is false; a
      // longer name never matches.
      EXPECT_EQ(c->FindProperty(LowerCase(p->Name())), p);
      EXPECT_EQ(c->FindProperty(UpperCase(p->Name())), p);
      EXPECT_EQ(c->FindProperty(p->Name(), false), p);
      EXPECT_EQ(c->FindProperty(UpperCase(p->Name()), false), nullptr);
      EXPECT_EQ(c->FindProperty(p->Name() + u"x"), nullptr);
    }
  }
  // Each class finds its own declaration of a property declared again.
  EXPECT_EQ(derived->FindProperty(u"count")->Default(), 3);
  EXPECT_EQ(base->FindProperty(u"COUNT")->Default(), 0);
  EXPECT_EQ(base->FindProperty(u"Extra"), nullptr);
  EXPECT_EQ(derived->FindProperty(u""), nullptr);
  // TObject is registered but has no properties.
  EXPECT_EQ(ClassInfoOf<TObject>()->FindProperty(u"Count"), nullptr);
}

TEST_F(Rtti, AWalkChecksTheClassOnceAndReadsAsTheAccessorsDo) {
  Scoped<TFixDerived> d;
  d.FCount = 4;
  d.FTitle = u"t";
  d.FShapes = TFixShapes{fsRound, fsStar};
  d.FPrice = Currency::FromScaled(15000);
  d.FStamp = 45000.5;
  d.FColor = 0x00FF00;
  d.FCode = "\x80";
  // The walk checks the object's class once here; each Get or Set afterwards uses that class.
  TPropertyWalk walk(d);
  ASSERT_EQ(walk.Class(), ClassInfoOf<TFixDerived>());
  ASSERT_EQ(walk.Properties().size(), 19u);
  for (const TPropInfo* p : walk.Properties()) {
    SCOPED_TRACE(StringToUtf8(p->Name()));
    EXPECT_TRUE(walk.Get(*p) == p->Get(d));
    EXPECT_EQ(walk.IsStored(*p), p->IsStored(d));
    const TTypeKind k = p->Kind();
    // These kinds have no variant form, so GetValue raises EInvalidCast while Get still answers
    // them.
    if (k == tkClass || k == tkInterface || k == tkMethod) {
      EXPECT_THROW(walk.GetValue(*p), EInvalidCast);
    } else {
      EXPECT_TRUE(walk.GetValue(*p).Identical(GetPropValue(d, *p)));
    }
  }
  // Writes by the variant rules; an inherited record of a property serves the walk too.
  const TClassInfo* base = ClassInfoOf<TFixBase>();
  walk.SetValue(*walk.Class()->FindProperty(u"Count"), Variant(u"42"));
  // A base record is accepted by a walk over the derived object, and the spaces around the
  // enumeration name are trimmed.
  walk.SetValue(*base->FindProperty(u"Shape"), Variant(u" fsStar "));
  walk.Set(*base->FindProperty(u"Title"), String(u"walked"));
  EXPECT_EQ(d.FCount, 42);
  EXPECT_EQ(d.FShape, fsStar);
  EXPECT_EQ(d.FTitle, u"walked");

  Scoped<TFixBase> b;
  Scoped<TFixPart> part;
  const TFixDerived& constant = d;
  const struct {
    const char* what;
    std::function<void()> run;
    const char16_t* message;
  } bad[] = {
      {"a property of another class", [&] { walk.Get(*ClassInfoOf<TFixPart>()->FindProperty(u"N")); },
       u"Invalid class typecast"},
      {"a descendant's property on its base",
       [&] { TPropertyWalk(b).Get(*walk.Class()->FindProperty(u"Extra")); }, u"Invalid class typecast"},
      {"an object of another class", [&] { TPropertyWalk(part, *walk.Class()); }, u"Invalid class typecast"},
      {"a base object as its descendant", [&] { TPropertyWalk(b, *walk.Class()); },
       u"Invalid class typecast"},
      {"a read-only property", [&] { walk.Set(*walk.Class()->FindProperty(u"Part"), &part); },
       u"Property Part is read-only"},
      {"a constant object",
       [&] { TPropertyWalk(constant).SetValue(*base->FindProperty(u"Count"), Variant(1)); },
       u"Cannot write a property through a walk over a constant object"},
      {"an unknown enumeration name",
       [&] { walk.SetValue(*base->FindProperty(u"Shape"), Variant(u"fsOval")); },
       u"'fsOval' is not a value of TFixShape"},
  };
  for (const auto& x : bad) {
    SCOPED_TRACE(x.what);
    try {
      x.run();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), x.message);
    }
  }
  EXPECT_EQ(d.FShape, fsStar);  // failed writes change nothing
  EXPECT_EQ(d.FCount, 42);

  // An unregistered class has no properties of its own, but walks as a registered ancestor.
  Scoped<TFixUnregistered> u;
  u.FCount = 9;
  // An unregistered class walks with no class and no properties unless an ancestor is named, as
  // asBase does.
  EXPECT_EQ(TPropertyWalk(u).Class(), nullptr);
  EXPECT_TRUE(TPropertyWalk(u).Properties().empty());
  TPropertyWalk asBase(u, *base);
  EXPECT_EQ(asBase.GetValue(*base->FindProperty(u"Count")).AsInteger(), 9);
}

// The typed access of a walk reads what the uniform value holds and writes with its checks.
TEST_F(Rtti, TypedAccessReadsAndWritesAsTheUniformValue) {
  Scoped<TFixDerived> d;
  d.FCount = 4;
  d.FTitle = u"t";
  d.FActive = true;
  d.FStamp = 45000.5;
  d.FBig = -(int64_t(1) << 40);
  d.FLetter = u'Z';
  d.FCode = "c";
  d.FRatio = 0.25f;
  // The walk itself is const but its object is not, so the typed setters below still write.
  const TPropertyWalk walk(d);
  const struct {
    const char16_t* name;
    TTypedAccess access;
  } expected[] = {
      {u"Count", taOrdinal},  {u"Title", taString},  {u"Active", taOrdinal}, {u"Shape", taOrdinal},
      {u"Shapes", taNone},    {u"Stamp", taFloat},   {u"Price", taNone},     {u"Big", taOrdinal},
      {u"Letter", taOrdinal}, {u"Data", taNone},     {u"Part", taNone},      {u"Intf", taNone},
      {u"OnChange", taNone},  {u"Secret", taString}, {u"Color", taOrdinal},  {u"Code", taString},
      {u"Wide", taString},    {u"Ratio", taFloat},   {u"Extra", taOrdinal},
  };
  ASSERT_EQ(walk.Properties().size(), std::size(expected));
  for (const auto& x : expected) {
    SCOPED_TRACE(StringToUtf8(x.name));
    const TPropInfo& p = *walk.Class()->FindProperty(x.name);
    ASSERT_EQ(p.TypedAccess(), x.access);
    const TPropValue uniform = walk.Get(p);
    String scratch;
    switch (x.access) {
      // std::get also checks that the uniform value holds the same alternative, since it throws
      // when it does not.
      case taOrdinal: EXPECT_EQ(walk.GetOrd(p), std::get<int64_t>(uniform)); break;
      case taFloat: EXPECT_EQ(walk.GetFloat(p), std::get<double>(uniform)); break;
      case taString: EXPECT_EQ(walk.GetStr(p, scratch), std::get<String>(uniform)); break;
      case taNone:
        EXPECT_THROW(walk.GetOrd(p), EInvalidCast);
        EXPECT_THROW(walk.SetStr(p, u""), EInvalidCast);
        break;
    }
  }
  // A String data member is answered in place; an AnsiString is converted into the scratch text.
  String scratch;
  // A String member is answered by reference in place; an AnsiString is converted into scratch and
  // scratch itself is answered, so scratch must outlive the reference.
  EXPECT_EQ(&walk.GetStr(*walk.Class()->FindProperty(u"Title"), scratch), &d.FTitle);
  EXPECT_EQ(&walk.GetStr(*walk.Class()->FindProperty(u"Code"), scratch), &scratch);

  const auto prop = [&walk](const char16_t* name) -> const TPropInfo& {
    return *walk.Class()->FindProperty(name);
  };
  walk.SetOrd(prop(u"Count"), 7);
  walk.SetOrd(prop(u"Shape"), fsStar);
  // 65535 is the largest value of uint16_t; 65536 below raises.
  walk.SetOrd(prop(u"Extra"), 65535);
  walk.SetFloat(prop(u"Ratio"), 0.5);
  walk.SetStr(prop(u"Title"), u"typed");
  walk.SetStr(prop(u"Code"), u"abc");
  EXPECT_EQ(d.FCount, 7);
  EXPECT_EQ(d.FShape, fsStar);
  EXPECT_EQ(d.FExtra, 65535);
  EXPECT_EQ(d.FRatio, 0.5f);
  EXPECT_EQ(d.FTitle, u"typed");
  EXPECT_EQ(d.FCode, "abc");
  // Out of range as through Set: ERangeError, the field unchanged.
  EXPECT_THROW(walk.SetOrd(prop(u"Shape"), 3), ERangeError);
  // -1 lies outside Boolean, whose values are 0 and 1; 1 << 31 is one past the int32_t maximum.
  EXPECT_THROW(walk.SetOrd(prop(u"Active"), -1), ERangeError);
  EXPECT_THROW(walk.SetOrd(prop(u"Extra"), 65536), ERangeError);
  EXPECT_THROW(walk.SetOrd(prop(u"Count"), int64_t(1) << 31), ERangeError);
  // A float write to an integer property is a cast error, not a range error.
  EXPECT_THROW(walk.SetFloat(prop(u"Count"), 1), EInvalidCast);
  EXPECT_THROW(walk.GetOrd(*ClassInfoOf<TFixPart>()->FindProperty(u"N")), EInvalidCast);
  // A walk over a constant object refuses typed writes with EInvalidOperation.
  EXPECT_THROW(TPropertyWalk(static_cast<const TFixDerived&>(d)).SetOrd(prop(u"Count"), 1),
               EInvalidOperation);
  EXPECT_EQ(d.FShape, fsStar);
  EXPECT_EQ(d.FExtra, 65535);
  EXPECT_EQ(d.FCount, 7);
}

TEST_F(Rtti, CreateByNameIgnoresCase) {
  for (const char16_t* name : {u"TFixDerived", u"tfixderived", u"TFIXDERIVED"}) {
    Owned<TObject> o = CreateObjectByName(name);
    ASSERT_NE(o, nullptr);
    auto* d = dynamic_cast<TFixDerived*>(o.get());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Constructed);  // made through New<T>: the construction hook ran
    EXPECT_EQ(o->ClassName(), u"TFixDerived");
    EXPECT_EQ(o->ClassInfo(), ClassInfoOf<TFixDerived>());
  }
  EXPECT_EQ(CreateObjectByName(u"TNoSuchClass"), nullptr);
  EXPECT_EQ(CreateObjectByName(u""), nullptr);
  // Registered but abstract: known by name, not creatable.
  ASSERT_NE(FindClassInfo(u"tfixabstract"), nullptr);
  EXPECT_FALSE(FindClassInfo(u"TFixAbstract")->CanCreate());
  EXPECT_EQ(CreateObjectByName(u"TFixAbstract"), nullptr);

  // An unregistered class has no record and keeps its C++ name.
  Scoped<TFixUnregistered> u;
  EXPECT_EQ(u.ClassInfo(), nullptr);
  EXPECT_EQ(u.ClassName(), u"TFixUnregistered");
  // The registry spelling drops namespace qualifiers, inside template arguments too.
  Scoped<TObjectList<TFixUnregistered>> list;  // template names lose their qualifiers too
  EXPECT_EQ(list.ClassName(), u"TObjectList<TFixUnregistered>");
  // IsInstance follows the C++ hierarchy, so an unregistered descendant of TFixBase counts as one.
  EXPECT_TRUE(ClassInfoOf<TFixBase>()->IsInstance(&u));
  EXPECT_FALSE(ClassInfoOf<TFixDerived>()->IsInstance(&u));

  // Registration order is visible.
  const auto all = RegisteredClasses();
  ASSERT_FALSE(all.empty());
  // TObject comes first, and a parent is registered before its descendant.
  EXPECT_EQ(all.front()->ClassName(), u"TObject");
  auto index = [&](const TClassInfo* c) { return std::find(all.begin(), all.end(), c) - all.begin(); };
  EXPECT_LT(index(ClassInfoOf<TFixBase>()), index(ClassInfoOf<TFixDerived>()));
}

TEST_F(Rtti, RegistrationMistakesAreRefused) {
  // Made at start-up, before the freeze; a class registered again under its own name adds
  // nothing and raises nothing.
  const std::vector<String> expected = {
      u"A class named tfixbase is already registered",   // a second class under one name
      u"The parent class of TOrphan is not registered",  // parent not registered
      u"A class named TFixBase2 is already registered",  // one class under a second name
      u"Enumeration TFixShape is already registered with other names",
      u"(accepted)",  // registered before: skipped
  };
  EXPECT_EQ(StartupMistakes(), expected);
  // Refused registrations leave no record behind.
  EXPECT_EQ(FindClassInfo(u"TOrphan"), nullptr);
  EXPECT_EQ(FindClassInfo(u"TFixBase2"), nullptr);
  EXPECT_EQ(ClassInfoOf<TFixBase>()->Properties().size(), 18u);  // nothing was added twice
}

TEST_F(Rtti, TheRegistryIsFrozenAfterStartup) {
  ASSERT_TRUE(RegistryFrozen());
  // Local types, so they can only be registered now, after the freeze.
  class TLate : public TObject {};
  enum TLateEnum { leOne };
  const struct {
    const char* what;
    std::function<void()> run;
    const char16_t* message;
  } late[] = {
      {"a new class", [] { RegisterClass<TLate>(u"TLate"); },
       u"Cannot register TLate: the class registry is frozen after start-up"},
      {"a class registered before", [] { RegisterClass<TFixBase>(u"TFixBase"); },
       u"Cannot register TFixBase: the class registry is frozen after start-up"},
      {"an enumeration", [] { RegisterEnum<TLateEnum>(u"TLateEnum", {u"leOne"}); },
       u"Cannot register TLateEnum: the class registry is frozen after start-up"},
  };
  for (const auto& l : late) {
    SCOPED_TRACE(l.what);
    try {
      l.run();
      ADD_FAILURE() << "registered after the freeze";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), l.message);
    }
  }
  EXPECT_EQ(FindClassInfo(u"TLate"), nullptr);
  EXPECT_EQ(EnumInfo<TLateEnum>(), nullptr);
  // A start-up registration after the start-up (a static initialiser of a module loaded later)
  // raises nothing: one already in the chain answers true, a new one registers nothing and is
  // counted, every time it comes.
  const int32_t lateBefore = LateRegistrations();
  // RegisterFixturesAtStartup is already in the chain: the answer is true and nothing is counted.
  EXPECT_TRUE(AddRegistration(&RegisterFixturesAtStartup));
  EXPECT_EQ(LateRegistrations(), lateBefore);
  // RegisterFixtures is only called from the chain, never added to it, so each late add answers
  // false, registers nothing and counts one.
  EXPECT_FALSE(AddRegistration(&RegisterFixtures));
  EXPECT_FALSE(AddRegistration(&RegisterFixtures));
  EXPECT_EQ(LateRegistrations(), lateBefore + 2);
  const size_t count = RegisteredClasses().size();
  RegisterAll();  // a second start-up does nothing
  EXPECT_EQ(RegisteredClasses().size(), count);
}

TEST_F(Rtti, MethodsCallableByName) {
  const TClassInfo* c = ClassInfoOf<TFixDerived>();
  Scoped<TFixDerived> d;
  // Found on the derived class though declared by TFixBase, which stays its owner.
  const TMethodInfo* ping = c->FindMethod(u"PING");  // inherited, case ignored
  ASSERT_NE(ping, nullptr);
  EXPECT_EQ(ping->Owner(), ClassInfoOf<TFixBase>());
  EXPECT_EQ(ping->Invoke<int32_t(int32_t)>(d, 20), 21);
  // As answers nullptr for a signature other than the registered one, and Invoke raises
  // EInvalidCast for it.
  EXPECT_EQ(ping->As<int32_t(String)>(), nullptr);
  EXPECT_THROW(ping->Invoke<void(int32_t)>(d, 1), EInvalidCast);
  const TMethodInfo* twice = c->FindMethod(u"twice");
  ASSERT_NE(twice, nullptr);
  // The extra parentheses keep the comma in the template argument out of the macro arguments.
  EXPECT_EQ((twice->Invoke<String(const String&)>(d, String(u"ab"))), u"abab");
  EXPECT_EQ(ClassInfoOf<TFixBase>()->FindMethod(u"Twice"), nullptr);
  EXPECT_EQ(c->FindMethod(u"Missing"), nullptr);
}

TEST_F(Rtti, EnumerationRecords) {
  const TEnumInfo* e = EnumInfo<TFixShape>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Count(), 3);
  EXPECT_EQ(e->NameOf(fsSquare), u"fsSquare");
  // Values outside 0..2 have no name, and an unknown name answers -1.
  EXPECT_EQ(e->NameOf(3), u"");
  EXPECT_EQ(e->NameOf(-1), u"");
  EXPECT_EQ(e->ValueOf(u"FSSTAR"), fsStar);
  EXPECT_EQ(e->ValueOf(u"fsOval"), -1);
  EXPECT_EQ(EnumInfo<bool>(), BooleanInfo());
  EXPECT_EQ(BooleanInfo()->Names(), (std::vector<String>{u"False", u"True"}));
  // The order bits are set in does not matter; the text lists them in ordinal order.
  TOrdinalSet s;
  s.set(fsStar);
  s.set(fsRound);
  EXPECT_EQ(SetToString(*e, s), u"fsRound,fsStar");
  EXPECT_EQ(SetToString(*e, TOrdinalSet(), true), u"[]");
  EXPECT_EQ(StringToSet(*e, u"[ fsStar ,fsRound ]"), s);
}

TEST_F(Rtti, ComponentTraitsAndChildren) {
  Scoped<TFixPanel> panel;
  panel.FName = u"Panel1";
  panel.FKids.push_back(New<TFixComponent>());
  panel.FKids.back()->FName = u"Edit1";
  panel.FKids.back()->FSub = true;
  panel.FKids.push_back(New<TFixComponent>());
  panel.FKids.back()->FName = u"Edit2";

  const TClassInfo* c = panel.ClassInfo();
  ASSERT_EQ(c, ClassInfoOf<TFixPanel>());
  EXPECT_TRUE(c->IsComponent());  // inherited from TFixComponent
  EXPECT_EQ(c->ComponentName(panel), u"Panel1");
  EXPECT_FALSE(c->IsSubComponent(panel));
  std::vector<String> seen;
  // The root is passed through to Children, which ignores it.
  c->GetChildren(panel, &panel, [&](TObject* child) {
    const TClassInfo* cc = child->ClassInfo();
    seen.push_back(cc->ComponentName(*child) + (cc->IsSubComponent(*child) ? u"*" : u""));
  });
  // The star marks Edit1, the only child flagged as a sub-component.
  EXPECT_EQ(seen, (std::vector<String>{u"Edit1*", u"Edit2"}));
  EXPECT_FALSE(ClassInfoOf<TFixBase>()->IsComponent());
  // A class without component traits answers an empty name.
  EXPECT_EQ(ClassInfoOf<TFixBase>()->ComponentName(panel), u"");
}

// ---- counted references --------------------------------------------------------------------------

namespace {

// Never implemented, so Supports for it answers nullptr.
class IFixOther : public virtual IInterface {
 public:
  virtual void Other() = 0;
};

// TInterfacedObject supplies the count; the optional flag lets a test see that the destructor ran.
class TFixCounted : public TInterfacedObject, public IFixPing {
 public:
  explicit TFixCounted(bool* destroyed = nullptr) : FDestroyed(destroyed) {}
  ~TFixCounted() override {
    if (FDestroyed) *FDestroyed = true;
  }
  int32_t Ping() override { return 7; }

 private:
  bool* FDestroyed;
};

// Takes and drops a reference to itself in its construction hook (safe under NewRef).
class TFixSelfRef : public TFixCounted {
 public:
  using TFixCounted::TFixCounted;
  // The Ref taken and dropped here brings the count back down; the test expects the object to
  // survive and end with a count of 1 held by the Ref NewRef returns.
  void AfterConstruction() override { Ref<TFixSelfRef> self(this); }
};

}  // namespace

TEST(RefCounted, CountsAndFreesWithTheLastReference) {
  bool destroyed = false;
  {
    Ref<TFixCounted> a = NewRef<TFixSelfRef>(&destroyed);
    EXPECT_FALSE(destroyed);  // the reference taken in AfterConstruction did not free it
    EXPECT_EQ(a->RefCount(), 1);
    // Every Ref adds one count, whichever interface of the object it holds.
    Ref<IFixPing> ping = a;  // one count for every interface of the object
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(ping->Ping(), 7);
    Ref<IInterface> base = ping;
    EXPECT_EQ(a->RefCount(), 3);
    Ref<TFixCounted> back = Supports<TFixCounted>(base);
    EXPECT_EQ(back.Get(), a.Get());
    EXPECT_EQ(Supports<IFixOther>(base), nullptr);
    // a, ping, base and back make four; the failed Supports for IFixOther added none.
    EXPECT_EQ(a->RefCount(), 4);
    back = nullptr;
    base.Reset();
    Ref<IFixPing> moved = std::move(ping);
    // Dropping back and base leaves two, and the move hands ping's count to moved without changing
    // it, leaving ping nil.
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(ping, nullptr);
  }
  EXPECT_TRUE(destroyed);
}

TEST(RefCounted, FreeWithLiveReferencesIsAnInvalidPointer) {
  bool destroyed = false;
  auto owned = New<TFixCounted>(&destroyed);
  // New hands back an Owned that holds no count.
  EXPECT_EQ(owned->RefCount(), 0);
  Ref<IFixPing> held(owned.get());
  try {
    // Free raises EInvalidPointer while references remain and leaves owned as it was.
    Free(owned);
    ADD_FAILURE() << "freed while referenced";
  } catch (const EInvalidPointer& e) {
    EXPECT_EQ(e.Message(), u"Invalid pointer operation");
  }
  ASSERT_NE(owned, nullptr);  // still there, still usable
  EXPECT_EQ(held->Ping(), 7);
  (void)owned.release();  // the references own it from here
  held = nullptr;
  EXPECT_TRUE(destroyed);

  bool freed = false;
  auto unreferenced = New<TFixCounted>(&freed);
  // With no references Free destroys the object and sets the Owned to nullptr.
  Free(unreferenced);
  EXPECT_TRUE(freed);
  EXPECT_EQ(unreferenced, nullptr);
}

TEST(RefCountedDeathTest, DestroyingAReferencedObjectStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The test expects the process to end with this message when an object with live references is
  // destroyed.
  EXPECT_DEATH(
      {
        auto owned = New<TFixCounted>();
        Ref<IFixPing> held(owned.get());
        owned.reset();  // bypasses Free: the references would dangle
      },
      "Invalid pointer operation");
}
