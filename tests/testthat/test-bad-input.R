# Bad input of every kind through the user interface, in one table. Each case
# must stop with an error whose message names the argument and says what is
# wrong (for most cases the whole message is known), and a rejected call must
# leave no trace: the caller's objects, R's random stream (seeded or not yet
# seeded), the console sinks and the graphics devices are as they were, so
# that every check came before the starting map and any native call.

# The objects the calls below see: data, response and maps of the caller.
bad_input_scope <- local({
  scope <- new.env()
  with(scope, {
    data <- small_iris
    response <- small_iris$Petal.Width
    plain <- as.matrix(small_iris)
    two_rows <- plain[1:2, ]
    wide <- matrix(seq_len(2 * 300) / 7, 2)
    wide_response <- matrix(seq_len(60 * 300) / 7, 60)
    with_cell <- function(value, frame = data) {
      frame[7, 2] <- value
      frame
    }
    with_infinite <- local({
      matrix <- plain
      matrix[1:7, 1] <- Inf
      matrix
    })
    map <- small_map(epochs = 3)
    fit <- small_map(y = data.frame(width = small_iris$Petal.Width), epochs = 3)
    unnamed <- small_map(unname(plain), epochs = 3)
    mixed_data <- transform(small_iris, kind = factor(Sepal.Width > 3, labels = c("low", "high")))
    mixed_map <- small_map(mixed_data, epochs = 3)
  })
  scope
})

# One case: a call, the argument its message must name, and a fragment of
# the message that says what is wrong; or a call and its whole message.
bad <- function(call, arg, says) list(call = call, arg = arg, says = says)
exactly <- function(call, message) list(call = call, message = message)

# The message of a rejected value of argument `name`: the rule it breaks and
# a description of the value.
rule_message <- function(name, rule, described) {
  paste0("`", name, "` ", rule, "; got ", described, ".")
}

# Cases for a scalar parameter of grow_map(): values of a wrong type, length
# or class and non-finite ones, each with the description of the value that
# the message must show, then the parameter's own out-of-range values.
parameter_cases <- function(name, rule, out_of_range, null_allowed = FALSE) {
  wrong <- list(
    list("0.5", "\"0.5\""), list(TRUE, "TRUE"), list(numeric(0), "a double vector of length 0"),
    list(c(0.5, 0.5), "a double vector of length 2"), list(NA, "NA"), list(NA_real_, "NA"),
    list(NaN, "NaN"), list(Inf, "Inf"), list(-Inf, "-Inf"), list(-0.5, "-0.5"),
    list(list(0.5), "an object of class \"list\""),
    list(factor(0.5), "an object of class \"factor\""), list(0.5 + 0i, "0.5+0i"))
  if (!null_allowed) wrong <- c(wrong, list(list(NULL, "NULL")))
  values <- c(wrong, lapply(out_of_range, function(v) list(v, format(v))))
  lapply(values, function(value) {
    argument <- stats::setNames(list(value[[1]]), name)
    exactly(as.call(c(quote(grow_map), quote(data), argument)),
            rule_message(name, rule, value[[2]]))
  })
}

choice_cases <- function(call_head, name, rule, values, described) {
  Map(function(value, description) {
    argument <- stats::setNames(list(value), name)
    exactly(as.call(c(call_head, argument)), rule_message(name, rule, description))
  }, values, described)
}

flag_cases <- function(name) {
  choice_cases(list(quote(grow_map), quote(data)), name, "must be TRUE or FALSE",
               list(NA, NA_character_, "TRUE", "yes", 1, 0, logical(0), c(TRUE, FALSE), NULL,
                    list(TRUE), factor(TRUE)),
               c("NA", "NA", "\"TRUE\"", "\"yes\"", "1", "0", "a logical vector of length 0",
                 "a logical vector of length 2", "NULL", "an object of class \"list\"",
                 "an object of class \"factor\""))
}

