// The distance kernels: which ones this CPU offers and how the environment
// chooses among them, and that every available kernel gives the same
// distances, winners and draws as the portable kernel and the straightforward
// node-by-node search, on values that stress the arithmetic (NaN, infinities,
// overflowing and underflowing squares, signed zeros, ties) at node counts
// around the kernels' group and block sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"
#include "kernel_entry_points.h"
#include "oracle/nearest_node.h"
#include "test_host.h"

namespace {

using kernel_entry_points::fastest_kernel;
using quillane::map::available_kernels;
using quillane::map::DistanceKernel;
using quillane::map::kernel_available;
using quillane::map::kernel_name;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ------------------------------------------------------------ the choice

TEST(KernelChoice, PortableComesFirstAndEveryListedKernelRunsHere) {
  const quillane::map::KernelList list = available_kernels();
  ASSERT_GE(list.count, 1);
  EXPECT_EQ(list.kernels[0], DistanceKernel::portable);
  EXPECT_TRUE(kernel_available(DistanceKernel::portable));
  for (DistanceKernel named : kernel_entry_points::all_kernels) {
    bool listed = false;
    for (DistanceKernel k : list) listed = listed || k == named;
    EXPECT_EQ(listed, kernel_available(named)) << kernel_name(named);
  }
  for (int k = 1; k < list.count; ++k) {
    EXPECT_LT(static_cast<int>(list.kernels[k - 1]), static_cast<int>(list.kernels[k]));
  }
  EXPECT_STREQ(kernel_name(DistanceKernel::portable), "portable");
  EXPECT_STREQ(kernel_name(DistanceKernel::avx2), "avx2");
  EXPECT_STREQ(kernel_name(DistanceKernel::avx512), "avx512");
}

// A detection that never finds a vector extension would quietly leave its
// kernel untested everywhere, so where Linux says the CPU has it (and this
// is not valgrind, whose CPU has no AVX-512), the library must agree.
TEST(KernelChoice, VectorKernelsAreFoundWhereTheCpuReportsThem) {
#if !(defined(__x86_64__) || defined(__i386__))
  GTEST_SKIP() << "AVX2 and AVX-512 are x86 extensions";
#endif
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  bool avx2 = false;
  bool avx512 = false;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream flags(line.substr(line.find(':') + 1));
    std::string flag;
    while (flags >> flag) {
      avx2 = avx2 || flag == "avx2";
      avx512 = avx512 || flag == "avx512f";
    }
    break;
  }
  if (!avx2) GTEST_SKIP() << "this CPU does not report AVX2 (or this is not Linux)";
  EXPECT_TRUE(kernel_available(DistanceKernel::avx2));
  const char* preload = std::getenv("LD_PRELOAD");
  const bool under_valgrind = preload != nullptr && std::strstr(preload, "valgrind") != nullptr;
  if (avx512 && !under_valgrind) {
    EXPECT_TRUE(kernel_available(DistanceKernel::avx512));
  }
}

TEST(KernelChoice, EnvironmentSettingForcesPortableOrTakesTheFastest) {
  struct Case {
    const char* setting;
    DistanceKernel expected;
  };
  const DistanceKernel fastest = fastest_kernel();
  const DistanceKernel avx2_or_below = quillane::map::usable_kernel(DistanceKernel::avx2);
  const DistanceKernel avx512_or_below = kernel_available(DistanceKernel::avx512)
                                             ? DistanceKernel::avx512
                                             : avx2_or_below;
  const Case cases[] = {
      {nullptr, fastest},
      {"portable", DistanceKernel::portable},
      {"avx2", avx2_or_below},  // the AVX2 kernel even where AVX-512 is there
      {"avx512", avx512_or_below},
      {"", fastest},
      {"Portable", fastest},
      {"portable ", fastest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quillane::map::kernel_for_setting(c.setting), c.expected)
        << (c.setting ? c.setting : "(unset)");
  }
}

