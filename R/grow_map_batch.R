# Batch training: grow_map(method = "batch"). Every epoch maps all the
# training rows onto the epoch's weights at once and moves each node to the
# mean of the rows of the nodes around it (see the section in grow_map()'s
# help); the library does the work, this file checks the settings and
# computes the column scaling by order-free sums, which rows read by
# workers (grow_map_sources.R) give to the bit.

# The ways grow_map() trains (see its `method` argument), the default first.
training_methods <- c("online", "batch")

# Checks `method` against the response `response` and the rows `used` of
# the data whose profile is `profile`; returns it as a parameter.
check_method <- function(method, response, profile, used) {
  method <- check_choice(method, "method", training_methods)
  if (method == "batch") {
    if (!is.null(response)) {
      stop_arg("`method = \"batch\"` trains without a response: leave out `y`, or train ",
               "online (the default).")
    }
    incomplete <- sum(profile$missing_per_row[used] > 0L)
    if (incomplete > 0L) {
      stop_arg("`method = \"batch\"` trains on complete rows: ", incomplete,
               plural(incomplete, " training row"), " of `x` ",
               if (incomplete == 1L) "has" else "have", " missing cells. Remove ",
               if (incomplete == 1L) "it" else "them", " (say with `na.omit()`), or train ",
               "online (the default), which trains them on their observed cells.")
    }
  }
  list(method = method)
}

# The batch settings of the library's batch entry, or NULL for online
# training.
batch_request <- function(params, x) {
  if (!identical(params$method, "batch")) return(NULL)
  list()
}

# The centre and scale of every column of the complete rows `x`, as
# batch_scaling() computes them.
batch_column_scaling <- function(x) {
  x <- as_double_matrix(x)
  scaling <- batch_scaling(column_range(x), function(settings) {
    list(.Call(C_quillane_batch_column_pass, settings, x))
  })
  names(scaling$center) <- names(scaling$scale) <- colnames(x)
  scaling
}

# The count and range of the columns of complete rows `x`.
column_range <- function(x) {
  .Call(C_quillane_batch_column_pass, list(pass = "range", center = NULL, bounds = NULL), x)
}

# The range of the rows of several parts, from their ranges.
merged_range <- function(ranges) {
  list(rows = sum(vapply(ranges, function(r) as.double(r$rows), numeric(1))),
       min = do.call(pmin, lapply(ranges, `[[`, "min")),
       max = do.call(pmax, lapply(ranges, `[[`, "max")))
}

# Column centres (the mean) and scales (the standard deviation, 1 for a
# column without spread) of rows whose count and range are `range`, from
# two passes of order-free sums, each term rounded once to a grid fixed by
# the range: the values, then the squared differences from the centre.
# `column_pass(settings)` runs one pass over all the rows, in whatever
# parts, and returns the parts' sums, so that any split of the rows gives
# the same bits.
batch_scaling <- function(range, column_pass) {
  n <- range$rows
  low <- range$min
  high <- range$max
  bounds <- pmax(abs(low), abs(high))
  sums <- .Call(C_quillane_batch_wide_values,
                column_pass(list(pass = "sum", center = NULL, bounds = bounds)), bounds)
  center <- sums / n
  square_bounds <- pmax((high - center)^2, (low - center)^2)
  squares <- .Call(C_quillane_batch_wide_values,
                   column_pass(list(pass = "squares", center = center, bounds = square_bounds)),
                   square_bounds)
  scale <- sqrt(squares / (n - 1))
  scale[!(high > low) | !(scale > 0) | n < 2] <- 1
  list(center = center, scale = scale)
}
