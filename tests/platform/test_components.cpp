// The object protocol (New, Owned, Scoped, BeforeDestruction), components and weak references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Components.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"

using namespace vantrel;

namespace {

using TLog = std::vector<std::string>;

// Logs its protocol steps; the BeforeDestruction override reads a member of the most derived
// class, which only works while the object is whole.
class TStep : public TObject {
 public:
  TStep(TLog* log, bool failAfter = false) : FLog(log), FFailAfter(failAfter) { FLog->push_back("ctor"); }
  ~TStep() override { FLog->push_back("dtor"); }
  void AfterConstruction() override {
    FLog->push_back("after");
    if (FFailAfter) throw Exception(u"after failed");
  }
  void BeforeDestruction() noexcept override {
    FLog->push_back("before " + FMark);
    TObject::BeforeDestruction();
  }

 private:
  TLog* FLog;
  bool FFailAfter;
  std::string FMark = "whole";
};

class TFailingCtor : public TObject {
 public:
  TFailingCtor() { throw Exception(u"no"); }
};

TEST(Objects, EveryWayOfMakingAnObjectRunsBothHooksOnce) {
  struct Case {
    const char* what;
    std::function<void(TLog&)> run;
  };
  const Case cases[] = {
      {"New/Owned", [](TLog& log) { Owned<TStep> step = New<TStep>(&log); }},
      {"Owned<Base>", [](TLog& log) { Owned<TObject> base = New<TStep>(&log); }},
      {"Scoped", [](TLog& log) { Scoped<TStep> step(&log); }},
      {"FreeObject", [](TLog& log) { FreeObject(New<TStep>(&log).release()); }},  // freed at once
      {"reset twice",
       [](TLog& log) {
         Owned<TStep> step = New<TStep>(&log);
         step.reset();
         step.reset();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLog log;
    c.run(log);
    EXPECT_EQ(log, (TLog{"ctor", "after", "before whole", "dtor"}));
  }
}

TEST(Objects, ARaisingAfterConstructionFreesThroughTheProtocol) {
  TLog log;
  EXPECT_THROW(New<TStep>(&log, true), Exception);
  EXPECT_EQ(log, (TLog{"ctor", "after", "before whole", "dtor"}));
  log.clear();
  EXPECT_THROW(Scoped<TStep>(&log, true), Exception);
  EXPECT_EQ(log, (TLog{"ctor", "after", "before whole", "dtor"}));
  // A constructor that raises is not a skipped teardown (checked builds would abort here).
  EXPECT_THROW(New<TFailingCtor>(), Exception);
  EXPECT_THROW(Scoped<TFailingCtor>(), Exception);
}

TEST(Objects, ScopedKeepsTheClassName) {
  TLog log;
  Scoped<TStep> step(&log);
  EXPECT_EQ(step.ClassName(), u"TStep");
  EXPECT_FALSE(step.Destroying());
}

// ---- components ---------------------------------------------------------------------------------

// Logs every notification it receives, with the name and the class-specific text of the component
// concerned: a component that goes must still answer both when its removal is announced.
class TProbe : public TComponent {
 public:
  explicit TProbe(TLog* log) : FLog(log) {}
  virtual std::string Kind() const { return "probe"; }
  std::string Who() const { return StringToUtf8(Name()); }

  TWeakRef<TProbe> Watched;  // cleared in Notification

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    auto* probe = dynamic_cast<TProbe*>(component);
    FLog->push_back(Who() + (operation == opInsert ? " +" : " -") +
                    (probe ? probe->Who() + "/" + probe->Kind() : "?"));
    TComponent::Notification(component, operation);
  }

 private:
  TLog* FLog;
};

class TSpecialProbe : public TProbe {
 public:
  using TProbe::TProbe;
  std::string Kind() const override { return "special"; }
};

TEST(Components, TheOwnerFreesItsComponentsNewestFirstAndSiblingsHearOfIt) {
  TLog log;
  auto form = New<TProbe>(&log);
  form->SetName(u"form");
  auto* a = NewComponent<TProbe>(*form, &log);
  a->SetName(u"a");
  auto* b = NewComponent<TSpecialProbe>(*form, &log);
  b->SetName(u"b");
  // opInsert comes before the names are set; the owner passes it on to the other components.
  EXPECT_EQ(log, (TLog{"form +/probe", "form +/special", "a +/special"}));
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(1), b);
  EXPECT_EQ(a->Owner(), form.get());
  EXPECT_THROW(form->Components(2), EArgumentOutOfRangeException);
  log.clear();
  form.reset();
  EXPECT_EQ(log, (TLog{"form -b/special", "a -b/special", "form -a/probe"}));
}

TEST(Components, NamesAreUniqueAmongSiblingsIgnoringCase) {
  TLog log;
  auto form = New<TProbe>(&log);
  auto* a = NewComponent<TProbe>(*form, &log);
  auto* b = NewComponent<TProbe>(*form, &log);
  a->SetName(u"Edit1");
  try {
    b->SetName(u"EDIT1");
    FAIL() << "duplicate name accepted";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), u"A component named EDIT1 already exists");
  }
  EXPECT_EQ(b->Name(), u"");
  EXPECT_EQ(form->FindComponent(u"edit1"), a);
  EXPECT_EQ(form->FindComponent(u""), nullptr);
  // Names of components without an owner are free; the owner checks when it takes one over.
  auto loose = New<TProbe>(&log);
  loose->SetName(u"edit1");
  try {
    form->InsertComponent(std::move(loose));
    FAIL() << "duplicate name accepted";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), u"A component named edit1 already exists");
  }
  EXPECT_EQ(form->ComponentCount(), 2);
}

