// zelFilers: filers move one object's state to or from a UTF-16 text stream by walking its
// published properties (the class registry of platform/Rtti.h); the class-property filer
// registry; and the format-neutral profile.
//
//   TzelFiler            a pass over a buffered stream: entity table, optional header line,
//                        Start / Process / Stop
//   TzelfWriter          indentation by open tags; text and lines (line end of the stream, LF for
//                        a wrapped stream), collected and written to the stream in large pieces
//                        (at the latest when the filer stops)
//   TzelfReader          header line, the read buffer, the caller's size limit, the nesting limit
//   TzelfRttiWriter      which properties are written and in which order (see WriteProperties)
//   TzelfRttiReader      creation by class name; the format reads the properties
//   TzelStreamBuffer     the read buffer the tokenizers scan (UTF-16LE code units)
//   TzelRttiFiler        a class-property filer: state that is no published property (the text
//                        of a string list, the items of a list); TRttiRegister keeps their classes
//                        in registration order, which is the order they write in
//   TzelCustomProfile    an object that saves and loads itself through a writer and a reader
//
// Every filer reads and writes UTF-16LE code units without a byte-order mark. A filer made over a
// stream that is no TquBufferStream wraps it in a TquWrapperStream whose line end is LF.
//
// Bad input: a reader stops with EzelException when the text is nested deeper than
// MaxDepth blocks that it reads into objects (64 unless changed) or when more than SizeLimit
// characters come (no limit unless the caller sets one); blocks it skips are passed over without
// recursion, however deep. Those two errors end the whole read; every other failure to set one
// property is reported to the framework logger as one line "invalid property [<name>]: <value>"
// (the KRN reader shows the first 200 characters of each) and reading goes on.
//
// A filer belongs to one thread for one pass. The registry is filled by RegisterFramework() (and
// by the Register...() functions of higher units) before threads start, and read without a lock;
// registering a filer once the class registry froze raises EInvalidOperation.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/quStreams.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_entities.h"
#include "platform/Collections.h"
#include "platform/Objects.h"
#include "platform/RefCounted.h"
#include "platform/Rtti.h"
#include "platform/Sets.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelStreamNil = u"Stream is nil";
inline constexpr const char16_t* SzelFileAlreadyOpened = u"File already opened";
inline constexpr const char16_t* SzelFileAlreadyClosed = u"File already closed";
inline constexpr const char16_t* SzelNotSupportClass = u"Not support this class";
inline constexpr const char16_t* SzelUntilStrEmpty = u"UntilStr is empty!";
inline constexpr const char16_t* SzelInvalidProperty = u"invalid property [%s]: %s";
inline constexpr const char16_t* SzelNestedTooDeep = u"Text is nested deeper than %d blocks";
inline constexpr const char16_t* SzelObjectsTooDeep = u"Objects are nested deeper than %d blocks";
inline constexpr const char16_t* SzelTextTooLarge = u"Text is longer than %d characters";
}  // namespace msg

class TzelStreamBuffer;
class TzelfRttiWriter;
class TzelfRttiReader;

// ---- characters ---------------------------------------------------------------------------------

// A set of characters up to U+00FF; characters above belong to no set.
struct TzelCharSet {
  bool Has[256] = {};
  TzelCharSet() = default;
  constexpr explicit TzelCharSet(StringView chars) {
    for (const Char c : chars)
      if (c < 256) Has[c] = true;
  }
  bool Contains(Char c) const { return c < 256 && Has[c]; }
};

// The character classes of one scan of the read buffer: the characters that end it (outside
// quotes), those that toggle the inside-quotes state, and those whose presence is reported.
struct TzelScanClasses {
  static constexpr uint8_t kUntil = 1, kQuote = 2, kWatch = 4;
  static constexpr int32_t kMaxFast = 8;
  uint8_t Class[256] = {};
  // The characters of any class, for the scan that passes over eight characters at a time; the
  // fast scan is off (FastCount 0) when there are more than kMaxFast of them.
  Char Fast[kMaxFast] = {};
  int32_t FastCount = 0;
  constexpr TzelScanClasses(const TzelCharSet& until, const TzelCharSet& skipIn,
                            const TzelCharSet& watch = TzelCharSet()) {
    int32_t count = 0;
    for (int c = 0; c < 256; ++c) {
      Class[c] = static_cast<uint8_t>((until.Has[c] ? kUntil : 0) | (skipIn.Has[c] ? kQuote : 0) |
                                      (watch.Has[c] ? kWatch : 0));
      if (Class[c] != 0 && count++ < kMaxFast) Fast[count - 1] = static_cast<Char>(c);
    }
    FastCount = count <= kMaxFast ? count : 0;
  }
};

