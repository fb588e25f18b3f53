# max_nodes caps the map: growth stops at the limit and training goes on.

test_that("a node limit caps the map at every point of the run", {
  cases <- list(
    list(data = iris[, 1:4], limit = 20),
    list(data = iris[, 1:4], limit = 4),
    list(data = three_blobs, limit = 11),
    list(data = three_blobs, limit = 60))
  for (case in cases) {
    set.seed(1)
    map <- grow_map(case$data, max_nodes = case$limit)
    label <- paste("limit", case$limit)
    # The progress holds the node count before pruning, the largest of each
    # epoch.
    expect_lte(max(map$progress$nodes), case$limit, label = label)
    expect_identical(map$parameters$capacity, as.integer(case$limit), label = label)
    reached <- which(map$progress$nodes == case$limit)
    expect_identical(map$node_limit_reached,
                     if (length(reached) > 0) min(reached) else NA_integer_, label = label)
  }
})

test_that("a limit that binds gives a smaller map that still trains to the end", {
  set.seed(2)
  free <- grow_map(iris[, 1:4])
  set.seed(2)
  capped <- grow_map(iris[, 1:4], max_nodes = 15)
  expect_gt(max(free$progress$nodes), 15)
  expect_lte(nrow(capped$weights), 15)
  expect_identical(nrow(capped$progress), nrow(free$progress))
  expect_false(is.na(capped$node_limit_reached))
  expect_true(any(capped$progress$phase == 2))
  printed <- capture.output(print(summary(capped)))
  expect_true(any(grepl(paste0("limit 15 (max_nodes), reached in epoch ",
                               capped$node_limit_reached), printed, fixed = TRUE)))
})

test_that("a limit at the starting node count lets the map move but not grow", {
  set.seed(4)
  map <- grow_map(three_blobs, max_nodes = 4, epochs = 10)
  expect_lte(nrow(map$weights), 4L)
  expect_identical(map$node_limit_reached, 1L)
})

test_that("the default limit cannot be reached by growth on small data", {
  set.seed(5)
  map <- grow_map(three_blobs, spread_factor = 0.99, epochs = 8)
  # One node per row and six per row in each of the 5 growing epochs.
  expect_identical(map$parameters$capacity, 31L * nrow(three_blobs))
  expect_identical(map$node_limit_reached, NA_integer_)
  expect_output(print(summary(map)), "limit 2790 (default), not reached", fixed = TRUE)
})