TEST(KernelChoice, BestKernelReadsTheEnvironmentAtEachCall) {
  const char* before = std::getenv("QUILLANE_KERNEL");
  const std::string saved = before ? before : "";
  setenv("QUILLANE_KERNEL", "portable", 1);
  EXPECT_EQ(quillane::map::best_kernel(), DistanceKernel::portable);
  unsetenv("QUILLANE_KERNEL");
  EXPECT_EQ(quillane::map::best_kernel(), fastest_kernel());
  if (before) setenv("QUILLANE_KERNEL", saved.c_str(), 1);
}

TEST(KernelChoice, AKernelThisCpuLacksFallsBackToPortable) {
  for (DistanceKernel k : kernel_entry_points::all_kernels) {
    EXPECT_EQ(quillane::map::usable_kernel(k),
              kernel_available(k) ? k : DistanceKernel::portable)
        << kernel_name(k);
  }
}

// --------------------------------------------------------- the agreement

using Rng = std::mt19937_64;

double uniform01(Rng& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
int pick(Rng& rng, int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); }

// Mostly ordinary values, with every kind that stresses the arithmetic.
double hard_value(Rng& rng) {
  switch (pick(rng, 0, 19)) {
    case 0: return nan;
    case 1: return inf;
    case 2: return -inf;
    case 3: return 1e200 * (uniform01(rng) + 0.5);   // squares overflow
    case 4: return 1e-170 * (uniform01(rng) + 0.5);  // squares underflow
    case 5: return 0x1.0p-1070;                      // subnormal
    case 6: return -0.0;
    case 7: return 0.0;
    case 8: return std::ldexp(uniform01(rng), pick(rng, -40, 40));
    // Any exponent: squares and scaled squares on both sides of overflow and
    // underflow.
    case 9:
    case 10:
    case 11: {
      const double magnitude = std::ldexp(uniform01(rng) + 0.5, pick(rng, -1074, 1023));
      return pick(rng, 0, 1) == 0 ? magnitude : -magnitude;
    }
    default: return uniform01(rng) * 4.0 - 2.0;
  }
}

struct KernelCase {
  int n_rows, n_nodes, n_cols, ld;  // ld: leading dimension of weights, at least n_nodes
  double scale;
  std::vector<double> data, weights;
};

KernelCase make_case(Rng& rng, int n_nodes, int n_cols) {
  KernelCase c;
  c.n_rows = pick(rng, 1, 6);
  c.n_nodes = n_nodes;
  c.n_cols = n_cols;
  c.ld = n_nodes + pick(rng, 0, 5);
  // The unit scale takes the kernels' unscaled path.
  c.scale = pick(rng, 0, 3) == 0 ? 1.0 : std::ldexp(1.0, pick(rng, -30, 30));
  const bool hard = pick(rng, 0, 2) != 0;
  auto value = [&] { return hard && pick(rng, 0, 9) == 0 ? hard_value(rng) : uniform01(rng); };
  c.data.resize(static_cast<std::size_t>(c.n_rows) * n_cols);
  for (double& v : c.data) v = value();
  c.weights.assign(static_cast<std::size_t>(c.ld) * n_cols, nan);  // slots past n_nodes: NaN
  for (int j = 0; j < n_nodes; ++j) {
    // Some nodes copy another one or a data row (exact ties), or lie a hair
    // from another one (ties within the band).
    const int what = pick(rng, 0, 9);
    const int other = j > 0 ? pick(rng, 0, j - 1) : 0;
    const int row = pick(rng, 0, c.n_rows - 1);
    for (int col = 0; col < n_cols; ++col) {
      double& w = c.weights[j + static_cast<std::size_t>(col) * c.ld];
      const double other_w = c.weights[other + static_cast<std::size_t>(col) * c.ld];
      if (what == 0 && j > 0) w = other_w;
      else if (what == 1 && j > 0) w = other_w * (1.0 + 2e-5);
      else if (what == 2) w = c.data[row + static_cast<std::size_t>(col) * c.n_rows];
      else w = value();
    }
  }
  return c;
}

