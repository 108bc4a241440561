// Placeholder until the centre sweep lands.
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

void centre_sweep() {}

}  // namespace tonecanvas
