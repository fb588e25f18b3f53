// The canary operations written out plainly in translation units that are
// built without core/strict_fp.h and with flags that loosen the arithmetic,
// so that the check can be seen to refuse such a build.
#ifndef QUILLANE_LOOSE_CANARIES_H
#define QUILLANE_LOOSE_CANARIES_H

#include "core/self_check/arithmetic_check.h"

namespace loose_canaries {

// Built with -ffp-contract=fast -mfma: multiply-adds fused.
quillane::self_check::ArithmeticProbes fused_probes();

// Built with -mfpmath=387: x87 extended precision.
quillane::self_check::ArithmeticProbes extended_probes();

}  // namespace loose_canaries

#endif
