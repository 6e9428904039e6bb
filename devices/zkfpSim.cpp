// The simulated fingerprint reader behind libzkfp.so. See devices/README.md for how it is driven.
//
// Every entry point counts itself "inside" from entry to exit; a call that enters while another
// one is inside is marked "overlap" in calls.log, which is how tests check that the callers
// serialise their library calls. No C++ exception crosses the C boundary.
#include "devices/zkfpSim.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The environment variable naming the reader folder; it is read again at each ZKFPM_Init.
constexpr const char* kFolderVariable = "VANTREL_ZKFP_SIM";
constexpr const char* kConfigFile = "zkfp.conf";
// Subfolders of the reader folder: captures wait in queue and are moved into taken once read.
constexpr const char* kQueueFolder = "queue";
constexpr const char* kTakenFolder = "taken";
constexpr const char* kCallsLog = "calls.log";
constexpr const char* kSignalsLog = "signals.log";
// A capture "<name>" may have a grey image "<name>.img" beside it; files with this suffix are
// never captures themselves.
constexpr const char* kImageSuffix = ".img";
// Fills the image pixels that the .img file does not cover.
constexpr unsigned char kBlankPixel = 0xFF;

// The defaults stand when zkfp.conf is absent or leaves a key out; each key of the file sets one
// field.
struct Config {
  // The reader count ZKFPM_GetDeviceCount reports after a successful init.
  int devices = 1;
  // Each flag makes its call fail: init, open, cache creation, reading the width or the height.
  bool initFails = false;
  bool openFails = false;
  bool cacheFails = false;
  bool widthReadFails = false;
  bool heightReadFails = false;
  // Image size in pixels; ZKFPM_AcquireFingerprint needs an image buffer of at least width ×
  // height bytes.
  int width = 256;
  int height = 360;
  // Microseconds each call sleeps after counting itself inside, widening the window in which
  // overlaps show.
  unsigned holdUs = 0;
};

struct State {
  // lock guards the reader fields and logLock the log fields; lock is taken before logLock (init
  // holds it while SetLogFolder runs, and calls log while holding it), never the other way round.
  std::mutex lock;
  std::string folder;  // "" when no reader folder is set
  Config config;
  bool initialized = false;
  // Only one device can be open at a time.
  uintptr_t device = 0;  // the open device's handle, 0 when closed
  // Open cache handles; ZKFPM_MatchFinger needs one of them.
  std::set<uintptr_t> caches;
  // Devices and caches share this counter, which grows by 0x10 before each use, so the first
  // handle is 0x5A0010 and no two handles are equal.
  uintptr_t nextHandle = 0x5A0000;

  std::mutex logLock;
  std::string logFolder;  // where calls.log and signals.log go; "" for nowhere
  // The logs stay open between lines (opening a file per call cost more than the call); -1 when
  // closed. Opened for appending and close-on-exec.
  int callsFd = -1;
  int signalsFd = -1;

