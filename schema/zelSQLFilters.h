// zelSQLFilters: user-chosen conditions (a date, a range end, a chosen record ...) that a list
// screen keeps as KRN items and turns into SQL through a statement builder (TSQLGather).
//
//   TCustomSQLFilter       one filter: Text, DataString, ID, Compare (persisted) and its class's
//                          TSQLFilterData (Name, FilterID, FilterName, EditClass)
//   TCustomItemsSQLFilter  a class that stands for several filters (AddItems)
//   TSQLFilterClasses      the process-wide registry of filter classes (SQLFilterClasses()),
//                          filled by RegisterSQLFilters; it creates filters by class name
//                          (exactly as registered) or by FilterID
//   TCustomSQLFilters      a list of filters; read from KRN it creates each filter through the
//                          registry (an unregistered class name creates nothing)
//   TsqlDatelist           from- and to-dates turned into one bracket of date conditions
//
// Values reach the SQL only through the statement builder's filters (dates written by SQLDate,
// SQLDateTime). Registration runs at start-up; a filter list is used by one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "database/zelSQL.h"
#include "framework/zelClasses.h"
#include "framework/zelKRN.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

class TCustomSQLFilter;
class TCustomSQLFilters;

struct TSQLFilterData {
  String Name;
  int32_t FilterID = 0;
  String FilterName;
  const TClassInfo* EditClass = nullptr;  // the editor's class record
};

// A filter class: its C++ type and its constructor.
struct TSQLFilterClassRec {
  const std::type_info& Type;
  Owned<TCustomSQLFilter> (*Create)();
};
using TSQLFilterClass = const TSQLFilterClassRec*;

template <class T>
TSQLFilterClass SQLFilterClassOf() {
  static const TSQLFilterClassRec record{typeid(T), []() -> Owned<TCustomSQLFilter> { return New<T>(); }};
  return &record;
}

class TCustomSQLFilter : public TKRNItem {
 public:
  ~TCustomSQLFilter() override;
  // ID and Compare 0, the class's filter data.
  void AfterConstruction() override;

  // ---- persisted ----
  const String& Text() const { return FText; }
  void SetText(const String& value) { FText = value; }
  const String& DataString() const { return FDataString; }
  void SetDataString(const String& value) { FDataString = value; }
  int32_t ID() const { return FID; }
  void SetID(int32_t value) { FID = value; }
  int32_t Compare() const { return FCompare; }
  void SetCompare(int32_t value) { FCompare = value; }

  // ---- the class's data ----
  const TClassInfo* EditClass() const { return FSQLFilterData.EditClass; }
  const String& Name() const { return FSQLFilterData.Name; }
  void SetName(const String& value) { FSQLFilterData.Name = value; }
  int32_t FilterID() const { return FSQLFilterData.FilterID; }
  const String& FilterName() const { return FSQLFilterData.FilterName; }
  const TSQLFilterData& SQLFilterData() const { return FSQLFilterData; }

  String Caption() { return DoGetCaption(); }
  // The translation of "msg" + FilterName; "" without a FilterName.
  String FilterCaption() const;
  // DataString as a decimal integer, 0 when it is none.
  int32_t AsData() const;
  // Text evaluated as an arithmetic expression; 0 when it cannot be.
  Currency AsCurrency() const;
  TDateTime AsDateTime() const { return GetAsDateTime(); }

  // The class's data: a class fills it (the object is made, so this is the class-level answer).
  virtual void FillFilterData(TSQLFilterData& /*data*/) const {}
  // The filter's condition on the field.
  virtual void ApplyToGather(TSQLGather& /*gather*/, const String& /*field*/) {}
  virtual bool IsIDStored() const { return false; }

 protected:
  // The translated Name.
  virtual String DoGetCaption();
  // Text read as "yyyy-mm-dd" in the current calendar; 0 for a text that is no date.
  virtual TDateTime GetAsDateTime() const;

 private:
  String FText;
  String FDataString;
  int32_t FCompare = 0;
  TSQLFilterData FSQLFilterData;
  int32_t FID = 0;
};

