// zelSQLClasses (script variables; zelSQLClasses.h includes this part): TzelSQLBuffer, the SQL
// script buffer of schema items and generators, which replaces references "@{" name "}" for an
// item and a generator.
//
// A reference is "@{", a name of letters A-Z and a-z, digits, "_" and ".", and "}" ("@{}"
// included); anything else after "@{" makes no reference and stays as it is. Quotes do not
// matter. A name is worth, in this order:
//   Guid                 the item's GUID
//   TableGuid            the GUID of the item when it is a "Table", else of its nearest table
//   Name                 the item's DisplayName; a "Trigger" gets its table's prefix in front
//   Table, Prefix        the DisplayName / "Prefix" of the item as a "Table" or of its table
//   SQLItem.<name>       the script of the item of that name in the schema, expanded for this
//                        item (an item that includes itself, directly or not, raises)
//   anything else        the buffer's variables (LoadVariables), the item's parameter, then the
//                        first "Consts" item of the root that has the parameter (its value, or
//                        the name itself when the value is empty); such a value that begins with
//                        a reference has that leading reference resolved once
// Values are not scanned again. Names are compared without regard to case for the fixed names,
// exactly otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "database/zelSQLScript.h"
#include "framework/zelClasses.h"
#include "platform/Collections.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelScriptIncludesItself = u"The script of %s includes itself";
}  // namespace msg

class TzelSQLItem;
class TCustomSQLGenerator;

// One reference found in the text.
struct TzelSQLVariableRef {
  int32_t Start = 0;   // position of "@" in the text
  int32_t Length = 0;  // from "@" to "}" inclusive
  String Value;
  bool Resolved = false;
};
using TzelSQLVariableRefs = std::vector<TzelSQLVariableRef>;

class TzelSQLBuffer : public TzelSQLScriptBuffer {
 public:
  // The item's parameters whose names begin with "var" (exact case), each unless already there.
  void LoadVariables(TzelSQLItem* item);
  // Replaces every reference of the text with its value.
  void ExpandVariables(TzelSQLItem* item, TCustomSQLGenerator* generator);
  // A text that begins with a reference: its value followed by the rest; any other text as it is.
  String FixVarText(TzelSQLItem* item, TCustomSQLGenerator* generator, StringView text);
  // The loaded variables (nullptr before the first one).
  TDictionary<String, String>* Variables() const { return FVariables.get(); }
  // The references of a text, in text order.
  static TzelSQLVariableRefs ScanVariables(StringView text);

  virtual String GetVariable(TzelSQLItem* item, TCustomSQLGenerator* generator, const String& name);
  virtual void ResolveVariables(TzelSQLItem* item, TCustomSQLGenerator* generator, StringView text,
                                TzelSQLVariableRefs& refs);

 private:
  String IncludeScript(TzelSQLItem* item, TCustomSQLGenerator* generator, StringView name);

  Owned<TDictionary<String, String>> FVariables;
  // The items whose scripts are being included around this buffer.
  std::vector<const TzelSQLItem*> FIncludes;
  int32_t FFixDepth = 0;
};

}  // namespace vantrel
