# Writes the pages that the browser test opens: a map on each grid saved by
# save_map_page(), and beside each page what the browser must show (the
# nodes, every view's colours and texts, every node's lines), as JSON.
#
#   Rscript tests/browser/make_pages.R OUTPUT_DIRECTORY
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) stop("usage: Rscript tests/browser/make_pages.R OUTPUT_DIRECTORY")
out <- normalizePath(args[1], mustWork = TRUE)
if (dir.exists(".lib")) .libPaths(c(normalizePath(".lib"), .libPaths()))
library(Quillane)

set.seed(3)
hexagonal <- cluster_nodes(grow_map(iris[, 1:4], epochs = 20), 3)
set.seed(3)
rectangular <- cluster_nodes(grow_map(iris[, 1:4], y = iris$Species, epochs = 20,
                                      topology = "rectangular"), 4)
# Many columns: the codes view draws a square of tiles per node.
set.seed(3)
wide_data <- as.data.frame(matrix(rnorm(80 * 15), 80, dimnames = list(NULL, paste0("c", 1:15))))
wide_data[1:40, 1:5] <- wide_data[1:40, 1:5] + 3
wide <- grow_map(wide_data, epochs = 10)
pages <- list(
  list(name = "hexagonal",
       widget = map_widget(hexagonal, classes = iris$Species, labels = rownames(iris)),
       switch_to = "classes", rows_view = "mapping"),
  list(name = "rectangular",
       widget = map_widget(rectangular, view = "umatrix"),
       switch_to = "clusters", rows_view = "codes"),
  list(name = "wide", widget = map_widget(wide, view = "codes"), switch_to = "umatrix",
       rows_view = "mapping"))

for (page in pages) {
  file <- file.path(out, paste0(page$name, ".html"))
  save_map_page(page$widget, file, title = paste("Map on the", page$name, "grid"))
  x <- page$widget$x
  expected <- list(
    name = page$name, file = file, topology = x$topology, nodes = length(x$info),
    view = x$view, switch_to = page$switch_to, rows_view = page$rows_view,
    borders = length(x$borders$x0),
    views = lapply(x$views, function(v) list(id = v$id, label = v$label, title = v$title,
                                             kind = v$kind, fill = I(v$fill),
                                             text = I(v$text),
                                             shapes = length(v$shapes$points))),
    rows = list(row = I(x$rows$row), node = I(x$rows$node), colour = I(x$rows$colour),
                head = I(x$rows$head), class = if (!is.null(x$rows$class)) I(x$rows$class)),
    info = lapply(x$info, I))
  writeLines(jsonlite::toJSON(expected, auto_unbox = TRUE, digits = NA),
             file.path(out, paste0(page$name, ".json")))
  cat(sprintf("%s: %d nodes, %s\n", page$name, length(x$info), file))
}
