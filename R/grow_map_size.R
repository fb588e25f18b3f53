# A map of about the size asked for, grow_map(nodes = ): growth runs with a
# low threshold, so that the map grows in its first epochs until the node
# limit stops it, and the limit is set so that the nodes left after pruning
# number about `nodes`. A growing epoch's close removes the nodes that won
# no sample; an epoch draws as many samples as there are rows, so a map of C
# nodes over n rows (each node winning about n / C of the draws) keeps about
# C (1 - exp(-n / C)) of them. The limit solves that for `nodes`; while the
# map comes out more than 5% off, up to three more runs from the same random
# state move the limit by what the runs before kept (or, for a map that fell
# short without reaching its limit, lower the threshold), and the nearest
# map is the result.

# The spread factor of a run to a size: the threshold -4 ln(0.95) = 0.21
# lets every node grow early, so the limit, not the threshold, ends growth.
size_spread_factor <- 0.95

# The spread factor of a further run when a map at size_spread_factor fell
# short without reaching its limit: a threshold of 0.04.
finest_size_spread_factor <- 0.99

# The share off the target that a first run may come out without a second.
size_tolerance <- 0.05

# Checks `nodes` against the other settings and the data and returns it as
# an integer.
check_node_target <- function(nodes, spread_factor_given, max_nodes, n_rows, start_nodes,
                              width) {
  if (spread_factor_given) {
    stop_arg("Give `nodes` or `spread_factor`, not both: `nodes` sets the growth ",
             "threshold itself.")
  }
  if (!is.null(max_nodes)) {
    stop_arg("Give `nodes` or `max_nodes`, not both: `nodes` sets the node limit itself.")
  }
  check_number(nodes, "nodes", start_nodes, largest_node_limit(width), whole = TRUE)
  if (nodes > n_rows) {
    stop_arg("`nodes` is ", nodes, " but the ", n_rows, plural(n_rows, " row"), " that ",
             "train keep at most about as many nodes: pruning removes the nodes that win ",
             "no row. Ask for at most ", n_rows, ".")
  }
  as.integer(nodes)
}

# The node limit that leaves about `nodes` nodes after pruning on `n_rows`
# rows (see above), at least `nodes` and at most `largest`.
size_node_limit <- function(nodes, n_rows, largest) {
  kept <- function(limit) limit * (1 - exp(-n_rows / limit)) - nodes
  limit <- if (nodes >= n_rows || kept(largest) < 0) {
    largest
  } else {
    stats::uniroot(kept, c(nodes, largest), tol = 0.01)$root
  }
  as.integer(min(largest, max(nodes, ceiling(limit))))
}

# Trains with `train(params)` to about `nodes` nodes (see above), in at
# most `runs` runs (saying so with `verbose`), and returns list(run, params)
# of the run kept. R's random state is that of the kept run, so the result
# is what grow_map() gives with its spread factor and node limit given
# directly, from the same seed.
train_to_size <- function(train, params, nodes, n_rows, largest, runs = 4L,
                          verbose = FALSE) {
  params$spread_factor <- size_spread_factor
  params$growth_threshold <- -growth_constant * log(size_spread_factor)
  stats::runif(0L)  # makes .Random.seed where no draw has made it yet
  seed <- get(".Random.seed", envir = globalenv())
  limit <- size_node_limit(nodes, n_rows, largest)
  best <- NULL
  tried <- NULL
  for (attempt in seq_len(runs)) {
    if (attempt > 1L) assign(".Random.seed", seed, envir = globalenv())
    params$max_nodes <- limit
    params$capacity <- limit
    run <- train(params)
    got <- nrow(run$weights)
    if (is.null(best) || abs(got - nodes) < abs(best$got - nodes)) {
      best <- list(run = run, params = params, got = got,
                   after = get(".Random.seed", envir = globalenv()))
    }
    if (abs(got - nodes) <= size_tolerance * nodes) break
    reached <- max(run$progress[, 4L])
    if (got < nodes && reached < limit) {
      # The limit did not bind and the map fell short: only a lower
      # threshold grows it further.
      if (params$spread_factor >= finest_size_spread_factor) break
      params$spread_factor <- finest_size_spread_factor
      params$growth_threshold <- -growth_constant * log(finest_size_spread_factor)
      if (verbose && attempt < runs) {
        message(got, " nodes of the ", nodes, " asked for: growing again, faster")
      }
      next
    }
    # A limit above the most nodes the run reached did not bind: the run
    # stands for a limit of that many.
    tried <- rbind(tried, c(min(limit, reached), got))
    limit <- next_node_limit(tried, nodes, n_rows, largest)
    if (limit %in% tried[, 1L]) break
    if (verbose && attempt < runs) {
      message(got, " nodes of the ", nodes, " asked for: growing again, to at most ", limit)
    }
  }
  if (verbose && !identical(best$run, run)) {
    message("keeping the map of ", best$got, " nodes, the nearest to ", nodes)
  }
  assign(".Random.seed", best$after, envir = globalenv())
  best[c("run", "params")]
}

# The next node limit to try after the runs `tried` (rows: limit, nodes
# kept): on the straight line through the two runs nearest the target on
# either side of it, where a limit of `nodes` itself, when no run fell
# short, is taken to keep what the estimate above says; with no run beyond
# the target, the last limit scaled by what it kept. Moves by at least a
# node.
next_node_limit <- function(tried, nodes, n_rows, largest) {
  below <- tried[tried[, 2L] <= nodes, , drop = FALSE]
  above <- tried[tried[, 2L] > nodes, , drop = FALSE]
  if (nrow(below) == 0L) below <- rbind(c(nodes, nodes * (1 - exp(-n_rows / nodes))))
  last <- tried[nrow(tried), ]
  limit <- if (nrow(above) == 0L) {
    max(last[1L] + nodes - last[2L], ceiling(last[1L] * nodes / last[2L]))
  } else {
    low <- below[which.max(below[, 2L]), ]
    high <- above[which.min(above[, 2L]), ]
    round(low[1L] + (high[1L] - low[1L]) * (nodes - low[2L]) / (high[2L] - low[2L]))
  }
  as.integer(min(largest, max(nodes, limit)))
}