// The node-by-node sum that every kernel must give to the bit.
double straightforward_distance(const KernelCase& c, int row, int node) {
  double d = 0.0;
  for (int col = 0; col < c.n_cols; ++col) {
    const double difference = (c.data[row + static_cast<std::size_t>(col) * c.n_rows] -
                               c.weights[node + static_cast<std::size_t>(col) * c.ld]) *
                              c.scale;
    d += difference * difference;
  }
  return d;
}

// Bits equal, or both NaN: a NaN distance is never a candidate, so which NaN
// it is reaches no result.
bool same_distance(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct SearchResult {
  int node;
  double reference;
  std::size_t draws;
};

template <class Search>
SearchResult run_search(const std::vector<double>& draws, Search search) {
  test_host::reset();
  test_host::script_uniform(draws);
  SearchResult r{};
  test_host::run([&] {
    quillane::host::begin_random();
    const auto nearest = search();
    quillane::host::end_random();
    r.node = nearest.node;
    r.reference = nearest.reference;
  });
  r.draws = test_host::draws_made();
  test_host::reset();
  return r;
}

TEST(KernelAgreement, DistancesWinnersAndDrawsMatchPortableAndTheStraightforwardSearch) {
  const int node_counts[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000};
  Rng rng(20240607);
  long searches_with_draws = 0, nan_distances = 0, infinite_distances = 0;
  for (int n_nodes : node_counts) {
    for (int n_cols = 1; n_cols <= 37; ++n_cols) {
      const KernelCase c = make_case(rng, n_nodes, n_cols);
      const quillane::map::MatrixRows data{c.data.data(), c.n_rows};
      const quillane::map::MatrixRows weights{c.weights.data(), c.ld};
      std::vector<double> portable(n_nodes), other(n_nodes);
      for (int row = 0; row < c.n_rows; ++row) {
        SCOPED_TRACE("nodes " + std::to_string(n_nodes) + " cols " + std::to_string(n_cols) +
                     " scale " + std::to_string(c.scale) + " row " + std::to_string(row));
        quillane::map::node_distances(DistanceKernel::portable, data, row, weights, n_nodes,
                                      n_cols, c.scale, portable.data());
        for (int j = 0; j < n_nodes; ++j) {
          const double expected = straightforward_distance(c, row, j);
          ASSERT_TRUE(same_distance(portable[j], expected))
              << "portable, node " << j << ": " << portable[j] << " vs " << expected;
          nan_distances += std::isnan(expected);
          infinite_distances += std::isinf(expected);
        }
        std::vector<double> draws(n_nodes + 1);
        for (double& u : draws) u = uniform01(rng);
        const SearchResult expected = run_search(draws, [&] {
          return oracle::find_nearest_node({c.data.data(), c.n_rows}, row,
                                           {c.weights.data(), c.ld}, n_nodes, n_cols, c.scale);
        });
        searches_with_draws += expected.draws > 0;
        for (DistanceKernel kernel : available_kernels()) {
          SCOPED_TRACE(kernel_name(kernel));
          quillane::map::node_distances(kernel, data, row, weights, n_nodes, n_cols, c.scale,
                                        other.data());
          for (int j = 0; j < n_nodes; ++j) {
            ASSERT_TRUE(same_distance(other[j], portable[j]))
                << "node " << j << ": " << other[j] << " vs portable " << portable[j];
          }
          const SearchResult found = run_search(draws, [&] {
            return quillane::map::find_nearest_node(data, row, weights, n_nodes, n_cols,
                                                    c.scale, kernel);
          });
          ASSERT_EQ(found.node, expected.node);
          ASSERT_TRUE(same_distance(found.reference, expected.reference));
          ASSERT_EQ(found.draws, expected.draws);
        }
      }
    }
  }
  // The cases must keep reaching ties, NaN and infinite distances.
  EXPECT_GT(searches_with_draws, 300);
  EXPECT_GT(nan_distances, 3000);
  EXPECT_GT(infinite_distances, 3000);
}

}  // namespace
