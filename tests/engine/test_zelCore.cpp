// The application core in the test process: scaling, sessions, the language change, the engine's
// getters and the controls' services (sounds, fonts) with installed stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/zelEngines.h"
#include "engine/zelEngines_controls.h"
#include "engine/zelEngines_core.h"
#include "framework/zelClasses_params.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// ---- scaling ---------------------------------------------------------------------------------------

TEST(ZelCoreScale, ScaleAndDescaleRoundToNearestAndDoNothingWithoutAScale) {
  // One core serves every case, and SetScale runs first in each iteration, so the scale in force
  // is always that case's own and no case depends on an earlier one.
  Scoped<TzelCore> core;
  // The scale is a percentage: scaled is value * scale / 100 and descaled is value * 100 / scale,
  // both rounded half away from zero. For example, with 150 and 3, 3 * 1.5 = 4.5 gives 5, and 3 /
  // 1.5 = 2.
  struct TCase {
    int32_t scale, value, scaled, descaled;
  };
  const std::vector<TCase> cases = {
      {125, 8, 10, 6},    // 8 * 1.25 = 10; 8 / 1.25 = 6.4
      {125, 10, 13, 8},   // 12.5 rounds away from zero; 10 / 1.25 = 8
      {150, 3, 5, 2},     // 4.5 -> 5; 2
      {150, -3, -5, -2},  // halves away from zero both ways
      {200, 7, 14, 4},    // 3.5 -> 4
      {0, 8, 8, 8},       // 0 and 100 leave values alone
      {100, 8, 8, 8},
  };
  for (const TCase& c : cases) {
    core.SetScale(c.scale);
    // Both copies start from the case's value, so each direction is checked on its own rather than
    // chained one after the other.
    int32_t up = c.value, down = c.value;
    core.ScaleValue(up);
    core.DescaleValue(down);
    EXPECT_EQ(up, c.scaled) << c.scale << " " << c.value;
    EXPECT_EQ(down, c.descaled) << c.scale << " " << c.value;
  }
  // 125 % of 8 is 10, and 10 descaled is 8 again.
  core.SetScale(125);
  int32_t v = 8;
  core.ScaleValue(v);
  EXPECT_EQ(v, 10);
  // 10 / 1.25 is exactly 8, so no rounding happens on the way back.
  core.DescaleValue(v);
  EXPECT_EQ(v, 8);
}

TEST(ZelCoreScale, SixtyFourBitDescaleKeepsTheWholeProduct) {
  Scoped<TzelCore> core;
  core.SetScale(125);
  int64_t big = int64_t(10) * 1000 * 1000 * 1000 * 1000;  // 10^13: value * 100 is past 32 bits
  core.DescaleValue(big);
  // 10^13 * 100 / 125 = 8 * 10^12 with nothing to round, so any loss of high bits in the int64_t
  // overload would show here as a different result.
  EXPECT_EQ(big, int64_t(8) * 1000 * 1000 * 1000 * 1000);
  // At 100 the 64-bit overload leaves the value unchanged, as the 32-bit one does in the table
  // above.
  core.SetScale(100);
  int64_t same = 12345678901234;
  core.DescaleValue(same);
  EXPECT_EQ(same, 12345678901234);
}

TEST(ZelCoreScale, ScaleControlScalesByScaleOverHundredOnlyWhenScaling) {
  Scoped<TzelCore> core;
  Scoped<TComponent> control;
  std::vector<std::pair<int32_t, int32_t>> calls;
  core.SetScale(150);
  core.ScaleControl(control);  // no scaler installed: nothing happens
  // The scaler receives the control together with a multiplier and a divisor. Recording each pair
  // lets the test see which scales actually reached it.
  SetControlScaler([&](TComponent& c, int32_t m, int32_t d) {
    EXPECT_EQ(&c, &control);
    calls.push_back({m, d});
  });
  // Scales of 0 and 100 mean no scaling and must not call the scaler. Only 150 should, passing the
  // pair (150, 100).
  for (const int32_t scale : {0, 100, 150}) {
    core.SetScale(scale);
    core.ScaleControl(control);
  }
  // Removing the scaler means the call at 150 below reaches nothing, so calls keeps its single
  // entry. It also keeps this setting from carrying into later tests.
  SetControlScaler(nullptr);
  core.ScaleControl(control);
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{150, 100}}));
}

