// The attendance service under load, on the simulated reader (devices/) and temporary folders:
// - identification through the database manager with 100, 1,000 and 10,000 enrolled templates
//   (1,024 bytes each) and a capture that matches none of them (the worst case: every template
//   is read, decoded and compared); counter "templates/s". BM_Identify goes through the
//   service's own device and the simulated library (whose log line per call and the reader's
//   note per mismatch are part of it); BM_Identify_InProcess does the device's own work (each
//   enrolled template decoded, the new one once, one comparison under the reader lock) without
//   the library, which is what the service adds to a reader's matching;
// - "Sync" of 10,000 people with 20,000 templates, through the manager and end to end through
//   the protocol client (the request buffer made once, as the peer would); arg 0 into an empty
//   database, 1 again over the same people and templates;
// - "ReadAttc" of 100,000 rows end to end through the protocol client; counters "peak MB" (the
//   growth of the process's peak resident set over the run, client and server together; the peak
//   is reset first where the kernel allows) and "kept MB" (resident set after the run less
//   before).
// Every run makes its own database; everything lives under one temporary folder, removed at the
// end. Times are wall-clock (the server's threads do the work of the protocol runs).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "attendance/reader/FingerPrintDevices.h"
#include "attendance/reader/ZKFinger.h"
#include "attendance/service/Service.h"
#include "attendance/service/Vantrel.h"
#include "attendance/service/wynDBManager.h"
#include "base/quLibraries.h"
#include "database/zelSQLite.h"
#include "framework/zelClasses_buffer.h"
#include "platform/DateTime.h"
#include "platform/MainQueue.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "platform/Threads.h"
#include "platform/ZStreams.h"

using namespace vantrel;

namespace {

namespace fs = std::filesystem;

constexpr size_t kTemplateBytes = 1024;  // a reader's template is at most 2,048 bytes
constexpr int kSyncPeople = 10000;
constexpr int kSyncTemplates = 20000;
constexpr int kAttcRows = 100000;

fs::path gRoot;  // the temporary folder of the run
Owned<TZKDLLFingerPrintDevice> gDevice;
Owned<TVantrel> gServer;

String Text(const fs::path& p) { return Utf8ToString(p.string()); }

// The process-wide manager over a new, empty data folder `name` (made from the schema).
TwynDBManager* FreshDatabase(const std::string& name) {
  FreeDBManager();
  const fs::path data = gRoot / name;
  fs::remove_all(data);
  TwynDBSettings settings;
  settings.DataFolder = Text(data);
  settings.ResourceFolder = Text(gRoot / "resource");
  SetDBManagerSettings(settings);
  TwynDBManager* manager = DBManager();
  if (!manager->IsReady()) throw Exception(u"the database is not ready");
  return manager;
}

// A template of the reader's kind: bytes of a fixed seed, as Base64.
String Template(std::mt19937& random) {
  TBytes bytes(kTemplateBytes);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return EncodeBase64(bytes.data(), int64_t(bytes.size()));
}

// `people` people (IDs 1 ..) and `templates` templates spread over them, fingers 1 ..
Owned<TwynData> People(int people, int templates) {
  std::mt19937 random(20);
  Owned<TwynData> data = New<TwynData>();
  for (int id = 1; id <= people; ++id)
    data->Elements()->RegisterItem(id, Format(u"E%d", {id}), Format(u"Employee %d", {id}),
                                   Format(u"%.6d", {id}));
  for (int i = 0; i < templates; ++i)
    data->Fingers()->RegisterItem(i % people + 1, i / people + 1, Template(random));
  return data;
}

TBytes SyncBuffer(TwynData& data) { return ZCompressBytes(StringToUtf16LE(data.SaveToString())); }

// The service's device on the simulated reader, connected once (a run checks that it matches).
TCustomFingerPrintDevice* Device() {
  if (!gDevice) {
    gDevice = New<TZKDLLFingerPrintDevice>();
    gDevice->Connect();
    // The match cache is open once a template matches itself.
    const uint64_t deadline = GetTickCount64() + 20000;
    while (!gDevice->Verify(u"AQID", u"AQID") && GetTickCount64() < deadline) CheckSynchronize(5);
  }
  return gDevice.get();
}

// The attendance server on a free loopback port, started once.
TVantrel* Server() {
  if (!gServer) {
    gServer = New<TVantrel>();
    gServer->SetBind(u"127.0.0.1");
    gServer->SetPort(u"0");
    gServer->Start(true);
  }
  return gServer.get();
}

// One request through the protocol client on a new connection; the reply stays in the writer.
void Ask(TStreamDataWriter& writer, const String& name, const TBytes& buffer = TBytes()) {
  writer.SetName(name);
  if (!buffer.empty()) writer.Buffer().Write(buffer.data(), int64_t(buffer.size()));
  writer.WriteData();
}

Owned<TStreamDataWriter> Client() {
  Owned<ThuxClientSocketStream> stream = New<ThuxClientSocketStream>(u"127.0.0.1", Server()->Port());
  stream->Connect();
  return New<TStreamDataWriter>(Owned<TquBufferStream>(std::move(stream)));
}

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
double StatusKB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::atof(line.c_str() + key.size() + 1);
  return 0;
}

