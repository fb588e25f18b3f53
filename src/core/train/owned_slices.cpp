#include "core/strict_fp.h"
#include "core/train/owned_slices.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/grid/directions.h"
#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"
#include "core/parallel/round_board.h"
#include "core/parallel/worker_pool.h"
#include "core/train/neighbourhood.h"
#include "core/train/sample_steps.h"
#include "core/train/schedules.h"
#include "core/transient_memory.h"

namespace quillane::train {
namespace {

// Node slots per cache line of a column: slices are made of whole lines.
constexpr int line_nodes = static_cast<int>(host::cache_line_bytes / sizeof(double));

// One candidate of a slice's chain.
struct ChainEntry {
  double distance;
  int node;
};

// The candidates a slice's record holds: a chain longer than this sends the
// sample to the calling thread.
constexpr int chain_room = 30;

// What a slice posts for a sample.
struct SliceAnswer {
  int count;
  int overflow;  // the chain had more candidates than chain_room
  ChainEntry chain[chain_room];
};

// A stretch that ends at a sample for the calling thread after fewer
// samples than this is short; after short ones the calling thread runs up
// to most_alone samples on its own.
constexpr int short_stretch = 32;
constexpr int most_alone = 1024;

// Rows drawn ahead at most.
constexpr int draw_room = 1024;
// A refill is due when fewer draws than this are left and more can be
// drawn: a sample takes its row and one draw per tie.
constexpr int refill_below = 8;

// Why the threads met.
enum class Meeting : int {
  epoch_end,  // every sample of the epoch is done
  poll,       // the calling thread polls for an interrupt before the sample
  refill,     // the calling thread draws more rows before the sample
  alone,      // the calling thread runs the sample on its own
};

// Per thread: its scratch, on lines of its own.
struct alignas(host::cache_line_bytes) Part {
  int room;            // node slots the tables below hold
  double* sums;        // the slice's distances of the current sample
  double* bounds;      // a lower bound of its sums per block of map::block_nodes
  double* error;       // a copy of the nodes' errors in a growing epoch
  unsigned* reached;   // counting the neighbourhood: stamp when a slot is reached
  int* ring_of;
  int* entry_of;
  PathCount* entries;
  unsigned stamp;
  // The neighbourhoods counted so far, per winner, while the node set and
  // the ring count stand (generation): kept_count entries from kept_at.
  PathCount* kept;
  std::size_t kept_room;
  std::size_t kept_used;
  std::size_t* kept_at;
  int* kept_count;
  unsigned* kept_in;
  unsigned generation;
  double* row_buffer;  // the drawn row, data then response columns
  TrainerState view;   // what the weight update reads: settings, row, rate, radius
};

}  // namespace

struct OwnedSlices {
  const TrainingSettings* settings;
  const int* observed;  // observed cells per data row; null when every row is complete
  parallel::WorkerPool* pool;  // started with the first stretch on several threads
  int threads;                 // wanted before the start; then the pool's
  int min_nodes_per_part;
  bool overlap;  // the next sample's scan runs during the exchange
  map::BlockKernel block;
  Part* parts;
  int* first;  // threads + 1 slice bounds of the stretch
  parallel::RoundBoard* board;
  // The last round posted before the stretch. A part may leave a stretch
  // before another has begun it (a chain too long for its record ends the
  // round without the later answers), so the round the stretch ends at is
  // written apart, to end_round.
  std::int64_t round;

  // The rows drawn ahead: draws [0, drawn), of which [next, drawn) are unused.
  double* draws;
  int drawn;
  int next;

  // The live nodes' neighbours, max_directions per slot in ascending node
  // index; degree -1 for a slot with more than max_directions (nodes that
  // share a position), which the threads leave to the calling thread.
  int* adjacency;
  int* degree;
  int adjacency_room;
  int adjacency_nodes;
  std::uint64_t adjacency_version;
  bool adjacency_stale;  // the nodes may have moved between slots
  // The ring count of the neighbourhoods the parts keep.
  int kept_rings;
  std::size_t kept_budget;  // entries per part

