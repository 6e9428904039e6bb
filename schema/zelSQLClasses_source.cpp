// zelSQLClasses (source files): the constants file and the unit of record types that the SQL
// maker writes from a schema item for application code.
#include <fcntl.h>
#include <sys/stat.h>

#include "base/tavUtils.h"
#include "platform/Strings.h"
#include "schema/zelSQLClasses_makers.h"

namespace vantrel {

namespace {

// The text padded with blanks to `width` characters (never cut).
String PadTo(StringView text, size_t width) {
  String out(text);
  // Example: "ID" padded to 5 gives "ID" and three blanks, while a 40-character name against width
  // 35 stays 40 characters, so any text after it shifts right.
  if (out.size() < width) out.append(width - out.size(), u' ');
  return out;
}

// "\ts<name padded to 35> = '<value>';"
String ConstLine(StringView name, StringView value) {
  // Example: name and value "Users" give a tab, "s", "Users" with 30 blanks, then " = 'Users';".
  return u"\ts" + PadTo(name, 35) + u" = '" + String(value) + u"';";
}

// The record field of a column: its name, with "Fld" after a word the records cannot use.
String RecordFieldName(const String& name) {
  // SameText ignores case, so "type" also becomes "typeFld"; the suffix keeps the column's own
  // spelling.
  for (const char16_t* word : {u"Program", u"Unit", u"From", u"To", u"Type", u"Class", u"Default"})
    if (SameText(name, word)) return name + u"Fld";
  return name;
}

// The lines of the list, each with CR LF.
String LinesText(const TStrings& lines) {
  String text;
  // Every line, the last one too, gets its own CR LF; an empty list gives an empty text.
  for (int32_t i = 0; i < lines.Count(); ++i) text += lines.Strings(i) + u"\r\n";
  return text;
}

void SaveAnsi(const String& text, const String& fileName) {
  // The UTF-16 text is first converted to the ANSI code page, and the size passed on is the byte
  // count of that conversion.
  const AnsiString bytes = StringToAnsi(text);
  SaveBytesToFile(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()),
                  fileName);
}

// The file name with another extension (the last "." after the last folder separator).
String WithExtension(const String& fileName, StringView extension) {
  const size_t slash = fileName.find_last_of(u"/\\");
  const size_t dot = fileName.find_last_of(u'.');
  // A dot counts only after the last "/" or "\", so "dir.v2/Consts" becomes "dir.v2/Consts.pas"
  // and "out/Consts.inc" becomes "out/Consts.pas".
  const String stem =
      dot != String::npos && (slash == String::npos || dot > slash) ? fileName.substr(0, dot) : fileName;
  return stem + String(extension);
}

}  // namespace

