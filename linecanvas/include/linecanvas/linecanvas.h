// SPDX-License-Identifier: GPL-2.0-or-later
// linecanvas, the line painting program: picture after picture of a frame and 1000 short horizontal and
// vertical lines in cycling colours; keys double, halve or restore the line size, switch waiting after each
// picture on and off, and end the program.
// The program as a library, so that the real window, the tests and canvas-render run the same code.
#pragma once

#include <string>

#include "services/clock_random.h"
#include "services/program_driver.h"
#include "services/program_keys.h"
#include "services/run_record.h"

namespace linecanvas {

using services::Real;

// All of the program's variables, in one record that lives as long as the run.
struct LineCanvasState {
  Real frame_left = 0;
  Real frame_top = 0;
  Real frame_width = 0;
  Real frame_height = 0;
  Real line_size = 0;
  Real line_number = 0;
  Real centre_x = 0;
  Real centre_y = 0;
  Real half_length = 0;
  std::string last_key;  // " " holds the wait mode
};

// The keys the program acts on after a picture, in the order handle_picture_key tests them; any other key
// does nothing (at the wait of the wait mode every key only ends the wait, SPACE keeps it).
inline constexpr services::ProgramKey kKeys[] = {
    {"+", {'+', services::scan_code::kEquals}, "double the line size, from the next picture on"},
    {"-", {'-', services::scan_code::kMinus}, "halve the line size, from the next picture on"},
    {"enter", {13, services::scan_code::kEnter}, "line size back to its start"},
    {"esc", {27, services::scan_code::kEscape}, "end (at the wait of the wait mode: wait mode off)"},
    {"space",
     {' ', services::scan_code::kSpace},
     "wait mode: a note after each picture, which stays until a key"},
};

// One run's record: run() makes one, and so does anything that runs the program in pieces
// (driver().begin_run, the tests). state() is the record of the run on the calling thread.
using LineCanvasRun = services::RunRecord<LineCanvasState>;
inline LineCanvasState& state() {
  return LineCanvasRun::current();
}

// The starting line size, also restored by ENTER.
inline constexpr Real kDefaultLineSize = 0.05f;

// The frame and the line size the pictures start from, once the key at the help screen has been taken.
void set_starting_settings(LineCanvasState& s);

// Stores a formula's double result into a Real. Beyond the largest Real the value becomes an infinity, as
// IEEE rounding would give, without relying on an out-of-range conversion.
Real to_real(double value);

// Start-up: the help screen, the opening note, a key, then the frame, the seed and the line size.
void show_help_screen();

// One picture: a black screen, the frame in the text colour and 1000 lines.
void paint_picture();
void draw_frame();
void draw_random_line();
void horizontal_line();
void vertical_line();
int line_colour();

// The endless cycle of pictures, each as driver().step makes it: paint_picture, pause_after_picture and
// handle_picture_key in turn. The program ends inside handle_picture_key.
[[noreturn]] void picture_cycle();
void pause_after_picture();
void handle_picture_key();

// The whole program, as one run: help screen, then the cycle.
[[noreturn]] void run();

// The program in pieces: its record, its help screen, one picture at a time, its state and its keys; for
// canvas-render, the tests, the fuzz targets and the benchmarks (services/program_driver.h).
const services::ProgramDriver& driver();

}  // namespace linecanvas