// ---- sessions --------------------------------------------------------------------------------------

struct TSessionLog {
  // The log is a function-local static, so every TTestSession writes to the same log. The fixture
  // clears it before and after each test.
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

// A session whose hooks answer as the test says and record what they were given.
class TTestSession : public TzelSession {
 public:
  // These static switches steer the hooks of every TTestSession. SetUp puts them back to
  // succeed-and-don't-throw before each test.
  static inline bool LoginAnswer = true;
  static inline bool ConnectAnswer = true;
  static inline bool ConnectRaises = false;
  static inline bool RunRaises = false;

  // Records the run, then raises if RunRaises is set. The entry comes before the throw, so a
  // failed run still shows in the log.
  void Run() override {
    TSessionLog::Lines().push_back("run");
    if (RunRaises) throw std::runtime_error("run failed");
  }
  // Logs "freed" before the base clean-up, so the log shows exactly when in a sequence a session
  // was destroyed.
  void BeforeDestruction() noexcept override {
    TSessionLog::Lines().push_back("freed");
    TzelSession::BeforeDestruction();
  }

 protected:
  // The entry is written before answering, so a refused login still shows that it was asked.
  bool DoLogin() override {
    TSessionLog::Lines().push_back("login");
    return LoginAnswer;
  }
  // Logs the bag's text, or "nil" when no bag is passed, then raises or answers as the switches
  // say. The log entry comes first, so a raising connect still shows its call.
  bool DoConnect(IMiscParams* params) override {
    TSessionLog::Lines().push_back("connect " + StringToUtf8(params != nullptr ? params->GetText() : u"nil"));
    if (ConnectRaises) throw std::runtime_error("no database");
    return ConnectAnswer;
  }
};

class ZelCoreSessions : public ::testing::Test {
 protected:
  // Resets the shared log and switches, so outcomes set by one test never leak into the next.
  void SetUp() override {
    TSessionLog::Lines().clear();
    TTestSession::LoginAnswer = TTestSession::ConnectAnswer = true;
    TTestSession::ConnectRaises = TTestSession::RunRaises = false;
  }
  void TearDown() override { TSessionLog::Lines().clear(); }
  using Lines = std::vector<std::string>;
};

// Init has not been called, so CreateSession answers nullptr without making, listing or logging a
// session.
TEST_F(ZelCoreSessions, CreateSessionBeforeInitCreatesNothing) {
  Scoped<TzelCore> core;
  EXPECT_EQ(core.CreateSession(u"db", u"user", u"pass", u"host"), nullptr);
  EXPECT_EQ(core.Sessions()->Count(), 0);
  EXPECT_TRUE(TSessionLog::Lines().empty());
}

TEST_F(ZelCoreSessions, CreateSessionLogsInThenConnectsWithTheFourParameters) {
  Scoped<TzelCore> core;
  // Init hands over the session class that CreateSession instantiates.
  core.Init(&SessionClassOf<TTestSession>);
  TzelSession* session = core.CreateSession(u"a.db", u"admin", u"secret", u"localhost");
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->Connected());
  EXPECT_EQ(core.Sessions()->Count(), 1);
  EXPECT_EQ(core.Sessions()->First(), session);
  // The bag holds the four entries, added in the order Host, DB, User, Pass (its text form lists
  // them in the bag's own order, as a bag filled that way does).
  Ref<IMiscParams> reference = CreateMiscParams();
  for (const auto& [name, value] : std::vector<std::pair<String, String>>{
           {u"Host", u"localhost"}, {u"DB", u"a.db"}, {u"User", u"admin"}, {u"Pass", u"secret"}})
    reference->Param(name)->SetAsString(value);
  EXPECT_EQ(TSessionLog::Lines(), (Lines{"login", "connect " + StringToUtf8(reference->Text())}));
  // Pins down the text format: each entry is written as name=value followed by CR LF.
  EXPECT_NE(reference->Text().find(u"Host=localhost\r\n"), String::npos);
}

