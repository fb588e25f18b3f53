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

# The response of a supervised map for the rows `data` (the map's columns,
# on the data's own scale) from their `k` nearest nodes: the nodes' response
# weights averaged with weights 1 / d, d being the root mean squared
# difference per column over the row's observed cells in the scaled space.
# A row at distance 0 from some of its k nodes takes the mean of those; a
# row with nothing observed gets NA. One row of response weights per row of
# `data`. The rows are taken a block at a time, so that the distances held
# at once stay bounded; the nearest nodes are the k least distances, the
# first node on equal ones, so no random draw is made.
nearest_nodes_response <- function(map, data, k) {
  columns <- distance_columns(map)
  nodes <- map$scaled_weights[, columns, drop = FALSE]
  k <- min(k, nrow(nodes))
  response <- map$response_weights
  out <- matrix(NA_real_, nrow(data), ncol(response), dimnames = list(NULL, colnames(response)))
  block <- max(1L, floor(4e6 / nrow(nodes)))
  for (first in seq.int(1L, nrow(data), by = block)) {
    rows <- first:min(nrow(data), first + block - 1L)
    x <- apply_scaling(data[rows, , drop = FALSE], map$scaling)[, columns, drop = FALSE]
    observed <- !is.na(x)
    x[!observed] <- 0
    # Less the sums of squared differences over each row's observed cells
    # (negated once, for max.col()), summed column by column in plain double
    # arithmetic: the same bits wherever R runs (a matrix product would
    # rest on the BLAS, and rowSums() on long doubles).
    squares <- matrix(0, length(rows), nrow(nodes))
    for (j in seq_len(ncol(x))) {
      difference <- outer(x[, j], nodes[, j], "-")
      squares <- squares + observed[, j] * difference * difference
    }
    closeness <- -squares
    counts <- as.integer(rowSums(observed))
    closeness[counts == 0, ] <- 0
    # The k nearest, one after the other: each pass takes every row's least
    # distance left (the first node on equal ones) and puts it out of reach.
    near <- matrix(0L, length(rows), k)
    d <- matrix(0, length(rows), k)
    at <- cbind(seq_along(rows), 0L)
    for (j in seq_len(k)) {
      at[, 2] <- max.col(closeness, ties.method = "first")
      near[, j] <- at[, 2]
      d[, j] <- sqrt(pmax(-closeness[at], 0) / pmax(counts, 1))
      closeness[at] <- -Inf
    }
    # Weights 1 / d; a row on a node (d = 0) takes the nodes it is on.
    on_node <- d == 0
    weight <- 1 / d
    on <- apply(on_node, 1L, any)
    weight[on, ] <- on_node[on, , drop = FALSE] + 0
    total <- weight[, 1L]
    for (j in seq_len(k)[-1L]) total <- total + weight[, j]
    block_out <- matrix(0, length(rows), ncol(response))
    for (j in seq_len(k)) {
      block_out <- block_out + response[near[, j], , drop = FALSE] * weight[, j]
    }
    block_out <- block_out / total
    block_out[counts == 0, ] <- NA
    out[rows, ] <- block_out
  }
  out
}
