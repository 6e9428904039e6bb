#include "platform/Objects.h"

#include "platform/Sanitizers.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "platform/RefCounted.h"
#include "platform/Rtti.h"

// Debug builds check the destruction protocol; the sanitizer trees define the switch themselves.
#if !defined(VANTREL_CHECK_TEARDOWN) && !defined(NDEBUG)
#define VANTREL_CHECK_TEARDOWN 1
#endif

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define VANTREL_HAVE_SANITIZER_STACK 1
#endif
#endif

namespace vantrel {

namespace {
#if VANTREL_CHECK_TEARDOWN
[[noreturn]] void ReportTeardownSkipped() noexcept {
  static constexpr char kText[] =
      "Object destroyed without BeforeDestruction: free it through Owned<T> (New) or hold it in "
      "Scoped<T>\n";
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
#if defined(VANTREL_HAVE_SANITIZER_STACK) && (defined(VANTREL_ASAN) || defined(VANTREL_TSAN))
  __sanitizer_print_stack_trace();
#else
  void* frames[64];
  ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
#endif
  std::abort();
}
#endif
}  // namespace

TObject::~TObject() {
  if (FWeakAnchored) detail::DropWeakAnchor(*this);
#if VANTREL_CHECK_TEARDOWN
  // An object whose constructor raised is destroyed while the error unwinds: not a skipped teardown.
  if (!FDestroying && std::uncaught_exceptions() == 0) ReportTeardownSkipped();
#endif
}

// ---- weak anchors --------------------------------------------------------------------------------

namespace {
struct TWeakAnchors {
  std::mutex Lock;
  std::unordered_map<const TObject*, std::shared_ptr<detail::TWeakAnchor>> ByObject;
};
TWeakAnchors& WeakAnchors() {
  static TWeakAnchors* anchors = new TWeakAnchors();  // never destroyed: objects may go at exit
  return *anchors;
}
}  // namespace

std::shared_ptr<detail::TWeakAnchor> detail::WeakAnchorOf(TObject& object) {
  TWeakAnchors& anchors = WeakAnchors();
  std::lock_guard<std::mutex> guard(anchors.Lock);
  std::shared_ptr<TWeakAnchor>& anchor = anchors.ByObject[&object];
  if (!anchor) {
    anchor = std::make_shared<TWeakAnchor>();
    anchor->Alive = !object.FDestroying;
  }
  object.FWeakAnchored = true;
  return anchor;
}

void detail::DropWeakAnchor(TObject& object) noexcept {
  TWeakAnchors& anchors = WeakAnchors();
  std::lock_guard<std::mutex> guard(anchors.Lock);
  auto it = anchors.ByObject.find(&object);
  if (it != anchors.ByObject.end()) {
    it->second->Alive = false;
    anchors.ByObject.erase(it);
  }
  object.FWeakAnchored = false;
}

bool TeardownChecked() noexcept {
#if VANTREL_CHECK_TEARDOWN
  return true;
#else
  return false;
#endif
}

const TClassInfo* TObject::ClassInfo() const { return ClassInfoOf(ClassType()); }

String TObject::ClassName() const {
  if (const TClassInfo* info = ClassInfo()) return info->ClassName();
  const char* mangled = ClassType().name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && plain) ? plain : mangled;
  std::free(plain);
  // Drop every namespace qualifier, also inside template arguments:
  // "vantrel::TquObjectList<(anonymous namespace)::TItem>" gives "TquObjectList<TItem>".
  static constexpr std::string_view kAnonymous = "(anonymous namespace)";
  std::string plainName;
  for (const char c : name) {
    plainName += c;
    if (!plainName.ends_with("::")) continue;
    plainName.resize(plainName.size() - 2);
    if (plainName.ends_with(kAnonymous)) {
      plainName.resize(plainName.size() - kAnonymous.size());
      continue;
    }
    while (!plainName.empty() &&
           (std::isalnum(static_cast<unsigned char>(plainName.back())) || plainName.back() == '_')) {
      plainName.pop_back();
    }
  }
  return Latin1ToString(plainName);
}

// ---- counted objects -----------------------------------------------------------------------------

TInterfacedObject::~TInterfacedObject() {
  if (FRefCount.load(std::memory_order_acquire) != 0) {
    // References are still alive and would dangle: nothing sound can follow.
    std::fputs("Invalid pointer operation: counted object destroyed while referenced\n", stderr);
    std::abort();
  }
}

int32_t TInterfacedObject::AddRef() noexcept { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t TInterfacedObject::Release() noexcept {
  const int32_t count = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // A reference taken and dropped again by the teardown must not free the object a second time:
    // the teardown runs under a count of one, given back before the delete (a reference it kept
    // would dangle, which the destructor reports).
    FRefCount.store(1, std::memory_order_relaxed);
    detail::BeginDestruction(*this);
    FRefCount.fetch_sub(1, std::memory_order_acq_rel);
    delete this;
  }
  return count;
}

void TInterfacedObject::CheckUnreferenced() const {
  if (RefCount() != 0) throw EInvalidPointer(msg::SInvalidPointer);
}

IInterface::~IInterface() = default;

}  // namespace vantrel
