// qucORM: a small object model of a database schema built in code (databases, schemas, tables,
// fields, insert data) that turns itself into SQL text through generator classes registered per
// model class.
//
//   TormObject          a model node: an owning list of its children with Name, Parent, Root
//   TqucORM             the root; the nested model classes (TDatabase, TSchema, TTable, TFields,
//                       TVirtualFields, TIndexes, TReferences, TField, TFieldValue, TInsertData)
//                       and the registry of generator classes (RegisterGenerator, FindGenerator)
//   TormGenerator       writes one node's text (TormTableGenerator: also the select, insert,
//                       update and save texts of a table)
//   TCallbackObject     receives the text; TSQLCallbackObject collects it as lines of a TStrings,
//                       statements separated by a line "^"
//   TqucStdORM          the standard table, field-list and field generators (nested classes)
//
// A dialect is a descendant of TqucStdORM whose Created hook registers its generators
// (qucSQLiteORM.h); a node takes its generator class when it is made, from the registrations made
// before. Build the model top down through the root's Add... operations, then GenerateSQL: Check
// resolves the references first (an unknown table or field raises before any text is written).
//
// String values (insert data and defaults) are written as SQL literals (quotes doubled); a null
// value as null. Names are written as given (QuoteChar around them when set).
// One thread at a time; the root owns the whole tree.
#pragma once

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "base/quClasses.h"
#include "platform/Sets.h"
#include "platform/StringList.h"
#include "platform/Variant.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SormGeneratorNotTable = u"Generator should be TableGenerator";
inline constexpr const char16_t* SormNotExists = u"%s: %s not exists in %s";
inline constexpr const char16_t* SormReferenceFieldMissing = u"%s.%s: reference field missing";
}  // namespace msg

enum TormFieldType {
  ftString,
  ftBoolean,
  ftSmallInteger,
  ftInteger,
  ftBigInteger,
  ftCurrency,
  ftFloat,
  ftDate,
  ftTime,
  ftDateTime,
  ftText,
  ftBlob
};
enum TormFieldOption { foReferenced, foInternal, foPrimary, foSequenced, foNotNull, foUnique, foIndexed };
using TormFieldOptions = TSet<TormFieldOption, 8>;
enum TFieldFilterKind { ffSelect, ffView, ffData };
using TFieldFilter = TSet<TFieldFilterKind, 8>;
enum TormReferenceOption { rfoNothing, rfoSetNull, rfoSetDefault, rfoRestrict, rfoCascade };
enum TormReferenceType { rfRestrict, rfCascade };
enum TCallbackObjectOption { cboEndLine, cboEndChunk, cboMore };
using TCallbackObjectOptions = TSet<TCallbackObjectOption, 8>;

class TormObject;
class TqucORM;
class TormGenerator;

// ---- class records ----------------------------------------------------------------------------------

// What the model knows of a node class: its name as messages show it ("TqucORM.TTable"), its
// parent class and an instance test.
struct TormClassRec {
  const char16_t* Name;
  const TormClassRec* Parent;
  bool (*IsInstance)(const TormObject* object);
};
using TormClass = const TormClassRec*;

// A node class T declares `static constexpr const char16_t* kClassName` and `using Inherited`.
template <class T>
TormClass ormClassOf();

struct TormGeneratorClassRec {
  const std::type_info& Type;
  Owned<TormGenerator> (*Create)();
  bool IsTableGenerator;
};
using TormGeneratorClass = const TormGeneratorClassRec*;

template <class T>
TormGeneratorClass ormGeneratorClassOf();

// ---- callbacks ----------------------------------------------------------------------------------------

class TCallbackObject : public TObject {
 public:
  ~TCallbackObject() override;
  void AfterConstruction() override;

  virtual void Add(const String& s, TCallbackObjectOptions options) = 0;
  // level x 4 blanks, then the text.
  void Add(int32_t level, const String& s, TCallbackObjectOptions options);
  // name=value pairs the generators set while they work ("Table" while a table is written).
  TStringList& Params() const { return *FParams; }
  int32_t Index = 0;

 private:
  Owned<TStringList> FParams;
};

