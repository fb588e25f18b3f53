# Batch training on rows that the workers of a future plan read themselves:
# grow_map(sources =, reader =).
#
# Each worker reads its sources with the user's reader and returns only
# what the session needs: in a first pass each source's row count and
# column ranges, then the order-free sums of the column scaling, the four
# starting rows, and in every epoch the per-node sums of its rows under
# their winners before any draw (nodes x columns), with the records of its
# rows that draw. The session merges the parts in source order, makes the
# draws from its own stream in source order and row order, moves the nodes
# and grows the map (quillane_batch_step). Every sum is order-free, so the
# map and R's stream afterwards are those of grow_map(method = "batch") on
# all the rows at once, for any plan and any number of workers; the mapping
# of the training rows at the end is that of predict(sources =).
#
# A worker process that is not this session keeps the rows it read between
# the rounds of one run (kept_source()), so that the files are read once,
# not once an epoch; what a worker keeps is the rows of the sources it had
# in the round before, and it lets them go in the last round.

# grow_map() without `x`: the batch settings of grow_map.default(), for rows
# the workers read.
grow_map_sources <- function(sources, reader, spread_factor = 0.5,
                             topology = c("hexagonal", "rectangular"), epochs = NULL,
                             radius = 2, distribution_factor = 0.5, max_nodes = NULL,
                             scale = TRUE, verbose = interactive(),
                             threads = default_threads(), prune = c("border", "connected", "unwon"),
                             final_radius = 1, fill_bays = TRUE, method = "batch", keep_rows = TRUE,
                             ...) {
  check_no_dots("grow_map", c("sources", "reader", "spread_factor", "topology", "epochs",
                              "radius", "distribution_factor", "max_nodes", "scale",
                              "verbose", "threads", "prune", "final_radius", "fill_bays",
                              "method", "keep_rows"), ...)
  call <- match.call()
  call[[1L]] <- as.name("grow_map")
  threads <- check_threads(threads, by_default = missing(threads))
  check_training_sources(sources, reader)
  if (!identical(method, "batch")) {
    stop_arg("Rows read by workers (`sources`) train in batch epochs only: leave out ",
             "`method`, or give `method = \"batch\"`.")
  }
  topology <- check_choice(topology, "topology", c("hexagonal", "rectangular"))
  scale <- check_flag(scale, "scale")
  verbose <- check_flag(verbose, "verbose")
  keep_rows <- check_flag(keep_rows, "keep_rows")

  # Every round of futures names the run and its round, so that a worker
  # knows which of the rows it keeps belong to this run. The name draws no
  # random number.
  rounds <- 0L
  run <- paste(Sys.info()[["nodename"]], Sys.getpid(), format(Sys.time(), "%OS6"),
               run_counter())
  # Without `keep_rows`, the workers read their sources again every round.
  keep <- function(last = FALSE, new_round = TRUE) {
    if (new_round) rounds <<- rounds + 1L
    if (keep_rows) list(run = run, round = rounds, session = session_process(), last = last)
  }

  # The rows: their count, columns and ranges.
  ranges <- run_sources(sources, reader, list(pass = "range", keep = keep()))
  data_names <- ranges[[1]]$names
  for (i in seq_along(ranges)) {
    if (!identical(ranges[[i]]$names, data_names)) {
      stop_arg("`reader(sources[[", i, "]])` has the columns ", quote_list(ranges[[i]]$names),
               ", but `reader(sources[[1]])` has ", quote_list(data_names),
               ": every source must have the same columns.")
    }
    if (ranges[[i]]$not_finite > 0L) {
      stop_arg("`reader(sources[[", i, "]])` has ", ranges[[i]]$not_finite,
               " missing or infinite cells; batch training takes complete rows only.")
    }
  }
  range <- merged_range(ranges)
  n_rows <- range$rows
  if (n_rows < 2) stop_arg("The sources hold ", n_rows, " rows; a map needs at least two.")
  if (n_rows > .Machine$integer.max) {
    stop_arg("The sources hold ", n_rows, " rows; at most ", .Machine$integer.max,
             " train in one map.")
  }
  names(range$min) <- names(range$max) <- data_names
  columns <- check_varying(data_names[range$min < range$max])
  # The defaults of grow_map() on the same rows in memory.
  epochs <- epochs %||% default_epochs(n_rows)
  params <- check_parameters(spread_factor, epochs, 0.5, 0.5, radius, distribution_factor,
                             max_nodes, n_rows, max(length(data_names), 2L), 4L)
  params$topology <- topology
  params$max_missing <- 0
  params <- c(params, check_ordering(prune, final_radius, 1), method = "batch",
              fill_bays = check_flag(fill_bays, "fill_bays"), list(smoothing_radius = NULL))
  params$growth_threshold <- -growth_constant * log(params$spread_factor)
  params$capacity <- params$max_nodes %||%
    default_node_limit(n_rows, max(length(data_names), 2L), 4L, params$epochs)
  check_radius_reach(params$radius, params$capacity, is.null(params$max_nodes))

  scaling <- if (scale) {
    s <- batch_scaling(range, function(settings) {
      run_sources(sources, reader, list(pass = "column", settings = settings,
                                        columns = data_names, keep = keep()))
    })
    names(s$center) <- names(s$scale) <- data_names
    s
  }
  scaling <- weigh_factor_blocks(scaling, NULL, data_names, columns)
  check_finite_scale(scaling, "the sources")
  column_scale <- if (!is.null(scaling)) lapply(scaling, `[`, columns)
  train_range <- list(min = range$min[columns], max = range$max[columns])
  bounds <- if (is.null(column_scale)) {
    pmax(abs(train_range$min), abs(train_range$max))
  } else {
    pmax(abs((train_range$max - column_scale$center) / column_scale$scale),
         abs((train_range$min - column_scale$center) / column_scale$scale))
  }

  # The starting rows, drawn as grow_map() draws them from rows in memory.
  grid <- start_grid(topology)
  start_rows <- sample.int(n_rows, nrow(grid), replace = n_rows < nrow(grid))
  state <- list(weights = apply_scaling(source_rows(sources, reader, ranges, start_rows, columns,
                                                    keep = keep(new_round = FALSE)),
                                        column_scale),
                grid = grid, phase = 1L, epoch = 0L,
                progress = matrix(0, params$epochs, 5))
  step <- list(epochs = params$epochs, radius = params$radius,
               distribution_factor = params$distribution_factor,
               growth_threshold = params$growth_threshold,
               capacity = as.integer(params$capacity + 6L),
               growth_cap = as.integer(params$capacity), topology = topology,
               prune = params$prune, final_radius = params$final_radius,
               fill_bays = params$fill_bays, bounds = as.double(bounds), last = FALSE)
  started <- Sys.time()
  for (epoch in seq_len(params$epochs)) {
    parts <- run_sources(sources, reader, list(
      pass = "epoch", columns = columns, keep = keep(),
      settings = list(weights = as_double_matrix(state$weights),
                      center = as_double_or_null(column_scale$center),
                      scale = as_double_or_null(column_scale$scale),
                      bounds = as.double(bounds), threads = as.integer(threads))))
    failed <- vapply(parts, function(part) attr(part, "failed_row"), integer(1))
    if (any(failed >= 0L)) {
      stop_arg("A row of `reader(sources[[", which(failed >= 0L)[1],
               "]])` found no nearest node: its distances are not finite.")
    }
    step$last <- epoch == params$epochs
    state <- call_native(.Call(C_quillane_batch_step, step,
                               state[c("weights", "grid", "phase", "epoch", "progress")],
                               unname(parts)))
    if (verbose) {
      cat(sprintf("epoch %d of %d, %s, %d nodes, %.1f s elapsed\n", epoch, params$epochs,
                  if (state$progress[epoch, 2] == 1) "growing" else "smoothing",
                  nrow(state$weights), as.numeric(Sys.time() - started, units = "secs")))
    }
  }

  constant_values <- (range$min)[data_names]
  constant_values[columns] <- 0
  weights <- all_column_weights(unapply_scaling(state$weights, column_scale), columns,
                                constant_values, data_names)
  scaled_weights <- all_column_weights(
    state$weights, columns, apply_scaling(rbind(constant_values), scaling)[1, ], data_names)
  node_grid <- state$grid
  colnames(node_grid) <- c("x", "y")
  map <- structure(list(
    weights = weights,
    scaled_weights = scaled_weights,
    response_weights = NULL,
    response_columns = NULL,
    grid = node_grid,
    hits = state$hits,
    node_error = state$node_error,
    progress = progress_frame(state$progress, n_rows),
    smoothing_from = NA_integer_,
    node_limit_reached = NA_integer_,
    mapping = NULL,
    quality = NULL,
    class_fit = NULL,
    scaling = scaling,
    topology = topology,
    parameters = c(params[recorded_parameters], list(scale = scale)),
    data_names = data_names,
    column_kinds = NULL,
    formula = NULL,
    distance_columns = columns,
    named_columns = TRUE,
    n_rows = as.integer(n_rows),
    rows_left_out = integer(0),
    grown_from = NULL,
    call = call_without_data(call),
    format_version = map_format_version), class = "quillane_map")
  smoothing <- which(map$progress$phase != 1)
  if (length(smoothing) > 0) map$smoothing_from <- min(smoothing)
  at_limit <- which(map$progress$nodes >= params$capacity)
  if (length(at_limit) > 0) map$node_limit_reached <- min(at_limit)
  # The training rows mapped by the workers, as predict(sources =) maps them.
  shipped <- map
  shipped$mapping <- NULL
  parts <- run_sources(sources, reader, list(pass = "map", map = shipped, threads = threads,
                                             keep = keep(last = TRUE)))
  mapped <- replay_records(parts, nrow(map$scaled_weights))
  map$mapping <- data.frame(node = mapped$node, distance = mapped$distance)
  distance <- map$mapping$distance
  map$quality <- list(quantization_error = mean(distance),
                      mean_squared_distance = mean(distance^2),
                      topographic_error = NA_real_, variance_explained = NA_real_)
  map
}

