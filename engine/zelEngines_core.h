// The application core (part of the unit zelEngines): the program's folders, plug-ins, private
// fonts, sounds, the user-interface scale and the open database sessions. One instance per
// process, reached through Core() (zelEngines.h).
//
// Folders, each with a trailing "/":
//   AppPath             the folder of the running module: the shared library this code was linked
//                       into when it runs inside one, else the executable's (/proc/self/exe)
//   FontsPath, PluginsPath, ReportPath, ResourcePath      AppPath + "fonts/", "plugins/",
//                       "reports/", "resource/"; sounds in AppPath + "sounds/", the logo in
//                       AppPath + "images/"
//   RoamingPath         GetAppDataPath(): the per-user data folder + "Tesmarin/"
//   LoggingPath, TemplatesPath                            RoamingPath + "logs/", "templates/"
//   AppDefaultWorkPath  RoamingPath + the pure name of the program (first command-line item);
//                       created on every call
// Every folder name is spelt in lower case, once.
//
// Plug-ins are "*.so" files directly in PluginsPath. A plug-in carries its version in a manifest
// beside it: the file name with ".version" appended ("stamps.so" -> "stamps.so.version"), whose
// first line is the four-part version "major.minor.release.build". It is loaded only when that
// version equals the program's (ProgramVersionText). Refused, with a file-log line saying why:
// a file without a manifest or with one that holds no four-part version; a file of another
// version; a file or manifest that is a symbolic link, not a regular file, writable by group or
// others or owned by neither root nor the program's user. Every folder from "/" down to the
// plug-ins folder is opened without following links and checked the same way (a sticky folder of
// root's above the program's folder may be writable by all); one refused refuses the lot. The
// checks are made on descriptors and the library is loaded through its descriptor.
// Loading is RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE; then the core calls the plug-in's entry point
// `extern "C" void VantrelPluginInit()`, where it registers what it brings. A raise there is
// logged as "Error : <file> <message>" and loading goes on with the next file; a plug-in without
// the entry point is logged and not counted. Static initialisers of a plug-in must not raise:
// an exception cannot leave dlopen. A registration header included by a plug-in but not by the
// program joins the start-up chain from a static initialiser after it ran: that registers nothing
// (AddRegistration), and the plug-in is logged and not counted, its entry point not called. Register a
// plug-in's classes in the registration window: load the plug-ins from the hook of RegisterAll
// (LoadPluginsBeforeFreeze); after the freeze a registration raises and the plug-in is logged and not
// counted.
#pragma once

#include <cstdint>

#include "engine/zelEngines_controls.h"
#include "engine/zelEngines_favorites.h"
#include "engine/zelPrivileges.h"
#include "engine/zelSeeds.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_params.h"
#include "framework/zelLangs.h"
#include "framework/zelUtils.h"
#include "platform/StringList.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SLoadingPlugins = u"loading plugins: ";
inline constexpr const char16_t* SPluginsLoadedCount = u"Plugins loaded count = ";
inline constexpr const char16_t* SPluginsFolderRefused = u"refused %s: the folder is writable by others";
inline constexpr const char16_t* SPluginRefusedNoVersion =
    u"refused %s: no version (%s missing or not a version)";
inline constexpr const char16_t* SPluginRefusedVersion = u"refused %s: version %s, the program is %s";
inline constexpr const char16_t* SPluginRefusedWritable =
    u"refused %s: writable by others or not a regular file";
inline constexpr const char16_t* SPluginsFolderLink = u"refused %s: a symbolic link or not a folder";
inline constexpr const char16_t* SPluginsFolderOwner = u"refused %s: the folder belongs to another user";
inline constexpr const char16_t* SPluginRefusedLink = u"refused %s: a symbolic link";
inline constexpr const char16_t* SPluginRefusedOwner = u"refused %s: the file belongs to another user";
inline constexpr const char16_t* SPluginNoEntryPoint = u"Error : %s has no entry point %s";
inline constexpr const char16_t* SPluginUnknownError = u"unknown error";
inline constexpr const char16_t* SPluginLateRegistration =
    u"Error : %s joins the start-up registration after it ran (a registration header the program does not "
    u"include)";
}  // namespace msg

// GetAppDataPath, ProgramVersionText and ReadPluginVersion: framework/zelUtils.h.

// The entry point every plug-in exports, called once after loading.
using TzelPluginInit = void (*)();
inline constexpr const char* SPluginEntryPoint = "VantrelPluginInit";

// Called with a plug-in's path after its checks and before it is loaded (tests); nullptr: none.
using TzelPluginLoadHook = void (*)(const String& path);
void SetPluginLoadHook(TzelPluginLoadHook hook);

// Core()->LoadPlugins(), for RegisterAll's hook: plug-ins register while the registry is open.
void LoadPluginsBeforeFreeze();

// ---- sessions ------------------------------------------------------------------------------------

