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

# The rows that train and the columns their distances use. A row trains
# when at most `max_missing` of its cells (counted by the columns as given)
# are missing and it has an observed cell among the distance columns
# `used_cols`. With `narrow`, the distance columns are then those that vary
# among the rows that train: a column that varies only through rows left
# out (an indicator column of a factor level that only such rows hold, say)
# is constant in training and is left out of the distances like any constant
# column, so that it neither counts among the varying columns nor adds a
# variance of 1 to its factor's block. Leaving it out can leave a row with
# nothing observed, so the choice repeats until it settles. Warns once with
# the rows left out and the classes of `supervision` and levels of the factor
# columns `kinds` that lose most of their rows with them; stops when fewer
# than two rows remain. A list of `rows` (logical) and `columns`.
training_rows <- function(data, max_missing, used_cols, profile = profile_data(data),
                          kinds = NULL, supervision = NULL, narrow = FALSE) {
  # Counted by the library in one pass, without logical copies of the data.
  missing <- profile$missing_per_row
  # Complete data, the common case, need no vectors of per-row shares.
  if (max(missing) == 0L) return(list(rows = rep(TRUE, nrow(data)), columns = used_cols))
  # The share of missing cells among the columns as given.
  given <- given_missing_cells(data, profile, kinds)
  few_missing <- given$per_row / given$columns <= max_missing
  repeat {
    observed_used <- if (length(used_cols) == ncol(data)) {
      ncol(data) - missing
    } else {
      length(used_cols) - profile_data(data[, used_cols, drop = FALSE])$missing_per_row
    }
    keep <- few_missing & observed_used > 0
    if (!narrow || sum(keep) < 2L || all(keep)) break
    kept <- data[keep, used_cols, drop = FALSE]
    varying <- varying_columns(kept)
    if (length(varying) == length(used_cols)) break
    used_cols <- check_varying(varying)
  }
  left_out <- sum(!keep)
  if (sum(keep) < 2L) {
    stop_arg("`x` has ", sum(keep), if (sum(keep) == 1L) " row" else " rows",
             " with enough observed values to train on; it needs at least two. ",
             "Rows with more than ", percent(max_missing), " of their values missing ",
             "are left out (`max_missing`).")
  }
  if (left_out > 0) {
    warning(left_out, if (left_out == 1L) " row" else " rows", " of `x` left out of ",
            "training: ", left_out_reason(few_missing, keep, max_missing),
            lost_groups_text(data, keep, kinds, supervision),
            call. = FALSE)
  }
  list(rows = keep, columns = used_cols)
}

# Why the rows that do not `keep` are left out: too many cells missing (not
# `few_missing`), or nothing observed where the distances look.
left_out_reason <- function(few_missing, keep, max_missing) {
  many <- sum(!few_missing)
  empty <- sum(few_missing & !keep)
  too_many <- paste0("more than ", percent(max_missing), " of ",
                     if (many + empty == 1L) "its" else "their", " values are missing ",
                     "(`max_missing`).")
  nothing <- paste0(if (many + empty == 1L) "it has" else "they have", " no observed value ",
                    "in the columns that vary.")
  if (empty == 0L) return(too_many)
  if (many == 0L) return(nothing)
  paste0(many, " with more than ", percent(max_missing), " of their values missing ",
         "(`max_missing`), ", empty, " with no observed value in the columns that vary.")
}

# The share of its rows above which a class or level that loses rows is
# named in the warning: more than half.
lost_share <- 0.5

# " They hold all the rows of class \"a\" and most of class \"b\" (62%); ..."
# for the classes of `supervision` (as prepare_supervision() gives it) and
# the levels of the factor columns `kinds` that lose more than half of their
# rows to the rows left out (`keep` FALSE); "" when none does.
lost_groups_text <- function(data, keep, kinds, supervision) {
  groups <- list()
  class_columns <- Filter(function(column) !is.null(column$levels), supervision$columns)
  for (column in class_columns) {
    of <- if (length(class_columns) > 1L) paste0(" of `y` column ", column$name) else ""
    groups[[length(groups) + 1L]] <- lost_levels(
      supervision$values[, column$columns, drop = FALSE], keep, column$levels, "class", of)
  }
  for (kind in kinds) {
    if (kind$kind == "numeric") next
    indicators <- if (kind$kind == "factor") {
      data[, kind$columns, drop = FALSE]
    } else {
      outer(data[, kind$columns], seq_along(kind$levels), `==`) + 0
    }
    groups[[length(groups) + 1L]] <- lost_levels(
      indicators, keep, kind$levels, "level", paste0(" of `x` column ", kind$name))
  }
  groups <- unlist(groups)
  if (length(groups) == 0L) return("")
  paste0(" They hold ", paste(groups, collapse = "; "), ".")
}

# "all the rows of class \"a\" and most of classes \"b\" (62%), \"c\" (70%)"
# (with `noun` "class" and `of` after each part) for the levels, columns of
# the 0/1 matrix `indicators` (NA for a missing cell), that lose all or more
# than half of their rows; NULL when none does.
lost_levels <- function(indicators, keep, levels, noun, of) {
  indicators[is.na(indicators)] <- 0
  rows <- colSums(indicators)
  lost <- colSums(indicators[!keep, , drop = FALSE])
  share <- ifelse(rows > 0, lost / rows, 0)
  whole <- which(rows > 0 & lost == rows)
  most <- which(share > lost_share & lost < rows)
  if (length(whole) + length(most) == 0L) return(NULL)
  nouns <- function(n) if (n == 1L) noun else paste0(noun, if (noun == "class") "es" else "s")
  parts <- c(
    if (length(whole) > 0L) {
      paste0("all the rows of ", nouns(length(whole)), " ", quote_list(levels[whole]), of)
    },
    if (length(most) > 0L) {
      paste0("most of ", nouns(length(most)), " ",
             paste0("\"", levels[most], "\" (", round(100 * share[most]), "%)",
                    collapse = ", "), of)
    })
  paste(parts, collapse = " and ")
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
