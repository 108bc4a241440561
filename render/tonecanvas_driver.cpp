#include "render/drivers.h"
#include "tonecanvas/tonecanvas.h"

namespace render {

namespace {

std::shared_ptr<void> begin_run() {
  return std::make_shared<tonecanvas::CanvasRun>();
}

// The step's keys are read by its own poll, after the rectangle and its tone; typing them before the step
// is the same as typing them while it draws.
void step(const std::function<void()>& type_keys) {
  type_keys();
  tonecanvas::composition_step();
}

nlohmann::ordered_json state() {
  const tonecanvas::CanvasState& s = tonecanvas::canvas();
  // Reals widened exactly to double, so that each number reads back as the single-precision value.
  auto real = [](services::Real x) { return static_cast<double>(x); };
  return {
      {"sound_on", real(s.sound_on)},
      {"highest_frequency", real(s.highest_frequency)},
      {"lowest_frequency", real(s.lowest_frequency)},
      {"interval_on", real(s.interval_on)},
      {"fraction_x", real(s.fraction_x)},
      {"fraction_y", real(s.fraction_y)},
      {"fraction_width", real(s.fraction_width)},
      {"fraction_height", real(s.fraction_height)},
      {"rect_x", real(s.rect_x)},
      {"rect_y", real(s.rect_y)},
      {"rect_width", real(s.rect_width)},
      {"rect_height", real(s.rect_height)},
      {"paint_colour", real(s.paint_colour)},
      {"interval_start", real(s.interval_start)},
      {"last_key", s.last_key},
      {"sweep_from", real(s.sweep_from)},
      {"sweep_to", real(s.sweep_to)},
      {"sweep_span", real(s.sweep_span)},
      {"sweep_step", real(s.sweep_step)},
      {"sweep_frequency", real(s.sweep_frequency)},
  };
}

}  // namespace

const ProgramDriver& tonecanvas_driver() {
  static const ProgramDriver driver{"tonecanvas", begin_run, tonecanvas::show_help_screen, step, state};
  return driver;
}

}  // namespace render
