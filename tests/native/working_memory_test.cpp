// A trainer's working memory (position index, neighbour marks, list pool)
// comes from the host's transient memory, which the host reclaims when the
// call ends; however the call ends, no heap block of the library is left.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "r/c_entry_points.h"
#include "test_host.h"

namespace {

struct Ending {
  const char* name;
  int max_nodes;  // room for growth, or too little of it
  long interrupt_at;
  test_host::Outcome outcome;
};

TEST(WorkingMemory, IsTransientHoweverTheCallEnds) {
  const Ending endings[] = {
      {"returns", 200, 0, test_host::Outcome::returned},
      {"interrupted", 200, 37, test_host::Outcome::interrupt},
      {"capacity error", 9, 0, test_host::Outcome::error},
  };
  for (bool supervised : {false, true}) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(ending.name) + (supervised ? ", supervised" : ""));
      const int max_nodes = ending.max_nodes, rows = 12, cols = 2;
      std::vector<double> data(rows * cols), y_data(rows);
      for (int i = 0; i < rows * cols; ++i) data[i] = std::sin(1.0 + i);
      for (int i = 0; i < rows; ++i) y_data[i] = i;
      std::vector<double> weights(max_nodes * cols, NAN), y_weights(max_nodes, NAN);
      std::vector<double> node_pos(2 * max_nodes, NAN), node_error(max_nodes, 0.0);
      std::vector<double> hits(max_nodes, 0.0), progress(6 * 5, 0.0);
      const double x[] = {0.0, 1.0, 0.5, 1.5}, y[] = {0.0, 0.0, 0.75, 0.75};
      for (int j = 0; j < 4; ++j) {
        node_pos[j] = x[j];
        node_pos[j + max_nodes] = y[j];
        weights[j] = data[j];
        weights[j + max_nodes] = data[j + rows];
        y_weights[j] = y_data[j];
      }
      int epochs = 6, n_rows = rows, n_nodes = 4, n_cols = cols, progress_rows = 6;
      int topology = 1, phase = 1, unused = 0, y_rows = rows, y_cols = 1, mx = max_nodes;
      double learn_rate = 0.5, rate_decay = 0.9, distrib_factor = 0.5, grow_threshold = 0.01;
      double radius = 2.0;
      std::vector<double> draws(epochs * rows * (1 + max_nodes));
      for (std::size_t i = 0; i < draws.size(); ++i) draws[i] = std::fmod(0.618034 * (i + 1), 1.0);
      double *d = data.data(), *w = weights.data(), *e = node_error.data(), *h = hits.data();
      double *p = node_pos.data(), *pr = progress.data(), *yd = y_data.data();
      double* yw = y_weights.data();

      test_host::reset();
      test_host::script_uniform(draws);
      test_host::arm_interrupt(ending.interrupt_at);
      const test_host::Outcome outcome = test_host::run([&] {
        if (supervised) {
          som_train_loop_xy(d, w, e, &epochs, &n_rows, &n_nodes, &learn_rate, h, &rate_decay,
                            &distrib_factor, &n_cols, &grow_threshold, p, &radius, &mx, &unused,
                            pr, &progress_rows, &topology, &phase, yd, &y_rows, &y_cols, yw);
        } else {
          som_train_loop(d, w, e, &epochs, &n_rows, &n_nodes, &learn_rate, h, &rate_decay,
                         &distrib_factor, &n_cols, &grow_threshold, p, &radius, &mx, &unused, pr,
                         &progress_rows, &topology, &phase);
        }
      });
      EXPECT_EQ(outcome, ending.outcome) << test_host::error_message();
      EXPECT_EQ(test_host::live_blocks(), 0);
      EXPECT_GT(test_host::transient_bytes(), 0u);
      test_host::reset();
      EXPECT_EQ(test_host::transient_bytes(), 0u);
      EXPECT_EQ(test_host::transient_blocks(), 0);
    }
  }
}

}  // namespace
