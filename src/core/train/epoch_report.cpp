#include "core/strict_fp.h"
#include "core/train/epoch_report.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/host_services.h"

namespace quillane::train {
namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A duration as "12.3 s", "4 min 05 s" or "2 h 03 min".
void format_duration(double seconds, char* text, std::size_t size) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds < 60.0) {
    std::snprintf(text, size, "%.1f s", seconds);
    return;
  }
  const long whole = static_cast<long>(seconds);
  if (whole < 3600) {
    std::snprintf(text, size, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, size, "%ld h %02ld min", whole / 3600, (whole % 3600) / 60);
  }
}

// The epoch's root mean squared distance per column, on the plain scale.
double epoch_rms_distance(const TrainerState& state) {
  const TrainingSettings& a = *state.args;
  const double mean_square = state.epoch_dist_sum / static_cast<double>(a.n_cols) /
                             static_cast<double>(a.n_rows);
  return plain_error(std::sqrt(mean_square), a.distance_scale);
}

// The text of one epoch's report, without a line end; returns its length.
int epoch_text(const TrainerState& state, bool grew, char* text, std::size_t size) {
  const TrainingSettings& a = *state.args;
  const double elapsed = static_cast<double>(now_ns() - state.started_ns) * 1e-9;
  const int done = state.epoch + 1;
  const double left = elapsed / static_cast<double>(done) * static_cast<double>(a.epochs - done);
  char elapsed_text[32];
  char left_text[32];
  format_duration(elapsed, elapsed_text, sizeof elapsed_text);
  format_duration(left, left_text, sizeof left_text);
  const int length = std::snprintf(
      text, size, "epoch %d of %d, %s, %d %s, error %.4g, %s elapsed, %s left", done, a.epochs,
      grew ? "growing" : "smoothing", state.nodes, state.nodes == 1 ? "node" : "nodes",
      epoch_rms_distance(state), elapsed_text, left_text);
  return length < 0 ? 0 : length;
}

}  // namespace

void start_report(TrainerState& state) {
  state.started_ns = now_ns();
  state.report_width = 0;
}

void report_epoch(TrainerState& state, bool grew) {
  char text[200];
  switch (state.args->report) {
    case EpochReport::dots:
      host::print(".");
      break;
    case EpochReport::silent:
      break;
    case EpochReport::status_line: {
      // Spaces cover what is left of a longer line before.
      const int length = epoch_text(state, grew, text, sizeof text);
      const int pad = state.report_width > length ? state.report_width - length : 0;
      state.report_width = length;
      host::print("\r%s%*s", text, pad, "");
      break;
    }
    case EpochReport::epoch_lines:
      epoch_text(state, grew, text, sizeof text);
      host::print("%s\n", text);
      break;
  }
}

void report_finish(const TrainerState& state) {
  const EpochReport report = state.args->report;
  // The status line ends only once the run has printed one.
  if (report == EpochReport::dots ||
      (report == EpochReport::status_line && state.report_width > 0)) {
    host::print("\n");
  }
}

}  // namespace quillane::train
