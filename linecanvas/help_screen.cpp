// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: the bilingual title and help screen on rows 7 to 25, the opening note and a key, then the
// settings the pictures start from.
#include <initializer_list>
#include <string_view>

#include "linecanvas/linecanvas.h"
#include "services/program_driver.h"
#include "services/screen.h"

namespace linecanvas {

using namespace services;

namespace {
constexpr int kFirstHelpRow = 7;
constexpr int kTitleColour = 11;
constexpr int kKeysColour = 15;
constexpr int kCreditsColour = 10;
constexpr int kPromptColour = 3;
constexpr int kFrameColour = 11;  // the text colour is also the colour of the frame of every picture

// Each text, then a line end.
void print_rows(std::initializer_list<std::string_view> rows) {
  for (std::string_view row : rows) {
    print_text(row);
    new_line();
  }
}

void blank_rows(int count) {
  for (int i = 0; i < count; ++i) new_line();
}
}  // namespace

void show_help_screen() {
  LineCanvasState& s = state();

  set_graphics_screen(kGraphicsMode);
  set_text_cursor(kFirstHelpRow);

  set_text_colour(kTitleColour);
  print_rows({"                      Kwartolens tableau",  //
              "                      Kwartolen painting",  //
              "                      ******************"});
  blank_rows(1);

  set_text_colour(kKeysColour);
  print_rows({"                      Active keys:",                              //
              "           >    '+' = double lines",                              //
              "           >    '-' = halve lines",                               //
              "           >  ENTER = default",                                   //
              "           >  SPACE = Wait after pictures On (other key = Off)",  //
              "           > ESCAPE = END",                                       //
              "           ***************************************************"});
  blank_rows(3);

  set_text_colour(kCreditsColour);
  print_rows({"             linecanvas - from the canvas project, lines painted by chance"});
  blank_rows(3);

  set_text_colour(kPromptColour);
  print_rows({"                   -> Toets/Key..."});  // the cursor now stands on row 26
  set_text_colour(kKeysColour);

  end_help_screen(s.last_key, kFrameColour);
  set_starting_settings(s);
}

void set_starting_settings(LineCanvasState& s) {
  s.frame_left = 1;
  s.frame_top = 1;
  s.frame_width = 639;
  s.frame_height = 479;
  s.line_size = kDefaultLineSize;
}

}  // namespace linecanvas
