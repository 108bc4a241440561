// Placeholder until the sound services land: only enough to link.
#include "services/machine.h"

namespace services {

void play_tone(int, double) {}
void play_music(std::string_view) {}
void finish_sound() {}

}  // namespace services
