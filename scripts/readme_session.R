# Runs the R sessions of README.md against the package installed in .lib
# and compares what they print with the `#>` lines the README shows.
#
#   Rscript scripts/readme_session.R          compare; exit status 1 on a difference
#   Rscript scripts/readme_session.R --write  rewrite the README's `#>` lines
#
# Each ```r block runs in one session, in order, as knitr runs a document.
# With --write, a block followed by an image of man/figures/ is run again
# (after the blocks before it) to draw that image, 720 x 540 pixels.
.libPaths(c(normalizePath(".lib"), .libPaths()))
write <- "--write" %in% commandArgs(TRUE)
readme <- readLines("README.md")

starts <- which(readme == "```r")
ends <- vapply(starts, function(s) s + match("```", readme[-seq_len(s)]), numeric(1))
blocks <- Map(function(s, e) readme[seq.int(s + 1, e - 1)], starts, ends)
code <- lapply(blocks, function(b) b[!startsWith(b, "#>")])

# knitr prints each expression's output under it with the `#>` prefix.
rmd <- tempfile(fileext = ".Rmd")
chunks <- unlist(Map(function(lines, i) {
  c(sprintf("```{r block%d, fig.show = 'hide'}", i), lines, "```", "")
}, code, seq_along(code)))
writeLines(c("```{r setup, include = FALSE}",
             "knitr::opts_chunk$set(comment = '#>', collapse = TRUE, error = FALSE,",
             sprintf("                      fig.path = '%s')", file.path(tempdir(), "figure-")),
             "```", "", chunks), rmd)
md <- tempfile(fileext = ".md")
invisible(suppressMessages(knitr::knit(rmd, md, quiet = TRUE, envir = new.env())))
knitted <- readLines(md)
k_starts <- which(knitted == "```r")
k_ends <- vapply(k_starts, function(s) s + match("```", knitted[-seq_len(s)]), numeric(1))
# Printed tables end some lines with spaces, which the README does not keep.
ran <- Map(function(s, e) sub(" +$", "", knitted[seq.int(s + 1, e - 1)]), k_starts, k_ends)
stopifnot(length(ran) == length(blocks))

differ <- which(!mapply(identical, blocks, ran))
if (write) {
  out <- readme
  for (i in rev(seq_along(blocks))) {
    out <- c(out[seq_len(starts[i])], ran[[i]], out[seq.int(ends[i], length(out))])
  }
  writeLines(out, "README.md")
  for (i in seq_along(blocks)) {
    # The image's alt text may run over a few lines.
    after <- readme[seq.int(ends[i] + 1, min(ends[i] + 8, length(readme)))]
    after <- after[cumsum(after == "") < 2]
    if (!any(startsWith(after, "!["))) next
    image <- regmatches(after, regexpr("man/figures/[^)]+[.]png", after))
    if (length(image) == 0) next
    session <- new.env()
    for (j in seq_len(i - 1)) eval(parse(text = code[[j]]), session)
    grDevices::png(image[1], width = 720, height = 540, res = 96)
    eval(parse(text = code[[i]]), session)
    grDevices::dev.off()
    cat("wrote", image[1], "\n")
  }
  cat(sprintf("README.md: %d of %d sessions rewritten\n", length(differ), length(blocks)))
} else if (length(differ) > 0) {
  for (i in differ) {
    cat(sprintf("README.md, the session at line %d prints otherwise now:\n", starts[i]))
    shown <- setdiff(blocks[[i]], ran[[i]])
    now <- setdiff(ran[[i]], blocks[[i]])
    cat(paste0("  README: ", shown), paste0("  now:    ", now), sep = "\n")
  }
  cat("Run `Rscript scripts/readme_session.R --write` after a change that moves them.\n")
  quit(status = 1)
} else {
  cat(sprintf("README.md: all %d sessions print what the README shows\n", length(blocks)))
}
