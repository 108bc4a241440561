// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/programs.h"
#include "tonecanvas/tonecanvas.h"

namespace session {

const ProgramInfo& tonecanvas_program() {
  static constexpr ProgramInfo kInfo{
      ProgramId::tonecanvas, "tonecanvas", tonecanvas::driver, Unit::step, "step", "steps", "space"};
  return kInfo;
}

}  // namespace session
