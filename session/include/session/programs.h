// SPDX-License-Identifier: GPL-2.0-or-later
// The programs as every front sees them: a name, the driver that runs it, the unit it counts (the steps of
// tonecanvas, the pictures of linecanvas), its keys and the key that ends it. A front asks here instead of
// choosing between the programs itself.
#pragma once

#include <span>
#include <string_view>

#include "services/program_driver.h"
#include "services/program_keys.h"

namespace session {

enum class ProgramId { tonecanvas, linecanvas };

// What a program counts: a step of the composition, or a whole picture.
enum class Unit { step, picture };

struct ProgramInfo {
  ProgramId id;
  std::string_view name;
  const services::ProgramDriver& (*driver)();
  Unit unit;
  std::string_view unit_name;   // "step" or "picture", for messages
  std::string_view unit_names;  // the plural
  // The key that ends the program, as a recipe names it; Ctrl+Break ends either.
  std::string_view end_key;

  std::span<const services::ProgramKey> keys() const { return driver().keys; }
};

// Each program's own entry, for a front that runs only that one (links only that program).
const ProgramInfo& tonecanvas_program();
const ProgramInfo& linecanvas_program();

// Every program, in ProgramId's order.
std::span<const ProgramInfo* const> programs();
const ProgramInfo& program(ProgramId id);
// The program called `name`; null for none.
const ProgramInfo* find_program(std::string_view name);

}  // namespace session