// A refused login never reaches DoConnect. CreateSession(nullptr) passes no bag, so a refused
// connect logs "connect nil". Both cases end with the session freed.
TEST_F(ZelCoreSessions, ARefusedLoginOrConnectionFreesTheSessionAndAnswersNil) {
  struct TCase {
    bool login, connect;
    Lines log;
  };
  const std::vector<TCase> cases = {
      {false, true, {"login", "freed"}},
      {true, false, {"login", "connect nil", "freed"}},
  };
  // Each case sets the switches first and then builds a fresh core, so the session list starts
  // empty every time.
  for (const TCase& c : cases) {
    TSessionLog::Lines().clear();
    TTestSession::LoginAnswer = c.login;
    TTestSession::ConnectAnswer = c.connect;
    Scoped<TzelCore> core;
    core.Init(&SessionClassOf<TTestSession>);
    EXPECT_EQ(core.CreateSession(nullptr), nullptr);
    EXPECT_EQ(core.Sessions()->Count(), 0);
    EXPECT_EQ(TSessionLog::Lines(), c.log);
  }
}

// The session is freed before the exception leaves CreateSession, so the list stays empty and the
// log ends with "freed".
TEST_F(ZelCoreSessions, ARaisingConnectFreesTheSessionAndPassesTheException) {
  TTestSession::ConnectRaises = true;
  Scoped<TzelCore> core;
  core.Init(&SessionClassOf<TTestSession>);
  EXPECT_THROW(core.CreateSession(nullptr), std::runtime_error);
  EXPECT_EQ(core.Sessions()->Count(), 0);
  EXPECT_EQ(TSessionLog::Lines(), (Lines{"login", "connect nil", "freed"}));
}

TEST_F(ZelCoreSessions, RunSessionKeepsTheSessionAndAnswersOneOrFreesItWhenRunRaises) {
  {
    Scoped<TzelCore> core;
    // RunSession runs the session without a login or connect and answers 1; the session stays in
    // the core's list.
    EXPECT_EQ(core.RunSession(&SessionClassOf<TTestSession>), 1);
    EXPECT_EQ(core.Sessions()->Count(), 1);
    EXPECT_EQ(TSessionLog::Lines(), (Lines{"run"}));
  }
  EXPECT_EQ(TSessionLog::Lines(), (Lines{"run", "freed"}));  // freed with the core

  TSessionLog::Lines().clear();
  TTestSession::RunRaises = true;
  Scoped<TzelCore> core;
  EXPECT_THROW(core.RunSession(&SessionClassOf<TTestSession>), std::runtime_error);
  EXPECT_EQ(core.Sessions()->Count(), 0);
  EXPECT_EQ(TSessionLog::Lines(), (Lines{"run", "freed"}));
}

TEST_F(ZelCoreSessions, FindLooksUpTheGuidIgnoringCase) {
  Scoped<TzelCore> core;
  // Add creates sessions directly, with no login, connect or run, so nothing reaches the log.
  core.Sessions()->Add(&SessionClassOf<TTestSession>);
  core.Sessions()->Add(&SessionClassOf<TTestSession>);
  TzelSession* second = core.Sessions()->GetItem(1);
  // Each session's GUID is a 32-character string, and two sessions never share one.
  ASSERT_EQ(second->Guid().size(), 32u);
  EXPECT_NE(core.Sessions()->GetItem(0)->Guid(), second->Guid());
  // Find matches the GUID whether it is given in upper case or exactly as stored.
  EXPECT_EQ(core.Sessions()->Find(UpperCase(second->Guid())), second);
  EXPECT_EQ(core.Sessions()->Find(second->Guid()), second);
  // An empty string and an unknown GUID of the right length both answer nullptr.
  EXPECT_EQ(core.Sessions()->Find(u""), nullptr);
  EXPECT_EQ(core.Sessions()->Find(u"0123456789abcdef0123456789abcdef"), nullptr);
}

TEST_F(ZelCoreSessions, CurrentSessionIsTheFirstSessionOfTheCoreOrNil) {
  // This test uses the process-wide core rather than a Scoped one. That is why it clears the
  // sessions at the end: it must leave the core empty for later code.
  TzelCore* core = Core();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(Core(), core);  // one core per process
  // A precondition: the shared core must hold no sessions when the test starts.
  ASSERT_EQ(core->Sessions()->Count(), 0);
  EXPECT_EQ(CurrentSession(), nullptr);
  core->RunSession(&SessionClassOf<TTestSession>);
  core->RunSession(&SessionClassOf<TTestSession>);
  // With two sessions running, CurrentSession answers the first one in the list, not the latest.
  EXPECT_EQ(CurrentSession(), core->Sessions()->GetItem(0));
  core->Sessions()->Clear();
  EXPECT_EQ(CurrentSession(), nullptr);
}

