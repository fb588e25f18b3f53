# A map read from a file (readRDS(), load()) may come from anyone. R
# evaluates language objects wherever they are passed on as arguments
# (do.call(), data.frame() on a list, model frames), calls functions it is
# given and reaches arbitrary state through environments and external
# pointers. A map made by grow_map() holds none of these, except its `call`,
# which is language by nature and is only ever evaluated by update() at the
# user's request. A file can also hold structures R itself never makes:
# more names than elements, which R's own `$` reads past the end of, or a
# vector that claims billions of values it does not store, which the first
# arithmetic on it expands in full. So before anything else, one native
# pass over the whole map (src/r/map_structure.cpp) finds the first value
# that is not plain, well-formed, stored data; nothing in a map that passes
# can run code, read out of bounds or claim more memory than its file gave.

# The fields that hold code as written, for the reader (the kept call). They
# may also hold names, calls and the argument lists of function expressions
# written in them, but no environment: a formula kept in a map would be
# kept without its environment, which a file cannot be trusted to give.
code_fields <- "call"

# Deeper nesting than a map ever has (its call included) is refused rather
# than walked, so that a crafted file cannot exhaust the stack; the native
# pass holds the same limit.
deepest_map_nesting <- 100L

# The first value in `map` that is not plain, well-formed data, described
# with where it is, or NULL. `map` is a list; no part of it has been read.
map_code_problem <- function(map) {
  found <- map_structure_problem(map)
  if (is.null(found)) return(NULL)
  where <- map_path_text(found$path)
  type <- found$type
  switch(found$problem,
    type = paste0(where, " holds ", code_type_description(type),
                  "; a map holds only data, and nothing in it is run"),
    s4 = paste0(where, " is an S4 object; a map holds only plain data, ",
                "and nothing in it is run"),
    deep = paste0(where, " is nested more than ", deepest_map_nesting, " levels deep"),
    names = if (found$detail < 0) {
      paste0(where, " has names that are not text")
    } else {
      paste0(where, " has ", format_count(found$detail), " names for ",
             format_count(found$length), plural(found$length, " element"))
    },
    dim = if (length(found$dim) > 0L && !anyNA(found$dim) && all(found$dim >= 0L)) {
      paste0(where, " claims ", paste(found$dim, collapse = " x "), " values but holds ",
             format_count(found$length))
    } else {
      paste0(where, " has dimensions that do not fit its ", format_count(found$length),
             plural(found$length, " value"), " (whole numbers from 0 on whose product is ",
             "the length)")
    },
    dimnames = paste0(where, " has dimnames that do not fit its dimensions"),
    class = paste0(where, " has a class that is not text"),
    compact = paste0(where, " claims ", format_count(found$length), " ", type,
                     " values that the file does not store (a compact sequence or ",
                     "deferred vector), more than the longest vector the map stores (",
                     format_count(found$longest_stored), plural(found$longest_stored, " value"),
                     ")"))
}

# The native pass: NULL, or the problem, its path (steps to elements and
# attributes), and the type and length of the value there. It reads types,
# lengths and attributes and never expands a vector.
map_structure_problem <- function(map) {
  .Call(C_quillane_map_structure, map, code_fields)
}

# A count as digits, however large.
format_count <- function(n) format(n, scientific = FALSE, big.mark = "")

# The path as R code would reach the value (`progress$epoch`, quoted); parts
# of elements are followed for three levels, deeper values are named by
# that. The map itself is "the map".
map_path_text <- function(path) {
  if (length(path$attribute) == 0L) return("the map")
  text <- NULL
  levels <- 0L
  for (i in seq_along(path$attribute)) {
    name <- path$name[i]
    if (path$attribute[i]) {
      text <- paste0("attr(", text %||% "map", ", \"", name, "\")")
    } else {
      levels <- levels + 1L
      if (levels > 3L) next
      plain <- !is.na(name) && grepl("^[.A-Za-z][._A-Za-z0-9]*$", name)
      text <- if (is.null(text) && plain) {
        name
      } else if (plain) {
        paste0(text, "$", name)
      } else {
        paste0(text %||% "", "[[", format_count(path$index[i]), "]]")
      }
    }
  }
  paste0("`", text, "`")
}

code_type_description <- function(type) {
  switch(type,
    symbol = "a name (a symbol)",
    language = "a call (code)",
    expression = "an expression (code)",
    closure = , builtin = , special = "a function",
    environment = "an environment",
    externalptr = "an external pointer",
    promise = "a promise (code)",
    bytecode = "compiled code",
    pairlist = "a pairlist",
    S4 = "an S4 object",
    paste0("a value of type \"", type, "\""))
}