TEST(Components, InsertAndRemoveHandOwnershipOver) {
  TLog log;
  auto first = New<TProbe>(&log);
  first->SetName(u"first");
  auto second = New<TProbe>(&log);
  second->SetName(u"second");
  auto* moved = NewComponent<TProbe>(*first, &log);
  moved->SetName(u"moved");
  log.clear();

  Owned<TComponent> out = first->RemoveComponent(moved);
  EXPECT_EQ(moved->Owner(), nullptr);
  EXPECT_EQ(first->ComponentCount(), 0);
  second->InsertComponent(std::move(out));
  EXPECT_EQ(moved->Owner(), second.get());
  EXPECT_EQ(log, (TLog{"first -moved/probe", "second +moved/probe"}));

  try {
    first->RemoveComponent(moved);
    FAIL() << "removed a component it does not own";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), u"Component moved is not owned by first");
  }
  first.reset();
  EXPECT_EQ(second->ComponentCount(), 1);  // not freed with its former owner
}

TEST(Components, FreeNotificationWorksBothWaysUntilRemoved) {
  TLog log;
  auto grid = New<TProbe>(&log);
  grid->SetName(u"grid");
  auto source = New<TSpecialProbe>(&log);
  source->SetName(u"source");
  grid->FreeNotification(source.get());
  grid->Watched = source.get();
  source.reset();
  EXPECT_EQ(log, (TLog{"grid -source/special"}));
  EXPECT_EQ(grid->Watched.Get(), nullptr);

  log.clear();
  auto other = New<TProbe>(&log);
  other->SetName(u"other");
  other->FreeNotification(grid.get());
  other->RemoveFreeNotification(grid.get());
  grid.reset();
  other->FreeNotification(other.get());  // itself: nothing
  other.reset();
  EXPECT_TRUE(log.empty());
}

// An owned component whose construction hook raises leaves its owner and is freed.
class TFailingProbe : public TProbe {
 public:
  using TProbe::TProbe;
  void AfterConstruction() override { throw Exception(u"no"); }
};

TEST(Components, NewComponentFreesAComponentWhoseConstructionFails) {
  TLog log;
  auto form = New<TProbe>(&log);
  form->SetName(u"form");
  EXPECT_THROW(NewComponent<TFailingProbe>(*form, &log), Exception);
  EXPECT_EQ(form->ComponentCount(), 0);
  EXPECT_EQ(log, (TLog{"form +/probe", "form -/probe"}));
}

TEST(WeakRef, AnswersNothingOnceTheObjectBeginsToGo) {
  TLog log;
  TWeakRef<TStep> weak;
  EXPECT_EQ(weak.Get(), nullptr);
  {
    Scoped<TStep> step(&log);
    weak = &step;
    TWeakRef<TStep> copy = weak;
    EXPECT_EQ(copy.Get(), &step);
    EXPECT_TRUE(static_cast<bool>(weak));
  }
  EXPECT_EQ(weak.Get(), nullptr);
  // A new object at the same address is not the old one.
  auto again = New<TStep>(&log);
  EXPECT_EQ(weak.Get(), nullptr);
  TWeakRef<TObject> other(again.get());
  again.reset();
  EXPECT_FALSE(other);
}

}  // namespace
