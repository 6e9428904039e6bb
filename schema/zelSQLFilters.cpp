/*
 * Filters keep user-entered values (Text, DataString, ID, Compare) next to data that their class
 * fills once it is made. The process-wide registry records each filter class from one sample
 * instance: its class name, its data and whether it is an items class. It then makes filters by
 * class name or FilterID, and reads KRN lists through that too. A list turns the filters of a name
 * into a bracket of SQL conditions through TSQLGather; TsqlDatelist pairs from- and to-dates into
 * ranges and open bounds.
 */
#include "schema/zelSQLFilters.h"

#include <algorithm>
#include <cmath>

#include "base/UniDates.h"
#include "framework/zelLangs.h"
#include "framework/zelStrings.h"
#include "platform/ProcessObject.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

// ---- TCustomSQLFilter -----------------------------------------------------------------------------

TCustomSQLFilter::~TCustomSQLFilter() = default;
TCustomItemsSQLFilter::~TCustomItemsSQLFilter() = default;

// The data is cleared before FillFilterData runs, so a class that fills only some fields leaves
// the others at their defaults. ID and Compare start at 0 until persisted values are read.
void TCustomSQLFilter::AfterConstruction() {
  TKRNItem::AfterConstruction();
  FID = 0;
  FCompare = 0;
  FSQLFilterData = TSQLFilterData();
  FillFilterData(FSQLFilterData);
}

String TCustomSQLFilter::FilterCaption() const {
  // Without a FilterName nothing is translated, so the bare key "msg" is never looked up.
  return FSQLFilterData.FilterName.empty() ? String() : Translate(u"msg" + FSQLFilterData.FilterName);
}

int32_t TCustomSQLFilter::AsData() const {
  int32_t value = 0;
  // A DataString that is not a whole number, such as "12a" or "", answers 0, the same as "0".
  return TryStrToInt(FDataString, value) ? value : 0;
}

// Currency() is the answer when Text cannot be evaluated.
Currency TCustomSQLFilter::AsCurrency() const { return EvalStrToCurr(FText, Currency()); }

String TCustomSQLFilter::DoGetCaption() { return Translate(FSQLFilterData.Name); }

TDateTime TCustomSQLFilter::GetAsDateTime() const {
  if (FText.empty()) return 0;
  // Year, month and day must be three whole numbers: the calendar reader would fill a broken or
  // missing part from its default day (30 December 1899), so "2026-03-1x" would read 30 March.
  const StringView date = StringView(FText).substr(0, FText.find_first_of(u" T"));
  // Example "2026-03-15T10:00": the date part is "2026-03-15", split at its two dashes. The third
  // part runs to the end, so "2026-03" fails when the second dash is looked for.
  size_t start = 0;
  for (int part = 0; part < 3; ++part) {
    const size_t end = part < 2 ? date.find(u'-', start) : date.size();
    int32_t number = 0;
    if (end == StringView::npos || !TryStrToInt(date.substr(start, end - start), number)) return 0;
    start = end + 1;
  }
  // The whole Text goes to the reader, time included; only its date part was checked above.
  try {
    return UniISOStrToDate(FText, u'-', Char(0), false);  // a time after "T" or a blank
  } catch (const Exception&) {
    return 0;  // a text that is no date (no Try form of the calendar reader)
  }
}

// ---- the registry -----------------------------------------------------------------------------------

namespace {

// The registry is made by the factory on first Get.
constinit TProcessObject<TSQLFilterClasses> gSQLFilterClasses(rsServices,
                                                              [] { return New<TSQLFilterClasses>(); });

}  // namespace

TSQLFilterClasses* SQLFilterClasses() { return gSQLFilterClasses.Get(); }

void RegisterSQLFilters(std::initializer_list<TSQLFilterClass> classes) {
  TSQLFilterClasses* registry = SQLFilterClasses();
  // After shutdown there is no registry, and the classes are dropped without a word.
  if (!registry) return;
  for (TSQLFilterClass filterClass : classes) registry->Add(filterClass);
}