# Stops unless `sources` is a vector or list of sources and `reader` a
# function.
check_training_sources <- function(sources, reader) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    stop_arg("`sources` are read by the workers of a future plan through the package ",
             "future.apply, which is not installed: install it, or read the data in this ",
             "session and give it as `x`.")
  }
  if (missing(reader)) stop_arg("`reader` is missing: give the function that reads a source.")
  if (is.data.frame(sources) || !is.null(dim(sources)) ||
      !(is.atomic(sources) || is.list(sources))) {
    stop_arg("`sources` must be a vector or list of sources (file paths, chunk numbers, ...) ",
             "that `reader` reads one at a time; got ", describe_value(sources),
             if (is.data.frame(sources) || is.matrix(sources))
               ": give data of this session as `x`", ".")
  }
  if (length(sources) == 0L) stop_arg("`sources` is empty: give at least one source.")
  if (!is.function(reader)) {
    stop_arg("`reader` must be a function that takes one element of `sources` and returns ",
             "its rows (a data frame or matrix); got ", describe_value(reader), ".")
  }
  invisible(sources)
}

# Runs `task` on every source in a worker of the current future plan and
# returns the parts in source order. This session's random stream, from
# which future takes the workers' seeds, is put back as it was; a worker
# that fails ends the call with its message.
run_sources <- function(sources, reader, task, which = seq_along(sources)) {
  # The reader is a global of the worker's function, so that future ships
  # what the reader itself uses (say, data of the global environment).
  worker <- function(i, source) source_task(i, source, reader, task)
  tryCatch(
    keeping_random_stream(future.apply::future_mapply(
      worker, which, sources[which], SIMPLIFY = FALSE, USE.NAMES = FALSE,
      future.seed = TRUE, future.packages = "Quillane")),
    quillane_source_error = function(e) stop_arg(conditionMessage(e)),
    error = function(e) {
      stop_arg("A worker failed while reading the sources: ", conditionMessage(e))
    })
}