class TSQLCallbackObject : public TCallbackObject {
 public:
  explicit TSQLCallbackObject(TStrings* sql) : SQL(sql) {}
  ~TSQLCallbackObject() override;
  // Writes a pending line.
  void BeforeDestruction() noexcept override;

  // Appends to Buffer; EndLine or EndChunk moves a non-empty Buffer to SQL as a line; EndChunk
  // then adds "^" when SQL has a line.
  void Add(const String& s, TCallbackObjectOptions options) override;
  using TCallbackObject::Add;

  String Buffer;
  TStrings* SQL;  // not owned
};

// ---- nodes --------------------------------------------------------------------------------------------

class TormObject : public TquObjectList<TormObject> {
 public:
  static constexpr const char16_t* kClassName = u"TormObject";
  using Inherited = void;

  TormObject(TormObject* parent, const String& name);
  ~TormObject() override;

  const String& Comment() const { return FComment; }
  void SetComment(const String& value) { FComment = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  TormObject* Parent() const { return FParent; }
  TqucORM* Root() const { return FRoot; }
  const String& Tags() const { return FTags; }
  void SetTags(const String& value) { FTags = value; }

  // Check of every child in order.
  virtual void Check();

  // The first direct child of that name (case ignored), else nullptr.
  TormObject* Find(const String& name) const;
  // Its index; -1 for an empty name or none.
  TListIndex IndexOfName(const String& name) const;
  // The first child of the class (or a descendant) of that name (case ignored), else depth first
  // in each child; with raise an Exception "<class>: <name> not exists in <this node's name>".
  TormObject* FindObject(TormClass objectClass, const String& name, bool raise) const;
  template <class T>
  T* FindObject(const String& name, bool raise) const {
    return static_cast<T*>(FindObject(ormClassOf<T>(), name, raise));
  }

  // A new node of class T under `parent` (made, then appended to its children).
  template <class T, class... Args>
  static T* Make(TormObject* parent, Args&&... args) {
    Owned<T> made = New<T>(parent, std::forward<Args>(args)...);
    T* view = made.get();
    parent->Add(std::move(made));
    return view;
  }

 protected:
  String FComment;
  String FName;
  TormObject* FParent;  // not owned
  TqucORM* FRoot;       // not owned
  String FTags;
};

class TormSQLObject : public TormObject {
 public:
  static constexpr const char16_t* kClassName = u"TormSQLObject";
  using Inherited = TormObject;
  using TormObject::TormObject;
  ~TormSQLObject() override;

  TormGeneratorClass GeneratorClass() const { return FGeneratorClass; }
  virtual void SetGeneratorClass(TormGeneratorClass value) { FGeneratorClass = value; }
  virtual String SQLName() const { return FName; }
  // SQLName between the root's QuoteChar (when set), a QuoteChar inside it doubled.
  String QuotedSQLName() const;
  // A generator of the node's class writes the node at the level (nothing without one).
  void GenerateSQL(TCallbackObject& sql, int32_t level);

 protected:
  // Takes the generator class the root's registry gives the node's class.
  void Created() override;

  TormGeneratorClass FGeneratorClass = nullptr;
};

class TqucORM : public TormObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM";
  using Inherited = TormObject;

  class TDatabase;
  class TSchema;
  class TTable;
  class TFields;
  class TVirtualFields;
  class TIndexes;
  class TReferences;
  class TField;
  class TFieldValue;
  class TInsertData;

  struct TRegObject {
    TormClass ObjectClass;
    TormGeneratorClass GeneratorClass;
  };

  struct TReferenceInfoStr {
    String Table;
    String Field;
    TormReferenceOption UpdateOption = rfoNothing;
    TormReferenceOption DeleteOption = rfoNothing;
  };
  struct TReferenceInfoLink {
    TTable* Table = nullptr;
    TField* Field = nullptr;
    TormReferenceOption UpdateOption = rfoNothing;
    TormReferenceOption DeleteOption = rfoNothing;
  };

  explicit TqucORM(const String& name = String());
  ~TqucORM() override;
  // The registry goes first, then the tree.
  void BeforeDestruction() noexcept override;

