/*
 * Implements the core's folders, sessions, caches, plug-in loading, sounds and scaling. A session
 * connects through its DoConnect hook, records the connection in the recent items, opens its
 * capsules and reloads; Disconnect closes the capsules before DoDisconnect and restores the
 * connected state on refusal. LoadPlugins opens the plug-ins folder by walking descriptors down
 * from "/", lists and sorts the ".so" names, and hands each one to LoadPlugin with the folder
 * descriptor. LoadPlugin checks the file and its manifest through that descriptor, compares
 * versions, and loads the checked file through /proc/self/fd. StartPlugin then calls the entry
 * point, and only plug-ins that start join FPlugins.
 */
#include "engine/zelEngines_core.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/quUtils.h"
#include "base/tavLogs.h"
#include "base/tavUtils.h"
#include "engine/zelEngines.h"
#include "engine/zelEngines_recent.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelClasses_params.h"
#include "framework/zelUtils.h"
#include "platform/Exceptions.h"
#include "platform/Rtti.h"

namespace vantrel {

namespace {

// Appends "/" unless the text is empty or already ends in one: "a" gives "a/", "a/" and "" stay as
// they are.
String WithDelimiter(const String& folder) {
  return folder.empty() || folder.back() == u'/' ? folder : folder + u'/';
}

// The file log never raises to the core.
void LogLine(const String& text) {
  try {
    LogToFile(text);
  } catch (...) {
  }
}

// Creates the folder and its missing parents (mode 0700); failures show when the folder is used.
void ForceFolder(const String& folder) {
  // Starting at 1 skips the root itself: "/a/b" makes "/a" and then "/a/b". A trailing "/" only
  // repeats the last folder, and that EEXIST is ignored.
  const std::string path = StringToUtf8(folder);
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      const std::string part = path.substr(0, pos);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}

// The file of the module this code was linked into: a shared library's path, or the executable's.
String ModuleFileName() {
  // dladdr1 on the address of a static local finds the link map of the module holding this code.
  // The main executable's map has an empty name, so it falls back to ExeName.
  Dl_info info{};
  link_map* map = nullptr;
  static const int anchor = 0;
  if (::dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map != nullptr &&
      map->l_name != nullptr && map->l_name[0] != '\0') {
    char resolved[PATH_MAX];
    // The resolved absolute path when realpath succeeds, else the loader's name as it stands.
    if (::realpath(map->l_name, resolved) != nullptr) return Utf8ToString(resolved);
    return Utf8ToString(map->l_name);
  }
  return tvu::ExeName();
}

// ---- what the plug-in loader trusts ----

// A descriptor closed when it goes out of scope, unless released.
class TFd {
 public:
  // Owns at most one descriptor; -1 means none.
  explicit TFd(int fd = -1) : FFd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  // Closes the held descriptor before taking the new one, so reusing one TFd for successive opens
  // leaks nothing.
  void Reset(int fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }

 private:
  int FFd;
};

// Whoever owns a file the loader trusts: root or the program's user.
bool TrustedOwner(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }
// Only the group and other write bits count; the owner's own write bit is allowed.
bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The order matters: LoadPlugin combines the file's and the manifest's verdicts with std::max, so
// a later value outranks an earlier one.
enum TTrust { trOk, trLink, trOwner, trWritable, trMissing };

// A folder on the way from "/" to the plug-ins. A folder above the program's folder may be writable
// by all when it is root's and sticky (as /tmp): nobody else can then rename or remove the entry
// below it, which is checked in turn. The program's folder and the plug-ins folder must not be.
TTrust FolderTrust(const struct stat& st, bool above) {
  // The caller has already opened the folder with O_DIRECTORY | O_NOFOLLOW, so anything that is
  // not a directory here is reported like a link.
  if (!S_ISDIR(st.st_mode)) return trLink;
  if (!TrustedOwner(st)) return trOwner;
  if (!WritableByOthers(st)) return trOk;
  // Root's sticky "/tmp" (mode 1777) passes when above; the same mode on the program's folder or
  // below is refused.
  return above && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0 ? trOk : trWritable;
}

// A plug-in or its manifest, opened through the folder: no link, a regular file of a trusted
// owner that nobody else may write.
TTrust FileTrust(int folder, const std::string& name, TFd& fd) {
  // O_NOFOLLOW makes a link in the last component fail with ELOOP. O_NONBLOCK keeps a FIFO from
  // blocking the open, and the non-regular check below then refuses it.
  fd.Reset(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  struct stat st {};
  // Any other open error is reported as trWritable, whose log text also covers "not a regular
  // file".
  if (fd.Get() < 0) return errno == ENOENT ? trMissing : errno == ELOOP ? trLink : trWritable;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return trWritable;
  if (!TrustedOwner(st)) return trOwner;
  return WritableByOthers(st) ? trWritable : trOk;
}

// Between the checks and the load (tests replace the file there).
TzelPluginLoadHook& PluginLoadHook() {
  // One process-wide hook, null until SetPluginLoadHook sets it.
  static TzelPluginLoadHook hook = nullptr;
  return hook;
}

}  // namespace

// ---- sessions ------------------------------------------------------------------------------------

TzelSession::TzelSession()
    : FCapsules(New<TSeedItems>()), FGuid(tvu::CreateUUIDText()), FParams(CreateMiscParams()) {}

TzelSession::~TzelSession() = default;

void TzelSession::AfterConstruction() {
  // The base runs first; LoadCapsules then calls the virtual CheckSeed and CapsulesLoaded.
  TzelObject::AfterConstruction();
  LoadCapsules();
}

void TzelSession::BeforeDestruction() noexcept {
  // Disconnect can raise; a std::exception is logged and dropped here because this method is
  // noexcept.
  if (FConnected) {
    try {
      Disconnect();
    } catch (const std::exception& error) {
      WriteLog(u"Session disconnect: " + Utf8ToString(error.what()));
    }
  }
  // Takes this session out of the core's list, if it is there.
  SessionDestroyed(this);
  TzelObject::BeforeDestruction();
}

TzelFavoriteItems* TzelSession::Favorites() {
  // Made once through the virtual CreateFavorites, then kept for the session's life.
  if (!FFavorites) FFavorites = CreateFavorites();
  return FFavorites.get();
}

Owned<TzelFavoriteItems> TzelSession::CreateFavorites() { return New<TzelFavoriteItems>(this); }

bool TzelSession::Connect(IMiscParams* vParams) {
  // When the session is connected and Disconnect refuses, FConnected is still true and is returned
  // unchanged.
  if (FConnected && !Disconnect()) return FConnected;
  // Every path out, including a raise, closes the log tick with EndLogTick.
  BeginLogTick();
  try {
    FConnected = DoConnect(vParams);
  } catch (...) {
    FConnected = false;
    EndLogTick(u"Connect");
    throw;
  }
  // Recorded only when connected, with no connection string and with parameters given.
  if (FConnected && !HasConnectionString() && vParams != nullptr)
    if (TzelRecentItems* recent = RecentItems()) recent->Recent(vParams);
  if (FConnected) FCapsules->Open();
  // Runs whether or not DoConnect succeeded.
  Reload();
  EndLogTick(u"Connect");
  return FConnected;
}

bool TzelSession::Disconnect() {
  if (!FConnected) return true;
  // Cleared first, then restored below when the capsules or DoDisconnect refuse.
  FConnected = false;
  // Short-circuits: if the capsules refuse to close, DoDisconnect is never called.
  const bool result = FCapsules->Close() && DoDisconnect();
  if (result)
    Disconnected();
  else
    FConnected = true;
  return result;
}

void TzelSession::Close() {
  if (FConnected) Disconnect();
  if (TzelCore* core = Core()) {
    TzelSessions* sessions = core->Sessions();
    // A session not in the list (-1) is left to its owner.
    const TListIndex index = sessions->IndexOf(this);
    if (index >= 0) sessions->Delete(index);  // frees this session: nothing may follow
  }
}

void TzelSession::LoadCapsules() {
  // The capsules are rebuilt from nothing on every call.
  FCapsules->Clear();
  if (TSeedListItems* registry = SeedListItems()) {
    for (TListIndex i = 0; i < registry->Count(); ++i) {
      TSeedItem* seed = registry->GetItem(i);
      // Each seed is accepted unless an override of CheckSeed clears the flag.
      bool accept = true;
      CheckSeed(seed, accept);
      // The accepted seed adds its own new copy to this session's capsules.
      if (accept) seed->CreateNew(*FCapsules);
    }
  }
  CapsulesLoaded();
}

void TzelSession::Reload() {
  BeginLogTick();
  try {
    // The caches are cleared before the capsules are rebuilt, so nothing cached from the old
    // capsules survives.
    if (TzelCaches* caches = Caches()) caches->Clear();
    LoadCapsules();
    DoReload();
    FCapsules->Reload();
  } catch (...) {
    EndLogTick(u"Reload");
    throw;
  }
  EndLogTick(u"Reload");
}

Owned<TCustomPrivileges> TzelSession::EnumPrivilege() {
  Owned<TCustomPrivileges> list = New<TCustomPrivileges>(true);
  DoEnumPrivilege(*list);  // a raise frees the list on its way out
  return list;
}

void TzelSession::Run() {
  TSeedListItems* registry = SeedListItems();
  if (registry == nullptr) return;
  // The main seed receives a parameter bag with one entry, "Session", holding this object.
  registry->ExecuteMainSeed(
      CreateMiscParamsFromArrays({u"Session"}, {TypedValue::From(static_cast<TObject*>(this))}, String()));
}

void TzelSession::UpdateLogo(Owned<TzelImage>& logo, const String& value) {
  if (value.empty()) return;
  const TBytes bytes = DecodeBase64(value);
  // Replaces the previous logo even when the new one comes back nil.
  logo = LoadPngImage(bytes.data(), bytes.size());  // nil for what is no PNG image
}

void TzelSession::UpdateAppLogo(const String& Value) { UpdateLogo(FAppLogo, Value); }
void TzelSession::UpdateUserLogo(const String& Value) { UpdateLogo(FUserLogo, Value); }

// ---- caches --------------------------------------------------------------------------------------

namespace {
// constinit gives it a value before any dynamic initialiser runs; atomic lets set and read happen
// on different threads.
constinit std::atomic<TzelTickSource> gCacheTickSource{nullptr};
}  // namespace

void SetCacheTickSource(TzelTickSource source) { gCacheTickSource.store(source); }

uint32_t CacheTickCount() {
  // A source set through SetCacheTickSource replaces the clock entirely.
  if (const TzelTickSource source = gCacheTickSource.load()) return source();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds, truncated to 32 bits: 5,000,000,250 ms gives 705,032,954. IsValid subtracts
  // unsigned values, so the wrap does no harm.
  return static_cast<uint32_t>(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

TzelCacheItem::~TzelCacheItem() = default;

void TzelCacheItem::BeforeDestruction() noexcept {
  // The virtual release runs before the base teardown.
  ReleaseCache();
  TzelObject::BeforeDestruction();
}

TzelCaches::~TzelCaches() = default;

void TzelCaches::DeleteGroup(StringView vGroup) {
  // Walking from the last item means a Delete never shifts an index not yet visited: with matches
  // at 0 and 1, item 1 goes first, then item 0.
  for (TListIndex i = Count() - 1; i >= 0; --i)
    if (GetItem(i)->Group() == vGroup) Delete(i);
}

void TzelCaches::DeleteInvalid() {
  // Same backward walk as DeleteGroup, for the same reason.
  for (TListIndex i = Count() - 1; i >= 0; --i)
    if (!GetItem(i)->IsValid()) Delete(i);
}

// The new session is handed to the list, which then owns it.
TListIndex TzelSessions::Add(TzelSessionClass sessionClass) { return Add(sessionClass()); }

TzelSession* TzelSessions::Find(StringView guid) const {
  if (guid.empty()) return nullptr;
  for (TListIndex i = 0; i < Count(); ++i) {
    // Case-insensitive; the first match wins when guids repeat.
    if (SameText(GetItem(i)->Guid(), guid)) return GetItem(i);
  }
  return nullptr;
}

// ---- the core ------------------------------------------------------------------------------------

TzelCore::TzelCore() : FPlugins(New<TStringList>(true)), FSessions(New<TzelSessions>()) {
  if (TLangManager* manager = GetLangManager()) {
    manager->AddNotify(this);
    // Records the registration, so BeforeDestruction removes only what was added.
    FNotifying = true;
  }
}

void TzelCore::BeforeDestruction() noexcept {
  if (FNotifying) {
    if (TLangManager* manager = GetLangManager()) manager->RemoveNotify(this);
    FNotifying = false;
  }
  // Sessions are freed first, while the core is still whole; each session's destruction goes
  // through SessionDestroyed.
  FSessions.reset();
  FPlugins.reset();
  TzelInterfacedObject::BeforeDestruction();
}

String TzelCore::AppPath() const {
  const String name = ModuleFileName();
  const size_t slash = name.rfind(u'/');
  // "/opt/app/lib/libx.so" gives "/opt/app/lib/"; a name with no "/" gives "./".
  return slash == String::npos ? String(u"./") : name.substr(0, slash + 1);
}

String TzelCore::AppPureName() const { return ExtractPureName(ModuleFileName()); }

String TzelCore::AppDefaultWorkPath() const {
  const std::vector<String> items = ReadCommandLine();
  // The first command-line item names the folder, or ExeName when the command line is empty;
  // ForceFolder runs on every call.
  const String path = RoamingPath() + ExtractPureName(items.empty() ? tvu::ExeName() : items[0]) + u'/';
  ForceFolder(path);
  return path;
}

String TzelCore::AppWorkPath() const {
  // A stored path "work" comes back as "work/".
  return FAppWorkPath.empty() ? AppDefaultWorkPath() : WithDelimiter(FAppWorkPath);
}

String TzelCore::RoamingPath() const { return GetAppDataPath(); }
String TzelCore::LoggingPath() const { return RoamingPath() + u"logs/"; }
String TzelCore::TemplatesPath() const { return RoamingPath() + u"templates/"; }
String TzelCore::FontsPath() const { return AppPath() + u"fonts/"; }
String TzelCore::PluginsPath() const { return AppPath() + u"plugins/"; }
String TzelCore::ReportPath() const { return AppPath() + u"reports/"; }
String TzelCore::ResourcePath() const { return AppPath() + u"resource/"; }
String TzelCore::SoundsPath() const { return AppPath() + u"sounds/"; }
String TzelCore::ImagesPath() const { return AppPath() + u"images/"; }
String TzelCore::AppLogo() const { return ImagesPath() + FLogoName; }

// ---- sessions ------------------------------------------------------------------------------------

TzelSession* TzelCore::CreateSession(const String& db, const String& user, const String& pass,
                                     const String& host) {
  Ref<IMiscParams> params = CreateMiscParams();
  params->Param(u"Host")->SetAsString(host);
  params->Param(u"DB")->SetAsString(db);
  params->Param(u"User")->SetAsString(user);
  params->Param(u"Pass")->SetAsString(pass);
  // The bag is reference-counted and lives at least through this call.
  return CreateSession(params.Get());
}

TzelSession* TzelCore::CreateSession(IMiscParams* params) {
  if (FSessionClass == nullptr) return nullptr;
  // Owned frees the session on both nullptr returns and on a raise; only the move into the list
  // keeps it.
  Owned<TzelSession> session = FSessionClass();  // freed on every way out but the list
  if (!session->Login() || !session->Connect(params)) return nullptr;
  // The pointer is taken before the move empties `session`.
  TzelSession* result = session.get();
  FSessions->Add(std::move(session));
  return result;
}

int32_t TzelCore::RunSession(TzelSessionClass sessionClass) {
  const TListIndex index = FSessions->Add(sessionClass());
  TzelSession* session = FSessions->GetItem(index);
  try {
    session->Run();
  } catch (...) {
    // The run may have changed the list: free the session wherever it now is.
    const TListIndex now = FSessions->IndexOf(session);
    if (now >= 0) FSessions->Delete(now);
    throw;
  }
  // Answers 1 whenever Run returns normally.
  return 1;
}

// ---- plug-ins, fonts, sounds ---------------------------------------------------------------------

void SetPluginLoadHook(TzelPluginLoadHook hook) { PluginLoadHook() = hook; }

void LoadPluginsBeforeFreeze() {
  // Nothing happens when no core exists yet.
  if (TzelCore* core = Core()) core->LoadPlugins();
}

void TzelCore::LoadPlugins() {
  const String folder = PluginsPath();
  LogLine(msg::SLoadingPlugins + folder);
  // The folder descriptor stays open for every LoadPlugin call below and closes at the end of this
  // block.
  TFd dir(OpenPluginsFolder(folder));
  if (dir.Get() >= 0) {
    std::vector<String> sorted;
    // A duplicate is handed over because closedir closes the descriptor it was given; `dir` stays
    // open for openat. The two share one file offset, hence the rewind.
    if (DIR* list = ::fdopendir(::dup(dir.Get()))) {
      ::rewinddir(list);
      while (const dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        // "a.so" qualifies; ".so" alone (size 3) does not. DT_UNKNOWN entries pass here and are
        // judged later by FileTrust.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 && entry->d_type != DT_DIR)
          sorted.push_back(Utf8ToString(name));
      }
      ::closedir(list);
    }
    // A case-insensitive order makes the load order independent of the directory's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const String& a, const String& b) { return AnsiCompareText(a, b) < 0; });
    const String programVersion = ProgramVersionText();
    for (const String& name : sorted) LoadPlugin(dir.Get(), name, programVersion);
  }
  // Counts every module in FPlugins, including those from earlier calls.
  LogLine(msg::SPluginsLoadedCount + IntToStr(FPlugins->Count()));
}

// Opens the plug-ins folder from "/" down, one folder at a time and following no link, checking each
// (see FolderTrust); -1 with a log line when one is refused, -1 alone when the folder is missing.
int TzelCore::OpenPluginsFolder(const String& folder) const {
  const std::string path = StringToUtf8(folder);
  const std::string app = StringToUtf8(AppPath());
  TFd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string walked = "/";
  size_t pos = 1;
  while (fd.Get() >= 0) {
    struct stat st {};
    // Measured by length against the program folder. With app "/opt/app/", both "/" and "/opt/"
    // are above, while "/opt/app/" and "/opt/app/plugins/" are not.
    const bool above = walked.size() < app.size();
    // An fstat failure is reported like a link.
    const TTrust trust = ::fstat(fd.Get(), &st) != 0 ? trLink : FolderTrust(st, above);
    if (trust != trOk) {
      const char16_t* text = trust == trOwner      ? msg::SPluginsFolderOwner
                             : trust == trWritable ? msg::SPluginsFolderRefused
                                                   : msg::SPluginsFolderLink;
      LogLine(Format(text, {Utf8ToString(walked)}));
      return -1;
    }
    // Reached after the last folder has passed its check; Release keeps TFd from closing the
    // returned descriptor.
    if (pos >= path.size()) return fd.Release();
    // The next "/" from pos, or the end of the path when there is none.
    const size_t slash = std::min(path.find('/', pos), path.size());
    const std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    // An empty part comes from "//"; a trailing "/" ends the loop at the check above instead.
    if (part.empty()) continue;  // "//"
    walked += part + "/";
    // O_NOFOLLOW refuses a link in that component; a file there fails O_DIRECTORY. Both cases are
    // logged as a link or not a folder.
    const int next = ::openat(fd.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) return -1;
    if (next < 0) {
      LogLine(Format(msg::SPluginsFolderLink, {Utf8ToString(walked)}));
      return -1;
    }
    fd.Reset(next);
  }
  // Reached only when "/" itself could not be opened.
  return -1;
}

void TzelCore::LoadPlugin(int folder, const String& name, const String& programVersion) {
  // The path is used only for log lines and the hook; loading goes through the descriptor.
  const String path = PluginsPath() + name;
  TFd file, manifest;
  TTrust trust = FileTrust(folder, StringToUtf8(name), file);
  // The manifest is checked even when the file is missing, so only a missing file ends quietly.
  if (trust == trOk || trust == trMissing) {
    const TTrust manifestTrust = FileTrust(folder, StringToUtf8(name) + ".version", manifest);
    // File trOk with manifest trOwner gives trOwner. A missing manifest leaves the file's verdict,
    // and the empty version below then refuses the plug-in.
    if (manifestTrust != trMissing) trust = std::max(trust, manifestTrust);
  }
  if (trust == trMissing) return;  // gone since the folder was listed
  if (trust != trOk) {
    LogLine(Format(trust == trLink    ? msg::SPluginRefusedLink
                   : trust == trOwner ? msg::SPluginRefusedOwner
                                      : msg::SPluginRefusedWritable,
                   {path}));
    return;
  }
  // An empty version covers both no manifest and a manifest from which no version was read.
  const String version = manifest.Get() >= 0 ? ReadVersionFrom(manifest.Get()) : String();
  if (version.empty()) {
    LogLine(Format(msg::SPluginRefusedNoVersion, {path, name + u".version"}));
    return;
  }
  if (version != programVersion) {
    LogLine(Format(msg::SPluginRefusedVersion, {path, version, programVersion}));
    return;
  }
  LogLine(u"loading " + path + u" " + version);
  // The file checked is the file loaded: through its descriptor, whatever the name holds now.
  // The library stays mapped until the process ends (RTLD_NODELETE): classes its start
  // registered live as long as the registry.
  if (TzelPluginLoadHook hook = PluginLoadHook()) hook(path);
  // This path names the already-open, already-checked file, whatever its directory entry holds
  // now.
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file.Get());
  // Cleared so the code logged on failure comes from this dlopen.
  errno = 0;
  // A change in this count across dlopen means the library's static initialisers joined the
  // registration after it ran.
  const int32_t late = LateRegistrations();
  void* handle = ::dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const int code = errno;
    // The loader names the descriptor: name the file instead.
    const char* reason = ::dlerror();
    std::string text = reason != nullptr ? reason : "";
    const std::string named = StringToUtf8(path);
    // Each search resumes after the inserted name, so the replacement is never scanned again.
    for (size_t at = text.find(byDescriptor); at != std::string::npos;
         at = text.find(byDescriptor, at + named.size()))
      text.replace(at, byDescriptor.size(), named);
    LogLine(u"Error : " + name + u" " + version + u" fail to load![" + IntToStr(code) + u"]" +
            Utf8ToString(text));
    return;
  }
  // The loader knows the library by the descriptor's name: the descriptor stays open as long as
  // the library stays mapped (to the end), so no later plug-in gets the same name.
  file.Release();
  // dlclose only drops this handle; RTLD_NODELETE keeps the library mapped.
  if (LateRegistrations() != late) {
    LogLine(Format(msg::SPluginLateRegistration, {name}));
    ::dlclose(handle);
    return;
  }
  if (StartPlugin(name, handle)) {
    FPlugins->AddObject(name, New<TzelPluginModule>(handle));
  } else {
    ::dlclose(handle);
  }
}

// Calls the plug-in's entry point; a raise is logged and the plug-in is not counted.
bool TzelCore::StartPlugin(const String& name, void* handle) {
  ::dlerror();
  // A missing symbol gives nullptr; the plug-in is then neither started nor counted.
  auto* init = reinterpret_cast<TzelPluginInit>(::dlsym(handle, SPluginEntryPoint));
  if (init == nullptr) {
    LogLine(Format(msg::SPluginNoEntryPoint, {name, Utf8ToString(SPluginEntryPoint)}));
    return false;
  }
  try {
    // True only when the entry point returns without raising.
    init();
    return true;
  } catch (const Exception& e) {
    LogLine(u"Error : " + name + u" " + e.Message());
  } catch (const std::exception& e) {
    LogLine(u"Error : " + name + u" " + Utf8ToString(e.what()));
  } catch (...) {
    LogLine(u"Error : " + name + u" " + msg::SPluginUnknownError);
  }
  return false;
}

void TzelCore::UnLoadPlugins() {
  for (int32_t i = 0; i < FPlugins->Count(); ++i) {
    // Entries without a TzelPluginModule object are skipped, but each entry is still logged as
    // freed.
    if (auto* module = dynamic_cast<TzelPluginModule*>(FPlugins->Objects(i))) ::dlclose(module->Handle());
    LogLine(FPlugins->Strings(i) + u" Free");
  }
}

void TzelCore::LoadFonts() {
  Scoped<TStringList> names;
  // efWithPath yields full paths, which AddPrivateFont is given as they are.
  EnumFiles(names, FontsPath(), u"*.ttf", efFiles | efWithPath);
  for (int32_t i = 0; i < names.Count(); ++i) AddPrivateFont(names.Strings(i));
}

void TzelCore::PlaySound(TSoundTypes sound) {
  // Indexed by TSoundTypes, so the names must follow the enum's order.
  static constexpr const char16_t* names[] = {u"error", u"sent", u"ding"};
  // Values outside sndError..sndDing play nothing.
  if (sound >= sndError && sound <= sndDing) PlaySound(String(names[sound]));
}

void TzelCore::PlaySound(const String& sound) {
  if (sound.empty()) return;
  // "ding" plays SoundsPath() + "ding.wav".
  PlaySoundFile(SoundsPath() + sound + u".wav", false, false);
}

// ---- scaling -------------------------------------------------------------------------------------

void TzelCore::ScaleValue(int32_t& value) const {
  // With FScale 125, 7 becomes 8.75, rounded to 9.
  if (Scaling()) value = MulDivRound(value, FScale, 100);
}

void TzelCore::DescaleValue(int32_t& value) const {
  // Scaling() excludes 0, so FScale is never a zero divisor here. With 125, 9 becomes 7.2, rounded
  // to 7.
  if (Scaling()) value = MulDivRound(value, 100, FScale);
}

void TzelCore::DescaleValue(int64_t& value) const {
  // The same for 64-bit values, through MulDivRound64.
  if (Scaling()) value = MulDivRound64(value, 100, FScale);
}

void TzelCore::ScaleControl(TComponent& control) const {
  if (Scaling()) ScaleControlBy(control, FScale, 100);
}

void TzelCore::LanguageChanged(const TzelLanguageInfo& language) {
  // Right-to-left languages get zbdRightToLeft, all others zbdLeftToRight.
  SetApplicationBiDiMode(language.IsRightToLeft ? zbdRightToLeft : zbdLeftToRight);
}

TzelPluginModule::~TzelPluginModule() = default;

}  // namespace vantrel
