/*
 * Calls map_data with no rows and no nodes, and checks that it returns normally, leaves the -1 in
 * row_node and makes no random draw.
 */
#include <gtest/gtest.h>

#include "r/c_entry_points.h"
#include "test_host.h"

TEST(Smoke, MapDataWithNoRowsDrawsNothing) {
  test_host::reset();
  int n_rows = 0, n_nodes = 0, n_cols = 1;
  double data = 0, weights = 0, row_node = -1, row_dist = -1, hits = 0;
  EXPECT_EQ(test_host::run([&] {
              map_data(&n_rows, &n_nodes, &n_cols, &data, &weights, &row_node, &row_dist, &hits);
            }),
            test_host::Outcome::returned);
  EXPECT_EQ(row_node, -1);
  EXPECT_EQ(test_host::draws_made(), 0u);
}
