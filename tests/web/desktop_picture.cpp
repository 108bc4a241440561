// SPDX-License-Identifier: GPL-2.0-or-later
// Saves pictures as the desktop program's F12 does (the session recorder's picture at the next whole step,
// saved by recipes::save_picture with its recipe), from live sessions on the virtual backend with keys at
// moments of their own: for the web page's tests, which replay them in the page.
// desktop_picture DIR: prints the paths written, one a line.
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "linecanvas/linecanvas.h"
#include "recipe/picture.h"
#include "recipe/session_recorder.h"
#include "services/run.h"
#include "test_support/pressing_platform.h"
#include "tonecanvas/tonecanvas.h"
#include "virtual_platform/virtual_platform.h"

using namespace services;
using virtual_platform::Event;
using virtual_platform::VirtualPlatform;

namespace {

constexpr std::int64_t kMs = 1000000;

struct TimedEvent {
  std::int64_t at_ms;
  Event event;
};

std::string save(const std::string& directory, const char* name, void (*program)(), std::int64_t start_ns,
                 const std::vector<TimedEvent>& events, std::int64_t f12_ms) {
  std::string path;
  recipes::SessionRecorder recorder(name);
  recorder.on_picture = [&](const recipes::Screen& screen, const std::string& recipe) {
    path = recipes::save_picture(directory, name, std::time(nullptr), screen, recipe);
  };
  VirtualPlatform platform(start_ns);
  test_support::PressingPlatform f12(platform, [&recorder] { recorder.request_picture(); }, {f12_ms * kMs});
  Machine machine(f12);
  machine.observer = &recorder;
  for (const TimedEvent& e : events) platform.report_at(e.at_ms * kMs, e.event);
  run_program_on(machine, name, program);
  recorder.finish();
  if (path.empty()) throw std::runtime_error(std::string(name) + ": no picture was taken");
  return path;
}

Event key(char c, std::uint8_t scan = 0) {
  return Event::typed(KeyEvent{static_cast<std::uint8_t>(c), scan});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_picture DIR\n");
    return 2;
  }
  try {
    // tonecanvas: the range keys, F12 while painting after them, then the sweep.
    std::puts(save(argv[1], "tonecanvas", tonecanvas::run, tick_start_ns(700000) + 7 * kMs,
                   {{300, key(' ', scan_code::kSpace)},
                    {700, Event::typed(KeyEvent{0, scan_code::kUp})},
                    {900, Event::typed(KeyEvent{0, scan_code::kLeft})},
                    {1200, key('0')},
                    {2600, key(' ', scan_code::kSpace)}},
                   1100)
                  .c_str());
    // linecanvas: longer lines, then F12 in the wait mode; ESC there ends the waiting, the next the program.
    std::puts(save(argv[1], "linecanvas", linecanvas::run, tick_start_ns(1000),
                   {{300, key(' ')},
                    {800, key('+')},
                    {1500, key(' ')},
                    {4000, Event::typed(KeyEvent{27, scan_code::kEscape})},
                    {4500, Event::typed(KeyEvent{27, scan_code::kEscape})}},
                   3500)
                  .c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "desktop_picture: %s\n", error.what());
    return 1;
  }
  return 0;
}
