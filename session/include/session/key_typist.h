// SPDX-License-Identifier: GPL-2.0-or-later
// The one typist of a recipe's keys: canvas-render's runs, the page's and the desktop's catching up with a
// kept session all type them through it, so that each takes them at the same points.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "recipe/keys.h"
#include "services/key_event.h"

namespace session {

// Types a list's keys at the points where a replay types them: type_at(0) at the help screen's wait, then
// type_at(N) where step (or picture) N takes its keys. Steps are asked for in order.
class KeyTypist {
 public:
  using Sink = std::function<void(const services::InputEvent& key)>;
  KeyTypist(std::vector<recipes::TimedKey> keys, Sink sink)
      : schedule_(std::move(keys)), sink_(std::move(sink)) {}
  void type_at(int step) {
    for (const recipes::TimedKey& timed : schedule_.at(step)) sink_(timed.key);
  }

 private:
  recipes::KeySchedule schedule_;
  Sink sink_;
};

}  // namespace session