// ---- TzelFiler ----------------------------------------------------------------------------------

class TzelFiler : public TzelObject {
 public:
  // Over a stream the caller keeps: a TquBufferStream is used as it is, any other stream is
  // wrapped (line end LF). Over a stream the filer frees: the same, owned.
  explicit TzelFiler(TStream& stream);
  explicit TzelFiler(Owned<TStream> stream);
  // Opens the file for reading; the filer frees the stream.
  explicit TzelFiler(const String& fileName);
  // Init runs here, after every field has its default.
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  bool Active() const { return FActive; }
  bool OwnsStream() const { return FOwnedStream != nullptr; }
  TquBufferStream* Stream() const { return FStream; }
  TStringList& Header() { return *FHeader; }
  TzelEntities& Entities() { return *FEntities; }
  const TzelEntities& Entities() const { return *FEntities; }
  TzelStreamBuffer& Buffer() { return *FBuffer; }
  bool UseHeader() const { return FUseHeader; }
  void SetUseHeader(bool value) { FUseHeader = value; }
  // Line ends in values are written as they stand (the line-end entities leave the table).
  bool MultiLine() const { return FMultiLine; }
  void SetMultiLine(bool value) { FMultiLine = value; }

  // EzelException "File already opened" when active.
  void Start();
  // EzelException "File already closed" when not active.
  void Stop();
  // Start, DoProcess, Stop (also when DoProcess raises; its error goes on).
  void Process(TObject* sender, TObject* data);

  String EntityEncode(StringView value) const { return FEntities->RenderText(value, erwEncode); }
  String EntityDecode(StringView value) const { return FEntities->RenderText(value, erwDecode); }
  // The stream under the filer: the wrapped one for a wrapper, else Stream.
  TStream* DataStream() const;
  // DataStream when it is a memory stream, else nullptr.
  TCustomMemoryStream* DataMemoryStream() const;
  void SetHeader(const TStrings& lines);

 protected:
  // Fills Entities (see the .cpp for the table); MultiLine leaves out the line-end entities.
  virtual void InitEntities();
  virtual void DoStart() {}
  virtual void DoStop() {}
  virtual void Init() {}
  virtual void DoProcess(TObject* sender, TObject* data) = 0;
  virtual void ProcessHeader() {}

  // The header line's private table: CR LF, LF and CR as "&weof&", "&ueof&", "&meol&".
  static String EncodeLineEnds(StringView text);
  static String DecodeLineEnds(StringView text);

 private:
  void Attach(TStream* stream, Owned<TStream> owned);

  bool FActive = false;
  TquBufferStream* FStream = nullptr;
  Owned<TStream> FOwnedStream;       // the stream the filer frees: the caller's, or the wrapper
  Owned<TquWrapperStream> FWrapper;  // wraps a stream the filer does not own
  Owned<TStringList> FHeader;
  Owned<TzelEntities> FEntities;
  Owned<TzelStreamBuffer> FBuffer;
  bool FUseHeader = false;
  bool FMultiLine = false;
};

// A "filer class" of a profile: makes a filer over a stream the caller keeps.
using TzelFilerClass = Owned<TzelFiler> (*)(TStream& stream);
template <class F>
Owned<TzelFiler> NewFilerOver(TStream& stream) {
  return New<F>(stream);
}

// ---- text writer and reader ---------------------------------------------------------------------

class TzelfWriter : public TzelFiler {
 public:
  using TzelFiler::TzelFiler;

