# grow_map(method = "batch") and grow_map(sources =, reader =): batch epochs
# give the same map and leave R's stream in the same place for every number
# of threads and workers, and for rows in memory and the same rows read by
# workers. The data are small integers in three columns and one continuous
# column, so that many rows tie and the draws matter.

batch_data <- local({
  set.seed(51)
  x <- matrix(sample(0:6, 2400 * 4, replace = TRUE), ncol = 4,
              dimnames = list(NULL, paste0("c", 1:4)))
  x[, 2] <- x[, 2] + round(rnorm(2400), 2)
  x
})

# The map of `f()` after set.seed(seed), without its call, and R's next
# random number.
seeded_map <- function(seed, f) {
  set.seed(seed)
  map <- f()
  map$call <- NULL
  list(map = map, next_draw = runif(1))
}

test_that("batch training gives the same bits on every number of threads", {
  runs <- lapply(c(1L, 2L, 4L, 8L), function(threads) {
    seeded_map(7, function() {
      grow_map(batch_data, method = "batch", epochs = 10, threads = threads, verbose = FALSE)
    })
  })
  for (run in runs[-1]) expect_identical(run, runs[[1]])
  # The rows tie, so the stream moved with the draws.
  expect_false(identical(seeded_map(7, function() NULL)$next_draw, runs[[1]]$next_draw))
})

test_that("batch maps are connected and as good as online ones", {
  x <- scale(quakes)
  set.seed(3)
  online <- grow_map(x, verbose = FALSE, threads = 1)
  set.seed(3)
  batch <- grow_map(x, method = "batch", verbose = FALSE, threads = 1)
  expect_identical(batch$parameters$method, "batch")
  expect_equal(nrow(batch$weights), nrow(online$weights), tolerance = 0.3)
  expect_lt(batch$quality$quantization_error, 1.05 * online$quality$quantization_error)
  expect_lt(batch$quality$topographic_error, online$quality$topographic_error)
  # One piece: every node reaches every other along the grid.
  expect_true(all(is.finite(grid_distances(batch))))
})

test_that("workers reading their own rows give the map of the rows in memory", {
  skip_if_not_installed("future.apply")
  # Pieces of uneven size, one of a single row, as data frames.
  ends <- c(100L, 1000L, 1001L, 1800L, 2400L)
  pieces <- lapply(seq_along(ends), function(i) {
    first <- if (i == 1L) 0L else ends[i - 1L]
    as.data.frame(batch_data[seq_len(ends[i] - first) + first, , drop = FALSE])
  })
  reader <- function(i) pieces[[i]]
  old_plan <- future::plan(future::sequential)
  on.exit(future::plan(old_plan), add = TRUE)
  for (scale in c(TRUE, FALSE)) {
    memory <- seeded_map(9, function() {
      grow_map(batch_data, method = "batch", epochs = 8, scale = scale, threads = 2,
               verbose = FALSE)
    })
    for (workers in c(1L, 2L, 4L)) {
      # Local cluster workers, which future starts and stops with the plan.
      if (workers == 1L) {
        future::plan(future::sequential)
      } else {
        future::plan(future::cluster, workers = workers, rscript_libs = .libPaths())
      }
      # Workers that keep the rows they read between epochs, and workers
      # that read them again each epoch.
      read <- seeded_map(9, function() {
        grow_map(sources = seq_along(pieces), reader = reader, epochs = 8, scale = scale,
                 threads = 1, verbose = FALSE, keep_rows = scale)
      })
      future::plan(future::sequential)
      what <- paste(workers, "workers, scale", scale)
      for (field in c("weights", "scaled_weights", "grid", "hits", "node_error", "progress",
                      "mapping", "scaling", "n_rows")) {
        expect_identical(read$map[[field]], memory$map[[field]], label = paste(field, what))
      }
      expect_identical(read$next_draw, memory$next_draw, label = what)
    }
  }
})