# An error about a source, raised in a worker and passed on by the session
# as it is.
stop_source <- function(...) {
  stop(structure(class = c("quillane_source_error", "error", "condition"),
                 list(message = paste0(...), call = NULL)))
}

# Runs in a worker: reads source `i` (`source`) and does `task` on its rows.
source_task <- function(i, source, reader, task) {
  data <- kept_source(i, source, reader, task$keep)
  if (task$pass == "range") {
    return(c(list(names = colnames(data)), column_range(data)))
  }
  rows <- if (identical(task$columns, colnames(data))) {
    data
  } else {
    data[, task$columns, drop = FALSE]
  }
  if (task$pass == "map") {
    rows <- prepare_newdata(task$map, data, what = paste0("reader(sources[[", i, "]])"),
                            allow_empty = TRUE)
    return(record_rows(distance_rows(rows, task$map), map_settings(task$map, task$threads)))
  }
  switch(task$pass,
    column = .Call(C_quillane_batch_column_pass, task$settings, rows),
    rows = rows[task$rows[[as.character(i)]], , drop = FALSE],
    epoch = call_native(.Call(C_quillane_batch_source_sums, task$settings, rows)))
}

# The rows that this process keeps between the rounds of a training run: the
# run's name, and per source number its `source`, its rows (`data`) and the
# last round that used them.
kept_rows <- new.env(parent = emptyenv())

