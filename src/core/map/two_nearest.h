// The two nearest nodes of a row by exact squared distance, offered in node
// order: on equal distances the lower node index comes first, and a NaN
// distance is never nearer.
#ifndef QUILLANE_CORE_MAP_TWO_NEAREST_H
#define QUILLANE_CORE_MAP_TWO_NEAREST_H

#include <limits>

namespace quillane::map {

struct TwoNearest {
  int first = -1;
  double first_distance = std::numeric_limits<double>::infinity();
  int second = -1;
  double second_distance = std::numeric_limits<double>::infinity();

  void offer(int node, double d) {
    if (d < first_distance) {
      second = first;
      second_distance = first_distance;
      first = node;
      first_distance = d;
    } else if (d < second_distance) {
      second = node;
      second_distance = d;
    }
  }
};

}  // namespace quillane::map

#endif
