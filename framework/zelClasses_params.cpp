#include "framework/zelClasses_params.h"

#include <unordered_map>

#include "base/quUtils.h"
#include "base/tavUtils.h"
#include "platform/Components.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

// ---- object handles -----------------------------------------------------------------------------

namespace {

// Handles of objects put into bags. Each live object has one handle; entries of objects that are
// gone are swept out when the table has doubled since the last sweep.
class THandleTable {
 public:
  int64_t HandleOf(TObject* object) {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = FByObject.find(object);
    if (it != FByObject.end()) {
      auto entry = FByHandle.find(it->second);
      if (entry != FByHandle.end() && entry->second.Get() == object) return it->second;
      // The address belongs to a new object now: the old handle stays unknown for good.
      if (entry != FByHandle.end()) FByHandle.erase(entry);
      FByObject.erase(it);
    }
    if (FByHandle.size() >= FSweepAt) Sweep();
    const int64_t handle = ++FLastHandle;
    FByHandle.emplace(handle, TWeakRef<TObject>(object));
    FByObject.emplace(object, handle);
    return handle;
  }

  TObject* ObjectOf(int64_t handle) {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = FByHandle.find(handle);
    return it == FByHandle.end() ? nullptr : it->second.Get();
  }

 private:
  void Sweep() {
    for (auto it = FByHandle.begin(); it != FByHandle.end();) {
      if (it->second.Get() == nullptr) {
        it = FByHandle.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = FByObject.begin(); it != FByObject.end();) {
      if (FByHandle.find(it->second) == FByHandle.end()) {
        it = FByObject.erase(it);
      } else {
        ++it;
      }
    }
    FSweepAt = FByHandle.size() * 2 + 64;
  }

  std::mutex FLock;
  std::unordered_map<int64_t, TWeakRef<TObject>> FByHandle;
  std::unordered_map<TObject*, int64_t> FByObject;
  int64_t FLastHandle = 0;
  std::size_t FSweepAt = 64;
};

THandleTable& Handles() {
  static THandleTable* table = new THandleTable();  // lives to the end of the process
  return *table;
}

}  // namespace

String ObjectToHandleText(TObject* object) {
  if (object == nullptr) return u"0";
  return IntToStr(Handles().HandleOf(object));
}

TObject* HandleTextToObject(StringView text) {
  int64_t handle = 0;
  if (!TryStrToInt64(text, handle) || handle <= 0) return nullptr;
  return Handles().ObjectOf(handle);
}

// ---- TParamItem ---------------------------------------------------------------------------------

namespace {

// The text holds a date-time the way ISO parsing reads it ("-" between the date parts, "T" or a
// blank before the time): a date part of three integers, a time part whose hour and minute are
// integers, or both.
bool IsIsoDateTimeText(StringView text) {
  const Char divider = text.find(u'T') != StringView::npos ? u'T' : u' ';
  String datePart = SubStr(text, divider, 0);
  String timePart = SubStr(text, divider, 1);
  if (timePart.empty() && datePart.find(u':') != String::npos) std::swap(datePart, timePart);
  if (datePart.empty() && timePart.empty()) return false;
  int32_t v = 0;
  for (int32_t i = 0; i < 3 && !datePart.empty(); ++i)
    if (!TryStrToInt(SubStr(datePart, u'-', i), v)) return false;
  if (!timePart.empty()) {
    const String time = SubStr(timePart, u'+', 0);
    for (int32_t i = 0; i < 2; ++i)
      if (!TryStrToInt(SubStr(time, u':', i), v)) return false;
  }
  return true;
}

}  // namespace

TDateTime TParamItem::GetAsDateTime() const {
  const String& text = FData.Text();
  if (!text.empty() && !tvu::StrIsNumber(text) && !IsIsoDateTimeText(text))
    throw Exception(msg::SNotValidDateTime);
  return FData.AsDateTime();
}

void TParamItem::LoadValue(const TypedValue& value) {
  if (value.Kind() == tyClass) {
    SetAsObject(value.Object());
  } else {
    FData.SetValue(value);
  }
}

// ---- TMiscParamsList ----------------------------------------------------------------------------

int32_t TMiscParamsList::Add(IParamItem* item) {
  std::lock_guard<std::mutex> guard(FLock);
  FList.push_back(item);
  return static_cast<int32_t>(FList.size()) - 1;
}

int32_t TMiscParamsList::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int32_t>(FList.size());
}

IParamItem* TMiscParamsList::Get(int32_t index) const {
  std::lock_guard<std::mutex> guard(FLock);
  if (index < 0 || index >= static_cast<int32_t>(FList.size()))
    throw EListError(Format(msg::SListIndexError, {index}));
  return FList[static_cast<std::size_t>(index)];
}

void TMiscParamsList::Put(int32_t index, IParamItem* value) {
  std::lock_guard<std::mutex> guard(FLock);
  if (index < 0 || index >= static_cast<int32_t>(FList.size()))
    throw EListError(Format(msg::SListIndexError, {index}));
  FList[static_cast<std::size_t>(index)] = value;
}

// ---- TMiscParams --------------------------------------------------------------------------------

