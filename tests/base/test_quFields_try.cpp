// Typed fields: the guarded reads of values that do not convert go through the non-throwing forms
// (no exception is even made), and a descendant that replaces a Try form changes the guarded read
// and the getter alike.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/quFields.h"

using namespace vantrel;

namespace {

// Every exception our code raises is allocated through the C++ run-time; counting the allocations
// tells whether a path raised and caught one.
std::atomic<int> gExceptionsMade{0};

}  // namespace

extern "C" void* __cxa_allocate_exception(size_t size) noexcept {
  using Allocate = void* (*)(size_t) noexcept;
  static const Allocate next = reinterpret_cast<Allocate>(dlsym(RTLD_NEXT, "__cxa_allocate_exception"));
  gExceptionsMade.fetch_add(1, std::memory_order_relaxed);
  return next(size);
}

namespace {

int ExceptionsMadeBy(const std::function<void()>& run) {
  const int before = gExceptionsMade.load();
  run();
  return gExceptionsMade.load() - before;
}

// A field whose integer form reads "n/a" as -1 and refuses every other text.
class TNaField : public TquField {
 public:
  bool TryGetAsInteger(int32_t& value) const override {
    if (FValue.VarType() == varUString && FValue.AsString() == u"n/a") {
      value = -1;
      return true;
    }
    if (FValue.VarType() == varUString) return false;
    return TquField::TryGetAsInteger(value);
  }
};

// A field whose Boolean getter raises a conversion error of its own.
class TRaisingBooleanField : public TquField {
 public:
  bool GetAsBoolean() const override {
    throw EVariantTypeCastError(u"Could not convert variant of type (UnicodeString) into type (Boolean)");
  }
};

}  // namespace

TEST(quFieldsTryTest, GuardedReadsOfBadValuesMakeNoException) {
  ASSERT_EQ(ExceptionsMadeBy([] {
              try {
                throw Exception(u"counted");
              } catch (const Exception&) {
              }
            }),
            1);  // the counter sees our exceptions

  struct Row {
    const char* label;
    Variant value;
  };
  const Row rows[] = {
      {"word", Variant(u"maybe")},  {"date text", Variant(u"2024-01-15")},
      {"empty text", Variant(u"")}, {"bytes", Variant(TBytes{1, 2})},
      {"null", Variant::Null()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    auto f = New<TquField>();
    f->SetValue(r.value);
    TquFieldAccess a(f.get());
    const int made = ExceptionsMadeBy([&] {
      EXPECT_EQ(f->AsInteger(), 0);
      EXPECT_EQ(f->AsInt64(), 0);
      EXPECT_EQ(f->AsID(), 0);
      EXPECT_EQ(f->AsDouble(), 0);
      EXPECT_FALSE(f->AsBoolean());
      EXPECT_EQ(f->AsCurrency().Scaled, 0);
      EXPECT_EQ(f->AsDateTime(), 0);
      EXPECT_EQ(f->AsDate(), 0);
      EXPECT_EQ(f->AsTime(), 0);
      EXPECT_EQ(a.AsInteger(), 0);
      EXPECT_EQ(a.AsDouble(), 0);
      EXPECT_EQ(f->AsBytes(), (r.value.VarType() == varByteArray ? TBytes{1, 2} : TBytes{}));
      const String text = r.value.VarType() == varUString ? r.value.AsString() : String();
      EXPECT_EQ(f->AsString(), text);
      EXPECT_EQ(f->AsText(), text);
      EXPECT_EQ(f->AsNullString(), text);
    });
    EXPECT_EQ(made, 0);
  }
  // The unguarded getters still raise, with the conversion's text.
  auto f = New<TquField>();
  f->SetValue(Variant(u"maybe"));
  const std::pair<const char*, std::function<void()>> getters[] = {
      {"Integer", [&] { f->GetAsInteger(); }},   {"Double", [&] { f->GetAsDouble(); }},
      {"Currency", [&] { f->GetAsCurrency(); }}, {"Double", [&] { f->GetAsDateTime(); }},
      {"Array Byte", [&] { f->GetAsBytes(); }},
  };
  for (const auto& [target, get] : getters) {
    SCOPED_TRACE(target);
    try {
      get();
      ADD_FAILURE() << "no error";
    } catch (const EVariantTypeCastError& e) {
      EXPECT_EQ(e.Message(), u"Could not convert variant of type (UnicodeString) into type (" +
                                 Utf8ToString(target) + u")");
    }
  }
}

TEST(quFieldsTryTest, ADescendantsTryFormServesTheGuardedReadAndTheGetter) {
  auto f = New<TNaField>();
  f->SetValue(Variant(u"n/a"));
  EXPECT_EQ(f->AsInteger(), -1);
  EXPECT_EQ(f->GetAsInteger(), -1);
  EXPECT_TRUE(f->AsBoolean());  // the default Boolean reads the integer form
  f->SetValue(Variant(u"12"));  // refused by the descendant although the variant would convert
  EXPECT_EQ(f->AsInteger(), 0);
  try {
    f->GetAsInteger();
    ADD_FAILURE() << "no error";
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (UnicodeString) into type (Integer)");
  }
  f->SetValue(Variant(int64_t(1) << 40));  // range errors pass the guarded read
  EXPECT_THROW(f->AsInteger(), EVariantOverflowError);

  // A getter that raises a conversion error of its own is still guarded.
  auto g = New<TRaisingBooleanField>();
  g->SetValue(Variant(u"1"));
  EXPECT_FALSE(g->AsBoolean());
  EXPECT_THROW(g->GetAsBoolean(), EVariantTypeCastError);
}
