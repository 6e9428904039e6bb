// Clean-up tied to a scope, in place of a `catch (...) { undo; throw; } undo;` pair.
//
// OnScopeExit(action) answers a guard that runs `action` when the scope ends, on a normal exit and
// when an exception passes through alike; Dismiss() drops it (a commit that made the undo
// pointless). SaveAndRestore(variable, value) sets a variable for the scope and puts its old value
// back when the scope ends, whichever way.
//
// The clean-up runs from a destructor, possibly while an exception unwinds the stack, so it must
// not raise: OnScopeExit takes only a callable declared noexcept (`[&]() noexcept { ... }`), which
// makes the promise visible where it is made; a clean-up that can raise (an EndUpdate that fires
// change handlers, a rollback) keeps its explicit try/catch. A guard is neither copied nor moved;
// declare it where the resource is taken: `auto leave = OnScopeExit([&]() noexcept { Leave(); });`
#pragma once

#include <type_traits>
#include <utility>

namespace vantrel {

template <class F>
class [[nodiscard]] TScopeExit {
  static_assert(std::is_nothrow_invocable_v<F&>, "a scope guard's clean-up is declared noexcept");

 public:
  template <class G>
  explicit TScopeExit(G&& action) noexcept(std::is_nothrow_constructible_v<F, G&&>)
      : FAction(std::forward<G>(action)) {}
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  ~TScopeExit() {
    if (FActive) FAction();
  }

  // The clean-up will not run.
  void Dismiss() noexcept { FActive = false; }

 private:
  F FAction;
  bool FActive = true;
};

template <class F>
[[nodiscard]] TScopeExit<std::decay_t<F>> OnScopeExit(F&& action) {
  return TScopeExit<std::decay_t<F>>(std::forward<F>(action));
}

// Holds a variable's value from construction and writes it back when the scope ends.
template <class T>
class [[nodiscard]] TSaveAndRestore {
  static_assert(std::is_nothrow_move_assignable_v<T>, "restoring the saved value must not raise");

 public:
  explicit TSaveAndRestore(T& variable) : FVariable(variable), FSaved(variable) {}
  template <class U>
  TSaveAndRestore(T& variable, U&& value) : FVariable(variable), FSaved(variable) {
    variable = std::forward<U>(value);
  }
  TSaveAndRestore(const TSaveAndRestore&) = delete;
  TSaveAndRestore& operator=(const TSaveAndRestore&) = delete;
  ~TSaveAndRestore() { FVariable = std::move(FSaved); }

  // The value the scope will put back.
  const T& Saved() const noexcept { return FSaved; }

 private:
  T& FVariable;
  T FSaved;
};

// Sets `variable` to `value` until the scope ends: `auto restore = SaveAndRestore(FCanvas, canvas);`
template <class T, class U>
[[nodiscard]] TSaveAndRestore<T> SaveAndRestore(T& variable, U&& value) {
  return TSaveAndRestore<T>(variable, std::forward<U>(value));
}

}  // namespace vantrel
