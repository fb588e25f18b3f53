// Fuzz driver of som_train_loop: an argument block within the caller's
// limits, checked after every call, and the same call again with other stale
// values in the free slots and the fastest distance kernel of this CPU, which
// must change nothing the live map shows; then both calls once more with
// the options the front end trains with.
#include <cstddef>
#include <cstdint>

#include "kernel_entry_points.h"
#include "training_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace fuzz_training;
  fuzz_input::ByteReader in(bytes, size);
  const TrainingBlock start = decode_block(in, false);
  const fuzz_input::HostScript script = fuzz_input::script(in);

  TrainingBlock first = start;
  const CallRecord first_call = call_som_train_loop(first, script);
  check_training_call(start, first, first_call, script);

  const TrainingBlock other_start = with_other_stale_slots(start);
  TrainingBlock second = other_start;
  const CallRecord second_call =
      call_som_train_loop(second, script, kernel_entry_points::fastest_kernel());
  check_training_call(other_start, second, second_call, script);
  check_same_live_state(first, first_call, second, second_call);

  // The front end's options, on both starts and both kernels; the front end
  // never passes a negative row count.
  if (start.n_rows < 0) return 0;
  TrainingBlock third = start;
  const CallRecord third_call = call_with_front_end_options(third, script, false);
  check_training_call(start, third, third_call, script, Rules::front_end);
  TrainingBlock fourth = other_start;
  const CallRecord fourth_call = call_with_front_end_options(
      fourth, script, false, kernel_entry_points::fastest_kernel());
  check_training_call(other_start, fourth, fourth_call, script, Rules::front_end);
  check_same_live_state(third, third_call, fourth, fourth_call);
  return 0;
}
