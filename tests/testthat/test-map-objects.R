# The tables of altered and hostile map objects (hostile-map-objects.R) run
# in a child process under a memory and time limit, so that a check that
# crashed R or expanded a vector fails these tests rather than the session.
# In the valgrind pass (scripts/valgrind_r_tests.sh) they run in this
# process instead, where valgrind watches every read the check makes.

if (nzchar(Sys.getenv("QUILLANE_VALGRIND"))) {
  source(test_path("hostile-map-objects.R"), local = TRUE)
} else {
  test_that("the tables of altered and hostile maps pass in a bounded child", {
    summary <- run_bounded_test_file("hostile-map-objects.R", memory_mb = 2048,
                                     seconds = 900)
    expect_gt(length(summary), 5)
    for (test in summary) {
      expect_gt(test$passed + test$skipped, 0, label = test$test)
      problems <- utils::head(test$problems, 10)
      expect_identical(problems, character(0), label = test$test)
    }
  })
}