TSQLFilterClasses::~TSQLFilterClasses() = default;

void TSQLFilterClasses::Add(TSQLFilterClass filterClass) {
  if (!filterClass) return;
  // The sample lives only for this call; it is made just to read the class name, data and kind.
  // The same class added twice gets two entries, and every lookup answers the first.
  Owned<TCustomSQLFilter> sample = filterClass->Create();
  FItems.push_back({filterClass, sample->ClassName(), sample->SQLFilterData(),
                    dynamic_cast<TCustomItemsSQLFilter*>(sample.get()) != nullptr});
}

const TSQLFilterClasses::TEntry* TSQLFilterClasses::EntryOf(TSQLFilterClass filterClass) const {
  for (const TEntry& entry : FItems)
    if (entry.Class == filterClass) return &entry;
  return nullptr;
}

TSQLFilterClass TSQLFilterClasses::Find(StringView className) const {
  for (const TEntry& entry : FItems)
    if (entry.ClassName == className) return entry.Class;
  return nullptr;
}

// A class whose FillFilterData sets no FilterID has 0, so Find(0) answers the first such class.
TSQLFilterClass TSQLFilterClasses::Find(int32_t id) const {
  for (const TEntry& entry : FItems)
    if (entry.Data.FilterID == id) return entry.Class;
  return nullptr;
}

TSQLFilterData TSQLFilterClasses::SQLFilterData(TSQLFilterClass filterClass) const {
  const TEntry* entry = EntryOf(filterClass);
  return entry ? entry->Data : TSQLFilterData();
}

Owned<TCustomSQLFilter> TSQLFilterClasses::CreateFilter(StringView className) const {
  TSQLFilterClass filterClass = Find(className);
  return filterClass ? filterClass->Create() : nullptr;
}

void TSQLFilterClasses::AddTo(TCustomSQLFilters& filters, const TEntry& entry) const {
  // An items filter only adds its filters to the list; the instance itself is freed when `filter`
  // goes out of scope.
  Owned<TCustomSQLFilter> filter = entry.Class->Create();
  if (auto* items = dynamic_cast<TCustomItemsSQLFilter*>(filter.get()))
    items->AddItems(filters);  // the temporary instance goes with `filter`
  else
    filters.Add(std::move(filter));
}

Owned<TCustomSQLFilters> TSQLFilterClasses::CreateFilters() const {
  Owned<TCustomSQLFilters> filters = New<TCustomSQLFilters>();
  for (const TEntry& entry : FItems) AddTo(*filters, entry);
  return filters;
}

Owned<TCustomSQLFilters> TSQLFilterClasses::CreateFilters(const TzelIntegerList& idList) const {
  Owned<TCustomSQLFilters> filters = New<TCustomSQLFilters>();
  for (int32_t i = 0; i < idList.Count(); ++i)
    if (const TEntry* entry = EntryOf(Find(idList.GetItems(i)))) AddTo(*filters, *entry);
  return filters;
}

// ---- TCustomSQLFilters ------------------------------------------------------------------------------

TCustomSQLFilters::~TCustomSQLFilters() = default;

Owned<TKRNItem> TCustomSQLFilters::DoCreateItem(StringView className, StringView /*name*/) {
  TSQLFilterClasses* registry = SQLFilterClasses();
  // An unregistered class name creates nothing, and the KRN reader gets nullptr.
  return registry ? Owned<TKRNItem>(registry->CreateFilter(className)) : nullptr;
}