# This process, as the session names itself to its workers.
session_process <- function() paste(Sys.info()[["nodename"]], Sys.getpid())

# A number that grows with every call in this session, without a random draw.
run_counter <- local({
  count <- 0
  function() {
    count <<- count + 1
    count
  }
})

# The rows of source `i`, as read_training_source() reads them. With `keep`
# (the run, its round, the session's process and whether the round is the
# last) a worker process other than the session keeps them for the next
# round: the rows of the sources it had this round and the round before,
# nothing of another run, and after the last round nothing (a run that
# failed leaves them until the worker's next run or its end). A worker of
# a plan that starts a new process for each future simply reads again.
kept_source <- function(i, source, reader, keep) {
  if (is.null(keep) || identical(keep$session, session_process())) {
    if (length(kept_rows$sources) > 0L) kept_rows$sources <- list()
    return(read_training_source(i, source, reader))
  }
  if (!identical(kept_rows$run, keep$run)) {
    kept_rows$sources <- list()
    kept_rows$run <- keep$run
  }
  kept <- kept_rows$sources
  if (length(kept) > 0L) {
    used <- vapply(kept, function(entry) entry$round, numeric(1))
    kept <- kept[used >= keep$round - 1L]
  }
  key <- as.character(i)
  entry <- kept[[key]]
  if (is.null(entry) || !identical(entry$source, source)) {
    kept[[key]] <- NULL
    kept_rows$sources <- kept  # let the rows go before reading the new ones
    entry <- list(source = source, data = read_training_source(i, source, reader))
  }
  entry$round <- keep$round
  if (isTRUE(keep$last)) {
    kept[[key]] <- NULL
  } else {
    kept[[key]] <- entry
  }
  kept_rows$sources <- kept
  entry$data
}

# The rows of source `i` as a double matrix with column names.
read_training_source <- function(i, source, reader) {
  data <- tryCatch(reader(source), error = function(e) {
    stop_source("`reader` failed on `sources[[", i, "]]` (", describe_value(source), "): ",
             conditionMessage(e))
  })
  what <- paste0("`reader(sources[[", i, "]])`")
  if (is.data.frame(data)) {
    kinds <- vapply(data, function(column) {
      (is.numeric(column) || is.logical(column)) && !is.object(column)
    }, logical(1))
    if (!all(kinds)) {
      stop_source(what, " has columns that are not numeric or logical: ",
               quote_list(names(data)[!kinds]), "; batch training on sources takes numbers.")
    }
    data <- as.matrix(data)
  }
  if (!is.matrix(data) || !(is.numeric(data) || is.logical(data))) {
    stop_source(what, " must be a data frame or matrix of numbers; got ", describe_value(data), ".")
  }
  # Each change copies the rows: only what is needed.
  if (is.null(colnames(data))) colnames(data) <- paste0("V", seq_len(ncol(data)))
  if (!is.double(data)) storage.mode(data) <- "double"
  if (!is.null(rownames(data))) rownames(data) <- NULL
  data
}

# Rows `rows` (numbers among all the rows of the sources, in order) on
# `columns`, read by the workers of the sources that hold them.
source_rows <- function(sources, reader, ranges, rows, columns, keep = NULL) {
  sizes <- vapply(ranges, function(r) as.double(r$rows), numeric(1))
  ends <- cumsum(sizes)
  source_of <- findInterval(rows - 1, ends) + 1L
  local <- rows - c(0, ends)[source_of]
  needed <- sort(unique(source_of))
  wanted <- lapply(needed, function(s) local[source_of == s])
  names(wanted) <- as.character(needed)
  parts <- run_sources(sources, reader,
                       list(pass = "rows", columns = columns, rows = wanted, keep = keep),
                       which = needed)
  out <- matrix(0, length(rows), length(columns), dimnames = list(NULL, columns))
  for (k in seq_along(needed)) out[source_of == needed[k], ] <- parts[[k]]
  out
}

# Stops when the spread of a column of the sources is beyond the largest
# double, so that its scale is infinite, naming the columns.
check_finite_scale <- function(scaling, what) {
  wide <- which(is.infinite(scaling$scale))
  if (length(wide) > 0) {
    named <- names(scaling$scale)[wide] %||% as.character(wide)
    stop_arg("`", what, "` have values too far apart to scale: the standard deviation of ",
             if (length(wide) == 1) "column " else "columns ",
             paste(encodeString(named, quote = "\""), collapse = ", "),
             " is beyond the largest double. Rescale the data.")
  }
  invisible(scaling)
}
