/*
 * Keeps the hooks the desktop layer installs (font loader, scaler, icon look-up, popup-menu class,
 * option-control factories) and the application's reading order in one TControlServices made on
 * first use, and the sound player in a process object freed at rsServices. Calls that use a locked
 * hook copy the std::function under the mutex and run the copy outside it, so a hook may install
 * hooks itself, and a concurrent Set does not destroy the function while it runs. The popup-menu
 * class and the option controls take no lock and belong to the main thread.
 */
#include "engine/zelEngines_controls.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ProcessObject.h"

namespace vantrel {

namespace {

struct TControlServices {
  std::mutex Lock;
  TzelFontLoader FontLoader;
  TzelControlScaler Scaler;
  std::atomic<TzelBiDiMode> BiDiMode{zbdLeftToRight};
  TzelPopupMenuClass PopupMenuClass;  // set at start on the main thread, read there
  TzelIconIndexLookup IconIndexLookup;
  std::vector<std::pair<String, TzelOptionControlFactory>> OptionControls;  // main thread
};

TControlServices& Services() {
  // Never deleted, so hooks still work when called during the static destruction of other objects.
  static TControlServices* services = new TControlServices;  // lives for the process
  return *services;
}

// Given a stage and no factory: Get answers nil until SetSoundPlayer installs a player.
constinit TProcessObject<TzelSoundPlayer> gSoundPlayer(rsServices);  // installed, not made

bool IsRegularFile(const String& fileName) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes; an empty name, a missing file
  // or a directory answers false.
  return !fileName.empty() && ::stat(StringToUtf8(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void SetSoundPlayer(Owned<TzelSoundPlayer> player) { gSoundPlayer.Install(std::move(player)); }

TzelSoundPlayer* SoundPlayer() { return gSoundPlayer.Get(); }

bool PlaySoundFile(const String& fileName, bool interrupt, bool wait) {
  TzelSoundPlayer* player = SoundPlayer();
  if (player == nullptr || !IsRegularFile(fileName)) return false;
  // Playing is asked only when the caller does not want to interrupt; with interrupt set, Play is
  // always called.
  if (!interrupt && player->Playing()) return false;
  player->Play(fileName, wait);
  return true;
}

void SetPrivateFontLoader(TzelFontLoader loader) {
  std::lock_guard<std::mutex> lock(Services().Lock);
  Services().FontLoader = std::move(loader);
}

bool AddPrivateFont(const String& fileName) {
  TzelFontLoader loader;
  {
    std::lock_guard<std::mutex> lock(Services().Lock);
    loader = Services().FontLoader;
  }
  if (!loader) return false;
  try {
    return loader(fileName);
  } catch (...) {
    return false;
  }
}

void SetControlScaler(TzelControlScaler scaler) {
  std::lock_guard<std::mutex> lock(Services().Lock);
  Services().Scaler = std::move(scaler);
}

void ScaleControlBy(TComponent& control, int32_t multiplier, int32_t divisor) {
  TzelControlScaler scaler;
  {
    std::lock_guard<std::mutex> lock(Services().Lock);
    scaler = Services().Scaler;
  }
  if (scaler) scaler(control, multiplier, divisor);
}

TzelBiDiMode ApplicationBiDiMode() { return Services().BiDiMode.load(); }

void SetApplicationBiDiMode(TzelBiDiMode mode) { Services().BiDiMode.store(mode); }

void SetPopupMenuClass(TzelPopupMenuClass menuClass) {
  // A class with just one of its two functions set is replaced by an empty one, so callers only
  // ever see both set or neither.
  if (!menuClass.Create || !menuClass.Popup) menuClass = TzelPopupMenuClass{};
  Services().PopupMenuClass = std::move(menuClass);
}

const TzelPopupMenuClass& PopupMenuClass() { return Services().PopupMenuClass; }

void SetIconIndexLookup(TzelIconIndexLookup lookup) {
  std::lock_guard<std::mutex> lock(Services().Lock);
  Services().IconIndexLookup = std::move(lookup);
}

int32_t FindIconIndex(const String& name, const String& fallback) {
  TzelIconIndexLookup lookup;
  {
    std::lock_guard<std::mutex> lock(Services().Lock);
    lookup = Services().IconIndexLookup;
  }
  return lookup ? lookup(name, fallback) : -1;
}

void RegisterOptionControlClass(const String& className, TzelOptionControlFactory factory) {
  auto& classes = Services().OptionControls;
  // An existing entry is erased first, so a replaced class moves to the end of the list, and an
  // empty factory only removes it.
  for (auto it = classes.begin(); it != classes.end(); ++it)
    if (it->first == className) {
      classes.erase(it);
      break;
    }
  if (factory) classes.emplace_back(className, std::move(factory));
}

Owned<TzelOptionControl> CreateOptionControl(const String& className) {
  for (const auto& [name, factory] : Services().OptionControls)
    if (name == className) return factory();
  return nullptr;
}

}  // namespace vantrel
