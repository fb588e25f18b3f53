# plot(): every type draws into a file device, on both grids.

test_that("every plot type draws a map or the progress into a PNG file", {
  maps <- list(
    hexagonal = small_map(three_blobs, y = data.frame(w = three_blobs[, 1]), epochs = 6),
    rectangular = small_map(three_blobs, y = data.frame(w = three_blobs[, 1]), epochs = 6,
                            topology = "rectangular"))
  draws <- list(
    hits = function(map) plot(map),
    error = function(map) plot(map, type = "error"),
    component = function(map) plot(map, type = "component", column = "v"),
    response = function(map) plot(map, type = "response", column = 1),
    umatrix = function(map) plot(map, type = "umatrix", main = "U"),
    progress = function(map) plot(map, type = "progress"),
    palette = function(map) plot(map, palette = grDevices::heat.colors))
  blank <- png_size(function() graphics::plot.new())
  for (name in names(maps)) {
    for (type in names(draws)) {
      size <- png_size(function() draws[[type]](maps[[name]]))
      expect_gt(size, blank, label = paste(name, type))
    }
  }
})

test_that("a map plot returns the values it drew, one per node", {
  map <- small_map(three_blobs, epochs = 6)
  values <- NULL
  png_size(function() values <<- plot(map, type = "component", column = "u"))
  expect_identical(values, unname(map$weights[, "u"]))
  png_size(function() values <<- plot(map, type = "umatrix"))
  expect_length(values, nrow(map$weights))
  expect_true(all(values > 0))
  png_size(function() values <<- plot(map, type = "progress"))
  expect_identical(values, map$progress)
})

test_that("a map whose values are all equal or missing still draws", {
  map <- small_map(three_blobs, epochs = 6)
  map$hits[] <- 3
  expect_gt(png_size(function() plot(map)), 0)
  map$node_error[] <- NaN
  expect_gt(png_size(function() plot(map, type = "error")), 0)
})
