// Nearest-node searches of training samples computed ahead, in parallel,
// with the sequential run's results to the bit.
//
// Online training is sequential: each sample sees the weights its
// predecessors left. But a sample's distances to the nodes depend only on
// the nodes' weights, and each sample moves only its neighbourhood. So the
// trainer draws the rows of the next samples ahead, computes their
// distances to every node in one parallel pass (a batch). It then takes the samples in order on the
// calling thread exactly as without the batch: the tie-band scan, the
// draws, the update, the growth step. Before a sample's scan meets a node
// that has moved since the batch, or one added since, it computes that
// node's distance afresh, from 0.0 in column order as every search does,
// unless a lower bound shows the node cannot be a candidate: the distance
// from the batch less the node's displacement since (triangle inequality,
// with a margin that covers the rounding of every sum involved); a node's
// weights are kept before its first move after the batch, to measure the
// displacement from. Nodes that
// have not moved keep the batch's distances, which are the same bits.
//
// The draws: every sample takes its row, and at each tie one more, from one
// stream. The batch draws the rows of as many samples ahead as it computes;
// a sample takes the next of them as its row, and a tie the next one as its
// draw (that row's distances are then unused). Since every sample takes at
// least one draw, no batch draws more than the samples left to run, so
// every draw is used by the end. The stream is marked before the first
// batch and the host kept told how many drawn are unused, so that an error
// or an interrupt leaves the stream where the run on its own would have
// left it (host_services.h).
//
// Rows with missing cells and hosts that cannot put their stream back keep
// the plain searches. All of the state is plain data in transient memory.
#ifndef QUILLANE_CORE_TRAIN_LOOKAHEAD_SEARCH_H
#define QUILLANE_CORE_TRAIN_LOOKAHEAD_SEARCH_H

#include "core/grid/node_list.h"
#include "core/map/nearest_node.h"
#include "core/train/neighbourhood.h"
#include "core/train/trainer_state.h"

namespace quillane::train {

struct Lookahead;

// The rows a batch takes ahead for a map of `nodes` live nodes: at most
// `most_rows` and at most `remaining` (the samples left, this one
// included); 1 below `least_nodes`, where the sample draws and searches
// plainly.
int lookahead_rows(int most_rows, int nodes, int least_nodes, std::int64_t remaining);

// The searches computed ahead for this call, or null when settings.lookahead
// is below 2, some data row has a missing cell (`observed`, from
// count_observed_cells) or the host cannot mark its stream. Marks the
// stream; call inside the bracket, before the run's first draw.
Lookahead* start_lookahead(const TrainingSettings& settings, const int* observed);

// The row of the current sample: the next row drawn ahead, after a batch
// when none is left; or a plain draw where a batch does not pay.
int lookahead_row(Lookahead& lookahead, const TrainerState& state);

// Whether the current sample's row came from a batch, whose distances
// lookahead_nearest_node() then scans; false for a plain draw (a map below
// the batches' size) and for a null lookahead.
bool computed_ahead(const Lookahead* lookahead);

// The current sample's nearest node among the live nodes, from its batch's
// distances patched as above, or by the plain search for a plain draw.
map::NearestNode lookahead_nearest_node(Lookahead& lookahead, const TrainerState& state);

// Before and after the weight update of the current sample: the nodes it
// moves, once per entry of the listed or the counted neighbourhood.
// Nothing for a null lookahead.
void note_moving_nodes(Lookahead* lookahead, const ll_node* list);
void note_moving_nodes(Lookahead* lookahead, CountedNeighbourhood neighbourhood);
void note_moved_nodes(Lookahead* lookahead, const ll_node* list);
void note_moved_nodes(Lookahead* lookahead, CountedNeighbourhood neighbourhood);

// At every epoch close, which may move nodes between slots: the distances
// taken ahead are computed again before their use. Nothing for null.
void lookahead_epoch_closed(Lookahead* lookahead);

// Stops the threads of the batches; nothing for null.
void stop_lookahead(Lookahead* lookahead);

}  // namespace quillane::train

#endif
