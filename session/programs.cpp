// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/programs.h"

namespace session {

std::span<const ProgramInfo* const> programs() {
  // program() indexes this array with a ProgramId's value, so each entry has to sit at its own
  // id's position.
  static const ProgramInfo* const kAll[] = {&tonecanvas_program(), &linecanvas_program()};
  return kAll;
}

const ProgramInfo& program(ProgramId id) {
  return *programs()[static_cast<std::size_t>(id)];
}

// A linear search by exact name; an unknown name gives nullptr.
const ProgramInfo* find_program(std::string_view name) {
  for (const ProgramInfo* info : programs())
    if (info->name == name) return info;
  return nullptr;
}

}  // namespace session
