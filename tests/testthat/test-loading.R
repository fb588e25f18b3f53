test_that("the entry points are registered and found by name", {
  routines <- getDLLRegisteredRoutines("Quillane")$.C
  expect_setequal(names(routines), c("som_train_loop", "som_train_loop_xy", "map_data"))
  expect_equal(routines$som_train_loop$numParameters, 20L)
  expect_equal(routines$som_train_loop_xy$numParameters, 24L)
  expect_equal(routines$map_data$numParameters, 8L)
  expect_true(is.loaded("som_train_loop", PACKAGE = "Quillane"))
})