  // Two blanks for every open tag.
  String GetIndents() const { return String(2 * FTagCount, u' '); }
  int32_t Depth() const { return static_cast<int32_t>(FTagCount); }
  // The open tags, outermost first.
  std::vector<String> OpenedTags() const {
    return std::vector<String>(FOpenedTags.begin(), FOpenedTags.begin() + static_cast<ptrdiff_t>(FTagCount));
  }
  // A closed tag's slot keeps its text's memory for the next tag at that depth.
  virtual void OpenTag(const String& name) {
    if (FTagCount == FOpenedTags.size())
      FOpenedTags.push_back(name);
    else
      FOpenedTags[FTagCount] = name;
    ++FTagCount;
  }
  virtual void CloseTag() {
    if (FTagCount > 0) --FTagCount;
  }

  // The text (entity-encoded when `encode`), without a line end; no indentation is added.
  void WriteText(StringView value, bool encode = false) {
    if (encode)
      PutEncoded(value);
    else
      Put(value);
  }
  // The same, then the line end.
  void WritelnText(StringView value, bool encode = false);
  // The current indentation, written.
  void WriteIndents() { PutBlanks(2 * FTagCount); }
  // The indentation, the name and the separator: the start of a property line.
  void WriteNameLine(StringView name, StringView separator) {
    PutBlanks(2 * FTagCount);
    Put(name);
    Put(separator);
  }
  // The same with the name opened by `opener`.
  void WriteNameLine(StringView opener, StringView name, StringView separator) {
    PutBlanks(2 * FTagCount);
    Put(opener);
    Put(name);
    Put(separator);
  }
  // The terminator and the line end.
  [[gnu::always_inline]] void WriteLineEnd(StringView terminator) {
    Put(terminator);
    Put(FLineEnd);
  }
  // The decimal digits of the number ("-" first when negative), written.
  void WriteInteger(int64_t value);
  void WriteUnsigned(uint64_t value);
  // The number as FloatToStr gives it (15 significant digits, the general form), written.
  void WriteFloat(double value);
  // Hands the collected text to the stream (done by Stop and whenever much has gathered).
  void Flush();

 protected:
  void DoStart() override;
  void DoStop() override;
  // The header line: "<" + the header's lines each followed by "&weof&" (line ends encoded) + ">".
  void ProcessHeader() override;

 private:
  static constexpr size_t kFlushChars = 32 * 1024;

  // Appends to the collected text; a full buffer goes to the stream first, and a piece larger
  // than the buffer goes there directly. Short pieces are copied in place (no library call).
  [[gnu::always_inline]] void Put(const Char* text, size_t count) {
    if (count > kFlushChars - FCount) {
      PutLarge(text, count);
      return;
    }
    if (count > 16) {
      PutLong(text, count);
      return;
    }
    Char* const out = FOut.get() + FCount;
    FCount += count;
    // Two moves of a fixed size, the second ending where the text ends (they may overlap): no
    // library call, no loop, nothing read past the text.
    // (GCC sees a short literal reach the moves for longer texts it never takes.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    if (count >= 8) {
      std::memcpy(out, text, 8 * sizeof(Char));
      std::memcpy(out + count - 8, text + count - 8, 8 * sizeof(Char));
    } else if (count >= 4) {
      std::memcpy(out, text, 4 * sizeof(Char));
      std::memcpy(out + count - 4, text + count - 4, 4 * sizeof(Char));
    } else if (count >= 2) {
      std::memcpy(out, text, 2 * sizeof(Char));
      std::memcpy(out + count - 2, text + count - 2, 2 * sizeof(Char));
    } else if (count == 1) {
      out[0] = text[0];
    }
#pragma GCC diagnostic pop
  }
  void PutLong(const Char* text, size_t count);  // fits the buffer
  [[gnu::always_inline]] void Put(StringView text) { Put(text.data(), text.size()); }
  void PutLarge(const Char* text, size_t count);
  [[gnu::always_inline]] void PutBlanks(size_t count) {
    // Four blanks a move; the last move may fill up to three units past the count, inside the
    // buffer, where the next piece goes.
    if (count + 3 > kFlushChars - FCount) {
      PutManyBlanks(count);
      return;
    }
    static constexpr Char kBlanks[4] = {u' ', u' ', u' ', u' '};
    Char* const out = FOut.get() + FCount;
    for (size_t i = 0; i < count; i += 4) std::memcpy(out + i, kBlanks, sizeof kBlanks);
    FCount += count;
  }
  void PutManyBlanks(size_t count);
  // The value entity-encoded.
  void PutEncoded(StringView value);
  void WriteToStream(const Char* text, size_t count);

  std::vector<String> FOpenedTags;  // the first FTagCount are open
  size_t FTagCount = 0;
  std::unique_ptr<Char[]> FOut{new Char[kFlushChars]};  // text not yet written to the stream
  size_t FCount = 0;                                    // the characters in FOut
  String FLineEnd = u"\n";
};

