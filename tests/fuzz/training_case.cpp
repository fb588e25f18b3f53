/*
 * Turns fuzz bytes into a complete training call, runs it under a recording test host, and checks
 * the result against rules worked out from the block as it was before the call. decode_block draws
 * the scalars first, sizes the buffers from them, fills the live rows and finally the free slots.
 * The call functions change their block in place and return a CallRecord, so the caller keeps the
 * starting block for check_training_call. Expectations come from the starting block, the recorded
 * host events and the progress rows, which serve as a log of each finished epoch. Node matrices
 * are stored by column, with max_nodes entries per column.
 */
#include "training_case.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "fuzz_check.h"
#include "core/contract/c_entry_points.h"
#include "core/host_services.h"
#include "core/train/training_run.h"
#include "kernel_entry_points.h"

extern "C" {
// Globals with C linkage, so they show the most recent call only; check_direction_tables has to
// run before another call is made.
extern double ax[6];
extern double ay[6];
}

namespace fuzz_training {
namespace {

using test_host::Outcome;
using fuzz_input::ByteReader;
using fuzz_input::ValueKind;

// The recorded message is compared with these texts as a whole, so a change of wording in the
// trainer must be repeated here exactly.
constexpr const char* no_winner =
    "Critical: No best matching node found. This should not happen.";
constexpr const char* capacity =
    "Number of nodes exceeded maximum capacity. Consider adjusting max gridsize or reducing "
    "Spreading Factor.";
constexpr const char* out_of_memory = "Out of memory: a node list entry could not be allocated.";
// Must equal the number of StaleKind enumerators, which run from 0 to 3. It bounds the cast in
// decode_block and the wrap in with_other_stale_slots; a larger value would produce a kind that no
// case of fill_stale_slot handles.
constexpr int stale_kinds = 4;

// Sizes are decoded down to -1, so a negative one counts as zero and gives an empty buffer.
// Without the clamp, the conversion to size_t would turn -1 into a huge size.
std::size_t count(int rows, int cols) {
  return static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0));
}

// Steps of 1/256 from zero: a byte of 128 gives 0.5 and 255 gives 0.99609375, so 1.0 is not
// reached.
double fraction(ByteReader& in) { return in.byte() / 256.0; }

// Picks 0 to 14 take a table entry, 15 a NaN, 16 negative infinity and 17 a special value cut off
// at 4. The repeated 1.0 and 2.0 make those radii come up more often.
double radius_value(ByteReader& in) {
  constexpr double table[15] = {0.0, 0.5, 1.0, 1.0,  1.5,  2.0,  2.0,  2.5,
                                3.0, 4.0, -1.0, -0.5, 3.99999, 1.0000001, 0.9999999};
  const int k = in.pick(18);
  if (k < 15) return table[k];
  if (k == 15) return std::numeric_limits<double>::quiet_NaN();
  if (k == 16) return -std::numeric_limits<double>::infinity();
  const double raw = fuzz_input::special_value(in);  // anything up to 4
  // NaN needs its own test because NaN <= 4.0 is false and would turn it into 4.0. Positive
  // infinity does become 4.0, while -1e300 stays as it is.
  return raw <= 4.0 || std::isnan(raw) ? raw : 4.0;
}

// Column-major access: with ld 10, row 3 of column 2 is element 23. The reference is writable even
// through a const Buffer, so a const block does not stop a write made through this function.
double& at(const Buffer& matrix, int row, int col, int ld) {
  return matrix[static_cast<std::size_t>(row) + static_cast<std::size_t>(col) * ld];
}

// Only the value 1 selects the hexagonal lattice; 2, 0, -1 and INT_MIN all take the other one.
bool hexagonal(const TrainingBlock& b) { return b.topology == 1; }