  // The stretch: what the threads start from, written by the calling
  // thread before they run.
  int nodes;
  int epoch;
  int sample;
  int cursor;
  int poll_at;  // the next sample that polls before it
  bool growing;
  double rate;
  double radius;
  int rings;
  double dist_sum;
  std::int64_t total_samples;

  int alone_left;  // samples the calling thread runs alone before the next stretch

  // How it ended, written by part 0.
  Meeting meeting;
  int end_sample;
  int end_cursor;
  double end_rate;
  double end_dist_sum;
  std::int64_t end_round;
};

namespace {

void declare_unused(const OwnedSlices& o) {
  host::set_unused_draws(static_cast<std::size_t>(o.drawn - o.next));
}

// The rows to hold drawn at sample `sample` of the epoch: the room, and no
// more than the samples left in the call, each of which takes one draw at
// least, so every draw is used by the end.
int draws_wanted(const OwnedSlices& o, int epoch, int sample) {
  const std::int64_t done = static_cast<std::int64_t>(epoch) * o.settings->n_rows + sample;
  const std::int64_t left = o.total_samples - done;
  return left < draw_room ? static_cast<int>(left) : draw_room;
}

bool refill_due(const OwnedSlices& o, int available, int sample) {
  return available < refill_below && available < draws_wanted(o, o.epoch, sample);
}

// The chain of a slice's candidates, recorded by the scan from an infinite
// reference: every strict improvement and every tie, with its distance.
struct ChainRecorder {
  SliceAnswer* answer;
  const double* sums;  // the slice's sums, the first at node `first`
  int first;
  void note(int node) {
    if (answer->count == chain_room) {
      answer->overflow = 1;
      return;
    }
    answer->chain[answer->count++] = ChainEntry{sums[node - first], node};
  }
  void on_improvement(int node) { note(node); }
  bool on_tie(int node, int /*ties*/) {
    note(node);
    return false;
  }
};

// The distances of data row `row` to nodes lo .. hi - 1 into the part's
// sums, with a bound per block.
void slice_distances(const OwnedSlices& o, Part& me, int row, int lo, int hi) {
  const TrainingSettings& s = *o.settings;
  const double* x = s.data + row;
  for (int j = lo, b = 0; j < hi; j += map::block_nodes, ++b) {
    const int width = hi - j < map::block_nodes ? hi - j : map::block_nodes;
    me.bounds[b] = o.block(x, s.n_rows, s.weights + j, s.max_nodes, width, s.n_cols,
                           s.distance_scale, me.sums + (j - lo));
  }
}

// The same for a row with missing cells, on its observed columns: node by
// node, as the search of such rows goes, with no bounds.
void masked_slice_distances(const OwnedSlices& o, Part& me, int row, int lo, int hi) {
  const TrainingSettings& s = *o.settings;
  for (int j = lo; j < hi; ++j) {
    me.sums[j - lo] = map::observed_squared_distance({s.data, s.n_rows}, row,
                                                     {s.weights, s.max_nodes}, j, s.n_cols,
                                                     s.distance_scale);
  }
  for (int j = lo, b = 0; j < hi; j += map::block_nodes, ++b) me.bounds[b] = 0.0;
}

// The observed cells of data row `row`.
int observed_cells(const OwnedSlices& o, int row) {
  return o.observed == nullptr ? o.settings->n_cols : o.observed[row];
}

// The slice's chain from its sums.
void slice_chain(const Part& me, int lo, int hi, SliceAnswer& answer) {
  answer.count = 0;
  answer.overflow = 0;
  map::TieBandScan scan;
  ChainRecorder recorder{&answer, me.sums, lo};
  for (int j = lo, b = 0; j < hi; j += map::block_nodes, ++b) {
    const int width = hi - j < map::block_nodes ? hi - j : map::block_nodes;
    map::scan_block(scan, me.sums + (j - lo), width, j, me.bounds[b], recorder);
  }
}

// Distances computed ahead for the next sample's row during the exchange,
// against the weights before the current sample's move: the slice's own
// nodes that the move changed get theirs again, and their blocks lose
// their bounds (0.0 bounds nothing).
void patch_moved_nodes(const OwnedSlices& o, Part& me, int row, int lo, int hi,
                       CountedNeighbourhood moved) {
  const TrainingSettings& s = *o.settings;
  const double* x = s.data + row;
  for (int e = 0; e < moved.count; ++e) {
    const int j = moved.entries[e].node;
    if (j < lo || j >= hi) continue;
    o.block(x, s.n_rows, s.weights + j, s.max_nodes, 1, s.n_cols, s.distance_scale,
            me.sums + (j - lo));
    me.bounds[(j - lo) / map::block_nodes] = 0.0;
  }
}

// The ties' draws of a replay, from the buffer; `short_of_draws` once a tie
// finds none left.
struct BufferedTieDraws {
  const double* draws;
  int next;
  int end;
  bool short_of_draws;
  void on_improvement(int /*node*/) {}
  bool on_tie(int /*node*/, int ties) {
    if (next >= end) {
      short_of_draws = true;
      return false;
    }
    return map::tie_takes_over(ties, draws[next++]);
  }
};

struct Replayed {
  map::NearestNode nearest;
  int draws;  // taken by the sample: its row and one per tie
  bool done;  // false where the calling thread must run the sample
};

// Every slice's chain in slice order under the tie band, each entry through
// the rule of the one-thread scan.
Replayed replay(OwnedSlices& o, int parts, std::int64_t round, int cursor) {
  map::TieBandScan scan;
  BufferedTieDraws ties{o.draws, cursor + 1, o.drawn, false};
  for (int q = 0; q < parts; ++q) {
    const auto* answer =
        static_cast<const SliceAnswer*>(parallel::await_record(o.board, q, round));
    if (answer->overflow) return Replayed{{-1, 0.0}, 0, false};
    for (int e = 0; e < answer->count; ++e) {
      const ChainEntry& entry = answer->chain[e];
      map::scan_nodes(scan, &entry.distance, 1, entry.node, ties);
    }
  }
  const bool done = !ties.short_of_draws && scan.node >= 0;
  return Replayed{{scan.node, scan.reference}, ties.next - cursor, done};
}

// The counted neighbourhood of `bmu` with `rings` rings, as the trainer's
// own counting finds it (neighbourhood.cpp), from the adjacency table; false
// where it meets a node whose neighbours the table does not hold.
bool count_paths(const OwnedSlices& o, Part& me, int bmu, int rings,
                 CountedNeighbourhood& out) {
  me.stamp += 1;
  if (me.stamp == 0) {
    for (int j = 0; j < me.room; ++j) me.reached[j] = 0;
    me.stamp = 1;
  }
  PathCount* entries = me.entries;
  entries[0] = PathCount{bmu, 0, 1};
  me.reached[bmu] = me.stamp;
  me.ring_of[bmu] = 0;
  int ring_begin = 0;
  int ring_end = 1;
  for (int k = 1; k <= rings; ++k) {
    int total = ring_end;
    for (int e = ring_begin; e < ring_end; ++e) {
      const int from = entries[e].node;
      const std::uint64_t paths = entries[e].paths;
      const int found = o.degree[from];
      if (found < 0) return false;
      const int* next = o.adjacency + static_cast<std::size_t>(from) * grid::max_directions;
      for (int n = 0; n < found; ++n) {
        const int node = next[n];
        if (me.reached[node] != me.stamp) {
          me.reached[node] = me.stamp;
          me.ring_of[node] = k;
          me.entry_of[node] = total;
          entries[total++] = PathCount{node, k, paths};
        } else if (me.ring_of[node] == k) {
          PathCount& entry = entries[me.entry_of[node]];
          const std::uint64_t most = ~std::uint64_t{0};
          entry.paths = entry.paths > most - paths ? most : entry.paths + paths;
        }
      }
    }
    if (total == ring_end) break;
    ring_begin = ring_end;
    ring_end = total;
  }
  out = CountedNeighbourhood{entries, ring_end};
  return true;
}

// The same, kept from sample to sample while there is room.
bool count_neighbourhood(const OwnedSlices& o, Part& me, int bmu, int rings,
                         CountedNeighbourhood& out) {
  if (me.kept_in[bmu] == me.generation) {
    out = CountedNeighbourhood{me.kept + me.kept_at[bmu], me.kept_count[bmu]};
    return true;
  }
  if (!count_paths(o, me, bmu, rings, out)) return false;
  const std::size_t count = static_cast<std::size_t>(out.count);
  if (me.kept_room - me.kept_used < count) return true;
  PathCount* kept = me.kept + me.kept_used;
  for (std::size_t e = 0; e < count; ++e) kept[e] = out.entries[e];
  me.kept_at[bmu] = me.kept_used;
  me.kept_count[bmu] = out.count;
  me.kept_in[bmu] = me.generation;
  me.kept_used += count;
  out.entries = kept;
  return true;
}

// Whether the listed neighbourhood would pass its entry limit: it names
// each node once per path.
bool list_passes_limit(CountedNeighbourhood neighbourhood, std::size_t limit) {
  std::uint64_t listed = 0;
  for (int e = 0; e < neighbourhood.count; ++e) {
    const std::uint64_t paths = neighbourhood.entries[e].paths;
    if (paths > limit || listed > limit - paths) return true;
    listed += paths;
  }
  return false;
}

// The samples of one stretch on part `part` of `parts`; every part takes
// the same decisions from the same answers, so all stop at the same sample
// for the same meeting.
void stretch_part(void* context, int part, int parts) {
  OwnedSlices& o = *static_cast<OwnedSlices*>(context);
  const TrainingSettings& s = *o.settings;
  Part& me = o.parts[part];
  const int lo = o.first[part];
  const int hi = o.first[part + 1];
  double* error = part == 0 ? s.node_error : me.error;
  if (part != 0 && o.growing) {
    for (int j = 0; j < o.nodes; ++j) me.error[j] = s.node_error[j];
  }
  me.view.settings = &s;
  me.view.cur_radius = o.radius;
  int sample = o.sample;
  int cursor = o.cursor;
  double rate = o.rate;
  double dist_sum = o.dist_sum;
  std::int64_t round = o.round;
  // The draw whose row's distances the sums hold ahead (-1 for none), and
  // the neighbourhood the last sample moved.
  int ahead = -1;
  CountedNeighbourhood moved{nullptr, 0};
  Meeting meeting;
  for (;;) {
    if (sample == s.n_rows) {
      meeting = Meeting::epoch_end;
      break;
    }
    if (sample == o.poll_at) {
      meeting = Meeting::poll;
      break;
    }
    if (refill_due(o, o.drawn - cursor, sample)) {
      meeting = Meeting::refill;
      break;
    }
    const int row = drawn_row(o.draws[cursor], s.n_rows);
    // A row with nothing observed finds no node: the calling thread's.
    const int observed = observed_cells(o, row);
    if (observed == 0) {
      meeting = Meeting::alone;
      break;
    }
    const bool complete = observed == s.n_cols;
    double next_rate;
    if (o.growing) {
      next_rate = growing_rate(rate, o.nodes, *s.rate_decay);
    } else {
      const std::int64_t before = static_cast<std::int64_t>(o.epoch) * s.n_rows + sample;
      next_rate = smoothing_rate(before, o.total_samples);
    }
    round += 1;
    auto* mine = static_cast<SliceAnswer*>(parallel::record_to_post(o.board, part, round));
    if (!complete) {
      masked_slice_distances(o, me, row, lo, hi);
    } else if (ahead == cursor) {
      patch_moved_nodes(o, me, row, lo, hi, moved);
    } else {
      slice_distances(o, me, row, lo, hi);
    }
    slice_chain(me, lo, hi, *mine);
    parallel::post_record(o.board, part, round);
    // While the other slices' answers come, the distances of the next
    // sample's row, as it is when this sample has no tie and the next one
    // is no meeting.
    ahead = -1;
    if (o.overlap && cursor + 1 < o.drawn && sample + 1 < s.n_rows && sample + 1 != o.poll_at &&
        !refill_due(o, o.drawn - (cursor + 1), sample + 1)) {
      const int next_row = drawn_row(o.draws[cursor + 1], s.n_rows);
      if (observed_cells(o, next_row) == s.n_cols) {
        ahead = cursor + 1;
        slice_distances(o, me, next_row, lo, hi);
      }
    }
    const Replayed found = replay(o, parts, round, cursor);
    if (!found.done) {
      meeting = Meeting::alone;
      break;
    }
    const int bmu = found.nearest.node;
    CountedNeighbourhood neighbourhood{nullptr, 0};
    if (!count_neighbourhood(o, me, bmu, o.rings, neighbourhood) ||
        (!s.counted_paths && list_passes_limit(neighbourhood, s.list_entry_limit))) {
      meeting = Meeting::alone;
      break;
    }
    const double sample_error =
        std::sqrt(found.nearest.reference / static_cast<double>(observed));
    // The growth step's test, on the error the sample leaves: a growth step
    // is the calling thread's.
    if (o.growing && error[bmu] + sample_error > *s.grow_threshold) {
      meeting = Meeting::alone;
      break;
    }
    if (part == 0 || o.growing) error[bmu] += sample_error;
    if (part == 0) {
      s.hits[bmu] += 1.0;
      dist_sum += map::full_width_distance(found.nearest.reference, s.n_cols, observed);
    }
    me.view.sample_row = row;
    me.view.rate = next_rate;
    update_weights_of_nodes(me.view, neighbourhood, lo, hi, me.row_buffer);
    moved = neighbourhood;
    cursor += found.draws;
    rate = next_rate;
    sample += 1;
  }
  if (part == 0) {
    if (parts > 1 && s.split_searches != nullptr) *s.split_searches += sample - o.sample;
    o.meeting = meeting;
    o.end_sample = sample;
    o.end_cursor = cursor;
    o.end_rate = rate;
    o.end_dist_sum = dist_sum;
    o.end_round = round;
  }
}

// The neighbours of node j into the adjacency table.
void note_neighbours(OwnedSlices& o, grid::IndexedNeighbours& search, int j) {
  const int* found = nullptr;
  const int count = search.all_neighbours(j, found);
  int* row = o.adjacency + static_cast<std::size_t>(j) * grid::max_directions;
  if (count > grid::max_directions) {
    o.degree[j] = -1;
    return;
  }
  for (int k = 0; k < count; ++k) row[k] = found[k];
  o.degree[j] = count;
}

// Brings the adjacency table up to the live nodes: the new nodes and their
// neighbours after a growth, every node after an epoch's close.
bool follow_nodes(OwnedSlices& o, TrainerState& state) {
  grid::IndexedNeighbours& search = state.memory->neighbours;
  const grid::PositionIndex& positions = state.memory->positions;
  if (!o.adjacency_stale && o.adjacency_version == positions.version() &&
      o.adjacency_nodes == state.nodes) {
    return false;
  }
  search.follow_index();
  if (state.nodes > o.adjacency_room) {
    const int room = host::grown_slot_count(state.nodes, o.adjacency_room, o.settings->max_nodes);
    const std::size_t had = static_cast<std::size_t>(o.adjacency_room);
    o.adjacency = host::regrown_transient_array(o.adjacency, had * grid::max_directions,
                                                static_cast<std::size_t>(room) * grid::max_directions);
    o.degree = host::regrown_transient_array(o.degree, had, static_cast<std::size_t>(room));
    o.adjacency_room = room;
  }
  // Growth only adds nodes: the new ones and the old ones next to them have
  // new neighbours, the rest keep theirs.
  bool grown_only = !o.adjacency_stale && state.nodes >= o.adjacency_nodes;
  if (grown_only) {
    for (int j = o.adjacency_nodes; j < state.nodes; ++j) {
      note_neighbours(o, search, j);
      grown_only = grown_only && o.degree[j] >= 0;
    }
  }
  if (!grown_only) {
    for (int j = 0; j < state.nodes; ++j) note_neighbours(o, search, j);
  } else {
    for (int j = o.adjacency_nodes; j < state.nodes; ++j) {
      const int* row = o.adjacency + static_cast<std::size_t>(j) * grid::max_directions;
      for (int k = 0; k < o.degree[j]; ++k) {
        if (row[k] < o.adjacency_nodes) note_neighbours(o, search, row[k]);
      }
    }
  }
  o.adjacency_nodes = state.nodes;
  o.adjacency_version = positions.version();
  o.adjacency_stale = false;
  return true;
}

// Room in every part's tables for the live nodes.
void make_part_room(OwnedSlices& o, int nodes) {
  const TrainingSettings& s = *o.settings;
  for (int p = 0; p < o.threads; ++p) {
    Part& me = o.parts[p];
    if (nodes <= me.room) continue;
    const int room = host::grown_slot_count(nodes, me.room, s.max_nodes);
    const std::size_t n = static_cast<std::size_t>(room);
    me.sums = host::transient_cache_aligned_array<double>(n + map::block_nodes);
    me.bounds = host::transient_array<double>(n / map::block_nodes + 2);
    me.error = host::transient_cache_aligned_array<double>(n);
    me.reached = host::regrown_transient_array(me.reached, 0, n, 0u);
    me.ring_of = host::transient_array<int>(n);
    me.entry_of = host::transient_array<int>(n);
    me.entries = host::transient_array<PathCount>(n);
    me.stamp = 0;
    me.kept_at = host::transient_array<std::size_t>(n);
    me.kept_count = host::transient_array<int>(n);
    me.kept_in = host::regrown_transient_array(me.kept_in, 0, n, 0u);
    // A neighbourhood of a few rings per node, within the part's budget.
    std::size_t want = n * 32;
    if (want > o.kept_budget) want = o.kept_budget;
    if (want > me.kept_room) {
      me.kept = host::transient_array<PathCount>(want);
      me.kept_room = want;
    }
    me.kept_used = 0;
    me.generation = 1;
    me.room = room;
  }
}

// Starts the parts' kept neighbourhoods afresh where the node set or the
// ring count has changed since they were counted.
void follow_neighbourhoods(OwnedSlices& o, bool nodes_changed, int rings) {
  if (!nodes_changed && rings == o.kept_rings) return;
  o.kept_rings = rings;
  for (int p = 0; p < o.threads; ++p) {
    Part& me = o.parts[p];
    me.generation += 1;
    if (me.generation == 0) {
      for (int j = 0; j < me.room; ++j) me.kept_in[j] = 0;
      me.generation = 1;
    }
    me.kept_used = 0;
  }
}

// The parts for a map of `nodes` nodes: as many as the threads while each
// gets min_nodes_per_part nodes.
int parts_for(const OwnedSlices& o, int nodes) {
  const int most = o.min_nodes_per_part > 0 ? nodes / o.min_nodes_per_part : o.threads;
  const int parts = most < o.threads ? most : o.threads;
  return parts > 1 ? parts : 1;
}

// Runs samples from state.sample on the threads until they meet, and takes
// back what they leave.
Meeting run_stretch(OwnedSlices& o, TrainerState& state, bool polled) {
  int parts = parts_for(o, state.nodes);
  if (parts > 1 && o.pool == nullptr) {
    o.pool = parallel::start_pool(o.threads);
    o.threads = parallel::pool_threads(o.pool);
    if (parts > o.threads) parts = o.threads;
  }
  if (o.pool == nullptr) parts = 1;
  const bool nodes_changed = follow_nodes(o, state);
  make_part_room(o, state.nodes);
  const int lines = (state.nodes + line_nodes - 1) / line_nodes;
  for (int p = 0; p <= parts; ++p) {
    const int at = static_cast<int>(static_cast<long long>(lines) * p / parts) * line_nodes;
    o.first[p] = at < state.nodes ? at : state.nodes;
  }
  o.nodes = state.nodes;
  o.epoch = state.epoch;
  o.sample = state.sample;
  o.cursor = o.next;
  o.poll_at = state.sample + state.until_poll + (polled ? 1 : 0);
  o.growing = state.growing;
  o.rate = state.rate;
  o.radius = sample_radius(state);
  o.rings = ring_count(o.radius);
  follow_neighbourhoods(o, nodes_changed, o.rings);
  o.dist_sum = state.epoch_dist_sum;
  if (parts > 1) {
    parallel::run_parts(o.pool, &stretch_part, &o, parts);
  } else {
    stretch_part(&o, 0, 1);
  }
  o.round = o.end_round;
  const int done = o.end_sample - state.sample;
  if (done > 0) {
    state.until_poll = o.poll_at - o.end_sample;
    state.sample = o.end_sample;
    state.rate = o.end_rate;
    state.epoch_dist_sum = o.end_dist_sum;
    state.cur_radius = o.radius;
    o.next = o.end_cursor;
    declare_unused(o);
  }
  return o.meeting;
}

// Draws rows ahead, the unused ones moved to the front.
void refill(OwnedSlices& o, const TrainerState& state) {
  int kept = 0;
  for (int k = o.next; k < o.drawn; ++k) o.draws[kept++] = o.draws[k];
  o.next = 0;
  o.drawn = kept;
  const int wanted = draws_wanted(o, state.epoch, state.sample);
  for (; o.drawn < wanted; ++o.drawn) {
    o.draws[o.drawn] = host::uniform();
    declare_unused(o);
  }
}

// The next draw: from the buffer while it lasts, then from the host.
double take_draw(OwnedSlices& o) {
  if (o.next < o.drawn) {
    const double u = o.draws[o.next++];
    declare_unused(o);
    return u;
  }
  return host::uniform();
}

struct DrawFromBuffer {
  OwnedSlices* o;
  void on_improvement(int /*node*/) {}
  bool on_tie(int /*node*/, int ties) { return map::tie_takes_over(ties, take_draw(*o)); }
};

// A sample on the calling thread alone, by the steps of the one-thread run,
// its draws from the buffer. Its poll, when due, has been made.
void alone_sample(OwnedSlices& o, TrainerState& state) {
  const TrainingSettings& s = *o.settings;
  state.sample_row = drawn_row(take_draw(o), s.n_rows);
  set_sample_rate(state);
  if (state.nodes <= 0) host::raise_error_after_draws(no_winner_message);
  map::TieBandScan scan;
  DrawFromBuffer draws{&o};
  double sums[map::block_nodes];
  const int observed = observed_cells(o, state.sample_row);
  const double* x = s.data + state.sample_row;
  // A row with nothing observed finds no node and draws nothing.
  for (int j = 0; observed > 0 && j < state.nodes; j += map::block_nodes) {
    const int width = state.nodes - j < map::block_nodes ? state.nodes - j : map::block_nodes;
    double bound = 0.0;
    if (observed == s.n_cols) {
      bound = o.block(x, s.n_rows, s.weights + j, s.max_nodes, width, s.n_cols, s.distance_scale,
                      sums);
    } else {
      for (int k = 0; k < width; ++k) {
        sums[k] = map::observed_squared_distance({s.data, s.n_rows}, state.sample_row,
                                                 {s.weights, s.max_nodes}, j + k, s.n_cols,
                                                 s.distance_scale);
      }
    }
    map::scan_block(scan, sums, width, j, bound, draws);
  }
  finish_sample(state, map::NearestNode{scan.node, scan.reference}, observed);
}

}  // namespace

OwnedSlices* start_owned_slices(const TrainingSettings& settings, const int* observed,
                                const void* weighting) {
  if (!settings.owned_slices || settings.threads < 2 || weighting != nullptr ||
      settings.n_rows <= 0 || settings.max_nodes <= 0) {
    return nullptr;
  }
  if (!host::mark_random()) return nullptr;
  auto* o = host::transient_array<OwnedSlices>(1);
  *o = OwnedSlices{};
  o->settings = &settings;
  o->observed = observed;
  o->threads = settings.threads;
  o->min_nodes_per_part = settings.min_nodes_per_owner;
  o->overlap = settings.owned_overlap;
  const map::DistanceKernel kernel = map::usable_kernel(settings.kernel);
  o->block = map::block_kernel(kernel, settings.distance_scale != 1.0);
  o->parts = host::transient_cache_aligned_array<Part>(static_cast<std::size_t>(o->threads));
  const std::size_t row_cols = static_cast<std::size_t>(settings.n_cols > 0 ? settings.n_cols : 0) +
                               static_cast<std::size_t>(settings.response.cols);
  for (int p = 0; p < o->threads; ++p) {
    o->parts[p] = Part{};
    o->parts[p].row_buffer = host::transient_array<double>(row_cols > 0 ? row_cols : 1);
  }
  o->first = host::transient_array<int>(static_cast<std::size_t>(o->threads) + 1);
  o->board = parallel::make_round_board(o->threads, sizeof(SliceAnswer));
  o->draws = host::transient_array<double>(draw_room);
  o->total_samples = static_cast<std::int64_t>(settings.epochs) * settings.n_rows;
  o->adjacency_stale = true;
  o->kept_rings = -1;
  o->kept_budget = settings.counted_paths_cache_bytes / sizeof(PathCount) /
                   static_cast<std::size_t>(o->threads);
  return o;
}

void run_owned_epoch(OwnedSlices* owned, TrainerState& state) {
  OwnedSlices& o = *owned;
  const int n_rows = state.settings->n_rows;
  bool polled = false;  // whether the poll before state.sample has been made
  // Where stretches end after a few samples (a growing map whose winners
  // grow at most samples), waking the threads for each costs more than they
  // save: the calling thread then runs samples alone, for twice as many
  // each time a short stretch follows, before it tries the threads again.
  int alone_for = 0;
  state.sample = 0;
  while (state.sample < n_rows) {
    if (state.nodes <= 0 || o.alone_left > 0) {
      if (!polled) poll_when_due(state);
      polled = false;
      alone_sample(o, state);  // with no node to win, raises
      state.sample += 1;
      o.alone_left -= 1;
      continue;
    }
    const int before = state.sample;
    const Meeting meeting = run_stretch(o, state, polled);
    if (state.sample > before) polled = false;
    if (meeting == Meeting::alone && state.sample - before < short_stretch) {
      alone_for = alone_for == 0 ? 1 : (alone_for < most_alone / 2 ? alone_for * 2 : most_alone);
      o.alone_left = alone_for;
    } else if (meeting != Meeting::refill && meeting != Meeting::poll) {
      alone_for = 0;
    }
    switch (meeting) {
      case Meeting::epoch_end:
        break;
      case Meeting::poll:
        poll_when_due(state);
        polled = true;
        break;
      case Meeting::refill:
        refill(o, state);
        break;
      case Meeting::alone:
        if (!polled) poll_when_due(state);
        alone_sample(o, state);
        polled = false;
        state.sample += 1;
        if (o.alone_left > 0) o.alone_left -= 1;
        break;
    }
  }
}

void owned_epoch_closed(OwnedSlices* owned) {
  if (owned != nullptr) owned->adjacency_stale = true;
}

void stop_owned_slices(OwnedSlices* owned) {
  if (owned != nullptr && owned->pool != nullptr) parallel::stop_pool(owned->pool);
}

}  // namespace quillane::train