  bool Impact() const { return FImpact; }
  void SetImpact(bool value) { FImpact = value; }
  const std::vector<TRegObject>& ObjectClasses() const { return FObjectClasses; }
  const String& QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(const String& value) { FQuoteChar = value; }
  bool UsePrefexes() const { return FUsePrefexes; }
  void SetUsePrefexes(bool value) { FUsePrefexes = value; }

  void RegisterGenerator(TormClass objectClass, TormGeneratorClass generatorClass);
  template <class O, class G>
  void RegisterGenerator() {
    RegisterGenerator(ormClassOf<O>(), ormGeneratorClassOf<G>());
  }
  // The generator of the first registration whose class the node is (or descends from); the
  // plain TormGenerator when none.
  TormGeneratorClass FindGenerator(const TormObject* object) const;
  TormGeneratorClass FindGenerator(TormClass objectClass) const;
  // The object class of the first registration whose class's direct parent is the class.
  TormClass FindDerived(TormClass objectClass) const;

  TDatabase* AddDatabase(const String& name);
  TSchema* AddSchema(TDatabase* database, const String& name);
  TTable* AddTable(TSchema* schema, const String& name, const String& prefix = String());
  TField* AddField(TTable* table, const String& name, TormFieldType fieldType, TormFieldOptions options);
  TInsertData* AddInsertData(TDatabase* database, const String& tableName);

  // Check, then every database with a generator at level 0. Answers true.
  bool GenerateSQL(TStrings& sql);
  bool GenerateSQL(TCallbackObject& callback);

 private:
  bool FImpact = false;
  std::vector<TRegObject> FObjectClasses;
  String FQuoteChar;
  bool FUsePrefexes = true;
};

class TqucORM::TDatabase : public TormSQLObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TDatabase";
  using Inherited = TormSQLObject;
  TDatabase(TormObject* orm, const String& name) : TormSQLObject(orm, name) {}
  ~TDatabase() override;
  TDatabase* This() { return this; }
  int32_t Version() const { return FVersion; }
  void SetVersion(int32_t value) { FVersion = value; }

 private:
  int32_t FVersion = 0;
};

class TqucORM::TSchema : public TormSQLObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TSchema";
  using Inherited = TormSQLObject;
  TSchema(TormObject* database, const String& name) : TormSQLObject(database, name) {}
  ~TSchema() override;
  TSchema* This() { return this; }
};

class TqucORM::TTable : public TormSQLObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TTable";
  using Inherited = TormSQLObject;
  TTable(TormObject* schema, const String& name, const String& prefix)
      : TormSQLObject(schema, name), Prefix(prefix) {}
  ~TTable() override;
  TTable* This() { return this; }

  // Exception "Generator should be TableGenerator" for a class that is no table generator.
  void SetGeneratorClass(TormGeneratorClass value) override;

  // The texts of a generator of the table's class ("" without one).
  String SelectSQL(TFieldFilter filter, const std::vector<String>& keys,
                   const std::vector<String>& extraFields);
  String SaveSQL(bool updating, bool returning, TFieldFilter filter, const std::vector<String>& keys);
  // One line per field: SQLName=Title.
  void GenAliases(TStringList& strings) const;

  String Prefix;
  TFields* Fields = nullptr;         // children, not owned here
  TFields* VirtualFields = nullptr;  // a TVirtualFields child, when made
  TIndexes* Indexes = nullptr;
  TReferences* References = nullptr;
};

class TqucORM::TFields : public TormSQLObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TFields";
  using Inherited = TormSQLObject;
  explicit TFields(TormObject* table) : TormSQLObject(table, String()) {}
  ~TFields() override;
  TFields* This() { return this; }
  // Its children first, then the counts.
  void Check() override;
  int32_t ForignKeys() const { return FForignKeys; }
  int32_t PrimaryKeys() const { return FPrimaryKeys; }
  TField* Field(TListIndex index) const;

 protected:
  // Stores itself in the table's Fields (VirtualFields for TVirtualFields).
  void Created() override;

 private:
  int32_t FForignKeys = 0;
  int32_t FPrimaryKeys = 0;
};

class TqucORM::TVirtualFields : public TFields {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TVirtualFields";
  using Inherited = TFields;
  using TFields::TFields;
  ~TVirtualFields() override;
};