test_that("cluster workers get what a reader of the global environment uses", {
  skip_if_not_installed("future.apply")
  # The reader and its data live in the global environment, as in a script:
  # future must ship the data along with the reader, to training and mapping.
  env <- globalenv()
  assign("quillane_test_pieces", list(batch_data[1:1200, ], batch_data[1201:2400, ]),
         envir = env)
  reader <- function(i) quillane_test_pieces[[i]]
  environment(reader) <- env
  old_plan <- future::plan(future::cluster, workers = 2, rscript_libs = .libPaths())
  on.exit({
    future::plan(old_plan)
    rm("quillane_test_pieces", envir = env)
  })
  read <- seeded_map(5, function() {
    grow_map(sources = 1:2, reader = reader, epochs = 4, threads = 1, verbose = FALSE)
  })
  predicted <- predict(read$map, sources = 1:2, reader = reader)
  future::plan(future::sequential)
  memory <- seeded_map(5, function() {
    grow_map(batch_data, method = "batch", epochs = 4, threads = 1, verbose = FALSE)
  })
  expect_identical(read$map$weights, memory$map$weights)
  expect_identical(predicted$node, predict(memory$map, batch_data)$node)
})

test_that("batch settings, sources and what the workers read are checked", {
  skip_if_not_installed("future.apply")
  old_plan <- future::plan(future::sequential)
  on.exit(future::plan(old_plan))
  x <- batch_data[1:200, ]
  holed <- x
  holed[3, 2] <- NA
  parts <- list(as.data.frame(x[1:100, ]), as.data.frame(x[101:200, -2]))
  from_list <- function(i) parts[[i]]
  calls <- 0
  failing <- function(i) {
    calls <<- calls + 1
    if (calls > 4) stop("the disk is gone")
    as.data.frame(x[1:100, ])
  }
  cases <- list(
    list(quote(grow_map(x, y = x[, 1], method = "batch")),
         "`method = \"batch\"` trains without a response"),
    list(quote(grow_map(holed, method = "batch")),
         "`method = \"batch\"` trains on complete rows: 1 training row of `x` has missing cells."),
    list(quote(grow_map(x, method = "bach")), "`method` must be"),
    list(quote(grow_map(sources = 1:2, reader = from_list, method = "online")),
         "Rows read by workers (`sources`) train in batch epochs only"),
    list(quote(grow_map(sources = 1:2, reader = from_list)),
         "`reader(sources[[2]])` has the columns \"c1\", \"c3\", \"c4\", but `reader(sources[[1]])` has \"c1\", \"c2\", \"c3\", \"c4\""),
    list(quote(grow_map(sources = 1, reader = function(i) as.data.frame(holed))),
         "`reader(sources[[1]])` has 1 missing or infinite cells"),
    list(quote(grow_map(sources = 1:2, reader = function(i) iris)),
         "`reader(sources[[1]])` has columns that are not numeric or logical: \"Species\""),
    list(quote(grow_map(sources = 1:2, reader = function(i) stop("no such file"))),
         "`reader` failed on `sources[[1]]` (1): no such file"),
    list(quote(grow_map(sources = 1:2, reader = failing, epochs = 4)),
         "`reader` failed on `sources[[1]]` (1): the disk is gone"),
    list(quote(grow_map(sources = character(), reader = from_list)), "`sources` is empty"),
    list(quote(grow_map(sources = x, reader = from_list)),
         "`sources` must be a vector or list of sources"),
    list(quote(grow_map(sources = 1:2, reader = "readRDS")),
         "`reader` must be a function"),
    list(quote(grow_map(sources = 1:2, reader = from_list, learning_rate = 0.1)),
         "unknown argument `learning_rate`"))
  for (case in cases) {
    expect_error(suppressWarnings(eval(case[[1]])), case[[2]], fixed = TRUE,
                 label = deparse(case[[1]]))
  }
})
