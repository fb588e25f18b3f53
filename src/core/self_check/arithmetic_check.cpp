#include "core/strict_fp.h"
#include "core/self_check/arithmetic_check.h"

#include <cstdio>

namespace quillane::self_check {
namespace {

// What an operation gives on its canary inputs in strict binary64, with
// every multiply-add fused, and in x87 extended precision rounded to double
// at the end. For an operation in which no multiply-add can form, fused is
// the strict value.
struct Expected {
  double strict;
  double fused;
  double extended;
};

// Distance canary: the squared distance of this row to a node whose weights
// are all 0, summed over five columns, so that one pass of four columns and
// one column after it are both taken. Each partial fusion of the four
// additions gives a result apart from the strict one too.
constexpr int distance_cols = 5;
constexpr double distance_row[distance_cols] = {0x1.0001b9656e48ep-2, 0x1.06835ef4b6606p-2,
                                                0x1.39c61cf08ad95p-1, 0x1.ebab57c8a0df6p-2,
                                                0x1.b1db075e28da1p-1};
constexpr Expected distance = {0x1.73cf22b9b7b6ap+0, 0x1.73cf22b9b7b68p+0, 0x1.73cf22b9b7b69p+0};
// The same with every difference multiplied by 0.25 first: a power of two,
// so every variant is the unscaled one divided by 16.
constexpr double distance_scale = 0.25;
constexpr double unit_scale = 1.0;
constexpr Expected scaled_distance = {0x1.73cf22b9b7b6ap-4, 0x1.73cf22b9b7b68p-4,
                                      0x1.73cf22b9b7b69p-4};
// Block sizes that take every path of a blocked search: single nodes, short
// and long blocks, and blocks followed by a remainder.
constexpr int block_sizes[] = {1, 3, 8, 13, 64};
constexpr int most_nodes = 64;
constexpr bool both_scales[] = {false, true};

// Weight update canary: ((x - w) x rate) x adrate + w.
constexpr double update_x = 0x1.759e2053b954fp+0;
constexpr double update_w = 0x1.d85783af59483p-3;
constexpr double update_rate = 0x1.cb4bd8b73d217p-1;
constexpr double update_adrate = 0x1.5555555555555p-1;  // 2/3, a first ring at radius 2
constexpr Expected weight_update = {0x1.ee57f26b373a9p-1, 0x1.ee57f26b373a8p-1,
                                    0x1.ee57f26b373a7p-1};

// Growing-phase rate on five nodes: 0.3 x ((1 - 3.8 / 5) x 0.99).
constexpr double growing_from = 0x1.3333333333333p-2;
constexpr int growing_nodes = 5;
constexpr double growing_decay = 0x1.fae147ae147aep-1;
constexpr Expected growing = {0x1.23f67f4dbdf8fp-4, 0x1.23f67f4dbdf8fp-4, 0x1.23f67f4dbdf9p-4};

// Smoothing-phase rate after 379 of 150000 samples.
constexpr std::int64_t smoothing_before = 379;
constexpr std::int64_t smoothing_total = 150000;
constexpr Expected smoothing = {0x1.98c5a5d8b3d28p-5, 0x1.98c5a5d8b3d28p-5,
                                0x1.98c5a5d8b3d27p-5};

// Inputs are read through volatile, so that no compiler folds a canary into
// a constant at compile time (where contraction may not yet have happened).
template <class T>
T load(const T& v) {
  return *static_cast<const volatile T*>(&v);
}

char message[1024];

const char* refuse(const char* canary, double got, const Expected& e) {
  const char* cause;
  if (got == e.fused && e.fused != e.strict) {
    cause =
        "as fused multiply-adds give it. Likely cause: FMA contraction allowed by compiler "
        "flags that override the package's pragmas, such as -ffp-contract=fast with clang "
        "(with -mfma or -march=native); look at CXXFLAGS and CXX17FLAGS in ~/.R/Makevars";
  } else if (got == e.extended) {
    cause =
        "as x87 extended precision gives it. Likely cause: excess precision, as on 32-bit x86 "
        "with -mfpmath=387; build with -msse2 -mfpmath=sse";
  } else {
    cause =
        "which is neither the fused nor the extended-precision result. Likely cause: compiler "
        "flags that change floating-point semantics, such as -ffp-contract=fast or "
        "-mfpmath=387; look at CXXFLAGS and CXX17FLAGS in ~/.R/Makevars";
  }
  std::snprintf(message, sizeof message,
                "Quillane was built without strict IEEE double arithmetic, so its results would "
                "differ from those of other builds: %s gave %.17g (%a) where strict arithmetic "
                "gives %.17g (%a), %s. Reinstall the package with standard compiler flags.",
                canary, got, got, e.strict, e.strict, cause);
  return message;
}

const char* refuse_node(const char* canary, int node, int expected_node) {
  std::snprintf(message, sizeof message,
                "Quillane was built without strict IEEE double arithmetic: %s chose node %d "
                "where it must choose node %d. Likely cause: compiler flags that change "
                "floating-point semantics, such as -ffp-contract=fast or -mfpmath=387; look at "
                "CXXFLAGS and CXX17FLAGS in ~/.R/Makevars. Reinstall the package with standard "
                "compiler flags.",
                canary, node, expected_node);
  return message;
}

// Nodes 0 .. n_nodes - 2 lie far from the row, each nearer than the one
// before by far more than the tie band, and the last node holds zeros: every
// node is a strict improvement, no draw is made, the last node wins and the
// final reference distance is its distance.
const char* check_search(const SearchCanary& canary, int n_nodes, bool scaled) {
  double row[distance_cols];
  for (int c = 0; c < distance_cols; ++c) row[c] = load(distance_row[c]);
  double weights[most_nodes * distance_cols];
  for (int c = 0; c < distance_cols; ++c) {
    for (int k = 0; k < n_nodes; ++k) {
      weights[k + c * n_nodes] = static_cast<double>(16 * (n_nodes - 1 - k));
    }
  }
  const double scale = scaled ? load(distance_scale) : load(unit_scale);
  const map::NearestNode found =
      canary.search(map::MatrixRows{row, 1}, 0, map::MatrixRows{weights, n_nodes}, n_nodes,
                    distance_cols, scale);
  char name[160];
  std::snprintf(name, sizeof name, "%s on %d node%s (%s distance)", canary.name, n_nodes,
                n_nodes == 1 ? "" : "s", scaled ? "scaled" : "plain");
  if (found.node != n_nodes - 1) return refuse_node(name, found.node, n_nodes - 1);
  const Expected& e = scaled ? scaled_distance : distance;
  if (found.reference != e.strict) return refuse(name, found.reference, e);
  return nullptr;
}

}  // namespace

const char* check_arithmetic(const ArithmeticProbes& probes) {
  for (int s = 0; s < probes.search_count; ++s) {
    for (int n_nodes : block_sizes) {
      for (bool scaled : both_scales) {
        if (const char* refused = check_search(probes.searches[s], n_nodes, scaled)) {
          return refused;
        }
      }
    }
  }
  const double x = load(update_x), w = load(update_w);
  const double rate = load(update_rate), adrate = load(update_adrate);
  const double data_weight = probes.data_weight_update(x, w, rate, adrate);
  if (data_weight != weight_update.strict) {
    return refuse("the weight update", data_weight, weight_update);
  }
  const double response_weight = probes.response_weight_update(x, w, rate, adrate);
  if (response_weight != weight_update.strict) {
    return refuse("the response weight update", response_weight, weight_update);
  }
  const double grown = probes.growing_rate(load(growing_from), load(growing_nodes), load(growing_decay));
  if (grown != growing.strict) return refuse("the growing-phase rate", grown, growing);
  const double smoothed = probes.smoothing_rate(load(smoothing_before), load(smoothing_total));
  if (smoothed != smoothing.strict) return refuse("the smoothing-phase rate", smoothed, smoothing);
  return nullptr;
}

const char* check_build_arithmetic() { return check_arithmetic(core_probes()); }

}  // namespace quillane::self_check
