# Batch training's speed: one thread against the one-row floor of its
# scans, threads against one thread, grow_map() end to end against online
# training and kohonen's pbatch, and rows read by local cluster workers
# (grow_map(sources =)) against one worker. Every figure is printed with
# the machine's load at the time: on a shared machine the thread and
# worker figures move with what else runs.
#
# The data: a mixture of ten clusters in 20 columns, as bench/peer_grow.R
# makes them.
#
#   Rscript bench/batch_speed.R [--quick] [section ...]
# Sections: epoch, threads, end, kohonen, sources (all when none is named).
suppressPackageStartupMessages({
  library(Quillane, lib.loc = ".lib")
})

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
run_section <- function(name) length(sections) == 0 || name %in% sections
load_now <- function() paste("load", strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
elapsed <- function(expr) unname(system.time(expr)[["elapsed"]])

cols <- 20L
rows <- if (quick) 20000L else 100000L
mixture <- function(n, seed = 42) {
  set.seed(seed)
  centres <- matrix(rnorm(10 * cols, sd = 3), 10, cols)
  centres[sample(10, n, replace = TRUE), ] +
    matrix(rnorm(n * cols), n, cols)
}
x <- mixture(rows)
cat(sprintf("\nBatch training: %d rows x %d columns (10 clusters); %d cores; %s\n",
            rows, cols, parallel::detectCores(), load_now()))

# Batch epochs timed inside the library (bench/batch_epoch_bench.cpp, built
# with the compiler and flags R builds packages with): a map of each size
# grown in batch epochs on the same kind of data, then the least of three
# runs of five epochs on 1, 2, 4 and 8 threads, and the one-row floor of
# the same scans (the rows mapped one row per weight load on one thread).
epoch_table <- NULL
if (run_section("epoch") || run_section("threads")) {
  build <- file.path("bench", "build")
  dir.create(build, showWarnings = FALSE)
  config <- function(name) system2(file.path(R.home("bin"), "R"), c("CMD", "config", name),
                                   stdout = TRUE)
  program <- file.path(build, "batch_epoch_bench")
  sources <- c(Sys.glob("src/core/*/*.cpp"), "bench/bench_host.cpp",
               "bench/batch_epoch_bench.cpp")
  status <- system2(config("CXX17"), c(config("CXX17STD"), strsplit(config("CXX17FLAGS"), " ")[[1]],
                                       "-Isrc", "-Ibench", sources, "-pthread", "-o", program))
  if (status != 0) stop("building the epoch benchmark failed")
  out <- system2(program, c(rows, cols, 200L, 1000L, 2000L), stdout = TRUE)
  epoch_table <- read.table(text = out, col.names = c("nodes", "t1", "t2", "t4", "t8", "floor"))
}
if (run_section("epoch")) {
  cat("One thread: seconds per batch epoch against the one-row floor of its scans (goal at most 0.8x at 2,000 nodes)\n")
  for (i in seq_len(nrow(epoch_table))) {
    e <- epoch_table[i, ]
    cat(sprintf("  %4d nodes: epoch %.3f s, floor %.3f s: %.2fx\n", e$nodes, e$t1, e$floor,
                e$t1 / e$floor))
  }
}
if (run_section("threads")) {
  cat(sprintf("Threads: seconds per batch epoch and speed-up over one thread; %s\n", load_now()))
  for (i in seq_len(nrow(epoch_table))) {
    e <- epoch_table[i, ]
    cat(sprintf("  %4d nodes: 1 thread %.3f s, 2: %.3f s (%.1fx), 4: %.3f s (%.1fx), 8: %.3f s (%.1fx)\n",
                e$nodes, e$t1, e$t2, e$t1 / e$t2, e$t4, e$t1 / e$t4, e$t8, e$t1 / e$t8))
  }
}

end_to_end <- NULL
if (run_section("end") || run_section("kohonen")) {
  cat(sprintf("grow_map() end to end, 40 epochs, spread_factor 0.4:\n"))
  runs <- list(list("online, 1 thread", list(threads = 1L)),
               list("batch, 1 thread", list(method = "batch", threads = 1L)),
               list("batch, 8 threads", list(method = "batch", threads = 8L)))
  for (run in runs) {
    set.seed(1)
    took <- elapsed(map <- do.call(grow_map, c(list(x, spread_factor = 0.4, verbose = FALSE),
                                               run[[2]])))
    end_to_end[[run[[1]]]] <- list(seconds = took, nodes = nrow(map$weights))
    cat(sprintf("  %-26s %7.2f s, %4d nodes, QE %.3f, TE %.3f; %s\n", run[[1]], took,
                nrow(map$weights), map$quality$quantization_error,
                map$quality$topographic_error, load_now()))
  }
  cat(sprintf("  batch on 1 thread is %.1fx faster than online (goal at least 3x)\n",
              end_to_end[["online, 1 thread"]]$seconds / end_to_end[["batch, 1 thread"]]$seconds))
}

if (run_section("kohonen") && requireNamespace("kohonen", quietly = TRUE)) {
  nodes <- end_to_end[["batch, 8 threads"]]$nodes
  ydim <- max(1L, round(sqrt(nodes / 2)))
  grid <- kohonen::somgrid(max(1L, round(nodes / ydim)), ydim, "hexagonal")
  set.seed(1)
  took <- elapsed(kohonen::som(scale(x), grid = grid, rlen = 40, mode = "pbatch", cores = 8,
                               keep.data = FALSE))
  ours <- end_to_end[["batch, 8 threads"]]$seconds
  cat(sprintf(paste0("kohonen %s pbatch, 8 cores, %d units, 40 passes: %.2f s; batch ",
                     "grow_map() on 8 threads %.2f s: %.1fx faster (goal at least 5x); %s\n"),
              packageVersion("kohonen"), nrow(grid$pts), took, ours, took / ours, load_now()))
}

if (run_section("sources") && requireNamespace("future.apply", quietly = TRUE)) {
  total <- if (quick) 400000L else 2000000L
  files <- 40L
  epochs <- if (quick) 4L else 24L
  dir <- tempfile("batch-sources")
  dir.create(dir)
  paths <- file.path(dir, sprintf("part%02d.rds", seq_len(files)))
  per_file <- total / files
  for (i in seq_len(files)) saveRDS(mixture(per_file, seed = i), paths[i], compress = FALSE)
  cat(sprintf(paste0("Sources: %d rows x %d columns in %d files, %d epochs, read and ",
                     "searched by local cluster workers of 1 thread each:\n"),
              total, cols, files, epochs))
  # R's sockets in this session send without TCP_NODELAY unless told: then
  # every message of a few kilobytes to a worker (the function, the reader,
  # the settings of a round) waits some 40 ms for the worker's delayed
  # acknowledgement, several times per future and round. Both settings are
  # timed; the workers' own sockets are set no-delay by parallelly.
  seconds <- list()
  for (socket in c("no-delay", "default")) {
    options(socketOptions = if (socket == "no-delay") "no-delay")
    for (workers in c(1L, 2L, 4L)) {
      cluster <- parallelly::makeClusterPSOCK(workers,
                                              rscript_libs = c(normalizePath(".lib"), .libPaths()))
      future::plan(future::cluster, workers = cluster)
      gc(reset = TRUE)
      set.seed(1)
      took <- elapsed(map <- grow_map(sources = paths, reader = readRDS, spread_factor = 0.4,
                                      epochs = epochs, threads = 1L, verbose = FALSE))
      heap <- sum(gc()[, 6])  # the session's peak R heap since the reset, in MB
      future::plan(future::sequential)
      parallel::stopCluster(cluster)
      seconds[[socket]][as.character(workers)] <- took
      cat(sprintf(paste0("  %s sockets, %d worker%s: %7.2f s, %4d nodes, session's peak R ",
                         "heap %.0f MB; %s\n"),
                  socket, workers, if (workers == 1L) "" else "s", took, nrow(map$weights),
                  heap, load_now()))
    }
    cat(sprintf("  %s sockets: 2 workers %.1fx one, 4 workers %.1fx one (goal at least 3x)\n",
                socket, seconds[[socket]][["1"]] / seconds[[socket]][["2"]],
                seconds[[socket]][["1"]] / seconds[[socket]][["4"]]))
  }
  options(socketOptions = NULL)
  if (!is.null(epoch_table)) {
    # On paper: the per-row cost of an epoch at the largest map timed above.
    e <- epoch_table[nrow(epoch_table), ]
    per_row <- e$t1 / rows
    cat(sprintf(paste0("  On paper: at %.2g s a row and epoch on one thread (%d nodes), 1e9 rows ",
                       "on 10 machines of 8 workers take about %.0f s of searching per epoch, ",
                       "plus a round trip of the weights out and %d x %d x 32 bytes back per ",
                       "source\n"), per_row, e$nodes, per_row * 1e9 / 80, e$nodes, cols))
  }
  unlink(dir, recursive = TRUE)
}
