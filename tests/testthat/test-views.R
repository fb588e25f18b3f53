# The views of plot(): every type draws on both grids, graphical parameters
# reach the drawing, cells are regular and touch their neighbours, and the
# mapping view places rows without draws.

view_maps <- local({
  supervised <- data.frame(w = three_blobs[, 1])
  list(hexagonal = cluster_nodes(small_map(three_blobs, y = supervised, epochs = 6), 3),
       rectangular = cluster_nodes(small_map(three_blobs, y = supervised, epochs = 6,
                                             topology = "rectangular"), 3))
})
blob_class <- factor(ifelse(three_blobs[, 1] > 2.5, "right",
                            ifelse(three_blobs[, 2] > 2.5, "top", "left")))

test_that("every view draws on both grids, with the graphical parameters it is given", {
  draws <- list(
    counts = function(map) plot(map),
    counts_new = function(map) plot(map, newdata = three_blobs[1:20, ]),
    hits = function(map) plot(map, type = "hits"),
    error = function(map) plot(map, type = "error", palette = "Blues 3"),
    component = function(map) plot(map, type = "component", column = "v"),
    response = function(map) plot(map, type = "response", palette = c("white", "red")),
    umatrix = function(map) plot(map, type = "umatrix", main = "U", key_title = "d"),
    property = function(map) plot(map, type = "property", property = seq_len(nrow(map$grid))),
    property_factor = function(map) plot(map, type = "property",
                                         property = map$grid[, "x"] > 0),
    mapping = function(map) plot(map, type = "mapping"),
    mapping_classes = function(map) plot(map, type = "mapping", classes = blob_class,
                                         pch = 1, cex = 2),
    mapping_labels = function(map) plot(map, type = "mapping", classes = blob_class,
                                        labels = substr(blob_class, 1, 1)),
    mapping_new = function(map) plot(map, type = "mapping", newdata = three_blobs[1:9, ],
                                     col = "red"),
    segments = function(map) plot(map, type = "codes"),
    lines = function(map) plot(map, type = "codes", style = "lines", col = "blue"),
    clusters = function(map) plot(map, type = "clusters", palette = grDevices::rainbow),
    parameters = function(map) plot(map, main = "m", sub = "s", cex = 0.7, xlim = c(-1, 2),
                                    ylim = c(-1, 1.5), border = "red", lwd = 2, lty = 2,
                                    col.main = "blue", cex.main = 1.5, font.main = 1,
                                    asp = 2, xaxs = "r", xlab = "grid", mar = c(4, 4, 4, 4)),
    progress = function(map) plot(map, type = "progress", main = "p", xlab = "e", cex = 1,
                                  pch = 2, xlim = c(0, 10)))
  blank <- png_size(function() graphics::plot.new())
  for (name in names(view_maps)) {
    for (type in names(draws)) {
      size <- png_size(function() draws[[type]](view_maps[[name]]))
      expect_gt(size, blank, label = paste(name, type))
    }
  }
})

test_that("xlim and ylim in grid coordinates move the window over the cells", {
  map <- view_maps$hexagonal
  usr <- NULL
  png_size(function() {
    plot(map, xlim = c(100, 104), ylim = c(30, 33))
    usr <<- graphics::par("usr")
  })
  expect_true(usr[1] <= 100 && usr[1] > 90, label = "left edge")
  expect_true(usr[3] <= 30 * 2 / sqrt(3) && usr[4] >= 33 * 2 / sqrt(3),
              label = "bottom and top, stretched like the rows")
})

test_that("cells are regular, and grid neighbours' cells share a side", {
  for (topology in c("hexagonal", "rectangular")) {
    shape <- Quillane:::cell_shape(topology)
    sides <- sqrt(rowSums((shape - shape[c(2:nrow(shape), 1), ])^2))
    expect_equal(sides, rep(Quillane:::cell_side(topology), nrow(shape)), label = topology)
    grid <- Quillane:::start_grid(topology)
    centres <- Quillane:::cell_centres(grid, topology)
    edges <- Quillane:::grid_edges(Quillane:::grid_neighbours(grid, topology))
    expect_gte(nrow(edges), 4L)
    for (e in seq_len(nrow(edges))) {
      a <- centres[edges[e, 1], ]
      b <- centres[edges[e, 2], ]
      expect_equal(sqrt(sum((a - b)^2)), 1, label = paste(topology, "centre distance"))
      corners_a <- sweep(shape, 2L, a, "+")
      corners_b <- sweep(shape, 2L, b, "+")
      shared <- sum(apply(corners_a, 1L, function(p) any(colSums(abs(t(corners_b) - p)) < 1e-12)))
      expect_identical(shared, 2L, label = paste(topology, "shared corners"))
    }
  }
})

