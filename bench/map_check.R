# The time the check of a map takes before a method uses it: on maps as
# grow_map() makes them (small and large), and on hostile files whose
# structure once made the check slow (a million one-element lists, then a
# name: 40 s before the native first pass) or hungry (a 2e9-long compact
# sequence: 15 GB before). Each map is read back from a file first.
#
#   Rscript bench/map_check.R [--quick] [section ...]   (runs when no section or `check` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("check" %in% sections)) quit(save = "no")

check_map <- getFromNamespace("check_map", "Quillane")
read_back <- function(map) {
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(map, file)
  list(map = readRDS(file), bytes = file.size(file))
}
# Median seconds of the check over a few rounds, and its outcome.
timed_check <- function(map, rounds = if (quick) 3L else 7L) {
  outcome <- tryCatch({
    check_map(map)
    "passes"
  }, error = function(e) "refused")
  times <- vapply(seq_len(rounds), function(i) {
    system.time(try(check_map(map), silent = TRUE))[["elapsed"]]
  }, numeric(1))
  list(seconds = stats::median(times), outcome = outcome)
}

set.seed(1)
small <- grow_map(iris[, 1:4], epochs = 10, verbose = FALSE)
rows <- if (quick) 2e4 else 1e5
big_data <- matrix(stats::rnorm(rows * 8), ncol = 8)
large <- grow_map(big_data, epochs = if (quick) 2 else 5, verbose = FALSE)
lists <- small
lists$parameters$note <- c(replicate(1e6, list(1)), list(as.name("T")))
compact <- small
compact$rows_left_out <- 1:2e9

cases <- list(`iris map (150 rows)` = small,
              `map of 1e5 rows x 8 columns` = large,
              `a million lists, then a name` = lists,
              `rows_left_out <- 1:2e9` = compact)
if (quick) names(cases)[2] <- "map of 2e4 rows x 8 columns"
cat("Map check, read back from a file (median of", if (quick) 3 else 7, "rounds)\n")
cat(sprintf("  %-32s %12s %10s %10s\n", "map", "file bytes", "seconds", "outcome"))
for (name in names(cases)) {
  read <- read_back(cases[[name]])
  timing <- timed_check(read$map)
  cat(sprintf("  %-32s %12.0f %10.4f %10s\n", name, read$bytes, timing$seconds, timing$outcome))
}