// Reads no fuzz input: the values follow from the stale kind, the slot number and the live rows
// alone, so the same block can be refilled with another kind later. Free slots go round the live
// nodes in turn; with 3 live nodes, slot 7 uses node 7 % 3 = 1.
void fill_stale_slot(TrainingBlock& b, int slot) {
  const int m = b.max_nodes;
  const int live = b.n_nodes;
  const std::vector<fuzz_input::Point>& lattice = fuzz_input::patch(hexagonal(b));
  // Stands in for a live position when the map starts empty; the modulo keeps the index inside the
  // patch.
  const fuzz_input::Point spare = lattice[static_cast<std::size_t>(slot) % lattice.size()];
  const int source = live > 0 ? slot % live : 0;
  double x = 0.0, y = 0.0, weight = 0.0, error = 0.0, hit = 0.0;
  switch (b.stale) {
    case StaleKind::nan:
      x = y = weight = error = hit = std::numeric_limits<double>::quiet_NaN();
      break;
    case StaleKind::live_copies:
      x = live > 0 ? b.node_pos[source] : spare.x;
      y = live > 0 ? b.node_pos[source + m] : spare.y;
      // One weight serves all columns of the slot, taken from the source's first column. The
      // n_cols test avoids reading a weight matrix that has no elements.
      weight = live > 0 && b.n_cols > 0 ? b.weights[source] : 1.0;
      error = live > 0 ? b.node_error[source] : 1.0;
      hit = live > 0 ? b.hits[source] : 1.0;
      break;
    case StaleKind::next_to_live: {
      // The direction advances after each full round of the live nodes, so the slots spread around
      // them: with 3 live nodes, slots 3 to 5 use direction 1 and slots 6 to 8 direction 2. The
      // max avoids a division by zero for an empty map.
      const int d = (slot / std::max(live, 1)) % fuzz_input::directions(hexagonal(b));
      const fuzz_input::Point step = fuzz_input::direction(hexagonal(b), d);
      x = (live > 0 ? b.node_pos[source] : spare.x) + step.x;
      y = (live > 0 ? b.node_pos[source + m] : spare.y) + step.y;
      error = 1e6;
      hit = 1.0 + slot;
      break;
    }
    case StaleKind::odd:
      x = 1e300 * (slot + 1);
      y = -0.0;
      weight = slot % 2 ? DBL_MAX : -DBL_MAX;
      error = -0.0;
      hit = -1.0;
      break;
  }
  b.node_pos[slot] = x;
  b.node_pos[slot + m] = y;
  for (int c = 0; c < b.n_cols; ++c) at(b.weights, slot, c, m) = weight;
  for (int c = 0; c < b.y_cols; ++c) at(b.y_weights, slot, c, m) = -weight;
  b.node_error[slot] = error;
  b.hits[slot] = hit;
}

// The live rows must be filled before this runs, since two of the kinds derive their values from
// them. A full map has no free slot and stays unchanged.
void fill_stale_slots(TrainingBlock& b) {
  for (int slot = b.n_nodes; slot < b.max_nodes; ++slot) fill_stale_slot(b, slot);
}

// Has to follow the run directly, while the host still holds that call's state. The values are
// matched to CallRecord by position, so swapping two counters of the same type would compile and
// silently mix them up.
CallRecord record(Outcome outcome) {
  return CallRecord{outcome,
                    test_host::error_message(),
                    test_host::draws(),
                    test_host::polls(),
                    test_host::prints(),
                    test_host::console(),
                    test_host::random_begins(),
                    test_host::random_ends(),
                    test_host::heap_allocations(),
                    test_host::live_blocks(),
                    test_host::allocation_refused()};
}

// The finiteness test is needed because infinity equals its own floor. Negative whole numbers
// pass, so callers test the range themselves.
bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// The scalars that the call only reads.
void check_inputs_kept(const TrainingBlock& s, const TrainingBlock& e) {
  FUZZ_CHECK(s.epochs == e.epochs && s.n_rows == e.n_rows && s.n_cols == e.n_cols);
  FUZZ_CHECK(s.max_nodes == e.max_nodes && s.progress_rows == e.progress_rows);
  FUZZ_CHECK(s.topology == e.topology && s.phase == e.phase);
  // Compared as bits because a decoded rate, threshold or radius may be NaN, which would fail ==
  // even when untouched.
  FUZZ_CHECK(same_bits(s.learn_rate, e.learn_rate) && same_bits(s.rate_decay, e.rate_decay));
  FUZZ_CHECK(same_bits(s.distrib_factor, e.distrib_factor));
  FUZZ_CHECK(same_bits(s.grow_threshold, e.grow_threshold) && same_bits(s.radius, e.radius));
  FUZZ_CHECK(s.y_rows == e.y_rows && s.y_cols == e.y_cols);
  FUZZ_CHECK(same_values(s.data, e.data) && same_values(s.y_data, e.y_data));
}

