// SPDX-License-Identifier: GPL-2.0-or-later
// The program in pieces (driver()) and as one run: the cycle is the driver's step, over and over.
#include "linecanvas/linecanvas.h"
#include "services/run_observer.h"

namespace linecanvas {

namespace {

std::shared_ptr<void> begin_run() {
  return std::make_shared<LineCanvasRun>();
}

// A picture's keys are typed while it is painted: after the painting, which reads no keys, and before the
// pause, which they therefore do not shorten.
void step(const std::function<void()>& at_keys) {
  services::begin_step();
  paint_picture();
  if (at_keys) at_keys();
  pause_after_picture();
  handle_picture_key();
}

std::vector<services::StateField> state() {
  const LineCanvasState& s = linecanvas::state();
  return {
      {"frame_left", s.frame_left},     {"frame_top", s.frame_top}, {"frame_width", s.frame_width},
      {"frame_height", s.frame_height}, {"line_size", s.line_size}, {"line_number", s.line_number},
      {"centre_x", s.centre_x},         {"centre_y", s.centre_y},   {"half_length", s.half_length},
      {"last_key", s.last_key},
  };
}

}  // namespace

void picture_cycle() {
  for (;;) step({});
}

void run() {
  LineCanvasRun run;
  show_help_screen();
  picture_cycle();
}

const services::ProgramDriver& driver() {
  static const services::ProgramDriver kDriver{"linecanvas", kKeys, begin_run, show_help_screen,
                                               step,         state, run};
  return kDriver;
}

}  // namespace linecanvas
