// SPDX-License-Identifier: GPL-2.0-or-later
// tonecanvas, the acoustic painting program: random filled rectangles, each with a tone whose pitch grows
// with its colour, position and size; a centre sweep now and then; keys that move the tone range.
// The program as a library, so that the real window, the tests and canvas-render run the same code.
#pragma once

#include <string>

#include "services/clock_random.h"
#include "services/program_driver.h"
#include "services/program_keys.h"
#include "services/run_record.h"

namespace tonecanvas {

using services::Real;

// All of the program's variables, in one record that lives as long as the run.
struct CanvasState {
  Real sound_on = 0;
  Real highest_frequency = 0;
  Real lowest_frequency = 0;
  Real interval_on = 0;
  Real fraction_x = 0;
  Real fraction_y = 0;
  Real fraction_width = 0;
  Real fraction_height = 0;
  Real rect_x = 0;
  Real rect_y = 0;
  Real rect_width = 0;
  Real rect_height = 0;
  Real paint_colour = 0;
  Real interval_start = 0;
  std::string last_key;
  Real sweep_from = 0;
  Real sweep_to = 0;
  Real sweep_span = 0;
  Real sweep_step = 0;
  Real sweep_frequency = 0;
};

// The keys the program acts on once it runs, in the order handle_key tests them; any other key does nothing.
inline constexpr services::ProgramKey kKeys[] = {
    {".", {'.', services::scan_code::kPeriod}, "sound on / off"},
    {"up", {0, services::scan_code::kUp}, "raise the highest frequency by 10 %"},
    {"down", {0, services::scan_code::kDown}, "divide the highest frequency by 1.1"},
    {"right", {0, services::scan_code::kRight}, "double the lowest frequency of the tone range"},
    {"left", {0, services::scan_code::kLeft}, "halve the lowest frequency of the tone range"},
    {"enter", {13, services::scan_code::kEnter}, "pacing delay after each rectangle on / off"},
    {"0", {'0', services::scan_code::kDigit0}, "centre sweep now"},
    {"space", {' ', services::scan_code::kSpace}, "end, after the queued tones"},
};

// One run's record: run() makes one, and so does anything that runs the program in pieces
// (driver().begin_run, the tests). canvas() is the record of the run on the calling thread.
using CanvasRun = services::RunRecord<CanvasState>;
inline CanvasState& canvas() {
  return CanvasRun::current();
}

// The settings the composition starts from, once the key at the help screen has been taken.
void set_starting_settings(CanvasState& s);

// Start-up: the help screen, the opening note, a key, then the starting settings.
void show_help_screen();
// The endless loop of composition steps (each as driver().step makes it); the program ends inside
// handle_key.
[[noreturn]] void composition_loop();
// One step's drawing, tone and key, without begin_step; the tests call it alone.
void composition_step();
// Reads at most one key and applies it; true when it ran the centre sweep.
bool handle_key();
void pacing_delay();
void centre_sweep();

// The whole program, as one run: help screen, then the loop.
[[noreturn]] void run();

// The program in pieces: its record, its help screen, one step at a time, its state and its keys; for
// canvas-render, the tests, the fuzz targets and the benchmarks (services/program_driver.h).
const services::ProgramDriver& driver();

}  // namespace tonecanvas