class TqucORM::TIndexes : public TormSQLObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TIndexes";
  using Inherited = TormSQLObject;
  explicit TIndexes(TormObject* table) : TormSQLObject(table, String()) {}
  ~TIndexes() override;

 protected:
  void Created() override;
};

class TqucORM::TReferences : public TormSQLObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TReferences";
  using Inherited = TormSQLObject;
  explicit TReferences(TormObject* table) : TormSQLObject(table, String()) {}
  ~TReferences() override;

 protected:
  void Created() override;
};

class TqucORM::TField : public TormSQLObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TField";
  using Inherited = TormSQLObject;
  // Title := name, Filter := all three, FieldSize 60 for strings.
  TField(TormObject* fields, const String& name, TormFieldType fieldType, TormFieldOptions options);
  ~TField() override;
  TField* This() { return this; }

  // The table's Prefix in front of the name when the root uses prefixes.
  String SQLName() const override;
  // Resolves the reference by its names (see the unit's comment), then its children.
  void Check() override;

  TTable* Table() const;
  TFields* Fields() const { return static_cast<TFields*>(FParent); }
  String FullPathName() const;
  void ReferenceTo(const String& tableName, const String& fieldName, TormReferenceOption updateOption,
                   TormReferenceOption deleteOption);
  // rfRestrict: update cascade, delete restrict; rfCascade: both cascade.
  void ReferenceTo(const String& tableName, const String& fieldName, TormReferenceType option);

  bool Primary() const { return FOptions.Contains(foPrimary); }
  void SetPrimary(bool value) { SetOption(foPrimary, value); }
  bool Sequenced() const { return FOptions.Contains(foSequenced); }
  void SetSequenced(bool value) { SetOption(foSequenced, value); }
  bool Unique() const { return FOptions.Contains(foUnique); }
  void SetUnique(bool value) { SetOption(foUnique, value); }
  bool Indexed() const { return FOptions.Contains(foIndexed); }
  void SetIndexed(bool value) { SetOption(foIndexed, value); }

  const Variant& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const Variant& value) { FDefaultValue = value; }
  int32_t FieldSize() const { return FFieldSize; }
  void SetFieldSize(int32_t value) { FFieldSize = value; }
  TormFieldType FieldType() const { return FFieldType; }
  void SetFieldType(TormFieldType value) { FFieldType = value; }
  TFieldFilter Filter() const { return FFilter; }
  void SetFilter(TFieldFilter value) { FFilter = value; }
  const String& IndexName() const { return FIndexName; }
  void SetIndexName(const String& value) { FIndexName = value; }
  TormFieldOptions Options() const { return FOptions; }
  void SetOptions(TormFieldOptions value) { FOptions = value; }
  const String& Title() const { return FTitle; }
  void SetTitle(const String& value) { FTitle = value; }

  TReferenceInfoStr ReferenceInfoStr;
  TReferenceInfoLink ReferenceInfo;

 private:
  void SetOption(TormFieldOption option, bool value);

  Variant FDefaultValue;
  int32_t FFieldSize = 0;
  TormFieldType FFieldType;
  TFieldFilter FFilter;
  String FIndexName;
  TormFieldOptions FOptions;
  String FTitle;
};

class TqucORM::TFieldValue : public TormObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TFieldValue";
  using Inherited = TormObject;
  TFieldValue(TormObject* parent, const String& fieldName) : TormObject(parent, fieldName) {}
  ~TFieldValue() override;
  Variant Value;
};

class TqucORM::TInsertData : public TormSQLObject {
 public:
  static constexpr const char16_t* kClassName = u"TqucORM.TInsertData";
  using Inherited = TormSQLObject;
  TInsertData(TormObject* database, const String& tableName) : TormSQLObject(database, tableName) {}
  ~TInsertData() override;
  TInsertData* This() { return this; }
  // Its children, then the table of its name (raises when the model has none).
  void Check() override;
  TFieldValue* AddValue(const String& fieldName, const Variant& fieldValue);
  TTable* Table() const { return FTable; }

 private:
  TTable* FTable = nullptr;
};

// ---- generators ---------------------------------------------------------------------------------------