data_cases <- list(
  exactly(quote(grow_map()), "`x` is missing: give the training data."),
  bad(quote(grow_map(NULL)), "x", "is NULL"),
  exactly(quote(grow_map(list(1, 2, 3))),
          paste("`x` must be a numeric matrix, a data frame of numeric columns or a numeric",
                "vector, not an object of class \"list\".")),
  bad(quote(grow_map(list(a = 1:3, b = 4:6))), "x", "not an object of class \"list\""),
  bad(quote(grow_map(letters)), "x", "not an object of class \"character\""),
  # A single logical value is one row of one 0/1 column.
  bad(quote(grow_map(NA)), "x", "at least two rows; it has 1"),
  bad(quote(grow_map(mean)), "x", "not an object of class \"function\""),
  bad(quote(grow_map(map)), "x", "not an object of class \"quillane_map\""),
  bad(quote(grow_map(array(1:24, c(2, 3, 4)))), "x", "not an object of class \"array\""),
  # A table of one factor has no columns to name.
  exactly(quote(grow_map(table(c(1, 1, 2, 3)))),
          paste("`x` is a one-dimensional table; give a matrix, a data frame or a vector:",
                "as.vector() gives its counts, as.data.frame() its cells and their counts.")),
  bad(quote(grow_map(array(1:4))), "x", "is a one-dimensional array; give a matrix"),
  exactly(quote(grow_map(matrix(letters[1:6], 3))),
          "`x` must be numeric; it is a character matrix."),
  bad(quote(grow_map(plain + 0i)), "x", "it is a complex matrix"),
  exactly(quote(grow_map(data.frame(a = 1:3, b = letters[1:3], c = factor(1:3)))),
          paste("`x` has non-numeric columns: b. Character strings are not taken; convert",
                "them with factor() to use them as categories.")),
  exactly(quote(grow_map(data.frame(a = 1:3, b = letters[1:3], d = letters[1:3]))),
          paste("`x` has non-numeric columns: b, d. Character strings are not taken; convert",
                "them with factor() to use them as categories.")),
  bad(quote(grow_map(transform(data, Sepal.Width = as.character(Sepal.Width)))), "x",
      "non-numeric columns: Sepal.Width"),
  bad(quote(grow_map(data.frame(day = Sys.Date() + 1:3, v = 1:3))), "x",
      "non-numeric columns: day"),
  bad(quote(grow_map(data.frame(v = 1:3, l = I(list(1, 2, 3))))), "x",
      "non-numeric columns: l"),
  bad(quote(grow_map(local({ f <- data.frame(v = 1:3); f$m <- matrix(1:6, 3); f }))), "x",
      "non-numeric columns: m"),
  # Missing cells train on the observed columns; infinite ones cannot.
  bad(quote(grow_map(with_cell(Inf))), "x", "infinite values in 1 row (row 7)"),
  bad(quote(grow_map(with_cell(-Inf))), "x", "infinite values in 1 row (row 7)"),
  bad(quote(grow_map(with_cell(Inf, data.frame(a = 1:9, b = 11:19)))), "x",
      "infinite values in 1 row (row 7)"),
  bad(quote(grow_map(c(1, NaN, Inf, -Inf, NA, 6))), "x", "infinite values in 2 rows (rows 3, 4)"),
  bad(quote(grow_map(transform(data, Sepal.Width = NA_real_))), "x",
      "columns without any observed value: Sepal.Width"),
  bad(quote(grow_map(rbind(c(1, NA, NA), c(NA, NA, 2), c(3, 4, 5)), max_missing = 0.5)), "x",
      "has 1 row with enough observed values to train on"),
  bad(quote(grow_map(cbind(a = rep(1, 5), b = c(2, 2, NA, 2, 2)))), "x",
      "no column whose values vary"),
  exactly(quote(grow_map(with_infinite)),
          "`x` has infinite values in 7 rows (rows 1, 2, 3, 4, 5, ...)."),
  bad(quote(grow_map(data[0, ])), "x", "at least two rows; it has 0"),
  bad(quote(grow_map(plain[0, ])), "x", "at least two rows; it has 0"),
  bad(quote(grow_map(numeric(0))), "x", "at least two rows; it has 0"),
  exactly(quote(grow_map(data[1, ])), "`x` must have at least two rows; it has 1."),
  bad(quote(grow_map(plain[1, , drop = FALSE])), "x", "at least two rows; it has 1"),
  bad(quote(grow_map(3)), "x", "at least two rows; it has 1"),
  exactly(quote(grow_map(data[, 0])), "`x` must have at least one column."),
  bad(quote(grow_map(plain[, 0])), "x", "at least one column"),
  bad(quote(grow_map(data.frame())), "x", "at least one column"),
  # Finite values whose squared distances overflow: the map came out with an
  # infinite quantization error, or the library found no nearest node.
  bad(quote(grow_map(plain * 1e200, scale = FALSE)), "x",
      "too large to measure distances on: the largest magnitude is 7.7e+200"),
  # Scaled, such columns train, whatever their range (test-extreme-data.R).
  bad(quote(grow_map(plain * 1e-200, scale = FALSE)), "x",
      "too close together to measure distances on: the widest range of a column is"))

