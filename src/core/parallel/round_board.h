// A board on which every part of a pool job posts a small record once per
// round and reads the records of all the parts: a flat all-to-all exchange
// with no central thread. Each part's record of a round sits on cache lines
// of its own, and two rounds alternate between two records, so a part can
// post round r + 1 while others still read its round r (a part posts
// r + 1 only after reading every record of r, and so after every part has
// posted r, which each does only after reading all of r - 1).
//
// A reader spins for a bounded time on a record that is not posted yet, then
// yields its core to the system between looks, so that a part the system
// holds back (on a machine busy with other work) gets the core it waits for.
#ifndef QUILLANE_CORE_PARALLEL_ROUND_BOARD_H
#define QUILLANE_CORE_PARALLEL_ROUND_BOARD_H

#include <cstddef>
#include <cstdint>

namespace quillane::parallel {

struct RoundBoard;

// A board for `parts` parts with `payload_bytes` of record each, in the
// host's transient memory; made on the calling thread before the job.
RoundBoard* make_round_board(int parts, std::size_t payload_bytes);

// Part `part`'s record of round `round` (rounds count up from 1, across
// jobs): written by that part only, before post_record().
void* record_to_post(RoundBoard* board, int part, std::int64_t round);

// Makes the record of `round` visible to every part.
void post_record(RoundBoard* board, int part, std::int64_t round);

// Part `part`'s record of `round`, once it is posted.
const void* await_record(RoundBoard* board, int part, std::int64_t round);

}  // namespace quillane::parallel

#endif
