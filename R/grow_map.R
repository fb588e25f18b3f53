#' Train a self-organising map with a growing grid
#'
#' Trains a map whose hexagonal or rectangular node grid grows at its border
#' where error accumulates. Training starts from four nodes whose weights are
#' rows drawn from the data, or from a trained map (`init`). In the growing
#' phase a node whose accumulated error passes the growth threshold either
#' passes error on to its neighbours (when all its grid positions are taken)
#' or gets new nodes at its free grid positions (those that touch a second
#' node first, see `fill_bays`), and nodes that win no sample in an epoch are
#' removed at the map's fringe, where the grid stays connected without them
#' (see `prune`). A smoothing phase with a fixed node set and a falling radius
#' (held at `final_radius` at least) and learning rate follows; the switch
#' comes when the node count has not grown over four epochs, and after
#' \eqn{\lfloor epochs/2 \rfloor + 1}{floor(epochs/2) + 1} growing epochs at
#' the latest (21 of 40).
#'
#' With `y`, training is supervised: every node also carries response weights,
#' which move with the data weights towards the sample's response row. The
#' winning nodes are chosen on `x` and `y` together (see
#' `supervision_weight`; with 1, on `x` alone, and the grid grows exactly as
#' it does without `y`), and [predict.quillane_map()] gives the response of
#' a new row, from `x` alone, as the response weights of its 5 nearest nodes
#' weighted by inverse distance (its `neighbours`). A factor `y` (or a factor
#' column of a `y` data frame) is a class response: see the section on
#' classes.
#'
#' The original growth rules: three settings, `prune = "unwon"`,
#' `final_radius = 0` and `supervision_weight = 1`, train exactly the maps
#' of the rules the library was first built to, which its by-pointer entry
#' points still follow, to the last bit. The defaults depart from them
#' where measurement showed maps that keep the data's order better (see
#' `vignette("size-and-order")`); the help calls them the original growth
#' rules.
#'
#' Runs are reproducible: the starting rows and every random draw of the
#' library come from R's generator, so [set.seed()] fixes the whole run.
#'
#' With `threads` above 1, each thread owns a slice of the nodes: for every
#' sample the threads search their slices at once, agree on the winner
#' without waiting for a central thread, and each moves only its own nodes.
#' A thread takes part once the map gives it 1,000 nodes; smaller maps train
#' on fewer threads, down to one, since exchanging the answers at every
#' sample costs more than a smaller slice saves. The mapping of the
#' training rows and the quality measures at the end use all the threads.
#' The map, and the state of R's random generator after the call, are the
#' same, to the last bit, for every number of threads.
#'
#' @section Distances and errors: All distances are measured in the scaled
#'   data space (see `scale`) as the root mean squared difference per column
#'   between a row and a node, over the columns whose training values vary:
#'   a column whose values are all equal is left out of the distances in
#'   training, in [predict.quillane_map()] and in the quality measures, and
#'   every node's weight in it is that value. A node's error is the mean of
#'   this distance over the samples it won in the last epoch.
#'
#' @section Columns of every kind: Logical columns train as 0 and 1. An
#'   ordered factor trains by its codes (1 for its first level), scaled like
#'   a numeric column; pass it through `factor(x, ordered = FALSE)` to train
#'   it as unordered. An unordered factor becomes one indicator column per
#'   level (named after the column and the level, as `Species.setosa`): 1
#'   for the rows of that level, 0 for the others, and missing in all of them
#'   for a missing cell.
#'
#'   The indicator columns of a factor share the weight of one column. With
#'   `scale`, each indicator column is centred on its mean (the level's share
#'   of the rows) and all of them are divided by the square root of the sum of
#'   their variances, so that the block's variance is 1, as a scaled numeric
#'   column's is; without `scale` they are divided by \eqn{\sqrt{2}}{sqrt(2)}, so
#'   that two rows of different levels differ by 1 in their sum of squares, as
#'   in a 0/1 column. Either way, a factor of two levels weighs exactly what
#'   its 0/1 indicator column would as a numeric column, and a factor of
#'   nineteen levels weighs no more. Since distances are means per data column
#'   and a factor has a data column per level, every column (numeric ones too)
#'   is further divided by \eqn{\sqrt{k/K}}{sqrt(k/K)}, for \eqn{k} columns as
#'   given and \eqn{K} data columns that vary. For complete rows, distances,
#'   node errors and so the growth threshold are then exactly the root mean
#'   squared difference per column as given, and a map grows on a data frame
#'   with factors as it would on numeric columns. For a row with missing cells
#'   the mean runs over its observed data cells with the same weights, so a
#'   missing factor counts as its number of levels there. The centres and
#'   scales are kept in `scaling` and applied to new data.
#'
#'   The map keeps what it did with each column (`column_kinds`):
#'   [as.data.frame()][as.data.frame.quillane_map()], [summary()][summary.quillane_map()]
#'   and `plot(map, type = "component")` show a factor column as its level
#'   per node (the level whose indicator weight is largest, the first on equal
#'   weights; for an ordered factor the level nearest to the node's code), and
#'   [predict()][predict.quillane_map()] takes new data with the same factor,
#'   whose values are matched to the training levels by name (in any level
#'   order, or as character strings); a level the map was not trained on is an
#'   error that names it. `max_missing` counts a missing factor cell once.
#'
#' @section A formula: `grow_map(formula, data, ...)` trains on the columns of
#'   `data` that the formula names: `~ .` all of them, `~ a + b` those two,
#'   unsupervised; `Species ~ .` supervised, with `Species` as the response and
#'   the other columns as the data, exactly as
#'   `grow_map(data[columns], y = data["Species"], ...)` would. The map keeps
#'   the names of its columns and response (not the formula itself, which a
#'   map read from a file could turn into code), so that
#'   [predict()][predict.quillane_map()] and [summary()][summary.quillane_map()]
#'   take a data frame that still holds the response column, as
#'   [predict.lm()][stats::predict.lm()] does. Terms must be plain column names:
#'   transform columns in `data` itself.
#'
#' @section Map size: During a growing epoch each node adds up the distances
#'   of the samples it wins, and grows the map once the sum passes the growth
#'   threshold \eqn{-c \ln(SF)}{-c ln(SF)} with \eqn{c = 4} and \eqn{SF} the
#'   `spread_factor`: 2.77 at the default of 0.5. The distance is a mean per
#'   column, so the threshold does not depend on the number of columns, and
#'   repeating columns leaves the map as it is. At the default the maps have
#'   some 44 nodes on `iris`, 93 on kohonen's `wines`, 221 on `quakes` and 278
#'   on kohonen's `yeast`. Since the error sums run over the samples of an
#'   epoch, the map grows with the number of rows: about one node for every two
#'   to six rows up to a thousand rows, then more slowly, levelling off once
#'   the rows cover the data: the node count then depends on how the data
#'   spread more than on how many rows there are (ten clusters in 20 columns at
#'   `spread_factor = 0.4` give some 1,600 nodes for 1e5 rows; `bash
#'   scripts/benchmark.sh grow` prints the count). A smaller spread factor
#'   gives a smaller map; `max_nodes` caps it.
#'
#' @section Ordered maps: A map is worth its grid when rows near each other
#'   in the data land on nodes near each other on the grid. `Rscript
#'   bench/ordered_maps.R ordered` measures that on 17 data sets from R, MASS,
#'   kohonen and mlbench (6 under 200 rows, 4 with at most 4 columns), each map
#'   beside kohonen's `som()` at the same node count. At the defaults (border
#'   pruning, bays filled first, 30,000 samples for small data) the grid has
#'   one piece on every set; 3% of its nodes have at most two grid neighbours
#'   (kohonen's: 2%; 33% under the earlier connected pruning); the grid steps
#'   from a row's node to the nodes of its 5 nearest rows are within 1.2 times
#'   kohonen's on 16 of 17 sets (median 1.04 times, against 1.88 before), the
#'   grid diameter 0.98 times kohonen's, and the topographic error at most
#'   kohonen's on 15 sets (median 0.67 times). The longer runs on small data
#'   lower the quantization error from 1.14 to 1.09 times kohonen's (median).
#'   Goals missed: continuity at k = 5 reaches kohonen's on 5 sets of 17; the
#'   quantization error is within 1.05 times kohonen's on 2 sets, and within
#'   1.10 times on 4 of the 11 sets under 500 rows or with 5 columns or fewer.
#'   Settings that lower it raise something else: `final_radius = 1.9` gives
#'   1.06 times kohonen's with the topographic error at most kohonen's on 14
#'   sets; `smoothing_radius = 4, final_radius = 0` gives 0.92 times with a
#'   topographic error of 1.7 times kohonen's; `rate_decay = 0.9` gives 1.03
#'   times but far larger maps on large data. With `y`, held-out class accuracy
#'   from [predict.quillane_map()] is level with 5-nearest neighbours (median
#'   difference 0.000 over the 12 class sets in this run) and at least
#'   `xyf()`'s on 8 of 17 sets; the RMSE of a numeric response is 1.004 times
#'   5-NN's (median of 5 sets).
#'
#'   `nodes = N` asks for a size instead. The growth threshold is then set
#'   low (spread factor 0.95), so that every node grows early, and the node
#'   limit stops growth: it is set to the \eqn{C}{C} that keeps
#'   \eqn{C (1 - e^{-n/C}) = N}{C (1 - exp(-n/C)) = N} nodes after the
#'   nodes that win none of an epoch's \eqn{n}{n} draws are pruned. A map
#'   more than 5% off `N` is grown again from the same random state, up to
#'   three times, with the limit moved by what the runs before kept (or,
#'   for a map that fell short without reaching the limit, with the
#'   threshold lowered to that of spread factor 0.99), and the map nearest
#'   `N` is kept; the random stream goes on after that run, so the map is
#'   the one that `spread_factor` and `max_nodes` as in its `parameters`
#'   give from the same seed. Maps take two runs on average. On kohonen's
#'   `wines`, `iris`, `mtcars`, `airquality` and `quakes`, for `N` from 10
#'   to 150 (at most the rows) and seeds 1 to 5, 107 of 110 maps came out
#'   within 10% of `N`. Against maps of the same size that the default
#'   rules grow with a spread factor found for that size, the quantization
#'   error was at most 6% higher and the topographic error lower in 10 of
#'   the 22 cases of data set and size, the same in 4 (medians over the
#'   seeds); the default rules cannot grow some small sizes at all (no
#'   spread factor gives fewer than about 60 nodes on `quakes`).
#'   `Rscript bench/map_size.R` prints the table.
#'
#' @section Missing values: `x` may have missing (`NA` or `NaN`) cells. A
#'   row with \eqn{k} observed cells is compared with the nodes on those
#'   \eqn{k} columns: its distance is the root mean squared difference over
#'   them, and training moves only those columns of the nodes. Rows with
#'   more than `max_missing` of their cells missing, and rows with nothing
#'   observed, are left out of training with a warning that says how many
#'   and names every class of `y` and every level of a factor column of `x`
#'   that loses all or most (more than half) of its rows with them; they
#'   are still mapped in `mapping`, where a row with nothing observed
#'   has node `NA`. The scaling uses the observed values. The response
#'   cannot have missing values.
#'
#' @section Classes: For a factor `y`, or each factor column of a `y` data
#'   frame (which may mix numeric and factor columns), training uses one
#'   response column per level, named after the column and the level (as
#'   `Species.setosa`), which holds 1 for the rows of that level and 0 for the
#'   others. A node's response weights in these columns are its scores for
#'   the classes; [predict.quillane_map()] gives the class with the highest
#'   score (the first level on equal scores) as a factor with the training
#'   levels, along with the scores. [summary.quillane_map()] shows the
#'   training accuracy and the confusion table, and
#'   `plot(map, type = "response")` colours each node by its class.
#'
#' @section Growing a trained map: `grow_map(x, init = map)` trains on `x`
#'   starting from `map`: its nodes, grid positions, weights, response
#'   weights, scaling and columns, with every setting not given taken from
#'   `map` (`topology` and `scale` cannot change). It runs a growing phase and
#'   then smoothing as for a new map. Nodes that win nothing in a growing
#'   epoch are removed as always (see `prune`), so `x` must hold every row the map should
#'   keep representing: typically the old rows together with the new ones.
#'   A warning says so when the rows of `x` are nearest to fewer than half
#'   of the nodes that `init`'s own training rows are nearest to. Rows
#'   unlike the old ones grow new nodes at the map's border; the old nodes
#'   keep their grid positions. A class response is matched to the classes
#'   of `init` by name: its levels may come in another order, and levels
#'   that no row has may be missing. A column that was constant in the
#'   training of `map` stays out of the distances, every node keeping its
#'   value there; new values in it give a warning (train a new map to use
#'   them).
#'
#' @section Tiny data: A map needs rows to grow on. With a handful of rows
#'   (two to five, say) the nodes without samples are pruned until a single
#'   node is left; the map then has no topographic error (it is `NA`), and
#'   `grow_map()` warns that it collapsed.
#'
#' @section Batch training: With `method = "batch"`, every epoch takes
#'   every training row once (no row is drawn) and works in three steps. First
#'   each row's winning node is found against the weights the epoch starts
#'   with, by the search and tie rule of `predict()` (ties drawn from R's
#'   stream in row order). Then every node moves to the mean of the rows won by
#'   the nodes within the epoch's rings of it, each node's rows weighted by the
#'   ring factor of online training: 1 for the node itself and
#'   (floor(r) - k + 1)/(r + 1) for the nodes k rings away, with the radius r
#'   of online training (`radius` while growing, then falling to
#'   `final_radius`); a node with no row in reach keeps its weights. Last, the
#'   epoch closes as an online one (progress row, pruning by `prune`, the
#'   switch to smoothing) and, in a growing epoch, every node whose error over
#'   the epoch (the sum of its rows' distances) passes the growth threshold, in
#'   node order, passes error on or grows new nodes with the rules and new
#'   weights of online growth; the new nodes take rows from the next epoch on.
#'   `learning_rate` and `rate_decay` are not used. The sums of the rows are
#'   kept as 128-bit integers, each value rounded once to a grid fixed by its
#'   column's range (a 2^-50 part of it), so that they do not depend on the
#'   order of the rows; the columns are scaled by the same kind of sums. So
#'   the map is the same, to the last bit, for every number of threads, and
#'   for rows read by workers (below). Batch training takes complete rows and
#'   no response. On the ordered-maps benchmark data and two mlbench sets
#'   (`Rscript bench/batch_quality.R`, 5 seeds), 40 batch epochs against the
#'   online defaults gave maps with 15% more nodes, 3.5% lower quantization
#'   error, 36% lower topographic error (below kohonen's on every set), the
#'   same trustworthiness and held-out accuracy (0.003 lower), in 0.69 of the
#'   time on one thread, and within 5% of online on every measure of every set;
#'   20 epochs were faster still but grew too few nodes on the largest
#'   set. Since a node grows at most one ring of new nodes per epoch, batch
#'   maps grow more slowly on large data: 1,385 nodes against 2,204 on 1e5
#'   rows x 20 columns at `spread_factor = 0.4`, with 3% more quantization
#'   error and less topographic error. Handing a growing node's surplus error
#'   to its new nodes, so that one epoch could grow several rings, gave 15-20%
#'   more nodes and a higher topographic error on the benchmark, and is not
#'   done. Mini-batches (online epochs whose winners are found k samples at
#'   a time against the weights at the batch's start) were measured beside
#'   the full batch and are not offered: their maps were no better ordered
#'   than online ones, and they were no faster (see the vignette on speed).
#'
#'   Rows that the workers read: `grow_map(sources = files, reader = readRDS)`
#'   (without `x`) trains in batch epochs on rows that the workers of the
#'   current future plan read themselves, as `predict(sources =)` maps them:
#'   `reader(sources[[i]])` returns a data frame or matrix of numbers with the
#'   same columns for every source. The workers return their row counts and
#'   column ranges, the sums of the column scaling, the starting rows and, in
#'   every epoch, only the per-node sums of their rows (nodes x columns) and
#'   the records of their rows that tie; this session merges them in source
#'   order and makes the draws. The map, and R's stream afterwards, are those
#'   of `method = "batch"` on all the rows in memory, for any plan and number
#'   of workers (`plan(multisession)`, `plan(cluster)` on other machines,
#'   future.batchtools' schedulers), and the session holds no row. A worker
#'   process keeps the rows it read from one epoch to the next, so each source
#'   is read once a call (on a plan that starts a process per future, once an
#'   epoch); `keep_rows = FALSE` reads every source again each epoch, for
#'   rows that do not fit in the workers' memory. On socket workers (`plan(multisession)`, `plan(cluster)`) run
#'   `options(socketOptions = "no-delay")` before setting the plan: R's
#'   sockets otherwise hold each message of a few kilobytes to a worker some
#'   40 ms, several times an epoch (at 4 local workers, half the time). The
#'   training rows are then mapped as `predict(sources =)` maps them (the
#'   map's `mapping`, whose size grows with the rows); the map's topographic
#'   error and explained variance are `NA`. A source that fails to read ends
#'   the call with its message; R's stream is then where the draws of the
#'   finished epochs left it. The arguments are those of the batch mode, less
#'   `x`, `y`, `init`, `max_missing`, `learning_rate`, `rate_decay`,
#'   `supervision_weight`.
#'
#' @section Ties: A sample's winning node is found by scanning the nodes in
#'   order while keeping a reference distance. A node more than 0.01\% nearer
#'   than the reference takes over outright; nodes whose distances lie within
#'   0.01\% of each other tie, and ties are broken by draws from R's random
#'   stream: the later of two tied nodes takes over, the \eqn{k}-th tie since
#'   the last strict improvement takes over with probability \eqn{1/k}, and
#'   the band follows the last tied node (each tied node, whether it takes
#'   over or not, moves the reference to its own distance). Exactly equal
#'   distances are common with repeated rows or symmetric data.
#'   [predict.quillane_map()] breaks ties in the same way, so [set.seed()]
#'   makes its results reproducible as well.
#'
#' @param x Training data: a numeric or logical matrix, a data frame of
#'   numeric, logical, factor and ordered factor columns (see the section on
#'   columns of every kind), or a numeric, logical or factor vector (one
#'   column), with at least two rows that have
#'   enough observed values (see `max_missing`). Missing values are allowed
#'   (see the section on them); infinite ones are not, nor values above
#'   1e100 in magnitude once scaled (see `scale`), so that distances cannot
#'   overflow. At least one column must vary. Column names, where given,
#'   are how [predict.quillane_map()] finds the columns in new data; repeated
#'   names are made unique with [make.unique()]. Columns with a class are
#'   read by value through [as.double()]: a bit64 `integer64` column gives its
#'   integers (rounded, with a warning, beyond \eqn{2^{53}}{2^53}). Dates and
#'   times are refused (convert them with [as.numeric()] if their numeric
#'   value is meant), and so are character columns (convert them with
#'   [factor()] to use them as categories) and a `"dist"` object: give
#'   the data themselves. With `init`, `x` has the columns of that map.
#' @param ... For the generic, the arguments of the method; for the formula
#'   method, the arguments of the default method other than `x` and `y`. The
#'   default method takes nothing here: any argument given is an error that
#'   names it, so that a misspelt argument is not ignored.
#' @param y Optional response for supervised training, with one row per row
#'   of `x`: a numeric vector, matrix or data frame, a factor (a class
#'   response), or a data frame of numeric and factor columns; without
#'   missing or infinite values and none above 1e100 in magnitude. Character
#'   strings and logical values are refused: a factor gives a class response,
#'   numbers a numeric one. `NULL`
#'   (the default) trains without a response. With `init`, `y` has the
#'   response columns (and levels) of that map. A vector `y` is named from
#'   the call, as a model formula names its response: `y = species`,
#'   `y = iris$Species` or `y = iris$Species[rows]` give a response named
#'   `species` or `Species` in predictions, plots and summaries; another
#'   expression, or a name that a column of `x` has, gives `y`.
#' @param spread_factor Controls how far the map grows, strictly between 0 and
#'   1: larger values give more nodes; `nodes` asks for a size instead. A
#'   node grows the map once its
#'   accumulated error passes the growth threshold
#'   \eqn{-4 \ln(SF)}{-4 ln(SF)}, whatever the number of columns (see the
#'   section on map size).
#' @param topology `"hexagonal"` (six neighbours per node) or `"rectangular"`
#'   (four neighbours per node).
#' @param epochs Number of passes over the data; each epoch draws as many rows,
#'   at random with replacement, as the data have. `NULL` (the default) gives 40
#'   epochs, or as many as some 30,000 samples need on fewer than 750 training
#'   rows (200 for 150 rows): small data then train longer, for a run that stays
#'   short (see the section on ordered maps). The growing phase takes at most the
#'   first \eqn{\lfloor epochs/2 \rfloor + 1}{floor(epochs/2) + 1} epochs (21 of
#'   40). A whole number from 1 on; the samples of the whole run, `epochs` times
#'   the rows, must number less than \eqn{2^{31}}{2^31}.
#' @param learning_rate Learning rate at the start of each growing epoch and
#'   after each growth, above 0 and at most 1. The smoothing phase uses its
#'   own rate, falling from 0.05 to 0.01.
#' @param rate_decay Factor, above 0 and at most 1, by which the growing-phase
#'   learning rate falls from sample to sample, together with the factor \eqn{1 -
#'   3.8/n} for a map of \eqn{n} nodes. That factor is negative for three nodes
#'   or fewer, which is why a map starts with four. Measured on the ordered-maps
#'   benchmark and not the default: 0.9 keeps the rate up between growths and
#'   brings the quantization error from 1.09 to 1.03 times kohonen's (median;
#'   within 1.05 times on 10 of 17 sets rather than 2) and held-out class
#'   accuracy to at least `xyf()`'s on 11 sets rather than 8, but the maps grow
#'   much larger on large data: 7,584 nodes against 1,616 on the 1e5 rows of
#'   `bench/peer_grow.R` at its `spread_factor = 0.4`.
#' @param radius Neighbourhood radius, in grid steps, of the growing phase;
#'   in the smoothing phase it falls linearly over the run. The nodes \eqn{k}
#'   rings away from the winner move by the factor
#'   \eqn{(\lfloor r \rfloor - k + 1)/(r + 1)}{(floor(r) - k + 1)/(r + 1)} of
#'   the winner's step, once for every path to them through the rings (a node
#'   touching two nodes of the ring inside it moves twice), so from a radius
#'   of about 5 on, the outer nodes move further per sample than the winner.
#'   Keep it at 3 or less; it can be from 0 to 1000, and at most the node
#'   limit less one (the largest grid distance between two nodes). A whole
#'   number lets a
#'   surrounded node pass its error on to its neighbours; with a fractional
#'   radius a node over the threshold always tries to grow.
#' @param distribution_factor Error distribution factor, from 0 to 1: when a
#'   surrounded node passes its error on, its neighbours' errors are
#'   multiplied by `1 + distribution_factor` (and its own is halved).
#' @param max_nodes Node limit. Growth adds new nodes, in the order of the
#'   grid directions, only while the map has fewer nodes than the limit;
#'   training goes on as before otherwise, and [summary.quillane_map()] says
#'   whether and in which epoch the map reached it. `NULL` (the default) sets
#'   a limit that growth cannot reach: one node per data row and six more
#'   per row and growing epoch (each sample adds at most six, and border
#'   pruning keeps unwon nodes inside the map), but at most 50000 and within
#'   the bound below for very wide data.
#'   A number is a whole number from the starting node count (4, or that of
#'   `init`) to 1e7, and small enough that the widest node matrix (one row
#'   per node and six spare ones, one column per data or response column)
#'   holds fewer than \eqn{2^{31}}{2^31} values.
#' @param scale Centre each column on its mean and divide it by its standard
#'   deviation before training (constant columns are only centred), both
#'   taken over the observed values of the rows that train. The centre and
#'   scale are kept and applied to new data. The response is never scaled.
#' @param max_missing Share of a row's cells, from 0 to 1, that may be missing
#'   for the row to train; rows with more missing are left out of training with a
#'   warning. The default 1 trains every row with an observed value in the
#'   columns that vary. It is chosen by measurement (`Rscript
#'   bench/ordered_maps.R missing`): on mlbench's `Soybean`, the rows with most
#'   cells missing are all the rows of three classes and most of a fourth, and
#'   held-out accuracy is 0.888 at 1 against 0.821 at 0.5, as the distances over
#'   the observed cells place those rows well; on four other sets with missing
#'   cells (`HouseVotes84`, `PimaIndiansDiabetes2`, `BreastCancer`, `airquality`)
#'   1 does as well as 0.5. A smaller share keeps sparse rows from pulling the
#'   nodes.
#' @param init A map trained by `grow_map()` to grow further on `x`, or `NULL`
#'   (the default) for a new map; see the section on growing a trained map. It
#'   is checked as every method checks a map, before any of it is used.
#' @param verbose Report the progress of training as messages (on standard
#'   error; [suppressMessages()] silences them). On a terminal or in the
#'   RStudio console one line, rewritten after each epoch, gives the epoch,
#'   the phase, the node count, the epoch's root mean squared distance per
#'   column, the time taken and an estimate of the time left; elsewhere (a
#'   file, a log, a knitted document) a line at each quarter of a run that
#'   has taken a second since the line before, and one line at the end. In a
#'   growing epoch the line gives two node counts, "22 nodes grown, 8 kept":
#'   the epoch's largest, which the `progress` data frame and
#'   `plot(map, type = "progress")` show, and what is left after the nodes
#'   that won no sample are removed. The default is the option
#'   `quillane.verbose` when set (`options(quillane.verbose = FALSE)` turns
#'   the messages off for the session), else `TRUE` in interactive sessions
#'   only. Whatever `verbose`, when the progressr package is installed every
#'   epoch is also signalled through it, so that `progressr::with_progress()`
#'   or `progressr::handlers(global = TRUE)` show the run's progress, relayed
#'   from `future` workers too; with `verbose = FALSE` only progressr's
#'   handler reports it.
#' @param threads Number of threads for training and for mapping the
#'   training rows at its end: a whole number from 1 to 1024. The default is
#'   the option `quillane.threads` when set, otherwise half the cores that
#'   this session may use, as [parallelly::availableCores()] counts them (at
#'   least one). The result is the same, to the last bit, for
#'   every number of threads. Training uses the threads only for large
#'   maps, where that pays (see Details); the mapping at the end always
#'   uses them.
#' @param prune Which of the nodes that won no sample of a growing epoch its
#'   close removes. `"border"` (the default) removes such a node only where at
#'   most half of its grid positions are taken and its piece of the grid stays
#'   connected without it, pass after pass until none can go: the fringe is
#'   trimmed to the data while the interior keeps its nodes, so the grid does not
#'   thin into chains, and it never falls apart into islands (neighbourhoods, the
#'   U-matrix, [grid_distances()] and `cluster_nodes(connected = TRUE)` reach
#'   across the whole map). `"connected"` removes every such node whose removal
#'   keeps its piece connected; `"unwon"` removes every node without hits, as the original
#'   growth rules do, which leaves maps in several pieces (a median of 5 on
#'   the benchmark's data). On the ordered-maps benchmark (`Rscript
#'   bench/ordered_maps.R ordered`: 17 data sets, each beside kohonen's `som()`
#'   at the same node count), `"border"` alone takes the share of nodes with at
#'   most two grid neighbours from 33% under `"connected"` to 5% (kohonen's
#'   grids: 2%) and the grid steps from a row's node to the nodes of its 5
#'   nearest rows from 1.88 to 1.13 times kohonen's (medians), for a quantization
#'   error of 1.12 rather than 1.07 times kohonen's. It keeps some nodes that
#'   hold no row, and maps are larger at a given spread factor (see the section
#'   on map size).
#' @param final_radius Least neighbourhood radius of the smoothing phase, from
#'   0 to 1000: the falling radius is held at this value once it reaches it.
#'   With the default 1 every smoothing sample moves the winner's grid
#'   neighbours with it to the last epoch, which keeps neighbouring nodes
#'   alike: the topographic error comes close to kohonen's at the same node
#'   count, and the quantization error rises by about 15% over smoothing
#'   that ends moving the winner alone. 0 gives the original growth rules' schedule,
#'   whose radius falls below 1 for the last part of the run.
#' @param nodes The number of nodes to ask for, a whole number from the
#'   starting node count (4, or that of `init`) to the number of rows that
#'   train: the map comes out within about 10% of it (see the section on map
#'   size), whatever the rows and columns. `NULL` (the default) lets the
#'   map size itself by `spread_factor`. Give `nodes` without
#'   `spread_factor` and `max_nodes`, which it sets itself.
#' @param supervision_weight With `y`, the weight \eqn{w}{w}, from 0 to 1, of
#'   the data against the response in choosing each sample's winning node:
#'   the node with the least
#'   \eqn{w d_x / E[d_x] + (1 - w) d_y / E[d_y]}{w d_x / E[d_x] + (1 - w) d_y / E[d_y]}
#'   wins, where \eqn{d_x}{d_x} and \eqn{d_y}{d_y} are the squared distances of
#'   its data and response weights to the sample's rows and each
#'   \eqn{E}{E} is the expected squared distance between two training rows
#'   (twice the sum of the column variances: of the data on the training
#'   scale, of the response as given, one 0/1 column per class), with the
#'   tie rule of every search. So the response shapes the map, as in
#'   kohonen's `xyf()` (held-out figures in the section on ordered maps).
#'   Node errors, growth and the quality
#'   measures keep using the data distance alone, and
#'   [predict.quillane_map()] maps new rows on `x` alone. A row with missing
#'   cells compares its observed columns and divides by their own expected
#'   distance. 1 chooses on `x` alone, as the original growth rules do; the grid then
#'   grows exactly as it does without `y`. Below 1 the response columns join
#'   the distances, which costs time: 2.2 s against 1.7 s for 20,000 rows of
#'   5 columns with a 10-class response. Not used without `y`.
#' @param fill_bays When a node grows, put its new nodes only at its free grid
#'   positions that touch a second node (bays), where there are any; else at
#'   every free position, as the original growth rules do (`FALSE`). With border pruning it
#'   brings the grid steps from a row's node to the nodes of its 5 nearest rows
#'   to 1.06 times kohonen's and the grid diameter to 0.98 times kohonen's
#'   (medians on the ordered-maps benchmark; 1.13 and 1.15 times without it), for
#'   a quantization error of 1.14 rather than 1.12 times kohonen's; alone, with
#'   connected pruning, the grid steps are 1.66 times kohonen's.
#' @param smoothing_radius Radius at the start of the smoothing schedule, from
#'   which it falls linearly over the run (held at `final_radius` at least);
#'   `NULL` (the default) starts from `radius`, as the original growth rules do. Measured on
#'   the ordered-maps benchmark and not the default: 6, on the earlier defaults
#'   (connected pruning, 40 epochs), brings the topographic error to at most
#'   kohonen's on 15 of 17 sets (12 without) for a quantization error within 1.05
#'   times kohonen's on 4 sets (8 without); 4 with `final_radius = 0` at the
#'   defaults brings the quantization error within 1.05 times kohonen's on all 17
#'   sets, and the topographic error to 1.7 times kohonen's.
#' @param method `"online"` (the default) trains sample by sample, drawing
#'   `epochs` times as many rows as the data have; `"batch"` trains in batch
#'   epochs of all the rows at once, with the same bits for every number of
#'   threads and for rows read by workers (see the section on batch training).
#'
#' @return An object of class `"quillane_map"`, a list with
#' \describe{
#'   \item{`weights`}{node weights on the data's own scale, one row per node,
#'     one column per data column (a factor's indicator columns in its
#'     place, holding each node's share of the level);}
#'   \item{`scaled_weights`}{the same on the scale that training used;}
#'   \item{`response_weights`}{for a supervised map, the response weights
#'     of every node on the response's own scale, one column per numeric
#'     response column and per class, else `NULL`;}
#'   \item{`response_columns`}{for a supervised map, the response columns as
#'     given, each a list with its `name`, its `levels` (`NULL` for a numeric
#'     column) and the names of its `columns` in `response_weights`;}
#'   \item{`grid`}{grid coordinates of the nodes (columns `x`, `y`); grid
#'     neighbours are one step apart along a row, and on the hexagonal grid
#'     half a step aside and 0.75 up or down;}
#'   \item{`hits`}{samples won by each node in the last epoch;}
#'   \item{`node_error`}{mean error of each node over the samples it won in
#'     the last epoch (0 for a node without hits);}
#'   \item{`progress`}{a data frame with one row per epoch: `epoch`, `phase`
#'     (1 growing, 2 smoothing), `error` (the square root of the sum over the
#'     epoch's samples of the squared distance per column, divided by the
#'     number of rows), `nodes` (node count at the end of the epoch, before
#'     nodes without hits are removed, the largest of the epoch),
#'     `growth_events` (samples that grew the map) and `rms_distance` (the
#'     root mean square of the samples' distances, `error` times the square
#'     root of the number of rows);}
#'   \item{`smoothing_from`}{first epoch of the smoothing phase, `NA` if
#'     there was none;}
#'   \item{`node_limit_reached`}{first epoch in which the map had as many
#'     nodes as its limit, `NA` if none;}
#'   \item{`mapping`}{a data frame with the nearest node and its distance for
#'     every row of `x` (`NA` for a row with nothing observed);}
#'   \item{`quality`}{quantization and topographic error on the rows that
#'     trained (see [summary.quillane_map()]);}
#'   \item{`class_fit`}{for each class column of the response, its training
#'     `accuracy` and `confusion` table;}
#'   \item{`scaling`}{the `center` and `scale` applied to the data, or `NULL`
#'     (a map with factor columns always has one: see the section on columns
#'     of every kind);}
#'   \item{`data_names`}{the names of the data columns that training used:
#'     the columns as given, each factor's indicator columns in place of it;}
#'   \item{`column_kinds`}{for data with factor or ordered columns, one entry
#'     per column as given: its `name`, its `kind` (`"numeric"`, `"ordered"`
#'     or `"factor"`), its `levels` and the names of its data columns
#'     (`columns`); `NULL` when every column is numeric or logical;}
#'   \item{`formula`}{for a map grown from a formula, its `text` and the names
#'     of its data `columns` and `response` columns, else `NULL`;}
#'   \item{`distance_columns`}{the columns the distances use;}
#'   \item{`n_rows`, `rows_left_out`}{the number of rows that trained and the
#'     row numbers of those left out for missing values;}
#'   \item{`grown_from`}{with `init`, the node count of that map, else
#'     `NULL`;}
#'   \item{`topology`, `parameters`, `call`}{the grid type, the parameters
#'     used (with the growth threshold, the node limit as `capacity` and
#'     `scale`) and
#'     the call, in which values passed as such rather than by name (as
#'     [do.call()] passes them) are replaced by a short description like
#'     `<150 x 4 matrix>`, so that the map holds no copy of the data. No
#'     function of Quillane evaluates the call; [update()][stats::update] runs
#'     it again, with any changes given, at the user's request: look at the
#'     call of a map from someone else before updating it;}
#'   \item{`format_version`}{the layout version of the object. Every function
#'     that takes a map checks it before using it and refuses one whose fields
#'     do not fit together or whose layout this version of Quillane does not
#'     know, and one that holds code anywhere (a call outside `call`, a name, a
#'     function, an environment): nothing in a map, say one read with
#'     [readRDS()] from someone else's file, is ever evaluated.}
#' }
#'
#' @seealso [predict.quillane_map()], [summary.quillane_map()],
#'   [plot.quillane_map()]
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], epochs = 20)
#' map
#' summary(map)
#' head(predict(map, iris[, 1:4]))
#'
#' # Supervised: petal width from the other three measurements.
#' set.seed(1)
#' fit <- grow_map(iris[, 1:3], y = iris$Petal.Width, epochs = 20)
#' head(predict(fit, iris[, 1:3]))
#'
#' # Classes: a factor response, held-out rows classified.
#' set.seed(1)
#' train <- sample(nrow(iris), 100)
#' classes <- grow_map(iris[train, 1:4], y = iris$Species[train], epochs = 20)
#' summary(classes)
#' predicted <- predict(classes, iris[-train, 1:4])
#' table(predicted$Species, iris$Species[-train])
#' plot(classes, type = "response")
#'
#' # Columns of every kind: the species as a factor, a logical column, and
#' # petal length in three ordered classes; the factor weighs as one column.
#' mixed <- transform(iris, wide = Sepal.Width > 3,
#'                    size = cut(Petal.Length, c(0, 2, 5, 7), ordered_result = TRUE))
#' set.seed(1)
#' map_mixed <- grow_map(mixed, epochs = 20)
#' head(as.data.frame(map_mixed))
#'
#' # A formula: species as a class response from the other columns; predict()
#' # takes data that still hold it.
#' set.seed(1)
#' by_formula <- grow_map(Species ~ ., iris[train, ], epochs = 20)
#' mean(predict(by_formula, iris[-train, ])$Species == iris$Species[-train])
#'
#' # Missing values: airquality has 42 incomplete rows.
#' set.seed(1)
#' air <- grow_map(airquality[, 1:4], epochs = 20)
#' summary(air)
#'
#' # A node limit caps the map.
#' set.seed(1)
#' small <- grow_map(iris[, 1:4], max_nodes = 12, epochs = 20)
#' summary(small)$node_limit_reached
#'
#' # Growing a map further: old rows and new ones.
#' set.seed(1)
#' first <- grow_map(iris[1:100, 1:4], epochs = 20)
#' set.seed(2)
#' grown <- grow_map(iris[, 1:4], init = first)
#' c(before = nrow(first$weights), after = nrow(grown$weights))
#'
#' # Batch epochs: the same map on any number of threads, and from rows
#' # that workers read themselves (here two pieces of quakes).
#' set.seed(1)
#' batch <- grow_map(quakes, method = "batch", threads = 2)
#' pieces <- split(quakes, rep(1:2, each = 500))
#' set.seed(1)
#' read <- grow_map(sources = 1:2, reader = function(i) pieces[[i]], threads = 2)
#' identical(read$weights, batch$weights)
#' @export
grow_map <- function(x, ...) {
  if (missing(x)) {
    # Rows that the workers of a future plan read (grow_map_sources.R).
    if ("sources" %in% ...names()) return(grow_map_sources(...))
    # grow_map(formula = , data = ), as model functions are called (and as a
    # map grown from a formula keeps its call for update()).
    if ("formula" %in% ...names()) {
      # The method gets the arguments as written, which its kept call shows.
      call <- sys.call()
      call[[1L]] <- grow_map.formula
      return(eval(call, parent.frame()))
    }
    stop_arg("`x` is missing: give the training data.")
  }
  UseMethod("grow_map")
}

