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
pages <- list(
  list(name = "hexagonal",
       widget = map_widget(hexagonal, classes = iris$Species, labels = rownames(iris)),
       switch_to = "classes"),
  list(name = "rectangular",
       widget = map_widget(rectangular, view = "umatrix"),
       switch_to = "clusters"))

for (page in pages) {
  file <- file.path(out, paste0(page$name, ".html"))
  save_map_page(page$widget, file, title = paste("Map on the", page$name, "grid"))
  x <- page$widget$x
  expected <- list(
    name = page$name, file = file, topology = x$topology, nodes = length(x$info),
    view = x$view, switch_to = page$switch_to, borders = length(x$borders$x0),
    views = lapply(x$views, function(v) list(id = v$id, label = v$label, title = v$title,
                                             fill = I(v$fill), text = I(v$text))),
    info = lapply(x$info, I))
  writeLines(jsonlite::toJSON(expected, auto_unbox = TRUE, digits = NA),
             file.path(out, paste0(page$name, ".json")))
  cat(sprintf("%s: %d nodes, %s\n", page$name, length(x$info), file))
}
