// Libraries bound at run time by name: the programs start without them and fail only when one is
// needed. One loader object per library; loading is counted; entry points are bound by name into
// process-wide function variables, which are cleared again whenever the library goes away.
//
// On Linux the names the system asks for ("sqlite3", "libpq", "libzkfp.dll", ...) map to Debian
// sonames through a fixed table and resolve through the system search path only (never the working
// directory). A program's own configuration may name an absolute path for a library instead.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

enum TqubLoadState { lsInit, lsLoaded, lsFail };

// A library that could not be loaded. The message names the library, the file tried and the
// loader's reason in one line (SLibraryLoadError); a log that keeps the short line can write
// Line() and ReasonLine() instead.
class ELibraryLoadError : public EInOutError {
 public:
  ELibraryLoadError(const String& libraryName, const String& fileTried, const String& reason);
  const char* ClassName() const override { return "ELibraryLoadError"; }
  const String& LibraryName() const { return FLibraryName; }
  const String& FileTried() const { return FFileTried; }
  // The loader's own text, without the file name it may begin with.
  const String& Reason() const { return FReason; }
  String Line() const;        // "Can not load library "<name>". Check your installation."
  String ReasonLine() const;  // "tried <file>: <reason>"

 private:
  String FLibraryName;
  String FFileTried;
  String FReason;
};

namespace msg {
// The library's name, then the Linux file tried and the loader's reason.
inline constexpr const char16_t* SLibraryLoadError =
    u"Can not load library \"%s\" (%s). Check your installation.";
// The same without the reason, and the reason on its own line: the file tried, the loader's text.
inline constexpr const char16_t* SLibraryLoadErrorLine =
    u"Can not load library \"%s\". Check your installation.";
inline constexpr const char16_t* SLibraryLoadReasonLine = u"tried %s: %s";
inline constexpr const char16_t* SLibraryAddressLoaded = u" address is already loaded";
inline constexpr const char16_t* SLibraryNotFoundIn = u" not found in ";
}  // namespace msg

class TquLibrary : public TObject {
 public:
  // ".dll" is appended when the name has no extension. Nothing is loaded.
  explicit TquLibrary(const String& libraryName);
  // Does not unload the library (as nothing in the system releases one), but clears the entry
  // points this loader bound so they are never called after the loader is gone.
  ~TquLibrary() override;

  TqubLoadState Load(bool safe = false);
  bool IsLoaded() const { return FHandle != nullptr; }
  void Release();

  // The entry point `procedureName`, or nullptr.
  void* GetAddress(const String& procedureName, bool raiseError);
  // Binds into `procVariable`, which must be empty; the variable is remembered and cleared when
  // the library is released or its binding fails.
  template <class Fn>
  void GetAddress(Fn*& procVariable, const String& procedureName, bool raiseError) {
    BindAddress(reinterpret_cast<void**>(&procVariable), procVariable != nullptr, procedureName, raiseError);
  }

  int32_t RefCount() const { return FRefCount; }
  void* Handle() const { return FHandle; }
  const String& LibraryName() const { return FLibraryName; }
  const String& LoadedLibrary() const { return FLoadedLibrary; }
  const String& InvalidNames() const { return FInvalidNames; }

  // The file the system loader is asked for: an override path, else the soname from the table,
  // else the name with ".dll" replaced by ".so".
  static std::string ResolveFileName(const String& libraryName);
  // Lets a program's configuration point a library name at an absolute path ("" removes it).
  static void SetPathOverride(const String& libraryName, const std::string& absolutePath);

 protected:
  virtual void Link() = 0;  // binds the entry points
  virtual void Init() {}    // runs after a successful Link

  bool RaiseError = false;  // every missing entry point raises
  // For an Init whose every entry point is required: raises Exception "<name> not found in
  // <library>" for the first entry point Link could not bind.
  void RaiseFirstMissing() const;
  [[noreturn]] void RaiseMissing(const String& name) const;

 private:
  void BindAddress(void** variable, bool alreadySet, const String& procedureName, bool raiseError);
  void Unload();  // frees the handle and clears every bound variable

  int32_t FRefCount = 0;
  void* FHandle = nullptr;
  String FLibraryName;
  String FLoadedLibrary;
  String FInvalidNames;
  std::vector<void**> FBound;
};

}  // namespace vantrel
