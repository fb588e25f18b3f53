# A map size to ask for: grow_map(nodes = N) sets the growth threshold and
# the node limit itself, grows again from the same random state while the
# map is off, and keeps the map nearest N.

test_that("nodes = N gives a map within 10% of N on a small fixture", {
  for (target in c(6, 12, 30, 60)) {
    for (seed in 1:3) {
      set.seed(seed)
      map <- grow_map(three_blobs, nodes = target, epochs = 20)
      expect_lte(abs(nrow(map$weights) - target), max(1, 0.1 * target),
                 label = paste("nodes", target, "seed", seed))
      expect_identical(map$parameters$capacity, map$parameters$max_nodes)
      expect_true(map$parameters$spread_factor %in% c(0.95, 0.99))
    }
  }
})

test_that("the map and the random stream are those of its settings given directly", {
  for (target in c(8, 40)) {
    set.seed(4)
    sized <- grow_map(three_blobs, nodes = target, epochs = 12)
    after_sized <- runif(3)
    set.seed(4)
    direct <- grow_map(three_blobs, spread_factor = sized$parameters$spread_factor,
                       max_nodes = sized$parameters$max_nodes, epochs = 12)
    after_direct <- runif(3)
    expect_identical(sized$weights, direct$weights)
    expect_identical(sized$progress, direct$progress)
    expect_identical(after_sized, after_direct)
  }
  # Where no draw has made a random state yet, the run makes one first.
  had_seed <- exists(".Random.seed", globalenv())
  if (had_seed) saved <- get(".Random.seed", globalenv())
  on.exit(if (had_seed) assign(".Random.seed", saved, globalenv()))
  rm(".Random.seed", envir = globalenv())
  expect_s3_class(grow_map(three_blobs, nodes = 10, epochs = 4), "quillane_map")
})

test_that("with verbose each further run says why it runs", {
  set.seed(1)
  messages <- character()
  map <- withCallingHandlers(grow_map(three_blobs, nodes = 30, epochs = 20, verbose = TRUE),
                             message = function(m) {
                               messages <<- c(messages, conditionMessage(m))
                               invokeRestart("muffleMessage")
                             })
  runs <- grepl("^trained 20 epochs", messages)
  again <- grepl("nodes of the 30 asked for: growing again", messages)
  expect_gt(sum(runs), 1L)
  expect_identical(sum(again), sum(runs) - 1L)
  kept <- grepl("^keeping the map of [0-9]+ nodes, the nearest to 30$", messages)
  expect_true(all(runs | again | kept))
  expect_match(messages[length(messages)], paste0("(: |of )", nrow(map$weights), " nodes, "))
})

test_that("the node limit keeps about N nodes after pruning an epoch's unwon nodes", {
  cases <- list(list(nodes = 10, rows = 1000), list(nodes = 60, rows = 177),
                list(nodes = 140, rows = 150))
  for (case in cases) {
    limit <- Quillane:::size_node_limit(case$nodes, case$rows, 50000L)
    kept <- limit * (1 - exp(-case$rows / limit))
    expect_gte(limit, case$nodes)
    expect_lt(abs(kept - case$nodes), 1)
  }
  # A target at the rows or beyond keeps growth to the largest limit.
  expect_identical(Quillane:::size_node_limit(150, 150, 1000L), 1000L)
  expect_identical(Quillane:::size_node_limit(50, 100, 60L), 60L)
})

test_that("the next limit moves toward the target from the runs tried", {
  cases <- list(
    # Short of the target with nothing above it: scaled up, by a node at least.
    list(tried = rbind(c(20, 10)), nodes = 15, rows = 1000, limit = 30L),
    list(tried = rbind(c(100, 99)), nodes = 100, rows = 1000, limit = 102L),
    list(tried = rbind(c(100, 99.5)), nodes = 100, rows = 1000, limit = 101L),
    # Above the target: on the line to the estimate at a limit of N.
    list(tried = rbind(c(200, 120)), nodes = 100, rows = 150,
         limit = as.integer(round(100 + 100 * (100 - 100 * (1 - exp(-1.5))) /
                                    (120 - 100 * (1 - exp(-1.5)))))),
    # Between two runs tried.
    list(tried = rbind(c(50, 40), c(90, 70)), nodes = 60, rows = 1000, limit = 77L),
    # Never below the target nor above the largest limit.
    list(tried = rbind(c(50, 200)), nodes = 40, rows = 1e6, limit = 40L),
    list(tried = rbind(c(900, 10)), nodes = 500, rows = 1e6, limit = 1000L))
  for (case in cases) {
    expect_identical(Quillane:::next_node_limit(case$tried, case$nodes, case$rows, 1000L),
                     case$limit, label = deparse(case$tried))
  }
})

test_that("nodes = N works with a response, a formula and a map to grow further", {
  set.seed(1)
  supervised <- grow_map(iris[, 1:4], y = iris$Species, nodes = 20, epochs = 10)
  expect_lte(abs(nrow(supervised$weights) - 20), 2)
  set.seed(1)
  formula <- grow_map(Species ~ ., iris, nodes = 20, epochs = 10)
  expect_identical(formula$weights, supervised$weights)
  set.seed(2)
  first <- grow_map(iris[1:100, 1:4], nodes = 12, epochs = 10)
  set.seed(3)
  grown <- grow_map(iris[, 1:4], init = first, nodes = 30, epochs = 10)
  expect_lte(abs(nrow(grown$weights) - 30), 3)
})

test_that("nodes = N refuses what it cannot do", {
  cases <- list(
    list(quote(grow_map(three_blobs, nodes = 20, spread_factor = 0.3)),
         "Give `nodes` or `spread_factor`, not both"),
    list(quote(grow_map(three_blobs, nodes = 20, max_nodes = 30)),
         "Give `nodes` or `max_nodes`, not both"),
    list(quote(grow_map(three_blobs, nodes = 3)), "`nodes` must be a whole number at least 4"),
    list(quote(grow_map(three_blobs, nodes = 20.5)), "`nodes` must be a whole number"),
    list(quote(grow_map(three_blobs, nodes = "20")), "`nodes` must be"),
    list(quote(grow_map(three_blobs, nodes = 91)),
         "`nodes` is 91 but the 90 rows that train keep at most about as many nodes"))
  for (case in cases) {
    expect_identical(substr(interface_error(eval(case[[1]])), 1, nchar(case[[2]])), case[[2]],
                     label = deparse(case[[1]]))
  }
})
