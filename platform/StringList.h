// Lists of text lines with an object beside each line.
//
// TStrings is the abstract list of lines: it gives every kind of line list the text forms
// (Text, DelimitedText, CommaText), the name=value view (Names, Values, ValueFromIndex,
// IndexOfName) and update suspension. TStringList is the stored list: sorted or not, with a
// duplicates mode, case-sensitive or not, optionally owning the objects beside its lines, and with
// before-change (OnChanging) and after-change (OnChange) events.
//
// Text forms:
//   Text           each line followed by CR LF; assigning splits at CR LF, LF or CR, and a line
//                  break at the very end does not start another line.
//   DelimitedText  the lines joined by Delimiter; a line holding the Delimiter, the QuoteChar or
//                  (unless StrictDelimiter) a blank or control character is quoted, with the
//                  QuoteChar doubled inside. Reading splits at the Delimiter outside quotes and,
//                  unless StrictDelimiter, also at runs of blanks/control characters, which are
//                  trimmed around items. A single empty line is written as two QuoteChars.
//   CommaText      DelimitedText with the Delimiter ",", the QuoteChar '"' and blanks splitting.
// Assigning Text, DelimitedText or CommaText, and Assign, replace the lines as one change.
//
// Errors: an index outside the list raises EStringListError "List index out of bounds (%d)";
// Insert or a write of a line into a sorted list raises EStringListError "Operation not allowed
// on sorted list"; a duplicate in a sorted dupError list raises EStringListError "String list
// does not allow duplicates".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

enum TDuplicates { dupIgnore, dupAccept, dupError };

// One line and the object beside it.
struct TStringItem {
  String FString;
  TObject* FObject = nullptr;
};

class TStrings : public TObject {
 public:
  TStrings() = default;

  int32_t Count() const { return GetCount(); }
  String Strings(int32_t index) const { return Get(index); }
  void SetStrings(int32_t index, const String& s) { Put(index, s); }
  String operator[](int32_t index) const { return Get(index); }
  TObject* Objects(int32_t index) const { return GetObject(index); }
  void SetObjects(int32_t index, TObject* object) { PutObject(index, object); }

  // Add returns the index the line got (in a sorted list, its sorted place).
  int32_t Add(const String& s) { return AddObject(s, nullptr); }
  virtual int32_t AddObject(const String& s, TObject* object);
  void Insert(int32_t index, const String& s) { InsertObject(index, s, nullptr); }
  virtual void InsertObject(int32_t index, const String& s, TObject* object) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int32_t index1, int32_t index2);
  virtual void Move(int32_t curIndex, int32_t newIndex);
  // Appends every line (with its object) of source.
  virtual void AddStrings(const TStrings& source);
  // Replaces the lines (with their objects) by those of source and takes its Delimiter,
  // QuoteChar, NameValueSeparator and StrictDelimiter.
  virtual void Assign(const TStrings& source);

  virtual int32_t IndexOf(const String& s) const;
  int32_t IndexOfName(const String& name) const;
  int32_t IndexOfObject(const TObject* object) const;

  // ---- name=value view -----------------------------------------------------------------------
  // The name is the text before the first NameValueSeparator; a line without one has no name
  // (Names gives "", and Values never finds it by name).
  String Names(int32_t index) const;
  // The value of the first line named `name` (compared as the list compares lines), or "".
  String Values(const String& name) const;
  // Replaces the line named `name`, or appends name + separator + value; an empty value
  // deletes the line instead.
  void SetValues(const String& name, const String& value);
  // The text after the first separator of the line at index ("" when it has none).
  String ValueFromIndex(int32_t index) const;
  // Rewrites the line as its name + separator + value; an empty value deletes the line.
  void SetValueFromIndex(int32_t index, const String& value);
  Char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(Char value) { FNameValueSeparator = value; }

  // ---- text forms ----------------------------------------------------------------------------
  String Text() const;
  void SetText(StringView text);
  String DelimitedText() const;
  void SetDelimitedText(StringView text);
  String CommaText() const;
  void SetCommaText(StringView text);
  Char Delimiter() const { return FDelimiter; }
  void SetDelimiter(Char value) { FDelimiter = value; }
  Char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(Char value) { FQuoteChar = value; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }

  // ---- update suspension ---------------------------------------------------------------------
  // Blocks nest; the first BeginUpdate and the last EndUpdate call SetUpdateState. An EndUpdate
  // without an open block does nothing.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }

  // Lines as values: for (const String& line : list).
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = String;
    using difference_type = std::ptrdiff_t;
    using pointer = const String*;
    using reference = String;
    const_iterator(const TStrings* list, int32_t index) : FList(list), FIndex(index) {}
    String operator*() const { return FList->Get(FIndex); }
    const_iterator& operator++() {
      ++FIndex;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++FIndex;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.FIndex == b.FIndex; }

   private:
    const TStrings* FList;
    int32_t FIndex;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, Count()); }

 protected:
  virtual int32_t GetCount() const = 0;
  virtual String Get(int32_t index) const = 0;
  virtual TObject* GetObject(int32_t index) const = 0;
  virtual void Put(int32_t index, const String& s);
  virtual void PutObject(int32_t index, TObject* object) = 0;
  // How lines and names compare: 0 when equal. The base ignores case (linguistic lower case).
  virtual int32_t CompareStrings(const String& a, const String& b) const;
  // Called by the first BeginUpdate (true) and the last EndUpdate (false).
  virtual void SetUpdateState(bool updating);
  // Replaces every line in one change. The base clears and adds inside an update block.
  virtual void SetItems(std::vector<TStringItem> items);
  static std::vector<TStringItem> SplitText(StringView text);
  std::vector<TStringItem> SplitDelimited(StringView text, Char delimiter, Char quote, bool strict) const;
  String JoinDelimited(Char delimiter, Char quote, bool strict) const;

 private:
  Char FDelimiter = u',';
  Char FQuoteChar = u'"';
  Char FNameValueSeparator = u'=';
  bool FStrictDelimiter = false;
  int32_t FUpdateCount = 0;
};

