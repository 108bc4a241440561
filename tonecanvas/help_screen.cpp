// Placeholder until the help screen lands: open the screen and start at the starting settings.
#include "services/screen.h"
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

using namespace services;

void show_help_screen() {
  set_graphics_screen(12);
  clear_screen();
  seed_random(clock_seconds());
  canvas.sound_on = 1;
  canvas.highest_frequency = 1200;
  canvas.lowest_frequency = 640;
  canvas.interval_on = 0;
}

}  // namespace tonecanvas
