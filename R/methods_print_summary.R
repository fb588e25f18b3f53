#' Print a trained map
#'
#' @param x A map trained by [grow_map()].
#' @param ... Not used.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' print(grow_map(iris[, 1:4], epochs = 10))
#' @export
print.quillane_map <- function(x, ...) {
  check_map(x, "x")
  n_columns <- length(given_column_names(x))
  cat("Quillane map: ", nrow(x$weights), plural(nrow(x$weights), " node"), " on a ",
      x$topology, " grid, ", n_columns, plural(n_columns, " column"), "\n", sep = "")
  cat("Trained", x$parameters$epochs, "epochs,", phase_text(x), "\n")
  cat(sprintf("Quantization error %s, topographic error %s\n",
              format_number(x$quality$quantization_error),
              format_number(x$quality$topographic_error)))
  if (!is.null(x$response_weights)) {
    cat("Supervised, response:", paste(response_text(response_columns(x)), collapse = ", "),
        "\n")
    for (name in names(x$class_fit)) {
      cat(sprintf("Training accuracy (%s): %s\n", name,
                  format_number(x$class_fit[[name]]$accuracy)))
    }
  }
  invisible(x)
}

phase_text <- function(map) {
  epochs <- map$parameters$epochs
  if (is.na(map$smoothing_from)) return(sprintf("all growing (1-%d)", epochs))
  if (map$smoothing_from == 1L) return("all smoothing")
  sprintf("growing 1-%d, smoothing %d-%d", map$smoothing_from - 1L,
          map$smoothing_from, epochs)
}

format_number <- function(value) format(signif(value, 4))

# Each response column by name, a class column with its number of classes.
response_text <- function(columns) {
  vapply(columns, function(col) {
    if (is.null(col$levels)) col$name else sprintf("%s (%d classes)", col$name,
                                                   length(col$levels))
  }, character(1))
}

#' Summarise a trained map
#'
#' Reports the grid, the training run and the quality of the map: the
#' quantization error (mean distance of the rows to their nearest node, as
#' the root mean squared difference per column in the scaled data space, over
#' the columns the distances use), beside it the mean squared Euclidean
#' distance to the nearest node (the sum over the columns, as most other
#' packages measure it), the share of variance explained (one minus the sum
#' of those squared distances over the sum of squared distances of the rows
#' to their column means; `NA` for rows without spread, such as one row
#' or identical rows) and the topographic error (the share of rows whose two
#' nearest nodes are not grid neighbours; `NA` for a one-node map). All
#' of them are computed in
#' the library without random draws, so that `summary(map, newdata)` costs
#' about what `predict()` costs. It says whether
#' the map reached its node limit (`max_nodes`, or the default limit) and in
#' which epoch, how many rows were left out of training for missing values,
#' and which constant columns the distances leave out. For a class response
#' (a factor `y`) it gives the training accuracy and the confusion table:
#' the class of each training row's nearest node against the row's own.
#' With `newdata` and its response `y`, it also reports how well the map
#' predicts rows it did not train on, labelled as held out: the accuracy
#' and the confusion table of each class column, the root mean squared
#' error of each numeric one.
#'
#' @param object A map trained by [grow_map()].
#' @param newdata Data to measure the quality on, in the form that
#'   [grow_map()] accepts. When omitted, the training data are used.
#' @param y The response of the rows of `newdata`, in the form that
#'   [grow_map()] takes `y` (a class response's levels matched by name), to
#'   measure the predictions on held-out rows; `NULL` (the default) for no
#'   such measure. The training accuracy is reported as well.
#' @param ... Not used; any argument given here is an error, so that a
#'   misspelt `newdata` is not taken for an omitted one.
#' @param threads Number of threads for measuring the quality on `newdata`:
#'   a whole number from 1 to 1024; the default is that of
#'   [predict.quillane_map()]. The measures are the same for every number of
#'   threads.
#' @param neighbours With `y`, the nearest nodes whose response makes the
#'   held-out predictions, as in [predict.quillane_map()]: 5 by default.
#' @return An object of class `"summary.quillane_map"`, a list with the
#'   topology, node and column counts, the epochs and the first smoothing
#'   epoch, the final node and growth counts, the node limit and the epoch
#'   it was first reached in (`NA` if never), `quantization_error`,
#'   `mean_squared_distance`, `variance_explained`, `topographic_error`, summaries of hits and node errors, the parameters,
#'   the rows left out and the constant columns, and for a supervised map the
#'   response columns and `class_fit` (per class column its `accuracy` and
#'   `confusion` table), and with `y` the list `held_out`: the `rows`
#'   measured (those with a node), `class_fit` as for the training data and
#'   `rms_error`, one per numeric response column. It prints as a report.
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], topology = "rectangular", epochs = 20)
#' summary(map)
#' summary(map, newdata = iris[1:50, 1:4])$quantization_error
#'
#' # A class response: training accuracy and confusion table.
#' set.seed(1)
#' fit <- grow_map(iris[, 1:4], y = iris$Species, epochs = 20)
#' summary(fit)
#'
#' # Held-out rows: the accuracy on rows the map did not train on.
#' set.seed(1)
#' train <- sample(nrow(iris), 100)
#' fit <- grow_map(iris[train, 1:4], y = iris$Species[train], epochs = 20)
#' summary(fit, iris[-train, ], y = iris$Species[-train])
#' @export
summary.quillane_map <- function(object, newdata, ..., y = NULL, threads = default_threads(),
                                 neighbours = 5) {
  check_no_dots("summary", c("object", "newdata", "y", "threads", "neighbours"), ...)
  check_map(object)
  check_number(neighbours, "neighbours", 1, 1000, whole = TRUE)
  by_default <- missing(threads)
  threads <- check_threads(threads, by_default = by_default)
  on_training_data <- missing(newdata)
  if (on_training_data && !is.null(y)) {
    stop_arg("`y` is the response of `newdata`: give `newdata` too.")
  }
  quality <- object$quality
  rows <- object$n_rows
  held_out <- NULL
  if (!on_training_data) {
    rows_given <- prepare_rows(object, newdata)
    threads <- threads_for_call(threads, by_default, nrow(rows_given$data), object)
    mapped <- run_map(rows_given$data, object, measure_quality = TRUE, threads = threads,
                      profile = rows_given$profile)
    quality <- mapped$quality
    rows <- sum(!is.na(mapped$node))
    if (!is.null(y)) {
      near <- if (neighbours > 1 && !is.null(object$response_weights)) {
        nearest_nodes_response(object, rows_given$data, neighbours)
      }
      held_out <- held_out_fit(object, y, mapped$node, near)
    }
  }
  structure(list(
    topology = object$topology,
    nodes = nrow(object$weights),
    columns = given_column_names(object),
    constant_columns = constant_given_columns(map_column_kinds(object),
                                              distance_columns(object)),
    epochs = object$parameters$epochs,
    smoothing_from = object$smoothing_from,
    phases = phase_text(object),
    growth_events = sum(object$progress$growth_events),
    node_limit = object$parameters$capacity,
    node_limit_reached = object$node_limit_reached %||% NA_integer_,
    grown_from = object$grown_from,
    quantization_error = quality$quantization_error,
    mean_squared_distance = quality$mean_squared_distance,
    variance_explained = quality$variance_explained,
    topographic_error = quality$topographic_error,
    rows = rows,
    rows_left_out = length(object$rows_left_out),
    on_training_data = on_training_data,
    hits = summary(object$hits),
    node_error = summary(object$node_error),
    parameters = object$parameters,
    scaled = map_scaled(object),
    response = if (!is.null(object$response_weights)) {
      response_text(response_columns(object))
    },
    class_fit = object$class_fit,
    held_out = held_out),
    class = "summary.quillane_map")
}

