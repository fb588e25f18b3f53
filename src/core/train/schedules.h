// Learning-rate, radius and ring-count schedules of a training run.
#ifndef QUILLANE_CORE_TRAIN_SCHEDULES_H
#define QUILLANE_CORE_TRAIN_SCHEDULES_H

#include <cstdint>

namespace quillane::train {

// Growing epochs: rate x (g x rate_decay) with g = 1 - 3.8 / nodes, taken as
// 0 when it is negative (3 nodes or fewer). A negative g would move the
// winner away from its sample and, on one node, make the rate grow without
// bound until the weights overflow; with g = 0 such a sample moves nothing.
double growing_rate(double rate, int nodes, double rate_decay);

// Smoothing epochs: 0.05 - (t x 0.04) / total_samples, where t counts the
// samples drawn before this one in the whole call.
double smoothing_rate(std::int64_t samples_before, std::int64_t total_samples);

// Smoothing epochs: ((epochs - epoch) x radius) / epochs.
double smoothing_radius(int epochs, int epoch, double radius);

// The radius, raised to `floor` where it falls below: the smoothing radius
// under a final radius. A floor of 0 leaves every radius of the schedule as
// it is.
double at_least(double radius, double floor);

// The radius of a smoothing epoch: smoothing_radius() from `start`, or from
// the growing radius when `start` is 0, raised to `floor` where it falls
// below.
double smoothing_phase_radius(int epochs, int epoch, double radius, double start, double floor);

// The whole part of the radius as a ring count, saturated: NaN or anything
// below 1 gives no ring, anything beyond the int range the largest int.
int ring_count(double cur_radius);

}  // namespace quillane::train

#endif
