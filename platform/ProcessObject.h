// TProcessObject<T>: the one shape of a process-wide object.
//
// A process-wide object is made on first use by its getter and freed at shutdown in the order of
// the runtime's stages (platform/Runtime.h). The holder is a namespace-scope variable with
// constant initialisation and a trivial destructor, so it needs no global constructor and no exit
// destructor, and every thread and every static destructor may still ask it:
//
//   constinit TProcessObject<TLogDispatcher> gDispatcher(rsLogs, [] { return New<TLogDispatcher>(); });
//   TLogDispatcher* LogDispatcher() { return gDispatcher.Get(); }
//
// Contract:
// - Get() makes the object once, under the holder's lock, however many threads ask first; the
//   others wait and get the same object. A maker that raises makes nothing: the error passes to
//   the caller and the next Get() tries again. After the first creation Get() takes no lock.
// - The first Get() registers the holder's finaliser at its stage (or calls the owner's `enlist`
//   hook, for objects an owner frees together in its own order). Finalize() frees the object
//   (BeforeDestruction, then the destructor) outside the lock; from its start Get() answers
//   nullptr for good. Once the runtime's shutdown has begun, Get() makes nothing: it answers the
//   object made before until its stage frees it, and nullptr when there is none.
// - Free() frees the object but leaves the holder open: the next Get() makes a new one (settings
//   changed between tests). Peek() answers the object without making one.
// - Installed objects (a player, a loader the desktop layer brings): a holder made without a maker
//   makes nothing; Get() answers the object last given to Install(), nullptr before. Install()
//   frees the object it replaces (outside the lock; nullptr removes it) and, once the holder is
//   finalised, frees what it is given at once.
// - Re-entrance: a maker that asks its own holder (directly or through another getter) raises
//   EInvalidOperation instead of deadlocking. A maker may ask other holders as long as no maker
//   asks back (an acyclic "made from" order). The object's teardown may ask its own holder and
//   gets nullptr. Finalize() and Free() may be called from any thread, more than once.
// - Callers never free what Get() answers. A raw pointer answered before shutdown is valid until
//   the holder's stage: objects used by threads that outlive their stage are leaked on purpose
//   instead (a function-local `static T* x = new T;` with a comment saying why), never held by a
//   static with a destructor.
#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>

#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Runtime.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SProcessObjectReentered =
    u"A process-wide object was asked for while it was being made";
}  // namespace msg

namespace detail {
// A per-thread address: tells the maker's own thread apart without a thread id (whose
// constructor is not constant).
inline const void* ThisThreadMark() noexcept {
  static thread_local const char mark = 0;
  return &mark;
}
}  // namespace detail

template <class T>
class TProcessObject {
 public:
  using TMaker = Owned<T> (*)();
  using TEnlist = void (*)();

  // Finalised by the runtime at `stage`.
  constexpr TProcessObject(TRuntimeStage stage, TMaker make) noexcept : FStage(stage), FMake(make) {}
  // Finalised by its owner: `enlist` (called once, at the first Get) registers the owner's
  // finaliser, which calls Finalize() in the owner's order.
  constexpr TProcessObject(TEnlist enlist, TMaker make) noexcept : FEnlist(enlist), FMake(make) {}
  // Holds what Install() gives it; finalised by the runtime at `stage`.
  constexpr explicit TProcessObject(TRuntimeStage stage) noexcept : FStage(stage) {}
  TProcessObject(const TProcessObject&) = delete;
  TProcessObject& operator=(const TProcessObject&) = delete;

  T* Get() {
    static_assert(std::is_trivially_destructible_v<TProcessObject>, "a holder needs no exit destructor");
    if (T* object = FObject.load(std::memory_order_acquire)) return object;
    if (FMaker.load(std::memory_order_relaxed) == detail::ThisThreadMark())
      throw EInvalidOperation(msg::SProcessObjectReentered);
    // Outside the lock: after shutdown the runtime runs a new finaliser at once.
    std::call_once(FEnlisted, [this] { Enlist(); });
    std::lock_guard<std::mutex> lock(FLock);
    if (T* object = FObject.load(std::memory_order_acquire)) return object;
    if (FFinalized || RuntimeFinalized() || FMake == nullptr) return nullptr;
    FMaker.store(detail::ThisThreadMark(), std::memory_order_relaxed);
    Owned<T> made;
    try {
      made = FMake();
    } catch (...) {
      FMaker.store(nullptr, std::memory_order_relaxed);
      throw;
    }
    FMaker.store(nullptr, std::memory_order_relaxed);
    // Owned by the holder from here on: Finalize or Free frees it.
    FObject.store(made.release(), std::memory_order_release);
    return FObject.load(std::memory_order_relaxed);
  }

  T* Peek() const { return FObject.load(std::memory_order_acquire); }

  void Install(Owned<T> object) {
    std::call_once(FEnlisted, [this] { Enlist(); });  // outside the lock, as in Get()
    Owned<T> replaced;                                // freed outside the lock
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FFinalized) {
        replaced = std::move(object);
      } else {
        // Owned by the holder from here on: Finalize, Free or the next Install frees it.
        replaced.reset(FObject.exchange(object.release(), std::memory_order_acq_rel));
      }
    }
  }

  void Finalize() noexcept { Release(true); }
  void Free() noexcept { Release(false); }
  bool Finalized() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FFinalized;
  }

 private:
  void Enlist() {
    if (FEnlist != nullptr) {
      FEnlist();
    } else {
      AddFinalizer(FStage, [this] { Finalize(); });
    }
  }

  void Release(bool finalize) noexcept {
    T* object = nullptr;
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (finalize) FFinalized = true;
      object = FObject.exchange(nullptr, std::memory_order_acq_rel);
    }
    FreeObject(object);  // outside the lock: the teardown may ask the holder
  }

  TRuntimeStage FStage = rsServices;
  TEnlist FEnlist = nullptr;
  TMaker FMake = nullptr;  // nullptr: an installed object
  mutable std::mutex FLock;
  std::once_flag FEnlisted;
  std::atomic<T*> FObject{nullptr};
  std::atomic<const void*> FMaker{nullptr};  // the thread running FMake
  bool FFinalized = false;                   // under FLock
};

}  // namespace vantrel