  // Both descriptors end at -1, so the next AppendLine opens its file again.
  void CloseLogs() {
    for (int* fd : {&callsFd, &signalsFd}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
  ~State() { CloseLogs(); }
};

// Made when the library is loaded and freed when it is unloaded (at exit, after every static
// destructor of the program, so a thread stopped during exit can still call in).
State* gSim = nullptr;
// The calling thread's id, asked of the kernel once per thread; a forked child's thread asks again.
thread_local long tThreadId = 0;

// 0 means the kernel has not been asked yet on this thread.
long ThreadId() {
  if (tThreadId == 0) tThreadId = ::syscall(SYS_gettid);
  return tThreadId;
}

// The fork handler runs in the child, which would otherwise keep the parent thread's cached id.
__attribute__((constructor)) void CreateSim() {
  gSim = new State;
  ::pthread_atfork(nullptr, nullptr, [] { tThreadId = 0; });
}
__attribute__((destructor)) void FreeSim() {
  delete gSim;
  gSim = nullptr;
}

State& Sim() { return *gSim; }

// gInside counts calls in progress on all threads; gHoldUs is atomic because every Call reads it
// without a lock.
std::atomic<int> gInside{0};
std::atomic<unsigned> gHoldUs{0};

// A steady clock: the times order lines and measure gaps; they are not wall-clock times.
int64_t NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Set at every ZKFPM_Init: the logs are opened again on their next line, in the folder now named.
void SetLogFolder(const std::string& folder) {
  // An empty folder switches logging off.
  std::lock_guard<std::mutex> guard(Sim().logLock);
  Sim().CloseLogs();
  Sim().logFolder = folder;
}

// Appends one line with one write (O_APPEND: lines of threads and processes never interleave),
// so a reader of the file sees each line as soon as the call returns. A log removed since it was
// opened (a test starting afresh) is made again.
void AppendLine(const char* file, const std::string& line) {
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.logLock);
  if (sim.logFolder.empty()) return;
  // Any name other than signals.log goes to the calls descriptor.
  int& fd = std::strcmp(file, kSignalsLog) == 0 ? sim.signalsFd : sim.callsFd;
  struct stat info;
  // A link count of 0 means the open file was unlinked; lines written on would go to a file no one
  // sees, so it is closed and opened again by path.
  if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_nlink == 0)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    const std::string path = sim.logFolder + "/" + file;
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // A log that cannot be opened loses the line silently.
    if (fd < 0) return;
  }
  std::string text;
  // The line and its newline are built into one buffer so they go out in one write.
  text.reserve(line.size() + 1);
  text += line;
  text += '\n';
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write cut off by a signal is retried; an error or a zero-byte write gives up on the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// One library call: counted inside from construction to destruction, logged by Done.
class Call {
 public:
  // fetch_add returns the count before this call, so any value above 0 means another call was
  // inside. The hold sleep comes after counting, so a call arriving during it is marked.
  explicit Call(const char* name) : FName(name), FOverlap(gInside.fetch_add(1) > 0) {
    if (const unsigned us = gHoldUs.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
  ~Call() { gInside.fetch_sub(1); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // logged is kept apart from result so calls returning a handle can log 1 or 0 in place of a
  // pointer.
  template <class R>
  R Done(R result, long logged) {
    AppendLine(kCallsLog, std::to_string(NowMicros()) + " " + std::to_string(ThreadId()) + " " + FName + " " +
                              std::to_string(logged) + (FOverlap ? " overlap" : ""));
    return result;
  }
  // An int result is logged as itself.
  int Done(int result) { return Done(result, result); }

 private:
  const char* FName;
  const bool FOverlap;
};

// Runs a body; anything it throws becomes ZKSIM_ERR_FAIL.
template <class Body>
int Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return ZKSIM_ERR_FAIL;
  }
}

uintptr_t AsId(ZKSIM_HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }
ZKSIM_HANDLE AsHandle(uintptr_t id) { return reinterpret_cast<ZKSIM_HANDLE>(id); }

std::string Trim(std::string_view text) {
  // CR is stripped too, so config files with CRLF line ends read the same.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<long> ParseNumber(const std::string& text, long low, long high) {
  // Digits only, no sign, at most nine of them, so value stays below 10^9 and cannot overflow a
  // long. Example: "016" gives 16; "-1" and "" give nothing.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<bool> ParseFails(const std::string& text) {
  if (text == "fail") return true;
  if (text == "ok") return false;
  return std::nullopt;
}

// Reads the config file into `config`; an error text for the first line not understood.
std::optional<std::string> ReadConfig(const std::string& folder, Config& config) {
  std::ifstream in(folder + "/" + kConfigFile);
  if (!in) return std::nullopt;  // no config file: the defaults
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const size_t eq = trimmed.find('=');
    // A line without "=" takes the whole line as key and an empty value, which no key accepts, so
    // it is reported.
    const std::string key = eq == std::string::npos ? trimmed : Trim(std::string_view(trimmed).substr(0, eq));
    const std::string value =
        eq == std::string::npos ? std::string() : Trim(std::string_view(trimmed).substr(eq + 1));
    bool understood = false;
    if (key == "devices") {
      // Example: "devices = 2" sets devices to 2; "devices = 17" is outside 0..16 and ends the
      // read with a "not understood" text naming the line.
      if (auto n = ParseNumber(value, 0, 16)) config.devices = static_cast<int>(*n), understood = true;
    } else if (key == "width" || key == "height") {
      if (auto n = ParseNumber(value, 1, 8192)) {
        (key == "width" ? config.width : config.height) = static_cast<int>(*n);
        understood = true;
      }
    } else if (key == "hold_us") {
      if (auto n = ParseNumber(value, 0, 1000000))
        config.holdUs = static_cast<unsigned>(*n), understood = true;
    } else {
      // Flag keys take only "fail" or "ok".
      bool* flag = key == "init"          ? &config.initFails
                   : key == "open"        ? &config.openFails
                   : key == "dbcache"     ? &config.cacheFails
                   : key == "width_read"  ? &config.widthReadFails
                   : key == "height_read" ? &config.heightReadFails
                                          : nullptr;
      if (flag) {
        if (auto fails = ParseFails(value)) *flag = *fails, understood = true;
      }
    }
    if (!understood)
      return std::string(kConfigFile) + " line " + std::to_string(number) + " not understood: " + trimmed;
  }
  return std::nullopt;
}

