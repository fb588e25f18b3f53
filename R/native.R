# Thin wrappers around the .C entry points. They take prepared, validated
# values, allocate the vectors the library writes into, and return the results
# as R objects. Nothing here checks user input: see check_input.R.

# Runs one training call. `start` is the starting map (coordinates and
# weights, see start_map()), `y` the scaled response matrix or NULL.
# Returns the live part of the trained map and the raw progress matrix.
run_trainer <- function(x, y, start, params, capacity, verbose) {
  n_rows <- nrow(x)
  n_cols <- ncol(x)
  n_start <- nrow(start$grid)
  epochs <- as.integer(params$epochs)

  weights <- matrix(NaN, capacity, n_cols)
  weights[seq_len(n_start), ] <- start$weights
  node_pos <- matrix(NaN, capacity, 2L)
  node_pos[seq_len(n_start), ] <- start$grid

  args <- list(
    data = as.double(x), weights = as.double(weights),
    node_error = double(capacity), epochs = epochs, n_rows = n_rows,
    n_nodes = as.integer(n_start), learn_rate = as.double(params$learning_rate),
    hits = double(capacity), rate_decay = as.double(params$rate_decay),
    distrib_factor = as.double(params$distribution_factor), n_cols = n_cols,
    grow_threshold = as.double(params$library_threshold),
    node_pos = as.double(node_pos), radius = as.double(params$radius),
    max_nodes = as.integer(capacity), unused = 0L,
    progress = double(epochs * 5L), progress_rows = epochs,
    topology = if (params$topology == "hexagonal") 1L else 2L, phase = 1L)
  routine <- "som_train_loop"
  if (!is.null(y)) {
    y_weights <- matrix(NaN, capacity, ncol(y))
    y_weights[seq_len(n_start), ] <- start$y_weights
    args <- c(args, list(y_data = as.double(y), y_rows = nrow(y), y_cols = ncol(y),
                         y_weights = as.double(y_weights)))
    routine <- "som_train_loop_xy"
  }
  run <- call_native(verbose, do.call(".C", c(list(routine), args,
                                              list(NAOK = TRUE, PACKAGE = "Quillane"))))
  live <- seq_len(run$n_nodes)
  out <- list(
    weights = matrix(run$weights, capacity, n_cols)[live, , drop = FALSE],
    grid = matrix(run$node_pos, capacity, 2L)[live, , drop = FALSE],
    hits = run$hits[live],
    node_error = run$node_error[live],
    progress = matrix(run$progress, epochs, 5L))
  if (!is.null(y)) {
    out$y_weights <- matrix(run$y_weights, capacity, ncol(y))[live, , drop = FALSE]
  }
  out
}

# Maps the rows of `x` to the nearest of the nodes whose weights are the rows
# of `weights` (both on the same scale). Returns the 1-based node and the
# root mean squared difference per column for every row.
run_map_data <- function(x, weights) {
  run <- call_native(FALSE, .C("map_data",
    nrow(x), nrow(weights), ncol(x), as.double(x), as.double(weights),
    row_node = double(nrow(x)), row_dist = double(nrow(x)),
    double(nrow(weights)), NAOK = TRUE, PACKAGE = "Quillane"))
  list(node = as.integer(run$row_node), distance = run$row_dist)
}

# Evaluates a .C call. The library prints one dot per epoch; unless `verbose`,
# that output is discarded. An error raised by the library is passed on with
# its own message, without the .C call, which would only confuse.
call_native <- function(verbose, native_call) {
  tryCatch(
    if (verbose) native_call else quietly(native_call),
    error = function(e) stop(conditionMessage(e), call. = FALSE))
}

# Evaluates `expr` with console output discarded.
quietly <- function(expr) {
  sink_file <- file(nullfile(), open = "w")
  sink(sink_file)
  on.exit({
    sink()
    close(sink_file)
  })
  expr
}