class TStringList : public TStrings {
 public:
  // Compares the lines at two indexes of the list: negative, zero or positive.
  using TStringListSortCompare = std::function<int32_t(TStringList& list, int32_t index1, int32_t index2)>;

  explicit TStringList(bool ownsObjects = false) : FOwnsObjects(ownsObjects) {}
  ~TStringList() override;

  // Before every change (a handler that raises vetoes the change) and after it. Both are held
  // back while an update block is open: BeginUpdate raises OnChanging once, the last EndUpdate
  // OnChange once.
  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

  // A raw object is a view, or, in a list that owns its objects, adopted by it.
  int32_t AddObject(const String& s, TObject* object) override;
  void InsertObject(int32_t index, const String& s, TObject* object) override;
  // The owning forms: the list takes the object over once its line is stored (a raise before
  // that leaves it with `object`, which frees it); EListError "The list does not own its objects"
  // when the list does not own its objects.
  int32_t AddObject(const String& s, Owned<TObject> object);
  void InsertObject(int32_t index, const String& s, Owned<TObject> object);
  using TStrings::SetObjects;
  void SetObjects(int32_t index, Owned<TObject> object);
  int32_t AddObject(const String& s, std::nullptr_t) { return AddObject(s, static_cast<TObject*>(nullptr)); }
  void InsertObject(int32_t index, const String& s, std::nullptr_t) {
    InsertObject(index, s, static_cast<TObject*>(nullptr));
  }
  void SetObjects(int32_t index, std::nullptr_t) { PutObject(index, nullptr); }
  void Delete(int32_t index) override;
  void Clear() override;
  void Exchange(int32_t index1, int32_t index2) override;
  void Move(int32_t curIndex, int32_t newIndex) override;
  int32_t IndexOf(const String& s) const override;

  // Binary search of a sorted list: true when s is present; index is its first position, or the
  // position where it would be inserted.
  bool Find(const String& s, int32_t& index) const;
  // Sorts by CompareStrings (Sort) or by a comparison of two indexes (CustomSort; a sorted list
  // keeps its order and ignores it). Equal lines keep no defined order.
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& compare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  // Applies to Add on a sorted list; an unsorted list accepts every line.
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  // Case-sensitive lists compare by code unit; the others ignore case (linguistic lower case).
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  // An owning list frees the object of a line when the line is deleted or cleared, when another
  // object replaces it, and when the list is destroyed.
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }

 protected:
  int32_t GetCount() const override { return static_cast<int32_t>(FList.size()); }
  String Get(int32_t index) const override;
  TObject* GetObject(int32_t index) const override;
  void Put(int32_t index, const String& s) override;
  void PutObject(int32_t index, TObject* object) override;
  int32_t CompareStrings(const String& a, const String& b) const override;
  void SetUpdateState(bool updating) override;
  void SetItems(std::vector<TStringItem> items) override;
  // Run OnChanging / OnChange unless an update block is open.
  virtual void Changing();
  virtual void Changed();

 private:
  void CheckIndex(int32_t index) const;
  void InsertItem(int32_t index, const String& s, TObject* object);
  // Runs `store` (which stores the raw object); the list takes `object` over once it is stored.
  template <class F>
  auto TakeOver(Owned<TObject>& object, F&& store);
  void QuickSort(int32_t l, int32_t r, const TStringListSortCompare& compare);
  void SortBy(const TStringListSortCompare& compare);

  std::vector<TStringItem> FList;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
  bool FOwnsObjects;
};

}  // namespace vantrel
