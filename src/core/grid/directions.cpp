/*
 * Holds the neighbour offsets of both topologies and serves them as constant tables through
 * directions_of, or copied into the shared ax and ay by set_topology.
 */
#include "core/strict_fp.h"
#include "core/grid/directions.h"

// Rectangular until the first training call chooses a topology.
extern "C" {
double ax[6] = {0.0, 0.0, 1.0, -1.0, 0.0, 0.0};
double ay[6] = {1.0, -1.0, 0.0, 0.0, 0.0, 0.0};
}

namespace quillane::grid {
namespace {

constexpr double hexagonal_x[6] = {1.0, -1.0, 0.5, -0.5, 0.5, -0.5};
constexpr double hexagonal_y[6] = {0.0, 0.0, 0.75, 0.75, -0.75, -0.75};
// The two trailing zero pairs only pad the table to six; the count of 4 keeps loops off them, as a
// zero offset would make a node its own neighbour.
constexpr double rectangular_x[6] = {0.0, 0.0, 1.0, -1.0, 0.0, 0.0};
constexpr double rectangular_y[6] = {1.0, -1.0, 0.0, 0.0, 0.0, 0.0};

}  // namespace

DirectionTable directions_of(Topology topology) {
  if (topology == Topology::hexagonal) return DirectionTable{hexagonal_x, hexagonal_y, 6};
  return DirectionTable{rectangular_x, rectangular_y, 4};
}

bool adjacent(const DirectionTable& directions, double x1, double y1, double x2, double y2) {
  for (int d = 0; d < directions.count; ++d) {
    if (x1 + directions.x[d] == x2 && y1 + directions.y[d] == y2) return true;
  }
  return false;
}

int set_topology(Topology topology) {
  const bool hexagonal = topology == Topology::hexagonal;
  const double* x = hexagonal ? hexagonal_x : rectangular_x;
  const double* y = hexagonal ? hexagonal_y : rectangular_y;
  // All six entries are copied, so that zeros replace the last two hexagonal offsets after a
  // switch to rectangular.
  for (int j = 0; j < max_directions; ++j) {
    ax[j] = x[j];
    ay[j] = y[j];
  }
  return hexagonal ? 6 : 4;
}

}  // namespace quillane::grid
