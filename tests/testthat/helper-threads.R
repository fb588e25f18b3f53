# The tests run on at most two threads.
options(quillane.threads = 2L)
