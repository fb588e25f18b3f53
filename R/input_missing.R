# Missing values (NA and NaN cells) in the data. The library compares a row
# with missing cells on its observed columns only; here the front end checks
# what it may pass on, chooses the rows that train, and measures quality on
# partly observed rows.

# "1 row (row 7)" or "4 rows (rows 2, 3, 4, 5, ...)" for the rows `rows`.
rows_text <- function(rows) {
  shown <- utils::head(rows, 5L)
  paste0(length(rows), plural(length(rows), " row"), " (",
         if (length(rows) == 1L) "row " else "rows ", paste(shown, collapse = ", "),
         if (length(rows) > length(shown)) ", ..." else "", ")")
}

percent <- function(share) paste0(format(100 * share), "%")

# Stops when `m` holds infinite values; missing ones are allowed.
check_no_infinite <- function(m, what, profile = profile_data(m)) {
  # max() first: it finds the common case, no infinite value, without a
  # logical vector as long as the data.
  if (length(profile$infinite_per_row) == 0L || max(profile$infinite_per_row) == 0L) {
    return(invisible(m))
  }
  bad_rows <- which(profile$infinite_per_row > 0L)
  if (length(bad_rows) > 0) {
    stop_arg("`", what, "` has infinite values in ", rows_text(bad_rows), ".")
  }
  invisible(m)
}

# Stops when the response has missing values (`missing_cells`, a logical
# matrix): a response cell cannot be left out of a row the way a data cell
# can.
check_complete_response <- function(missing_cells, what) {
  bad_rows <- which(rowSums(missing_cells) > 0)
  if (length(bad_rows) > 0) {
    stop_arg("`", what, "` has missing values in ", rows_text(bad_rows),
             "; a response must be complete: leave those rows out of `x` and `", what,
             "`.")
  }
  invisible()
}

# Stops when a column of `m` has no observed value at all.
check_observed_columns <- function(m, what, profile = profile_data(m)) {
  # The library's profile: a column without a finite value has no observed
  # one (infinite values are refused before this check).
  empty <- colnames(m)[!is.finite(profile$column_min)]
  if (length(empty) > 0) {
    stop_arg("`", what, "` has columns without any observed value: ",
             paste(empty, collapse = ", "), ".")
  }
  invisible(m)
}

# The rows that train: those with at most `max_missing` of their cells
# missing and at least one observed cell among the columns the distances use
# (`used_cols`). Warns with the number of rows left out; stops when fewer
# than two rows remain.
training_rows <- function(data, max_missing, used_cols, profile = profile_data(data),
                          kinds = NULL) {
  # Counted by the library in one pass, without logical copies of the data.
  missing <- profile$missing_per_row
  # Complete data, the common case, need no vectors of per-row shares.
  if (max(missing) == 0L) return(rep(TRUE, nrow(data)))
  observed_used <- if (length(used_cols) == ncol(data)) {
    ncol(data) - missing
  } else {
    length(used_cols) - profile_data(data[, used_cols, drop = FALSE])$missing_per_row
  }
  # The share of missing cells among the columns as given.
  given <- given_missing_cells(data, profile, kinds)
  keep <- given$per_row / given$columns <= max_missing & observed_used > 0
  left_out <- sum(!keep)
  if (sum(keep) < 2L) {
    stop_arg("`x` has ", sum(keep), if (sum(keep) == 1L) " row" else " rows",
             " with enough observed values to train on; it needs at least two. ",
             "Rows with more than ", percent(max_missing), " of their values missing ",
             "are left out (`max_missing`).")
  }
  if (left_out > 0) {
    warning(left_out, if (left_out == 1L) " row" else " rows", " of `x` left out of ",
            "training: more than ", percent(max_missing), " of ",
            if (left_out == 1L) "its" else "their", " values are missing (`max_missing`).",
            call. = FALSE)
  }
  keep
}

# Starting weights drawn from rows with missing cells: each missing cell
# takes its column's mean over the observed training values (`data`, on its
# own scale, scaled with `scaling`), so that every node starts complete. Rows
# without missing cells stay as drawn.
complete_start_weights <- function(weights, data, scaling) {
  if (!anyNA(weights)) return(weights)
  means <- apply_scaling(rbind(colMeans(data, na.rm = TRUE)), scaling)[1, ]
  holes <- which(is.na(weights), arr.ind = TRUE)
  weights[holes] <- means[holes[, 2]]
  weights
}

# The mapping of every row of `data` (all columns of `map`): that of the
# rows that trained (`used`), from the training call, and for the rows left
# out their own mapping onto the trained map.
all_rows_mapping <- function(map, data, used, trained) {
  if (all(used)) return(data.frame(node = trained$node, distance = trained$distance))
  node <- rep(NA_integer_, nrow(data))
  distance <- rep(NA_real_, nrow(data))
  node[used] <- trained$node
  distance[used] <- trained$distance
  rest <- run_map(data[!used, , drop = FALSE], map)
  node[!used] <- rest$node
  distance[!used] <- rest$distance
  data.frame(node = node, distance = distance)
}
