// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: the title and help screen, the opening note, one key, then a black screen and the settings.
#include <string>

#include "services/program_driver.h"
#include "services/screen.h"
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

using namespace services;

namespace {
// Text colours for each block of the help screen, each set before the rows it colours.
constexpr int kTitleColour = 11;
constexpr int kKeysColour = 15;
constexpr int kCreditsColour = 10;
constexpr int kPromptColour = 3;
// Handed to end_help_screen below.
constexpr int kPaintingTextColour = 11;  // the text colour the composition runs with
// Code page 437's arrow glyphs.
constexpr char kRightArrowGlyph = 26;
constexpr char kLeftArrowGlyph = 27;
constexpr char kUpArrowGlyph = 24;
constexpr char kDownArrowGlyph = 25;

// Rows 11 to 14: the arrow glyph stands in column 11, the "=" of its description in column 15.
void print_arrow_row(char arrow, const char* description) {
  // Ten characters before the glyph put it in column 11; the description's three leading spaces
  // then put its "=" in column 15.
  print_text("      >   ");
  print_text(std::string(1, arrow));
  print_text(description);
  new_line();
}

void print_row(const char* text) {
  print_text(text);
  new_line();
}
}  // namespace

// Screen mode first, then the text; the key taken at the help screen goes into s.last_key before
// the starting settings are written, so those settings are what the first step sees.
void show_help_screen() {
  CanvasState& s = canvas();

  set_graphics_screen(kGraphicsMode);
  new_line();

  set_text_colour(kTitleColour);
  print_row("                Kwartolens akoestisch tableau");
  print_row("                Kwartolen acoustic painting");
  print_row("                *****************************");
  new_line();

  set_text_colour(kKeysColour);
  print_row("   Elk geluid is proportioneel aan kleur, positie en grootte rechthoek");
  print_row("   Each sound is proportional to colour, position and size rectangle");
  new_line();
  print_row("                Press a key for changing SOUND properties:");
  new_line();
  print_arrow_row(kRightArrowGlyph, "   = double lowest frequency");
  print_arrow_row(kLeftArrowGlyph, "   = halve lowest frequency");
  print_arrow_row(kUpArrowGlyph, "   = increase highest frequency by 10%");
  print_arrow_row(kDownArrowGlyph, "   = decrease highest frequency by 10%");
  print_row("      >  '.'  = toggle SOUND ON/OFF");
  print_row("      > ENTER = interval switch");
  print_row("      >  '0'  = CLSkoplat");
  print_row("      > SPACE = END");
  new_line();
  print_row("      *****************************************************");
  new_line();
  new_line();
  new_line();

  set_text_colour(kCreditsColour);
  print_row("                tonecanvas: colour you can hear, sound you can see");
  new_line();
  new_line();
  new_line();

  set_text_colour(kPromptColour);
  print_row("             -> Toets/Key...");
  // The prompt alone is shown in the prompt colour; the keys colour is put back before
  // end_help_screen.
  set_text_colour(kKeysColour);

  end_help_screen(s.last_key, kPaintingTextColour);
  set_starting_settings(s);
}

// A tone range of 640 to 1200 with sound on and no pacing delay. From here the right arrow cannot
// double the lowest frequency, since 1280 is not below 1200 - 50 = 1150, but the left arrow halves
// it to 320 because 640 is above the floor of 80.
void set_starting_settings(CanvasState& s) {
  s.sound_on = 1;
  s.highest_frequency = 1200;
  s.lowest_frequency = 640;
  s.interval_on = 0;
}

}  // namespace tonecanvas
