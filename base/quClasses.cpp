/*
 * Gives persistent objects their owner's reference count, and feeds a name/value object's
 * constructor arguments through its virtual Create or Assign.
 */
#include "base/quClasses.h"

namespace vantrel {

int32_t TquInterfacedPersistent::AddRef() noexcept {
  if (auto* counted = dynamic_cast<IInterface*>(GetOwner())) return counted->AddRef();
  // -1 means no counting: no owner, or an owner without a count.
  return -1;
}

int32_t TquInterfacedPersistent::Release() noexcept {
  if (auto* counted = dynamic_cast<IInterface*>(GetOwner())) return counted->Release();
  return -1;
}

void TquNameValueObject::AfterConstruction() {
  if (FHasInitFrom) {
    // The setters run on empty texts before Assign copies the source's fields.
    Create(String(), String());
    Assign(FInitFrom);
  } else if (!FStored) {
    Create(FInitName, FInitValue);
  }
  // Given back, not only emptied: the object keeps no copy of its first name and value.
  String().swap(FInitName);
  String().swap(FInitValue);
  FInitFrom = nullptr;
  // Runs last, so Created sees the final Name and Value.
  TquNamedObject::AfterConstruction();
}

void TquNameValueObject::Assign(const TObject* from) {
  const auto* source = dynamic_cast<const TquNameValueObject*>(from);
  if (!source) throw Exception(msg::SquInvalideAssignClass);
  FName = source->FName;
  FValue = source->FValue;
}

TquObject::~TquObject() = default;
TquNamedObject::~TquNamedObject() = default;

}  // namespace vantrel