#' @rdname grow_map
#' @export
grow_map.default <- function(x, y = NULL, spread_factor = 0.5,
                     topology = c("hexagonal", "rectangular"), epochs = NULL,
                     learning_rate = 0.5, rate_decay = 0.5, radius = 2,
                     distribution_factor = 0.5, max_nodes = NULL, scale = TRUE,
                     max_missing = 1, init = NULL,
                     verbose = getOption("quillane.verbose", interactive()),
                     threads = default_threads(), prune = c("border", "connected", "unwon"),
                     final_radius = 1, supervision_weight = 0.5, fill_bays = TRUE,
                     smoothing_radius = NULL,
                     method = c("online", "batch"), nodes = NULL, ...) {
  check_no_dots("grow_map", setdiff(names(formals(grow_map.default)), "..."), ...,
                hints = kohonen_argument_hints)
  call <- match.call()
  spread_factor_given <- !missing(spread_factor)
  max_nodes_given <- !missing(max_nodes)
  # Dispatch names the method in the call; the map keeps the name it was
  # called by (grow_map, or FUN under lapply()).
  generic_call <- sys.call(-1L)
  if (identical(call[[1L]], as.name("grow_map.default")) && is.call(generic_call)) {
    call[[1L]] <- generic_call[[1L]]
  }
  threads <- check_threads(threads, by_default = missing(threads))
  init <- check_init(init)
  if (!is.null(init)) {
    # Every setting not given is the map's own.
    inherited <- init_settings(init)
    for (name in names(inherited)) {
      if (eval(call("missing", as.name(name)))) assign(name, inherited[[name]])
    }
  }
  # With `init`, `x` is taken in the map's columns and order, once.
  prepared <- if (is.null(init)) prepare_data(x) else prepare_init_data(init, x)
  data <- prepared$data
  profile <- prepared$profile
  kinds <- prepared$kinds
  y_name <- response_name(substitute(y),
                          c(colnames(data), vapply(kinds, `[[`, "", "name")))
  if (!is.null(init) && !is.null(init$response_weights) && !is.null(y)) {
    y <- match_response_levels(init, y)
    y_name <- map_response_name(init, y, y_name)
  }
  supervision <- prepare_supervision(y, nrow(data), y_name)
  topology <- check_choice(topology, "topology", c("hexagonal", "rectangular"))
  scale <- check_flag(scale, "scale")
  verbose <- check_flag(verbose, "verbose")
  check_number(max_missing, "max_missing", 0, 1)
  if (!is.null(init)) {
    check_init_fixed(init, topology, scale)
    check_init_response(init, supervision)
  }
  check_observed_columns(data, "x", profile)
  if (!is.null(init)) warn_init_constant_columns(init, data)
  columns <- if (is.null(init)) {
    check_varying(varying_columns(data, profile))
  } else {
    distance_columns(init)
  }
  chosen <- training_rows(data, max_missing, columns, profile, kinds, supervision,
                          narrow = is.null(init))
  used <- chosen$rows
  columns <- chosen$columns
  response <- if (is.null(supervision)) NULL else supervision$values[used, , drop = FALSE]
  start_nodes <- if (is.null(init)) nrow(start_grid(topology)) else nrow(init$weights)
  epochs <- epochs %||% default_epochs(sum(used))
  params <- check_parameters(spread_factor, epochs, learning_rate, rate_decay,
                             radius, distribution_factor, max_nodes, sum(used),
                             node_matrix_width(data, response), start_nodes)
  params$topology <- topology
  params$max_missing <- as.double(max_missing)
  params <- c(params, check_ordering(prune, final_radius, supervision_weight))
  # Batch epochs (grow_map_batch.R): complete rows, no response.
  params <- c(params, check_method(method, response, profile, used))
  params <- c(params, check_compact_growth(fill_bays, smoothing_radius))

  all_rows <- all(used)
  scaling <- if (!is.null(init)) {
    init$scaling
  } else {
    weigh_factor_blocks(
      if (scale) {
        # Batch training scales by order-free sums, as it does rows read
        # by workers (grow_map_batch.R).
        scaling_of <- if (params$method == "batch") batch_column_scaling else column_scaling
        scaling_of(if (all_rows) data else data[used, , drop = FALSE])
      },
      kinds, colnames(data), columns)
  }
  check_magnitude(data, "x", scaling, profile)
  check_spread(data, "x", scaling, profile)
  params$growth_threshold <- -growth_constant * log(params$spread_factor)
  largest_limit <- default_node_limit(sum(used), node_matrix_width(data, response), start_nodes,
                                      params$epochs)
  params$capacity <- params$max_nodes %||% largest_limit
  if (!is.null(nodes)) {
    nodes <- check_node_target(nodes, spread_factor_given, if (max_nodes_given) max_nodes,
                               sum(used), start_nodes, node_matrix_width(data, response))
  }
  check_radius_reach(params$radius, params$capacity, is.null(params$max_nodes))

  # The library trains on the rows that train and the columns that vary.
  trained_on <- if (all_rows && length(columns) == ncol(data)) {
    data
  } else {
    data[used, columns, drop = FALSE]
  }
  column_scale <- if (!is.null(scaling)) lapply(scaling, `[`, columns)
  start <- if (is.null(init)) {
    start_map(trained_on, response, topology, column_scale)
  } else {
    init_start(init, columns)
  }
  start$weights <- complete_start_weights(start$weights, trained_on, column_scale)
  if (!is.null(init)) warn_uncovered_init(init, data, used)
  train <- function(params) {
    run_trainer(trained_on, response, start, params, progress_reporter(verbose, params$epochs),
                column_scale, threads, batch = batch_request(params, trained_on))
  }
  if (is.null(nodes)) {
    run <- train(params)
  } else {
    sized <- train_to_size(train, params, nodes, sum(used), largest_limit, verbose = verbose)
    run <- sized$run
    params <- sized$params
  }
  if (nrow(run$weights) == 1L) {
    warning("The map collapsed to 1 node: the ", sum(used), plural(sum(used), " row"),
            " of `x` that trained are too few, or too alike, for a map to grow; ",
            "its topographic error is NA.", call. = FALSE)
  }

  data_names <- colnames(data)
  # Every node's weight in a constant column is the column's value.
  constant_values <- if (is.null(init)) {
    constant_column_values(data, used, columns)
  } else {
    init$weights[1, ]
  }
  scaled_weights <- all_column_weights(
    run$weights, columns, apply_scaling(rbind(constant_values), scaling)[1, ], data_names)
  weights <- all_column_weights(unapply_scaling(run$weights, column_scale), columns,
                                constant_values, data_names)
  grid <- run$grid
  colnames(grid) <- c("x", "y")
  response_weights <- NULL
  if (!is.null(response)) {
    response_weights <- run$y_weights
    colnames(response_weights) <- colnames(response)
  }

  map <- structure(list(
    weights = weights,
    scaled_weights = scaled_weights,
    response_weights = response_weights,
    response_columns = if (!is.null(supervision)) supervision$columns,
    grid = grid,
    hits = run$hits,
    node_error = run$node_error,
    progress = progress_frame(run$progress, sum(used)),
    smoothing_from = NA_integer_,
    node_limit_reached = NA_integer_,
    mapping = NULL,
    quality = NULL,
    class_fit = NULL,
    scaling = scaling,
    topology = topology,
    parameters = c(params[recorded_parameters], list(scale = scale)),
    data_names = data_names,
    column_kinds = kinds,
    formula = if (!is.null(init)) init$formula,
    distance_columns = columns,
    named_columns = if (is.null(init)) prepared$named else init$named_columns,
    n_rows = sum(used),
    rows_left_out = if (all_rows) integer(0) else which(!used),
    grown_from = if (!is.null(init)) nrow(init$weights),
    call = call_without_data(call),
    format_version = map_format_version), class = "quillane_map")
  smoothing <- which(map$progress$phase != 1)
  if (length(smoothing) > 0) map$smoothing_from <- min(smoothing)
  at_limit <- which(map$progress$nodes >= params$capacity)
  if (length(at_limit) > 0) map$node_limit_reached <- min(at_limit)

  map$quality <- run$mapping$quality
  map$mapping <- all_rows_mapping(map, data, used, run$mapping)
  if (!is.null(supervision)) {
    map$class_fit <- class_fit(supervision$columns, response, run$mapping$node,
                               response_weights)
  }
  map
}