std::vector<unsigned char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The throw becomes ZKSIM_ERR_FAIL through Guarded in the calling entry point.
  if (!in) throw std::runtime_error("cannot read capture");
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The name of the next capture in the queue folder, "" when there is none.
std::string NextCapture(const fs::path& queue) {
  // The smallest name in byte order comes first, so captures are taken in name order. Hidden
  // files, .img files and anything not a regular file are skipped; a missing queue folder gives ""
  // and a read error stops with the best name found so far.
  std::error_code ec;
  std::string first;
  for (fs::directory_iterator it(queue, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || EndsWith(name, kImageSuffix)) continue;
    if (!it->is_regular_file(ec)) continue;
    if (first.empty() || name < first) first = name;
  }
  return first;
}

// "pin:<score>:" followed by exactly `other`: the pinned score.
std::optional<int> PinnedScore(std::string_view pinned, std::string_view other) {
  // Example: "pin:80:abc" against "abc" gives 80; against "abcd", or with a score above 1000, it
  // gives nothing.
  constexpr std::string_view kPin = "pin:";
  if (pinned.substr(0, kPin.size()) != kPin) return std::nullopt;
  pinned.remove_prefix(kPin.size());
  const size_t colon = pinned.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto score = ParseNumber(std::string(pinned.substr(0, colon)), 0, 1000);
  if (!score || pinned.substr(colon + 1) != other) return std::nullopt;
  return static_cast<int>(*score);
}

// Little-endian, the byte order of the four-byte parameter values.
uint32_t ReadLE32(const unsigned char* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void WriteLE32(unsigned char* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

int NotSupported(const char* name) {
  // Logged like any other call, so unsupported calls still show in calls.log and in overlap
  // checks.
  Call call(name);
  return call.Done(ZKSIM_ERR_NOT_SUPPORTED);
}

}  // namespace

extern "C" {

int ZKFPM_Init(void) {
  Call call("ZKFPM_Init");
  return call.Done(Guarded([] {
    const char* variable = std::getenv(kFolderVariable);
    std::string folder = variable ? variable : "";
    std::error_code ec;
    // A folder that is not an existing directory counts as none.
    if (!folder.empty() && !fs::is_directory(folder, ec)) folder.clear();
    Config config;
    std::optional<std::string> error;
    // Without a folder the init goes on with zero devices and logging off.
    if (folder.empty())
      config.devices = 0;  // no folder: no reader attached
    else
      error = ReadConfig(folder, config);
    State& sim = Sim();
    // Device and cache handles from earlier inits are left as they are.
    std::lock_guard<std::mutex> guard(sim.lock);
    sim.folder = folder;
    sim.config = config;
    SetLogFolder(folder);
    // The hold applies from the next call, since this one has already slept with the old value; a
    // config error clears it.
    gHoldUs.store(error ? 0 : config.holdUs);
    if (error) {
      // The error goes to calls.log in the newly set folder, before the call's own line.
      AppendLine(kCallsLog, *error);
      sim.initialized = false;
      return ZKSIM_ERR_CONFIG;
    }
    // initFails makes init fail without a config error.
    sim.initialized = !config.initFails;
    return sim.initialized ? ZKSIM_OK : ZKSIM_ERR_FAIL;
  }));
}

int ZKFPM_GetDeviceCount(void) {
  Call call("ZKFPM_GetDeviceCount");
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.lock);
  // 0 before a successful init, whatever the config says.
  return call.Done(sim.initialized ? sim.config.devices : 0);
}

ZKSIM_HANDLE ZKFPM_OpenDevice(int index) {
  Call call("ZKFPM_OpenDevice");
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.lock);
  // A null handle, logged as 0, for no init, a bad index, the open flag set, or a device already
  // open.
  if (!sim.initialized || index < 0 || index >= sim.config.devices || sim.config.openFails ||
      sim.device != 0) {
    return call.Done<ZKSIM_HANDLE>(nullptr, 0);
  }
  sim.device = sim.nextHandle += 0x10;
  return call.Done(AsHandle(sim.device), 1);
}

int ZKFPM_CloseDevice(ZKSIM_HANDLE device) {
  Call call("ZKFPM_CloseDevice");
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.lock);
  // Only the handle of the open device is accepted.
  if (device == nullptr || AsId(device) != sim.device) return call.Done(ZKSIM_ERR_HANDLE);
  sim.device = 0;
  return call.Done(ZKSIM_OK);
}