class TzelfReader : public TzelFiler {
 public:
  static constexpr int32_t kDefaultMaxDepth = 64;

  using TzelFiler::TzelFiler;

  // The most characters a pass reads (0: no limit); more raises EzelException and ends the read.
  int64_t SizeLimit() const;
  void SetSizeLimit(int64_t chars);
  // The deepest nesting of blocks read into objects; deeper raises EzelException.
  int32_t MaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(int32_t value) { FMaxDepth = value; }
  // True once a limit was exceeded: the pass is over and every catch passes the error on.
  bool Aborted() const { return FAborted; }
  // Reports one line to the framework logger, in the default colour.
  virtual void Log(const String& line);

  // Opens one nested level (EzelException past MaxDepth); LeaveBlock closes it.
  void EnterBlock();
  void LeaveBlock() { --FDepth; }
  // Marks the pass as ended by a limit, then raises the error.
  [[noreturn]] void Abort(const String& message);

 protected:
  // Reads one line; when it is not empty, drops its first and last character, decodes the line
  // ends and sets Header to the lines of the result.
  void ProcessHeader() override;

 private:
  int32_t FMaxDepth = kDefaultMaxDepth;
  int32_t FDepth = 0;
  bool FAborted = false;
};

// Keeps a reader's nesting level open for a scope.
class TzelReaderBlock {
 public:
  explicit TzelReaderBlock(TzelfReader& reader) : FReader(reader) { FReader.EnterBlock(); }
  ~TzelReaderBlock() { FReader.LeaveBlock(); }
  TzelReaderBlock(const TzelReaderBlock&) = delete;
  TzelReaderBlock& operator=(const TzelReaderBlock&) = delete;

 private:
  TzelfReader& FReader;
};

// ---- property walkers ---------------------------------------------------------------------------

class TzelfRttiWriter : public TzelfWriter {
 public:
  using TzelfWriter::TzelfWriter;

  // When set, an object property holding an independent component writes its component name.
  bool WriteRefrences() const { return FWriteRefrences; }
  void SetWriteRefrences(bool value) { FWriteRefrences = value; }
  // The root component while a root is written, else nullptr.
  TObject* Root() const { return FRoot; }

  // The deepest nesting of objects written (the root is 1); deeper raises EzelException, so that
  // a graph with a cycle ends and every text written is one a reader with the same limit reads.
  int32_t MaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(int32_t value) { FMaxDepth = value; }

  // True when the property is not written (see IsDefaultValue).
  bool IsDefault(const TObject& instance, const TPropInfo& prop) const;
  // Starts when not active; writes the root as a full object.
  virtual void WriteRoot(TObject& root);
  virtual void BeginObject(TObject& /*instance*/) {}
  virtual void EndObject(TObject& /*instance*/) {}
  virtual void WriteProperty(TObject& /*instance*/, const TPropInfo& /*prop*/, bool /*isLast*/) {}
  // The kept published properties (base class first, declaration order), then the class-property
  // filers' text, then a component's children as full objects. One nesting level (see MaxDepth).
  virtual void WriteProperties(TObject& instance);
  virtual void WriteChild(TObject& child) { WriteObject(child, true); }
  virtual void WriteObject(TObject& instance, bool full);

 protected:
  void DoProcess(TObject* sender, TObject* data) override;
  // One property's value as the walker read it, once per property: ordinals, floats other than
  // currency and strings through the walk's typed access (no uniform value; a string the object
  // holds is not copied), every other kind as its TPropValue.
  struct TReadValue {
    const TPropInfo* Prop = nullptr;
    TTypedAccess Access = taNone;  // which of the members below holds the value
    int64_t Ord = 0;
    double Float = 0;
    const String* Str = nullptr;  // the object's own text; nullptr: Scratch holds it
    String Scratch;
    TPropValue Value;  // taNone
    const String& Text() const { return Str ? *Str : Scratch; }
    TPropValue Uniform() const;  // the value as TPropInfo::Get gives it
  };
  // Reads the property's value into `value` (the walk's checks apply).
  static void ReadValue(const TPropertyWalk& walk, const TPropInfo& prop, TReadValue& value);

