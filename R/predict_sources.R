# Mapping rows that the workers of a future plan read themselves, with the
# result of mapping them all in this session.
#
# Each worker reads its sources with the user's reader, prepares the rows as
# predict() prepares newdata (columns matched by name, checked and scaled)
# and records them completely without drawing: every row's node before any
# draw and its distance, and for the rows with ties (the only ones that
# draw) their tie counts and candidate nodes. Rows with missing cells are
# recorded on their observed columns, and a row whose candidates did not fit
# is recorded again with room for all of them, so this session needs no row
# of data: it makes the draws of the rows with ties from its own stream,
# source after source and row after row. Nodes, distances and the state of
# the stream afterwards are those of predict() on all the rows at once.

# Checks `sources` and `reader` for predict(), which must then be given
# neither `newdata` (`with_newdata`) nor `chunk_size`.
check_sources <- function(sources, reader, with_newdata, chunk_size) {
  if (with_newdata) {
    stop_arg("Give either `newdata` (rows of this session) or `sources` (rows the workers ",
             "read), not both.")
  }
  if (!is.null(chunk_size)) {
    stop_arg("`chunk_size` splits `newdata`; with `sources`, each source is one chunk: ",
             "leave `chunk_size` out.")
  }
  if (is.data.frame(sources) || !is.null(dim(sources)) ||
      !(is.atomic(sources) || is.list(sources))) {
    stop_arg("`sources` must be a vector or list of sources (file paths, chunk numbers, ...) ",
             "that `reader` reads one at a time; got ", describe_value(sources),
             if (is.data.frame(sources) || is.matrix(sources))
               ": give data of this session as `newdata`", ".")
  }
  if (length(sources) == 0L) stop_arg("`sources` is empty: give at least one source.")
  if (!is.function(reader)) {
    stop_arg("`reader` must be a function that takes one element of `sources` and returns ",
             "its rows (a data frame or matrix); got ", describe_value(reader), ".")
  }
  invisible(sources)
}

# Maps the rows of every source (`reader(sources[[i]])`, read by a worker of
# the current future plan) onto `map`, with `threads` threads per source.
# Returns the nodes and distances of the rows of all sources in order, as a
# data frame; with `neighbours` above 1 on a supervised map, the workers
# also give each row's response from its nearest nodes (see
# nearest_nodes_response()), which comes as the attribute "near".
map_sources <- function(map, sources, reader, threads, neighbours = 1L) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    stop_arg("`sources` are read and mapped by the workers of a future plan through the ",
             "package future.apply, which is not installed: install it, or read the data ",
             "in this session and give it as `newdata`.")
  }
  # The workers need the map's weights, scaling and columns; the mapping of
  # the training rows stays here.
  shipped <- map
  shipped$mapping <- NULL
  # A worker's reader may draw random numbers (say, to simulate a chunk):
  # each source gets a stream of its own, and this session's stream, from
  # which the seeds are taken, is put back as it was before the draws.
  # The reader is a global of the workers' function, so that future ships
  # what the reader itself uses (say, data of the global environment).
  worker <- source_recorder(reader, shipped, threads, neighbours)
  parts <- keeping_random_stream(future.apply::future_mapply(
    worker, seq_along(sources), sources,
    SIMPLIFY = FALSE, USE.NAMES = FALSE, future.seed = TRUE, future.packages = "Quillane"))
  mapped <- replay_records(parts, nrow(map$scaled_weights))
  mapped <- data.frame(node = mapped$node, distance = mapped$distance)
  if (neighbours > 1 && !is.null(map$response_weights)) {
    attr(mapped, "near") <- do.call(rbind, lapply(parts, `[[`, "near"))
  }
  mapped
}

# The workers' function of map_sources(): it sees only the reader, the map,
# the thread count and the number of near nodes, so that nothing else of
# the session travels with it.
source_recorder <- function(reader, map, threads, neighbours) {
  function(i, source) record_source(i, source, reader, map, threads, neighbours)
}

# Runs in a worker: reads source `i` (`source`) and records its rows.
record_source <- function(i, source, reader, map, threads, neighbours = 1L) {
  data <- tryCatch(reader(source), error = function(e) {
    stop_arg("`reader` failed on `sources[[", i, "]]` (", describe_value(source), "): ",
             conditionMessage(e))
  })
  if (is.null(data)) {
    stop_arg("`reader` returned NULL for `sources[[", i, "]]` (", describe_value(source),
             "); it must return the source's rows, as a data frame or matrix.")
  }
  rows <- prepare_newdata(map, data, what = paste0("reader(sources[[", i, "]])"),
                          allow_empty = TRUE)
  record <- record_rows(distance_rows(rows, map), map_settings(map, threads))
  if (neighbours > 1 && !is.null(map$response_weights)) {
    record$near <- nearest_nodes_response(map, rows, neighbours)
  }
  record
}

# The records of `rows` (on the data's own scale, the columns the distances
# use) on the map of `settings` (see map_settings()), without a draw: per
# row its `node` before any draw (1-based, NA for a row with nothing
# observed) and `distance`, the first row that no node qualified for
# (`failed_row`, 0 for none), and for the rows with ties their numbers
# (`drawing_rows`), `ties`, `candidates` and `candidate_nodes`. Runs in the
# workers, for sources and for chunks alike.
record_rows <- function(rows, settings) {
  call_native(.Call(C_quillane_source_records, settings, as_double_matrix(rows)))
}

# The nodes and distances of the rows of the records `parts` (of sources or
# chunks, in order; see record_rows()) on a map of `n_nodes` nodes, with
# the draws of their rows with ties made from this session's stream; a row
# that no node qualified for ends the call after the draws of the rows
# before it, as it ends the mapping of all the rows at once.
replay_records <- function(parts, n_nodes) {
  sizes <- vapply(parts, function(part) length(part$node), numeric(1))
  offsets <- cumsum(c(0, sizes))[seq_along(parts)]
  field <- function(name) unlist(lapply(parts, `[[`, name), use.names = FALSE)
  node <- field("node")
  distance <- field("distance")
  drawing <- unlist(Map(function(part, offset) part$drawing_rows + offset, parts, offsets),
                    use.names = FALSE)
  ties <- field("ties")
  candidates <- field("candidates")
  candidate_nodes <- field("candidate_nodes")
  failed <- unlist(Map(function(part, offset) if (part$failed_row > 0L) part$failed_row + offset,
                       parts, offsets))
  then_fail <- length(failed) > 0L
  if (then_fail) {
    before <- drawing < failed[1L]
    candidate_nodes <- candidate_nodes[seq_len(sum(candidates[before]))]
    drawing <- drawing[before]
    ties <- ties[before]
    candidates <- candidates[before]
  }
  draws <- list(nodes = node[drawing], ties = ties, candidates = candidates,
                candidate_nodes = candidate_nodes, n_nodes = as.integer(n_nodes),
                then_fail = then_fail)
  node[drawing] <- call_native(.Call(C_quillane_replay_draws, draws))
  list(node = node, distance = distance)
}

# Evaluates `expr`, then puts R's random stream back where it was before.
keeping_random_stream <- function(expr) {
  env <- globalenv()
  seed <- if (exists(".Random.seed", envir = env, inherits = FALSE)) {
    get(".Random.seed", envir = env, inherits = FALSE)
  }
  on.exit({
    if (!is.null(seed)) {
      assign(".Random.seed", seed, envir = env)
    } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
      rm(".Random.seed", envir = env)
    }
  })
  expr
}
