// Painting a grid (header row, rows of 24 pixels, every cell's inside painted and then cut out of
// the clip, its margin filled and its lines drawn): a whole frame at 640x480, 1280x1024 and
// 1920x1080 through the layer's canvas (BM_GridFrame_Canvas) against the same calls made on
// QPainter and QRegion directly (BM_GridFrame_Qt, the floor), on an image of that size; 10,000
// cells (100 columns of 19 pixels, 100 rows) the same way. Then a window of 1920x1080 showing
// that grid (offscreen Qt) scrolled by one row: the counter "cells" is what each repaint painted
// (a scroll repaints the uncovered band only; a whole repaint for comparison).
//
// On a shared machine compare the fastest runs:
//   build/bench/bench_paint --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                           --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/ScrollBars.h"
#include "ui/qt/QtApplication.h"
#include "ui/qt/QtPaintBench.h"
#include "ui/testing/Input.h"
#include "ui/testing/TestEnvironment.h"

using namespace vantrel;

namespace {

TGridFrame Frame(const benchmark::State& state) {
  TGridFrame f;
  f.Width = static_cast<int32_t>(state.range(0));
  f.Height = static_cast<int32_t>(state.range(1));
  if (state.range(2)) f.ColumnWidth = static_cast<int32_t>(state.range(2));
  return f;
}

void BM_GridFrame_Canvas(benchmark::State& state) {
  const TGridFrame f = Frame(state);
  TBitmap bitmap(f.Width, f.Height);
  int32_t cells = 0;
  for (auto _ : state) {
    // A new canvas per frame, as a paint event makes one.
    bitmap.ReleaseCanvas();
    cells = PaintGridFrame(bitmap.Canvas(), f);
    bitmap.ReleaseCanvas();
  }
  state.counters["cells"] = cells;
}

void BM_GridFrame_Qt(benchmark::State& state) {
  const TGridFrame f = Frame(state);
  TBitmap bitmap(f.Width, f.Height);
  int32_t cells = 0;
  for (auto _ : state) cells = PaintGridFrameWithQt(bitmap, f);
  state.counters["cells"] = cells;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480, 0})->Args({1280, 1024, 0})->Args({1920, 1080, 0});
  b->Args({1900, 2400, 19});  // 10,000 cells
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GridFrame_Canvas)->Apply(Sizes);
BENCHMARK(BM_GridFrame_Qt)->Apply(Sizes);

// A control showing the grid; it counts the cells its paints reach.
class TGridWindow : public TCustomControl {
 public:
  TGridFrame Grid;
  int32_t Painted = 0;

 protected:
  void Paint() override { Painted += PaintGridFrame(Canvas(), Grid); }
};

struct TShownGrid {
  Owned<TCustomForm> form = New<TCustomForm>();
  TGridWindow* grid = nullptr;
  TShownGrid() {
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 1920, 1080);
    grid = NewComponent<TGridWindow>(*form);
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 1920, 1080);
    grid->Grid.Width = 1920;
    grid->Grid.Height = 1080;
    form->Show();
    ProcessPending();
  }
};

void BM_GridScrollOneRow(benchmark::State& state) {
  TShownGrid shown;
  for (auto _ : state) {
    shown.grid->Painted = 0;
    ScrollWindowEx(*shown.grid, 0, -24, nullptr, nullptr, SW_INVALIDATE);
    ProcessPending();
  }
  state.counters["cells"] = shown.grid->Painted;
}

void BM_GridRepaintWhole(benchmark::State& state) {
  TShownGrid shown;
  for (auto _ : state) {
    shown.grid->Painted = 0;
    shown.grid->Invalidate();
    ProcessPending();
  }
  state.counters["cells"] = shown.grid->Painted;
}

BENCHMARK(BM_GridScrollOneRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRepaintWhole)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  TTestEnvironment environment("offscreen");
  static int qtArgc = 1;
  static char name[] = "bench_paint";
  static char* qtArgv[] = {name, nullptr};
  StartQt(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopQt();
  return 0;
}