// Entries beyond the lattice's own number of directions must be +0.0; the bit comparison rejects
// even -0.0 there.
void check_direction_tables(bool hex) {
  for (int d = 0; d < 6; ++d) {
    const fuzz_input::Point p =
        d < fuzz_input::directions(hex) ? fuzz_input::direction(hex, d) : fuzz_input::Point{0, 0};
    FUZZ_CHECK(same_bits(ax[d], p.x) && same_bits(ay[d], p.y));
  }
}

// Progress rows are written whole, one per epoch in order: a prefix of the
// rows, each as stated, and nothing below it.
int check_progress(const TrainingBlock& s, const TrainingBlock& e) {
  const int ld = s.progress_rows;
  const auto cell = [&](int row, int col) { return at(e.progress, row, col, ld); };
  // The epoch number in column 0 decides whether a row counts as written. A call of 3 epochs
  // stopped during its second gives written = 1, and every cell from row 1 down must still hold
  // the pattern.
  int written = 0;
  while (written < std::max(s.epochs, 0) && !same_bits(cell(written, 0), unwritten())) ++written;
  for (int row = written; row < ld; ++row) {
    for (int col = 0; col < 5; ++col) FUZZ_CHECK(same_bits(cell(row, col), unwritten()));
  }
  const int n_rows = std::max(s.n_rows, 0);
  for (int epoch = 0; epoch < written; ++epoch) {
    FUZZ_CHECK(cell(epoch, 0) == epoch + 1);
    const double phase = cell(epoch, 1);
    if (epoch == 0) {
      FUZZ_CHECK(phase == s.phase);
    } else {
      const int before = epoch - 1;
      // Recomputes the phase from the earlier rows. With 3 epochs, 3 / 2 is 1, so rows 0 and 1
      // keep the starting phase and row 2 must say 2. With 12 epochs the half-way rule first acts
      // on row 7, but the look-back can already switch row 6 if row 4 has no more nodes than row
      // 0.
      const bool switched = (before >= 5 && cell(before - 5, 3) >= cell(before - 1, 3)) ||
                            before >= s.epochs / 2;
      FUZZ_CHECK(phase == (switched ? 2.0 : cell(before, 1)));
    }
    // Negated so that a NaN error passes and only a negative one fails.
    FUZZ_CHECK(!(cell(epoch, 2) < 0.0));
    const double nodes = cell(epoch, 3);
    FUZZ_CHECK(whole(nodes) && nodes >= 0 && nodes <= s.max_nodes);
    const double spawns = cell(epoch, 4);
    FUZZ_CHECK(whole(spawns) && spawns >= 0 && spawns <= n_rows);
    const bool growing = phase == 1.0;
    if (!growing) FUZZ_CHECK(spawns == 0.0);
    // Only a growing epoch changes the node count: it may grow during the
    // epoch and is pruned after its progress row.
    if (epoch == 0) {
      FUZZ_CHECK(growing ? nodes >= s.n_nodes : nodes == s.n_nodes);
    } else if (cell(epoch - 1, 1) != 1.0) {
      FUZZ_CHECK(growing ? nodes >= cell(epoch - 1, 3) : nodes == cell(epoch - 1, 3));
    } else if (!growing) {
      // The row before was written ahead of its epoch's pruning, so the count may drop but not
      // rise: 12 then 9 passes, 9 then 10 fails. Two growing epochs in a row get no such bound, as
      // pruning may lower the count and new growth raise it again.
      FUZZ_CHECK(nodes <= cell(epoch - 1, 3));
    }
  }
  return written;
}

