// The text layout engine on the Qt canvas: a cell of Arabic and Latin words wrapped to three lines
// (BM_DrawTextRect_Wrapped, left aligned, clipped) against the same three lines written with one
// TextOut each at the same places (BM_ThreeTextOuts, the floor). The engine measures the pieces
// and lines before writing, so the ratio is the cost of the layout over the writing.
//
// On a shared machine compare the fastest runs:
//   build/bench/bench_text_layout --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                                 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>

#include "controls/base/zelTextUtils.h"
#include "ui/qt/QtApplication.h"
#include "ui/testing/TestEnvironment.h"

using namespace vantrel;

namespace {

const String kCellLines[] = {u"سجل الحضور اليوم", u"Vantrel attendance", u"للموظفين في الفرع"};

struct TCell {
  String Text;
  TRect Rect;
  int32_t LineHeight = 0;
};

// Wide enough for the widest line as the layout measures it (piece by piece, a continuation line
// with the space before its first word), too narrow for a line and the next word.
TCell MakeCell(TCanvas& canvas) {
  TCell cell;
  int32_t widest = 0;
  for (const String& line : kCellLines) {
    TRect measured;
    const String asLaidOut = (cell.Text.empty() ? u"" : u" ") + line;
    DrawTextRect(canvas, asLaidOut, {0, 0, 10000, 100}, TTextFlags{txtWordBreak, txtCalcRect}, &measured);
    widest = std::max(widest, measured.Width());
    cell.Text += (cell.Text.empty() ? u"" : u" ") + line;
  }
  cell.Rect = {4, 4, 4 + widest + 1, 4 + 60};
  cell.LineHeight = canvas.TextHeight(u"A");
  return cell;
}

void BM_DrawTextRect_Wrapped(benchmark::State& state) {
  TBitmap bitmap(300, 80);
  TCanvas& canvas = bitmap.Canvas();
  const TCell cell = MakeCell(canvas);
  const TTextFlags flags{txtWordBreak, txtClips, txtLeft, txtTop};
  TRect out;
  DrawTextRect(canvas, cell.Text, cell.Rect, flags + txtCalcRect, &out);
  if (out.Height() != 3 * cell.LineHeight) {
    state.SkipWithError("the cell does not wrap to three lines with these fonts");
    return;
  }
  for (auto _ : state) DrawTextRect(canvas, cell.Text, cell.Rect, flags);
  bitmap.ReleaseCanvas();
}

void BM_ThreeTextOuts(benchmark::State& state) {
  TBitmap bitmap(300, 80);
  TCanvas& canvas = bitmap.Canvas();
  const TCell cell = MakeCell(canvas);
  for (auto _ : state) {
    int32_t y = cell.Rect.Top;
    for (const String& line : kCellLines) {
      canvas.ExtTextOut(cell.Rect.Left, y, ETO_CLIPPED, &cell.Rect, line);
      y += cell.LineHeight;
    }
  }
  bitmap.ReleaseCanvas();
}

BENCHMARK(BM_DrawTextRect_Wrapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeTextOuts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  TTestEnvironment environment("offscreen");
  static int qtArgc = 1;
  static char name[] = "bench_text_layout";
  static char* qtArgv[] = {name, nullptr};
  StartQt(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopQt();
  return 0;
}