  // IsDefault over the value already read: no getter; no setter and neither class nor
  // interface; ordinals declared with a default and holding it; floats (dates, currency) at 0;
  // empty strings; nil objects and interfaces; unassigned variants; 64-bit integers at 0; never
  // for events; always for any other kind. Values read through the typed access (ordinals,
  // floats, strings) are tested by these rules without the uniform value.
  virtual bool IsDefaultValue(const TPropInfo& prop, const TPropValue& value) const;
  bool IsDefaultRead(const TReadValue& value) const;
  // Writes one kept property whose value the walker has read; the base calls WriteProperty.
  virtual void WritePropertyValue(TObject& instance, const TPropInfo& prop, const TPropValue& value,
                                  bool isLast);
  // The same with the value as the walker read it; the base calls WritePropertyValue with the
  // uniform value.
  virtual void WriteReadValue(TObject& instance, const TReadValue& value, bool isLast);

 private:
  bool FWriteRefrences = false;
  TObject* FRoot = nullptr;
  int32_t FMaxDepth = TzelfReader::kDefaultMaxDepth;
  int32_t FDepth = 0;
  // Per nesting level, the values being written, kept with their memory for the next object of
  // the level (a deque: a deeper level added keeps the shallower ones where they are).
  std::deque<std::vector<TReadValue>> FKept;
};

class TzelfRttiReader : public TzelfReader {
 public:
  using TzelfReader::TzelfReader;

  // Reads the root block's text into the existing object.
  virtual void ReadRoot(TObject& instance) = 0;
  // Reads one object's property block into the object (nothing for nullptr).
  virtual void ReadObject(TObject* instance) = 0;
  // An instance of the class registered under the name (case ignored), or nullptr. Never used
  // on text from a peer: lists create their items through their own factories.
  Owned<TObject> CreateObject(StringView className) { return DoCreateObject(className); }

 protected:
  void DoProcess(TObject* sender, TObject* data) override;
  virtual Owned<TObject> DoCreateObject(StringView className);
};

// ---- TzelStreamBuffer ---------------------------------------------------------------------------

// The read buffer over a reader's stream, by UTF-16LE code units. A code unit split between two
// reads of the stream is joined; a lone last byte is dropped.
class TzelStreamBuffer : public TquReadWriteBuffer {
 public:
  explicit TzelStreamBuffer(TquBufferStream* stream);

  // Appends to `text` up to the first character of `untilChars` met outside quotes (every
  // character of `skipInChars` toggles the inside-quotes state, which starts outside); that
  // character is not consumed. Answers whether such a character came before the data ended.
  // Exception "UntilStr is empty!" for empty `untilChars`.
  bool ReadUntilChars(StringView untilChars, StringView skipInChars, String& text);
  bool ReadUntilChars(StringView untilChars, String& text) { return ReadUntilChars(untilChars, u"", text); }
  // The same over prepared sets (the tokenizers' form); `watched`, when given, tells whether a
  // character of the watched class came in the text read.
  bool ReadUntilChars(const TzelCharSet& until, const TzelCharSet& skipIn, String& text);
  bool ReadUntilChars(const TzelScanClasses& classes, String& text, bool* watched = nullptr);
  // Consumes characters while they belong to the set.
  void SkipChars(StringView chars) { SkipChars(TzelCharSet(chars)); }
  void SkipChars(const TzelCharSet& chars);
  // Consumes one character when one is available.
  void Step();
  // The whole code units buffered (read from the stream when none is), for a tokenizer that
  // scans them in place: empty at the end of the data, and always on a big-endian host (its
  // tokenizer reads through ReadUntilChars). Consume passes over `units` of them.
  StringView Buffered();
  void Consume(size_t units) { Pos += static_cast<int32_t>(2 * units); }
  // The next character without consuming it; false at the end of the data.
  bool Peek(Char& c);

