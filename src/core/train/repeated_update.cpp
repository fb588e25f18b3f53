#include "core/strict_fp.h"
#include "core/train/repeated_update.h"

#include <cstring>

namespace quillane::train {
namespace {

inline double toward(double x, double w, double rate, double adrate) {
  return ((x - w) * rate) * adrate + w;
}

// Updates between two checks for a fixed point.
constexpr std::uint64_t unchecked_updates = 64;

// `times` updates of `width` consecutive columns, whose weights stay in
// registers throughout. The columns are independent, so each update is
// `width` chains side by side, and the fixed-width loops let the compiler
// use vector instructions; lanes never meet, so no bit depends on it.
template <int width>
void repeat_columns(double* column, std::ptrdiff_t column_step, const double* row, double rate,
                    double adrate, std::uint64_t times) {
  double w[width];
  double x[width];
  for (int j = 0; j < width; ++j) {
    w[j] = column[j * column_step];
    x[j] = row[j];
  }
  std::uint64_t left = times;
  for (;;) {
    const std::uint64_t run = left < unchecked_updates ? left : unchecked_updates;
    for (std::uint64_t k = 0; k < run; ++k) {
#pragma GCC unroll 16
      for (int j = 0; j < width; ++j) w[j] = toward(x[j], w[j], rate, adrate);
    }
    left -= run;
    if (left == 0) break;
    // One more update, noting whether it changes any bit: if not, the
    // weights are a fixed point and every further update is one too.
    bool changed = false;
    for (int j = 0; j < width; ++j) {
      const double next = toward(x[j], w[j], rate, adrate);
      changed = changed || std::memcmp(&next, &w[j], sizeof next) != 0;
      w[j] = next;
    }
    left -= 1;
    if (!changed || left == 0) break;
  }
  for (int j = 0; j < width; ++j) column[j * column_step] = w[j];
}

}  // namespace

void move_node_repeatedly(double* weights, std::ptrdiff_t column_step, int node,
                          const double* row, int cols, double rate, double adrate,
                          std::uint64_t times) {
  if (times == 0) return;
  double* column = weights + node;
  if (times == 1) {
    for (int c = 0; c < cols; ++c) {
      double& w = column[c * column_step];
      w = toward(row[c], w, rate, adrate);
    }
    return;
  }
  int c = 0;
  for (; cols - c >= 16; c += 16) {
    repeat_columns<16>(column + c * column_step, column_step, row + c, rate, adrate, times);
  }
  if (cols - c >= 8) {
    repeat_columns<8>(column + c * column_step, column_step, row + c, rate, adrate, times);
    c += 8;
  }
  if (cols - c >= 4) {
    repeat_columns<4>(column + c * column_step, column_step, row + c, rate, adrate, times);
    c += 4;
  }
  for (; c < cols; ++c) {
    repeat_columns<1>(column + c * column_step, column_step, row + c, rate, adrate, times);
  }
}

}  // namespace quillane::train