response_cases <- list(
  exactly(quote(grow_map(data, y = 1:10)), "`y` has 10 rows but `x` has 60; they must match."),
  bad(quote(grow_map(data, y = 1:61)), "y", "has 61 rows but `x` has 60"),
  bad(quote(grow_map(data, y = plain[-1, ])), "y", "has 59 rows but `x` has 60"),
  bad(quote(grow_map(data, y = data.frame(r = 1))), "y", "has 1 row but `x` has 60"),
  bad(quote(grow_map(data, y = numeric(0))), "y", "has 0 rows but `x` has 60"),
  bad(quote(grow_map(data, y = data[, 0])), "y", "at least one column"),
  bad(quote(grow_map(data, y = matrix(0, 60, 0))), "y", "at least one column"),
  bad(quote(grow_map(data, y = replace(response, 5, NA))), "y",
      "missing values in 1 row (row 5); a response must be complete"),
  bad(quote(grow_map(data, y = replace(response, 5, NaN))), "y",
      "missing values in 1 row (row 5); a response must be complete"),
  bad(quote(grow_map(data, y = replace(factor(response), 5, NA))), "y",
      "missing values in 1 row (row 5); a response must be complete"),
  # NA as a level: no value is missing, but the class is.
  exactly(quote(grow_map(data, y = addNA(replace(factor(response), 1:3, NA)))),
          paste("`y` has NA as a level, the class of 3 rows: a missing class cannot train.",
                "Give these rows a class of their own",
                "(levels(y)[is.na(levels(y))] <- \"unknown\") or leave them out.")),
  bad(quote(grow_map(data, y = data.frame(kind = addNA(factor(rep(c("a", NA), 30)))))),
      "y", "column kind has NA as a level, the class of 30 rows"),
  bad(quote(grow_map(data, y = table(rep(1:2, 30)))), "y", "is a one-dimensional table"),
  bad(quote(grow_map(data, y = replace(response, 5, Inf))), "y",
      "missing or infinite values in 1 row (row 5)"),
  bad(quote(grow_map(data, y = replace(response, 5, -Inf))), "y",
      "missing or infinite values in 1 row (row 5)"),
  bad(quote(grow_map(data, y = with_cell(NA))), "y", "missing values in 1 row (row 7)"),
  exactly(quote(grow_map(data, y = c(NA, 1:59))),
          paste("`y` has missing values in 1 row (row 1); a response must be complete:",
                "leave those rows out of `x` and `y`.")),
  # Labels that are not a factor: a factor makes a class response.
  bad(quote(grow_map(data, y = NA)), "y", "holds logical values: a factor gives a class"),
  exactly(quote(grow_map(data, y = as.character(response))),
          paste("`y` holds character strings: a factor gives a class response (convert with",
                "factor()), numbers a numeric one.")),
  exactly(quote(grow_map(data, y = response > 1)),
          paste("`y` holds logical values: a factor gives a class response (convert with",
                "factor()), numbers a numeric one.")),
  bad(quote(grow_map(data, y = as.list(response))), "y", "not an object of class \"list\""),
  exactly(quote(grow_map(data, y = data.frame(s = as.character(iris$Species[1:60])))),
          paste("`y` has columns of character strings (s): a factor gives a class response",
                "(convert with factor()), numbers a numeric one.")),
  bad(quote(grow_map(data, y = data.frame(s = iris$Species[1:60], t = letters[1:60 %% 26 + 1]))),
      "y", "has columns of character strings (t): a factor gives a class response"),
  bad(quote(grow_map(data, y = matrix(as.character(response)))), "y",
      "holds character strings: a factor gives a class response"),
  bad(quote(grow_map(data, y = data.frame(flag = response > 1))), "y",
      "has columns of logical values (flag): a factor gives a class response"),
  # A response this large made the response weights infinite or NaN.
  bad(quote(grow_map(data, y = rep(c(1e308, -1e308), 30))), "y",
      "the largest magnitude is 1e+308"))

