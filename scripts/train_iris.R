# Trains a small hexagonal map on the iris measurements through .C and prints
# the node count and the progress matrix.
library(Quillane, lib.loc = ".lib")
set.seed(1)
x <- scale(as.matrix(iris[, 1:4]))
max_nodes <- 400L
start_pos <- cbind(c(0, 1, 0.5, 1.5), c(0, 0, 0.75, 0.75))
weights <- matrix(NaN, max_nodes, ncol(x))
weights[1:4, ] <- x[sample(nrow(x), 4), ]
node_pos <- matrix(NaN, max_nodes, 2)
node_pos[1:4, ] <- start_pos
epochs <- 30L
spread_factor <- 0.5
run <- .C("som_train_loop",
  data = as.double(x), weights = as.double(weights), node_error = double(max_nodes),
  epochs = epochs, n_rows = nrow(x), n_nodes = 4L, learn_rate = 0.5,
  hits = double(max_nodes), rate_decay = 0.5, distrib_factor = 0.5, n_cols = ncol(x),
  grow_threshold = -ncol(x) * log(spread_factor), node_pos = as.double(node_pos),
  radius = 2, max_nodes = max_nodes, unused = 0L, progress = double(epochs * 5),
  progress_rows = epochs, topology = 1L, phase = 1L,
  NAOK = TRUE, PACKAGE = "Quillane")
cat("nodes:", run$n_nodes, "\n")
progress <- matrix(run$progress, epochs, 5,
  dimnames = list(NULL, c("epoch", "phase", "error", "nodes", "growth_events")))
print(progress)
