// Registration of classes: RegisterClass<T, Parent>(name) and its builder (TClassBuilder), and the
// templates under it that turn a getter's and setter's C++ types into a property record
// (RttiAccess::Describe/Wrap/Unwrap).
//
// Only the sources that register classes include this header (each library's Register...()
// units, programs and tests with fixture classes); code that looks classes up, creates them by
// name or walks their properties includes platform/Rtti.h alone. The rules of registration (at
// start-up, once, frozen afterwards) are in platform/Rtti.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "platform/Rtti.h"
#include "platform/TypeKind.h"

namespace vantrel {

// ---- registration internals ----------------------------------------------------------------------

class RttiAccess {
 public:
  static std::unique_ptr<TClassInfo> NewRecord(StringView name, std::type_index type,
                                               const TClassInfo* parent, TObjectFactory factory,
                                               std::function<bool(const TObject&)> isInstance);
  // Registers a class record; answers nullptr when `type` is registered already.
  static TClassInfo* AddClass(StringView name, const std::type_info& type, const std::type_info& parent,
                              TObjectFactory factory, std::function<bool(const TObject&)> isInstance);
  static TPropInfo& AddProperty(TClassInfo& owner, StringView name);
  static void Commit(TClassInfo& owner, TPropInfo& prop);  // places it in the full list
  static TMethodInfo& AddMethod(TClassInfo& owner, StringView name, std::any invoker);
  static void SetFactory(TClassInfo& c, TObjectFactory f) { c.FFactory = std::move(f); }
  static void SetComponent(TClassInfo& c, std::function<String(const TObject&)> name,
                           std::function<bool(const TObject&)> sub,
                           std::function<void(TObject&, TObject*, const TChildProc&)> children) {
    c.FComponentName = std::move(name);
    c.FIsSubComponent = std::move(sub);
    c.FChildren = std::move(children);
  }
  static TPropInfo& Mutable(const TPropInfo& p) { return const_cast<TPropInfo&>(p); }

  // The object as T, already checked to be one: a static downcast where C++ allows one (T does
  // not reach TObject through a virtual base), else a dynamic one.
  template <class T>
  static const T& Down(const TObject& o) {
    if constexpr (requires(const TObject* p) { static_cast<const T*>(p); }) {
      return static_cast<const T&>(o);
    } else {
      return dynamic_cast<const T&>(o);
    }
  }
  template <class T>
  static T& Down(TObject& o) {
    return const_cast<T&>(Down<T>(static_cast<const TObject&>(o)));
  }

  template <class R>
  static void Describe(TPropInfo& p);
  template <class R>
  static TPropValue Wrap(R value);  // by value: a getter's result moves into the uniform value
  template <class R>
  static R Unwrap(const TPropInfo& p, const TPropValue& value);
  // The typed access of a C++ type (TTypedAccess), and the ordinal kinds' value from and to
  // their int64_t with the range checks of Unwrap.
  template <class R>
  static constexpr TTypedAccess TypedAccessOf();
  template <class R>
  static int64_t ToOrd(R value);
  template <class R>
  static R FromOrd(const TPropInfo& p, int64_t value);
  // Fills the typed accessors of a property whose getter (and setter, unless nullptr) give or
  // take R.
  template <class T, class R, class G, class S>
  static void SetTypedAccessors(TPropInfo& p, G getter, S setter);

  static void SetAccessors(TPropInfo& p, std::function<TPropValue(const TObject&)> get,
                           std::function<void(TObject&, const TPropValue&)> set) {
    p.FGetter = std::move(get);
    p.FSetter = std::move(set);
  }
  static void SetTyped(TPropInfo& p, TTypedAccess access) { p.FTypedAccess = access; }
  static void SetStored(TPropInfo& p, bool constant, std::function<bool(const TObject&)> pred) {
    p.FStoredConst = constant;
    p.FStored = std::move(pred);
  }
  static void SetDefault(TPropInfo& p, int64_t value);
  static void SetFloat(TPropInfo& p, TFloatType type, TDateKind date);
  static void SetStringKind(TPropInfo& p, TStringKind kind);
  static void SetIdent(TPropInfo& p, const TIntIdentConverter* ident) { p.FIdent = ident; }

