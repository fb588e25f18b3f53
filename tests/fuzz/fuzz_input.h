// Turning fuzz bytes into arguments: small counts, doubles of every kind
// (NaN, infinities, -0.0, subnormals, huge values, values that tie), grid
// positions on and off the lattice, and the host script of a call.
#ifndef QUILLANE_FUZZ_INPUT_H
#define QUILLANE_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fuzz_input {

// Reads the input from the front; once it is used up every byte reads as 0.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int pick(int count) { return byte() % count; }                 // 0 .. count - 1
  int between(int lo, int hi) { return lo + pick(hi - lo + 1); }  // lo .. hi
  double raw_double();                                           // any 64-bit pattern
  const std::uint8_t* rest() const { return data_ + at_; }
  std::size_t rest_size() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A host-owned vector of doubles allocated at exactly its size, so that the
// sanitizer reports any access past either end.
class Buffer {
 public:
  explicit Buffer(std::size_t size = 0) : values_(new double[size]), size_(size) {}
  Buffer(const Buffer& other);
  Buffer& operator=(const Buffer& other);
  double* get() const { return values_.get(); }
  double& operator[](std::size_t i) const { return values_[i]; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<double[]> values_;
  std::size_t size_;
};

// How the values of one matrix are drawn.
enum class ValueKind {
  plain,       // quarter steps in [-32, 32)
  mixed,       // mostly plain, now and then a special value
  any,         // special values, raw bit patterns and plain values alike
  near_ties,   // plain values nudged by about 1e-6, so distances fall in the tie band
  one_value,   // every entry the same plain value: every distance ties
};

ValueKind value_kind(ByteReader& in);
double value(ByteReader& in, ValueKind kind);  // one entry; one_value uses fill()
void fill(ByteReader& in, const Buffer& buffer, std::size_t from, std::size_t to,
          ValueKind kind);

double special_value(ByteReader& in);  // NaN, ±Inf, ±0, subnormal, huge, tiny, raw
double plain_value(ByteReader& in);    // quarter steps in [-32, 32)

struct Point {
  double x, y;
};

// Direction d (0 .. 5) of the topology; the rectangular grid uses 0 .. 3.
Point direction(bool hexagonal, int d);
int directions(bool hexagonal);

// Lattice points in the order a breadth-first walk from the origin meets
// them: any prefix is a filled patch.
const std::vector<Point>& patch(bool hexagonal);

// Grid coordinates of the live nodes 0 .. n_nodes - 1 in a max_nodes x 2
// matrix: a filled patch around the origin, a shuffled patch, scattered
// lattice points, a patch with odd entries (NaN, infinite, off-lattice,
// duplicate, huge), or arbitrary doubles.
void place_nodes(ByteReader& in, const Buffer& node_pos, int n_nodes, int max_nodes,
                 bool hexagonal);

// True when (x, y) is a point of the topology's lattice within +-1e6, where
// every sum with a direction offset is exact.
bool on_lattice(double x, double y, bool hexagonal);

// The host script of a call: now and then an interrupt at the k-th poll or
// print (R's console also polls for interrupts) or an allocation refusal,
// and the rest of the input as the uniform draws, two bytes each (k / 65536,
// with the last value standing for the largest double below 1). A fixed
// generator continues the draws once they run out.
struct HostScript {
  long interrupt_at_poll = 0;            // 1-based; 0: none
  long interrupt_at_print = 0;           // 1-based; 0: none
  long allocations_before_refusal = -1;  // negative: never refuse
  std::vector<double> draws;
};
HostScript script(ByteReader& in);

// Resets the test host and loads the script, for the next call.
void start_call(const HostScript& script);

}  // namespace fuzz_input

#endif
