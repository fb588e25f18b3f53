# Threads and chunks: training, mapping and quality on two threads, and
# mapping in chunks under future plans, give the one-thread results to the
# bit, and move R's random stream on as far. The data are small integers, so
# that many rows tie and the draws matter; the rows, nodes and columns are
# enough for the library to start its threads.
#
# (An interrupt while the threads run is held, the threads stopped and the
# interrupt then passed on; the native tests drive that path through their
# own host, which R's cannot easily be from a test.)

tie_data <- local({
  set.seed(21)
  x <- matrix(sample(0:4, 20000 * 6, replace = TRUE), ncol = 6,
              dimnames = list(NULL, paste0("c", 1:6)))
  x
})

tie_map <- local({
  set.seed(22)
  grow_map(tie_data[1:3000, ], spread_factor = 0.9, epochs = 4, scale = FALSE, threads = 1)
})

# The value of `f()` after set.seed(seed), and R's next random number.
with_next_draw <- function(seed, f) {
  set.seed(seed)
  value <- f()
  list(value = value, next_draw = runif(1))
}

test_that("the fixture ties and is large enough for threads", {
  expect_gt(nrow(tie_data) * nrow(tie_map$weights) * ncol(tie_data), 2^22)
  # The mapping draws: the stream after it is not the stream without it.
  set.seed(5)
  plain <- runif(1)
  expect_false(identical(with_next_draw(5, function() predict(tie_map, tie_data))$next_draw,
                         plain))
})

# Runs `code` with the namespace's bindings of the trainer's settings set to
# `values` (a named list).
with_bindings <- function(values, code) {
  ns <- asNamespace("Quillane")
  old <- mget(names(values), envir = ns)
  set <- function(values) {
    for (name in names(values)) {
      unlockBinding(name, ns)
      assign(name, values[[name]], envir = ns)
      lockBinding(name, ns)
    }
  }
  set(values)
  on.exit(set(old))
  code
}

# grow_map() with the trainer's split threshold set to `min_nodes_to_split`
# (NULL: the library's own) on its way to the library: the map, R's next
# random number and the count of training samples whose nearest-node search
# was split over the threads.
traced_grow_map <- function(seed, min_nodes_to_split, ...) {
  seen <- new.env()
  suppressMessages(trace("run_trainer", where = asNamespace("Quillane"), print = FALSE,
        tracer = bquote(min_nodes_to_split <- .(min_nodes_to_split)),
        exit = bquote(assign("split_searches", returnValue()$split_searches, envir = .(seen)))))
  on.exit(suppressMessages(untrace("run_trainer", where = asNamespace("Quillane"))))
  run <- with_next_draw(seed, function() grow_map(...))
  run$value$call <- NULL
  c(run, split_searches = seen$split_searches)
}

test_that("grow_map() splits each training search over its threads, with the same bits", {
  rows <- tie_data[1:1000, ]
  train <- function(threads, min_nodes_to_split) {
    traced_grow_map(8, min_nodes_to_split, rows, spread_factor = 0.9, epochs = 2,
                    scale = FALSE, threads = threads)
  }
  one <- train(1, 1L)
  # From one node handed to the other thread every search splits, the first
  # sample's on the four start nodes included (where threads do not own
  # slices of the nodes).
  split <- with_bindings(list(use_owned_slices = FALSE), train(2, 1L))
  expect_identical(one$split_searches, 0)
  expect_identical(split$split_searches, 2 * nrow(rows))
  expect_identical(split[c("value", "next_draw")], one[c("value", "next_draw")])
  # At the library's own threshold a map of this size stays on one thread.
  default <- train(2, NULL)
  expect_lt(nrow(default$value$weights), 4000)
  expect_identical(default$split_searches, 0)
  expect_identical(default[c("value", "next_draw")], one[c("value", "next_draw")])
})

# Runs `code` with the trainer's batches (not owned slices) starting from
# `nodes` live nodes.
with_lookahead_from <- function(nodes, code) {
  with_bindings(list(lookahead_from_nodes = as.integer(nodes), use_owned_slices = FALSE), code)
}

test_that("grow_map() computes searches ahead on threads with the bits of one thread", {
  # Two threads compute the searches of the samples ahead in batches, one
  # thread searches sample by sample; unsupervised and supervised, the maps
  # grow well past the size from which the batches start here.
  y <- tie_data[, 1:2] * 2 + tie_data[, 3]
  train <- function(threads, response) {
    function() grow_map(tie_data, response, spread_factor = 0.9, epochs = 3, scale = FALSE,
                        threads = threads)
  }
  for (response in list(NULL, y)) {
    one <- with_next_draw(12, train(1, response))
    two <- with_lookahead_from(100, with_next_draw(12, train(2, response)))
    expect_gt(nrow(one$value$weights), 500)
    keep <- setdiff(names(one$value), "call")
    expect_identical(two$value[keep], one$value[keep])
    expect_identical(two$next_draw, one$next_draw)
  }
})

