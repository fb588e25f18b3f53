# grow_map() on quakes at growing radii: every node of a neighbourhood moves
# once per shortest grid path to it, and the paths double with every ring.
# The counted neighbourhoods make that cost polynomial; what remains is the
# moves themselves, each rounded from the last until the node's weights stop
# changing. One thread, seed 1, the whole run; the node count shows that the
# map is the one the listed neighbourhood gives (same bits, see the native
# counted-paths tests).
#
#   Rscript bench/radius.R [--quick] [section ...]   (runs when no section or `radius` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("radius" %in% sections)) quit(save = "no")

radii <- if (quick) c(2, 10, 15) else c(2, 15, 20, 25)
cat("\ngrow_map(quakes, radius = r), 1000 rows x 5 columns, 40 epochs, one thread, whole run\n")
cat(sprintf("%7s | %9s %7s\n", "radius", "seconds", "nodes"))
for (r in radii) {
  set.seed(1)
  seconds <- system.time(
    map <- grow_map(quakes, radius = r, verbose = FALSE, threads = 1)
  )[["elapsed"]]
  cat(sprintf("%7g | %9.2f %7d\n", r, seconds, nrow(map$weights)))
}
