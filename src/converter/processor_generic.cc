// The extensions of a processor with no kernel of its own: none that this
// build can ask about, so only the kernels that need nothing run.
#include <span>

#include "converter/kernel.h"

namespace quendle {

std::span<const Extension> known_extensions() { return {}; }

}  // namespace quendle
