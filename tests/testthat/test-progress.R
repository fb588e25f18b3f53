# Progress as messages: which lines a run writes in each form, that they are
# messages (standard error, silenced by suppressMessages()), the session
# option, and the node counts against the progress data frame.

# The library's figures of epoch `epoch` of `epochs`:
# c(epoch, epochs, growing, nodes_grown, nodes, error, elapsed_seconds).
epoch_figures <- function(epoch, epochs, grown = 30, kept = 20, seconds = epoch) {
  c(epoch, epochs, as.numeric(epoch <= max(1, epochs / 4)), grown, kept, 0.5, seconds)
}

# The messages a reporter writes for a run of `epochs`.
reported_messages <- function(epochs, ...) {
  report <- Quillane:::progress_reporter(TRUE, epochs, progressr = FALSE, ...)
  texts <- character()
  withCallingHandlers(
    for (e in seq_len(epochs)) report(epoch_figures(e, epochs)),
    message = function(m) {
      texts <<- c(texts, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
  texts
}

test_that("each form of the messages writes the lines it promises", {
  cases <- list(
    # Off a terminal: the quarters that come a second after the line before,
    # and the end.
    list(epochs = 40, in_place = FALSE, interval = 1,
         lines = c("^epoch 10 of 40, growing, 30 nodes grown, 20 kept, ",
                   "^epoch 20 of 40, smoothing, 20 nodes, ",
                   "^epoch 30 of 40, smoothing, ",
                   "^trained 40 epochs in 40.0 s: 20 nodes, error 0.5\n$")),
    # A fast run: the last line alone.
    list(epochs = 40, in_place = FALSE, interval = 1e6,
         lines = "^trained 40 epochs in 40.0 s: 20 nodes, error 0.5\n$"),
    list(epochs = 1, in_place = FALSE, interval = 0,
         lines = "^trained 1 epochs in 1.0 s: "),
    # In place: one line per epoch, each rewriting the one before, the last
    # ending the line.
    list(epochs = 3, in_place = TRUE, interval = 1,
         lines = c("^\repoch 1 of 3, growing, 30 nodes grown, 20 kept, .*, 1.0 s elapsed, 2.0 s left$",
                   "^\repoch 2 of 3, smoothing, 20 nodes, ",
                   "^\repoch 3 of 3, smoothing, .* 0.0 s left *\n$")))
  for (case in cases) {
    texts <- reported_messages(case$epochs, in_place = case$in_place, interval = case$interval)
    expect_length(texts, length(case$lines))
    for (i in seq_along(case$lines)) expect_match(texts[i], case$lines[i], info = i)
  }
  # A shorter line is padded to cover the longer one before it.
  in_place <- reported_messages(3, in_place = TRUE)
  expect_identical(nchar(in_place[2]), nchar(in_place[1]))
  # Nothing to report to: no reporter at all.
  expect_null(Quillane:::progress_reporter(FALSE, 10, progressr = FALSE))
  expect_null(Quillane:::progress_reporter(TRUE, 0, progressr = FALSE))
})

test_that("durations read as seconds, minutes or hours", {
  expect_identical(vapply(c(-1, 0.04, 59.94, 61, 3599, 3600, 7385), Quillane:::format_duration, ""),
                   c("0.0 s", "0.0 s", "59.9 s", "1 min 01 s", "59 min 59 s", "1 h 00 min",
                     "2 h 03 min"))
})

test_that("progress comes as messages that suppressMessages() silences", {
  set.seed(1)
  expect_message(small_map(epochs = 3, verbose = TRUE), "^trained 3 epochs in ")
  expect_silent(suppressMessages(small_map(epochs = 3, verbose = TRUE)))
  expect_identical(capture.output(invisible(suppressMessages(small_map(epochs = 3, verbose = TRUE)))),
                   character())
})

test_that("the option quillane.verbose sets the default of verbose", {
  old <- options(quillane.verbose = TRUE)
  on.exit(options(old))
  expect_message(small_map(epochs = 2), "^trained 2 epochs")
  # An argument given beats the option.
  expect_silent(small_map(epochs = 2, verbose = FALSE))
  options(quillane.verbose = FALSE)
  expect_silent(small_map(epochs = 2))
  options(quillane.verbose = "yes")
  expect_error(small_map(epochs = 2), "`verbose`")
})

test_that("the same map comes out whether progress is reported or not", {
  quiet <- small_map(epochs = 6, verbose = FALSE)
  loud <- suppressMessages(small_map(epochs = 6, verbose = TRUE))
  expect_identical(loud$weights, quiet$weights)
  expect_identical(loud$progress, quiet$progress)
})

test_that("an error in a message handler leaves training cleanly", {
  set.seed(1)
  before <- .Random.seed
  expect_error(withCallingHandlers(small_map(epochs = 6, verbose = TRUE),
                                   message = function(m) stop("handler refuses")),
               "handler refuses")
  # The generator stands after the draws the abandoned run made.
  expect_false(identical(.Random.seed, before))
  expect_s3_class(small_map(epochs = 2, verbose = FALSE), "quillane_map")
})

test_that("a handler of the progress report cannot start another native call", {
  map <- small_map(epochs = 2)
  expect_error(withCallingHandlers(small_map(epochs = 3, verbose = TRUE),
                                   message = function(m) predict(map, small_iris[1:2, ])),
               "cannot train or map a map inside the progress report of a training run")
  # The next call runs as ever.
  expect_identical(nrow(predict(map, small_iris[1:2, ])), 2L)
  expect_message(small_map(epochs = 2, verbose = TRUE), "^trained 2 epochs")
})
