# Progress of a long run: a status line rewritten in place on a terminal, a
# plain line per epoch elsewhere, nothing unless asked for.

progress_settings <- function(report) {
  list(epochs = 4L, learning_rate = 0.5, rate_decay = 0.5, radius = 2,
       distribution_factor = 0.5, growth_threshold = 1, capacity = 100L, growth_cap = 94L,
       topology = "hexagonal", report = report, allow_missing = FALSE,
       start_grid = hex_patch, start_weights = iris_x[1:4, ], start_response_weights = NULL,
       center = NULL, scale = NULL, threads = 1L, min_nodes_to_split = NULL,
       prune = "connected", final_radius = 1, supervision_weight = 1, lookahead = 0L,
       min_nodes_to_look_ahead = NA_integer_, owned_slices = FALSE,
       min_nodes_per_owner = NA_integer_)
}

test_that("each report mode prints its own form from the training call", {
  run_output <- function(report) {
    set.seed(1)
    output <- capture.output(invisible(.Call(Quillane:::C_quillane_train,
                                             progress_settings(report), iris_x, NULL)))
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

test_that("verbose chooses a line per epoch when the output is not a terminal", {
  expect_identical(Quillane:::report_mode(FALSE), "silent")
  # The tests write to a pipe or a file, not to a terminal; a sink counts
  # as elsewhere too.
  expect_identical(Quillane:::report_mode(TRUE), "epoch_lines")
  set.seed(1)
  printed <- capture.output(map <- grow_map(small_iris, epochs = 5, verbose = TRUE))
  expect_identical(sum(grepl("^epoch [1-5] of 5, ", printed)), 5L)
  expect_match(printed[5], ", 0.0 s left$")
})

test_that("the default is verbose in an interactive session only", {
  expect_identical(formals(Quillane:::grow_map.default)$verbose, quote(interactive()))
  expect_silent(small_map(epochs = 2))
})
