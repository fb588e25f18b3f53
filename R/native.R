# Thin wrappers around the front end's .Call entry points. They take
# prepared, validated values, coerce each setting to the type the entry point
# requires, and pick the results by name. Nothing here checks user input: see
# input.R.

# Runs one training call on the data `x` on its own scale, which the library
# scales with `scaling` (or not, for NULL). `start` is the starting map
# (coordinates and weights on the training scale, see start_map()), `y` the
# response matrix or NULL, `report` the function that receives every
# epoch's progress (see progress_reporter()) or NULL for none. Growth stops
# at params$capacity nodes; the node matrices have six rows more, which
# growth can never fill. Rows of `x` with missing cells train on their
# observed columns. Returns the live part of the
# trained map and the progress matrix, with errors on the plain distance
# scale, and the mapping of the training rows with the map's quality on them
# (see run_map()). The library maps and measures on up to `threads` threads,
# and splits each training sample's nearest-node search over them once the
# map is large enough: the nodes the other threads take number at least
# `min_nodes_to_split` (NULL: the library's own threshold, from which a split
# pays). `split_searches` counts the samples whose search was split. Every
# thread count gives the same bits.
run_trainer <- function(x, y, start, params, report, scaling, threads = 1L,
                        min_nodes_to_split = NULL, batch = NULL) {
  settings <- list(
    epochs = as.integer(params$epochs),
    learning_rate = as.double(params$learning_rate),
    rate_decay = as.double(params$rate_decay),
    radius = as.double(params$radius),
    distribution_factor = as.double(params$distribution_factor),
    growth_threshold = as.double(params$growth_threshold),
    capacity = as.integer(params$capacity + 6L),
    growth_cap = as.integer(params$capacity),
    topology = params$topology,
    report = if (is.null(report)) "silent" else "host",
    progress_function = report,
    allow_missing = anyNA(x),
    start_grid = as_double_matrix(start$grid),
    start_weights = as_double_matrix(start$weights),
    start_response_weights = if (is.null(y)) NULL else as_double_matrix(start$y_weights),
    center = scaling$center, scale = scaling$scale,
    threads = as.integer(threads),
    min_nodes_to_split = if (!is.null(min_nodes_to_split)) as.integer(min_nodes_to_split),
    prune = params$prune,
    final_radius = as.double(params$final_radius),
    supervision_weight = as.double(params$supervision_weight),
    fill_bays = isTRUE(params$fill_bays),
    smoothing_start = as.double(params$smoothing_radius %||% 0),
    lookahead = lookahead_rows(threads),
    min_nodes_to_look_ahead = lookahead_from_nodes,
    owned_slices = owned_slices(threads),
    min_nodes_per_owner = owner_from_nodes)
  # With `batch` (see grow_map_batch.R), batch epochs on complete rows.
  run <- call_native(if (is.null(batch)) {
    .Call(C_quillane_train, settings, as_double_matrix(x),
          if (is.null(y)) NULL else as_double_matrix(y))
  } else {
    .Call(C_quillane_train_batch, settings, as_double_matrix(x), batch)
  })
  list(weights = run$weights, y_weights = run$response_weights, grid = run$grid,
       hits = run$hits, node_error = run$node_error, progress = run$progress,
       mapping = run$mapping, split_searches = run$split_searches)
}

# Maps the rows of `x` (on the data's own scale, all columns of the map in
# its order) to the nearest nodes of `map`, comparing the columns the
# distances use. Returns the 1-based node and the root mean squared
# difference per column for every row and, with `measure_quality`, the map's
# quality measures on these rows (see summary.quillane_map()), on up to
# `threads` threads. A row with missing cells is compared on its observed
# columns; a row with nothing observed gets node NA and takes no part in the
# measures. `profile`, the profile of `x` where the caller has it, tells
# whether any cell is missing without another pass over the rows.
run_map <- function(x, map, measure_quality = FALSE, threads = 1L, profile = NULL) {
  rows <- distance_rows(x, map)
  allow_missing <- if (!is.null(profile) && ncol(rows) == ncol(x)) {
    length(profile$missing_per_row) > 0L && max(profile$missing_per_row) > 0L
  } else {
    anyNA(rows)
  }
  settings <- c(map_settings(map, threads),
                list(measure_quality = measure_quality, grid = as_double_matrix(map$grid),
                     topology = map$topology, allow_missing = allow_missing))
  mapped <- call_native(.Call(C_quillane_map, settings, rows))
  # The library leaves NaN as the distance of a row with nothing observed;
  # it has no node, so its distance is missing like the node.
  mapped$distance[is.na(mapped$node)] <- NA_real_
  mapped
}

# The columns of `x` (all the map's, in its order) that the distances use:
# `x` itself, without a copy, when they are all of them.
distance_rows <- function(x, map) {
  x <- as_double_matrix(x)
  columns <- distance_columns(map)
  if (is.character(columns)) columns <- match(columns, map$data_names)
  if (identical(as.integer(columns), seq_len(ncol(x)))) return(x)
  x[, columns, drop = FALSE]
}

# The map's weights and scaling on the columns the distances use, and the
# threads, as every mapping entry of the library takes them.
map_settings <- function(map, threads = 1L) {
  columns <- distance_columns(map)
  list(weights = as_double_matrix(map$scaled_weights[, columns, drop = FALSE]),
       center = as_double_or_null(map$scaling$center[columns]),
       scale = as_double_or_null(map$scaling$scale[columns]),
       threads = as.integer(threads))
}

as_double_or_null <- function(v) if (is.null(v)) NULL else as.double(v)

# `m` as a double matrix without copying one that is one already.
as_double_matrix <- function(m) {
  if (!is.matrix(m)) m <- as.matrix(m)
  if (!is.double(m)) storage.mode(m) <- "double"
  m
}

# Evaluates a native call. An error raised by the library is passed on with
# its own message, without the call, which would only confuse. The
# capacity error of the by-pointer entry points cannot reach here: the
# training call caps growth six nodes below the node matrices' rows, which
# the library checks, so a map that fills its capacity stops growing. A
# training call reports its progress to R from inside the library, whose
# state for the run (R's random stream among it) one call at a time holds:
# a handler of that report cannot start another call.
call_native <- function(native_call) {
  if (progress_state$reporting) {
    stop_arg("Quillane cannot train or map a map inside the progress report of a ",
             "training run (a message or progressr handler): do it once the run is over.")
  }
  tryCatch(native_call,
           error = function(e) stop(conditionMessage(e), call. = FALSE))
}