  // The most characters read from the stream (0: no limit), and what was read so far.
  int64_t Limit() const { return FLimit; }
  void SetLimit(int64_t chars) { FLimit = chars; }
  int64_t CharsRead() const { return FBytesRead / 2; }
  // The characters consumed so far (read and no longer buffered).
  int64_t CharsConsumed() const { return (FBytesRead - (Stop - Pos)) / 2; }
  void SetOnLimit(std::function<void()> onLimit) { FOnLimit = std::move(onLimit); }

 protected:
  int32_t DoRead(void* buffer, int32_t count) override;
  int32_t DoWrite(const void* buffer, int32_t count) override;

 private:
  // True while at least one whole code unit is buffered, refilling when needed.
  bool Ensure();
  const uint8_t* Data() const { return Buffer.get() + Pos; }
  // Whole code units buffered.
  int32_t Units() const { return (Stop - Pos) / 2; }

  int64_t FLimit = 0;
  int64_t FBytesRead = 0;
  bool FEnd = false;
  std::function<void()> FOnLimit;
};

// ---- class-property filers ----------------------------------------------------------------------

// What a class-property filer serves.
struct TzelRttiFilerData {
  String PropertyClassName;                   // optional filter on a class name (exact case)
  const TClassInfo* PropertyClass = nullptr;  // instances of this class and its descendants
  String PropertyName;                        // the name its text stands under ("Text", "Items")
  // For an interface filer: whether an object offers the interface served.
  std::function<bool(const TObject&)> PropertyInterface;
  bool IsInterface = false;
};

class TzelRttiFiler : public TInterfacedObject {
 public:
  const TzelRttiFilerData& FilerData() const { return FFilerData; }
  void Write(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) {
    DoWrite(writer, instance, propIndex);
  }
  void Read(TzelfRttiReader& reader, TObject& instance, const String& value) {
    DoRead(reader, instance, value);
  }

 protected:
  virtual void DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) = 0;
  virtual void DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) = 0;

 private:
  friend struct TzelRttiFilerClass;
  TzelRttiFilerData FFilerData;
};

// The class of a class-property filer: its class-level data and a way to make an instance.
// A filer class F supplies `static void GetFilerData(TzelRttiFilerData&)`.
struct TzelRttiFilerClass {
  TzelRttiFilerData Data;
  Ref<TzelRttiFiler> (*Make)() = nullptr;
  // A new instance holding a copy of the class data.
  Ref<TzelRttiFiler> Create() const {
    Ref<TzelRttiFiler> filer = Make();
    filer->FFilerData = Data;
    return filer;
  }
};
template <class F>
const TzelRttiFilerClass* RttiFilerClass() {
  static const TzelRttiFilerClass& record =
      *new TzelRttiFilerClass([] {  // leaked on purpose: no exit-time destructor
        TzelRttiFilerClass r;
        F::GetFilerData(r.Data);
        r.Make = []() -> Ref<TzelRttiFiler> { return NewRef<F>(); };
        return r;
      }());
  return &record;
}

class TRttiRegister : public TObject {
 public:
  // Appends the class (once; registering it again changes nothing). After the class registry
  // froze (FreezeRegistry), EInvalidOperation: the passes read the list without a lock.
  void Register(const TzelRttiFilerClass* filerClass);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TzelRttiFilerClass* Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }

  // Every filer that passes the class test writes, in registration order, with PropIndex +
  // the number of filers that wrote before it.
  void WriteClassProperties(StringView propertyClassName, TzelfRttiWriter& writer, TObject& instance,
                            int32_t propIndex) const;
  bool HaveClassProperties(StringView propertyClassName, const TObject& instance) const;
  // The first filer named `propName` (one double quote stripped at either end; case ignored)
  // that serves the instance reads `propValue`; false when none does.
  bool ReadClassProperty(StringView propName, const String& propValue, TzelfRttiReader& reader,
                         TObject& instance) const;
  // The first filer named exactly `propertyName` that serves the instance (by class, or by
  // interface when `isInterface`), else a new `defaultFiler` (nil when that is nullptr).
  Ref<TzelRttiFiler> CreateFiler(StringView propertyName, const TObject& instance, bool isInterface,
                                 const TzelRttiFilerClass* defaultFiler) const;
  // Every interface filer named exactly `propertyName` writes with PropIndex 0.
  void WriteInterface(StringView propertyName, TzelfRttiWriter& writer, TObject& instance) const;

 private:
  static bool Serves(const TzelRttiFilerData& data, StringView propertyClassName, const TObject& instance);
  // The filers that serve the object whatever the class-name filter, in registration order.
  const std::vector<const TzelRttiFilerClass*>& ServingFilers(const TObject& instance) const;
  std::vector<const TzelRttiFilerClass*> FItems;
  std::atomic<uint64_t> FGeneration{0};  // counts registrations
};

