# The main job: trains a hexagonal map on the iris measurements, prints its
# summary and writes the map and training-progress plots to PNG files.
.libPaths(c(Sys.getenv("QUILLANE_LIB", normalizePath(".lib", mustWork = FALSE)), .libPaths()))
library(Quillane)

out_dir <- "output"
dir.create(out_dir, showWarnings = FALSE)

set.seed(1)
map <- grow_map(iris[, 1:4], verbose = TRUE)
print(summary(map))

species <- table(predict(map)$node, iris$Species)
cat("\nNodes by the species they win most often:\n")
print(table(colnames(species)[max.col(species, ties.method = "first")]))

plots <- list(
  hits = function() plot(map, type = "hits"),
  umatrix = function() plot(map, type = "umatrix"),
  petal_length = function() plot(map, type = "component", column = "Petal.Length"),
  progress = function() plot(map, type = "progress"))
for (name in names(plots)) {
  path <- file.path(out_dir, paste0("iris_", name, ".png"))
  grDevices::png(path, width = 720, height = 540, res = 96)
  plots[[name]]()
  grDevices::dev.off()
  cat("wrote", normalizePath(path), "\n")
}