// Gives the heap's free memory back to the system and sets the peak resident set to the current
// one; false when the kernel does not allow the reset. Memory an earlier run kept can still be
// reused without growth: the first run in a process is the measure.
bool ResetPeak() {
  ::malloc_trim(0);
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

// ---- identification -----------------------------------------------------------------------------

// The service's device without the reader library: the same decoding (the enrolled template per
// call, the new one once per text) and one comparison under the reader lock, the bytes compared
// in place of the library's match. Keeps the simulator's own costs (its log line per call, the
// reader's note of every mismatch) out.
class TInProcessDevice : public TCustomFingerPrintDevice {
 protected:
  void DoVerify(const String& stored, const String& fresh, bool& result) override {
    if (FFreshText != fresh) {
      FFreshText.clear();
      FFresh = DecodeBase64(fresh);
      FFreshText = fresh;
    }
    const TBytes a = DecodeBase64(stored);
    std::lock_guard<std::mutex> reader(ZKReaderLock());
    result = a == FFresh;
  }

 private:
  String FFreshText;
  TBytes FFresh;
};

Owned<TInProcessDevice> gInProcessDevice;

// Arg: the number of enrolled templates (one person each); every one is scanned.
void Identify(benchmark::State& state, TCustomFingerPrintDevice* device) {
  const int templates = int(state.range(0));
  TwynDBManager* manager = FreshDatabase("identify");
  Owned<TwynData> data = People(templates, templates);
  if (!manager->Sync(data.get())) return state.SkipWithError("Sync failed");
  data.reset();
  if (!device->Verify(u"AQID", u"AQID")) return state.SkipWithError("the device does not match");
  std::mt19937 random(99);
  const String stranger = Template(random);  // matches no enrolled template
  for (auto _ : state) {
    if (manager->Check(device, stranger, 80)) state.SkipWithError("the stranger matched");
    CheckSynchronize(0);  // the main thread's share of a touch: the reader's queued notes
  }
  state.counters["templates/s"] =
      benchmark::Counter(double(templates) * double(state.iterations()), benchmark::Counter::kIsRate);
  FreeDBManager();
}

// The service's device on the simulated reader library.
void BM_Identify(benchmark::State& state) { Identify(state, Device()); }

void BM_Identify_InProcess(benchmark::State& state) {
  if (!gInProcessDevice) gInProcessDevice = New<TInProcessDevice>();
  Identify(state, gInProcessDevice.get());
}

// ---- Sync ---------------------------------------------------------------------------------------

// Arg 0: into an empty database; 1: again over the same people and templates.
void BM_Sync_Manager(benchmark::State& state) {
  const bool again = state.range(0) != 0;
  Owned<TwynData> data = People(kSyncPeople, kSyncTemplates);
  for (auto _ : state) {
    state.PauseTiming();
    TwynDBManager* manager = FreshDatabase("sync");
    if (again && !manager->Sync(data.get())) state.SkipWithError("Sync failed");
    state.ResumeTiming();
    if (!manager->Sync(data.get())) state.SkipWithError("Sync failed");
  }
  FreeDBManager();
}

// The same through the protocol client: the server decompresses and loads the KRN text, then
// applies it.
void BM_Sync_Protocol(benchmark::State& state) {
  const bool again = state.range(0) != 0;
  Owned<TwynData> data = People(kSyncPeople, kSyncTemplates);
  const TBytes buffer = SyncBuffer(*data);
  Server();
  for (auto _ : state) {
    state.PauseTiming();
    TwynDBManager* manager = FreshDatabase("sync");
    if (again && !manager->Sync(data.get())) state.SkipWithError("Sync failed");
    Owned<TStreamDataWriter> writer = Client();
    state.ResumeTiming();
    Ask(*writer, u"Sync", buffer);
    if (!writer->Response().IsOK()) state.SkipWithError("Sync answered no OK");
  }
  state.counters["request MB"] = double(buffer.size()) / 1e6;
  FreeDBManager();
}

// ---- ReadAttc -----------------------------------------------------------------------------------

void FillAttcItems(TwynDBManager* manager) {
  Owned<TwynData> people = People(kSyncPeople, 0);
  if (!manager->Sync(people.get())) throw Exception(u"Sync failed");
  Owned<TzelSQLiteConnection> connection = New<TzelSQLiteConnection>();
  connection->SetAutoCreate(false);
  connection->SetCorrectDateTime(false);
  connection->SetResource(manager->FileName());
  connection->Connect();
  {
    Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
    transaction->Start();
    Owned<TqucSQLCommand> insert = transaction->CreateCommand(
        u"insert into AttcItems(AtctmDate, AtctmElement, AtctmFinger) values(?AtctmDate, ?AtctmElement, "
        u"?AtctmFinger)");
    const TDateTime start = Now() - 365;
    for (int i = 0; i < kAttcRows; ++i) {
      insert->GetParam(u"AtctmDate")->SetAsDateTime(start + i * (1.0 / 300));
      insert->GetParam(u"AtctmElement")->SetAsInteger(i % kSyncPeople + 1);
      insert->GetParam(u"AtctmFinger")->SetAsInteger(i % 10 + 1);
      insert->Execute();
    }
    insert.reset();
    transaction->Commit();
  }
  connection->Disconnect();
}

void BM_ReadAttc_Protocol(benchmark::State& state) {
  TwynDBManager* manager = FreshDatabase("readattc");
  FillAttcItems(manager);
  Server();
  const bool peakReset = ResetPeak();
  const double rssBefore = StatusKB("VmRSS");
  const double peakBefore = peakReset ? rssBefore : StatusKB("VmHWM");
  int64_t replyBytes = 0;
  for (auto _ : state) {
    Owned<TStreamDataWriter> writer = Client();
    Ask(*writer, u"ReadAttc");
    if (!writer->Response().IsOK()) state.SkipWithError("ReadAttc answered no OK");
    replyBytes = writer->Response().Buffer().Count();
  }
  const double peakAfter = StatusKB("VmHWM");
  const double rssAfter = StatusKB("VmRSS");
  state.counters["peak MB"] = (peakAfter - peakBefore) / 1024;
  state.counters["kept MB"] = (rssAfter - rssBefore) / 1024;
  state.counters["reply MB"] = double(replyBytes) / 1e6;
  if (!peakReset) state.SetLabel("peak not reset: growth over the earlier runs' peak");

  // The last reply holds every row.
  Owned<TStreamDataWriter> writer = Client();
  Ask(*writer, u"ReadAttc");
  const TBytes inflated =
      ZDecompressBytes(writer->Response().Buffer().SOB(), size_t(writer->Response().Buffer().Count()));
  Owned<TwynData> rows = New<TwynData>();
  rows->LoadFromString(Utf16LEToString(inflated));
  if (rows->AttcItems()->Count() != kAttcRows) state.SkipWithError("ReadAttc gave the wrong number of rows");
  FreeDBManager();
}

}  // namespace

BENCHMARK(BM_Identify)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Identify_InProcess)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Sync_Manager)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sync_Protocol)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadAttc_Protocol)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-bench-attendance-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  gRoot = pattern;
  fs::create_directories(gRoot / "resource");
  fs::create_directories(gRoot / "reader" / "queue");
  fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "resource" / "wyn.zlq", gRoot / "resource" / "wyn.zlq");
  ::setenv("VANTREL_ZKFP_SIM", (gRoot / "reader").c_str(), 1);
  ::setenv("LOGS_DIRECTORY", (gRoot / "logs").c_str(), 1);
  {
    TRuntime runtime;
    RegisterAll();
    TquLibrary::SetPathOverride(u"libzkfp.dll", VANTREL_ZKFP_PATH);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gServer) gServer->Stop();
    gServer.reset();
    gDevice.reset();
    gInProcessDevice.reset();
    FreeDBManager();
    StopCapture();
    CheckSynchronize(0);
  }
  std::error_code error;
  fs::remove_all(gRoot, error);
  return 0;
}
