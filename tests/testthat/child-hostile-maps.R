# The program that helper-bounded-child.R runs in a child R process under a
# memory and time limit: it alters base maps as a hostile file would, writes
# each to a file and reads it back, then hands it to the functions that take
# a map and records what each says. Arguments: the job file (an RDS of
# lib_paths, bases, responses, cases and uses), the result file, and a
# progress file that names each case before it runs, so that a crash or an
# exhausted limit is reported with the case that caused it.
args <- commandArgs(trailingOnly = TRUE)
job <- readRDS(args[[1]])
progress <- args[[3]]
.libPaths(job$lib_paths)
suppressPackageStartupMessages(library(Quillane))

small_iris <- iris[c(1:20, 51:70, 101:120), 1:4]
rows <- small_iris[1:5, ]
method <- function(generic) getS3method(generic, "quillane_map", envir = asNamespace("Quillane"))
png_size <- function(draw) {
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  grDevices::png(file, width = 300, height = 240)
  on.exit(grDevices::dev.off(), add = TRUE, after = FALSE)
  draw()
  invisible(NULL)
}

# `value` with the attribute `name` set to `attribute` as stored in a file,
# whatever R's own setters allow: the attribute is set under a stand-in
# name of the same length, which is then renamed in the serialized bytes.
with_stored_attribute <- function(value, name, attribute) {
  stand_in <- paste0("Q", substring(name, 2L))
  attr(value, name) <- NULL
  attr(value, stand_in) <- attribute
  bytes <- serialize(value, NULL, xdr = TRUE)
  pattern <- charToRaw(stand_in)
  n <- length(pattern)
  at <- which(bytes == pattern[1])
  at <- at[vapply(at, function(i) identical(bytes[i + seq_len(n) - 1L], pattern), logical(1))]
  stopifnot(length(at) == 1L)
  bytes[at + seq_len(n) - 1L] <- charToRaw(name)
  unserialize(bytes)
}

# Sets `value` at `path` inside `x` through unclassed lists.
set_in <- function(x, path, value) {
  if (length(path) == 0L) return(value)
  kept <- oldClass(x)
  x <- unclass(x)
  x[[path[[1]]]] <- set_in(x[[path[[1]]]], path[-1], value)
  oldClass(x) <- kept
  x
}

error_of <- function(expr) {
  tryCatch({
    suppressWarnings(force(expr))
    NA_character_
  }, error = conditionMessage)
}

# The uses that work on each unaltered base map.
working <- lapply(names(job$bases), function(base) {
  object <- job$bases[[base]]
  y <- job$responses[[base]]
  Filter(function(i) is.na(error_of(eval(job$uses[[i]]$use))), seq_along(job$uses))
})
names(working) <- names(job$bases)

results <- list()
for (case in job$cases) {
  cat(case$label, "\n", file = progress, append = TRUE)
  object <- job$bases[[case$base]]
  y <- job$responses[[case$base]]
  eval(case$change)
  file <- tempfile(fileext = ".rds")
  saveRDS(object, file)
  object <- readRDS(file)
  unlink(file)
  uses <- working[[case$base]]
  if (!is.null(case$use_at)) uses <- uses[(case$use_at - 1L) %% length(uses) + 1L]
  for (i in uses) {
    use <- job$uses[[i]]
    cat("  ", deparse1(use$use), "\n", file = progress, append = TRUE)
    seconds <- system.time(message <- error_of(eval(use$use)))[["elapsed"]]
    results[[length(results) + 1L]] <- list(label = case$label, use = deparse1(use$use),
                                            arg = use$arg, message = message,
                                            seconds = seconds)
  }
  rm(object)
  gc()
}
saveRDS(results, args[[2]])
