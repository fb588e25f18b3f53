# The growing-phase rate factor 1 - 3.8 / n is taken as 0 on maps of three
# nodes or fewer. Exactly tied nodes let the later one win, so on data with
# many repeated rows most nodes never win and are pruned; a map that shrinks
# below four nodes then used to push its winner away from every sample, with
# a rate growing from sample to sample until the weights overflowed.

test_that("a map on heavily repeated rows stays inside the data's range", {
  x <- rbind(matrix(0, 200, 2), c(1, 1))
  # Seeds whose maps reached weights above 10 (up to 1.5e29) when the factor
  # could go negative.
  for (seed in c(3, 8, 25, 35, 48, 69)) {
    set.seed(seed)
    # Such data may leave a single node, which grow_map() warns of.
    map <- withCallingHandlers(grow_map(x, verbose = FALSE), warning = function(w) {
      if (grepl("collapsed to 1 node", conditionMessage(w))) invokeRestart("muffleWarning")
    })
    # Within rounding of [0, 1]: unscaling may leave a weight a few units in
    # the last place below 0.
    expect_true(all(map$weights >= -1e-12 & map$weights <= 1 + 1e-12), info = seed)
    expect_true(all(is.finite(map$node_error)), info = seed)
  }
})

test_that("a map on two rows stays between them", {
  set.seed(1)
  map <- grow_map(rbind(c(0, 0), c(10, 10)), scale = FALSE, verbose = FALSE)
  expect_true(all(map$weights >= 0 & map$weights <= 10))
})