grow_parameter_cases <- c(
  parameter_cases("spread_factor", "must be a number above 0 and below 1", list(0, 1, 1.5)),
  parameter_cases("epochs", "must be a whole number at least 1 and at most 35791394",
                  list(0, 2.5, 1e9), null_allowed = TRUE),
  # Two rows allow many epochs; the progress matrix's size overflowed an
  # integer and R stopped with a warning and an unrelated error.
  list(exactly(quote(grow_map(two_rows, epochs = 5e8)),
               "`epochs` must be a whole number at least 1 and at most 429496729; got 5e+08.")),
  parameter_cases("learning_rate", "must be a number above 0 and at most 1", list(0, 1.5)),
  parameter_cases("rate_decay", "must be a number above 0 and at most 1", list(0, 1.5)),
  parameter_cases("radius", "must be a number at least 0", list(-1)),
  # A radius beyond the integer range trained silently without rings.
  list(exactly(quote(grow_map(data, radius = 1001)), "`radius` must be at most 1000; got 1001."),
       exactly(quote(grow_map(data, radius = 1e10)), "`radius` must be at most 1000; got 1e+10."),
       # Beyond what a map of the node limit can reach: rings past it are
       # always empty, and the paths to the nodes within cost time.
       exactly(quote(grow_map(data, radius = 12, max_nodes = 12)),
               paste("`radius` must be at most 11, the largest grid distance between two nodes",
                     "of a map of at most 12 nodes (`max_nodes`); got 12."))),
  parameter_cases("distribution_factor", "must be a number at least 0 and at most 1",
                  list(1.5, 2)),
  parameter_cases("max_nodes", "must be a whole number at least 4 and at most 1e+07",
                  list(0, 3, 50.5, 1e8), null_allowed = TRUE),
  parameter_cases("max_missing", "must be a number at least 0 and at most 1", list(1.5, 2)),
  # Node matrices beyond 2^31 values: the allocation alone could exhaust the
  # machine's memory before R or the library gave up.
  list(exactly(quote(grow_map(wide, max_nodes = 1e7)),
               "`max_nodes` must be a whole number at least 4 and at most 7158272; got 1e+07."),
       exactly(quote(grow_map(data, y = wide_response, max_nodes = 1e7)),
               "`max_nodes` must be a whole number at least 4 and at most 7158272; got 1e+07.")),
  choice_cases(list(quote(grow_map), quote(data)), "topology",
               "must be one of \"hexagonal\", \"rectangular\"",
               list("triangular", "", 1, TRUE, NA, NA_character_, character(0),
                    c("rectangular", "hexagonal"), NULL, factor("hexagonal"),
                    list("hexagonal")),
               c("\"triangular\"", "\"\"", "1", "TRUE", "NA", "NA",
                 "a character vector of length 0", "a character vector of length 2",
                 "NULL", "an object of class \"factor\"", "an object of class \"list\"")),
  flag_cases("scale"),
  flag_cases("verbose"),
  # Growing a map further.
  list(bad(quote(grow_map(data, init = 1)), "init", "must be a map trained by grow_map()"),
       bad(quote(grow_map(data, init = map, max_nodes = nrow(map$weights) - 1)), "max_nodes",
           "must be a whole number at least"),
       bad(quote(grow_map(data, init = map, topology = "rectangular")), "topology",
           "must be that of `init`"),
       bad(quote(grow_map(data, init = map, scale = FALSE)), "scale", "as for `init`"),
       bad(quote(grow_map(data[, 1:3], init = map)), "x", "missing: Petal.Width"),
       # Training data are not trimmed to the map's columns: a column too many
       # is more likely a mistake than an identifier.
       bad(quote(grow_map(cbind(data, extra = 1), init = map)), "x", "not in the map: extra"),
       bad(quote(grow_map(data, init = fit)), "y", "is needed: `init` is a supervised map"),
       bad(quote(grow_map(data, y = response, init = map)), "y", "must be NULL"),
       bad(quote(grow_map(data, y = data.frame(other = response), init = fit)), "y",
           "must have the response columns of `init`: width")))

