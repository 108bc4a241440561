// SPDX-License-Identifier: GPL-2.0-or-later
// What a run may watch of its program, all on the program's thread: the keys the program takes, the break
// it acts on, and where its steps (or pictures) begin. A live run keeps its session from these and takes
// pictures at the points where the screen is a whole step; the programs do not depend on anyone watching.
#pragma once

#include "services/platform.h"

namespace services {

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // A key taken out of the keyboard buffer: by poll_key, by read_key, or dropped when a break is acted on.
  virtual void key_taken(KeyEvent key) = 0;
  // The break mark acted on; the program ends next.
  virtual void break_taken() = 0;
  // A composition step or picture is about to begin: the screen holds whole steps only.
  virtual void step_begins() = 0;
  // Whether the observer wants the program's attention while it waits for a key with its picture whole
  // (linecanvas's wait mode). Any thread may make it true; the backend wakes the program after that.
  virtual bool wants_attention() const = 0;
  // The program waits for a key with its picture whole, and wants_attention() held.
  virtual void at_key_wait() = 0;
};

// Tells the machine's observer, if any, that a step begins. The programs' endless loops call it.
void begin_step();

}  // namespace services