ZKSIM_HANDLE ZKFPM_DBInit(void) {
  Call call("ZKFPM_DBInit");
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.lock);
  // Null, logged as 0, without init or with cacheFails set; each success gives a new handle.
  if (!sim.initialized || sim.config.cacheFails) return call.Done<ZKSIM_HANDLE>(nullptr, 0);
  const uintptr_t cache = sim.nextHandle += 0x10;
  sim.caches.insert(cache);
  return call.Done(AsHandle(cache), 1);
}

int ZKFPM_CloseDBCache(ZKSIM_HANDLE cache) {
  Call call("ZKFPM_CloseDBCache");
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.lock);
  // erase returns 1 only for an open cache, so closing one twice gives ZKSIM_ERR_HANDLE.
  return call.Done(sim.caches.erase(AsId(cache)) ? ZKSIM_OK : ZKSIM_ERR_HANDLE);
}

int ZKFPM_GetParameters(ZKSIM_HANDLE device, int code, unsigned char* value, unsigned int* size) {
  Call call("ZKFPM_GetParameters");
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.lock);
  if (device == nullptr || AsId(device) != sim.device) return call.Done(ZKSIM_ERR_HANDLE);
  // The buffer must hold at least 4 bytes; size is set to 4 only on success.
  if (value == nullptr || size == nullptr || *size < 4) return call.Done(ZKSIM_ERR_PARAM);
  int result = ZKSIM_ERR_PARAM;
  // Only width and height can be read; any other code gives ZKSIM_ERR_PARAM.
  if (code == ZKSIM_PARAM_WIDTH || code == ZKSIM_PARAM_HEIGHT) {
    const bool width = code == ZKSIM_PARAM_WIDTH;
    if (width ? sim.config.widthReadFails : sim.config.heightReadFails) {
      result = ZKSIM_ERR_FAIL;
    } else {
      // E.g. width 256 is written as the bytes 00 01 00 00.
      WriteLE32(value, static_cast<uint32_t>(width ? sim.config.width : sim.config.height));
      *size = 4;
      result = ZKSIM_OK;
    }
  }
  return call.Done(result);
}

int ZKFPM_SetParameters(ZKSIM_HANDLE device, int code, unsigned char* value, unsigned int size) {
  Call call("ZKFPM_SetParameters");
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.lock);
  if (device == nullptr || AsId(device) != sim.device) return call.Done(ZKSIM_ERR_HANDLE);
  // Accepts the codes from ZKSIM_PARAM_WHITE_LIGHT to ZKSIM_PARAM_BEEPER inclusive, with exactly
  // four bytes.
  if (value == nullptr || size != 4 || code < ZKSIM_PARAM_WHITE_LIGHT || code > ZKSIM_PARAM_BEEPER) {
    return call.Done(ZKSIM_ERR_PARAM);
  }
  // Nothing else changes: the signal is only logged as "<micros> <code> <value>" to signals.log
  // for tests to read.
  AppendLine(kSignalsLog, std::to_string(NowMicros()) + " " + std::to_string(code) + " " +
                              std::to_string(ReadLE32(value)));
  return call.Done(ZKSIM_OK);
}

int ZKFPM_AcquireFingerprint(ZKSIM_HANDLE device, unsigned char* image, unsigned int imageSize,
                             unsigned char* templ, unsigned int* templSize) {
  Call call("ZKFPM_AcquireFingerprint");
  return call.Done(Guarded([&] {
    State& sim = Sim();
    std::lock_guard<std::mutex> guard(sim.lock);
    if (device == nullptr || AsId(device) != sim.device) return ZKSIM_ERR_HANDLE;
    if (image == nullptr || templ == nullptr || templSize == nullptr) return ZKSIM_ERR_PARAM;
    // With the default 256 × 360 the image buffer needs 92160 bytes.
    const size_t pixels = size_t(sim.config.width) * size_t(sim.config.height);
    if (imageSize < pixels) return ZKSIM_ERR_TOO_SMALL;
    const fs::path queue = fs::path(sim.folder) / kQueueFolder;
    const std::string name = NextCapture(queue);
    // An empty queue is reported as no finger, so callers poll.
    if (name.empty()) return ZKSIM_ERR_NO_FINGER;

    const fs::path templatePath = queue / name;
    const fs::path imagePath = queue / (name + kImageSuffix);
    // Both files are read before anything moves, so a read error leaves the capture queued.
    const std::vector<unsigned char> bytes = ReadFile(templatePath);
    std::error_code ec;
    std::vector<unsigned char> grey;
    if (fs::exists(imagePath, ec)) grey = ReadFile(imagePath);

    // Taken: moved aside, whatever comes of it, so the next poll sees the next capture.
    const fs::path taken = fs::path(sim.folder) / kTakenFolder;
    fs::create_directories(taken, ec);
    fs::rename(templatePath, taken / name, ec);
    // If the capture cannot be moved the call fails and the capture stays queued.
    if (ec) return ZKSIM_ERR_FAIL;
    // A failed move of the image is not checked.
    if (!grey.empty()) fs::rename(imagePath, taken / (name + kImageSuffix), ec);

    // The capture is already taken here, so a template buffer that is too small loses it.
    if (bytes.size() > *templSize) return ZKSIM_ERR_TOO_SMALL;
    // A shorter image is padded with kBlankPixel and a longer one cut at width × height; with no
    // .img the whole image is blank.
    const size_t copied = std::min(grey.size(), pixels);
    std::copy_n(grey.begin(), copied, image);
    std::fill(image + copied, image + pixels, kBlankPixel);
    std::copy(bytes.begin(), bytes.end(), templ);
    *templSize = static_cast<unsigned int>(bytes.size());
    return ZKSIM_OK;
  }));
}

