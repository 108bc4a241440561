// How canvas-render drives each program: its start-up, one step (or picture) with the point where that
// step's keys are typed, and its state record.
#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace render {

struct ProgramDriver {
  const char* name;
  // A fresh state record for one run, at its values before the program starts; the calling thread's while
  // the returned handle is held.
  std::shared_ptr<void> (*begin_run)();
  void (*show_help_screen)();
  // One composition step or picture; `type_keys` types that step's keys where a person would have.
  void (*step)(const std::function<void()>& type_keys);
  // Every field of the state record under its name.
  nlohmann::ordered_json (*state)();
};

const ProgramDriver& tonecanvas_driver();
const ProgramDriver& linecanvas_driver();

}  // namespace render
