// The attendance records that cross the network: the people and templates a peer pushes with
// "Sync", the attendance rows it pulls with "ReadAttc" (both as the KRN text of a TwynData), and the
// newest row the tray asks for with "ReadLastAttc" (TwynLastData, sent as typed reply headers).
//
// KRN text of a TwynData (two blanks a level; strings quoted, empty strings left out; the integers
// always written):
//   TwynData {
//     Elements =  {
//       Objects = {
//         TwynElement {
//           ID = 7;
//           Code = 'E7';
//           ...
#pragma once

#include <cstdint>

#include "framework/zelKRN.h"
#include "platform/DateTime.h"
#include "platform/Rtti.h"
#include "platform/Strings.h"

namespace vantrel {

// A person.
class TwynElement : public TKRNItem {
 public:
  ~TwynElement() override;
  int32_t ID() const { return FID; }
  void SetID(int32_t value) { FID = value; }
  const String& Code() const { return FCode; }
  void SetCode(const String& value) { FCode = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& Barcode() const { return FBarcode; }
  void SetBarcode(const String& value) { FBarcode = value; }

 private:
  int32_t FID = 0;
  String FCode;
  String FName;
  String FBarcode;
};

// An enrolled template: FMD is the Base64 text of the template bytes.
class TwynFinger : public TKRNItem {
 public:
  ~TwynFinger() override;
  int32_t Element() const { return FElement; }
  void SetElement(int32_t value) { FElement = value; }
  int32_t Finger() const { return FFinger; }
  void SetFinger(int32_t value) { FFinger = value; }
  const String& FMD() const { return FFMD; }
  void SetFMD(const String& value) { FFMD = value; }

 private:
  int32_t FElement = 0;
  int32_t FFinger = 0;
  String FFMD;
};

// An attendance row; Date is local time.
class TwynAttcItem : public TKRNItem {
 public:
  ~TwynAttcItem() override;
  int32_t ID() const { return FID; }
  void SetID(int32_t value) { FID = value; }
  TDateTime Date() const { return FDate; }
  void SetDate(TDateTime value) { FDate = value; }
  int32_t Element() const { return FElement; }
  void SetElement(int32_t value) { FElement = value; }
  int32_t Finger() const { return FFinger; }
  void SetFinger(int32_t value) { FFinger = value; }
  const String& Barcode() const { return FBarcode; }
  void SetBarcode(const String& value) { FBarcode = value; }

 private:
  int32_t FID = 0;
  TDateTime FDate = 0.0;
  int32_t FElement = 0;
  int32_t FFinger = 0;
  String FBarcode;
};

// An owning list that reads only items of its own class from a KRN text.
template <class T>
class TwynItems : public TKRNItems {
 public:
  TwynItems() : TKRNItems(true) {}
  T* GetItem(int32_t index) const { return static_cast<T*>(TKRNItems::GetItem(index)); }
  T* operator[](int32_t index) const { return GetItem(index); }
  void SetItem(int32_t index, Owned<T> item) { TKRNItems::SetItem(index, std::move(item)); }

 protected:
  T* Append(Owned<T> item) {
    T* view = item.get();
    Add(std::move(item));
    return view;
  }
  // Only the list's own item class, by its registered name (case ignored).
  Owned<TKRNItem> DoCreateItem(StringView className, StringView /*name*/) override {
    const TClassInfo* info = ClassInfoOf<T>();
    if (!info || !SameText(className, info->ClassName())) return nullptr;
    return New<T>();
  }
};

class TwynElements : public TwynItems<TwynElement> {
 public:
  TwynElement* RegisterItem(int32_t id, const String& code, const String& name, const String& barcode);
};

class TwynFingers : public TwynItems<TwynFinger> {
 public:
  TwynFinger* RegisterItem(int32_t element, int32_t finger, const String& fmd);
};

class TwynAttcItems : public TwynItems<TwynAttcItem> {
 public:
  TwynAttcItem* RegisterItem(int32_t id, int32_t element, int32_t finger, TDateTime date,
                             const String& barcode);
};

// The payload of "Sync" (Elements and Fingers) and of "ReadAttc" (AttcItems). The three lists
// live as long as the object; loading clears them first.
class TwynData : public TKRNProfile {
 public:
  TwynElements* Elements() const {
    return const_cast<TwynElements*>(static_cast<const TwynElements*>(&FElements));
  }
  TwynFingers* Fingers() const {
    return const_cast<TwynFingers*>(static_cast<const TwynFingers*>(&FFingers));
  }
  TwynAttcItems* AttcItems() const {
    return const_cast<TwynAttcItems*>(static_cast<const TwynAttcItems*>(&FAttcItems));
  }
  void Clear() override;

 private:
  Scoped<TwynElements> FElements;
  Scoped<TwynFingers> FFingers;
  Scoped<TwynAttcItems> FAttcItems;
};

// The newest attendance row; ID 0 means none.
struct TwynLastData {
  int32_t ID = 0;
  int32_t Element = 0;
  int32_t Finger = 0;
  TDateTime Date = 0.0;
  String Name;
  String Barcode;

  void Clear() { *this = TwynLastData(); }
};

// Registers the classes of the unit.
void RegisterwynData();

}  // namespace vantrel
