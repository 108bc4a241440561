// Placeholder until the key translation lands.
#include "platform/sdl2/sdl_keys.h"

namespace sdl2_platform {

void SdlKeyTranslator::handle(const SDL_Event&, services::PlatformEvents&) {}
void SdlKeyTranslator::flush(services::PlatformEvents&) {}

}  // namespace sdl2_platform
