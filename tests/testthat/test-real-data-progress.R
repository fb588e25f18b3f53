# Progress of a run on iris: the report modes of the training call, and the
# progress signalled through progressr with node counts that agree with the
# progress data frame.

progress_settings <- function(report, progress_function = NULL) {
  list(epochs = 4L, learning_rate = 0.5, rate_decay = 0.5, radius = 2,
       distribution_factor = 0.5, growth_threshold = 1, capacity = 100L, growth_cap = 94L,
       topology = "hexagonal", report = report, progress_function = progress_function,
       allow_missing = FALSE,
       start_grid = hex_patch, start_weights = iris_x[1:4, ], start_response_weights = NULL,
       center = NULL, scale = NULL, threads = 1L, min_nodes_to_split = NULL,
       prune = "connected", final_radius = 1, supervision_weight = 1, lookahead = 0L,
       min_nodes_to_look_ahead = NA_integer_, fill_bays = FALSE,
       smoothing_start = 0, owned_slices = FALSE,
       min_nodes_per_owner = NA_integer_)
}

run_training_call <- function(settings) {
  set.seed(1)
  .Call(Quillane:::C_quillane_train, settings, iris_x, NULL)
}

test_that("each report mode prints its own form from the training call", {
  run_output <- function(report) {
    output <- capture.output(invisible(run_training_call(progress_settings(report))))
    paste(output, collapse = "\n")
  }
  expect_identical(run_output("silent"), "")
  expect_identical(run_output("dots"), "....")
  lines <- strsplit(run_output("epoch_lines"), "\n")[[1]]
  expect_length(lines, 4L)
  expect_match(lines, "^epoch [1-4] of 4, (growing|smoothing), [0-9]+ nodes?, error [0-9.e-]+, [0-9.]+ s elapsed, [0-9.]+ s left$")
  status <- run_output("status_line")
  expect_identical(lengths(regmatches(status, gregexpr("\r", status))), 4L)
  expect_match(status, "\repoch 4 of 4, smoothing, ", fixed = TRUE)
  expect_false(grepl("\n", status))
})

test_that("the host mode hands every epoch's figures to the R function", {
  figures <- list()
  keep <- function(v) figures[[length(figures) + 1L]] <<- v
  run <- run_training_call(progress_settings("host", keep))
  expect_length(figures, 4L)
  figures <- do.call(rbind, figures)
  expect_identical(figures[, 1], as.double(1:4))
  expect_identical(figures[, 2], rep(4, 4))
  # The epoch's largest node count is the progress matrix's; growing epochs
  # are those of phase 1.
  expect_identical(figures[, 4], run$progress[, 4])
  expect_identical(figures[, 3] == 1, run$progress[, 2] == 1)
  expect_identical(figures[4, 5], as.double(nrow(run$weights)))
  expect_true(all(figures[, 5] <= figures[, 4]))
  expect_false(is.unsorted(figures[, 7]))
  # The same bits as a silent run.
  expect_identical(run$weights, run_training_call(progress_settings("silent"))$weights)
  # The function and the mode go together.
  expect_error(run_training_call(progress_settings("host")), "progress_function")
  expect_error(run_training_call(progress_settings("silent", keep)), "progress_function")
})

test_that("progressr receives every epoch, with node counts the progress view shows", {
  skip_if_not_installed("progressr")
  # progressr signals nothing in a session that is not interactive unless
  # told to.
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  updates <- character()
  set.seed(1)
  map <- withCallingHandlers(grow_map(iris[, 1:4], epochs = 40, verbose = FALSE),
                            progression = function(p) {
    if (identical(p$type, "update")) updates <<- c(updates, p$message)
  })
  expect_length(updates, 40L)
  grown <- as.integer(sub(".*, ([0-9]+) nodes( grown)?,.*", "\\1", updates))
  expect_identical(grown, map$progress$nodes)
  growing <- map$progress$phase == 1
  expect_identical(grepl("growing", updates), growing)
  # Pruning shows as a second count, where it removed something.
  expect_true(any(grepl("nodes grown, [0-9]+ kept", updates[growing])))
  expect_match(updates[40], paste0("^epoch 40 of 40, smoothing, ", nrow(map$weights), " nodes, "))
})

test_that("progress reaches progressr's handler from a future worker", {
  skip_if_not_installed("progressr")
  skip_if_not_installed("future")
  skip_on_cran()
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  old_plan <- future::plan(future::multisession, workers = 1)
  on.exit(future::plan(old_plan), add = TRUE)
  lib <- .libPaths()
  updates <- 0L
  withCallingHandlers({
    f <- future::future({
      .libPaths(lib)
      set.seed(1)
      nrow(Quillane::grow_map(iris[, 1:4], epochs = 5, verbose = FALSE)$weights)
    }, seed = NULL)
    nodes <- future::value(f)
  }, progression = function(p) if (identical(p$type, "update")) updates <<- updates + 1L)
  expect_identical(updates, 5L)
  expect_gt(nodes, 1L)
})
