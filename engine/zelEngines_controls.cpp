#include "engine/zelEngines_controls.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "platform/Runtime.h"

namespace vantrel {

namespace {

struct TControlServices {
  std::mutex Lock;
  Owned<TzelSoundPlayer> Player;
  TzelFontLoader FontLoader;
  std::atomic<TzelBiDiMode> BiDiMode{zbdLeftToRight};
};

TControlServices& Services() {
  static TControlServices* services = new TControlServices;  // lives for the process
  return *services;
}

void FreeSoundPlayer() {
  Owned<TzelSoundPlayer> player;
  std::lock_guard<std::mutex> lock(Services().Lock);
  player = std::move(Services().Player);
}

bool IsRegularFile(const String& fileName) {
  struct stat st {};
  return !fileName.empty() && ::stat(StringToUtf8(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void SetSoundPlayer(Owned<TzelSoundPlayer> player) {
  static std::once_flag registered;
  std::call_once(registered, [] { AddFinalizer(rsServices, FreeSoundPlayer); });
  Owned<TzelSoundPlayer> old;
  std::lock_guard<std::mutex> lock(Services().Lock);
  old = std::move(Services().Player);
  Services().Player = std::move(player);
}

TzelSoundPlayer* SoundPlayer() {
  std::lock_guard<std::mutex> lock(Services().Lock);
  return Services().Player.get();
}

bool PlaySoundFile(const String& fileName, bool interrupt, bool wait) {
  TzelSoundPlayer* player = SoundPlayer();
  if (player == nullptr || !IsRegularFile(fileName)) return false;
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

TzelBiDiMode ApplicationBiDiMode() { return Services().BiDiMode.load(); }

void SetApplicationBiDiMode(TzelBiDiMode mode) { Services().BiDiMode.store(mode); }

}  // namespace vantrel
