/*
 * Turns tie records into compact arrays that can be replayed without the data rows, and replays
 * them. Rows that overflowed their block's room are recorded again first, then the drawing rows
 * are counted to size the output, then the records are written. The replay walks the candidate
 * nodes with one running pointer, so rows must keep the same order throughout.
 */
#include "core/strict_fp.h"
#include "core/map/rowless_records.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/host_services.h"
#include "core/map/nearest_node.h"
#include "core/transient_memory.h"

namespace quillane::map {

// Goes over the rows twice: once to size the arrays, once to fill them. Tie counts are usable as
// sizes because recording keeps counting ties after the buffer is full.
Overflows record_overflows(const RowSearch& search, int n_rows, const TieRecords& records) {
  int count = 0;
  std::size_t room = 0;
  for (int r = 0; r < n_rows; ++r) {
    if (records.candidates[r] != search_again) continue;
    count += 1;
    room += static_cast<std::size_t>(records.ties[r]);
  }
  int* rows = host::transient_array<int>(static_cast<std::size_t>(count));
  int* nodes = host::transient_array<int>(room);
  CandidateBuffer buffer{nodes, 0, 0};
  int i = 0;
  for (int r = 0; r < n_rows; ++r) {
    if (records.candidates[r] != search_again) continue;
    rows[i++] = r;
    // A row has at most one candidate per tie, so the buffer's room grows
    // by the row's ties and the row fits.
    buffer.capacity = buffer.used + records.ties[r];
    // Overwrites entry r, replacing search_again with the real candidate count that the later
    // steps rely on.
    record_rows_with_missing(search, r, r + 1, records.from(r), buffer);
  }
  return Overflows{count, rows, nodes};
}

// A row whose ties all came before its last improvement has no candidates but still draws, so the
// test is on ties. Overflows must be resolved first: search_again is -1 and would take one off the
// total.
DrawingCounts count_drawing_rows(const TieRecords& records, int n_rows) {
  DrawingCounts counts{0, 0};
  for (int r = 0; r < n_rows; ++r) {
    if (records.ties[r] == 0) continue;
    counts.rows += 1;
    counts.candidate_nodes += static_cast<std::size_t>(records.candidates[r]);
  }
  return counts;
}

int write_rowless_records(const RowSearch& search, int n_rows, const TieRecords& records,
                          const int* block_candidates, const RecordLayout& layout,
                          const Overflows& overflows, const RowlessRecords& out) {
  int failed = -1;
  int next_overflow = 0;
  const int* overflow_nodes = overflows.candidate_nodes;
  int drawing = 0;
  int* to = out.candidate_nodes;
  for (int b = 0; b < layout_blocks(layout, n_rows); ++b) {
    // A block's rows take its candidates in turn; a row recorded again has
    // none there and takes its own from the overflows.
    const int* from = block_candidates + static_cast<std::size_t>(b) * layout.candidate_room;
    const int begin = b * layout.block_rows;
    const int end = n_rows - begin < layout.block_rows ? n_rows : begin + layout.block_rows;
    for (int r = begin; r < end; ++r) {
      const int candidates = records.candidates[r];
      const int* nodes = from;
      // Overflow rows are in ascending order, so one cursor finds them. If three rows have 2,
      // overflowed and 1 candidates, the third reads from offset 2 of the block's room.
      if (next_overflow < overflows.count && overflows.rows[next_overflow] == r) {
        nodes = overflow_nodes;
        overflow_nodes += candidates;
        next_overflow += 1;
      } else {
        from += candidates;
      }
      const int observed = observed_columns(search.data, r, search.n_cols);
      const bool comparable = observed > 0 || search.n_cols == 0;
      out.node[r] = records.last_improvement[r] + 1;
      // Divides by the observed columns, not n_cols: a reference of 12 over 3 observed cells gives
      // a distance of 2.
      out.distance[r] = comparable
                            ? std::sqrt(records.reference[r] / static_cast<double>(observed))
                            : std::numeric_limits<double>::quiet_NaN();
      // A row with nothing observed also has node 0 but is no failure. Writing goes on after a
      // failed row, so later rows are still filled in.
      if (failed < 0 && comparable && out.node[r] == 0) failed = r;
      // The same test as in count_drawing_rows, so arrays sized by its counts fit.
      if (records.ties[r] == 0) continue;
      out.rows[drawing] = r;
      out.ties[drawing] = records.ties[r];
      out.candidates[drawing] = candidates;
      for (int k = 0; k < candidates; ++k) *to++ = nodes[k];
      drawing += 1;
    }
  }
  return failed;
}

void replay_drawing_rows(int n, int* nodes, const int* ties, const int* candidates,
                         const int* candidate_nodes, int poll_every) {
  // Work since the last poll: one per row and one per draw, so that rows
  // with many ties poll as often as many rows.
  std::int64_t work = 0;
  for (int i = 0; i < n; ++i) {
    if (poll_every > 0) {
      work += 1 + ties[i];
      // The poll comes before the row's draws. With poll_every 10 and 3 ties per row, work reaches
      // 4, 8, then 12, so the third row polls first.
      if (work >= poll_every) {
        host::check_interrupt();
        work = 0;
      }
    }
    // replay_ties works on 0-based nodes, hence the shift down and back up.
    nodes[i] = replay_ties(nodes[i] - 1, ties[i], candidates[i], candidate_nodes) + 1;
    candidate_nodes += candidates[i];
  }
}

}  // namespace quillane::map
