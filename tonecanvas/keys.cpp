// Placeholder until the keys land: no key acts and there is no delay.
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

bool handle_key() { return false; }
void pacing_delay() {}

}  // namespace tonecanvas
