#include "base/quLibraries.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// Names the system asks for -> Debian sonames. Keys are lower case, without ".dll".
const std::map<String, std::string>& SonameTable() {
  static const auto& table = *new std::map<String, std::string>{
      // leaked on purpose
      {u"sqlite3", "libsqlite3.so.0"},    {u"libpq", "libpq.so.5"},
      {u"fbclient", "libfbclient.so.2"},  {u"lua", "liblua5.4.so.0"},
      {u"libzkfp", "libzkfp.so"},         {u"libsystemd", "libsystemd.so.0"},
      {u"libssl-1_1-x64", "libssl.so.3"}, {u"libcrypto-1_1-x64", "libcrypto.so.3"},
  };
  return table;
}

std::mutex gOverrideLock;
std::map<String, std::string>& Overrides() {
  static auto* overrides = new std::map<String, std::string>();  // lives for the process
  return *overrides;
}

String TableKey(const String& libraryName) {
  String key = LowerCase(libraryName);
  if (EndsStr(u".dll", key)) key.resize(key.size() - 4);
  return key;
}

bool HasExtension(const String& name) {
  const size_t dot = name.rfind(u'.');
  const size_t slash = name.find_last_of(u"/\\");
  return dot != String::npos && (slash == String::npos || dot > slash);
}

}  // namespace

TquLibrary::TquLibrary(const String& libraryName)
    : FLibraryName(HasExtension(libraryName) ? libraryName : libraryName + u".dll") {}

TquLibrary::~TquLibrary() {
  // The library itself stays mapped (nothing releases it), but variables bound by this loader
  // must not outlive it: clear them.
  for (void** variable : FBound) *variable = nullptr;
}

std::string TquLibrary::ResolveFileName(const String& libraryName) {
  const String key = TableKey(libraryName);
  {
    std::lock_guard<std::mutex> guard(gOverrideLock);
    const auto it = Overrides().find(key);
    if (it != Overrides().end()) return it->second;
  }
  const auto it = SonameTable().find(key);
  if (it != SonameTable().end()) return it->second;
  return StringToUtf8(key) + ".so";
}

void TquLibrary::SetPathOverride(const String& libraryName, const std::string& absolutePath) {
  std::lock_guard<std::mutex> guard(gOverrideLock);
  if (absolutePath.empty())
    Overrides().erase(TableKey(libraryName));
  else
    Overrides()[TableKey(libraryName)] = absolutePath;
}

namespace {

// The loader's text names the file it tried first ("<file>: cannot open shared object file: ..."):
// without it, as the file is said apart.
String WithoutFilePrefix(const String& reason, const String& file) {
  const String prefix = file + u": ";
  return reason.rfind(prefix, 0) == 0 ? reason.substr(prefix.size()) : reason;
}

}  // namespace

ELibraryLoadError::ELibraryLoadError(const String& libraryName, const String& fileTried, const String& reason)
    : EInOutError(Format(msg::SLibraryLoadError,
                         {libraryName, fileTried + u": " + WithoutFilePrefix(reason, fileTried)})),
      FLibraryName(libraryName),
      FFileTried(fileTried),
      FReason(WithoutFilePrefix(reason, fileTried)) {}

String ELibraryLoadError::Line() const { return Format(msg::SLibraryLoadErrorLine, {FLibraryName}); }

String ELibraryLoadError::ReasonLine() const {
  return Format(msg::SLibraryLoadReasonLine, {FFileTried, FReason});
}

TqubLoadState TquLibrary::Load(bool safe) {
  if (IsLoaded()) {
    ++FRefCount;
    return lsLoaded;
  }
  const std::string file = ResolveFileName(FLibraryName);
  // A bare name resolves through the system search path only; a path (which only an override can
  // give) must be absolute, so the working directory never takes part.
  void* handle = nullptr;
  std::string reason = "not an absolute path";
  if (file.find('/') == std::string::npos || file.front() == '/') {
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      reason = error ? std::string(error) : "unknown error";
    }
  }
  if (!handle) {
    FRefCount = 0;
    if (safe) return lsFail;
    throw ELibraryLoadError(FLibraryName, Utf8ToString(file), Utf8ToString(reason));
  }
  FHandle = handle;
  FLoadedLibrary = FLibraryName;
  FInvalidNames.clear();
  try {
    Link();
    Init();
  } catch (...) {
    // A failed binding leaves nothing half-bound: unload and clear every entry point, so a later
    // Load starts again from scratch and nothing is called through an empty variable.
    Unload();
    FRefCount = 0;
    throw;
  }
  ++FRefCount;
  return lsInit;
}

void TquLibrary::Release() {
  --FRefCount;
  if (FRefCount <= 0) {
    if (IsLoaded()) Unload();
    FRefCount = 0;
  }
}

void TquLibrary::Unload() {
  for (void** variable : FBound) *variable = nullptr;
  FBound.clear();
  if (FHandle) dlclose(FHandle);
  FHandle = nullptr;
  FLoadedLibrary.clear();
}

void* TquLibrary::GetAddress(const String& procedureName, bool raiseError) {
  void* address = FHandle ? dlsym(FHandle, StringToUtf8(procedureName).c_str()) : nullptr;
  if (!address && (raiseError || RaiseError)) {
    RaiseMissing(procedureName);
  }
  return address;
}

void TquLibrary::BindAddress(void** variable, bool alreadySet, const String& procedureName, bool raiseError) {
  if (alreadySet) throw Exception(procedureName + msg::SLibraryAddressLoaded);
  *variable = GetAddress(procedureName, raiseError);
  if (*variable) {
    FBound.push_back(variable);
  } else {
    if (!FInvalidNames.empty()) FInvalidNames += u"#13";
    FInvalidNames += procedureName;
  }
}

void TquLibrary::RaiseFirstMissing() const {
  if (FInvalidNames.empty()) return;
  String first = FInvalidNames;
  const size_t cut = first.find(u'#');
  if (cut != String::npos) first.resize(cut);
  RaiseMissing(first);
}

void TquLibrary::RaiseMissing(const String& name) const {
  throw Exception(name + msg::SLibraryNotFoundIn + FLoadedLibrary);
}

}  // namespace vantrel
