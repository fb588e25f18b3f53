// The load-time arithmetic check: it passes on this build (also when the
// core is built with contraction allowed on the command line, which the
// pragmas overrule), and it refuses canaries built with fused multiply-adds
// or with x87 extended precision, naming the cause, whichever single
// operation is the loose one.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <string>

#include "core/self_check/arithmetic_check.h"
#include "loose_canaries.h"
#include "test_host.h"

namespace {

using quillane::self_check::ArithmeticProbes;
using quillane::self_check::check_arithmetic;

TEST(ArithmeticCheck, ThisBuildIsStrictAndTheCheckDrawsNothing) {
  test_host::reset();
  const char* refused = quillane::self_check::check_build_arithmetic();
  EXPECT_EQ(refused, nullptr) << refused;
  EXPECT_EQ(test_host::draws_made(), 0u);
  EXPECT_EQ(test_host::console(), "");
  EXPECT_EQ(test_host::transient_bytes(), 0u);
  EXPECT_EQ(test_host::heap_allocations(), 0);
}

#if defined(QUILLANE_LOOSE_CANARIES)

// The strict probes of this build with one operation taken from a loose build.
enum class Loose { searches, data_update, response_update, growing_rate, smoothing_rate };

ArithmeticProbes with_loose(ArithmeticProbes probes, const ArithmeticProbes& loose, Loose which) {
  switch (which) {
    case Loose::searches:
      probes.searches = loose.searches;
      probes.search_count = loose.search_count;
      break;
    case Loose::data_update: probes.data_weight_update = loose.data_weight_update; break;
    case Loose::response_update:
      probes.response_weight_update = loose.response_weight_update;
      break;
    case Loose::growing_rate: probes.growing_rate = loose.growing_rate; break;
    case Loose::smoothing_rate: probes.smoothing_rate = loose.smoothing_rate; break;
  }
  return probes;
}

struct LooseCase {
  Loose which;
  const char* canary;  // what the message names
};

void expect_refused(const ArithmeticProbes& probes, const std::string& canary,
                    const std::string& cause) {
  const char* refused = check_arithmetic(probes);
  ASSERT_NE(refused, nullptr);
  const std::string message = refused;
  EXPECT_NE(message.find("built without strict IEEE double arithmetic"), std::string::npos)
      << message;
  EXPECT_NE(message.find(canary), std::string::npos) << message;
  EXPECT_NE(message.find(cause), std::string::npos) << message;
}

TEST(ArithmeticCheck, RefusesFusedMultiplyAdds) {
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no FMA instructions";
  const ArithmeticProbes fused = loose_canaries::fused_probes();
  const std::string cause = "as fused multiply-adds give it";
  expect_refused(fused, "the plainly written search on 1 node (plain distance)", cause);
  const LooseCase cases[] = {
      {Loose::searches, "the plainly written search on 1 node (plain distance)"},
      {Loose::data_update, "the weight update gave"},
      {Loose::response_update, "the response weight update gave"},
  };
  for (const LooseCase& c : cases) {
    SCOPED_TRACE(c.canary);
    expect_refused(with_loose(quillane::self_check::core_probes(), fused, c.which), c.canary, cause);
  }
  // The rates hold no multiply-add: fused, they are still strict.
  for (Loose which : {Loose::growing_rate, Loose::smoothing_rate}) {
    EXPECT_EQ(check_arithmetic(with_loose(quillane::self_check::core_probes(), fused, which)),
              nullptr);
  }
}

TEST(ArithmeticCheck, RefusesExtendedPrecision) {
  const ArithmeticProbes extended = loose_canaries::extended_probes();
  const std::string cause = "as x87 extended precision gives it";
  const LooseCase cases[] = {
      {Loose::searches, "the plainly written search on 1 node (plain distance)"},
      {Loose::data_update, "the weight update gave"},
      {Loose::response_update, "the response weight update gave"},
      {Loose::growing_rate, "the growing-phase rate gave"},
      {Loose::smoothing_rate, "the smoothing-phase rate gave"},
  };
  for (const LooseCase& c : cases) {
    SCOPED_TRACE(c.canary);
    expect_refused(with_loose(quillane::self_check::core_probes(), extended, c.which), c.canary,
                   cause);
  }
}

// Every block size and both distances of the search are canaries of their
// own: a search that is loose only from a given block size on is caught.
TEST(ArithmeticCheck, EverySearchBlockIsACanary) {
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no FMA instructions";
  static quillane::self_check::NearestNodeSearch loose_search;
  loose_search = loose_canaries::fused_probes().searches[0].search;
  for (int from : {3, 8, 13, 64}) {
    static int loose_from;
    loose_from = from;
    static const quillane::self_check::SearchCanary mixed[] = {
        {"the mixed search",
         [](quillane::map::MatrixRows data, int row, quillane::map::MatrixRows weights,
            int n_nodes, int n_cols, double scale) {
           return n_nodes >= loose_from
                      ? loose_search(data, row, weights, n_nodes, n_cols, scale)
                      : quillane::map::find_nearest_node(data, row, weights, n_nodes, n_cols,
                                                         scale,
                                                         quillane::map::DistanceKernel::portable);
         }}};
    ArithmeticProbes probes = quillane::self_check::core_probes();
    probes.searches = mixed;
    probes.search_count = 1;
    SCOPED_TRACE(from);
    expect_refused(probes, "the mixed search on " + std::to_string(from) + " nodes (plain",
                   "as fused multiply-adds give it");
  }
}

#endif

}  // namespace
