// Start-up: the title and help screen, the opening note, one key, then a black screen and the settings.
#include <string>

#include "services/keyboard.h"
#include "services/screen.h"
#include "services/sound.h"
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

using namespace services;

namespace {
// Rows 11 to 14: the arrow glyph stands in column 11, the "=" of its description in column 15.
void print_arrow_row(char arrow, const char* description) {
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

void show_help_screen() {
  CanvasState& s = canvas;

  set_graphics_screen(12);
  new_line();

  set_text_colour(11);
  print_row("                Kwartolens akoestisch tableau");
  print_row("                Kwartolen acoustic painting");
  print_row("                *****************************");
  new_line();

  set_text_colour(15);
  print_row("   Elk geluid is proportioneel aan kleur, positie en grootte rechthoek");
  print_row("   Each sound is proportional to colour, position and size rectangle");
  new_line();
  print_row("                Press a key for changing SOUND properties:");
  new_line();
  print_arrow_row(26, "   = double lowest frequency");
  print_arrow_row(27, "   = halve lowest frequency");
  print_arrow_row(24, "   = increase highest frequency by 10%");
  print_arrow_row(25, "   = decrease highest frequency by 10%");
  print_row("      >  '.'  = toggle SOUND ON/OFF");
  print_row("      > ENTER = interval switch");
  print_row("      >  '0'  = CLSkoplat");
  print_row("      > SPACE = END");
  new_line();
  print_row("      *****************************************************");
  new_line();
  new_line();
  new_line();

  set_text_colour(10);
  print_row("                tonecanvas: colour you can hear, sound you can see");
  new_line();
  new_line();
  new_line();

  set_text_colour(3);
  print_row("             -> Toets/Key...");
  set_text_colour(15);

  play_music("o4l24d");
  sleep_until_key(0);
  // The key that ended the wait is thrown away whole; it never acts as a command.
  s.last_key = poll_key();
  s.last_key = "";

  set_text_colour(11);
  clear_screen();
  seed_random(clock_seconds());

  s.sound_on = 1;
  s.highest_frequency = 1200;
  s.lowest_frequency = 640;
  s.interval_on = 0;
}

}  // namespace tonecanvas