// ---- language --------------------------------------------------------------------------------------

TEST(ZelCoreLanguage, ARightToLeftLanguageTurnsTheApplicationRightToLeftAndBack) {
  TLangManager* manager = GetLangManager();
  ASSERT_NE(manager, nullptr);
  // The listener count is taken before the core exists, so the core's own registration can be
  // measured against it.
  const size_t before = manager->NotifyObjects().size();
  {
    Scoped<TzelCore> core;
    // Constructing the core registers it as a listener at the end of the manager's list.
    ASSERT_EQ(manager->NotifyObjects().size(), before + 1);
    EXPECT_EQ(manager->NotifyObjects().back(), static_cast<ILanguageRead*>(&core));
    TzelLanguageInfo arabic;
    arabic.LangID = 1025;
    arabic.IsRightToLeft = true;
    // A language with IsRightToLeft set switches the application's BiDi mode. A
    // default-constructed language info switches it back.
    manager->NotifyLanguageChanged(arabic);
    EXPECT_EQ(ApplicationBiDiMode(), zbdRightToLeft);
    manager->NotifyLanguageChanged(TzelLanguageInfo());
    EXPECT_EQ(ApplicationBiDiMode(), zbdLeftToRight);
  }
  EXPECT_EQ(manager->NotifyObjects().size(), before);  // the freed core is no longer told
}

// ---- the controls' services ------------------------------------------------------------------------

class TRecordingPlayer : public TzelSoundPlayer {
 public:
  // Only a pointer to the test's vector is kept, so that vector must outlive the player.
  explicit TRecordingPlayer(std::vector<std::string>* played) : FPlayed(played) {}
  void Play(const String& fileName, bool wait) override {
    // Appends " wait" when waiting was requested, so the recorded list also checks the flag.
    FPlayed->push_back(StringToUtf8(fileName) + (wait ? " wait" : ""));
  }
  bool Playing() const override { return IsPlaying; }
  // The test sets this to make the player report that a sound is still playing.
  bool IsPlaying = false;

 private:
  std::vector<std::string>* FPlayed;
};

TEST(ZelControlServices, PlaySoundFilePlaysExistingFilesAndDropsOnesThatWouldInterrupt) {
  // mkdtemp replaces the XXXXXX in place, so the array then names the created directory.
  char pattern[] = "/tmp/vantrel-sound-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string wav = dir + "/a.wav";
  // The file's contents are written only to create it.
  std::ofstream(wav) << "RIFF";
  EXPECT_FALSE(PlaySoundFile(Utf8ToString(wav), false, false));  // no player installed

  std::vector<std::string> played;
  // Installs the player. SoundPlayer() gives back the same object, so the cast recovers the
  // recording type.
  SetSoundPlayer(New<TRecordingPlayer>(&played));
  auto* player = static_cast<TRecordingPlayer*>(SoundPlayer());
  EXPECT_TRUE(PlaySoundFile(Utf8ToString(wav), false, false));
  // The third argument asks PlaySoundFile to wait, which the player records as " wait".
  EXPECT_TRUE(PlaySoundFile(Utf8ToString(wav), false, true));
  EXPECT_FALSE(PlaySoundFile(Utf8ToString(dir + "/missing.wav"), true, false));
  // A directory that exists still does not count as a sound file.
  EXPECT_FALSE(PlaySoundFile(Utf8ToString(dir), true, false));  // a folder is no sound
  player->IsPlaying = true;
  EXPECT_FALSE(PlaySoundFile(Utf8ToString(wav), false, false));  // would interrupt: dropped
  EXPECT_TRUE(PlaySoundFile(Utf8ToString(wav), true, false));    // may interrupt
  // Only the three successful calls reached the player, in order. The missing file, the folder and
  // the dropped call played nothing.
  EXPECT_EQ(played, (std::vector<std::string>{wav, wav + " wait", wav}));
  // Uninstalling the player keeps it out of later tests.
  SetSoundPlayer(nullptr);
  EXPECT_EQ(SoundPlayer(), nullptr);
  fs::remove_all(dir);
}