#' @rdname summary.quillane_map
#' @param x A summary made by `summary()`.
#' @export
print.summary.quillane_map <- function(x, ...) {
  p <- x$parameters
  cat("Quillane map\n")
  cat(sprintf("  grid:      %s, %d %s%s\n", x$topology, x$nodes, plural(x$nodes, "node"),
              if (is.null(x$grown_from)) "" else
                sprintf(", grown from a map of %d", x$grown_from)))
  cat(sprintf("  data:      %d %s (%s)%s\n", length(x$columns),
              if (length(x$columns) == 1L) "column" else "columns",
              paste(x$columns, collapse = ", "),
              if (x$scaled) ", scaled" else ""))
  if (length(x$constant_columns) > 0) {
    cat(sprintf("             constant, left out of the distances: %s\n",
                paste(x$constant_columns, collapse = ", ")))
  }
  if (length(x$response) > 0) {
    cat(sprintf("  response:  %s\n", paste(x$response, collapse = ", ")))
  }
  cat(sprintf("  training:  %d epochs, %s; %d growth events\n", x$epochs,
              x$phases, x$growth_events))
  if (x$rows_left_out > 0) {
    cat(sprintf("             %d %s left out for missing values\n", x$rows_left_out,
                if (x$rows_left_out == 1L) "row" else "rows"))
  }
  cat(sprintf("  nodes:     limit %d%s, %s\n", x$node_limit,
              if (is.null(p$max_nodes)) " (default)" else " (max_nodes)",
              if (is.na(x$node_limit_reached)) "not reached" else
                sprintf("reached in epoch %d", x$node_limit_reached)))
  cat(sprintf(paste0("  settings:  spread factor %s (growth threshold %s), ",
                     "learning rate %s, rate decay %s,\n",
                     "             radius %s, distribution factor %s\n"),
              format(p$spread_factor), format_number(p$growth_threshold),
              format(p$learning_rate), format(p$rate_decay), format(p$radius),
              format(p$distribution_factor)))
  # Maps made before these options have none of them.
  if (is.character(p$prune) && length(p$prune) == 1L) {
    cat(sprintf("             pruning %s, final radius %s%s\n", p$prune, format(p$final_radius),
                if (length(x$response) > 0) {
                  paste0(", supervision weight ", format(p$supervision_weight))
                } else ""))
  }
  cat(sprintf("Quality on %s (%d rows)\n",
              if (x$on_training_data) "the training data" else "new data", x$rows))
  cat(sprintf("  quantization error:  %s (RMS difference per column; mean squared distance %s)\n",
              format_number(x$quantization_error),
              format_number(x$mean_squared_distance %||% NA_real_)))
  cat(sprintf("  variance explained:  %s\n", format_number(x$variance_explained %||% NA_real_)))
  cat(sprintf("  topographic error:   %s\n", format_number(x$topographic_error)))
  for (name in names(x$class_fit)) {
    fit <- x$class_fit[[name]]
    cat(sprintf("Classes of %s on the training data: accuracy %s\n", name,
                format_number(fit$accuracy)))
    print(fit$confusion)
  }
  print_held_out(x$held_out)
  cat("Hits per node in the last epoch\n")
  print(x$hits)
  cat("Mean error per node in the last epoch\n")
  print(x$node_error)
  invisible(x)
}