// A logged-in use of the application against one database: it connects through the parameters
// the application supplies, keeps its own copies of the registered seeds (its capsules), owns its
// favourites and logos, and runs the main seed. The base holds the life cycle; the application's
// session class does the database work in the hooks.
//
// Connect: a connected session disconnects first (a refusal answers True and changes nothing);
// Connected becomes DoConnect's answer (False when it raises, and the error passes on); a new
// connection is recorded in RecentItems (not when the command line has a "ConnectionString");
// the capsules open; then Reload runs whatever DoConnect answered. Disconnect: True at once when
// not connected; else the capsules close (the registry's receivers may refuse) and DoDisconnect
// runs; a refusal keeps the session connected. Freeing a session disconnects it and takes it out
// of Core()->Sessions() (never making a core).
class TzelSession : public TzelObject {
 public:
  TzelSession();
  ~TzelSession() override;
  // LoadCapsules.
  void AfterConstruction() override;
  // Disconnect when connected; out of the core's list.
  void BeforeDestruction() noexcept override;

  const String& Guid() const { return FGuid; }
  IMiscParams* Params() const { return FParams.Get(); }
  virtual bool Connected() const { return FConnected; }
  TSeedItems* Capsules() const { return FCapsules.get(); }
  String Caption() { return DoGetCaption(); }
  TzelImage* AppLogo() const { return FAppLogo.get(); }
  TzelImage* UserLogo() const { return FUserLogo.get(); }
  // Made on first use (CreateFavorites) and kept.
  TzelFavoriteItems* Favorites();

  bool Login() { return DoLogin(); }
  bool Logout() { return DoLogout(); }
  bool Connect(IMiscParams* vParams);
  bool Disconnect();
  // Disconnect when connected, then the session leaves (and is freed by) Core()->Sessions(); a
  // session outside that list stays with its owner.
  void Close();
  // The capsules anew from the registry: each seed CheckSeed accepts, copied; then CapsulesLoaded.
  void LoadCapsules();
  // The caches cleared, LoadCapsules, DoReload, the capsules' Reload.
  void Reload();
  // A new privilege list DoEnumPrivilege fills; the caller owns it.
  Owned<TCustomPrivileges> EnumPrivilege();
  // The main seed of the registry runs with the one entry "Session" (this session).
  virtual void Run();
  // Base64 PNG text: a new logo; a text that is no PNG leaves nil; empty leaves the logo.
  void UpdateAppLogo(const String& Value);
  void UpdateUserLogo(const String& Value);

 protected:
  virtual void CheckSeed(TSeedItem* /*vSeed*/, bool& /*vAccept*/) {}
  virtual bool DoConnect(IMiscParams* /*vParams*/) { return false; }
  virtual bool DoDisconnect() { return true; }
  virtual void DoEnumPrivilege(TCustomPrivileges& /*vPrivileges*/) {}
  virtual String DoGetCaption() { return String(); }
  virtual void CapsulesLoaded() {}
  virtual void DoReload() {}
  virtual Owned<TzelFavoriteItems> CreateFavorites();
  virtual void Disconnected() {}
  virtual bool DoLogin() { return false; }
  virtual bool DoLogout() { return false; }

 private:
  static void UpdateLogo(Owned<TzelImage>& logo, const String& value);
  Owned<TzelImage> FAppLogo;
  Owned<TSeedItems> FCapsules;
  bool FConnected = false;
  Owned<TzelImage> FUserLogo;
  Owned<TzelFavoriteItems> FFavorites;
  String FGuid;
  Ref<IMiscParams> FParams;
};

// ---- caches --------------------------------------------------------------------------------------

// The millisecond tick of the caches: monotonic, modulo 2^32. Tests set the source (nullptr: the
// system's monotonic clock).
using TzelTickSource = uint32_t (*)();
void SetCacheTickSource(TzelTickSource source);
uint32_t CacheTickCount();

// One cached thing of a group; valid for 10 seconds after it was made (across the tick's wrap).
class TzelCacheItem : public TzelObject {
 public:
  explicit TzelCacheItem(const String& vGroup) : FGroup(vGroup), FTick(CacheTickCount()) {}
  ~TzelCacheItem() override;
  // ReleaseCache, while the item is whole.
  void BeforeDestruction() noexcept override;

  const String& Group() const { return FGroup; }
  uint32_t Tick() const { return FTick; }
  void SetTick(uint32_t value) { FTick = value; }
  bool IsValid() const { return uint32_t(CacheTickCount() - FTick) < 10000; }

 protected:
  // Releases what the item caches; nothing in the base.
  virtual void ReleaseCache() noexcept {}

 private:
  String FGroup;
  uint32_t FTick;
};

class TzelCaches : public TzelObjectList<TzelCacheItem> {
 public:
  TzelCaches() : TzelObjectList<TzelCacheItem>(true) {}
  ~TzelCaches() override;
  // Frees every item of exactly that group (case-sensitive), from the last.
  void DeleteGroup(StringView vGroup);
  // Frees every item that is no longer valid, from the last.
  void DeleteInvalid();
};

