/*
 * Decodes fuzz bytes into the arguments of one call: matrix values, grid positions and the host's
 * script. Everything is drawn from one ByteReader, so each decision costs bytes and the order of
 * calls fixes what an input means. Grid positions come from a patch of lattice points that is
 * built once per topology and then laid out, shuffled or spoiled. The script takes whatever bytes
 * remain, so it is decoded last and then handed to the test host just before the call.
 */
#include "fuzz_input.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "test_host.h"

namespace fuzz_input {
namespace {

// Each coordinate is a multiple of 0.25, so sums of steps are exact and points can be compared
// with ==.
constexpr Point hexagonal_directions[6] = {{1.0, 0.0},   {-1.0, 0.0},  {0.5, 0.75},
                                           {-0.5, 0.75}, {0.5, -0.75}, {-0.5, -0.75}};
constexpr Point rectangular_directions[4] = {{0.0, 1.0}, {0.0, -1.0}, {1.0, 0.0}, {-1.0, 0.0}};

// Enough points for any capacity the drivers use, with room for holes.
constexpr std::size_t patch_size = 160;

// The vector is its own queue: next walks over points that earlier steps appended. The size is
// tested only between points, so the result can end slightly above patch_size.
std::vector<Point> walk_from_origin(bool hexagonal) {
  std::vector<Point> points{{0.0, 0.0}};
  for (std::size_t next = 0; points.size() < patch_size; ++next) {
    // A copy, because push_back may move the points while this one is still in use.
    const Point from = points[next];
    for (int d = 0; d < directions(hexagonal); ++d) {
      const Point step = direction(hexagonal, d);
      const Point p{from.x + step.x, from.y + step.y};
      bool seen = false;
      for (const Point& q : points) seen = seen || (q.x == p.x && q.y == p.y);
      if (!seen) points.push_back(p);
    }
  }
  return points;
}

// Columns are stored one after the other: x of node j is at j, y at j + max_nodes.
double& x_of(const Buffer& node_pos, int node) { return node_pos[node]; }
double& y_of(const Buffer& node_pos, int node, int max_nodes) {
  return node_pos[node + max_nodes];
}

}  // namespace

double ByteReader::raw_double() {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Copies bits, so NaN payloads and signed zeros survive.
Buffer::Buffer(const Buffer& other) : Buffer(other.size_) {
  if (size_ > 0) std::memcpy(values_.get(), other.values_.get(), size_ * sizeof(double));
}

Buffer& Buffer::operator=(const Buffer& other) {
  Buffer copy(other);
  std::swap(values_, copy.values_);
  std::swap(size_, copy.size_);
  return *this;
}

// Repeated entries are weights: plain, mixed and near_ties get two chances in eight, the others
// one. Used-up input picks plain.
ValueKind value_kind(ByteReader& in) {
  constexpr ValueKind kinds[8] = {ValueKind::plain,     ValueKind::plain,    ValueKind::mixed,
                                  ValueKind::mixed,     ValueKind::any,      ValueKind::near_ties,
                                  ValueKind::near_ties, ValueKind::one_value};
  return kinds[in.pick(8)];
}

// The byte is read as signed: 0x80 gives -32, 0x7F gives 31.75.
double plain_value(ByteReader& in) { return static_cast<std::int8_t>(in.byte()) / 4.0; }

// Picks 14 and 15 take eight more bytes as a raw pattern. Used-up input picks 0, so mixed and any
// then yield NaN.
double special_value(ByteReader& in) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  switch (in.pick(16)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return -std::numeric_limits<double>::quiet_NaN();
    case 2: return inf;
    case 3: return -inf;
    case 4: return 0.0;
    case 5: return -0.0;
    case 6: return std::numeric_limits<double>::denorm_min();
    case 7: return -(DBL_MIN - std::numeric_limits<double>::denorm_min());  // largest subnormal
    case 8: return DBL_MIN;
    case 9: return DBL_MAX;
    case 10: return -DBL_MAX;
    case 11: return 1e154;   // its square overflows
    case 12: return -1e-160; // its square underflows
    case 13: return 1e300;
    default: return in.raw_double();
  }
}

double value(ByteReader& in, ValueKind kind) {
  switch (kind) {
    case ValueKind::plain:
    case ValueKind::one_value:
      return plain_value(in);
    case ValueKind::mixed:
      return in.pick(8) == 0 ? special_value(in) : plain_value(in);
    case ValueKind::any:
      switch (in.pick(3)) {
        case 0: return special_value(in);
        case 1: return in.raw_double();
        default: return plain_value(in);
      }
    case ValueKind::near_ties:
      return plain_value(in) + static_cast<std::int8_t>(in.byte()) * 1e-6;
  }
  return 0.0;
}

// Fills from up to but not including to. The shared value is read for every kind, so one byte is
// spent even on an empty range.
void fill(ByteReader& in, const Buffer& buffer, std::size_t from, std::size_t to,
          ValueKind kind) {
  const double shared = plain_value(in);
  for (std::size_t i = from; i < to; ++i) {
    buffer[i] = kind == ValueKind::one_value ? shared : value(in, kind);
  }
}

Point direction(bool hexagonal, int d) {
  return hexagonal ? hexagonal_directions[d] : rectangular_directions[d];
}

int directions(bool hexagonal) { return hexagonal ? 6 : 4; }

const std::vector<Point>& patch(bool hexagonal) {
  static const std::vector<Point> hexagonal_patch = walk_from_origin(true);
  static const std::vector<Point> rectangular_patch = walk_from_origin(false);
  return hexagonal ? hexagonal_patch : rectangular_patch;
}

bool on_lattice(double x, double y, bool hexagonal) {
  // Written as a negated test so that NaN, which fails every comparison, is rejected too.
  if (!(std::fabs(x) <= 1e6 && std::fabs(y) <= 1e6)) return false;
  if (!hexagonal) return x == std::floor(x) && y == std::floor(y);
  // k counts rows and m half steps; a lattice point has both odd or both even. (0.5, 0.75) gives k
  // = 1, m = 1 and passes; (0.5, 0) gives k = 0, m = 1 and fails. Multiplying back rejects a y
  // whose quotient only rounded to a whole number.
  const double k = y / 0.75;
  const double m = x / 0.5;
  if (k != std::floor(k) || m != std::floor(m) || 0.75 * k != y) return false;
  return std::fmod(m - k, 2.0) == 0.0;
}

void place_nodes(ByteReader& in, const Buffer& node_pos, int n_nodes, int max_nodes,
                 bool hexagonal) {
  const std::vector<Point>& points = patch(hexagonal);
  const int mode = in.pick(6);
  std::size_t next = 0;
  for (int j = 0; j < n_nodes; ++j) {
    Point p{0.0, 0.0};
    switch (mode) {
      case 0:
      case 1:
      case 4:  // a filled patch
        p = points[next++];
        break;
      case 2:  // a patch with holes
        // A hole skips one point, so a node uses up at most two: 80 nodes fit in 160 points.
        next += in.pick(3) == 0 ? 1 : 0;
        p = points[next++];
        break;
      case 3:  // scattered lattice points, duplicates possible
        // One byte chooses the point, so points past the 256th could not be reached.
        p = points[in.pick(static_cast<int>(points.size()))];
        break;
      default:  // anything at all
        p = {value(in, ValueKind::any), value(in, ValueKind::any)};
        break;
    }
    x_of(node_pos, j) = p.x;
    y_of(node_pos, j, max_nodes) = p.y;
  }
  if (mode == 2) {  // shuffle the slots
    // At most seven swaps. The n_nodes test also keeps pick from dividing by zero when there are
    // no nodes.
    for (int swaps = in.pick(8); swaps > 0 && n_nodes > 1; --swaps) {
      const int a = in.pick(n_nodes);
      const int b = in.pick(n_nodes);
      std::swap(x_of(node_pos, a), x_of(node_pos, b));
      std::swap(y_of(node_pos, a, max_nodes), y_of(node_pos, b, max_nodes));
    }
  }
  if (mode == 4) {  // odd entries in the patch
    for (int j = 0; j < n_nodes; ++j) {
      // Only 48 of the 256 byte values spoil a node, so most of the patch tends to stay intact.
      if (in.byte() < 208) continue;
      double& x = x_of(node_pos, j);
      double& y = y_of(node_pos, j, max_nodes);
      switch (in.pick(8)) {
        case 0: x = std::numeric_limits<double>::quiet_NaN(); break;
        case 1: y = std::numeric_limits<double>::infinity(); break;
        case 2: x = -x; y = -y; break;                           // -0.0 at the origin
        case 3: x = x + 0x1p-30; break;                          // off the lattice
        // Slot j / 2 was visited earlier, so its odd entry is copied too; node 0 copies itself.
        case 4: x = x_of(node_pos, j / 2); y = y_of(node_pos, j / 2, max_nodes); break;
        case 5: x = x * 1e300; break;                            // huge
        case 6: x = x + 0.25; break;                             // between lattice points
        default: y = y + (hexagonal ? 0.25 : 0.75); break;       // the other lattice
      }
    }
  }
}

// An interrupt byte of 224 or more arms one: odd at a poll, even at a print. For example 225
// followed by 9 means the 10th poll.
HostScript script(ByteReader& in) {
  HostScript s;
  const std::uint8_t interrupt = in.byte();
  if (interrupt >= 224) {
    (interrupt & 1 ? s.interrupt_at_poll : s.interrupt_at_print) = 1 + in.pick(48);
  }
  if (in.byte() >= 232) s.allocations_before_refusal = in.byte() * 4 + in.pick(4);
  // Reading through rest() does not advance the reader, so anything decoded afterwards would reuse
  // the draws' bytes. An odd last byte is dropped.
  const std::uint8_t* bytes = in.rest();
  for (std::size_t at = 0; at + 2 <= in.rest_size(); at += 2) {
    const unsigned k = static_cast<unsigned>(bytes[at]) << 8 | bytes[at + 1];
    s.draws.push_back(k == 0xFFFF ? 0x1.fffffffffffffp-1 : static_cast<double>(k) / 65536.0);
  }
  return s;
}

void start_call(const HostScript& s) {
  test_host::reset();
  test_host::script_uniform(s.draws);
  test_host::continue_with_generator();
  if (s.interrupt_at_poll > 0) test_host::arm_interrupt(s.interrupt_at_poll);
  if (s.interrupt_at_print > 0) test_host::arm_print_interrupt(s.interrupt_at_print);
  // Passed on for every call, -1 included, while interrupts are armed only for positive counts.
  test_host::fail_allocations_after(s.allocations_before_refusal);
}

}  // namespace fuzz_input