namespace {

// Lines cut at CR LF, LF or CR; a break at the very end opens no further line.
std::vector<String> CutLines(StringView text) {
  std::vector<String> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Char c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// The name before the first separator and the value after it; a line without one has the empty
// name and the whole line as its value.
void SplitLine(const String& line, Char separator, String& name, String& value) {
  const std::size_t at = line.find(separator);
  if (at == String::npos) {
    name.clear();
    value = line;
  } else {
    name = line.substr(0, at);
    value = line.substr(at + 1);
  }
}

}  // namespace

TMiscParams::TMiscParams() : FItems(TDictionaryOwnerships{doOwnsValues}, 256) {}

TParamItem* TMiscParams::Force(const String& name) {
  const String key = AnsiLowerCase(name);
  TParamItem* item = FItems.GetData(key);
  if (item == nullptr) {
    auto created = New<TParamItem>(name);
    item = created.get();
    FItems.SetData(key, std::move(created));
  }
  return item;
}

IParamItem* TMiscParams::GetParam(const String& index) { return Force(index); }

IParamItem* TMiscParams::ItemOfName(StringView name) const { return FItems.GetData(AnsiLowerCase(name)); }

bool TMiscParams::IsEmpty(StringView name) const {
  const IParamItem* item = ItemOfName(name);
  return item == nullptr || item->GetIsEmpty();
}

IParamItem* TMiscParams::AddValue(const String& name, const TypedValue& value) {
  IParamItem* item = GetParam(name);
  item->LoadValue(value);
  return item;
}

void TMiscParams::Process(const TzelEnumProc& proc, TObject* data) const {
  // The keys of the items, each looked up again before its call: a procedure that deletes items
  // (the one it is given or any other) or adds some does not upset the walk, and an item it
  // deleted is not given.
  std::vector<String> keys;
  keys.reserve(static_cast<std::size_t>(FItems.Count()));
  for (const auto& entry : FItems)
    if (!entry.first.empty()) keys.push_back(entry.first);
  for (const String& key : keys)
    if (TParamItem* item = FItems.GetData(key)) proc(item, data);
}

void TMiscParams::Merge(const Ref<IMiscParams>& source) {
  if (!source) return;
  if (source.Get() == static_cast<IMiscParams*>(this)) return;  // the same items already
  source->Process(
      [this](TObject* item, TObject*) {
        const auto* p = static_cast<const TParamItem*>(item);
        GetParam(p->GetName())->SetAsString(p->GetAsString());
      },
      nullptr);
}

void TMiscParams::AssignParams(const Ref<IMiscParams>& source) {
  if (source.Get() == static_cast<IMiscParams*>(this)) return;  // clearing would lose the source
  Clear();
  Merge(source);
}

void TMiscParams::AssignStrings(const TStrings* strings) {
  if (strings == nullptr) return;
  const Char separator = strings->NameValueSeparator();
  String name, value;
  for (int32_t i = 0; i < strings->Count(); ++i) {
    SplitLine(strings->Strings(i), separator, name, value);
    GetParam(name)->SetAsString(value);
  }
}

String TMiscParams::GetText() const {
  String text;
  Process(
      [&text](TObject* item, TObject*) {
        const auto* p = static_cast<const TParamItem*>(item);
        text += p->GetName();
        text += u'=';
        text += p->GetAsString();
        text += u"\r\n";
      },
      nullptr);
  return text;
}

void TMiscParams::SetText(StringView value) {
  String name, data;
  for (const String& line : CutLines(value)) {
    SplitLine(line, u'=', name, data);
    GetParam(name)->SetAsString(data);
  }
}

Owned<TMiscParamsList> TMiscParams::EnumItems() const {
  auto list = New<TMiscParamsList>();
  Process([&list](TObject* item, TObject*) { list->Add(static_cast<TParamItem*>(item)); }, nullptr);
  return list;
}

// ---- factory functions --------------------------------------------------------------------------

Ref<IMiscParams> CreateMiscParams() { return NewRef<TMiscParams>(); }

Ref<IMiscParams> CreateMiscParamsFromStrings(const TStrings* strings, const String& name) {
  Ref<TMiscParams> params = NewRef<TMiscParams>();
  params->AssignStrings(strings);
  params->SetName(name);
  return params;
}

Ref<IMiscParams> CreateMiscParamsFromText(StringView text, const String& name) {
  Ref<TMiscParams> params = NewRef<TMiscParams>();
  params->SetText(text);
  params->SetName(name);
  return params;
}

Ref<IMiscParams> CreateMiscParamsFromArrays(const std::vector<String>& names,
                                            const std::vector<TypedValue>& values, const String& name) {
  Ref<TMiscParams> params = NewRef<TMiscParams>();
  const std::size_t count = std::min(names.size(), values.size());
  for (std::size_t i = 0; i < count; ++i) params->GetParam(names[i])->LoadValue(values[i]);
  params->SetName(name);
  return params;
}

Ref<IMiscParams> CopyMiscParams(const Ref<IMiscParams>& source, const String& name) {
  Ref<TMiscParams> params = NewRef<TMiscParams>();
  params->Merge(source);
  params->SetName(name);
  return params;
}

IParamItem::~IParamItem() = default;

}  // namespace vantrel
