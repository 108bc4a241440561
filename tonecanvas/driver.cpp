// SPDX-License-Identifier: GPL-2.0-or-later
// The program in pieces (driver()) and as one run: the loop is the driver's step, over and over.
#include "services/run_observer.h"
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

namespace {

std::shared_ptr<void> begin_run() {
  return std::make_shared<CanvasRun>();
}

// The step's keys are read by its own poll, after the rectangle and its tone; typing them before the step
// is the same as typing them while it draws.
void step(const std::function<void()>& at_keys) {
  services::begin_step();
  if (at_keys) at_keys();
  composition_step();
}

std::vector<services::StateField> state() {
  const CanvasState& s = canvas();
  return {
      {"sound_on", s.sound_on},
      {"highest_frequency", s.highest_frequency},
      {"lowest_frequency", s.lowest_frequency},
      {"interval_on", s.interval_on},
      {"fraction_x", s.fraction_x},
      {"fraction_y", s.fraction_y},
      {"fraction_width", s.fraction_width},
      {"fraction_height", s.fraction_height},
      {"rect_x", s.rect_x},
      {"rect_y", s.rect_y},
      {"rect_width", s.rect_width},
      {"rect_height", s.rect_height},
      {"paint_colour", s.paint_colour},
      {"interval_start", s.interval_start},
      {"last_key", s.last_key},
      {"sweep_from", s.sweep_from},
      {"sweep_to", s.sweep_to},
      {"sweep_span", s.sweep_span},
      {"sweep_step", s.sweep_step},
      {"sweep_frequency", s.sweep_frequency},
  };
}

}  // namespace

void composition_loop() {
  for (;;) step({});
}

void run() {
  CanvasRun run;
  show_help_screen();
  composition_loop();
}

const services::ProgramDriver& driver() {
  static const services::ProgramDriver kDriver{"tonecanvas", kKeys, begin_run, show_help_screen,
                                               step,         state, run};
  return kDriver;
}

}  // namespace tonecanvas