void TCustomSQLFilters::FilterSQL(TSQLGather& gather, const String& field, const String& name) const {
  // The filters are collected first so that a name with no carrying filter opens no empty bracket
  // in the statement.
  std::vector<TCustomSQLFilter*> chosen;
  for (int32_t i = 0; i < Count(); ++i)
    if (TCustomSQLFilter* filter = Items(i); filter->Name() == name && Carries(*filter))
      chosen.push_back(filter);
  if (chosen.empty()) return;
  gather.OpenBrackets();
  for (TCustomSQLFilter* filter : chosen) filter->ApplyToGather(gather, field);
  gather.CloseBrackets(u"and");
}

void TCustomSQLFilters::FilterFromToDate(TSQLGather& gather, const String& field, const String& fromName,
                                         const String& toName, bool dateTime) const {
  // Only the filters named fromName or toName count, and a Text that reads as no date (0) is left
  // out. The list then writes one bracket of ranges.
  Scoped<TsqlDatelist> dates;
  for (int32_t i = 0; i < Count(); ++i) {
    TCustomSQLFilter* filter = Items(i);
    const bool isFrom = filter->Name() == fromName;
    if (!isFrom && filter->Name() != toName) continue;
    const TDateTime date = filter->AsDateTime();
    if (date != 0) dates.RegisterItem(date, isFrom);
  }
  dates.FilterSQL(gather, field, dateTime);
}

void TCustomSQLFilters::CopyFilter(const String& name, const String& newName) {
  // The count is taken before the loop, so the copies appended below are never visited. Even with
  // newName equal to name the loop ends.
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    TCustomSQLFilter* filter = Items(i);
    if (filter->Name() != name) continue;
    TSQLFilterClasses* registry = SQLFilterClasses();
    // Each copy is a new instance of the same class made through the registry, so its class data
    // comes from FillFilterData. Only the name and the persisted values are copied over.
    Owned<TCustomSQLFilter> copy;
    if (registry)
      if (const TSQLFilterClass filterClass = registry->Find(filter->ClassName()))
        copy = filterClass->Create();
    if (!copy) continue;
    copy->SetName(newName);
    copy->SetText(filter->Text());
    copy->SetDataString(filter->DataString());
    copy->SetID(filter->ID());
    copy->SetCompare(filter->Compare());
    Add(std::move(copy));
  }
}

void TCustomSQLFilters::DeleteFilter(const String& name) {
  // Deleting from the back keeps the indices still to be visited in place.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Name() == name) Delete(i);
}

// A filter with Text but no DataString still carries, so it adds 0 to the list.
Owned<TzelIntegerList> TCustomSQLFilters::EnumData(const String& name) const {
  Owned<TzelIntegerList> list = New<TzelIntegerList>();
  for (int32_t i = 0; i < Count(); ++i)
    if (TCustomSQLFilter* filter = Items(i); filter->Name() == name && Carries(*filter))
      list->Add(filter->AsData());
  return list;
}

String TCustomSQLFilters::DataArr(const String& name) const {
  Owned<TzelIntegerList> list = EnumData(name);
  return list->Count() > 0 ? list->AsStringArray() : String();
}

int32_t TCustomSQLFilters::FirstData(const String& name) const {
  // This is the first filter of the name, whether or not it carries a value.
  TCustomSQLFilter* filter = Find(name);
  return filter ? filter->AsData() : 0;
}

TDateTime TCustomSQLFilters::MinDate(const String& name) const {
  TDateTime result = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TCustomSQLFilter* filter = Items(i);
    if (filter->Name() != name) continue;
    const TDateTime date = filter->AsDateTime();
    // A result of 0 means no date was found yet, so the first dated filter always takes it.
    if (date != 0 && (result == 0 || date < result)) result = date;
  }
  return result;
}

TDateTime TCustomSQLFilters::MaxDate(const String& name) const {
  TDateTime result = 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (TCustomSQLFilter* filter = Items(i); filter->Name() == name)
      result = std::max(result, filter->AsDateTime());
  return result;
}

TCustomSQLFilter* TCustomSQLFilters::Find(const String& name) const {
  const int32_t index = IndexOf(name);
  return index >= 0 ? Items(index) : nullptr;
}

TCustomSQLFilter* TCustomSQLFilters::Find(int32_t filterId, int32_t id) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (TCustomSQLFilter* filter = Items(i); filter->FilterID() == filterId && filter->ID() == id)
      return filter;
  return nullptr;
}

int32_t TCustomSQLFilters::IndexOf(const String& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Name() == name) return i;
  return -1;
}

int32_t TCustomSQLFilters::IndexOf(int32_t id) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->ID() == id) return i;
  return -1;
}

// ---- TsqlDatelist -----------------------------------------------------------------------------------

TsqlDateItem::~TsqlDateItem() = default;
TsqlDatelist::~TsqlDatelist() = default;

void TsqlDatelist::RegisterItem(TDateTime date, bool isFromDate) {
  // A date of 0 stands for no date and is never listed.
  if (date == 0) return;
  Owned<TsqlDateItem> item = New<TsqlDateItem>();
  item->Date = date;
  item->IsFromDate = isFromDate;
  Add(std::move(item));
}

void TsqlDatelist::FilterSQL(TSQLGather& gather, const String& field, bool dateTime) {
  if (Count() == 0) return;
  gather.OpenBrackets();
  // Pointers are sorted so that the list's own order stays as registered. The sort is stable, so
  // dates of one day keep their registration order.
  std::vector<TsqlDateItem*> items(begin(), end());
  // Dates of one day count as equal: they compare by the whole days between them.
  std::stable_sort(items.begin(), items.end(),
                   [](TsqlDateItem* l, TsqlDateItem* r) { return std::trunc(l->Date - r->Date) < 0; });
  const size_t n = items.size();
  bool pending = false;
  TDateTime from = 0;
  // Example: from 1 Mar, from 5 Mar, to 10 Mar, to 12 Mar, from 20 Mar. A run of from-dates keeps
  // its first (1 Mar) and a run of to-dates keeps its last (12 Mar). That gives 1–12 Mar or >= 20
  // Mar.
  for (size_t i = 0; i < n;) {
    if (items[i]->IsFromDate) {
      from = items[i]->Date;
      pending = true;
      while (i < n && items[i]->IsFromDate) ++i;
      continue;
    }
    while (i + 1 < n && !items[i + 1]->IsFromDate) ++i;
    const TDateTime to = items[i]->Date;
    ++i;
    if (pending) {
      if (dateTime)
        gather.FilterDateTime(field, from, to, u"or");
      else
        gather.FilterDateEx(field, from, to, u"or", false);
      pending = false;
    } else if (dateTime) {
      gather.FilterToDateTime(field, to, u"or");
    } else {
      gather.FilterDate(field, to, u"<=", u"or", false);
    }
  }
  // A from-date left without a following to-date becomes a lower bound.
  if (pending) gather.FilterDate(field, from, u">=", u"or", false);
  gather.CloseBrackets(u"and");
}

// ---- registration -------------------------------------------------------------------------------------

void RegisterzelSQLFilters() {
  // ID is written to KRN only where IsIDStored answers true, which items filters do.
  RegisterClass<TCustomSQLFilter, TKRNItem>(u"TCustomSQLFilter")
      .Property(u"Text", &TCustomSQLFilter::Text, &TCustomSQLFilter::SetText)
      .Property(u"DataString", &TCustomSQLFilter::DataString, &TCustomSQLFilter::SetDataString)
      .Property(u"ID", &TCustomSQLFilter::ID, &TCustomSQLFilter::SetID)
      .Stored(&TCustomSQLFilter::IsIDStored)
      .Property(u"Compare", &TCustomSQLFilter::Compare, &TCustomSQLFilter::SetCompare);
  RegisterClass<TCustomItemsSQLFilter, TCustomSQLFilter>(u"TCustomItemsSQLFilter");
  RegisterClass<TCustomSQLFilters, TKRNItems>(u"TCustomSQLFilters");
}

}  // namespace vantrel