// Uses == rather than bits, so 0.0 and -0.0 count as the same coordinate. An empty map passes.
bool distinct_finite_positions(const TrainingBlock& b, int nodes) {
  const int m = b.max_nodes;
  for (int i = 0; i < nodes; ++i) {
    if (!std::isfinite(b.node_pos[i]) || !std::isfinite(b.node_pos[i + m])) return false;
    for (int j = 0; j < i; ++j) {
      if (b.node_pos[i] == b.node_pos[j] && b.node_pos[i + m] == b.node_pos[j + m]) return false;
    }
  }
  return true;
}

bool positions_on_lattice(const TrainingBlock& b, int nodes) {
  for (int i = 0; i < nodes; ++i) {
    if (!fuzz_input::on_lattice(b.node_pos[i], b.node_pos[i + b.max_nodes], hexagonal(b))) {
      return false;
    }
  }
  return true;
}

// The map a call returned: node count, hits of the last epoch, positions and
// mean errors.
void check_returned_map(const TrainingBlock& s, const TrainingBlock& e, const CallRecord& call,
                        Rules rules) {
  const int nodes = e.n_nodes;
  FUZZ_CHECK(nodes >= 0 && nodes <= s.max_nodes);
  const int epochs = std::max(s.epochs, 0);
  const int n_rows = std::max(s.n_rows, 0);
  FUZZ_CHECK(call.random_begins == 1 && call.random_ends == 1);
  FUZZ_CHECK(call.console == std::string(static_cast<std::size_t>(epochs), '.') + "\n");
  // One poll per sample, and at least one random draw each: 8 epochs of 6 rows make 48 polls and
  // 48 draws or more.
  FUZZ_CHECK(call.polls == static_cast<long>(epochs) * n_rows);
  FUZZ_CHECK(call.draws.size() >= static_cast<std::size_t>(call.polls));
  // Required only when the start had the property: growth and pruning must preserve it but need
  // not repair a start that lacked it.
  if (distinct_finite_positions(s, s.n_nodes)) FUZZ_CHECK(distinct_finite_positions(e, nodes));
  if (positions_on_lattice(s, s.n_nodes)) FUZZ_CHECK(positions_on_lattice(e, nodes));
  // Without an epoch there is no progress row to read, and last would be -1.
  if (epochs == 0) {
    FUZZ_CHECK(nodes == s.n_nodes);
    return;
  }
  const int last = epochs - 1;
  const double last_count = at(e.progress, last, 3, s.progress_rows);
  const bool last_growing = at(e.progress, last, 1, s.progress_rows) == 1.0;
  // A growing last epoch is pruned after its row is written, so the returned count may be lower
  // than the logged one.
  FUZZ_CHECK(last_growing ? nodes <= last_count : nodes == last_count);
  double hit_sum = 0.0;
  for (int j = 0; j < nodes; ++j) {
    const double h = e.hits[j];
    FUZZ_CHECK(whole(h) && h >= 0.0 && h <= n_rows);
    // Together with the sum below, this means that a growing last epoch over zero rows must return
    // an empty map.
    if (last_growing && rules == Rules::library) FUZZ_CHECK(h >= 1.0);
    if (!last_growing) {
      // Cleared at the last epoch's start and only ever raised by square
      // roots since, the error of a node is a non-negative mean, or 0.0
      // without hits.
      FUZZ_CHECK(!(e.node_error[j] < 0.0));
      if (h == 0.0) FUZZ_CHECK(e.node_error[j] == 0.0);
    }
    hit_sum += h;
  }
  // Each row of the last epoch is credited to one node, and pruning may not drop a node that holds
  // hits without the sum showing it. Small whole numbers add exactly, so == is enough.
  FUZZ_CHECK(hit_sum == n_rows);
}

