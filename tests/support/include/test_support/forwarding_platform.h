// Platforms of a test's own over the virtual backend: each watches or adds to what the program does there
// (its waits, as a rule) and forwards the rest.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "services/platform.h"
#include "virtual_platform/virtual_platform.h"

namespace test_support {

// Forwards everything to the virtual backend; a test's platform overrides what it watches.
class ForwardingPlatform : public services::Platform {
 public:
  explicit ForwardingPlatform(virtual_platform::VirtualPlatform& inner) : inner_(inner) {}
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
  virtual_platform::VirtualPlatform& inner_;
};

// Calls `press` at each of the moments `at_ns` of the virtual time, in the program's waits, as a person
// pressing a key the program never sees (F12) would.
class PressingPlatform final : public ForwardingPlatform {
 public:
  PressingPlatform(virtual_platform::VirtualPlatform& inner, std::function<void()> press,
                   std::deque<std::int64_t> at_ns)
      : ForwardingPlatform(inner), press_(std::move(press)), at_ns_(std::move(at_ns)) {}
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override {
    for (;;) {
      const std::int64_t next = at_ns_.empty() ? services::kNoDeadline : at_ns_.front();
      inner_.wait(ready, std::min(deadline_ns, next));
      if (inner_.now_ns() >= next) {
        at_ns_.pop_front();
        press_();
      }
      if (ready() || inner_.now_ns() >= deadline_ns) return;
    }
  }

 private:
  std::function<void()> press_;
  std::deque<std::int64_t> at_ns_;
};

}  // namespace test_support
