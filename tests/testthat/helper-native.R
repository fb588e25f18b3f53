# Builders for the argument lists of the three .C entry points, and small
# wrappers that call them by name through the registered routines.
#
# Every argument is passed with the type it is registered with: integers as
# integer vectors (0L, 3L), reals as double vectors. Node matrices are
# max_nodes rows deep; the rows of the live nodes come first and every free
# slot holds NaN, so the calls pass NAOK = TRUE.

# Starting patches of four mutually close nodes on each grid.
hex_patch <- cbind(c(0, 1, 0.5, 1.5), c(0, 0, 0.75, 0.75))
rect_patch <- cbind(c(0, 1, 0, 1), c(0, 0, 1, 1))

start_positions <- function(topology) if (topology == 1L) hex_patch else rect_patch

# Small deterministic fixture: the scaled iris measurements.
iris_x <- scale(as.matrix(iris[, 1:4]))

# The by-pointer entry points' errors, whose text is part of their contract.
capacity_message <- paste("Number of nodes exceeded maximum capacity.",
                          "Consider adjusting max gridsize or reducing Spreading Factor.")
no_winner_message <- "Critical: No best matching node found. This should not happen."
dimnames(iris_x) <- NULL

# A max_nodes x ncol(rows) matrix whose first rows are `rows`, NaN elsewhere.
node_matrix <- function(rows, max_nodes) {
  rows <- as.matrix(rows)
  out <- matrix(NaN, max_nodes, ncol(rows))
  if (nrow(rows) > 0) out[seq_len(nrow(rows)), ] <- rows
  out
}

# The twenty arguments of som_train_loop, in call order. The starting weights
# default to data rows spread over the fixture, so building draws nothing
# from R's generator.
train_args <- function(data = iris_x, topology = 1L,
                       positions = start_positions(topology),
                       start_weights = data[round(seq(1, nrow(data),
                                                      length.out = nrow(positions))), ,
                                            drop = FALSE],
                       max_nodes = 200L, epochs = 5L, learn_rate = 0.5,
                       rate_decay = 0.5, distrib_factor = 0.5,
                       grow_threshold = -ncol(data) * log(0.5), radius = 2,
                       phase = 1L) {
  data <- as.matrix(data)
  n_start <- nrow(positions)
  list(data = as.double(data),
       weights = as.double(node_matrix(start_weights, max_nodes)),
       node_error = double(max_nodes),
       epochs = as.integer(epochs),
       n_rows = nrow(data),
       n_nodes = as.integer(n_start),
       learn_rate = as.double(learn_rate),
       hits = double(max_nodes),
       rate_decay = as.double(rate_decay),
       distrib_factor = as.double(distrib_factor),
       n_cols = ncol(data),
       grow_threshold = as.double(grow_threshold),
       node_pos = as.double(node_matrix(positions, max_nodes)),
       radius = as.double(radius),
       max_nodes = as.integer(max_nodes),
       unused = 0L,
       progress = double(max(epochs, 0L) * 5),
       progress_rows = as.integer(max(epochs, 0L)),
       topology = as.integer(topology),
       phase = as.integer(phase))
}

# The twenty-four arguments of som_train_loop_xy: those of som_train_loop
# followed by the response block. A response with no columns goes in as
# double(0) for y_data and y_weights, which .C accepts; the library reads
# neither when y_cols is 0. y_rows comes from `y` and may be set apart from
# n_rows to provoke the row-count error.
train_xy_args <- function(data = iris_x, y = data[, 1, drop = FALSE],
                          y_start = NULL, y_rows = nrow(y), ...) {
  args <- train_args(data = data, ...)
  y <- as.matrix(y)
  if (is.null(y_start)) {
    y_start <- matrix(0, args$n_nodes, ncol(y))
  }
  c(args, list(y_data = as.double(y),
               y_rows = as.integer(y_rows),
               y_cols = ncol(y),
               y_weights = as.double(node_matrix(y_start, args$max_nodes))))
}

