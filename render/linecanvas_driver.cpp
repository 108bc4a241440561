#include "linecanvas/linecanvas.h"
#include "render/drivers.h"

namespace render {

namespace {

std::shared_ptr<void> begin_run() {
  return std::make_shared<linecanvas::LineCanvasRun>();
}

// A picture's keys are typed while it is painted: after the painting, which reads no keys, and before the
// pause, which they therefore do not shorten.
void step(const std::function<void()>& type_keys) {
  linecanvas::paint_picture();
  type_keys();
  linecanvas::pause_after_picture();
  linecanvas::handle_picture_key();
}

nlohmann::ordered_json state() {
  const linecanvas::LineCanvasState& s = linecanvas::state();
  // Reals widened exactly to double, so that each number reads back as the single-precision value.
  auto real = [](services::Real x) { return static_cast<double>(x); };
  return {
      {"frame_left", real(s.frame_left)},   {"frame_top", real(s.frame_top)},
      {"frame_width", real(s.frame_width)}, {"frame_height", real(s.frame_height)},
      {"line_size", real(s.line_size)},     {"line_number", real(s.line_number)},
      {"centre_x", real(s.centre_x)},       {"centre_y", real(s.centre_y)},
      {"half_length", real(s.half_length)}, {"last_key", s.last_key},
  };
}

}  // namespace

const ProgramDriver& linecanvas_driver() {
  static const ProgramDriver driver{"linecanvas", begin_run, linecanvas::show_help_screen, step, state};
  return driver;
}

}  // namespace render