class TormGenerator : public TObject {
 public:
  ~TormGenerator() override;
  // A Boolean as "True"/"False", a text unchanged, anything else "True" when its integer value is
  // not 0, else "False".
  virtual String FormatValue(const Variant& value);
  // When DoGenerateSQL answers false, GenerateSQL of every model child at the same level.
  void GenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level);

 protected:
  // False: the node has no text of its own.
  virtual bool DoGenerateSQL(TormSQLObject* /*object*/, TCallbackObject& /*sql*/, int32_t /*level*/) {
    return false;
  }
};

class TormTableGenerator : public TormGenerator {
 public:
  ~TormTableGenerator() override;
  using TFieldNames = std::vector<String>;
  virtual String SelectText(TqucORM::TTable* table, TFieldFilter filter, const TFieldNames& keys,
                            const TFieldNames& extraFields);
  virtual String InsertText(TqucORM::TTable* table, TFieldFilter filter, const TFieldNames& extraFields);
  virtual String UpdateText(TqucORM::TTable* table, TFieldFilter filter, const TFieldNames& keys,
                            const TFieldNames& extraFields);
  virtual String SaveText(TqucORM::TTable* table, TFieldFilter filter, bool updating, bool returning,
                          const TFieldNames& keys);

 protected:
  // The SQLNames of the fields the filter includes (an empty filter includes every field).
  static TFieldNames IncludedFields(TqucORM::TTable* table, TFieldFilter filter);
};

// ---- standard generators ------------------------------------------------------------------------------

enum TGeneratePlace { gnpNone, gnpAttribute, gnpInternal, gnpExternal };
struct TGenerateOptions {
  TGeneratePlace PK = gnpInternal;
  TGeneratePlace FK = gnpInternal;
  TGeneratePlace Indexes = gnpInternal;
};

class TIndexGroup : public TquNamedObject {
 public:
  ~TIndexGroup() override;
  bool Unique = false;
  String Fields;
};
class TIndexGroups : public TquNamedObjectList<TIndexGroup> {
 public:
  ~TIndexGroups() override;
};

class TqucStdORM : public TqucORM {
 public:
  static constexpr const char16_t* kClassName = u"TqucStdORM";
  using Inherited = TqucORM;
  using TqucORM::TqucORM;
  ~TqucStdORM() override;

  class TTableStd : public TormTableGenerator {
   public:
    ~TTableStd() override;
    TGenerateOptions GenerateOptions;

    virtual void GenInternalIndexes(TTable* table, TIndexGroups& indexList, TCallbackObject& sql,
                                    int32_t level);
    virtual void GenExternalIndexes(TTable* table, TIndexGroups& indexList, TCallbackObject& sql,
                                    int32_t level);
    virtual void GenInternalForignKeys(TFields* fields, TCallbackObject& sql, int32_t level);
    virtual void GenExternalForignKeys(TFields* /*fields*/, TCallbackObject& /*sql*/, int32_t /*level*/) {}
    virtual String GenForignKey(TField* field, bool external);
    virtual String GenPrimaryKey(TTable* table, const String& keys);

   protected:
    bool DoGenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level) override;
  };

  class TFieldsStd : public TormGenerator {
   public:
    ~TFieldsStd() override;

   protected:
    bool DoGenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level) override;
  };

  class TFieldStd : public TormGenerator {
   public:
    ~TFieldStd() override;
  };
};

// ---- templates ----------------------------------------------------------------------------------------

template <class T>
TormClass ormClassOf() {
  static const TormClassRec record{
      T::kClassName,
      [] {
        if constexpr (std::is_void_v<typename T::Inherited>)
          return static_cast<TormClass>(nullptr);
        else
          return ormClassOf<typename T::Inherited>();
      }(),
      [](const TormObject* object) { return dynamic_cast<const T*>(object) != nullptr; }};
  return &record;
}

template <class T>
TormGeneratorClass ormGeneratorClassOf() {
  static const TormGeneratorClassRec record{typeid(T), []() -> Owned<TormGenerator> { return New<T>(); },
                                            std::is_base_of_v<TormTableGenerator, T>};
  return &record;
}

}  // namespace vantrel