# Runs `code` with training on threads that own slices of the nodes, every
# thread taking part from `nodes` nodes per thread.
with_owned_slices <- function(nodes, code) {
  with_bindings(list(use_owned_slices = TRUE, owner_from_nodes = as.integer(nodes)), code)
}

test_that("grow_map() on threads that own slices of the nodes gives the bits of one thread", {
  # On rows that tie (whose growth steps leave most samples to the calling
  # thread) and on continuous rows (whose samples mostly find their winners
  # on the threads), unsupervised and supervised, and with missing cells, on
  # two and three threads that own slices from a few nodes each: the maps
  # and the stream afterwards.
  smooth <- local({
    set.seed(4)
    matrix(rnorm(3000 * 5), ncol = 5, dimnames = list(NULL, paste0("s", 1:5)))
  })
  holed <- smooth
  holed[c(5, 70, 300), 2] <- NA
  train <- function(x, threads, response = NULL) {
    # A response that helps choose the winner (weight below 1) keeps the
    # split search; with weight 1 the winner is chosen on the data.
    traced_grow_map(12, NULL, x, response, spread_factor = 0.5, epochs = 4, scale = FALSE,
                    threads = threads, supervision_weight = 1)
  }
  cases <- list(list(tie_data, NULL, FALSE), list(smooth, NULL, TRUE),
                list(smooth, smooth[, 1] * 2 + smooth[, 2], TRUE), list(holed, NULL, TRUE))
  for (case in cases) {
    one <- train(case[[1]], 1, case[[2]])
    expect_gt(nrow(one$value$weights), 100)
    for (threads in 2:3) {
      owned <- with_owned_slices(8, train(case[[1]], threads, case[[2]]))
      expect_identical(owned[c("value", "next_draw")], one[c("value", "next_draw")])
      if (case[[3]]) expect_gt(owned$split_searches, nrow(case[[1]]) / 2)
    }
  }
})

test_that("predict() and summary() give the same on two threads as on one", {
  one <- with_next_draw(9, function() predict(tie_map, tie_data, threads = 1))
  two <- with_next_draw(9, function() predict(tie_map, tie_data, threads = 2))
  expect_identical(two, one)
  expect_identical(summary(tie_map, newdata = tie_data, threads = 2),
                   summary(tie_map, newdata = tie_data, threads = 1))
  # The option sets the default (the tests set it to 2).
  expect_identical(getOption("quillane.threads"), 2L)
  expect_identical(with_next_draw(9, function() predict(tie_map, tie_data)), one)
})

test_that("the scaled copy of large data is written by threads with the same bits", {
  # Above 2^18 cells the threads scale whole columns each, three columns
  # apart here on three threads.
  rows <- tie_data[rep(seq_len(nrow(tie_data)), 3), ]
  expect_gt(length(rows), 2^18)
  scaled_map <- local({
    set.seed(23)
    grow_map(tie_data[1:3000, ], spread_factor = 0.9, epochs = 2, threads = 1)
  })
  one <- with_next_draw(10, function() predict(scaled_map, rows, threads = 1))
  three <- with_next_draw(10, function() predict(scaled_map, rows, threads = 3))
  expect_identical(three, one)
})

test_that("predict() in chunks gives the one-process result under any plan", {
  skip_if_not_installed("future.apply")
  one <- with_next_draw(10, function() predict(tie_map, tie_data, threads = 1))
  old_plan <- future::plan(future::sequential)
  on.exit(future::plan(old_plan))
  # Chunks of any size up to the largest integer: the last row of a chunk
  # stays within integers.
  for (chunk_size in c(777, 20000, 1e6, .Machine$integer.max - 1, .Machine$integer.max)) {
    chunked <- with_next_draw(10, function() predict(tie_map, tie_data, chunk_size = chunk_size))
    expect_identical(chunked, one, label = paste("chunks of", chunk_size))
  }
  # Two threads within each chunk.
  expect_identical(with_next_draw(10, function() {
    predict(tie_map, tie_data, chunk_size = 6000, threads = 2)
  }), one)
  future::plan(future::multisession, workers = 2)
  expect_identical(with_next_draw(10, function() predict(tie_map, tie_data, chunk_size = 5000)),
                   one)
  # A supervised map and a chunk of one row.
  set.seed(23)
  fit <- grow_map(tie_data[1:500, 1:3], y = tie_data[1:500, 4], epochs = 3, threads = 1)
  rows <- tie_data[1:40, 1:3]
  expect_identical(with_next_draw(11, function() predict(fit, rows, chunk_size = 1)),
                   with_next_draw(11, function() predict(fit, rows)))
})

