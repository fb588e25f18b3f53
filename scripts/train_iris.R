# The main job: trains a hexagonal map on the iris measurements with the
# species as a class response, prints its summary and held-out accuracy, and
# writes the map's views and the training progress to PNG files.
.libPaths(c(Sys.getenv("QUILLANE_LIB", normalizePath(".lib", mustWork = FALSE)), .libPaths()))
library(Quillane)

out_dir <- "output"
dir.create(out_dir, showWarnings = FALSE)

set.seed(1)
train <- sample(nrow(iris), 100)
map <- grow_map(iris[train, 1:4], y = iris$Species[train], verbose = TRUE)
print(summary(map))

held_out <- predict(map, iris[-train, 1:4])
cat("\nHeld-out flowers, predicted species against the true one:\n")
print(table(predicted = held_out$Species, actual = iris$Species[-train]))
cat(sprintf("Held-out accuracy: %.3f\n", mean(held_out$Species == iris$Species[-train])))

map <- cluster_nodes(map, 3)
plots <- list(
  counts = function() plot(map, type = "counts"),
  mapping = function() plot(map, type = "mapping", classes = iris$Species[train]),
  species = function() plot(map, type = "response"),
  umatrix = function() plot(map, type = "umatrix"),
  codes = function() plot(map, type = "codes"),
  clusters = function() plot(map, type = "clusters"),
  progress = function() plot(map, type = "progress"))
for (name in names(plots)) {
  path <- file.path(out_dir, paste0("iris_", name, ".png"))
  grDevices::png(path, width = 720, height = 540, res = 96)
  plots[[name]]()
  grDevices::dev.off()
  cat("wrote", normalizePath(path), "\n")
}
