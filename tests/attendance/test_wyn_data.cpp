// The attendance records: their KRN text byte for byte, loading back (list order, empty lists,
// loading clears first, foreign item classes left out), the typed lists and the cleared newest row.
#include <gtest/gtest.h>

#include "attendance/records/wynData.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace vantrel {
namespace {

// The expected text of FullData(). A list header reads "Name =  { " with two blanks and a trailing
// blank, and nested levels are indented by two more blanks. The apostrophe in O'Neil is written as
// &apos&.
const char16_t* const kFullText =
    u"TwynData {\n"
    u"  Elements =  { \n"
    u"    Objects = {\n"
    u"      TwynElement {\n"
    u"        ID = 7;\n"
    u"        Code = 'E7';\n"
    u"        Name = 'Ali';\n"
    u"        Barcode = '0007';\n"
    u"      }\n"
    u"      TwynElement {\n"
    u"        ID = 0;\n"
    u"        Name = 'O&apos&Neil';\n"
    u"      }\n"
    u"    }\n"
    u"  }\n"
    u"  Fingers =  { \n"
    u"    Objects = {\n"
    u"      TwynFinger {\n"
    u"        Element = 7;\n"
    u"        Finger = 2;\n"
    u"        FMD = 'AQID';\n"
    u"      }\n"
    u"    }\n"
    u"  }\n"
    u"  AttcItems =  { \n"
    u"    Objects = {\n"
    u"      TwynAttcItem {\n"
    u"        ID = 1;\n"
    u"        Date = 46000.5;\n"
    u"        Element = 7;\n"
    u"        Finger = 0;\n"
    u"        Barcode = '0007';\n"
    u"      }\n"
    u"    }\n"
    u"  }\n"
    u"}\n";

// The three lists with no Objects block, as written for data that holds no items.
const char16_t* const kEmptyText =
    u"TwynData {\n"
    u"  Elements =  { \n"
    u"  }\n"
    u"  Fingers =  { \n"
    u"  }\n"
    u"  AttcItems =  { \n"
    u"  }\n"
    u"}\n";

// One item of each kind, plus an element with an apostrophe in its name and an empty code and
// barcode.
Owned<TwynData> FullData() {
  Owned<TwynData> data = New<TwynData>();
  data->Elements()->RegisterItem(7, u"E7", u"Ali", u"0007");
  data->Elements()->RegisterItem(0, u"", u"O'Neil", u"");
  data->Fingers()->RegisterItem(7, 2, u"AQID");
  data->AttcItems()->RegisterItem(1, 7, 0, 46000.5, u"0007");
  return data;
}

// The texts are compared as UTF-8 std::string, so that a mismatch prints as readable text.
std::string Visible(const String& text) { return StringToUtf8(text); }

TEST(wynData, KRNTextByteForByte) {
  // Integers are always written, 0 too; empty strings are left out.
  EXPECT_EQ(Visible(FullData()->SaveToString()), Visible(kFullText));
  EXPECT_EQ(Visible(New<TwynData>()->SaveToString()), Visible(kEmptyText));
}

TEST(wynData, StreamRoundTripKeepsEveryValueAndTheOrder) {
  Owned<TwynData> source = FullData();
  // The element IDs fall from 100 to 51, so a load that sorted the list would fail. Index 0 holds
  // the finger of FullData, so item i + 1 holds element 100 - i.
  for (int32_t i = 0; i < 50; ++i) source->Fingers()->RegisterItem(100 - i, i, u"T" + IntToStr(i));
  Owned<TMemoryStream> stream = New<TMemoryStream>();
  source->SaveToStream(*stream);
  // UTF-16LE without a byte-order mark.
  ASSERT_GE(stream->Size(), 4);
  const uint8_t* bytes = static_cast<const uint8_t*>(stream->Memory());
  // "T\0w\0" is "Tw" in UTF-16LE, with no byte-order mark in front of it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), std::string("T\0w\0", 4));
  stream->SetPosition(0);

  Owned<TwynData> loaded = New<TwynData>();
  loaded->LoadFromStream(*stream);
  EXPECT_EQ(loaded->SaveToString(), source->SaveToString());
  ASSERT_EQ(loaded->Elements()->Count(), 2);
  EXPECT_EQ(loaded->Elements()->GetItem(1)->Name(), u"O'Neil");
  EXPECT_EQ(loaded->Elements()->GetItem(1)->Barcode(), u"");
  ASSERT_EQ(loaded->Fingers()->Count(), 51);
  for (int32_t i = 0; i < 50; ++i) {
    EXPECT_EQ(loaded->Fingers()->GetItem(i + 1)->Element(), 100 - i);
    EXPECT_EQ(loaded->Fingers()->GetItem(i + 1)->FMD(), u"T" + IntToStr(i));
  }
  ASSERT_EQ(loaded->AttcItems()->Count(), 1);
  EXPECT_EQ(loaded->AttcItems()->GetItem(0)->Date(), 46000.5);
}

TEST(wynData, EmptyListsComeBackEmptyAndLoadingClearsFirst) {
  Owned<TwynData> data = FullData();
  TwynElements* elements = data->Elements();
  data->LoadFromString(kEmptyText);
  // Loading empties the existing lists in place; the pointer taken before stays valid.
  EXPECT_EQ(data->Elements(), elements);  // the lists are never replaced
  EXPECT_EQ(data->Elements()->Count(), 0);
  EXPECT_EQ(data->Fingers()->Count(), 0);
  EXPECT_EQ(data->AttcItems()->Count(), 0);

  data->LoadFromString(kFullText);
  // Loading the same text twice still gives one copy of each item.
  data->LoadFromString(kFullText);  // not appended to what was there
  EXPECT_EQ(Visible(data->SaveToString()), Visible(kFullText));
  data->Clear();
  EXPECT_EQ(Visible(data->SaveToString()), Visible(kEmptyText));
}

TEST(wynData, ListsMakeOnlyTheirOwnItemClass) {
  // A peer's text naming another class in a list: that block is left out, the rest is read.
  const String text =
      u"TwynData {\n"
      u"  Elements =  { \n"
      u"    Objects = {\n"
      u"      TwynFinger {\n"
      u"        Element = 9;\n"
      u"      }\n"
      u"      TStreamDataHeader {\n"
      u"        Name = 'x';\n"
      u"      }\n"
      u"      twynelement {\n"
      u"        ID = 3;\n"
      u"      }\n"
      u"    }\n"
      u"  }\n"
      u"}\n";
  Owned<TwynData> data = New<TwynData>();
  // The lower-case "twynelement" is read as an element, so class names are matched without regard
  // to case.
  data->LoadFromString(text);
  ASSERT_EQ(data->Elements()->Count(), 1);
  EXPECT_EQ(data->Elements()->GetItem(0)->ID(), 3);
  EXPECT_EQ(data->Fingers()->Count(), 0);
}

TEST(wynData, RegisterItemAppendsAndAnswersTheItem) {
  Owned<TwynData> data = New<TwynData>();
  TwynAttcItem* first = data->AttcItems()->RegisterItem(5, 7, 3, 45000.25, u"B");
  TwynAttcItem* second = data->AttcItems()->RegisterItem(6, 8, 4, 45001.0, u"");
  EXPECT_EQ(data->AttcItems()->GetItem(0), first);
  EXPECT_EQ(data->AttcItems()->GetItem(1), second);
  EXPECT_EQ(first->ID(), 5);
  EXPECT_EQ(first->Element(), 7);
  EXPECT_EQ(first->Finger(), 3);
  EXPECT_EQ(first->Date(), 45000.25);
  EXPECT_EQ(first->Barcode(), u"B");
  TwynFinger* finger = data->Fingers()->RegisterItem(7, 1, u"AQID");
  // A registered item points back to the list that holds it.
  EXPECT_EQ(finger->Items(), data->Fingers());
}

// Clear sets every field back to zero or empty.
TEST(wynData, ClearedLastDataIsNoRow) {
  TwynLastData last{12, 7, 2, 46000.5, u"Ali", u"0007"};
  last.Clear();
  EXPECT_EQ(last.ID, 0);
  EXPECT_EQ(last.Element, 0);
  EXPECT_EQ(last.Finger, 0);
  EXPECT_EQ(last.Date, 0.0);
  EXPECT_EQ(last.Name, u"");
  EXPECT_EQ(last.Barcode, u"");
}

}  // namespace
}  // namespace vantrel
