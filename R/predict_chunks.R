# Mapping rows in chunks across the workers of a future plan, with the
# result of mapping them all in this session.
#
# Which nodes tie for a row, and how many draws it needs, depend only on the
# distances; a draw only picks the winner. So each worker records, for every
# row of its chunk, its ties (the node of its last strict improvement, the
# nodes that tie after it, how many ties it has in all, and its final
# reference distance) without drawing, and this session then makes every
# draw from its own random stream, chunk after chunk and row after row. The
# nodes, distances and the state of the stream afterwards are those of the
# one-process mapping, whatever the plan and the chunk size.

# Checks `chunk_size`: NULL (no chunks) or a whole number of rows.
check_chunk_size <- function(chunk_size) {
  if (is.null(chunk_size)) return(NULL)
  as.integer(check_number(chunk_size, "chunk_size", 1, .Machine$integer.max, whole = TRUE))
}

# Maps the prepared rows of `rows` (on the data's own scale, columns in the
# map's order) onto `map` in chunks of `chunk_size` rows, each recorded by a
# future with `threads` threads. Returns what run_map() returns.
map_in_chunks <- function(rows, map, chunk_size, threads) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    stop_arg("`chunk_size` maps the rows in chunks through the package future.apply, ",
             "which is not installed: install it, or leave `chunk_size` out.")
  }
  # A row with missing cells is compared on its observed columns, which
  # only the mapping in this session does; the result is the same.
  if (anyNA(rows)) return(run_map(rows, map, threads = threads))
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
  records <- future.apply::future_lapply(chunks, record_ties, settings = settings,
                                         future.seed = FALSE)
  replay_ties(rows, settings, combine_records(records))
}

# Runs in a worker: the tie records of the rows of one chunk, no draws.
record_ties <- function(chunk, settings) {
  call_native(.Call(C_quillane_tie_records, settings, chunk))
}

# The records of consecutive chunks as the records of all their rows.
combine_records <- function(records) {
  fields <- c("last_improvement", "ties", "candidates", "candidate_nodes", "reference")
  combined <- lapply(fields, function(name) unlist(lapply(records, `[[`, name), use.names = FALSE))
  names(combined) <- fields
  combined
}

# Makes the draws of the records in row order: nodes and distances of all
# the rows, as run_map() gives them.
replay_ties <- function(rows, settings, records) {
  call_native(.Call(C_quillane_replay_records, settings, as_double_matrix(rows), records))
}
