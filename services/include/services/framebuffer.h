// SPDX-License-Identifier: GPL-2.0-or-later
// The screen a backend shows: 640x480 colour indices into the standard 16-colour palette, written by the
// program's thread and read by the backend's presenter. It belongs to the seam (platform.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace services {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

struct Rgb {
  std::uint8_t r, g, b;
};
// The standard 16-colour palette, indexed by colour index; every backend shows the framebuffer through it.
inline constexpr Rgb kPalette[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                     {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                     {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                     {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// The 640x480 screen as colour indices 0..15, row by row, written by the program's thread only. When the
// backend shows it from another thread (`shared`), the screen services write it while holding `mutex` and
// the backend reads it under the same mutex; otherwise drawing takes no lock. `version` grows after every
// change, so a presenter can skip frames that did not change.
struct Framebuffer {
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};
  mutable std::mutex mutex;
  std::atomic<std::uint64_t> version{0};
  bool shared = true;  // fixed when the machine is made, before anything is drawn
};

}  // namespace services
