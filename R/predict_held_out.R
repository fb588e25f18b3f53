# How well a supervised map predicts the response of held-out rows:
# summary(map, newdata, y = ) measures it on rows the map did not train on.

# The fit of the response `y` (paired with the rows of `newdata`) by the
# response weights `weights` predicted for those rows (by default those of
# the nodes `nodes` they were mapped to; NA for a row with nothing observed,
# which is left out): per class column its `accuracy` and
# `confusion` table, as on the training data, and per numeric column its
# root mean squared error; with the number of rows measured.
held_out_fit <- function(map, y, nodes, weights = NULL) {
  if (is.null(map$response_weights)) {
    stop_arg("`y` must be NULL: the map was trained without a response.")
  }
  # A bare vector or factor is the map's one response column, whatever that
  # column is called (a formula's response has its own name).
  columns <- response_columns(map)
  if (length(columns) == 1L && is.null(dim(y)) && !is.list(y)) {
    y <- structure(list(y), names = columns[[1L]]$name, class = "data.frame",
                   row.names = .set_row_names(length(y)))
  }
  y <- match_response_levels(map, y, "the map")
  supervision <- prepare_supervision(y, length(nodes), map_response_name(map, y, "y"))
  check_init_response(map, supervision, "the map")
  mapped <- !is.na(nodes)
  values <- supervision$values[mapped, , drop = FALSE]
  weights <- weights %||% map$response_weights[nodes, , drop = FALSE]
  predicted <- weights[mapped, , drop = FALSE]
  columns <- response_columns(map)
  numeric_columns <- Filter(function(col) is.null(col$levels), columns)
  rms_error <- vapply(numeric_columns, function(col) {
    sqrt(mean((predicted[, col$columns] - values[, col$columns])^2))
  }, numeric(1))
  names(rms_error) <- vapply(numeric_columns, function(col) col$name, character(1))
  list(rows = sum(mapped),
       class_fit = class_fit(columns, values, seq_len(nrow(predicted)), predicted),
       rms_error = rms_error)
}

print_held_out <- function(held_out) {
  if (is.null(held_out)) return(invisible())
  rows <- paste0(held_out$rows, plural(held_out$rows, " row"))
  for (name in names(held_out$class_fit)) {
    fit <- held_out$class_fit[[name]]
    cat(sprintf("Classes of %s on the held-out data (%s): accuracy %s\n", name, rows,
                format_number(fit$accuracy)))
    print(fit$confusion)
  }
  for (name in names(held_out$rms_error)) {
    cat(sprintf("Response %s on the held-out data (%s): RMS error %s\n", name, rows,
                format_number(held_out$rms_error[[name]])))
  }
  invisible()
}
