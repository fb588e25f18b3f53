# The number of threads that training and mapping use. Results never depend
# on it: every thread count gives the same bits.

# The default for the `threads` arguments: the option quillane.threads when
# set, otherwise half the cores this session may use (at least one), which
# leaves room for other work. parallelly::availableCores() counts the cores
# that cgroups, the scheduler and package checks (such as CRAN's
# _R_CHECK_LIMIT_CORES_) allow, not merely those of the machine.
default_threads <- function() {
  option <- getOption("quillane.threads")
  if (!is.null(option)) return(option)
  max(1L, as.integer(parallelly::availableCores()) %/% 2L)
}

# Waking the threads of a mapping call costs a fixed time that a small call
# does not win back: below this much work (rows x nodes x distance columns)
# one thread is as fast or faster (bench/small_calls.R measures it).
smallest_threaded_work <- 5e6

# The threads for mapping `rows` rows onto `map`: `threads`, or one thread
# when the count came from the default and the call is too small for more to
# pay. A count the caller gave is used as given.
threads_for_call <- function(threads, by_default, rows, map) {
  work <- as.double(rows) * nrow(map$weights) * length(distance_columns(map))
  if (by_default && work < smallest_threaded_work) 1L else threads
}

# Whether training on `threads` threads gives each thread a slice of the
# nodes to own (bench/threads_bench.cpp measures it against one thread, the
# split search and the batches computed ahead).
owned_slices <- function(threads) {
  threads > 1L && use_owned_slices
}

# Whether the threads own slices of the nodes; the tests switch it off to
# reach the batches computed ahead.
use_owned_slices <- TRUE

# The least nodes per thread from which the trainer shares a sample's work
# among the threads that own slices: NA for the library's own threshold,
# below which fewer threads take part, down to one. The tests lower it, so
# that small maps run on several threads.
owner_from_nodes <- NA_integer_

# The samples whose searches the trainer computes ahead, in batches on the
# threads, for training on `threads` threads; 0 for none. On one thread the
# batches do not pay (bench/threads_bench.cpp measures them).
lookahead_rows <- function(threads) {
  if (threads > 1L && !owned_slices(threads)) 16L else 0L
}

# The live nodes from which the trainer starts the batches: NA for the
# library's own threshold, where the benchmark finds that they pay. The
# tests lower it, so that small maps run through the batches.
lookahead_from_nodes <- NA_integer_

# The most threads a call may ask for.
largest_threads <- 1024L

# Checks a `threads` argument and returns it as an integer. `by_default` says
# that the value came from the default, so that a bad option is named.
check_threads <- function(threads, by_default = FALSE) {
  from_option <- by_default && !is.null(getOption("quillane.threads"))
  ok <- is.numeric(threads) && length(threads) == 1L && is.null(dim(threads)) &&
    !is.object(threads) && is.finite(threads) && threads == round(threads) &&
    threads >= 1 && threads <= largest_threads
  if (!ok) {
    stop_arg("`threads` must be a whole number from 1 to ", largest_threads, "; got ",
             describe_value(threads),
             if (from_option) " from the option quillane.threads" else "", ".")
  }
  as.integer(threads)
}
