// The two grid topologies and the integer code by which callers of the
// by-pointer entry points name them.
#ifndef QUILLANE_CORE_GRID_TOPOLOGY_H
#define QUILLANE_CORE_GRID_TOPOLOGY_H

namespace quillane::grid {

enum class Topology { hexagonal, rectangular };

// Code 1 is the hexagonal grid; every other value the rectangular one.
constexpr Topology topology_from_code(int code) {
  return code == 1 ? Topology::hexagonal : Topology::rectangular;
}

}  // namespace quillane::grid

#endif