int ZKFPM_MatchFinger(ZKSIM_HANDLE cache, unsigned char* first, unsigned int firstLength,
                      unsigned char* second, unsigned int secondLength) {
  Call call("ZKFPM_MatchFinger");
  State& sim = Sim();
  std::lock_guard<std::mutex> guard(sim.lock);
  // Only a handle from ZKFPM_DBInit that is still open is accepted.
  if (sim.caches.count(AsId(cache)) == 0) return call.Done(ZKSIM_ERR_HANDLE);
  if (first == nullptr || second == nullptr || firstLength == 0 || secondLength == 0) {
    return call.Done(ZKSIM_ERR_PARAM);
  }
  const std::string_view a(reinterpret_cast<const char*>(first), firstLength);
  const std::string_view b(reinterpret_cast<const char*>(second), secondLength);
  // Equal bytes score 100; a template of "pin:<score>:" followed by exactly the other's bytes
  // scores as pinned, in either order; anything else scores 0.
  int score = 0;
  if (a == b)
    score = 100;
  else if (auto pinned = PinnedScore(a, b))
    score = *pinned;
  else if (auto pinnedBack = PinnedScore(b, a))
    score = *pinnedBack;
  // The score is both the return value and the logged value.
  return call.Done(score);
}

ZKSIM_HANDLE ZKFPM_CreateDBCache(void) {
  Call call("ZKFPM_CreateDBCache");
  // Always a null handle, logged as 0; caches come from ZKFPM_DBInit.
  return call.Done<ZKSIM_HANDLE>(nullptr, 0);
}

// Each name becomes an int function without parameters that logs its call and returns
// ZKSIM_ERR_NOT_SUPPORTED.
#define ZKSIM_NOT_SUPPORTED(name) \
  int name(void) { return NotSupported(#name); }

ZKSIM_NOT_SUPPORTED(ZKFPM_Terminate)
ZKSIM_NOT_SUPPORTED(ZKFPM_AcquireFingerprintImage)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBFree)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBSetParameter)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBGetParameter)
ZKSIM_NOT_SUPPORTED(ZKFPM_GenRegTemplate)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBMerge)
ZKSIM_NOT_SUPPORTED(ZKFPM_AddRegTemplateToDBCache)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBAdd)
ZKSIM_NOT_SUPPORTED(ZKFPM_DelRegTemplateFromDBCache)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBDel)
ZKSIM_NOT_SUPPORTED(ZKFPM_ClearDBCache)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBClear)
ZKSIM_NOT_SUPPORTED(ZKFPM_GetDBCacheCount)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBCount)
ZKSIM_NOT_SUPPORTED(ZKFPM_Identify)
ZKSIM_NOT_SUPPORTED(ZKFPM_DBIdentify)
#ifndef ZKSIM_INCOMPLETE
ZKSIM_NOT_SUPPORTED(ZKFPM_DBMatch)
#endif
ZKSIM_NOT_SUPPORTED(ZKFPM_ExtractFromImage)
ZKSIM_NOT_SUPPORTED(ZKFPM_Base64ToBlob)
ZKSIM_NOT_SUPPORTED(ZKFPM_BlobToBase64)
ZKSIM_NOT_SUPPORTED(ZKFPM_VerifyByID)
ZKSIM_NOT_SUPPORTED(ZKFPM_GetLastExtractImage)
ZKSIM_NOT_SUPPORTED(ZKFPM_GetCaptureParams)
ZKSIM_NOT_SUPPORTED(ZKFPM_GetCaptureParamsEx)

}  // extern "C"