newdata_cases <- function(fun) {
  call <- function(newdata) as.call(list(fun, quote(map), newdata = newdata))
  Filter(Negate(is.null), list(
    exactly(call(quote(data[, 1:3])),
            "`newdata` must have the columns the map was trained on; missing: Petal.Width."),
    bad(call(quote(table(c(1, 2, 2)))), "newdata", "is a one-dimensional table"),
    exactly(call(quote(stats::setNames(data, c("a", names(data)[-1])))),
            "`newdata` must have the columns the map was trained on; missing: Sepal.Length."),
    # A repeated column was silently ignored: the first of the two was used.
    bad(call(quote(cbind(data, Sepal.Length = 1))), "newdata", "repeated: Sepal.Length"),
    exactly(call(quote(unname(plain[, 1:3]))),
            "`newdata` has 3 columns but the map was trained on 4."),
    bad(call(quote(unname(cbind(plain, 1)))), "newdata",
        "has 5 columns but the map was trained on 4"),
    # A vector as long as a row is one row; any other length is refused.
    bad(call(quote(c(5.1, 3.5, 1.4))), "newdata",
        "is a vector of 3 values but the map was trained on 4 columns (Sepal.Length"),
    bad(call(quote(data[, 0])), "newdata", "missing: Sepal.Length, Sepal.Width"),
    bad(call(quote(matrix(0, 3, 0))), "newdata", "has 0 columns but the map was trained on 4"),
    # predict() gives no rows for no rows; the quality of no rows is not defined.
    if (identical(fun, quote(summary))) exactly(call(quote(data[0, ])), "`newdata` has no rows."),
    if (identical(fun, quote(summary))) bad(call(quote(plain[0, ])), "newdata", "has no rows"),
    bad(call(quote(with_cell(Inf))), "newdata", "infinite values in 1 row (row 7)"),
    bad(call(quote(with_cell(-Inf))), "newdata", "infinite values in 1 row (row 7)"),
    exactly(call(quote(with_infinite)),
            "`newdata` has infinite values in 7 rows (rows 1, 2, 3, 4, 5, ...)."),
    bad(call(quote(transform(data, Sepal.Width = as.character(Sepal.Width)))), "newdata",
        "non-numeric columns: Sepal.Width"),
    bad(call(quote(transform(data, Sepal.Width = factor(Sepal.Width)))), "newdata",
        "non-numeric columns: Sepal.Width"),
    exactly(call(quote(iris[, c(1:3, 5)])),
            "`newdata` must have the columns the map was trained on; missing: Petal.Width."),
    bad(call(quote(matrix(as.character(plain), 60))), "newdata", "it is a character matrix"),
    bad(call(quote(as.list(data))), "newdata", "not an object of class \"list\""),
    bad(call(NA), "newdata", "is a vector of 1 value but the map was trained on 4 columns"),
    # NULL, as from a misspelt column `data$Sepal.Lenght`, gave the training
    # rows' result as if newdata had been left out.
    bad(call(NULL), "newdata", "is NULL"),
    # Finite values whose distances overflow: predict() returned an arbitrary
    # node at distance Inf.
    bad(call(quote(plain * 1e200)), "newdata", "the largest magnitude after scaling is 8.9"),
    # A misspelt `newdata` went into `...` and gave the training data's result.
    bad(as.call(list(fun, quote(map), new_data = quote(data))), "new_data",
        "got unknown argument `new_data`; it takes only `object`, `newdata`"),
    bad(as.call(list(fun, quote(map), quote(data), quote(data))), "newdata",
        "got an extra unnamed argument; it takes only `object`, `newdata`")))
}

