/*
 * Builds the three record lists item by item and registers the record, list and payload classes
 * with the RTTI builder. The lists accept an item from KRN text only when its class is registered
 * here, because DoCreateItem compares the text's class name against the registered name.
 * TwynData's Clear empties the profile and all three lists together.
 */
#include "attendance/records/wynData.h"

#include "platform/RttiBuilder.h"

namespace vantrel {

// Creates a person from the given fields and appends it to the owning list. The returned pointer
// does not own the item and stays valid while the list holds it.
TwynElement* TwynElements::RegisterItem(int32_t id, const String& code, const String& name,
                                        const String& barcode) {
  Owned<TwynElement> item = New<TwynElement>();
  item->SetID(id);
  item->SetCode(code);
  item->SetName(name);
  item->SetBarcode(barcode);
  return Append(std::move(item));
}

TwynFinger* TwynFingers::RegisterItem(int32_t element, int32_t finger, const String& fmd) {
  Owned<TwynFinger> item = New<TwynFinger>();
  item->SetElement(element);
  item->SetFinger(finger);
  item->SetFMD(fmd);
  return Append(std::move(item));
}

TwynAttcItem* TwynAttcItems::RegisterItem(int32_t id, int32_t element, int32_t finger, TDateTime date,
                                          const String& barcode) {
  Owned<TwynAttcItem> item = New<TwynAttcItem>();
  item->SetID(id);
  item->SetElement(element);
  item->SetFinger(finger);
  item->SetDate(date);
  item->SetBarcode(barcode);
  return Append(std::move(item));
}

// Base state goes first, then the lists are emptied. The list objects themselves stay, so pointers
// returned by Elements(), Fingers() and AttcItems() remain valid, while pointers to their former
// items do not.
void TwynData::Clear() {
  TKRNProfile::Clear();
  FElements.Clear();
  FFingers.Clear();
  FAttcItems.Clear();
}

// The property names given here are the names in the KRN text. Renaming one changes the text a
// peer reads and writes, and the Sync checks look for "ID", "Element" and "Finger" by name.
void RegisterwynData() {
  RegisterClass<TwynElement, TKRNItem>(u"TwynElement")
      .Property(u"ID", &TwynElement::ID, &TwynElement::SetID)
      .Property(u"Code", &TwynElement::Code, &TwynElement::SetCode)
      .Property(u"Name", &TwynElement::Name, &TwynElement::SetName)
      .Property(u"Barcode", &TwynElement::Barcode, &TwynElement::SetBarcode);
  RegisterClass<TwynFinger, TKRNItem>(u"TwynFinger")
      .Property(u"Element", &TwynFinger::Element, &TwynFinger::SetElement)
      .Property(u"Finger", &TwynFinger::Finger, &TwynFinger::SetFinger)
      .Property(u"FMD", &TwynFinger::FMD, &TwynFinger::SetFMD);
  RegisterClass<TwynAttcItem, TKRNItem>(u"TwynAttcItem")
      .Property(u"ID", &TwynAttcItem::ID, &TwynAttcItem::SetID)
      .Property(u"Date", &TwynAttcItem::Date, &TwynAttcItem::SetDate)
      .DateTime()
      .Property(u"Element", &TwynAttcItem::Element, &TwynAttcItem::SetElement)
      .Property(u"Finger", &TwynAttcItem::Finger, &TwynAttcItem::SetFinger)
      .Property(u"Barcode", &TwynAttcItem::Barcode, &TwynAttcItem::SetBarcode);
  RegisterClass<TwynElements, TKRNItems>(u"TwynElements");
  RegisterClass<TwynFingers, TKRNItems>(u"TwynFingers");
  RegisterClass<TwynAttcItems, TKRNItems>(u"TwynAttcItems");
  // The three lists are registered with getters only: the object owns them, so loading fills the
  // existing lists.
  RegisterClass<TwynData, TKRNProfile>(u"TwynData")
      .Property(u"Elements", &TwynData::Elements)
      .Property(u"Fingers", &TwynData::Fingers)
      .Property(u"AttcItems", &TwynData::AttcItems);
}

TwynAttcItem::~TwynAttcItem() = default;
TwynElement::~TwynElement() = default;
TwynFinger::~TwynFinger() = default;

}  // namespace vantrel
