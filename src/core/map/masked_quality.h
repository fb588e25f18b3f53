// The quality measures of map_quality() on rows that may have missing (NaN)
// cells. A row with k of its n_cols cells observed is measured on those k
// columns: its two nearest nodes by the squared differences over them, and
// its squared distances (to the nearest node and to the column means) on the
// scale of a complete row, times n_cols / k. Column means are over the
// observed cells. Rows with nothing observed take no part; with none left
// every measure is NaN.
#ifndef QUILLANE_CORE_MAP_MASKED_QUALITY_H
#define QUILLANE_CORE_MAP_MASKED_QUALITY_H

#include "core/map/map_quality.h"

namespace quillane::map {

// As map_quality(), on rows with missing cells; n_nodes >= 1.
MapQuality map_quality_with_missing(const QualityInput& input);

}  // namespace quillane::map

#endif