// After a returned call, every slot that was live at some time but is free
// at the end was vacated by pruning, and no slot beyond the highest count was
// touched. The highest count is the larger of the starting count and the
// progress counts, since a count only rises within an epoch, before its row.
void check_free_slots(const TrainingBlock& s, const TrainingBlock& e) {
  double highest = s.n_nodes;
  for (int epoch = 0; epoch < std::max(s.epochs, 0); ++epoch) {
    highest = std::max(highest, at(e.progress, epoch, 3, s.progress_rows));
  }
  const int m = s.max_nodes;
  for (int slot = e.n_nodes; slot < m; ++slot) {
    // With 4 nodes at the start, rows logging 7 and 9 and a final count of 6, slots 6 to 8 are
    // vacated and slots from 9 up must keep their starting bits.
    const bool vacated = slot < highest;
    for (int c = 0; c < 2; ++c) {
      const double v = at(e.node_pos, slot, c, m);
      FUZZ_CHECK(vacated ? std::isnan(v) : same_bits(v, at(s.node_pos, slot, c, m)));
    }
    for (int c = 0; c < s.n_cols; ++c) {
      const double v = at(e.weights, slot, c, m);
      FUZZ_CHECK(vacated ? std::isnan(v) : same_bits(v, at(s.weights, slot, c, m)));
    }
    for (int c = 0; c < s.y_cols; ++c) {
      const double v = at(e.y_weights, slot, c, m);
      FUZZ_CHECK(vacated ? std::isnan(v) : same_bits(v, at(s.y_weights, slot, c, m)));
    }
    FUZZ_CHECK(vacated ? same_bits(e.hits[slot], 0.0) : same_bits(e.hits[slot], s.hits[slot]));
    // The error left in a vacated slot is not pinned down; only untouched slots are compared.
    if (!vacated) FUZZ_CHECK(same_bits(e.node_error[slot], s.node_error[slot]));
  }
}

// The no-winner error means that no live node had a distance that is not
// NaN. Its sample drew nothing after its row, and node 0, live from the start,
// is either still live or was vacated with NaN weights: either way its
// distance to that row is NaN.
void check_no_winner(const TrainingBlock& s, const TrainingBlock& e, const CallRecord& call) {
  // Without a node or a column there is no distance to recompute.
  if (s.n_nodes < 1 || s.n_cols < 1) return;
  FUZZ_CHECK(!call.draws.empty());
  // The last draw selected the failing sample: with 6 rows, a draw of 0.4 gives 2.4 and so row 2.
  // The weights come from the end block, since earlier samples may have moved node 0.
  const int row = static_cast<int>(call.draws.back() * s.n_rows);
  double d = 0.0;
  for (int c = 0; c < s.n_cols; ++c) {
    const double difference = at(s.data, row, c, s.n_rows) - at(e.weights, 0, c, s.max_nodes);
    d += difference * difference;
  }
  FUZZ_CHECK(std::isnan(d));
}

// The errors of a refused allocation: the list entry's own, and the host's
// for its transient memory (R_alloc's in R).
bool refusal_message(const std::string& message) {
  return message == out_of_memory || message == test_host::transient_refused;
}