  [[noreturn]] static void BadValue();
  [[noreturn]] static void RangeError();
  [[noreturn]] static void EnumMissing(const TPropInfo& p);

  template <class T>
  static T& Cast(TObject& o) {
    T* t = dynamic_cast<T*>(&o);
    if (!t) throw EInvalidCast(msg::SInvalidCast);
    return *t;
  }
  template <class T>
  static const T& Cast(const TObject& o) {
    const T* t = dynamic_cast<const T*>(&o);
    if (!t) throw EInvalidCast(msg::SInvalidCast);
    return *t;
  }
};

template <class R>
void RttiAccess::Describe(TPropInfo& p) {
  constexpr TCppKind kind = CppKindOf<R>();
  if constexpr (kind == ckBoolean) {
    p.FKind = tkEnumeration;
    p.FEnum = BooleanInfo();
  } else if constexpr (kind == ckEnumeration) {
    p.FKind = tkEnumeration;
    p.FEnum = EnumInfo<R>();
    if (!p.FEnum) EnumMissing(p);
  } else if constexpr (kind == ckWChar) {
    p.FKind = tkWChar;
  } else if constexpr (kind == ckChar) {
    p.FKind = tkChar;
  } else if constexpr (kind == ckInteger) {
    p.FKind = sizeof(R) <= 4 ? tkInteger : tkInt64;
    p.FUnsigned = std::is_unsigned_v<R>;
  } else if constexpr (kind == ckSingle) {
    p.FKind = tkFloat;
    p.FFloatType = ftSingle;
  } else if constexpr (kind == ckDouble) {
    p.FKind = tkFloat;
    p.FFloatType = ftDouble;
  } else if constexpr (kind == ckCurrency) {
    p.FKind = tkFloat;
    p.FFloatType = ftCurr;
  } else if constexpr (kind == ckString) {
    p.FKind = tkString;
    p.FStringKind = skUnicodeString;
  } else if constexpr (kind == ckAnsiString) {
    p.FKind = tkString;
    p.FStringKind = skAnsiString;
  } else if constexpr (kind == ckVariant) {
    p.FKind = tkVariant;
  } else if constexpr (kind == ckSet) {
    p.FKind = tkSet;
    p.FEnum = EnumInfo<TSetElement<R>>();
    if (!p.FEnum) EnumMissing(p);
  } else if constexpr (kind == ckObject) {
    p.FKind = tkClass;
    p.FClassType = std::type_index(typeid(std::remove_cv_t<std::remove_pointer_t<R>>));
  } else if constexpr (kind == ckRef || kind == ckInterfacePointer) {
    p.FKind = tkInterface;
  } else if constexpr (kind == ckFunction) {
    p.FKind = tkMethod;
  } else {
    static_assert(sizeof(R) == 0, "this C++ type has no property kind");
  }
}

template <class R>
constexpr TTypedAccess RttiAccess::TypedAccessOf() {
  constexpr TCppKind kind = CppKindOf<R>();
  if constexpr (IsOrdinalCppKind(kind)) {
    return taOrdinal;
  } else if constexpr (kind == ckSingle || kind == ckDouble) {
    return taFloat;
  } else if constexpr (kind == ckString || kind == ckAnsiString) {
    return taString;
  } else {
    return taNone;
  }
}

template <class R>
int64_t RttiAccess::ToOrd(R value) {
  if constexpr (std::is_same_v<R, char>) {
    return static_cast<int64_t>(static_cast<unsigned char>(value));
  } else {
    return static_cast<int64_t>(value);
  }
}

template <class R>
R RttiAccess::FromOrd(const TPropInfo& p, int64_t v) {
  if constexpr (std::is_same_v<R, bool> || std::is_enum_v<R>) {
    if (v < 0 || v >= p.FEnum->Count()) RangeError();
    return static_cast<R>(v);
  } else if constexpr (std::is_same_v<R, char>) {
    if (v < 0 || v > 255) RangeError();
    return static_cast<char>(static_cast<unsigned char>(v));
  } else {
    if constexpr (sizeof(R) < 8) {
      if (v < static_cast<int64_t>(std::numeric_limits<R>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<R>::max())) {
        RangeError();
      }
    }
    return static_cast<R>(v);  // 64-bit unsigned: the bits as stored
  }
}

template <class R>
TPropValue RttiAccess::Wrap(R value) {
  constexpr TCppKind kind = CppKindOf<R>();
  if constexpr (IsOrdinalCppKind(kind)) {
    return ToOrd<R>(value);
  } else if constexpr (kind == ckSingle || kind == ckDouble) {
    return static_cast<double>(value);
  } else if constexpr (kind == ckCurrency || kind == ckString || kind == ckVariant) {
    return value;  // moves
  } else if constexpr (kind == ckAnsiString) {
    return AnsiToString(value);
  } else if constexpr (kind == ckSet) {
    TOrdinalSet bits;
    for (auto e : value) bits.set(static_cast<std::size_t>(e));
    return bits;
  } else if constexpr (kind == ckObject) {
    return static_cast<TObject*>(const_cast<std::remove_cv_t<std::remove_pointer_t<R>>*>(value));
  } else if constexpr (kind == ckRef) {
    return static_cast<const void*>(value.Get());
  } else if constexpr (kind == ckInterfacePointer) {
    return static_cast<const void*>(value);
  } else {
    return std::monostate{};
  }
}

template <class R>
R RttiAccess::Unwrap(const TPropInfo& p, const TPropValue& value) {
  constexpr TCppKind kind = CppKindOf<R>();
  if constexpr (IsOrdinalCppKind(kind)) {
    const int64_t* v = std::get_if<int64_t>(&value);
    if (!v) BadValue();
    return FromOrd<R>(p, *v);
  } else if constexpr (kind == ckSingle || kind == ckDouble) {
    const double* v = std::get_if<double>(&value);
    if (!v) BadValue();
    return static_cast<R>(*v);
  } else if constexpr (kind == ckCurrency || kind == ckString || kind == ckVariant) {
    const R* v = std::get_if<R>(&value);
    if (!v) BadValue();
    return *v;
  } else if constexpr (kind == ckAnsiString) {
    const String* v = std::get_if<String>(&value);
    if (!v) BadValue();
    return StringToAnsi(*v);
  } else if constexpr (kind == ckSet) {
    const TOrdinalSet* v = std::get_if<TOrdinalSet>(&value);
    if (!v) BadValue();
    R result;
    for (std::size_t i = 0; i < v->size(); ++i) {
      if (!v->test(i)) continue;
      if (i >= static_cast<std::size_t>(p.FEnum->Count()) || i >= R::Capacity()) RangeError();
      result.Include(static_cast<TSetElement<R>>(i));
    }
    return result;
  } else if constexpr (kind == ckObject) {
    TObject* const* v = std::get_if<TObject*>(&value);
    if (!v) BadValue();
    if (!*v) return nullptr;
    auto* typed = dynamic_cast<std::remove_cv_t<std::remove_pointer_t<R>>*>(*v);
    if (!typed) throw EInvalidCast(msg::SInvalidCast);
    return typed;
  } else if constexpr (kind == ckRef || kind == ckInterfacePointer) {
    // Only nil can be written through the uniform value.
    const void* const* v = std::get_if<const void*>(&value);
    if (!v || *v) throw EInvalidCast(msg::SInvalidCast);
    return R();
  } else {
    BadValue();
  }
}

template <class T, class R, class G, class S>
void RttiAccess::SetTypedAccessors(TPropInfo& p, G getter, S setter) {
  constexpr TTypedAccess access = TypedAccessOf<R>();
  p.FTypedAccess = access;
  // Assigns through a data member or calls a member function or callable.
  const auto assign = [](const S& s, T& self, auto&& value) {
    if constexpr (std::is_member_object_pointer_v<S>) {
      std::invoke(s, self) = std::forward<decltype(value)>(value);
    } else {
      std::invoke(s, self, std::forward<decltype(value)>(value));
    }
  };
  if constexpr (access == taOrdinal) {
    p.FGetOrd = [getter](const TObject& o) -> int64_t { return ToOrd<R>(std::invoke(getter, Down<T>(o))); };
    if constexpr (!std::is_null_pointer_v<S>) {
      p.FSetOrd = [setter, assign, &p](TObject& o, int64_t v) {
        assign(setter, Down<T>(o), FromOrd<R>(p, v));
      };
    }
  } else if constexpr (access == taFloat) {
    p.FGetFloat = [getter](const TObject& o) -> double {
      return static_cast<double>(std::invoke(getter, Down<T>(o)));
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      p.FSetFloat = [setter, assign](TObject& o, double v) { assign(setter, Down<T>(o), static_cast<R>(v)); };
    }
  } else if constexpr (access == taString) {
    p.FGetStr = [getter](const TObject& o, String& scratch) -> const String& {
      // A data member is answered in place (it lives as long as the object); a getter's result
      // is copied, since a reference it gives may be to memory a later getter changes.
      if constexpr (std::is_same_v<R, String> && std::is_member_object_pointer_v<G>) {
        return std::invoke(getter, Down<T>(o));  // the object's own text: no copy
      } else if constexpr (std::is_same_v<R, String>) {
        scratch = std::invoke(getter, Down<T>(o));
        return scratch;
      } else {
        scratch = AnsiToString(std::invoke(getter, Down<T>(o)));
        return scratch;
      }
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      p.FSetStr = [setter, assign](TObject& o, String&& v) {
        if constexpr (std::is_same_v<R, String>) {
          assign(setter, Down<T>(o), std::move(v));
        } else {
          assign(setter, Down<T>(o), StringToAnsi(v));
        }
      };
    }
  }
}

// ---- registration --------------------------------------------------------------------------------

template <class T>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo* record) : FRecord(record) {}

  // A read-write property: getter and setter as member functions, a data member or callables.
  template <class G, class S>
  TClassBuilder& Property(StringView name, G getter, S setter) {
    if (!FRecord) return Skip();
    using R = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
    TPropInfo& p = RttiAccess::AddProperty(*FRecord, name);
    RttiAccess::Describe<R>(p);
    std::function<void(TObject&, const TPropValue&)> set;
    if constexpr (!std::is_null_pointer_v<S>) {
      set = [setter, &p](TObject& o, const TPropValue& v) {
        T& self = RttiAccess::Down<T>(o);
        if constexpr (std::is_member_object_pointer_v<S>) {
          std::invoke(setter, self) = RttiAccess::Unwrap<R>(p, v);
        } else {
          std::invoke(setter, self, RttiAccess::Unwrap<R>(p, v));
        }
      };
    }
    RttiAccess::SetAccessors(
        p,
        [getter](const TObject& o) -> TPropValue {
          return RttiAccess::Wrap<R>(std::invoke(getter, RttiAccess::Down<T>(o)));
        },
        std::move(set));
    RttiAccess::SetTypedAccessors<T, R>(p, getter, setter);
    RttiAccess::Commit(*FRecord, p);
    FLast = &p;
    return *this;
  }
  // A read-only property.
  template <class G>
  TClassBuilder& Property(StringView name, G getter) {
    return Property(name, getter, nullptr);
  }

  // Modifiers of the last property.
  TClassBuilder& Default(int64_t value) {
    if (FLast) RttiAccess::SetDefault(*FLast, value);
    return *this;
  }
  template <class E>
  requires std::is_enum_v<E> TClassBuilder& Default(E value) { return Default(static_cast<int64_t>(value)); }
  template <class E, std::size_t N>
  TClassBuilder& Default(const TSet<E, N>& value) {
    int64_t bits = 0;
    for (E e : value) {
      if (static_cast<std::size_t>(e) >= 64) RttiAccess::RangeError();
      bits |= int64_t(1) << static_cast<int>(e);
    }
    return Default(bits);
  }
  TClassBuilder& Stored(bool stored) {
    if (FLast) RttiAccess::SetStored(*FLast, stored, nullptr);
    return *this;
  }
  template <class P>
  TClassBuilder& Stored(P predicate) {
    if (FLast) {
      RttiAccess::SetStored(*FLast, true, [predicate](const TObject& o) -> bool {
        return std::invoke(predicate, RttiAccess::Down<T>(o));
      });
    }
    return *this;
  }
  TClassBuilder& Date() { return Float(ftDouble, dkDate); }
  TClassBuilder& Time() { return Float(ftDouble, dkTime); }
  TClassBuilder& DateTime() { return Float(ftDouble, dkDateTime); }
  TClassBuilder& Extended() { return Float(ftExtended, dkNone); }
  TClassBuilder& Comp() { return Float(ftComp, dkNone); }
  TClassBuilder& WideString() {
    if (FLast) RttiAccess::SetStringKind(*FLast, skWideString);
    return *this;
  }
  TClassBuilder& ShortString() {
    if (FLast) RttiAccess::SetStringKind(*FLast, skShortString);
    return *this;
  }
  // Integer properties: the converter between values and identifiers (kept by the caller).
  TClassBuilder& Ident(const TIntIdentConverter& converter) {
    if (FLast) RttiAccess::SetIdent(*FLast, &converter);
    return *this;
  }

  // A method callable by name (a member function of T or of a base class of T).
  template <class U, class R, class... A>
  requires std::is_base_of_v<U, T> TClassBuilder& Method(StringView name, R (U::*method)(A...)) {
    if (!FRecord) return *this;
    std::function<R(TObject&, A...)> fn = [method](TObject& o, A... args) -> R {
      return (RttiAccess::Cast<T>(o).*method)(std::forward<A>(args)...);
    };
    RttiAccess::AddMethod(*FRecord, name, std::move(fn));
    return *this;
  }
  template <class U, class R, class... A>
  requires std::is_base_of_v<U, T> TClassBuilder& Method(StringView name, R (U::*method)(A...) const) {
    if (!FRecord) return *this;
    std::function<R(TObject&, A...)> fn = [method](TObject& o, A... args) -> R {
      return (RttiAccess::Cast<T>(o).*method)(std::forward<A>(args)...);
    };
    RttiAccess::AddMethod(*FRecord, name, std::move(fn));
    return *this;
  }

  // Creation by name for classes without a constructor taking no arguments.
  TClassBuilder& Factory(TObjectFactory factory) {
    if (FRecord) RttiAccess::SetFactory(*FRecord, std::move(factory));
    return *this;
  }

  // Component traits: the component name, whether the instance is a sub-component (owned and
  // streamed by its holder), and the enumeration of its children (with the root being written).
  template <class N, class S = std::nullptr_t, class C = std::nullptr_t>
  TClassBuilder& Component(N name, S subComponent = nullptr, C children = nullptr) {
    if (!FRecord) return *this;
    std::function<bool(const TObject&)> sub;
    std::function<void(TObject&, TObject*, const TChildProc&)> kids;
    if constexpr (!std::is_null_pointer_v<S>) {
      sub = [subComponent](const TObject& o) -> bool {
        return std::invoke(subComponent, RttiAccess::Cast<T>(o));
      };
    }
    if constexpr (!std::is_null_pointer_v<C>) {
      kids = [children](TObject& o, TObject* root, const TChildProc& proc) {
        std::invoke(children, RttiAccess::Cast<T>(o), root, proc);
      };
    }
    RttiAccess::SetComponent(
        *FRecord, [name](const TObject& o) -> String { return std::invoke(name, RttiAccess::Cast<T>(o)); },
        std::move(sub), std::move(kids));
    return *this;
  }

  const TClassInfo* Record() const { return FRecord ? FRecord : ClassInfoOf<T>(); }

 private:
  TClassBuilder& Skip() {
    FLast = nullptr;
    return *this;
  }
  TClassBuilder& Float(TFloatType type, TDateKind date) {
    if (FLast) RttiAccess::SetFloat(*FLast, type, date);
    return *this;
  }

  TClassInfo* FRecord;
  TPropInfo* FLast = nullptr;
};

// Registers T under `name` with its parent class (registered before it; TObject by default).
template <class T, class Parent = TObject>
TClassBuilder<T> RegisterClass(StringView name) {
  static_assert(std::is_base_of_v<TObject, T>, "registered classes derive from TObject");
  static_assert(std::is_base_of_v<Parent, T>, "the parent must be a base class");
  TObjectFactory factory;
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
    factory = []() -> Owned<TObject> { return New<T>(); };
  }
  return TClassBuilder<T>(
      RttiAccess::AddClass(name, typeid(T), typeid(Parent), std::move(factory),
                           [](const TObject& o) { return dynamic_cast<const T*>(&o) != nullptr; }));
}

}  // namespace vantrel
