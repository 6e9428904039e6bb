/*
 * Implements the integer list, the byte set, the nullable currency conversion, the numbered-line
 * helpers and exact-name property access declared in the header, and registers two classes.
 * TzelIntegerList keeps FList as storage whose length is the capacity FSize, with the first FCount
 * slots in use. Every addition goes through Add(int32_t), and the text setters clear the list,
 * then parse through AddParts. The property helpers find a property by exact name, then read or
 * write it as a Variant, and turn any std::exception into a False or empty result.
 */
#include "framework/zelClasses.h"

#include <algorithm>
#include <cstdint>

#include "framework/zelStrings.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(EzelException);

// ---- TzelIntegerList ----------------------------------------------------------------------------

int32_t TzelIntegerList::Add(int32_t value) {
  if (FCount == FSize) {
    // Below 1024 the capacity steps by 256 (0, 256, 512, 768, 1024); from 1024 it doubles (2048,
    // 4096). The resize keeps the values already stored.
    FSize = FSize >= 1024 ? FSize * 2 : FSize + 256;
    FList.resize(static_cast<size_t>(FSize));
  }
  FList[static_cast<size_t>(FCount)] = value;
  // Answers the slot just written, then counts it: the first Add answers 0.
  return FCount++;
}

int32_t TzelIntegerList::Add(const std::vector<int32_t>& values) {
  for (int32_t v : values) Add(v);
  // Answers the size of the input, which always equals the number added, since each value is
  // appended.
  return static_cast<int32_t>(values.size());
}

void TzelIntegerList::AddParts(StringView text, Char separator) {
  const Scoped<TStrSplitter> parts(text, separator, 0);
  // A part that is no number is added as 0 rather than skipped, so the count added equals the
  // number of parts.
  for (int32_t i = 0; i < parts.Count(); ++i) Add(StrToIntDef(parts.GetParts(i), 0));
}

int32_t TzelIntegerList::Add(StringView text) {
  if (text.empty() || text == u"{}" || text == u"[]") return 0;
  if (text.front() == u'{' || text.front() == u'[')
    text = text.substr(1, text.size() >= 2 ? text.size() - 2 : 0);
  const int32_t before = FCount;
  AddParts(text, u',');
  // The difference in FCount is the number of parts parsed, including those that became 0.
  return FCount - before;
}

int32_t TzelIntegerList::DeleteIndex(int32_t index) {
  if (index >= 0 && index < FCount) {
    // Shifts the later values left by one: [5,7,9] with index 0 becomes [7,9] and FCount 2. The
    // last old slot keeps its value, but it lies past FCount.
    std::copy(FList.begin() + index + 1, FList.begin() + FCount, FList.begin() + index);
    --FCount;
  }
  return FCount;
}

int32_t TzelIntegerList::Delete(int32_t value) {
  const int32_t index = IndexOf(value);
  if (index >= 0) DeleteIndex(index);
  return index;
}

int32_t TzelIntegerList::Delete(const std::vector<int32_t>& values) {
  for (int32_t v : values) Delete(v);
  return static_cast<int32_t>(values.size());
}

int32_t TzelIntegerList::DeleteNegative() {
  // remove_if keeps the order of the non-negative values and looks only at the used slots.
  // Example: [3,-1,4] becomes [3,4] with FCount 2.
  const auto end = std::remove_if(FList.begin(), FList.begin() + FCount, [](int32_t v) { return v < 0; });
  FCount = static_cast<int32_t>(end - FList.begin());
  return FCount;
}

Owned<TzelIntegerList> TzelIntegerList::Clone() const {
  auto copy = New<TzelIntegerList>();
  // Copies the whole storage, including the unused slots, so the clone has the same capacity as
  // well as the same values.
  copy->FList = FList;
  copy->FCount = FCount;
  copy->FSize = FSize;
  return copy;
}

int32_t TzelIntegerList::IndexOf(int32_t value) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FList[static_cast<size_t>(i)] == value) return i;
  return -1;
}

int32_t TzelIntegerList::GetItems(int32_t index) const {
  return index >= 0 && index < FCount ? FList[static_cast<size_t>(index)] : 0;
}

void TzelIntegerList::FastAccess(const TFastAccessProc& proc) const {
  // The dictionary is sized for FCount entries and lives only for the call to proc.
  Scoped<TDictionary<int32_t, bool>> lookup(FCount);
  for (int32_t i = 0; i < FCount; ++i) lookup.Add(FList[static_cast<size_t>(i)], true);
  proc(lookup);
}

std::vector<int32_t> TzelIntegerList::AsArray() const {
  return std::vector<int32_t>(FList.begin(), FList.begin() + FCount);
}

void TzelIntegerList::SetAsArray(const std::vector<int32_t>& values) {
  Clear();
  Add(values);
}

String TzelIntegerList::AsCSV() const {
  String text;
  for (int32_t i = 0; i < FCount; ++i) {
    // ";" separates the values here, matching SetAsCSV; AsStringArray uses "," instead.
    if (i > 0) text += u';';
    text += IntToStr(FList[static_cast<size_t>(i)]);
  }
  return text;
}

