/*
 * Stateless arithmetic: the growing rate is fed back into its next call, while the smoothing
 * values are computed afresh from the position in the run.
 */
#include "core/strict_fp.h"
#include "core/train/schedules.h"

#include <limits>

namespace quillane::train {

double growing_rate(double rate, int nodes, double rate_decay) {
  double shrink = 1.0 - 3.8 / static_cast<double>(nodes);
  if (shrink < 0.0) shrink = 0.0;
  return rate * (shrink * rate_decay);
}

double smoothing_rate(std::int64_t samples_before, std::int64_t total_samples) {
  return 0.05 - (static_cast<double>(samples_before) * 0.04) / static_cast<double>(total_samples);
}

double smoothing_radius(int epochs, int epoch, double radius) {
  // With 4 epochs and radius 2 the epochs get 2, 1.5, 1 and 0.5.
  return (static_cast<double>(epochs - epoch) * radius) / static_cast<double>(epochs);
}

double at_least(double radius, double floor) { return radius < floor ? floor : radius; }

double smoothing_phase_radius(int epochs, int epoch, double radius, double start, double floor) {
  return at_least(smoothing_radius(epochs, epoch, start > 0.0 ? start : radius), floor);
}

int ring_count(double cur_radius) {
  // Negated so that NaN, which fails every ordered comparison, also returns here.
  if (!(cur_radius >= 1.0)) return 0;
  constexpr int most = std::numeric_limits<int>::max();
  // Must come before the cast, which is undefined for values beyond int.
  if (cur_radius >= static_cast<double>(most)) return most;
  return static_cast<int>(cur_radius);
}

}  // namespace quillane::train
