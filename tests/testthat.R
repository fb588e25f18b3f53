library(testthat)
library(Quillane)
test_check("Quillane")
