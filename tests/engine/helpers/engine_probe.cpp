// A small program that prints what the application core answers, run by tests_engine from a
// copy in a temporary folder (so that the folders beside the program are the test's own).
//   engine_probe folders [args...]   the folder getters and the command-line parameters
//   engine_probe roaming             the per-user folders only
//   engine_probe plugins             loads and unloads the plug-ins beside it
//   engine_probe plugins-swap        the same, replacing each plug-in by "<plug-in>.swap" (when
//                                    there) between its checks and its load
//   engine_probe sounds              plays the three sounds, an empty name and "missing"
//   engine_probe fonts               loads the fonts beside it
//   engine_probe shutdown            frees the engine with a session open
// Each line is "name=value". File-log entries are written before the program ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/tavPools.h"
#include "engine/zelEngines.h"
#include "engine/zelEngines_controls.h"
#include "engine/zelEngines_core.h"
#include "platform/Rtti.h"
#include "platform/Runtime.h"
#include "platform/Threads.h"

extern char** environ;

using namespace vantrel;

namespace {

void Print(const char* name, const String& value) {
  std::printf("%s=%s\n", name, StringToUtf8(value).c_str());
}

class TPrintingPlayer : public TzelSoundPlayer {
 public:
  void Play(const String& fileName, bool wait) override { Print(wait ? "play-wait" : "play", fileName); }
  bool Playing() const override { return false; }
};

class TProbeSession : public TzelSession {
 public:
  void BeforeDestruction() noexcept override {
    std::printf("session-freed core=%s\n", Core() == nullptr ? "nil" : "set");
    TzelSession::BeforeDestruction();
  }
};

// Waits for the file log (the runtime's own shutdown gives it only a short time).
int DrainPool(int code) {
  if (!PoolServices()->WaitForPool(120000)) {
    std::fprintf(stderr, "the file log did not drain\n");
    return 3;
  }
  return code;
}

int Folders() {
  TzelCore* core = Core();
  core->SetLogoName(u"logo.png");
  Print("AppPath", core->AppPath());
  Print("AppPureName", core->AppPureName());
  Print("FontsPath", core->FontsPath());
  Print("PluginsPath", core->PluginsPath());
  Print("ReportPath", core->ReportPath());
  Print("ResourcePath", core->ResourcePath());
  Print("SoundsPath", core->SoundsPath());
  Print("ImagesPath", core->ImagesPath());
  Print("AppLogo", core->AppLogo());
  Print("RoamingPath", core->RoamingPath());
  Print("LoggingPath", core->LoggingPath());
  Print("TemplatesPath", core->TemplatesPath());
  Print("AppDefaultWorkPath", core->AppDefaultWorkPath());
  Print("AppWorkPath", core->AppWorkPath());
  core->SetAppWorkPath(u"/srv/work");
  Print("AppWorkPath(set)", core->AppWorkPath());
  core->SetAppWorkPath(u"");
  Print("AppWorkPath(cleared)", core->AppWorkPath());
  for (int32_t i = 0; i < CommandParams()->Count(); ++i) Print("param", CommandParams()->Strings(i));
  Print("HasConnectionString", HasConnectionString() ? u"True" : u"False");
  Print("ConnectionString", CommandParams()->Values(u"ConnectionString"));
  return 0;
}

int Roaming() {
  Print("RoamingPath", Core()->RoamingPath());
  Print("LoggingPath", Core()->LoggingPath());
  Print("TemplatesPath", Core()->TemplatesPath());
  return 0;
}

// The load hook of "plugins-swap": "<plug-in>.swap", when there, replaces the plug-in after its
// checks.
void SwapPlugin(const String& path) {
  const std::string target = StringToUtf8(path);
  if (::rename((target + ".swap").c_str(), target.c_str()) == 0) Print("swapped", path);
}

// "plugins": loaded in the registration window; "plugins-frozen": after the registry froze.
int Plugins(bool frozen = false) {
  TzelCore* core = Core();
  if (frozen) {
    RegisterAll();
    core->LoadPlugins();
  } else {
    RegisterAll(&LoadPluginsBeforeFreeze);  // plug-ins start while the registry is open
  }
  for (int32_t i = 0; i < core->Plugins()->Count(); ++i) Print("plugin", core->Plugins()->Strings(i));
  // What the test plug-ins' initialisation left in the environment.
  const std::string prefix = "VANTREL_TEST_PLUGIN_";
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.compare(0, prefix.size(), prefix) == 0)
      Print("initialised", Utf8ToString(entry.substr(prefix.size(), entry.find('=') - prefix.size())));
  }
  // A class a plug-in registered, created by name.
  if (Owned<TObject> created = CreateObjectByName(u"TPluginGreeter")) Print("created", created->ClassName());
  core->UnLoadPlugins();
  Print("after-unload", IntToStr(core->Plugins()->Count()));
  return 0;
}

int Sounds() {
  SetSoundPlayer(New<TPrintingPlayer>());
  TzelCore* core = Core();
  core->PlaySound(sndError);
  core->PlaySound(sndSent);
  core->PlaySound(sndDing);
  core->PlaySound(u"");
  core->PlaySound(u"missing");
  return 0;
}

int Fonts() {
  SetPrivateFontLoader([](const String& fileName) {
    Print("font", fileName);
    return true;
  });
  Core()->LoadFonts();
  return 0;
}

int Shutdown() {
  Core()->RunSession(&SessionClassOf<TProbeSession>);
  Print("current", CurrentSession() != nullptr ? u"set" : u"nil");
  FinalizeEngine();
  Print("core-after", Core() == nullptr ? u"nil" : u"set");
  Print("current-after", CurrentSession() == nullptr ? u"nil" : u"set");
  FinalizeEngine();  // the second call does nothing
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TRuntime runtime;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "folders") return Folders();
  if (mode == "roaming") return Roaming();
  if (mode == "plugins") return DrainPool(Plugins());
  if (mode == "plugins-frozen") return DrainPool(Plugins(true));
  if (mode == "plugins-swap") {
    SetPluginLoadHook(&SwapPlugin);
    return DrainPool(Plugins());
  }
  if (mode == "sounds") return Sounds();
  if (mode == "fonts") return Fonts();
  if (mode == "shutdown") return Shutdown();
  std::fprintf(stderr, "engine_probe folders|roaming|plugins|sounds|fonts|shutdown\n");
  return 2;
}
