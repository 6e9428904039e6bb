// SQL filters: date ranges and bounds turned into one bracket (the SQL compared byte for byte),
// the list's operations, the registry by class name and id, and filter lists through KRN text,
// also truncated and random texts.
#include <gtest/gtest.h>

#include <random>

#include "platform/RttiBuilder.h"
#include "schema/zelSQLFilters.h"

namespace vantrel {
namespace {

// Converts to UTF-8 so the checks can compare against narrow literals and gtest prints a readable
// value when one fails.
std::string FilterU8(StringView text) { return StringToUtf8(text); }

// Its FilterName "FromDate" is what FilterCaption returns, as ListOperations checks; the name
// "From" is what the date bounds and MinDate or MaxDate select by.
class TTestFromDate : public TCustomSQLFilter {
 public:
  void FillFilterData(TSQLFilterData& data) const override {
    data.Name = u"From";
    data.FilterID = 101;
    data.FilterName = u"FromDate";
  }
};

// FilterName is left unset here, so FilterCaption comes back empty, as ListOperations checks.
class TTestToDate : public TCustomSQLFilter {
 public:
  void FillFilterData(TSQLFilterData& data) const override {
    data.Name = u"To";
    data.FilterID = 102;
  }
};

// A chosen record: "= <DataString>".
class TTestRecord : public TCustomSQLFilter {
 public:
  void FillFilterData(TSQLFilterData& data) const override {
    data.Name = u"Record";
    data.FilterID = 103;
  }
  // Each record filter adds "field = data" to the gather, joined to the others by "or";
  // ListOperations expects "( (R=7) or (R=9))", where the filter with empty data contributes
  // nothing.
  void ApplyToGather(TSQLGather& gather, const String& field) override {
    gather.FilterData(field, AsData(), u"=", u"or");
  }
};

// Stands for a from and a to filter.
class TTestPeriod : public TCustomItemsSQLFilter {
 public:
  // Only the ID is set; the registry tests show that asking for 104 yields the from and the to
  // filters that AddItems adds, in that order.
  void FillFilterData(TSQLFilterData& data) const override { data.FilterID = 104; }
  void AddItems(TCustomSQLFilters& filters) override {
    filters.Add(New<TTestFromDate>());
    filters.Add(New<TTestToDate>());
  }
};

// RegisterClass makes each class creatable by its name from KRN text, and RegisterSQLFilters puts
// it in the registry that looks classes up by name and by ID.
void RegisterFilterFixtures() {
  RegisterClass<TTestFromDate, TCustomSQLFilter>(u"TTestFromDate");
  RegisterClass<TTestToDate, TCustomSQLFilter>(u"TTestToDate");
  RegisterClass<TTestRecord, TCustomSQLFilter>(u"TTestRecord");
  RegisterClass<TTestPeriod, TCustomItemsSQLFilter>(u"TTestPeriod");
  RegisterSQLFilters({SQLFilterClassOf<TTestFromDate>(), SQLFilterClassOf<TTestToDate>(),
                      SQLFilterClassOf<TTestRecord>(), SQLFilterClassOf<TTestPeriod>()});
}
// The bool exists only so that the registration call happens during this file's static
// initialisation.
const bool kFilterFixturesRegistered = AddRegistration(&RegisterFilterFixtures);  // runs at start-up

template <class T>
TCustomSQLFilter* AddFilter(TCustomSQLFilters& list, const String& text, const String& data = String()) {
  // The list takes ownership through Add; the returned pointer stays valid only while the list
  // holds the filter.
  TCustomSQLFilter* filter = list.Add(New<T>());
  filter->SetText(text);
  filter->SetDataString(data);
  return filter;
}

// The condition text a date list writes on a fresh builder.
std::string DateWhere(const std::vector<std::pair<const char16_t*, bool>>& dates, bool dateTime) {
  Scoped<TCustomSQLFilters> list;
  for (const auto& [text, from] : dates) {
    if (from)
      AddFilter<TTestFromDate>(list, text);
    else
      AddFilter<TTestToDate>(list, text);
  }
  TSQLGather gather(u"T");
  // A condition is written first, so the expected texts show the date bracket placed before it and
  // joined to it with "and".
  gather.FilterCustom(u"A=1", u"and");
  list.FilterFromToDate(gather, u"D", u"From", u"To", dateTime);
  return FilterU8(gather.Where);
}

TEST(SQLFilters, DateRangesAndBounds) {
  struct TCase {
    std::vector<std::pair<const char16_t*, bool>> Dates;
    bool DateTime;
    const char* Where;
  } cases[] = {
      {{{u"2026-03-01", true}, {u"2026-03-10", false}},
       false,
       "( (D between '2026-03-01' and '2026-03-10'))\r      and ( (A=1))"},
      {{{u"2026-03-09", false}, {u"2026-03-03", true}, {u"2026-03-01", true}, {u"2026-03-05", false}},
       false,
       "( (D between '2026-03-01' and '2026-03-09'))\r      and ( (A=1))"},
      {{{u"2026-03-05", true}, {u"2026-03-02", false}},
       false,
       "( (D<='2026-03-02') or (D>='2026-03-05'))\r      and ( (A=1))"},
      {{{u"2026-03-01", true}, {u"2026-03-10", false}},
       true,
       "( (D between '2026-03-01' and '2026-03-10 23:59:59'))\r      and ( (A=1))"},
      {{{u"2026-03-02", false}, {u"2026-03-05", true}},
       true,
       "( (D<='2026-03-02 23:59:59') or (D>='2026-03-05'))\r      and ( (A=1))"},
      {{{u"", true}, {u"no date", false}, {u"2026-02-30", true}}, false, " (A=1)"},
      // Broken or missing parts read no date (not parts of the reader's default day).
      {{{u"2026-03-1x", true}, {u"2026-03", false}, {u"9999999999-01-01", true}, {u"-5-01-01", false}},
       false,
       " (A=1)"},
      // A date with its time, after a blank or "T", is still that day.
      {{{u"2026-03-01 10:00:00", true}, {u"2026-03-10T18:30:00", false}},
       false,
       "( (D between '2026-03-01' and '2026-03-10'))\r      and ( (A=1))"},
  };
  // Streaming the expected text labels which case failed.
  for (const TCase& c : cases) EXPECT_EQ(DateWhere(c.Dates, c.DateTime), c.Where) << c.Where;
}

TEST(SQLFilters, ListOperations) {
  Scoped<TCustomSQLFilters> list;
  AddFilter<TTestRecord>(list, u"", u"7");
  AddFilter<TTestRecord>(list, u"", u"");
  AddFilter<TTestRecord>(list, u"x", u"9");
  AddFilter<TTestFromDate>(list, u"2026-03-05");
  AddFilter<TTestFromDate>(list, u"");
  AddFilter<TTestFromDate>(list, u"not a date");
  AddFilter<TTestFromDate>(list, u"2026-03-02");
  TSQLGather gather(u"T");
  // The pair appears only once in the where text, though FilterSQL is called with both spellings
  // of the name.
  list.FilterSQL(gather, u"R", u"Record");
  list.FilterSQL(gather, u"R", u"record");
  EXPECT_EQ(FilterU8(gather.Where), "( (R=7) or (R=9))");
  EXPECT_EQ(FilterU8(list.DataArr(u"Record")), "{7,9}");
  EXPECT_EQ(list.DataArr(u"Nothing"), u"");
  EXPECT_EQ(list.FirstData(u"Record"), 7);
  // Only the two readable From dates count: 03-02 and 03-05; the empty and non-date texts are
  // skipped, and with no To filter MinDate gives 0.
  EXPECT_EQ(list.MinDate(u"From"), EncodeDate(2026, 3, 2));
  EXPECT_EQ(list.MaxDate(u"From"), EncodeDate(2026, 3, 5));
  EXPECT_EQ(list.MinDate(u"To"), 0);
  // Index 3 is the first From filter, after the three record filters.
  EXPECT_EQ(list.IndexOf(u"From"), 3);
  EXPECT_EQ(list.Find(103, 0), list.Items(0));
  list.Items(2)->SetID(5);
  EXPECT_EQ(list.IndexOf(5), 2);
  EXPECT_EQ(list.Find(102, 0), nullptr);

  // Each of the three Record filters is copied under the name "Copy", keeping its class, data and
  // ID (item 9 copies item 2 with ID 5), so the count goes from 7 to 10; deleting by name then
  // removes all three originals.
  list.CopyFilter(u"Record", u"Copy");
  ASSERT_EQ(list.Count(), 10);
  EXPECT_EQ(list.Items(9)->ClassName(), u"TTestRecord");
  EXPECT_EQ(list.Items(9)->Name(), u"Copy");
  EXPECT_EQ(list.Items(9)->ID(), 5);
  EXPECT_EQ(FilterU8(list.DataArr(u"Copy")), "{7,9}");
  list.DeleteFilter(u"Record");
  EXPECT_EQ(list.Count(), 7);
  EXPECT_EQ(list.Find(u"Record"), nullptr);

  Owned<TTestRecord> amount = New<TTestRecord>();
  for (const auto& [text, value] :
       std::vector<std::pair<const char16_t*, double>>{{u"2*3", 6}, {u"1.5+1", 2.5}, {u"", 0}, {u"abc", 0}}) {
    amount->SetText(text);
    EXPECT_EQ(amount->AsCurrency(), Currency::FromDouble(value)) << FilterU8(text);
  }
  amount->SetDataString(u"12x");
  // A number followed by other characters is not read in part: "12x" gives 0.
  EXPECT_EQ(amount->AsData(), 0);
  EXPECT_EQ(FilterU8(New<TTestFromDate>()->FilterCaption()), "FromDate");
  EXPECT_EQ(New<TTestToDate>()->FilterCaption(), u"");
}

TEST(SQLFilters, RegistryByNameAndId) {
  TSQLFilterClasses& registry = *SQLFilterClasses();
  EXPECT_EQ(registry.Find(u"TTestRecord"), SQLFilterClassOf<TTestRecord>());
  // Lookup by class name is case-sensitive.
  EXPECT_EQ(registry.Find(u"ttestrecord"), nullptr);
  EXPECT_EQ(registry.Find(103), SQLFilterClassOf<TTestRecord>());
  EXPECT_EQ(registry.Find(999), nullptr);
  EXPECT_EQ(registry.CreateFilter(u"TNoSuchFilter"), nullptr);
  EXPECT_EQ(registry.SQLFilterData(SQLFilterClassOf<TTestFromDate>()).FilterName, u"FromDate");

  Owned<TCustomSQLFilters> all = registry.CreateFilters();
  std::string names;
  for (int32_t i = 0; i < all->Count(); ++i) names += FilterU8(all->Items(i)->ClassName()) + ",";
  // A search rather than an equality check allows other registered filters around these; the
  // period shows up as its from and to items after the record.
  EXPECT_NE(names.find("TTestFromDate,TTestToDate,TTestRecord,TTestFromDate,TTestToDate,"),
            std::string::npos);

  Scoped<TzelIntegerList> ids;
  // The unknown ID 555 is skipped and 104 expands into its two items; the result follows the order
  // of the IDs.
  ids.Add(std::vector<int32_t>{103, 555, 101, 104});
  Owned<TCustomSQLFilters> chosen = registry.CreateFilters(ids);
  names.clear();
  for (int32_t i = 0; i < chosen->Count(); ++i) names += FilterU8(chosen->Items(i)->ClassName()) + ",";
  EXPECT_EQ(names, "TTestRecord,TTestFromDate,TTestFromDate,TTestToDate,");
}

TEST(SQLFilters, ListsThroughKRN) {
  Scoped<TCustomSQLFilters> list;
  // The text holds quotes, angle brackets, an ampersand, braces and a semicolon, to check that KRN
  // writing and reading return it unchanged.
  AddFilter<TTestRecord>(list, u"it's <a> & {b};", u"7")->SetCompare(2);
  AddFilter<TTestFromDate>(list, u"2026-03-01");
  Owned<TTestPeriod> period = New<TTestPeriod>();
  period->SetID(9);
  list.Add(std::move(period));
  const String text = list.KRNString();
  // find equals rfind only when the text holds at most one occurrence.
  EXPECT_EQ(text.find(u"ID = "), text.rfind(u"ID = "));  // only the items class stores its ID

  Scoped<TCustomSQLFilters> back;
  back.SetKRNString(text);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Items(0)->Text(), u"it's <a> & {b};");
  EXPECT_EQ(back.Items(0)->DataString(), u"7");
  EXPECT_EQ(back.Items(0)->Compare(), 2);
  EXPECT_EQ(back.Items(0)->Name(), u"Record");
  EXPECT_EQ(back.Items(2)->ID(), 9);
  EXPECT_EQ(back.KRNString(), text);

  String unknown = text;
  // 13 is the length of "TTestFromDate"; the one-letter case change makes the class unknown, and
  // the two remaining items still load.
  unknown.replace(unknown.find(u"TTestFromDate"), 13, u"TTestFromDaTe");
  Scoped<TCustomSQLFilters> partial;
  partial.SetKRNString(unknown);
  EXPECT_EQ(partial.Count(), 2);

  // Cut texts and random bytes end in a list or a clear error; never a crash or a hang.
  std::mt19937 random(35);
  // Cuts every seventh position, starting from the empty text.
  for (size_t cut = 0; cut < text.size(); cut += 7) {
    Scoped<TCustomSQLFilters> target;
    try {
      target.SetKRNString(StringView(text).substr(0, cut));
    } catch (const Exception&) {
    }
    EXPECT_LE(target.Count(), 3);
  }
  for (int round = 0; round < 200; ++round) {
    String noise = text;
    for (int i = 0; i < 8; ++i)
      noise[random() % noise.size()] = static_cast<Char>(u" {};='&\nTaZ09"[random() % 13]);
    Scoped<TCustomSQLFilters> target;
    try {
      target.SetKRNString(noise);
    } catch (const Exception&) {
    }
    // Whatever the damage, no more items load than the three the text held.
    EXPECT_LE(target.Count(), 3);
  }
}

}  // namespace
}  // namespace vantrel