test_that("threads and chunk_size are checked", {
  cases <- list(
    list(quote(predict(tie_map, tie_data, threads = 0)),
         "`threads` must be a whole number from 1 to 1024; got 0."),
    list(quote(predict(tie_map, tie_data, threads = 1.5)), "got 1.5."),
    list(quote(predict(tie_map, tie_data, threads = NA)), "got NA."),
    list(quote(summary(tie_map, newdata = tie_data, threads = "2")), "got \"2\"."),
    list(quote(grow_map(tie_data[1:50, ], threads = c(1, 2))),
         "got a double vector of length 2."),
    list(quote(predict(tie_map, tie_data, chunk_size = 0)),
         "`chunk_size` must be a whole number at least 1"),
    list(quote(predict(tie_map, tie_data, thread = 2)), "unknown argument `thread`"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  old <- options(quillane.threads = -1)
  on.exit(options(old))
  expect_error(predict(tie_map, tie_data), "got -1 from the option quillane.threads.",
               fixed = TRUE)
})

test_that("replayed records that do not fit the map are refused", {
  settings <- Quillane:::map_settings(tie_map, 1L)
  rows <- tie_data[1:2000, ]
  storage.mode(rows) <- "double"
  records <- Quillane:::record_rows(rows, settings)
  expect_gt(length(records$drawing_rows), 0L)
  draws <- list(nodes = records$node[records$drawing_rows], ties = records$ties,
                candidates = records$candidates, candidate_nodes = records$candidate_nodes,
                n_nodes = nrow(tie_map$weights), then_fail = FALSE)
  bad_node <- draws
  bad_node$nodes[1] <- nrow(tie_map$weights) + 1L
  short <- draws
  short$ties <- short$ties[-1]
  extra_candidate <- draws
  extra_candidate$candidate_nodes <- c(extra_candidate$candidate_nodes, 0L)
  off_map <- draws
  off_map$candidates[1] <- 1L
  off_map$candidate_nodes <- c(nrow(tie_map$weights), off_map$candidate_nodes)
  for (bad in list(bad_node, short, extra_candidate, off_map)) {
    expect_error(.Call(Quillane:::C_quillane_replay_draws, bad), "internal error in Quillane")
  }
})

test_that("the default is half the cores this session may use", {
  old <- options(quillane.threads = NULL, mc.cores = NULL)
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", unset = NA)
  on.exit({
    options(old)
    if (is.na(limit)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
    else do.call(Sys.setenv, list(`_R_CHECK_LIMIT_CORES_` = limit))
  })
  Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
  half <- max(1L, as.integer(parallelly::availableCores()) %/% 2L)
  expect_identical(Quillane:::default_threads(), half)
  # What parallelly counts: the cores the session is allowed (here through
  # the option mc.cores), and two under a check that limits cores.
  options(mc.cores = 6L)
  expect_identical(Quillane:::default_threads(), min(half, 3L))
  options(mc.cores = NULL)
  do.call(Sys.setenv, list(`_R_CHECK_LIMIT_CORES_` = "TRUE"))
  expect_identical(Quillane:::default_threads(), 1L)
})

test_that("a time limit stops a threaded mapping, its threads first", {
  skip_if_not(dir.exists("/proc/self/task"), "no list of the process's threads")
  threads_now <- function() length(list.files("/proc/self/task"))
  set.seed(24)
  many <- matrix(sample(0:4, 1e6 * 6, replace = TRUE), ncol = 6,
                 dimnames = list(NULL, colnames(tie_data)))
  storage.mode(many) <- "double"
  before <- threads_now()
  # The mapping takes far longer than the limit, so the limit fires at one of
  # the polls between its blocks (or, rarely, in R code before it).
  message <- tryCatch({
    setTimeLimit(elapsed = 0.05, transient = TRUE)
    predict(tie_map, many, threads = 2)
    NA_character_
  }, error = conditionMessage)
  setTimeLimit(elapsed = Inf)
  expect_match(message, "elapsed time limit")
  expect_identical(threads_now(), before)
  expect_identical(with_next_draw(12, function() predict(tie_map, many[1:5000, ], threads = 2)),
                   with_next_draw(12, function() predict(tie_map, many[1:5000, ], threads = 1)))
})

test_that("chunks give the one-process result with a constant column and missing cells", {
  skip_if_not_installed("future.apply")
  x <- cbind(as.matrix(iris[, 1:4]), constant = 2)
  set.seed(5)
  map <- grow_map(x, epochs = 5, threads = 1)
  newdata <- x
  newdata[, "constant"] <- 3
  holes <- newdata
  holes[c(2, 40), 1] <- NA
  for (rows in list(newdata, holes)) {
    set.seed(6)
    whole <- predict(map, rows)
    after_whole <- runif(1)
    set.seed(6)
    chunked <- predict(map, rows, chunk_size = 37)
    expect_identical(chunked, whole)
    expect_identical(runif(1), after_whole)
  }
})
