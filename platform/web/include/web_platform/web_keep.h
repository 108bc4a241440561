// SPDX-License-Identifier: GPL-2.0-or-later
// What the page keeps of a live run: the session recorder watches the program, so that the page can save
// the picture on screen with the recipe that replays to it (the same PNG as the desktop's F12), save the
// session's recipe and put it into a link. The page's script asks for the picture (web_keep_take), gets it
// at the next whole step, and has the picture file made and replays run off the page's thread (page/keep.js).
#pragma once

#include <cstdint>
#include <memory>

#include "services/machine.h"

namespace web_platform {

class WebPlatform;

class PageKeeper {
 public:
  explicit PageKeeper(const char* program);
  ~PageKeeper();
  PageKeeper(const PageKeeper&) = delete;
  PageKeeper& operator=(const PageKeeper&) = delete;

  // The page asked to carry on live from the picture it holds: the clock reading the held session's run
  // starts from, or -1 for a new run (nothing to carry on from, or its recipe cannot be read).
  std::int64_t take_continuation();
  // A live run on `machine`: its session is recorded until run_ended(). After take_continuation() gave a
  // clock reading, the run first catches up with the held session on `platform`, typing its keys at their
  // steps, and goes live where it ended.
  void watch(services::Machine& machine, WebPlatform& platform);
  // The live run is over: the page gets its last picture and its whole recipe.
  void run_ended(const services::Machine& machine);

  struct State;  // also reached by the page's calls (web_keep_*)

 private:
  std::unique_ptr<State> state_;
};

}  // namespace web_platform