# What to give grow_map() for the arguments of kohonen's som() and xyf()
# that it has no counterpart of.
kohonen_argument_hints <- c(
  grid = paste("The grid grows by itself: `nodes` asks for a number of nodes",
               "(`max_nodes` caps it) and `topology` sets the cells' shape."),
  rlen = "`epochs` sets the number of passes over the data.",
  alpha = "`learning_rate` sets the learning rate of the growing phase.")

# The constant c of the growth threshold -c ln(spread_factor). Node errors
# add up the root mean squared difference per column of the samples a node
# wins, a measure that does not grow with the number of columns, so neither
# does the threshold. With c = 4 the default spread factor gives maps of
# some 32 nodes on iris and 60 to 70 on wines; on larger data the count
# levels off as the rows cover the data.
growth_constant <- 4

# The default number of epochs for `n_rows` training rows: 40, or enough for
# some 30,000 samples on fewer than 750 rows. Small data then train longer,
# which lowers their quantization and topographic errors (see the
# ordered-maps benchmark); their runs stay short.
default_epochs <- function(n_rows) max(40, ceiling(default_samples / n_rows))
default_samples <- 30000

# Checks the numeric parameters of grow_map() and returns them as a list.
# `width` is the widest node matrix (see node_matrix_width()), `start_nodes`
# the node count of the starting map.
check_parameters <- function(spread_factor, epochs, learning_rate, rate_decay,
                             radius, distribution_factor, max_nodes, n_rows, width,
                             start_nodes) {
  check_number(spread_factor, "spread_factor", 0, 1, lower_open = TRUE,
               upper_open = TRUE)
  # The library counts all samples of a run, and R the progress matrix of five
  # columns, in 32-bit integers.
  max_epochs <- floor(.Machine$integer.max / max(n_rows, 5L))
  check_number(epochs, "epochs", 1, max_epochs, whole = TRUE)
  check_number(learning_rate, "learning_rate", 0, 1, lower_open = TRUE)
  check_number(rate_decay, "rate_decay", 0, 1, lower_open = TRUE)
  check_number(radius, "radius", 0, Inf)
  if (radius > largest_radius) {
    stop_arg("`radius` must be at most ", largest_radius, "; got ", describe_value(radius), ".")
  }
  check_number(distribution_factor, "distribution_factor", 0, 1)
  if (!is.null(max_nodes)) {
    check_number(max_nodes, "max_nodes", start_nodes, largest_node_limit(width), whole = TRUE)
    max_nodes <- as.integer(max_nodes)
  }
  list(spread_factor = as.double(spread_factor), epochs = as.integer(epochs),
       learning_rate = as.double(learning_rate), rate_decay = as.double(rate_decay),
       radius = as.double(radius), distribution_factor = as.double(distribution_factor),
       max_nodes = max_nodes)
}