void TCustomSQLMaker::GenerateConsts(TzelSQLItem* item) {
  const String fileName = item->GetParam(u"ConstsFile");
  // An empty "ConstsFile" value stops before any line is built or any file is touched.
  if (fileName.empty()) return;
  Scoped<TStringList> buffer;
  DoGenerateConsts(item, buffer);
  // The extra CR LF after the last line's own line end leaves the file ending with one empty line.
  SaveAnsi(LinesText(buffer) + u"\r\n", fileName);
  const std::string pas = StringToUtf8(WithExtension(fileName, u".pas"));
  struct stat info {};
  // A missing ".pas" file, or a directory of that name, is skipped, so no file is ever created
  // here.
  if (::stat(pas.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    ::utimensat(AT_FDCWD, pas.c_str(), nullptr, 0);  // now; a file we may not touch keeps its time
}

void TCustomSQLMaker::DoGenerateConsts(TzelSQLItem* item, TStrings& buffer) {
  // The constant is named after the field's DisplayName and holds that same text; a non-empty
  // "Hint" becomes a trailing Pascal comment, then the hook runs for the field.
  auto fieldLine = [&](TzelSQLItem* field) {
    String line = ConstLine(field->DisplayName(), field->DisplayName());
    const String hint = field->GetParam(u"Hint");
    if (!hint.empty()) line += u"\t// " + hint;
    buffer.Add(line);
    ConstsItemWritten(field, buffer);
  };
  auto tableLines = [&](TzelSQLItem* table) {
    buffer.Add(ConstLine(table->Name(), table->Name()));
    // Only a table with a "Prefix" parameter gets a second constant, such as "UsersPrefix",
    // holding the prefix text.
    if (table->IsExist(u"Prefix"))
      buffer.Add(ConstLine(table->Name() + u"Prefix", table->GetParam(u"Prefix")));
    Owned<TzelSQLList> fields = table->EnumClassing(u"Field");
    // A table without fields gets neither the blank lines nor the array constant.
    if (fields->Count() > 0) {
      buffer.Add(String());
      String names;
      for (TzelSQLItem* field : *fields) {
        fieldLine(field);
        // Example: fields ID and Name build "sID, sName", giving the line sUsersFields:
        // TStringDynArray, padded, then " = [sID, sName];".
        names += (names.empty() ? u"s" : u", s") + field->DisplayName();
      }
      buffer.Add(String());
      buffer.Add(u"\ts" + PadTo(table->Name() + u"Fields: TStringDynArray", 35) + u" = [" + names + u"];");
      buffer.Add(String());
    }
    // The table hook runs after the table's field lines and array, so an engine maker's lines
    // follow them.
    ConstsItemWritten(table, buffer);
  };
  auto constsLines = [&](TzelSQLItem* consts) {
    Scoped<TStringList> lines;
    lines.SetText(consts->Text());
    // The "//" test comes before the "=" test, so "// a=b" stays a comment; "MaxRows = 100" splits
    // at its first "=" into a tab, "MaxRows" padded to 36 and " = 100;", the value unquoted; any
    // other text becomes a string constant named and valued by itself.
    for (int32_t i = 0; i < lines.Count(); ++i) {
      const String line = Trim(lines.Strings(i));
      const size_t equals = line.find(u'=');
      if (line.empty())
        buffer.Add(String());
      else if (line.starts_with(u"//"))
        buffer.Add(u"\t" + line);
      else if (equals != String::npos)
        buffer.Add(u"\t" + PadTo(Trim(StringView(line).substr(0, equals)), 36) + u" = " +
                   Trim(StringView(line).substr(equals + 1)) + u";");
      else
        buffer.Add(ConstLine(line, line));
    }
  };
  auto nameLine = [&](TzelSQLItem* named) { buffer.Add(ConstLine(named->Name(), named->Name())); };
  auto group = [&](StringView classing, const std::function<void(TzelSQLItem*)>& writer) {
    Owned<TzelSQLList> items = item->EnumClassing(classing);
    // A classing with no items under the item writes nothing, not even the blank lines around its
    // group.
    if (items->Count() == 0) return;
    buffer.Add(String());
    for (TzelSQLItem* each : *items) writer(each);
    buffer.Add(String());
  };
  // These calls fix the order of the sections in the constants file; tables and virtual tables
  // share one writer.
  group(u"Table", tableLines);
  group(u"VirtualTable", tableLines);
  group(u"ExtField", fieldLine);
  group(u"Consts", constsLines);
  group(u"View", nameLine);
  group(u"procedure", nameLine);
  group(u"function", nameLine);
}

void TCustomSQLMaker::DoGenerateElements(TzelSQLItem* item, TStrings& intf, TStrings& impl) {
  // Only when "ConstsFile" has a pure name do the records look columns up by its sName
  // identifiers; otherwise they use quoted literals.
  const bool useConsts = !ExtractPureName(item->GetParam(u"ConstsFile")).empty();
  Owned<TzelSQLList> tables = item->EnumClassing({u"Table", u"VirtualTable"});
  for (TzelSQLItem* table : *tables) {
    const String N = table->DisplayName();
    Owned<TzelSQLList> columns = table->EnumFieldsEx();
    struct TColumn {
      String D, F, TypeName, Accessor;
    };
    std::vector<TColumn> cols;
    for (TzelSQLItem* column : *columns) {
      const String dataType = column->GetParam(u"DataType");
      // D is the DisplayName used for lookups and F the Pascal field name from the column's Name;
      // both type texts derive from the same "DataType".
      cols.push_back({column->DisplayName(), RecordFieldName(column->Name()), DataTypeName(dataType),
                      DataTypeAccessor(dataType)});
    }
    // UID is declared and implemented only when the first column is named exactly "ID", case
    // included.
    const bool hasID = columns->Count() > 0 && columns->Items(0)->Name() == u"ID";
    const String rec = u"T" + N + u"Rec";

    intf.Add(u"\tP" + N + u"Rec = ^" + rec + u";");
    intf.Add(u"\t" + rec + u" = record");
    for (const TColumn& c : cols)
      intf.Add(u"\t\t" + PadTo(u"[Name('" + c.D + u"')]", 28) + u" " + c.F + u": " + c.TypeName + u";");
    // These internal fields follow every record's columns; the JSON and managed-params
    // constructors reset them directly, the others through Clear.
    intf.Add(u"\t\t_Hit: Byte;  //internal use :)");
    intf.Add(u"\t\t_Tag: Int64;  //internal use :)");
    intf.Add(u"\t\t_Data: TObject;  //internal use :)");
    if (table->IsExist(u"Prefix")) intf.Add(u"\t\tconst Prefix = '" + table->GetParam(u"Prefix") + u"';");
    intf.Add(u"\t\tconstructor Create(vDummy: Byte); overload;");
    intf.Add(u"\t\tconstructor Create(vCmd: TzelSQLCommand); overload;");
    intf.Add(u"\t\tconstructor Create(vData: TJsonValue); overload;");
    intf.Add(u"\t\tconstructor Create(const vData: TManagedParams); overload;");
    intf.Add(u"\t\tprocedure Clear;");
    if (hasID) intf.Add(u"\t\tfunction UID: string;");
    intf.Add(u"\tend;");
    intf.Add(String());

    auto internals = [&] {
      impl.Add(u"\t" + PadTo(u"_Hit", 18) + u" := 0;");
      impl.Add(u"\t" + PadTo(u"_Tag", 18) + u" := 0;");
      impl.Add(u"\t" + PadTo(u"_Data", 18) + u" := nil;");
    };
    impl.Add(u"{ " + rec + u" }");
    if (hasID) {
      for (const char16_t* line :
           {u"", u"function %s.UID: string;", u"begin", u"\tResult := ID.ToString;", u"end;"})
        impl.Add(StringReplace(line, u"%s", rec));
    }
    // The list stops after the JSON constructor's "begin"; the column assignments and "end;" below
    // complete it.
    for (const char16_t* line : {u"", u"procedure %s.Clear;", u"begin", u"  tvu.Clear<%s>(Self);", u"end;",
                                 u"", u"constructor %s.Create(vDummy: Byte);", u"begin", u"\tClear;", u"end;",
                                 u"", u"constructor %s.Create(vData: TJsonValue);", u"begin"})
      impl.Add(StringReplace(line, u"%s", rec));
    for (const TColumn& c : cols)
      impl.Add(u"\t" + PadTo(c.F, 18) + u" := vData." + c.Accessor +
               (useConsts ? u"[s" + c.D + u"];" : u"['" + c.D + u"'];"));
    internals();
    impl.Add(u"end;");
    impl.Add(String());
    impl.Add(u"constructor " + rec + u".Create(const vData: TManagedParams);");
    impl.Add(u"begin");
    for (const TColumn& c : cols)
      impl.Add(u"\t" + PadTo(c.F, 18) + u" := vData" +
               (useConsts ? u"[s" + c.D + u"]." : u"['" + c.D + u"'].") + c.Accessor + u";");
    internals();
    impl.Add(u"end;");
    impl.Add(String());
    impl.Add(String());
    impl.Add(u"constructor " + rec + u".Create(vCmd: TzelSQLCommand);");
    impl.Add(u"begin");
    impl.Add(u"\tClear;");
    for (const TColumn& c : cols) {
      // A field is assigned only when the command has one of that name, so absent columns keep the
      // values Clear gave them.
      if (useConsts)
        impl.Add(u"\tif vCmd.Field[s" + PadTo(c.D, 18) + u"]<>nil then Self." + c.F + u" := vCmd.Field[s" +
                 c.D + u"]." + c.Accessor + u";");
      else
        impl.Add(u"\tif vCmd.Field['" + c.D + u"']<>nil then Self." + c.F + u" := vCmd.Field['" + c.D +
                 u"']." + c.Accessor + u";");
    }
    impl.Add(u"end;");
    impl.Add(String());
  }
  // The hook runs once, after all tables, with both lists complete.
  ElementsWritten(item, intf, impl);
}

void TCustomSQLMaker::GenerateElements(TzelSQLItem* item) {
  const String fileName = item->GetParam(u"ElementsFile");
  if (fileName.empty()) return;
  Scoped<TStringList> intf;
  Scoped<TStringList> impl;
  DoGenerateElements(item, intf, impl);
  // The constants unit comes from "ConstsName", else from the pure name of "ConstsFile";
  // "UseUnits" is put before it.
  String units = item->GetParam(u"ConstsName");
  if (units.empty()) units = ExtractPureName(item->GetParam(u"ConstsFile"));
  const String useUnits = item->GetParam(u"UseUnits");
  if (!useUnits.empty()) units = useUnits + u", " + units;
  Scoped<TStringList> unit;
  for (const char16_t* line : {u"", u"interface", u"", u"uses", u"  SysUtils, Classes, Json,"})
    unit.Add(line);
  // The unit header goes in at index 0, ahead of the blank line added first, named after the pure
  // name of "ElementsFile".
  unit.Insert(0, u"unit " + ExtractPureName(fileName) + u";");
  // Example: units "MyConsts" give "  MyConsts,  tavClasses, tavUtils, zelDB;"; with no units only
  // the fixed three follow.
  unit.Add((units.empty() ? String() : u"  " + units + u",") + u"  tavClasses, tavUtils, zelDB;");
  // Without tables the type section is left out; the implementation section is written even when
  // empty.
  if (intf.Count() > 0) {
    for (const char16_t* line : {u"", u"type", u""}) unit.Add(line);
    unit.AddStrings(intf);
  }
  for (const char16_t* line : {u"", u"implementation", u""}) unit.Add(line);
  unit.AddStrings(impl);
  unit.Add(u"end.");
  // Unlike the constants file, no extra line end follows "end.".
  SaveAnsi(LinesText(unit), fileName);
}

}  // namespace vantrel
