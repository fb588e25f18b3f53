# Mapping rows in chunks across the workers of a future plan, with the
# result of mapping them all in this session.
#
# Which nodes tie for a row, and how many draws it needs, depend only on the
# distances; a draw only picks the winner. So each worker records the rows
# of its chunk as it records the rows of a source (see predict_sources.R):
# every row's node before any draw and its distance, and for the rows with
# ties their tie counts and candidates, without drawing. This session then
# makes every draw from its own random stream, chunk after chunk and row
# after row, through the same replay as for sources. The nodes, distances
# and the state of the stream afterwards are those of the one-process
# mapping, whatever the plan and the chunk size.

# Checks `chunk_size`: NULL (no chunks) or a whole number of rows.
check_chunk_size <- function(chunk_size) {
  if (is.null(chunk_size)) return(NULL)
  as.integer(check_number(chunk_size, "chunk_size", 1, .Machine$integer.max, whole = TRUE))
}

# Maps the prepared rows of `rows` (on the data's own scale, columns in the
# map's order) onto `map` in chunks of `chunk_size` rows, each recorded by a
# future with `threads` threads. Returns the nodes and distances of the
# rows, as run_map() does.
map_in_chunks <- function(rows, map, chunk_size, threads) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    stop_arg("`chunk_size` maps the rows in chunks through the package future.apply, ",
             "which is not installed: install it, or leave `chunk_size` out.")
  }
  rows <- distance_rows(rows, map)
  settings <- map_settings(map, threads)
  n <- nrow(rows)
  # A chunk larger than the data is all of it; the bound keeps the row
  # numbers below within integers.
  chunk_size <- min(chunk_size, n)
  starts <- seq.int(1L, n, by = chunk_size)
  chunks <- lapply(starts, function(first) {
    rows[first:(first + min(n - first, chunk_size - 1L)), , drop = FALSE]
  })
  # The workers draw nothing, so they need no random seeds of their own and
  # this session's stream is left as it is.
  parts <- future.apply::future_lapply(chunks, record_rows, settings = settings,
                                       future.seed = FALSE)
  replay_records(parts, nrow(map$scaled_weights))
}
