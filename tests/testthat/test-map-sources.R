# predict(sources =): the workers of a future plan read their own rows, and
# the result is that of predict() on all the rows at once, to the bit, with
# R's random stream moved on as far. The data are small integers, so that
# many rows tie and the draws matter, with missing cells in some rows and a
# row with none observed.

source_data <- local({
  set.seed(31)
  x <- matrix(sample(0:4, 6000 * 5, replace = TRUE), ncol = 5,
              dimnames = list(NULL, paste0("c", 1:5)))
  x[cbind(sample(6000, 60), sample(5, 60, replace = TRUE))] <- NA
  x[4321, ] <- NA
  as.data.frame(x)
})

source_maps <- local({
  set.seed(32)
  list(plain = grow_map(source_data[1:1000, ], spread_factor = 0.9, epochs = 4, threads = 1),
       supervised = grow_map(source_data[1:1000, 1:4], y = source_data$c5[1:1000] + 0.5,
                             epochs = 4, threads = 1))
})

# The value of `f()` after set.seed(seed), and R's next random number.
after_seed <- function(seed, f) {
  set.seed(seed)
  value <- f()
  list(value = value, next_draw = runif(1))
}

# `data` in consecutive pieces of rows ending at `ends`, each written to a
# file by `write`; returns the paths.
write_parts <- function(data, ends, write, extension) {
  vapply(seq_along(ends), function(i) {
    path <- tempfile(fileext = extension)
    first <- if (i == 1L) 0L else ends[i - 1L]
    write(data[seq_len(ends[i] - first) + first, , drop = FALSE], path)
    path
  }, character(1))
}

test_that("workers reading their own sources give predict() on all rows", {
  skip_if_not_installed("future.apply")
  # The files hold the columns in another order and one the map ignores;
  # one of them holds no rows.
  shuffled <- cbind(id = seq_len(nrow(source_data)), source_data[5:1])
  rds <- write_parts(shuffled, c(2500L, 2500L, 4321L, 6000L),
                     function(part, path) saveRDS(part, path), ".rds")
  csv <- write_parts(shuffled, c(1L, 4000L, 6000L),
                     function(part, path) utils::write.csv(part, path, row.names = FALSE),
                     ".csv")
  on.exit(unlink(c(rds, csv)))
  # A function of the chunk index, which draws a random number: each worker
  # has a stream of its own, and this session's stream is left as it was.
  drawing_reader <- function(i) {
    stats::runif(1)
    source_data[seq_len(2000) + 2000 * (i - 1), ]
  }
  old_plan <- future::plan(future::sequential)
  on.exit(future::plan(old_plan), add = TRUE)
  for (plan in c("sequential", "multisession")) {
    if (plan == "multisession") future::plan(future::multisession, workers = 2)
    cases <- list(
      list("rds files", source_maps$plain, rds, readRDS, source_data),
      list("csv files", source_maps$supervised, csv, utils::read.csv, source_data),
      list("chunk index", source_maps$plain, 1:3, drawing_reader, source_data))
    for (case in cases) {
      # As a matrix, all the rows have no row names, as the sources' rows.
      one <- after_seed(40, function() predict(case[[2]], as.matrix(case[[5]])))
      from_sources <- after_seed(40, function() {
        predict(case[[2]], sources = case[[3]], reader = case[[4]])
      })
      expect_identical(from_sources, one, label = paste(case[[1]], "under", plan))
    }
  }
  # The rows tie, so the result rests on the draws.
  expect_false(identical(after_seed(40, function() NULL)$next_draw,
                         after_seed(40, function() predict(source_maps$plain, source_data))$next_draw))
})

test_that("sources, their reader and what it reads are checked", {
  skip_if_not_installed("future.apply")
  old_plan <- future::plan(future::sequential)
  on.exit(future::plan(old_plan))
  map <- source_maps$plain
  parts <- list(source_data[1:10, ], source_data[11:20, -3])
  from_list <- function(i) parts[[i]]
  cases <- list(
    list(quote(predict(map, source_data, sources = 1:2, reader = from_list)),
         "Give either `newdata` (rows of this session) or `sources` (rows the workers read), not both."),
    list(quote(predict(map, sources = 1:2, reader = from_list, chunk_size = 5)),
         "`chunk_size` splits `newdata`; with `sources`, each source is one chunk"),
    list(quote(predict(map, sources = source_data)),
         "`sources` must be a vector or list of sources (file paths, chunk numbers, ...) that `reader` reads one at a time; got an object of class \"data.frame\": give data of this session as `newdata`."),
    list(quote(predict(map, sources = character())), "`sources` is empty"),
    list(quote(predict(map, sources = 1:2, reader = "readRDS")),
         "`reader` must be a function that takes one element of `sources`"),
    list(quote(predict(map, sources = c("a.rds", tempfile()))),
         "`reader` failed on `sources[[1]]` (\"a.rds\"): "),
    list(quote(predict(map, sources = 1:2, reader = from_list)),
         "`reader(sources[[2]])` must have the columns the map was trained on; missing: c3."),
    list(quote(predict(map, sources = 1:2, reader = function(i) NULL)),
         "`reader` returned NULL for `sources[[1]]` (1); it must return the source's rows"),
    list(quote(predict(map, sources = 1:2, reader = from_list, thread = 2)),
         "unknown argument `thread`"))
  for (case in cases) {
    expect_error(suppressWarnings(eval(case[[1]])), case[[2]], fixed = TRUE,
                 label = deparse(case[[1]]))
  }
})
