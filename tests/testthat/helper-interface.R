# Small fixtures for the tests of the user interface (grow_map() and its
# methods): little data and few epochs, so that every test runs fast.

# Sixty iris rows, twenty of each species.
small_iris <- iris[c(1:20, 51:70, 101:120), 1:4]

# Three well separated clusters in two columns, with an odd row order.
three_blobs <- local({
  set.seed(11)
  centres <- rbind(c(0, 0), c(5, 0), c(0, 5))
  x <- centres[rep(1:3, each = 30), ] + matrix(rnorm(180, sd = 0.6), ncol = 2)
  colnames(x) <- c("u", "v")
  x[sample(nrow(x)), ]
})

# A map trained with a fixed seed on `data` with few epochs.
small_map <- function(data = small_iris, ..., seed = 7, epochs = 8) {
  set.seed(seed)
  grow_map(data, epochs = epochs, ...)
}

# The message of the error that `expr` raises, or NA when it raises none.
interface_error <- function(expr) {
  tryCatch({
    force(expr)
    NA_character_
  }, error = conditionMessage)
}

# Draws with `draw` into a PNG file and returns the file's size in bytes.
png_size <- function(draw) {
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  grDevices::png(file, width = 400, height = 300)
  device_open <- TRUE
  on.exit(if (device_open) grDevices::dev.off(), add = TRUE, after = FALSE)
  draw()
  grDevices::dev.off()
  device_open <- FALSE
  file.size(file)
}

# The options of grow_map() that give the library's own rules: prune every
# node without hits, let the smoothing radius fall to zero, choose the
# winners on the data alone, grow new nodes at every free position. Tests that pin the library's maps, draws or node
# counts pass them; so do settings lists of the training entry point that
# stand for the by-pointer one.
library_rules <- list(prune = "unwon", final_radius = 0, supervision_weight = 1,
                      fill_bays = FALSE)

# Skips a test in the valgrind pass (scripts/valgrind_r_tests.sh sets
# QUILLANE_VALGRIND): for tables that assert no native call is made, whose
# thousands of cases valgrind would only slow down.
skip_in_valgrind_pass <- function() {
  skip_if(nzchar(Sys.getenv("QUILLANE_VALGRIND")),
          "no native call to check: the cases are refused in R")
}

# Whether each point (rows of `points`, x and y) lies inside the convex
# polygon `shape` (its corners in order, one per row).
sp_inside <- function(points, shape) {
  n <- nrow(shape)
  apply(as.matrix(points), 1, function(p) {
    crosses <- vapply(seq_len(n), function(i) {
      a <- shape[i, ]
      b <- shape[i %% n + 1L, ]
      (b[1] - a[1]) * (p[2] - a[2]) - (b[2] - a[2]) * (p[1] - a[1])
    }, numeric(1))
    all(crosses >= 0) || all(crosses <= 0)
  })
}
