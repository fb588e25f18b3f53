# Thin wrappers around the front end's .Call entry points. They take
# prepared, validated values, coerce each setting to the type the entry point
# requires, and pick the results by name. Nothing here checks user input: see
# check_input.R.

# Runs one training call on the data `x` on its own scale, which the library
# scales with `scaling` (or not, for NULL). `start` is the starting map
# (coordinates and weights on the training scale, see start_map()), `y` the
# response matrix or NULL. Returns the live part of the trained map and the
# progress matrix, with errors on the plain distance scale, and the mapping of
# the training rows with the map's quality on them (see run_map()). The
# library trains, maps and measures on up to `threads` threads.
run_trainer <- function(x, y, start, params, capacity, verbose, scaling, threads = 1L) {
  settings <- list(
    epochs = as.integer(params$epochs),
    learning_rate = as.double(params$learning_rate),
    rate_decay = as.double(params$rate_decay),
    radius = as.double(params$radius),
    distribution_factor = as.double(params$distribution_factor),
    growth_threshold = as.double(params$growth_threshold),
    capacity = as.integer(capacity),
    topology = params$topology,
    verbose = verbose,
    start_grid = as_double_matrix(start$grid),
    start_weights = as_double_matrix(start$weights),
    start_response_weights = if (is.null(y)) NULL else as_double_matrix(start$y_weights),
    center = scaling$center, scale = scaling$scale,
    threads = as.integer(threads))
  run <- call_native(.Call(C_quillane_train, settings, as_double_matrix(x),
                           if (is.null(y)) NULL else as_double_matrix(y)))
  list(weights = run$weights, y_weights = run$response_weights, grid = run$grid,
       hits = run$hits, node_error = run$node_error, progress = run$progress,
       mapping = run$mapping)
}

# Maps the rows of `x` (on the data's own scale, columns in the map's order)
# to the nearest nodes of `map`. Returns the 1-based node and the root mean
# squared difference per column for every row and, with `measure_quality`,
# the map's quality measures on these rows (see summary.quillane_map()), on
# up to `threads` threads.
run_map <- function(x, map, measure_quality = FALSE, threads = 1L) {
  call_native(.Call(C_quillane_map, map_settings(map, measure_quality, threads),
                    as_double_matrix(x)))
}

# The settings list of the library's mapping entries for `map`.
map_settings <- function(map, measure_quality = FALSE, threads = 1L) {
  list(weights = as_double_matrix(map$scaled_weights),
       center = as_double_or_null(map$scaling$center),
       scale = as_double_or_null(map$scaling$scale),
       measure_quality = measure_quality,
       grid = as_double_matrix(map$grid),
       topology = map$topology,
       threads = as.integer(threads))
}

as_double_or_null <- function(v) if (is.null(v)) NULL else as.double(v)

# `m` as a double matrix without copying one that is one already.
as_double_matrix <- function(m) {
  if (!is.matrix(m)) m <- as.matrix(m)
  if (!is.double(m)) storage.mode(m) <- "double"
  m
}

# The library's message when a map outgrows its capacity, and what it means
# in grow_map()'s own terms.
capacity_message <- paste(
  "Number of nodes exceeded maximum capacity. Consider adjusting max gridsize",
  "or reducing Spreading Factor.")

explain_native_error <- function(message) {
  if (identical(message, capacity_message)) {
    return(paste0("The map outgrew its capacity of nodes: give a larger `max_nodes` ",
                  "or a smaller `spread_factor`."))
  }
  message
}

# Evaluates a native call. An error raised by the library is passed on with
# its own message (or, for the capacity error, what to change), without the
# call, which would only confuse.
call_native <- function(native_call) {
  tryCatch(native_call,
           error = function(e) stop(explain_native_error(conditionMessage(e)),
                                    call. = FALSE))
}
