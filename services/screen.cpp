// Placeholder until the screen services land: only enough to link.
#include "services/machine.h"

namespace services {

const Rgb kPalette[16] = {{0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                          {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                          {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                          {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

void set_graphics_screen(int) { machine().platform.show_screen(machine().frame); }
void set_text_cursor(int, std::optional<int>) {}
void set_text_colour(int colour) { machine().screen.text_colour = colour & 15; }
void print_text(std::string_view) {}
void new_line() {}
void clear_screen() {}
void draw_line(Point, Point, std::optional<int>) {}
void draw_line_to(Point, std::optional<int>) {}
void draw_box(Point, Point, std::optional<int>, BoxStyle) {}
void end_program() {
  Machine& m = machine();
  m.begin_ending();
  finish_sound();
  m.platform.hide_screen();
  throw ProgramEnd{};
}

}  // namespace services