test_that("cluster borders are the sides shared by cells of different clusters", {
  for (map in view_maps) {
    centres <- Quillane:::cell_centres(map$grid, map$topology)
    neighbours <- Quillane:::grid_neighbours(map$grid, map$topology)
    sides <- Quillane:::border_segments(centres, neighbours, map$clusters, map$topology)
    edges <- Quillane:::grid_edges(neighbours)
    expect_identical(nrow(sides), sum(map$clusters[edges[, 1]] != map$clusters[edges[, 2]]))
    corners <- function(i) sweep(Quillane:::cell_shape(map$topology), 2L, centres[i, ], "+")
    is_corner <- function(p, i) any(colSums(abs(t(corners(i)) - p)) < 1e-9)
    for (s in seq_len(nrow(sides))) {
      ends <- rbind(sides[s, 1:2], sides[s, 3:4])
      cells <- which(colSums((t(centres) - colMeans(ends))^2) < 0.3)
      expect_length(cells, 2L)
      for (i in cells) for (e in 1:2) expect_true(is_corner(ends[e, ], i))
    }
  }
})

test_that("counts and error come from the final mapping, hits from the last epoch", {
  map <- view_maps$hexagonal
  n <- nrow(map$weights)
  drawn <- function(...) {
    values <- NULL
    png_size(function() values <<- plot(map, ...))
    values
  }
  expect_identical(drawn(), tabulate(map$mapping$node, n))
  expect_identical(drawn(type = "hits"), unname(map$hits))
  new_rows <- three_blobs[1:25, ]
  set.seed(3)
  expected <- tabulate(predict(map, new_rows)$node, n)
  set.seed(3)
  expect_identical(drawn(newdata = new_rows), expected)
  error <- drawn(type = "error")
  has_rows <- tabulate(map$mapping$node, n) > 0
  expect_identical(is.na(error), !has_rows)
  means <- tapply(map$mapping$distance, map$mapping$node, mean)
  expect_equal(error[as.integer(names(means))], unname(as.vector(means)))
  expect_identical(drawn(type = "property", property = 2 * seq_len(n)), 2 * seq_len(n))
})

test_that("the mapping view places every row in its own cell, the same way every time", {
  for (map in view_maps) {
    place <- function() {
      points <- NULL
      png_size(function() points <<- plot(map, type = "mapping", classes = blob_class))
      points
    }
    set.seed(1)
    first <- place()
    set.seed(2)
    expect_identical(place(), first)
    centres <- Quillane:::cell_centres(map$grid, map$topology)
    expect_identical(first$node, map$mapping$node)
    off_centre <- sqrt(rowSums((as.matrix(first[, c("x", "y")]) - centres[first$node, ])^2))
    expect_true(all(off_centre < 0.45))
    for (rows in split(seq_len(nrow(first)), first$node)) {
      if (length(rows) < 2L) next
      expect_gt(min(dist(first[rows, c("x", "y")])), 0.03)
    }
  }
})

test_that("plot() rejects what does not fit the view before opening a device", {
  map <- view_maps$hexagonal
  plain <- small_map(three_blobs, epochs = 6)
  n <- nrow(map$weights)
  cases <- list(
    list(quote(plot(map, type = "property")), "`property` must be a vector with one value per node"),
    list(quote(plot(map, type = "property", property = 1:2)), paste0("per node (", n, "); got")),
    list(quote(plot(map, type = "mapping", classes = blob_class[1:5])),
         "`classes` has 5 values but needs one per row mapped: 90."),
    list(quote(plot(map, type = "mapping", classes = factor(rep(NA, 90), levels = "a"))),
         "`classes` holds no class: all its 90 values are missing."),
    list(quote(plot(map, type = "mapping", labels = 1:3, newdata = three_blobs[1:4, ])),
         "`labels` has 3 values but needs one per row mapped: 4."),
    list(quote(plot(map, type = "codes", style = "bars")),
         "`style` must be one of \"segments\", \"lines\"; got \"bars\"."),
    list(quote(plot(plain, type = "clusters")),
         "`type` \"clusters\" needs clusters of the nodes: run `map <- cluster_nodes(map, k)` first."),
    list(quote(plot(map, type = "umatrix", newdata = three_blobs)),
         "`newdata` is used by the types \"counts\", \"error\" and \"mapping\"; not by \"umatrix\"."),
    list(quote(plot(map, xlim = c(3, 1))), "`xlim` must be two increasing finite numbers"),
    list(quote(plot(map, ylim = NA)), "`ylim` must be two increasing finite numbers"),
    list(quote(plot(map, cex = -1)), "`cex` must be a positive number; got -1."),
    list(quote(plot(map, mar = 1)), "`mar` must be four margins in lines, none below 0; got 1."),
    list(quote(plot(map, "counts", 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2)),
         "Graphical parameters in `...` must be named"),
    list(quote(plot(map, "red")), "`type` must be one of"))
  devices <- grDevices::dev.list()
  for (case in cases) {
    message <- interface_error(eval(case[[1]]))
    expect_true(startsWith(message, case[[2]]) || grepl(case[[2]], message, fixed = TRUE),
                label = paste(deparse1(case[[1]]), "said", message))
    expect_identical(grDevices::dev.list(), devices)
  }
})