// A class that stands for several filters: a list asks it to add them instead of adding it.
class TCustomItemsSQLFilter : public TCustomSQLFilter {
 public:
  ~TCustomItemsSQLFilter() override;
  bool IsIDStored() const override { return true; }
  virtual void AddItems(TCustomSQLFilters& /*filters*/) {}
};

class TSQLFilterClasses : public TObject {
 public:
  struct TEntry {
    TSQLFilterClass Class;
    String ClassName;  // as registered with the class registry
    TSQLFilterData Data;
    bool IsItems;
  };

  ~TSQLFilterClasses() override;

  // Appends the class (no duplicate check); its name and data are read from one instance.
  void Add(TSQLFilterClass filterClass);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TEntry& Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }

  // The class registered under exactly that name; nullptr when none.
  TSQLFilterClass Find(StringView className) const;
  // The first class whose FilterID is the id; nullptr when none.
  TSQLFilterClass Find(int32_t id) const;
  // A cleared record for a class that is not registered.
  TSQLFilterData SQLFilterData(TSQLFilterClass filterClass) const;
  // nullptr when the name is not registered.
  Owned<TCustomSQLFilter> CreateFilter(StringView className) const;
  // One filter of every class (an items class adds its filters); a creation that raises frees
  // the list and passes on.
  Owned<TCustomSQLFilters> CreateFilters() const;
  // The same for the classes of the ids in order; ids without a class are skipped.
  Owned<TCustomSQLFilters> CreateFilters(const TzelIntegerList& idList) const;

 private:
  const TEntry* EntryOf(TSQLFilterClass filterClass) const;
  void AddTo(TCustomSQLFilters& filters, const TEntry& entry) const;
  std::vector<TEntry> FItems;
};

// The process-wide registry, made on first use; nullptr after shutdown.
TSQLFilterClasses* SQLFilterClasses();
void RegisterSQLFilters(std::initializer_list<TSQLFilterClass> classes);

class TCustomSQLFilters : public TKRNItems {
 public:
  TCustomSQLFilters() : TKRNItems(true) {}
  ~TCustomSQLFilters() override;

  TCustomSQLFilter* Items(int32_t index) const { return static_cast<TCustomSQLFilter*>(GetItem(index)); }
  // Appends the filter; answers it.
  template <class T>
  requires std::is_base_of_v<TCustomSQLFilter, T> T* Add(Owned<T> filter) {
    T* view = filter.get();
    TKRNItems::Add(Owned<TKRNItem>(std::move(filter)));
    return view;
  }

  // The filters of the name (exact) with DataString or Text, in brackets joined by "and".
  void FilterSQL(TSQLGather& gather, const String& field, const String& name) const;
  void FilterFromToDate(TSQLGather& gather, const String& field, const String& fromName, const String& toName,
                        bool dateTime) const;
  void CopyFilter(const String& name, const String& newName);
  void DeleteFilter(const String& name);
  Owned<TzelIntegerList> EnumData(const String& name) const;
  // EnumData in the list's text form; "" when empty.
  String DataArr(const String& name) const;
  int32_t FirstData(const String& name) const;
  TDateTime MinDate(const String& name) const;
  TDateTime MaxDate(const String& name) const;
  TCustomSQLFilter* Find(const String& name) const;
  TCustomSQLFilter* Find(int32_t filterId, int32_t id) const;
  int32_t IndexOf(const String& name) const;
  int32_t IndexOf(int32_t id) const;

 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;

 private:
  static bool Carries(const TCustomSQLFilter& filter) {
    return !filter.DataString().empty() || !filter.Text().empty();
  }
};

class TsqlDateItem : public TObject {
 public:
  ~TsqlDateItem() override;
  TDateTime Date = 0;
  bool IsFromDate = false;
};

class TsqlDatelist : public TzelObjectList<TsqlDateItem> {
 public:
  TsqlDatelist() : TzelObjectList<TsqlDateItem>(true) {}
  ~TsqlDatelist() override;
  // Nothing for the date 0.
  void RegisterItem(TDateTime date, bool isFromDate);
  // One bracket of ranges and bounds, joined by "or", attached with "and"; nothing when empty.
  void FilterSQL(TSQLGather& gather, const String& field, bool dateTime);
};

// The unit's classes in the class registry.
void RegisterzelSQLFilters();

}  // namespace vantrel
