#include "engine/zelEngines_core.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/quUtils.h"
#include "base/tavLogs.h"
#include "base/tavUtils.h"
#include "engine/zelEngines.h"
#include "platform/Exceptions.h"

#ifndef VANTREL_PROGRAM_VERSION
#define VANTREL_PROGRAM_VERSION "0.0.0.0"
#endif

namespace vantrel {

namespace {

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
  Dl_info info{};
  link_map* map = nullptr;
  static const int anchor = 0;
  if (::dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map != nullptr &&
      map->l_name != nullptr && map->l_name[0] != '\0') {
    char resolved[PATH_MAX];
    if (::realpath(map->l_name, resolved) != nullptr) return Utf8ToString(resolved);
    return Utf8ToString(map->l_name);
  }
  return tvu::ExeName();
}

bool WritableByOthers(const struct stat& st) { return (st.st_mode & S_IWOTH) != 0; }

// A regular file that others cannot write.
bool SafeFile(const String& fileName) {
  struct stat st {};
  return ::stat(StringToUtf8(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode) && !WritableByOthers(st);
}

bool ParseVersionPart(StringView text, int32_t& value) {
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (const Char c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return value <= 65535;
}

}  // namespace

String GetAppDataPath() {
  String base;
  const char* xdg = ::secure_getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = Utf8ToString(xdg);
  } else {
    // $HOME when set (an empty one means no home), else the account's home folder.
    std::string home;
    if (const char* env = ::secure_getenv("HOME")) {
      home = env;
    } else if (const passwd* account = ::getpwuid(::getuid())) {
      home = account->pw_dir != nullptr ? account->pw_dir : "";
    }
    struct stat st {};
    if (!home.empty() && home[0] == '/' && ::stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      base = WithDelimiter(Utf8ToString(home)) + u".local/share";
    } else {
      base = u"/var/lib";
    }
  }
  return WithDelimiter(base) + SCompanyName + u'/';
}

String ProgramVersionText() { return Utf8ToString(VANTREL_PROGRAM_VERSION); }

String ReadPluginVersion(const String& pluginFileName) {
  const std::string manifest = StringToUtf8(pluginFileName) + ".version";
  const int fd = ::open(manifest.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return String();
  char buffer[129];
  ssize_t size = 0;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ssize_t n;
    while (size < ssize_t(sizeof buffer) && (n = ::read(fd, buffer + size, sizeof buffer - size)) > 0) size += n;
  }
  ::close(fd);
  if (size <= 0 || size >= ssize_t(sizeof buffer)) return String();  // empty or no short first line
  std::string text(buffer, static_cast<size_t>(size));
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  const String version = Utf8ToString(text);
  int32_t parts[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = i < 3 ? version.find(u'.', start) : version.size();
    if (dot == String::npos) return String();
    if (!ParseVersionPart(StringView(version).substr(start, dot - start), parts[i])) return String();
    start = dot + 1;
  }
  return Format(u"%d.%d.%d.%d", {parts[0], parts[1], parts[2], parts[3]});
}

// ---- sessions ------------------------------------------------------------------------------------

TzelSession::TzelSession() : FGuid(tvu::CreateUUIDText()), FParams(CreateMiscParams()) {}

bool TzelSession::Connect(IMiscParams* params) {
  try {
    FConnected = DoConnect(params);
  } catch (...) {
    FConnected = false;
    throw;
  }
  return FConnected;
}

TListIndex TzelSessions::Add(TzelSessionClass sessionClass) { return Add(sessionClass()); }

TzelSession* TzelSessions::Find(StringView guid) const {
  if (guid.empty()) return nullptr;
  for (TListIndex i = 0; i < Count(); ++i) {
    if (SameText(GetItem(i)->Guid(), guid)) return GetItem(i);
  }
  return nullptr;
}

// ---- the core ------------------------------------------------------------------------------------

TzelCore::TzelCore() : FPlugins(New<TStringList>(true)), FSessions(New<TzelSessions>()) {
  if (TLangManager* manager = GetLangManager()) {
    manager->AddNotify(this);
    FNotifying = true;
  }
}

void TzelCore::BeforeDestruction() noexcept {
  if (FNotifying) {
    if (TLangManager* manager = GetLangManager()) manager->RemoveNotify(this);
    FNotifying = false;
  }
  FSessions.reset();
  FPlugins.reset();
  TzelInterfacedObject::BeforeDestruction();
}

String TzelCore::AppPath() const {
  const String name = ModuleFileName();
  const size_t slash = name.rfind(u'/');
  return slash == String::npos ? String(u"./") : name.substr(0, slash + 1);
}

String TzelCore::AppPureName() const { return ExtractPureName(ModuleFileName()); }

String TzelCore::AppDefaultWorkPath() const {
  const std::vector<String> items = ReadCommandLine();
  const String path = RoamingPath() + ExtractPureName(items.empty() ? tvu::ExeName() : items[0]) + u'/';
  ForceFolder(path);
  return path;
}

String TzelCore::AppWorkPath() const {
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
  return CreateSession(params.Get());
}

TzelSession* TzelCore::CreateSession(IMiscParams* params) {
  if (FSessionClass == nullptr) return nullptr;
  Owned<TzelSession> session = FSessionClass();  // freed on every way out but the list
  if (!session->Login() || !session->Connect(params)) return nullptr;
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
  return 1;
}

// ---- plug-ins, fonts, sounds ---------------------------------------------------------------------

void LoadPluginsBeforeFreeze() {
  if (TzelCore* core = Core()) core->LoadPlugins();
}

void TzelCore::LoadPlugins() {
  const String folder = PluginsPath();
  LogLine(msg::SLoadingPlugins + folder);
  struct stat st {}, parent {};
  if (::stat(StringToUtf8(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Whoever may write the folder, or the program's folder that holds it, may put code in it.
    const String appPath = AppPath();
    if (WritableByOthers(st)) {
      LogLine(Format(msg::SPluginsFolderRefused, {folder}));
    } else if (::stat(StringToUtf8(appPath).c_str(), &parent) != 0 || WritableByOthers(parent)) {
      LogLine(Format(msg::SPluginsFolderRefused, {appPath}));
    } else {
      Scoped<TStringList> names;
      EnumFiles(names, folder, u"*.so", efFiles);
      std::vector<String> sorted;
      for (int32_t i = 0; i < names.Count(); ++i) sorted.push_back(names.Strings(i));
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const String& a, const String& b) { return AnsiCompareText(a, b) < 0; });
      const String programVersion = ProgramVersionText();
      for (const String& name : sorted) LoadPlugin(name, programVersion);
    }
  }
  LogLine(msg::SPluginsLoadedCount + IntToStr(FPlugins->Count()));
}

void TzelCore::LoadPlugin(const String& name, const String& programVersion) {
  const String path = PluginsPath() + name;
  const String version = ReadPluginVersion(path);
  if (!SafeFile(path) || (!version.empty() && !SafeFile(path + u".version"))) {
    LogLine(Format(msg::SPluginRefusedWritable, {path}));
    return;
  }
  if (version.empty()) {
    LogLine(Format(msg::SPluginRefusedNoVersion, {path, name + u".version"}));
    return;
  }
  if (version != programVersion) {
    LogLine(Format(msg::SPluginRefusedVersion, {path, version, programVersion}));
    return;
  }
  LogLine(u"loading " + path + u" " + version);
  // The library stays mapped until the process ends (RTLD_NODELETE): classes its start
  // registered live as long as the registry.
  errno = 0;
  void* handle = ::dlopen(StringToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const int code = errno;
    const char* text = ::dlerror();
    LogLine(u"Error : " + name + u" " + version + u" fail to load![" + IntToStr(code) + u"]" +
            (text != nullptr ? Utf8ToString(text) : String()));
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
  auto* init = reinterpret_cast<TzelPluginInit>(::dlsym(handle, SPluginEntryPoint));
  if (init == nullptr) {
    LogLine(Format(msg::SPluginNoEntryPoint, {name, Utf8ToString(SPluginEntryPoint)}));
    return false;
  }
  try {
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
    if (auto* module = dynamic_cast<TzelPluginModule*>(FPlugins->Objects(i))) ::dlclose(module->Handle());
    LogLine(FPlugins->Strings(i) + u" Free");
  }
}

void TzelCore::LoadFonts() {
  Scoped<TStringList> names;
  EnumFiles(names, FontsPath(), u"*.ttf", efFiles | efWithPath);
  for (int32_t i = 0; i < names.Count(); ++i) AddPrivateFont(names.Strings(i));
}

void TzelCore::PlaySound(TSoundTypes sound) {
  static constexpr const char16_t* names[] = {u"error", u"sent", u"ding"};
  if (sound >= sndError && sound <= sndDing) PlaySound(String(names[sound]));
}

void TzelCore::PlaySound(const String& sound) {
  if (sound.empty()) return;
  PlaySoundFile(SoundsPath() + sound + u".wav", false, false);
}

// ---- scaling -------------------------------------------------------------------------------------

void TzelCore::ScaleValue(int32_t& value) const {
  if (Scaling()) value = MulDivRound(value, FScale, 100);
}

void TzelCore::DescaleValue(int32_t& value) const {
  if (Scaling()) value = MulDivRound(value, 100, FScale);
}

void TzelCore::DescaleValue(int64_t& value) const {
  if (Scaling()) value = MulDivRound64(value, 100, FScale);
}

void TzelCore::ScaleControl(TzelScalable& control) const {
  if (Scaling()) control.ScaleBy(FScale, 100);
}

void TzelCore::LanguageChanged(const TzelLanguageInfo& language) {
  SetApplicationBiDiMode(language.IsRightToLeft ? zbdRightToLeft : zbdLeftToRight);
}

}  // namespace vantrel
