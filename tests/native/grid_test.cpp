// Grid geometry: the direction tables, the neighbour search and the list
// routines that the trainers build their neighbourhoods with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "core/grid/directions.h"
#include "core/grid/neighbours.h"
#include "core/grid/node_list.h"
#include "training_fixture.h"

namespace {

using training_fixture::HostTest;
using training_fixture::nan;
using training_fixture::Point;
using training_fixture::TrainingCall;

// The tables as the library holds them when it is loaded, before any test
// runs a training call.
const std::array<double, 6> ax_at_load = {ax[0], ax[1], ax[2], ax[3], ax[4], ax[5]};
// These are copies taken while the program initialises its globals, so later calls that rewrite ax
// and ay cannot change them.
const std::array<double, 6> ay_at_load = {ay[0], ay[1], ay[2], ay[3], ay[4], ay[5]};

// A direction is an index into the x and y tables together: direction 2 is (0.5, 0.75), and its
// opposite is direction 5, (-0.5, -0.75).
constexpr std::array<double, 6> hexagonal_x = {1, -1, 0.5, -0.5, 0.5, -0.5};
constexpr std::array<double, 6> hexagonal_y = {0, 0, 0.75, 0.75, -0.75, -0.75};
// Four directions are real here. The last two entries are pinned to zero, so a hexagonal offset
// left in them fails the comparison; as offsets they would lead from a node to itself, which is
// why rectangular searches pass 4.
constexpr std::array<double, 6> rectangular_x = {0, 0, 1, -1, 0, 0};
constexpr std::array<double, 6> rectangular_y = {1, -1, 0, 0, 0, 0};

std::array<double, 6> tables_x() { return {ax[0], ax[1], ax[2], ax[3], ax[4], ax[5]}; }
std::array<double, 6> tables_y() { return {ay[0], ay[1], ay[2], ay[3], ay[4], ay[5]}; }

// An origin list made of test-owned entries, linked in the given order.
std::vector<ll_node> origin_list(const std::vector<int>& ids) {
  // The vector gets its full size before any linking, because the entries point into its buffer
  // and growing it would leave those links dangling.
  std::vector<ll_node> entries(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // The rate -1.0 is a marker that no search here passes, so a write to an origin would show.
    // For ids {0, 2} the first entry links to the second, and the second ends the list.
    entries[k] = ll_node{ids[k], -1.0, k + 1 < ids.size() ? &entries[k + 1] : nullptr};
  }
  // Returning the local vector moves it or builds it in place, so its buffer and the links into it
  // stay valid. A copy of the vector would still link to the entries of the one it was copied
  // from.
  return entries;
}

std::vector<int> ids_of(const ll_node* list) {
  std::vector<int> ids;
  for (; list != nullptr; list = list->next) ids.push_back(list->node_id);
  return ids;
}

TrainingCall grid_of(const std::vector<Point>& points) {
  TrainingCall grid(static_cast<int>(points.size()) + 4);
  // Nodes are numbered in the order of the points, which is how the tests name them. The weight is
  // a filler: the search receives positions and no weights.
  for (const Point& p : points) grid.add_node(p.x, p.y, {0.0});
  return grid;
}

// The result belongs to the caller, who releases it with clear_ll. The origins stay owned by the
// vector and must not be passed to clear_ll.
ll_node* search(TrainingCall& grid, std::vector<ll_node>& origins, double adrate, int n_offsets) {
  return get_neighbours(grid.node_pos.data(), grid.n_nodes, grid.max_nodes, origins.data(), adrate,
                        n_offsets);
}

// Occurrences of each node in a list.
std::map<int, int> occurrences(const ll_node* list) {
  std::map<int, int> count;
  for (int id : ids_of(list)) ++count[id];
  return count;
}

// The neighbour search and the list routines take their entries from the
// host's heap: every test ends with all of them released.
class ListTest : public HostTest {
 protected:
  // This also runs after a failed ASSERT has ended the test body early, so such a failure may
  // bring a leak report with it.
  void TearDown() override { EXPECT_EQ(test_host::live_blocks(), 0) << "list entries leaked"; }
};

class DirectionTables : public ListTest {
 protected:
  // A training call with no epochs: it sets the tables and nothing else.
  void train_with_topology(int topology) {
    TrainingCall call;
    call.epochs = 0;
    call.topology = topology;
    // A failed ASSERT leaves only this helper; the calling test goes on and compares whatever the
    // tables then hold.
    ASSERT_EQ(call.run(), test_host::Outcome::returned);
  }
};

TEST_F(DirectionTables, HoldTheRectangularDirectionsWhenLoaded) {
  // The copies are compared instead of the live tables, because an earlier test in the same
  // process may already have switched the topology.
  EXPECT_EQ(ax_at_load, rectangular_x);
  EXPECT_EQ(ay_at_load, rectangular_y);
}

TEST_F(DirectionTables, EveryTrainingCallRewritesThemForItsTopology) {
  train_with_topology(1);
  EXPECT_EQ(tables_x(), hexagonal_x);
  EXPECT_EQ(tables_y(), hexagonal_y);
  for (int other : {0, 2, -1, 6}) {
    // Going back to hexagonal before each code makes the rectangular values below the work of that
    // one call and not a leftover of the previous round. Of the codes tried, only 1 selects the
    // hexagonal tables.
    train_with_topology(1);
    train_with_topology(other);
    EXPECT_EQ(tables_x(), rectangular_x) << "topology " << other;
    EXPECT_EQ(tables_y(), rectangular_y) << "topology " << other;
  }
}

TEST_F(DirectionTables, TheSearchOutsideATrainerUsesTheLastTopology) {
  // Node 1 is a hexagonal neighbour of node 0, node 2 a rectangular one.
  TrainingCall grid = grid_of({{0, 0}, {0.5, 0.75}, {0, 1}});
  std::vector<ll_node> origins = origin_list({0});

  train_with_topology(1);
  // The search is given no topology, only a number of directions; the offsets come from the tables
  // the training call left behind. Node 1 matches direction 2 of the hexagonal tables, and node 2
  // at (0, 1) matches none of them.
  ll_node* hexagonal = search(grid, origins, 0.5, 6);
  EXPECT_EQ(ids_of(hexagonal), std::vector<int>({1}));
  clear_ll(hexagonal);

  train_with_topology(0);
  ll_node* rectangular = search(grid, origins, 0.5, 4);
  EXPECT_EQ(ids_of(rectangular), std::vector<int>({2}));
  clear_ll(rectangular);
}

TEST_F(DirectionTables, SetTopologyReportsTheDirectionsInUse) {
  // The returned count is the value to pass as n_offsets with the tables just set. Code 3 falls
  // back to the rectangular four.
  EXPECT_EQ(quillane::grid::set_topology(quillane::grid::topology_from_code(1)), 6);
  EXPECT_EQ(quillane::grid::set_topology(quillane::grid::topology_from_code(0)), 4);
  EXPECT_EQ(quillane::grid::set_topology(quillane::grid::topology_from_code(3)), 4);
}

class NeighbourSearch : public ListTest {
 protected:
  // The tables are global and outlive a test, so each test starts from the hexagonal ones whatever
  // ran before. Tests on the rectangular grid switch after this.
  void SetUp() override {
    ListTest::SetUp();
    quillane::grid::set_topology(quillane::grid::topology_from_code(1));
  }
};

TEST_F(NeighbourSearch, CentreOfAHexagonalPatchFindsItsSixInDescendingOrder) {
  TrainingCall grid = grid_of(
      std::vector<Point>(training_fixture::hexagonal_patch.begin(),
                         training_fixture::hexagonal_patch.begin() + 7));
  std::vector<ll_node> origins = origin_list({0});
  ll_node* found = search(grid, origins, 0.25, 6);
  // Descending numbers are what results when candidates are met in rising order and each find is
  // put at the head of the list.
  EXPECT_EQ(ids_of(found), std::vector<int>({6, 5, 4, 3, 2, 1}));
  for (const ll_node* e = found; e != nullptr; e = e->next) EXPECT_EQ(e->adrate, 0.25);
  clear_ll(found);
  // The origins are read, never changed.
  EXPECT_EQ(origins[0].node_id, 0);
  EXPECT_EQ(origins[0].adrate, -1.0);
  EXPECT_EQ(origins[0].next, nullptr);
}

TEST_F(NeighbourSearch, FindsOfTheLastOriginComeFirstAndSharedNeighboursRepeat) {
  quillane::grid::set_topology(quillane::grid::topology_from_code(0));
  // Origins 0 at (0, 0) and 2 at (2, 0) share node 1 at (1, 0); node 3 is next
  // to 0 only, nodes 4 and 5 next to 2 only, node 6 next to none.
  TrainingCall grid = grid_of({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {3, 0}, {5, 5}});
  std::vector<ll_node> origins = origin_list({0, 2});
  ll_node* found = search(grid, origins, 0.5, 4);
  // Origin 0 finds 1, then 3; origin 2 finds 1, 4 and 5. With each find put at the head, the list
  // reads 5, 4, 1, 3, 1, and node 1 stands in it once per origin it touches.
  EXPECT_EQ(ids_of(found), std::vector<int>({5, 4, 1, 3, 1}));
  clear_ll(found);
}

TEST_F(NeighbourSearch, LeavesOutNeighboursThatAreOrigins) {
  quillane::grid::set_topology(quillane::grid::topology_from_code(0));
  // 0 - 1 - 2 in a row: with 0 and 1 as origins only 2 is new.
  TrainingCall grid = grid_of({{0, 0}, {1, 0}, {2, 0}});
  std::vector<ll_node> origins = origin_list({0, 1});
  ll_node* found = search(grid, origins, 0.5, 4);
  // Without the exclusion, origin 0 would also list 1 and origin 1 would also list 0.
  EXPECT_EQ(ids_of(found), std::vector<int>({2}));
  clear_ll(found);
}

TEST_F(NeighbourSearch, SecondRingOfAFilledGridListsNodesOncePerNeighbourTouched) {
  // The ring's corner nodes touch one origin and the nodes between them touch two. Hexagonal:
  // nodes 7 to 12 once and six nodes from 13 on twice, 6 + 12 = 18 entries. Rectangular: nodes 5
  // to 8 once and four from 9 on twice, 4 + 8 = 12.
  struct Case {
    int topology;
    int n_offsets;
    const std::vector<Point>* patch;
    std::vector<int> origins;
    std::size_t entries;
    int first_single;  // first node of the ring listed once
    int first_double;  // first node of the ring listed twice
  };
  const Case cases[] = {
      {1, 6, &training_fixture::hexagonal_patch, {0, 1, 2, 3, 4, 5, 6}, 18, 7, 13},
      {0, 4, &training_fixture::square_patch, {0, 1, 2, 3, 4}, 12, 5, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topology == 1 ? "hexagonal" : "rectangular");
    quillane::grid::set_topology(quillane::grid::topology_from_code(c.topology));
    TrainingCall grid = grid_of(*c.patch);
    std::vector<ll_node> origins = origin_list(c.origins);
    ll_node* found = search(grid, origins, 0.5, c.n_offsets);
    EXPECT_EQ(ids_of(found).size(), c.entries);
    std::map<int, int> expected;
    for (int i = c.first_single; i < c.first_double; ++i) expected[i] = 1;
    for (int i = c.first_double; i < grid.n_nodes; ++i) expected[i] = 2;
    // Whole maps are compared, so an origin or a stray node in the result fails as well as a wrong
    // count.
    EXPECT_EQ(occurrences(found), expected);
    clear_ll(found);
  }
}

TEST_F(NeighbourSearch, AdjacencyIsExactEquality) {
  quillane::grid::set_topology(quillane::grid::topology_from_code(0));
  struct Case {
    const char* what;
    Point origin;
    Point candidate;
    bool adjacent;
  };
  // The nearest doubles on either side of 1.0: any tolerance in the comparison, however small,
  // would accept at least one of them.
  const double above_one = std::nextafter(1.0, 2.0);
  const double below_one = std::nextafter(1.0, 0.0);
  const Case cases[] = {
      {"exact offset", {0, 0}, {0, 1}, true},
      {"-0.0 equals +0.0 in the candidate", {0, 0}, {-0.0, 1}, true},
      {"-0.0 equals +0.0 in the origin", {-0.0, 0}, {0, 1}, true},
      {"one bit above", {0, 0}, {0, above_one}, false},
      {"one bit below", {0, 0}, {0, below_one}, false},
      {"NaN candidate", {0, 0}, {nan, 1}, false},
      {"NaN origin", {nan, 0}, {0, 1}, false},
      {"both NaN", {nan, nan}, {nan, nan}, false},
      {"diagonal", {0, 0}, {1, 1}, false},
  };
  for (const Case& c : cases) {
    TrainingCall grid = grid_of({c.origin, c.candidate});
    std::vector<ll_node> origins = origin_list({0});
    ll_node* found = search(grid, origins, 0.5, 4);
    EXPECT_EQ(found != nullptr, c.adjacent) << c.what;
    // Cases without a match pass null here, which clear_ll accepts.
    clear_ll(found);
  }
}

TEST_F(NeighbourSearch, OnlyTheFirstNOffsetsDirectionsAreTried) {
  // Node 1 lies in direction 5 of node 0.
  TrainingCall grid = grid_of({{0, 0}, {-0.5, -0.75}});
  std::vector<ll_node> origins = origin_list({0});
  // Five directions are numbers 0 to 4, so direction 5, (-0.5, -0.75), is reached only with a
  // count of six.
  ll_node* with_five = search(grid, origins, 0.5, 5);
  EXPECT_EQ(with_five, nullptr);
  ll_node* with_six = search(grid, origins, 0.5, 6);
  EXPECT_EQ(ids_of(with_six), std::vector<int>({1}));
  clear_ll(with_six);
}

TEST_F(NeighbourSearch, NoCandidatesOrNoDirectionsGiveAnEmptyResult) {
  TrainingCall grid = grid_of({{0, 0}, {1, 0}});
  std::vector<ll_node> origins = origin_list({0});
  // Node 1 at (1, 0) is a hexagonal neighbour of the origin, so the empty results come from the
  // counts of zero or below and not from the geometry.
  EXPECT_EQ(get_neighbours(grid.node_pos.data(), 0, grid.max_nodes, origins.data(), 0.5, 6),
            nullptr);
  EXPECT_EQ(get_neighbours(grid.node_pos.data(), -3, grid.max_nodes, origins.data(), 0.5, 6),
            nullptr);
  EXPECT_EQ(search(grid, origins, 0.5, 0), nullptr);
  EXPECT_EQ(search(grid, origins, 0.5, -1), nullptr);
}

TEST_F(NeighbourSearch, CandidatesBeyondTheCountAreNotRead) {
  // Node 1 would be adjacent, but only node 0 is live.
  TrainingCall grid = grid_of({{0, 0}, {1, 0}});
  std::vector<ll_node> origins = origin_list({0});
  EXPECT_EQ(get_neighbours(grid.node_pos.data(), 1, grid.max_nodes, origins.data(), 0.5, 6),
            nullptr);
}

TEST_F(NeighbourSearch, AnEmptyOriginListRaisesAndAllocatesNothing) {
  TrainingCall grid = grid_of({{0, 0}, {1, 0}});
  double* pos = grid.node_pos.data();
  const int max_nodes = grid.max_nodes;
  ll_node* result = nullptr;
  // A missing origin list is an error, unlike a search that finds nothing. The raise leaves the
  // lambda before the assignment, so result keeps its null; TearDown checks that no entry was left
  // allocated.
  EXPECT_EQ(test_host::run([&] { result = get_neighbours(pos, 2, max_nodes, nullptr, 0.5, 6); }),
            test_host::Outcome::error);
  EXPECT_EQ(test_host::error_message(),
            "Linked list which should contain at least one origin is empty.");
  EXPECT_EQ(test_host::run([&] { result = get_neighbours_xy(pos, 2, max_nodes, nullptr, 0.5, 6); }),
            test_host::Outcome::error);
  EXPECT_EQ(test_host::error_message(),
            "Linked list which should contain at least one origin is empty.");
  EXPECT_EQ(result, nullptr);
}

TEST_F(NeighbourSearch, TheSupervisedTwinGivesTheSameList) {
  TrainingCall grid = grid_of(training_fixture::hexagonal_patch);
  std::vector<ll_node> origins = origin_list({0, 1, 2, 3, 4, 5, 6});
  ll_node* plain = search(grid, origins, 0.5, 6);
  ll_node* twin = get_neighbours_xy(grid.node_pos.data(), grid.n_nodes, grid.max_nodes,
                                    origins.data(), 0.5, 6);
  // Comparing the id vectors checks order and repeats too, not just which nodes were found.
  EXPECT_EQ(ids_of(twin), ids_of(plain));
  clear_ll(plain);
  clear_ll_xy(twin);
}

class NodeLists : public ListTest {};

TEST_F(NodeLists, PrintShowsEveryEntryOnOneLine) {
  print_ll(nullptr);
  EXPECT_EQ(test_host::console(), "\n");

  // The console text is cleared so that the next expectation sees only the second print.
  test_host::reset();
  // These entries live on the stack, so they are printed but never handed to clear_ll. Nothing
  // separates two entries in the output; the one newline comes at the end.
  ll_node second{1, 1.0, nullptr};
  ll_node first{3, 0.5, &second};
  print_ll(&first);
  EXPECT_EQ(test_host::console(), "NodeId = 3, Adrate=0.500000NodeId = 1, Adrate=1.000000\n");
}

TEST_F(NodeLists, ClearReleasesEveryEntryAndAcceptsNull) {
  clear_ll(nullptr);
  clear_ll_xy(nullptr);
  for (auto release : {&clear_ll, &clear_ll_xy}) {
    ll_node* list = nullptr;
    // Each new entry takes the current list as its successor and becomes the head, so the five
    // blocks form one chain that a single release call must free completely.
    for (int k = 0; k < 5; ++k) list = quillane::grid::new_entry(k, 0.0, list);
    EXPECT_EQ(test_host::live_blocks(), 5);
    release(list);
    EXPECT_EQ(test_host::live_blocks(), 0);
  }
}

}  // namespace