# Checks the options that keep the map ordered (see grow_map()) and returns
# them as a list of parameters.
check_ordering <- function(prune, final_radius, supervision_weight) {
  prune <- check_choice(prune, "prune", prune_rules)
  check_number(final_radius, "final_radius", 0, largest_radius)
  check_number(supervision_weight, "supervision_weight", 0, 1)
  list(prune = prune, final_radius = as.double(final_radius),
       supervision_weight = as.double(supervision_weight))
}

# Checks the options of compact growth (see grow_map()) and returns them as
# a list of parameters; a NULL smoothing radius starts smoothing from
# `radius`.
check_compact_growth <- function(fill_bays, smoothing_radius) {
  fill_bays <- check_flag(fill_bays, "fill_bays")
  if (!is.null(smoothing_radius)) {
    check_number(smoothing_radius, "smoothing_radius", 0, largest_radius, lower_open = TRUE)
    smoothing_radius <- as.double(smoothing_radius)
  }
  list(fill_bays = fill_bays, smoothing_radius = smoothing_radius)
}

# The settings a map records in `parameters` (with `scale`), which growing
# it further with `init` takes over.
recorded_parameters <- c("spread_factor", "growth_threshold", "epochs", "learning_rate",
                         "rate_decay", "radius", "distribution_factor", "max_nodes",
                         "capacity", "max_missing", "prune", "final_radius",
                         "supervision_weight", "fill_bays", "smoothing_radius", "method")