void TzelIntegerList::SetAsCSV(StringView value) {
  Clear();
  // An empty text leaves the list empty rather than adding a single 0.
  if (!value.empty()) AddParts(value, u';');
}

String TzelIntegerList::AsStringArray() const {
  String text = u"{";
  for (int32_t i = 0; i < FCount; ++i) {
    if (i > 0) text += u',';
    text += IntToStr(FList[static_cast<size_t>(i)]);
  }
  return text + u"}";
}

void TzelIntegerList::SetAsStringArray(StringView value) {
  Clear();
  Add(value);
}

// ---- TByteSet -----------------------------------------------------------------------------------

TByteSet TByteSet::Create(uint8_t value) {
  TByteSet set;
  set.Include(value);
  return set;
}

TByteSet TByteSet::Create(const std::vector<uint8_t>& values) {
  TByteSet set;
  for (uint8_t v : values) set.Include(v);
  return set;
}

void TByteSet::Clear() {
  std::fill(std::begin(Data), std::end(Data), false);
  Count = 0;
}

void TByteSet::Fill() {
  std::fill(std::begin(Data), std::end(Data), true);
  Count = 255;
}

void TByteSet::Include(uint8_t value) {
  if (Data[value]) return;
  Data[value] = true;
  ++Count;  // wraps from 255 to 0
}

void TByteSet::Include(std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) Include(v);
}

void TByteSet::Exclude(uint8_t value) {
  if (!Data[value]) return;
  Data[value] = false;
  --Count;
}

void TByteSet::Exclude(std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) Exclude(v);
}

String TByteSet::Elements(Char separator) const {
  if (Count == 0) return String();
  String text;
  for (int b = 0; b < 256; ++b) {
    if (!Data[b]) continue;
    if (!text.empty()) text += separator;
    text += IntToStr(b);
  }
  return text;
}

std::vector<uint8_t> TByteSet::ElmArray() const {
  std::vector<uint8_t> members;
  for (int b = 0; b < 256; ++b)
    if (Data[b]) members.push_back(static_cast<uint8_t>(b));
  return members;
}

// ---- TNullCurrency ------------------------------------------------------------------------------

TNullCurrency TNullCurrency::FromVariant(const Variant& value) {
  if (VarIsNull(value)) return TNullCurrency();
  // Only a null variant gives null; an empty one gives a zero amount that is not null.
  if (value.IsEmpty()) return TNullCurrency(Currency{});
  return TNullCurrency(value.AsCurrency());
}

// ---- string lists and properties ----------------------------------------------------------------

int32_t TStringsHelper::AddText(TStrings& strings, const String& s) { return strings.Add(s); }

int32_t TStringsHelper::AddText(TStrings& strings, const String& s, int32_t number) {
  // Checked before adding, so a refused number leaves the list unchanged.
  if (const auto* list = dynamic_cast<const TStringList*>(&strings); list && list->OwnsObjects())
    throw EListError(msg::SzelOwnedStringsNumber);
  // The slot holds the number itself, never an object: nothing reads it as one.
  return strings.AddObject(s, reinterpret_cast<TObject*>(static_cast<intptr_t>(number)));
}

int32_t TStringsHelper::NumberOf(const TStrings& strings, int32_t index) {
  // Reverses the cast made in AddText, giving back the stored number.
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(strings.Objects(index)));
}

namespace {
const TPropInfo* FindExactProperty(const TClassInfo* classInfo, StringView name) {
  // A null class info finds nothing, so ClassHasProperty answers False and the setters do nothing.
  return classInfo ? classInfo->FindProperty(name, false) : nullptr;
}
}  // namespace

bool ClassHasProperty(const TClassInfo* classInfo, StringView name) {
  return FindExactProperty(classInfo, name) != nullptr;
}

bool SetPropertyText(TObject& instance, StringView name, const String& value) {
  const TPropInfo* prop = FindExactProperty(instance.ClassInfo(), name);
  if (!prop) return false;
  try {
    // Passes the text as a string Variant; SetPropValue converts it to the property's type and may
    // throw, which the catch below reports as False.
    SetPropValue(instance, *prop, Variant(value));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

String GetPropertyText(const TObject& instance, StringView name) {
  const TPropInfo* prop = FindExactProperty(instance.ClassInfo(), name);
  if (!prop) return String();
  try {
    return VarToStr(GetPropValue(instance, *prop));
  } catch (const std::exception&) {
    return String();
  }
}

void RegisterzelClasses() {
  RegisterClass<TzelObject>(u"TzelObject");
  // Binds Name to its getter and setter, so the exact-name property helpers can reach it.
  RegisterClass<TzelNameObject, TzelObject>(u"TzelNameObject")
      .Property(u"Name", &TzelNameObject::Name, &TzelNameObject::SetName);
}

TzelObject::~TzelObject() = default;
TzelInterfacedObject::~TzelInterfacedObject() = default;
TzelNameObject::~TzelNameObject() = default;

}  // namespace vantrel