# Formulas and columns of the kinds that train, given wrongly.
kind_cases <- list(
  exactly(quote(grow_map(width ~ ., data)),
          "`formula` names a column that `data` does not have: width."),
  bad(quote(grow_map(~ Sepal.Length + area + volume, data)), "formula",
      "names columns that `data` does not have: area, volume"),
  bad(quote(grow_map(~ log(Sepal.Length), data)), "formula",
      "has the term log(Sepal.Length) on its right-hand side; give plain column names"),
  bad(quote(grow_map(~ Sepal.Length * Petal.Width, data)), "formula",
      "has the term Sepal.Length * Petal.Width on its right-hand side"),
  bad(quote(grow_map(sqrt(Petal.Width) ~ ., data)), "formula",
      "has the term sqrt(Petal.Width) on its left-hand side"),
  # The response named on both sides would be trained as data and predict
  # itself.
  exactly(quote(grow_map(Sepal.Length ~ Sepal.Length + Petal.Width, data)),
          paste("`formula` names Sepal.Length on both sides: a column is either the response",
                "(on the left) or data (on the right); remove it from the right-hand side.")),
  bad(quote(grow_map(cbind(Sepal.Width, Petal.Width) ~ Petal.Width + Sepal.Width, data)),
      "formula", "names Petal.Width, Sepal.Width on both sides"),
  bad(quote(grow_map(~ . - Sepal.Length - Sepal.Width - Petal.Length - Petal.Width, data)),
      "formula", "names no data column on its right-hand side"),
  bad(quote(grow_map(~ ., plain)), "data", "must be a data frame holding the columns"),
  bad(quote(grow_map(~ .)), "data", "must be a data frame holding the columns"),
  bad(quote(grow_map(~ ., data, y = response)), "y", "cannot be given with a formula"),
  exactly(quote(grow_map(transform(data, kind = factor(NA)))),
          "`x` has columns without any observed value: kind."),
  bad(quote(grow_map(data, spred_factor = 0.9)), "spred_factor",
      "grow_map() got unknown argument `spred_factor`; it takes only `x`, `y`, `spread_factor`"),
  bad(quote(grow_map(~ ., data, epoks = 3)), "epoks", "grow_map() got unknown argument `epoks`"),
  exactly(quote(predict(mixed_map, transform(mixed_data, kind = factor("medium")))),
          paste("`newdata` column kind has a level the map was not trained on: \"medium\";",
                "its levels are \"low\", \"high\".")),
  bad(quote(predict(mixed_map, transform(mixed_data, kind = as.numeric(kind)))), "newdata",
      "column kind must be a factor with the levels the map was trained on (low, high)"),
  bad(quote(predict(mixed_map, as.matrix(mixed_data[1:4]))), "newdata",
      "must be a data frame with the columns the map was trained on"),
  bad(quote(summary(mixed_map, mixed_data[-5])), "newdata", "missing: kind"),
  bad(quote(predict(mixed_map, transform(mixed_data, Sepal.Width = factor(Sepal.Width)))),
      "newdata", "non-numeric columns: Sepal.Width"))

plot_cases <- c(
  choice_cases(list(quote(plot), quote(map)), "type",
               paste("must be one of \"counts\", \"hits\", \"error\", \"component\",",
                     "\"response\", \"umatrix\", \"property\", \"mapping\", \"codes\",",
                     "\"clusters\", \"progress\""),
               list("hexbin", "", NA, 1, c("hits", "error"), character(0), NULL),
               c("\"hexbin\"", "\"\"", "NA", "1", "a character vector of length 2",
                 "a character vector of length 0", "NULL")),
  choice_cases(list(quote(plot), quote(map), type = "component"), "column",
               paste("must name one data column (Sepal.Length, Sepal.Width, Petal.Length,",
                     "Petal.Width) or give its number, 1 to 4"),
               list("Petal", "", 0, 5, -1, 1.5, NA, NA_character_, c(1, 2), TRUE, NULL, Inf,
                    factor("Petal.Width")),
               c("\"Petal\"", "\"\"", "0", "5", "-1", "1.5", "NA", "NA",
                 "a double vector of length 2", "TRUE", "NULL", "Inf",
                 "an object of class \"factor\"")),
  list(
    exactly(quote(plot(map, type = "response")),
            paste("`type` \"response\" needs a supervised map;",
                  "this one was trained without a response.")),
    bad(quote(plot(fit, type = "response", column = "Petal.Width")), "column",
        "must name one response column (width)"),
    bad(quote(plot(fit, type = "response", column = 2)), "column", "1 to 1; got 2."),
    exactly(quote(plot(map, palette = "viridian")),
            paste("`palette` must be a function that returns n colours, a vector of colours",
                  "or the name of a palette of hcl.colors(); got \"viridian\".")),
    bad(quote(plot(map, palette = 3)), "palette", "must be a function")))