# The rules for the nodes that win no sample of a growing epoch (see the
# `prune` argument), the default first.
prune_rules <- c("border", "connected", "unwon")

# Every sample builds one ring of neighbours per whole grid step of the
# radius; a thousand rings reach across any map that trains in reasonable
# time, and the ring count stays a small integer.
largest_radius <- 1000

# Stops when `radius` passes what the grid can reach: no two nodes of a map of
# at most `capacity` nodes lie more than capacity - 1 grid steps apart, so
# rings beyond that are always empty, and a larger radius only shrinks the
# step of every ring.
check_radius_reach <- function(radius, capacity, default_limit) {
  reach <- capacity - 1
  if (radius > reach) {
    stop_arg("`radius` must be at most ", reach, ", the largest grid distance between two ",
             "nodes of a map of at most ", capacity, " nodes (",
             if (default_limit) "the default node limit" else "`max_nodes`",
             "); got ", describe_value(radius), ".")
  }
  invisible(radius)
}

# Columns of the widest node matrix: the weights, the response weights or the
# two grid coordinates.
node_matrix_width <- function(data, response) {
  max(ncol(data), if (is.null(response)) 0L else ncol(response), 2L)
}

# Largest node limit: ten million nodes, and node matrices of `width`
# columns (the limit and six spare rows) of fewer than 2^31 cells (16 GB),
# which bounds the memory one run may ask for. The library itself indexes
# its matrices in 64 bits.
largest_node_limit <- function(width) {
  min(1e7, floor(.Machine$integer.max / width) - 6)
}

