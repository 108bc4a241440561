// SPDX-License-Identifier: GPL-2.0-or-later
#include "linecanvas/linecanvas.h"
#include "session/programs.h"

namespace session {

// program() finds this entry by position: programs() lists it second, and its ProgramId value must
// match that place.
const ProgramInfo& linecanvas_program() {
  // Built once as a static constant, so every call returns a reference to the same entry for the
  // program's lifetime.
  static constexpr ProgramInfo kInfo{
      ProgramId::linecanvas, "linecanvas", linecanvas::driver, Unit::picture, "picture", "pictures", "esc"};
  return kInfo;
}

}  // namespace session
