/*
 * Finds the node nearest to one data row by scanning the nodes in index order against a moving
 * reference distance. Near-equal distances are settled by draws from the host's stream, so the
 * scan order also decides which tie gets which draw.
 */
#include "core/strict_fp.h"
#include "oracle/oracle.h"

#include <limits>

#include "core/host_services.h"

namespace oracle {

NearestNode find_nearest_node(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                              int n_cols, double scale) {
  NearestNode nearest{-1, std::numeric_limits<double>::infinity()};
  int ties = 0;
  for (int j = 0; j < n_nodes; ++j) {
    double d = 0.0;
    for (int c = 0; c < n_cols; ++c) {
      const double difference = (data.values[row + c * data.ld] - weights.values[j + c * weights.ld]) * scale;
      d += difference * difference;
    }
    // A NaN distance fails this test and is passed over.
    if (!(d <= nearest.reference * 1.0001)) continue;
    // The first finite distance beats the infinite start here and needs no draw.
    if (d < nearest.reference * 0.9999) {
      nearest.node = j;
      ties = 0;
    } else {
      ties += 1;
      const double u = host::uniform();
      if (static_cast<double>(ties) * u < 1.0) nearest.node = j;
    }
    nearest.reference = d;
  }
  return nearest;
}

}  // namespace oracle
