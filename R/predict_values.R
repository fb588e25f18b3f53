# Properties the map was not trained on, carried to its nodes through the
# training rows: `predict(map, newdata, values = v)` gives each new row the
# mean of `v` over the training rows of its node, as kohonen's unit
# predictions do.

# The per-node values of `values` (a vector or data frame paired with the
# rows of the training data, `object$mapping`): a list with one vector per
# column, one element per node. A numeric or logical column gives the mean
# over the node's rows, its missing values left out; a factor column the
# level most of the node's rows have (the first level on equal counts). A
# node without training rows (or without an observed value among them)
# gets NA.
node_means <- function(object, values) {
  n_rows <- nrow(object$mapping)
  columns <- values_columns(values, n_rows)
  node <- factor(object$mapping$node, levels = seq_len(nrow(object$weights)))
  Map(function(v, name) {
    if (is.factor(v)) {
      counts <- table(node, v)
      counts[rowSums(counts) == 0, ] <- NA
      return(factor(levels(v)[apply(counts, 1L, function(k) {
        if (anyNA(k)) NA_integer_ else which.max(k)
      })], levels = levels(v)))
    }
    # By value: a classed column (bit64's integer64) through its own method.
    means <- tapply(numeric_values(v, "values", name), node, mean, na.rm = TRUE,
                    default = NA_real_)
    means <- unname(as.vector(means))
    means[is.nan(means)] <- NA_real_
    means
  }, columns, names(columns))
}

# `values` as a named list of columns, checked against the training rows.
values_columns <- function(values, n_rows) {
  columns <- if (is.data.frame(values)) {
    as.list(values)
  } else if (is.matrix(values)) {
    as.list(as.data.frame(values, optional = TRUE))
  } else if (is.atomic(values) || is.factor(values)) {
    list(values = values)
  } else {
    stop_arg("`values` must be a vector or data frame paired with the training rows, not ",
             describe_class(values), ".")
  }
  if (length(columns) == 0L) stop_arg("`values` has no columns.")
  names(columns) <- make.unique(ifelse(is.na(names(columns)) | names(columns) == "",
                                       paste0("values", seq_along(columns)),
                                       names(columns)))
  lengths <- vapply(columns, length, integer(1))
  if (any(lengths != n_rows)) {
    stop_arg("`values` must have one value per training row (", n_rows, "); it has ",
             lengths[lengths != n_rows][1L], ".")
  }
  usable <- vapply(columns, function(v) {
    is.null(dim(v)) && (is.factor(v) || (is.atomic(v) && (is.numeric(v) || is.logical(v))))
  }, logical(1))
  if (!all(usable)) {
    stop_arg("`values` must have numeric, logical or factor columns; not: ",
             paste(names(columns)[!usable], collapse = ", "),
             ". Convert text with factor().")
  }
  columns
}