// An error with any other text fails the check, so a new trainer error has to be added here.
bool known_message(const std::string& message) {
  return message == no_winner || message == capacity || refusal_message(message);
}

}  // namespace

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_values(const Buffer& a, const Buffer& b) {
  // Checked first so that the loop cannot run past the end of the shorter buffer.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

// The pattern is a NaN, so == can never find it; use same_bits. Copying the bytes keeps the exact
// bits.
double unwritten() {
  const std::uint64_t bits = 0x7FF8DEADBEEF5A5Aull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Every read consumes input in the order written here, so moving or adding one changes the case
// that the same bytes decode to.
TrainingBlock decode_block(ByteReader& in, bool supervised) {
  TrainingBlock b;
  // Now and then enough epochs (half of them at least 6) for the look-back
  // rule of the phase switch to decide before the half-way rule does.
  b.epochs = in.pick(8) == 0 ? in.between(12, 14) : in.between(-1, 8);
  b.n_rows = in.between(-1, 6);
  b.n_cols = in.between(0, 4);
  b.max_nodes = in.between(0, 60);
  // One pick in four starts from a single node, or none if the capacity is zero; the others range
  // over 0 to max_nodes, both included.
  b.n_nodes = in.pick(4) == 0 ? std::min(1, b.max_nodes) : in.pick(b.max_nodes + 1);
  // Up to two rows beyond the epochs let check_progress notice a write below the last one.
  b.progress_rows = std::max(b.epochs, 0) + in.pick(3);
  constexpr int topologies[8] = {1, 2, 1, 2, 1, 0, -1, INT_MIN};
  b.topology = topologies[in.pick(8)];
  // Half the entries start in the growing phase, 1. The values 0 and 3 are carried along as
  // non-growing until the switch sets 2.
  constexpr int phases[8] = {1, 1, 1, 1, 2, 2, 0, 3};
  b.phase = phases[in.pick(8)];
  b.learn_rate = in.pick(4) < 3 ? fraction(in) : fuzz_input::value(in, ValueKind::any);
  // Usually a decay close to 1: a byte of 0 gives 1.0 and 255 about 0.9004.
  b.rate_decay = in.pick(4) < 3 ? 1.0 - fraction(in) * 0.1 : fuzz_input::value(in, ValueKind::any);
  b.distrib_factor = in.pick(2) ? fraction(in) : fuzz_input::value(in, ValueKind::any);
  switch (in.pick(4)) {
    case 0: b.grow_threshold = fraction(in) * 2.0; break;
    case 1: b.grow_threshold = fraction(in) * 0.1; break;
    case 2: b.grow_threshold = fuzz_input::value(in, ValueKind::any); break;
    default: b.grow_threshold = 0.0; break;
  }
  b.radius = radius_value(in);
  if (supervised) {
    b.y_cols = in.between(0, 3);
    // The row counts mostly agree, so that most inputs reach training. One pick in eight draws
    // y_rows on its own, and 7 can never match because n_rows stops at 6.
    b.y_rows = in.pick(8) == 0 ? in.between(-1, 7) : b.n_rows;
  }
  b.stale = static_cast<StaleKind>(in.pick(stale_kinds));

  const int m = b.max_nodes;
  b.data = Buffer(count(b.n_rows, b.n_cols));
  b.weights = Buffer(count(m, b.n_cols));
  b.node_error = Buffer(count(m, 1));
  b.hits = Buffer(count(m, 1));
  b.node_pos = Buffer(count(m, 2));
  b.progress = Buffer(count(b.progress_rows, 5));
  b.y_data = Buffer(count(b.y_rows, b.y_cols));
  b.y_weights = Buffer(count(m, b.y_cols));

  fuzz_input::fill(in, b.data, 0, b.data.size(), fuzz_input::value_kind(in));
  fuzz_input::fill(in, b.y_data, 0, b.y_data.size(), fuzz_input::value_kind(in));
  const ValueKind weight_kind = fuzz_input::value_kind(in);
  for (int c = 0; c < b.n_cols; ++c) {
    // Fills only the live part of each column: with m = 10 and 3 nodes, column 2 gets elements 20
    // to 22. The rest is left to fill_stale_slots.
    fuzz_input::fill(in, b.weights, static_cast<std::size_t>(c) * m,
                     static_cast<std::size_t>(c) * m + b.n_nodes, weight_kind);
  }
  const ValueKind response_kind = fuzz_input::value_kind(in);
  for (int c = 0; c < b.y_cols; ++c) {
    fuzz_input::fill(in, b.y_weights, static_cast<std::size_t>(c) * m,
                     static_cast<std::size_t>(c) * m + b.n_nodes, response_kind);
  }
  const ValueKind count_kind = fuzz_input::value_kind(in);
  fuzz_input::fill(in, b.node_error, 0, b.n_nodes, count_kind);
  fuzz_input::fill(in, b.hits, 0, b.n_nodes, count_kind);
  fuzz_input::place_nodes(in, b.node_pos, b.n_nodes, m, hexagonal(b));
  for (std::size_t i = 0; i < b.progress.size(); ++i) b.progress[i] = unwritten();
  // Comes last because the stale values may copy live weights, errors, hits and positions.
  fill_stale_slots(b);
  return b;
}

// Moves to the next kind and wraps from the last to the first, so the two blocks never share a
// kind. Live rows and scalars stay equal, which check_same_live_state depends on.
TrainingBlock with_other_stale_slots(const TrainingBlock& block) {
  TrainingBlock other = block;
  other.stale = static_cast<StaleKind>((static_cast<int>(block.stale) + 1) % stale_kinds);
  fill_stale_slots(other);
  return other;
}

// The scalars are passed by address, so the trainer could write to any of them; check_inputs_kept
// looks for that afterwards. The script must be set before the run and the record taken right
// after it.
CallRecord call_som_train_loop(TrainingBlock& b, const fuzz_input::HostScript& script,
                               quillane::map::DistanceKernel kernel) {
  const auto som_train_loop = kernel_entry_points::for_kernel(kernel).train;
  fuzz_input::start_call(script);
  const Outcome outcome = test_host::run([&] {
    som_train_loop(b.data.get(), b.weights.get(), b.node_error.get(), &b.epochs, &b.n_rows,
                   &b.n_nodes, &b.learn_rate, b.hits.get(), &b.rate_decay, &b.distrib_factor,
                   &b.n_cols, &b.grow_threshold, b.node_pos.get(), &b.radius, &b.max_nodes,
                   b.unused.get(), b.progress.get(), &b.progress_rows, &b.topology, &b.phase);
  });
  return record(outcome);
}

CallRecord call_som_train_loop_xy(TrainingBlock& b, const fuzz_input::HostScript& script,
                                  quillane::map::DistanceKernel kernel) {
  const auto som_train_loop_xy = kernel_entry_points::for_kernel(kernel).train_xy;
  fuzz_input::start_call(script);
  const Outcome outcome = test_host::run([&] {
    som_train_loop_xy(b.data.get(), b.weights.get(), b.node_error.get(), &b.epochs, &b.n_rows,
                      &b.n_nodes, &b.learn_rate, b.hits.get(), &b.rate_decay,
                      &b.distrib_factor, &b.n_cols, &b.grow_threshold, b.node_pos.get(),
                      &b.radius, &b.max_nodes, b.unused.get(), b.progress.get(),
                      &b.progress_rows, &b.topology, &b.phase, b.y_data.get(), &b.y_rows,
                      &b.y_cols, b.y_weights.get());
  });
  return record(outcome);
}

// Fills the settings through call_settings and then overrides the options, so the overrides must
// stay after that call. It also brackets the run with begin_random and end_random itself, which
// check_returned_map expects exactly once each.
CallRecord call_with_front_end_options(TrainingBlock& b, const fuzz_input::HostScript& script,
                                       bool supervised, quillane::map::DistanceKernel kernel) {
  namespace train = quillane::train;
  fuzz_input::start_call(script);
  const Outcome outcome = test_host::run([&] {
    // Stands inside the run so that a mismatch is recorded as an error outcome, and ahead of any
    // use of the response block.
    if (supervised) train::require_paired_rows(b.y_rows, b.n_rows);
    const train::ResponseBlock response =
        supervised ? train::ResponseBlock{b.y_data.get(), b.y_cols, b.y_weights.get()}
                   : train::no_response;
    train::TrainingSettings settings = quillane::contract::call_settings(
        b.data.get(), b.weights.get(), b.node_error.get(), &b.epochs, &b.n_rows, &b.n_nodes,
        &b.learn_rate, b.hits.get(), &b.rate_decay, &b.distrib_factor, &b.n_cols,
        &b.grow_threshold, b.node_pos.get(), &b.radius, &b.max_nodes, b.progress.get(),
        &b.progress_rows, &b.topology, &b.phase, response,
        supervised ? train::supervised_distance_scale : 1.0);
    settings.kernel = kernel;
    settings.pruning = train::Pruning::connected;
    settings.final_radius = 1.0;
    settings.supervision_weight = 0.5;
    settings.masked_missing = true;
    // A capacity of 60 gives a cap of 54; below 6 the cap stays at 0 instead of going negative.
    settings.growth_cap = std::max(b.max_nodes - 6, 0);
    quillane::host::begin_random();
    train::run_training(settings);
    quillane::host::end_random();
  });
  return record(outcome);
}

void check_training_call(const TrainingBlock& s, const TrainingBlock& e, const CallRecord& call,
                         const fuzz_input::HostScript& script, Rules rules) {
  // Holds for errors and interrupts too, so a call that ends early must also release what it
  // allocated.
  FUZZ_CHECK(call.live_blocks == 0);
  check_inputs_kept(s, e);
  check_direction_tables(hexagonal(s));
  const int written = check_progress(s, e);
  // A refused allocation must end the call with its own error, never be
  // passed over.
  FUZZ_CHECK(call.allocation_refused ==
             (call.outcome == Outcome::error && refusal_message(call.message)));
  switch (call.outcome) {
    case Outcome::returned:
      FUZZ_CHECK(written == std::max(s.epochs, 0));
      check_returned_map(s, e, call, rules);
      check_free_slots(s, e);
      break;
    case Outcome::error:
      FUZZ_CHECK(known_message(call.message));
      // A failed call must leave the caller's node count alone, although progress rows and live
      // values may already have changed.
      FUZZ_CHECK(e.n_nodes == s.n_nodes);
      if (call.message == no_winner || call.message == capacity) {
        FUZZ_CHECK(s.epochs >= 1 && s.n_rows >= 1);
      }
      if (call.message == no_winner && rules == Rules::library) check_no_winner(s, e, call);
      // With a capacity of 20 the cap is 14: a start of 14 nodes must not reach the capacity
      // error, while one of 15 is exempt.
      if (rules == Rules::front_end && s.n_nodes <= s.max_nodes - 6) {
        FUZZ_CHECK(call.message != capacity);
      }
      // Only a growing epoch grows, and nothing turns a run back to growing.
      if (call.message == capacity) FUZZ_CHECK(s.phase == 1);
      break;
    case Outcome::interrupt:
      FUZZ_CHECK(e.n_nodes == s.n_nodes);
      // The equal count shows that the call stopped at the very poll or print the script named,
      // with no further one after it. Zero means that none was scripted.
      FUZZ_CHECK((script.interrupt_at_poll > 0 && call.polls == script.interrupt_at_poll) ||
                 (script.interrupt_at_print > 0 && call.prints == script.interrupt_at_print));
      break;
  }
}

// Both blocks must come from the same start, because the sizes are taken from the first. Draws are
// compared by number only, progress over its full size. After an error n_nodes is still the
// starting count, so nodes added during the failed call are not compared.
void check_same_live_state(const TrainingBlock& a, const CallRecord& ca, const TrainingBlock& b,
                           const CallRecord& cb) {
  FUZZ_CHECK(ca.outcome == cb.outcome && ca.message == cb.message);
  FUZZ_CHECK(ca.draws.size() == cb.draws.size() && ca.polls == cb.polls);
  FUZZ_CHECK(ca.prints == cb.prints && ca.console == cb.console);
  FUZZ_CHECK(a.n_nodes == b.n_nodes);
  const int m = a.max_nodes;
  for (int j = 0; j < a.n_nodes; ++j) {
    FUZZ_CHECK(same_bits(a.hits[j], b.hits[j]) && same_bits(a.node_error[j], b.node_error[j]));
    for (int c = 0; c < 2; ++c) FUZZ_CHECK(same_bits(at(a.node_pos, j, c, m), at(b.node_pos, j, c, m)));
    for (int c = 0; c < a.n_cols; ++c) {
      FUZZ_CHECK(same_bits(at(a.weights, j, c, m), at(b.weights, j, c, m)));
    }
    for (int c = 0; c < a.y_cols; ++c) {
      FUZZ_CHECK(same_bits(at(a.y_weights, j, c, m), at(b.y_weights, j, c, m)));
    }
  }
  FUZZ_CHECK(same_values(a.progress, b.progress));
}

}  // namespace fuzz_training
