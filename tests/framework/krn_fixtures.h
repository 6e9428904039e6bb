// Classes and helpers shared by the filer, KRN and profile suites.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/Framework.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelFilers.h"
#include "framework/zelKRN.h"
#include "platform/Format.h"
#include "platform/MainQueue.h"

namespace krn_test {

using namespace vantrel;

// Collects the lines the framework logger hands over while it is installed.
class TLogCapture : public ILogger {
 public:
  TLogCapture() {
    GetLogger()->SetLogger(this);
    FLines.clear();  // lines other tests left pending
  }
  ~TLogCapture() { GetLogger()->SetLogger(nullptr); }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // The lines so far, after the queued calls to the main thread have run.
  const std::vector<String>& Lines() {
    while (CheckSynchronize(0)) {
    }
    return FLines;
  }
  // Every line came in the default colour.
  bool DefaultColour() const { return FDefaultColour; }

  void LogWrite(const String& s, TColor color) override { Take(s, color); }
  void LogWriteLn(const String& s, TColor color) override { Take(s, color); }

 private:
  void Take(const String& s, TColor color) {
    FLines.push_back(s);
    FDefaultColour = FDefaultColour && color == clNone;
  }
  std::vector<String> FLines;
  bool FDefaultColour = true;
};

// Replaces the process-wide format settings while it lives.
class TSettingsScope {
 public:
  explicit TSettingsScope(const std::function<void(TFormatSettings&)>& change) : FSaved(FormatSettings()) {
    TFormatSettings settings = FSaved;
    change(settings);
    SetFormatSettings(settings);
  }
  ~TSettingsScope() { SetFormatSettings(FSaved); }

 private:
  TFormatSettings FSaved;
};

inline String Utf16(const std::string& ascii) { return Latin1ToString(ascii); }

// The text as UTF-16LE bytes, as a stream holds it.
inline TBytes Bytes(StringView text) { return StringToUtf16LE(text); }

inline TBytes StreamBytes(TCustomMemoryStream& stream) {
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return TBytes(p, p + stream.Size());
}

// Printable form of a text for failure messages.
inline std::string Show(StringView text) { return StringToUtf8(text); }

// ---- the documented examples: a plain class, and the profile P with L (items I) and S ----------

class TSample : public TzelObject {
 public:
  int32_t Count = 0;
  String Title;
  bool Active = false;
  String Note;
};

class I : public TKRNItem {
 public:
  int32_t N = 0;
};

class TIList : public TKRNItems {
 public:
  explicit TIList(bool ownsObjects = true) : TKRNItems(ownsObjects) {}
  std::vector<String> Asked;  // class names the list was asked for

 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView) override {
    Asked.emplace_back(className);
    if (SameText(className, u"I")) return New<I>();
    return nullptr;
  }
};

class P : public TKRNProfile {
 public:
  P() : FL(New<TIList>()), FS(New<TStringList>()) {}
  TIList* L() const { return FL.get(); }
  TStringList* S() const { return FS.get(); }
  void Clear() override {
    FL->Clear();
    FS->Clear();
  }

 private:
  Owned<TIList> FL;
  Owned<TStringList> FS;
};

// Registers the shared fixtures once (at start-up: krn_fixtures.cpp adds it to the chain);
// registrations that build on them call it first.
void RegisterFixtures();

}  // namespace krn_test
