// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual backend behind a platform of its user's own (canvas-render's, a test's), which watches or adds
// to what the program does there and forwards the rest.
#pragma once

#include <cstdint>
#include <functional>

#include "services/platform.h"
#include "virtual_platform/virtual_platform.h"

namespace virtual_platform {

// Forwards everything to the virtual backend; a platform built on it overrides what it watches.
class ForwardingPlatform : public services::Platform {
 public:
  explicit ForwardingPlatform(VirtualPlatform& inner) : inner_(inner) {}
  void attach(services::PlatformEvents& events) override { inner_.attach(events); }
  void detach() override { inner_.detach(); }
  void show_screen(const services::Framebuffer& frame) override { inner_.show_screen(frame); }
  void hide_screen() override { inner_.hide_screen(); }
  bool shows_from_another_thread() const override { return inner_.shows_from_another_thread(); }
  services::SoundFormat start_sound(services::SoundSource& source) override {
    return inner_.start_sound(source);
  }
  void stop_sound() override { inner_.stop_sound(); }
  std::int64_t monotonic_ns() override { return inner_.monotonic_ns(); }
  std::int64_t ns_since_midnight() override { return inner_.ns_since_midnight(); }
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override {
    inner_.wait(ready, deadline_ns);
  }

 protected:
  VirtualPlatform& inner_;
};

}  // namespace virtual_platform