# Node limit that growth cannot reach: each sample of a growing epoch adds
# at most six nodes, and the growing epochs number at most
# floor(epochs / 2) + 1. (Pruning every unwon node would bound the nodes an
# epoch starts with by the rows; border pruning keeps unwon nodes inside
# the map, so the epochs add up.) Bounded so that large data do not
# allocate huge node matrices; a map that reaches the bound stops growing
# there.
default_node_limit <- function(n_rows, width, start_nodes, epochs) {
  growing_epochs <- floor(epochs / 2) + 1
  as.integer(min(max(start_nodes, n_rows) + 6 * n_rows * growing_epochs,
                 max(50000, start_nodes), largest_node_limit(width)))
}

# Column centres and scales, computed in the library in plain double
# arithmetic so that they have the same bits on every platform; a constant
# column keeps scale 1.
column_scaling <- function(data) {
  scaling <- .Call(C_quillane_column_scaling, as_double_matrix(data))
  names(scaling$center) <- names(scaling$scale) <- colnames(data)
  scaling
}

# Scales a few rows (the starting weights) as the library scales the data.
apply_scaling <- function(data, scaling) {
  if (is.null(scaling)) return(data)
  sweep(sweep(data, 2L, scaling$center, "-"), 2L, scaling$scale, "/")
}

unapply_scaling <- function(data, scaling) {
  if (is.null(scaling)) return(data)
  sweep(sweep(data, 2L, scaling$scale, "*"), 2L, scaling$center, "+")
}

# The library's progress matrix as a data frame.
progress_frame <- function(progress, n_rows) {
  error <- progress[, 3]
  data.frame(epoch = as.integer(progress[, 1]),
             phase = as.integer(progress[, 2]),
             error = error,
             nodes = as.integer(progress[, 4]),
             growth_events = as.integer(progress[, 5]),
             rms_distance = error * sqrt(n_rows))
}
