// Reading a KRN item list of the application engine from text as one step (part of the unit
// zelEngines): the text is read into a fresh list first, so a text that does not read raises
// EzelException and leaves the list as it was.
#pragma once

#include "engine/zelMidware.h"
#include "framework/zelClasses.h"
#include "framework/zelKRN.h"
#include "platform/Exceptions.h"

namespace vantrel {

template <class L>
void ReplaceKRNItems(L& list, StringView text) {
  Owned<L> read = New<L>();
  if (!text.empty()) {
    CheckKRNText(text);
    try {
      read->LoadFromString(text);
    } catch (const EzelException&) {
      throw;
    } catch (const Exception& error) {
      throw EzelException(error.Message());
    }
  }
  list.Clear();
  while (read->Count() > 0) list.Add(read->Extract(read->GetItem(0)));
}

}  // namespace vantrel
