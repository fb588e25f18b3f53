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
  cat("Quillane map:", nrow(x$weights), "nodes on a", x$topology, "grid,",
      length(x$data_names), if (length(x$data_names) == 1L) "column" else "columns",
      "\n")
  cat("Trained", x$parameters$epochs, "epochs,", phase_text(x), "\n")
  cat(sprintf("Quantization error %s, topographic error %s\n",
              format_number(x$quality$quantization_error),
              format_number(x$quality$topographic_error)))
  if (!is.null(x$response_weights)) {
    cat("Supervised, response:", paste(colnames(x$response_weights), collapse = ", "),
        "\n")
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

#' Summarise a trained map
#'
#' Reports the grid, the training run and the quality of the map: the
#' quantization error (mean distance of the rows to their nearest node, as
#' the root mean squared difference per column in the scaled data space) and
#' the topographic error (the share of rows whose two nearest nodes are not
#' grid neighbours).
#'
#' @param object A map trained by [grow_map()].
#' @param newdata Data to measure the quality on, in the form that
#'   [grow_map()] accepts. When omitted, the training data are used.
#' @param ... Not used; any argument given here is an error, so that a
#'   misspelt `newdata` is not taken for an omitted one.
#' @param threads Number of threads for measuring the quality on `newdata`:
#'   a whole number from 1 to 1024; the default is the option
#'   `quillane.threads` when set, otherwise half the cores of the machine (at
#'   least one). The measures are the same for every number of threads.
#' @return An object of class `"summary.quillane_map"`, a list with the
#'   topology, node and column counts, the epochs and the first smoothing
#'   epoch, the final node and growth counts, `quantization_error`,
#'   `topographic_error`, summaries of hits and node errors, the parameters and,
#'   for a supervised map, the response columns. It prints as a report.
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], topology = "rectangular", epochs = 20)
#' summary(map)
#' summary(map, newdata = iris[1:50, 1:4])$quantization_error
#' @export
summary.quillane_map <- function(object, newdata, ..., threads = default_threads()) {
  check_no_dots("summary", c("object", "newdata", "threads"), ...)
  check_map(object)
  threads <- check_threads(threads, by_default = missing(threads))
  on_training_data <- missing(newdata)
  quality <- object$quality
  rows <- object$n_rows
  if (!on_training_data) {
    rows_given <- prepare_newdata(object, newdata)
    quality <- run_map(rows_given, object, measure_quality = TRUE, threads = threads)$quality
    rows <- nrow(rows_given)
  }
  structure(list(
    topology = object$topology,
    nodes = nrow(object$weights),
    columns = object$data_names,
    epochs = object$parameters$epochs,
    smoothing_from = object$smoothing_from,
    phases = phase_text(object),
    growth_events = sum(object$progress$growth_events),
    quantization_error = quality$quantization_error,
    topographic_error = quality$topographic_error,
    rows = rows,
    on_training_data = on_training_data,
    hits = summary(object$hits),
    node_error = summary(object$node_error),
    parameters = object$parameters,
    scaled = !is.null(object$scaling),
    response = colnames(object$response_weights)),
    class = "summary.quillane_map")
}

#' @rdname summary.quillane_map
#' @param x A summary made by `summary()`.
#' @export
print.summary.quillane_map <- function(x, ...) {
  p <- x$parameters
  cat("Quillane map\n")
  cat(sprintf("  grid:      %s, %d nodes\n", x$topology, x$nodes))
  cat(sprintf("  data:      %d %s (%s)%s\n", length(x$columns),
              if (length(x$columns) == 1L) "column" else "columns",
              paste(x$columns, collapse = ", "),
              if (x$scaled) ", scaled" else ""))
  if (length(x$response) > 0) {
    cat(sprintf("  response:  %s\n", paste(x$response, collapse = ", ")))
  }
  cat(sprintf("  training:  %d epochs, %s; %d growth events\n", x$epochs,
              x$phases, x$growth_events))
  cat(sprintf(paste0("  settings:  spread factor %s (growth threshold %s), ",
                     "learning rate %s, rate decay %s,\n",
                     "             radius %s, distribution factor %s, capacity %d%s\n"),
              format(p$spread_factor), format_number(p$growth_threshold),
              format(p$learning_rate), format(p$rate_decay), format(p$radius),
              format(p$distribution_factor), p$capacity,
              if (is.null(p$max_nodes)) "" else " (set)"))
  cat(sprintf("Quality on %s (%d rows)\n",
              if (x$on_training_data) "the training data" else "new data", x$rows))
  cat(sprintf("  quantization error:  %s\n", format_number(x$quantization_error)))
  cat(sprintf("  topographic error:   %s\n", format_number(x$topographic_error)))
  cat("Hits per node in the last epoch\n")
  print(x$hits)
  cat("Mean error per node in the last epoch\n")
  print(x$node_error)
  invisible(x)
}