// The process-wide registry.
TRttiRegister& RttiRegister();
void RegisterRttiFiler(const TzelRttiFilerClass* filerClass);
void RegisterRttiFilers(std::initializer_list<const TzelRttiFilerClass*> filerClasses);
template <class F>
void RegisterRttiFiler() {
  RegisterRttiFiler(RttiFilerClass<F>());
}

// The text of a string list, under the name "Text": Text = '<its lines, each followed by CR LF,
// entity-encoded>';
class TzelRttiStrings : public TzelRttiFiler {
 public:
  static void GetFilerData(TzelRttiFilerData& data);

 protected:
  void DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) override;
  void DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) override;
};

// A quoted text value read back: one "'" dropped at the start and one at the end when the value
// starts with "'", then the entities decoded.
String DequoteFilerText(const TzelFiler& filer, StringView value);

// ---- TzelCustomProfile --------------------------------------------------------------------------

enum TzelProfileState { psChanged, psLoading, psSaving };
using TzelProfileStates = TSet<TzelProfileState, 3>;

class TzelCustomProfile : public TzelInterfacedObject {
 public:
  // Init, then the construction hooks.
  void AfterConstruction() override;

  TzelProfileStates ProfileState() const { return FProfileState; }
  // Marks the profile as changed (cleared by every load and save that succeeds).
  void SetChanged() { FProfileState.Include(psChanged); }

  // The most characters a load reads (0: no limit beyond the stream); more ends the load with
  // EzelException. Callers that load text from a peer set it.
  int64_t ReadLimit() const { return FReadLimit; }
  void SetReadLimit(int64_t chars) { FReadLimit = chars; }

  // Clears, then reads the root block through a reader over the stream's position. The hooks
  // see psLoading; a failure calls Loaded(true) and goes on to the caller, keeping what was read.
  virtual void LoadFromStream(TStream& stream);
  // Writes the root block through a writer at the stream's position.
  virtual void SaveToStream(TStream& stream);
  // A missing file leaves the profile unchanged, without error.
  virtual void LoadFromFile(const String& fileName);
  // As LoadFromFile; any error during the load is answered by Clear.
  virtual void SafeLoadFromFile(const String& fileName);
  // Replaces the file atomically (a temporary file, then a rename): a failed save leaves the old
  // file as it was.
  virtual void SaveToFile(const String& fileName);
  // The zlib form (default level, zlib header) of the saved text, replacing the file atomically.
  void CompressToFile(const String& fileName);
  virtual String SaveToString();
  // An empty text leaves the profile unchanged.
  virtual void LoadFromString(StringView text);
  virtual void Clear() {}

 protected:
  virtual void BeforeLoad(TStream& /*stream*/) {}
  virtual void Loaded(bool /*failed*/) {}
  virtual void BeforeSave(TStream& /*stream*/) {}
  virtual void Saved(bool /*failed*/) {}
  virtual void Init() {}
  virtual TzelFilerClass GetWriterClass() const = 0;
  virtual TzelFilerClass GetReaderClass() const = 0;
  // Called with every new filer before a load or a save.
  virtual void PrepareFiler(TzelFiler& /*filer*/) {}

 private:
  TzelProfileStates FProfileState;
  int64_t FReadLimit = 0;
};

// A read-only stream over a text's UTF-16LE code units (the text must outlive the stream).
Owned<TStream> NewTextStream(StringView text);
// A memory stream's bytes read as UTF-16LE code units.
String MemoryStreamText(TCustomMemoryStream& stream);

// Registers the unit's classes (string lists, for their filer) and the string-list filer.
void RegisterzelFilers();

}  // namespace vantrel
