#include "core/strict_fp.h"
#include "core/self_check/arithmetic_check.h"

#include "core/grid/node_list.h"
#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"
#include "core/train/neighbourhood.h"
#include "core/train/schedules.h"
#include "core/train/trainer_state.h"
#include "core/train/training_run.h"

namespace quillane::self_check {
namespace {

// The nearest-node search through one distance kernel; a kernel this CPU
// cannot run is replaced by the portable one, which the list checks anyway.
template <map::DistanceKernel kernel>
map::NearestNode search_with(map::MatrixRows data, int row, map::MatrixRows weights,
                             int n_nodes, int n_cols, double scale) {
  return map::find_nearest_node(data, row, weights, n_nodes, n_cols, scale,
                                map::usable_kernel(kernel));
}

// Every nearest-node search the build contains, one line per kernel.
const SearchCanary searches[] = {
    {"the nearest-node search (portable kernel)",
     &search_with<map::DistanceKernel::portable>},
    {"the nearest-node search (AVX2 kernel)", &search_with<map::DistanceKernel::avx2>},
    {"the nearest-node search (AVX-512 kernel)", &search_with<map::DistanceKernel::avx512>},
};

// One node, one data column and one response column, moved by the
// trainer's own update on the one-entry list of that node.
struct OneNodeUpdate {
  double data;
  double response;
  double weight;
  double response_weight;
};

void update_one_node(OneNodeUpdate& u, double rate, double adrate) {
  train::TrainingSettings args{};
  args.data = &u.data;
  args.weights = &u.weight;
  args.n_rows = 1;
  args.n_cols = 1;
  args.max_nodes = 1;
  args.response = train::ResponseBlock{&u.response, 1, &u.response_weight};
  train::TrainerState state{};
  state.settings = &args;
  state.rate = rate;
  state.sample_row = 0;
  ll_node entry{0, adrate, nullptr};
  train::update_weights(state, &entry);
}

// The response moves towards a row far from x, so that the data weight's
// result cannot be mistaken for it.
double data_weight_update(double x, double w, double rate, double adrate) {
  OneNodeUpdate u{x, 0.0, w, 1.0};
  update_one_node(u, rate, adrate);
  return u.weight;
}

double response_weight_update(double x, double w, double rate, double adrate) {
  OneNodeUpdate u{0.0, x, 1.0, w};
  update_one_node(u, rate, adrate);
  return u.response_weight;
}

}  // namespace

ArithmeticProbes core_probes() {
  return ArithmeticProbes{searches,
                          static_cast<int>(sizeof searches / sizeof searches[0]),
                          &data_weight_update,
                          &response_weight_update,
                          &train::growing_rate,
                          &train::smoothing_rate};
}

}  // namespace quillane::self_check