# The eight arguments of map_data. `weights` is the n_nodes x n_cols matrix of
# the nodes (leading dimension n_nodes, not the trainers' max_nodes).
map_args <- function(data, weights, hits = double(nrow(as.matrix(weights)))) {
  data <- as.matrix(data)
  weights <- as.matrix(weights)
  list(n_rows = nrow(data), n_nodes = nrow(weights), n_cols = ncol(data),
       data = as.double(data), weights = as.double(weights),
       row_node = double(nrow(data)), row_dist = double(nrow(data)),
       hits = as.double(hits))
}

# Calls a routine by its registered name with a named argument list.
native_call <- function(routine, args) {
  do.call(.C, c(list(routine), args, list(NAOK = TRUE, PACKAGE = "Quillane")))
}

# Exactly what `expr` printed on the console, trailing newline included.
console_of <- function(expr) {
  path <- tempfile()
  on.exit(unlink(path))
  con <- file(path, open = "wt")
  sink(con)
  tryCatch(force(expr), finally = {
    sink()
    close(con)
  })
  text <- readChar(path, file.size(path), useBytes = TRUE)
  if (length(text) == 0) "" else text
}

# Calls a routine and keeps its console output (the progress dots) out of the
# test log; the output is kept in attribute "console".
native_run <- function(routine, args) {
  result <- NULL
  console <- console_of(result <- native_call(routine, args))
  attr(result, "console") <- console
  result
}

native_train <- function(args) native_run("som_train_loop", args)
native_train_xy <- function(args) native_run("som_train_loop_xy", args)
native_map <- function(args) native_run("map_data", args)

# What `expr` printed and the message of the error that ended it (NA when
# it ran to its end).
console_and_error <- function(expr) {
  path <- tempfile()
  on.exit(unlink(path))
  con <- file(path, open = "wt")
  sink(con)
  message <- tryCatch({
    force(expr)
    NA_character_
  }, error = function(e) conditionMessage(e), finally = {
    sink()
    close(con)
  })
  text <- readChar(path, file.size(path), useBytes = TRUE)
  list(console = if (length(text) == 0) "" else text, error = message)
}

# The message of the error that `expr` raises, or NA when it raises none.
error_message <- function(expr) console_and_error(expr)$error

# Views of a trainer's result.
live_weights <- function(result, name = "weights") {
  m <- matrix(result[[name]], result$max_nodes)
  m[seq_len(result$n_nodes), , drop = FALSE]
}
progress_matrix <- function(result) matrix(result$progress, result$progress_rows, 5)

# The messages R gives for a call with one argument too few, one too many,
# argument `int_arg` as a double and argument `dbl_arg` as an integer.
call_check_messages <- function(routine, args, int_arg, dbl_arg) {
  as_double <- args
  as_double[[int_arg]] <- as.double(as_double[[int_arg]])
  as_integer <- args
  as_integer[[dbl_arg]] <- as.integer(as_integer[[dbl_arg]])
  c(too_few = error_message(native_call(routine, args[-length(args)])),
    too_many = error_message(native_call(routine, c(args, list(0L)))),
    int_as_double = error_message(native_call(routine, as_double)),
    double_as_int = error_message(native_call(routine, as_integer)))
}

# Starts a call under an elapsed-time limit: the message of the error that
# ends it and the number of epochs (progress dots) it completed before.
under_time_limit <- function(routine, args, seconds = 0.2) {
  on.exit(setTimeLimit(), add = TRUE)
  out <- console_and_error({
    setTimeLimit(elapsed = seconds, transient = TRUE)
    native_call(routine, args)
  })
  list(error = out$error, epochs_done = nchar(gsub("[^.]", "", out$console)))
}

# Settings of a run that takes many seconds unless it is stopped: 100 million
# samples on four nodes in the smoothing phase.
long_data <- matrix(seq(0, 1, length.out = 4000), 1000, 4)
long_settings <- list(data = long_data, epochs = 100000L, phase = 2L, radius = 1)
