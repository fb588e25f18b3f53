# Small helpers that code across the package shares.

`%||%` <- function(a, b) if (is.null(a)) b else a

stop_arg <- function(...) stop(paste0(...), call. = FALSE)

plural <- function(count, noun) if (count == 1) noun else paste0(noun, "s")

article <- function(word) paste(if (grepl("^[aeiou]", word)) "an" else "a", word)

name_list <- function(label, names) {
  if (length(names) > 0) paste0(label, paste(names, collapse = ", "))
}

# Stops when a method that takes no further arguments is given some; `method`
# names the method and `takes` its arguments. `hints` names, for arguments
# of other functions that users bring along, what to give instead.
check_no_dots <- function(method, takes, ..., hints = NULL) {
  if (...length() == 0L) return(invisible())
  labels <- names(substitute(list(...)))[-1] %||% character(...length())
  got <- ifelse(labels == "", "an extra unnamed argument",
                paste0("unknown argument `", labels, "`"))
  takes <- paste0("`", takes, "`")
  hinted <- hints[intersect(labels, names(hints))]
  stop_arg(method, "() got ", paste(got, collapse = ", "), "; it takes only ",
           if (length(takes) > 1L) paste(paste(takes[-length(takes)], collapse = ", "), "and ")
           else "", takes[length(takes)], ".",
           if (length(hinted) > 0L) paste0(" ", paste(hinted, collapse = " ")))
}
