# Growing a trained map further with new rows: grow_map(x, init = map).

# Two blobs the first map knows, and a third that arrives later: a hundred
# rows each, so that most nodes win several rows per epoch.
blobs <- local({
  set.seed(12)
  centres <- rbind(c(0, 0), c(5, 0), c(0, 5))
  x <- centres[rep(1:3, each = 100), ] + matrix(rnorm(600, sd = 0.6), ncol = 2)
  colnames(x) <- c("u", "v")
  x[sample(nrow(x)), ]
})
old_rows <- blobs[blobs[, "v"] < 2.5, ]
new_rows <- blobs[blobs[, "v"] >= 2.5, ]

key <- function(grid) paste(grid[, 1], grid[, 2])

test_that("rows of a new cluster grow new nodes while the old nodes keep their places", {
  for (seed in 1:3) {
    set.seed(seed)
    # Pruned to the old rows, so that the new cluster lies beyond its border
    # (border pruning keeps nodes between the blobs), under the rules the
    # fixture was made for.
    first <- grow_map(old_rows, epochs = 20, prune = "connected", fill_bays = FALSE,
                      rate_decay = 0.5)
    set.seed(seed + 10)
    grown <- grow_map(rbind(old_rows, new_rows), init = first)
    old_positions <- key(first$grid)
    positions <- key(grown$grid)
    label <- paste("seed", seed)
    # Nodes never move on the grid; a growing epoch prunes the nodes that
    # win nothing, so a few old ones go.
    expect_gte(mean(old_positions %in% positions), 0.7, label = label)
    # The new cluster's rows go to nodes grown outside the old map.
    new_nodes <- predict(grown, new_rows)$node
    expect_gte(mean(!positions[new_nodes] %in% old_positions), 0.85, label = label)
    expect_gt(nrow(grown$weights), nrow(first$weights))
    expect_identical(grown$grown_from, nrow(first$weights))
  }
})

test_that("growing a map is reproducible and keeps its scaling and settings", {
  set.seed(1)
  first <- grow_map(old_rows, epochs = 12, spread_factor = 0.3, radius = 1,
                    topology = "rectangular")
  grow_once <- function() {
    set.seed(5)
    grow_map(three_blobs, init = first)
  }
  grown <- grow_once()
  expect_identical(grow_once(), grown)
  expect_identical(grown$scaling, first$scaling)
  expect_identical(grown$topology, "rectangular")
  expect_identical(grown$parameters[c("spread_factor", "epochs", "radius")],
                   first$parameters[c("spread_factor", "epochs", "radius")])
  # A setting given replaces the map's.
  set.seed(5)
  shorter <- grow_map(three_blobs, init = first, epochs = 4)
  expect_identical(shorter$parameters$epochs, 4L)
  expect_identical(nrow(shorter$progress), 4L)
  # Columns are found by name, in any order.
  set.seed(5)
  expect_identical(grow_map(three_blobs[, c("v", "u")], init = first)$weights, grown$weights)
})

test_that("a supervised map grows with its response, classes included", {
  labels <- factor(ifelse(three_blobs[, "u"] > 2.5, "east",
                          ifelse(three_blobs[, "v"] > 2.5, "north", "home")))
  old <- three_blobs[, "v"] < 2.5
  set.seed(1)
  first <- grow_map(three_blobs[old, ], y = droplevels(labels[old]), epochs = 20)
  expect_error(grow_map(three_blobs, y = labels, init = first),
               "`y` must have the response columns of `init`: y (east, home)", fixed = TRUE)
  set.seed(1)
  first <- grow_map(three_blobs[old, ], y = labels[old], epochs = 20)
  set.seed(2)
  grown <- grow_map(three_blobs, y = labels, init = first)
  expect_identical(levels(predict(grown)$labels), levels(labels))
  expect_gte(mean(predict(grown)$labels == labels), 0.9)
})

test_that("new values in a column constant in the map's training are not silently dropped", {
  with_constant <- cbind(old_rows, w = 1)
  set.seed(1)
  first <- grow_map(with_constant, epochs = 6)
  expect_identical(first$distance_columns, c("u", "v"))
  cases <- list(
    list(quote(replace(with_constant, cbind(1:5, 3), 2)), warns = TRUE),
    list(quote(cbind(old_rows, w = 3)), warns = TRUE),
    list(quote(replace(with_constant, cbind(1:5, 3), NA)), warns = FALSE),
    list(quote(with_constant), warns = FALSE))
  for (case in cases) {
    rows <- eval(case[[1]])
    set.seed(2)
    grow <- function() grow_map(rows, init = first, epochs = 2)
    label <- deparse1(case[[1]])
    if (case$warns) {
      expect_warning(grown <- grow(), paste(
        "`x` has new values in columns that were constant in the training of `init`:",
        "w (was 1). The grown map leaves such columns out of the distances"), fixed = TRUE,
        label = label)
    } else {
      expect_no_warning(grown <- grow())
    }
    # As the warning says: the column stays out and keeps its value.
    expect_identical(grown$distance_columns, c("u", "v"), label = label)
    expect_true(all(grown$weights[, "w"] == 1), label = label)
  }
})