bad_input_cases <- c(data_cases, response_cases, kind_cases, grow_parameter_cases,
                     newdata_cases(quote(predict)), newdata_cases(quote(summary)),
                     list(bad(quote(predict(fit, data[, -2])), "newdata", "missing: Sepal.Width"),
                          exactly(quote(summary(map, newdata = data[, -1])),
                                  paste("`newdata` must have the columns the map was trained",
                                        "on; missing: Sepal.Length.")),
                          exactly(quote(predict(unnamed, plain[, 1:2])),
                                  "`newdata` has 2 columns but the map was trained on 4."),
                          exactly(quote(predict(unnamed, data[, 1:2])),
                                  "`newdata` has 2 columns but the map was trained on 4.")),
                     plot_cases)

# What a rejected call must leave as it was: the caller's objects, the random
# stream and whether it has been started, the console sinks and the devices.
# The objects are deep copies: the library reads R's vectors in place (the
# data checks run in it), and a plain reference would change along with them.
caller_state <- function(scope) {
  seeded <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  objects <- Filter(Negate(is.function), mget(ls(scope), envir = scope))
  list(objects = unserialize(serialize(objects, NULL)), seeded = seeded,
       stream = if (seeded) get(".Random.seed", envir = globalenv()),
       sinks = sink.number(), devices = grDevices::dev.list(), warnings = character(0))
}

# Evaluates a case's call and returns its error message (NA when it raised
# none), checking that the call left the caller's state alone and gave no
# warning on the way.
rejection <- function(case, scope) {
  before <- caller_state(scope)
  warnings <- character(0)
  message <- withCallingHandlers(
    interface_error(eval(case$call, scope)),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  after <- caller_state(scope)
  after$warnings <- warnings
  expect_identical(after, before, label = paste("the state after", deparse1(case$call)))
  message
}

test_that("every kind of bad input stops with a message that names the argument", {
  set.seed(1)
  for (case in bad_input_cases) {
    message <- rejection(case, bad_input_scope)
    label <- deparse1(case$call)
    if (is.na(message)) {
      fail(paste(label, "raised no error"))
      next
    }
    if (!is.null(case$message)) {
      expect_identical(message, case$message, label = label)
      next
    }
    expect_match(message, paste0("`", case$arg, "`"), fixed = TRUE, label = label)
    expect_match(message, case$says, fixed = TRUE, label = label)
  }
})

test_that("a rejected call does not start R's random stream either", {
  saved <- get(".Random.seed", envir = globalenv())
  on.exit(assign(".Random.seed", saved, envir = globalenv()))
  for (case in bad_input_cases) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      rm(".Random.seed", envir = globalenv())
    }
    if (is.na(rejection(case, bad_input_scope))) fail(paste(deparse1(case$call), "raised no error"))
  }
})

test_that("columns reordered by name give the result of the original order", {
  map <- get("map", bad_input_scope)
  fit <- get("fit", bad_input_scope)
  reordered <- small_iris[, c(3, 1, 4, 2)]
  for (model in list(map, fit)) {
    for (pair in list(list(small_iris, reordered),
                      list(as.matrix(small_iris), as.matrix(reordered)))) {
      set.seed(21)
      expected <- predict(model, pair[[1]])
      set.seed(21)
      expect_identical(predict(model, pair[[2]]), expected)
      set.seed(21)
      expected <- summary(model, newdata = pair[[1]])
      set.seed(21)
      expect_identical(summary(model, newdata = pair[[2]]), expected)
    }
  }
})

test_that("edge input that is valid is taken: one new row, repeated or blank names", {
  map <- get("map", bad_input_scope)
  one <- predict(map, small_iris[5, ])
  expect_identical(dim(one), c(1L, 2L))
  expect_identical(rownames(one), "5")
  expect_identical(summary(map, newdata = small_iris[5, ])$rows, 1L)
  # Repeated and blank names are completed as in training, so the training
  # data find their columns again, in any order of the distinct names.
  odd <- small_iris
  names(odd) <- c("a", "a", "b", "")
  odd_map <- small_map(odd, epochs = 3)
  expect_identical(colnames(odd_map$weights), c("a", "a.1", "b", "V4"))
  set.seed(4)
  expected <- predict(odd_map, odd)
  set.seed(4)
  expect_identical(predict(odd_map, odd[, c(3, 1, 2, 4)]), expected)
  expect_identical(names(odd), c("a", "a", "b", ""))
})