// Takes a session being freed out of the core's list, when there is a core that is not being freed
// itself (zelEngines.cpp; makes no core).
void SessionDestroyed(TzelSession* session) noexcept;

// A session class: makes a new session of that class.
using TzelSessionClass = Owned<TzelSession> (*)();
template <class T>
Owned<TzelSession> SessionClassOf() {
  return New<T>();
}

class TzelSessions : public TquObjectList<TzelSession> {
 public:
  using TquObjectList<TzelSession>::Add;
  // A new session of the class, appended.
  TListIndex Add(TzelSessionClass sessionClass);
  // The first session whose Guid equals `guid` ignoring case; nil for an empty `guid` or none.
  TzelSession* Find(StringView guid) const;
};

// ---- the core ------------------------------------------------------------------------------------

enum TSoundTypes { sndError, sndSent, sndDing };

class TzelCore : public TzelInterfacedObject, public ILanguageRead {
 public:
  TzelCore();
  void BeforeDestruction() noexcept override;

  // Folders (see above).
  String AppPath() const;
  String AppPureName() const;
  String AppDefaultWorkPath() const;
  // The stored work folder with a trailing "/" when not empty, else AppDefaultWorkPath.
  String AppWorkPath() const;
  void SetAppWorkPath(const String& value) { FAppWorkPath = value; }
  String RoamingPath() const;
  String LoggingPath() const;
  String TemplatesPath() const;
  String FontsPath() const;
  String PluginsPath() const;
  String ReportPath() const;
  String ResourcePath() const;
  String SoundsPath() const;
  String ImagesPath() const;
  // ImagesPath + LogoName (a file).
  String AppLogo() const;
  const String& LogoName() const { return FLogoName; }
  void SetLogoName(const String& value) { FLogoName = value; }

  // Sessions.
  void Init(TzelSessionClass sessionClass) { FSessionClass = sessionClass; }
  TzelSessionClass SessionClass() const { return FSessionClass; }
  TzelSessions* Sessions() const { return FSessions.get(); }
  // A parameter bag "Host", "DB", "User", "Pass" (in this order) for the overload below.
  TzelSession* CreateSession(const String& db, const String& user, const String& pass, const String& host);
  // Nil without a session class. Otherwise a new session: when Login and then Connect(params)
  // answer True it joins Sessions and is returned; else it is freed and nil returned. A raising
  // Login or Connect frees it and the exception passes on.
  TzelSession* CreateSession(IMiscParams* params);
  // A new session of the class joins Sessions and runs; answers 1. A raising Run frees it and
  // the exception passes on.
  int32_t RunSession(TzelSessionClass sessionClass);

  // Plug-ins, fonts, sounds.
  // One line per loaded plug-in: its file name, with its module beside it (TzelPluginModule).
  TStringList* Plugins() const { return FPlugins.get(); }
  void LoadPlugins();
  // Unloads every loaded plug-in, in list order, logging "<name> Free"; the entries stay.
  void UnLoadPlugins();
  // Hands every "*.ttf" file directly in FontsPath to AddPrivateFont; failures are ignored.
  void LoadFonts();
  void PlaySound(TSoundTypes sound);
  // Nothing for ""; else SoundsPath + sound + ".wav", asynchronously, dropped while another
  // sound plays.
  void PlaySound(const String& sound);

  // Scale in percent; 0 and 100 mean none, and the scaling operations then change nothing.
  int32_t Scale() const { return FScale; }
  void SetScale(int32_t value) { FScale = value; }
  void ScaleValue(int32_t& value) const;    // value * Scale / 100, rounded to nearest
  void DescaleValue(int32_t& value) const;  // value * 100 / Scale, rounded to nearest
  void DescaleValue(int64_t& value) const;
  // Scales the control by Scale / 100 (ScaleControlBy) when scaling.
  void ScaleControl(TComponent& control) const;

  // A language change sets the application's reading order.
  void LanguageChanged(const TzelLanguageInfo& language) override;

 private:
  bool Scaling() const { return FScale != 0 && FScale != 100; }
  int OpenPluginsFolder(const String& folder) const;
  void LoadPlugin(int folder, const String& name, const String& programVersion);
  bool StartPlugin(const String& name, void* handle);

  String FAppWorkPath;
  String FLogoName;
  Owned<TStringList> FPlugins;
  TzelSessionClass FSessionClass = nullptr;
  Owned<TzelSessions> FSessions;
  int32_t FScale = 0;
  bool FNotifying = false;
};

// The module of a loaded plug-in, beside its line in TzelCore::Plugins.
class TzelPluginModule : public TObject {
 public:
  explicit TzelPluginModule(void* handle) : FHandle(handle) {}
  ~TzelPluginModule() override;
  void* Handle() const { return FHandle; }

 private:
  void* FHandle;
};

}  // namespace vantrel
