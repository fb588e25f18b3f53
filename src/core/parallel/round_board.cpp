#include "core/parallel/round_board.h"

#include <atomic>
#include <new>
#include <thread>

#include "core/parallel/spin_pause.h"
#include "core/transient_memory.h"

namespace quillane::parallel {

struct RoundBoard {
  unsigned char* records;  // parts x 2 records, each `stride` bytes, line aligned
  std::size_t stride;
};

namespace {

// The round a record holds, on the record's first line before the payload.
constexpr std::size_t head_bytes = sizeof(std::atomic<std::int64_t>);

// Looks at an unposted record this many times before the reader starts to
// yield its core between looks: a few microseconds, longer than a round
// takes on cores that run.
constexpr unsigned spins_before_yield = 256;

std::atomic<std::int64_t>& round_of(unsigned char* record) {
  return *reinterpret_cast<std::atomic<std::int64_t>*>(record);
}

unsigned char* record_at(RoundBoard* board, int part, std::int64_t round) {
  return board->records + (static_cast<std::size_t>(part) * 2 + static_cast<std::size_t>(round & 1)) *
                              board->stride;
}

}  // namespace

RoundBoard* make_round_board(int parts, std::size_t payload_bytes) {
  auto* board = host::transient_array<RoundBoard>(1);
  const std::size_t line = host::cache_line_bytes;
  board->stride = (head_bytes + payload_bytes + line - 1) / line * line;
  const std::size_t records = static_cast<std::size_t>(parts) * 2;
  board->records =
      static_cast<unsigned char*>(host::transient_cache_aligned(records * board->stride));
  for (std::size_t r = 0; r < records; ++r) {
    new (board->records + r * board->stride) std::atomic<std::int64_t>(0);
  }
  return board;
}

void* record_to_post(RoundBoard* board, int part, std::int64_t round) {
  return record_at(board, part, round) + head_bytes;
}

void post_record(RoundBoard* board, int part, std::int64_t round) {
  round_of(record_at(board, part, round)).store(round, std::memory_order_release);
}

const void* await_record(RoundBoard* board, int part, std::int64_t round) {
  unsigned char* record = record_at(board, part, round);
  std::atomic<std::int64_t>& posted = round_of(record);
  for (unsigned spins = 0; posted.load(std::memory_order_acquire) != round;) {
    if (spins < spins_before_yield) {
      ++spins;
      relax();
    } else {
      std::this_thread::yield();
    }
  }
  return record + head_bytes;
}

}  // namespace quillane::parallel