TEST(ZelControlServices, PrivateFontsGoThroughTheInstalledLoader) {
  EXPECT_FALSE(AddPrivateFont(u"/x/a.ttf"));  // no loader
  std::vector<String> added;
  // The loader raises for bad.ttf before recording it and refuses refused.ttf after recording it.
  SetPrivateFontLoader([&added](const String& name) {
    if (name == u"/x/bad.ttf") throw std::runtime_error("bad font");
    added.push_back(name);
    return name != u"/x/refused.ttf";
  });
  EXPECT_TRUE(AddPrivateFont(u"/x/a.ttf"));
  EXPECT_FALSE(AddPrivateFont(u"/x/refused.ttf"));
  EXPECT_FALSE(AddPrivateFont(u"/x/bad.ttf"));  // a raising loader counts as a failure
  // Only two names were recorded, because the raising call threw before push_back.
  EXPECT_EQ(added, (std::vector<String>{u"/x/a.ttf", u"/x/refused.ttf"}));
  SetPrivateFontLoader(nullptr);
}

// ---- getters ---------------------------------------------------------------------------------------

TEST(ZelEngines, DateFormatsStartEmptyAndTheCommandParamsIgnoreCase) {
  ASSERT_NE(DateFormats(), nullptr);
  // Two calls answer the same list, and it starts with no entries.
  EXPECT_EQ(DateFormats(), DateFormats());
  EXPECT_EQ(DateFormats()->Count(), 0);
  TStringList* params = CommandParams();
  ASSERT_NE(params, nullptr);
  EXPECT_FALSE(params->CaseSensitive());
  // The test program's parameters 1 and on, as the command line has them.
  const std::vector<String> items = ReadCommandLine();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(params->Count(), static_cast<int32_t>(items.size() - 1));
  for (int32_t i = 0; i < params->Count(); ++i) EXPECT_EQ(params->Strings(i), items[size_t(i) + 1]);
}

TEST(ZelEngines, PluginVersionsComeFromTheManifestBesideTheFile) {
  char pattern[] = "/tmp/vantrel-version-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  struct TCase {
    const char* manifest;  // nullptr: none
    const char* version;
  };
  // Each manifest is the plugin's file name plus ".version". The cases show the rules. Exactly
  // four dot-separated numbers are needed, each 0 to 65535. Leading zeros drop. Only the first
  // line counts, with its trailing blanks trimmed. A leading blank, an empty part, a sign, or a
  // fifth part gives an empty version.
  const std::vector<TCase> cases = {
      {"1.2.3.4", "1.2.3.4"},
      {"1.2.3.4\n", "1.2.3.4"},
      {"1.2.3.4\r\nmore\n", "1.2.3.4"},
      {"01.002.0.65535", "1.2.0.65535"},
      {"1.2.3.4 \t\n", "1.2.3.4"},
      {"1.2.3", ""},
      {"1.2.3.4.5", ""},
      {"1.2.3.65536", ""},
      {"1.2.-3.4", ""},
      {" 1.2.3.4", ""},
      {"1..3.4", ""},
      {"", ""},
      {nullptr, ""},
  };
  int n = 0;
  for (const TCase& c : cases) {
    // Each case gets its own plugin name, so a manifest written for an earlier case can never
    // answer.
    const std::string file = dir + "/p" + std::to_string(n++) + ".so";
    // Binary mode writes "\r\n" as given, so the CR really reaches the reader.
    if (c.manifest != nullptr) std::ofstream(file + ".version", std::ios::binary) << c.manifest;
    EXPECT_EQ(StringToUtf8(ReadPluginVersion(Utf8ToString(file))), c.version)
        << (c.manifest != nullptr ? c.manifest : "(none)");
  }
  // A long manifest is no version, nor is a folder in its place.
  std::ofstream(dir + "/long.so.version") << "1.2.3.4" << std::string(200, ' ') << "\n";
  // The first line here is more than 200 characters long, even though its version part would read
  // on its own.
  EXPECT_EQ(ReadPluginVersion(Utf8ToString(dir + "/long.so")), u"");
  fs::create_directories(dir + "/dir.so.version");
  EXPECT_EQ(ReadPluginVersion(Utf8ToString(dir + "/dir.so")), u"");
  // This is the version text the test build reports for itself.
  EXPECT_EQ(ProgramVersionText(), u"0.1.0.0");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantrel
