# grow_map() end to end against kohonen on the same data: a mixture of ten
# clusters, 1e5 rows x 20 columns, scaled. grow_map() with the spread factor
# below grows a map of about 1,600 nodes in 40 epochs; kohonen trains a
# hexagonal grid of as many nodes (the nearest xdim x ydim with xdim about
# twice ydim) for the same 40 passes over the data, in its parallel batch
# mode on 4 cores and in its online mode on one. grow_map() is timed whole:
# training, the mapping of the training rows and the quality measures.
#
# kohonen's online mode takes minutes for 40 passes; its figure is its
# marginal cost per pass (a run of 6 passes less a run of 2, over 4 passes)
# times 40, so its set-up is not charged. The other figures are whole runs.
#
#   Rscript bench/peer_grow.R [--quick] [section ...]   (runs when no section or `grow` is named)
suppressPackageStartupMessages({
  library(kohonen)
  library(Quillane, lib.loc = ".lib")
})

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("grow" %in% sections)) quit(save = "no")

rows <- if (quick) 20000L else 100000L
cols <- 20L
epochs <- 40L
# Chosen by trying: about 1,800 nodes on these data with the growth rule of
# this version.
spread_factor <- 0.4
runs <- if (quick) 1L else 3L

set.seed(42)
centres <- matrix(rnorm(10 * cols, sd = 3), 10, cols)
x <- centres[sample(10, rows, replace = TRUE), ] + matrix(rnorm(rows * cols), rows, cols)

elapsed <- function(expr) unname(system.time(expr)[["elapsed"]])

cat(sprintf(paste0("\ngrow_map() end to end against kohonen %s, %d rows x %d columns (10 clusters), ",
                   "%d passes, medians of %d runs\n"),
            packageVersion("kohonen"), rows, cols, epochs, runs))

grow <- list()
for (threads in c(1L, 4L, 8L)) {
  times <- numeric(runs)
  for (r in seq_len(runs)) {
    set.seed(1)
    times[r] <- elapsed(map <- grow_map(x, spread_factor = spread_factor, epochs = epochs,
                                        threads = threads))
  }
  grow[[as.character(threads)]] <- list(seconds = median(times), map = map)
}
nodes <- nrow(grow[["1"]]$map$weights)
same <- all(vapply(grow, function(g) identical(g$map[names(g$map) != "call"],
                                               grow[["1"]]$map[names(grow[["1"]]$map) != "call"]),
                   logical(1)))

ydim <- max(1L, round(sqrt(nodes / 2)))
xdim <- max(1L, round(nodes / ydim))
grid <- somgrid(xdim, ydim, "hexagonal")
scaled <- scale(x)
kohonen_run <- function(mode, rlen, cores) {
  set.seed(1)
  elapsed(som(scaled, grid = grid, rlen = rlen, mode = mode, cores = cores, keep.data = FALSE))
}
pbatch <- median(vapply(seq_len(runs), function(r) kohonen_run("pbatch", epochs, 4L), numeric(1)))
online_runs <- vapply(seq_len(if (quick) 1L else 2L), function(r) {
  (kohonen_run("online", 6L, 1L) - kohonen_run("online", 2L, 1L)) / 4 * epochs
}, numeric(1))
online <- median(online_runs)

cat(sprintf("spread_factor %g: %d nodes; kohonen grid %d x %d = %d nodes\n", spread_factor,
            nodes, xdim, ydim, xdim * ydim))
cat(sprintf("%-34s | %9s | %14s %14s\n", "run", "seconds", "vs pbatch 4c", "vs online 1c"))
line <- function(label, seconds) {
  cat(sprintf("%-34s | %7.1f s | %13.2fx %13.2fx\n", label, seconds, pbatch / seconds,
              online / seconds))
}
line("kohonen online, 1 core (40 x pass)", online)
line("kohonen pbatch, 4 cores", pbatch)
for (threads in names(grow)) {
  line(sprintf("grow_map(), %s thread%s", threads, if (threads == "1") "" else "s"),
       grow[[threads]]$seconds)
}
cat(sprintf("(grow_map() gives the same map on every thread count: %s)\n",
            if (same) "yes" else "NO"))
