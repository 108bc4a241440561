// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/render.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

#include "services/deferred_paint.h"
#include "services/program_driver.h"
#include "services/run.h"
#include "session/key_typist.h"
#include "session/programs.h"
#include "virtual_platform/forwarding_platform.h"
#include "virtual_platform/virtual_platform.h"

namespace render {

namespace {

using virtual_platform::VirtualPlatform;

// The virtual backend, passed through, keeping the screen as it stood when the display was given back:
// that is the picture at the program's end, whatever giving the display back does to the frame.
class KeepingPlatform final : public virtual_platform::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  // Painting put off by the screen services is settled before the frame is read.
  void settle_before_reading(services::DeferredPaint* deferred) { deferred_ = deferred; }

  void show_screen(const services::Framebuffer& frame) override {
    frame_ = &frame;
    inner_.show_screen(frame);
  }
  void hide_screen() override {
    if (frame_ != nullptr && inner_.screen_shown() && !kept_) {
      if (deferred_ != nullptr) deferred_->settle();
      std::lock_guard lock(frame_->mutex);
      kept_.emplace(frame_->pixels.begin(), frame_->pixels.end());
    }
    inner_.hide_screen();
  }
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override {
    inner_.wait(ready, deadline_ns);
    // The program draws only between its waits: the screen stood as it is now all through this one.
    emit_frames_until(inner_.now_ns());
  }

  std::optional<Screen>& kept() { return kept_; }

  void make_frames(const std::vector<FrameStream>& streams, std::int64_t from_ns) {
    for (const FrameStream& stream : streams) streams_.push_back({stream, 0});
    from_ns_ = from_ns;
  }

  // The frames due before `time_ns`; before the screen is first shown they are black.
  void emit_frames_until(std::int64_t time_ns) {
    for (Stream& stream : streams_) {
      const int rate = stream.request.frame_rate;
      for (;;) {
        const auto due = static_cast<std::int64_t>(
            (static_cast<services::Int128>(stream.frames_made) * services::kNanosPerSecond + rate - 1) /
            rate);
        if (due >= time_ns) break;
        if (due < from_ns_) {
          // Before the stretch asked for: counted, so that later frames keep their times.
        } else if (frame_ != nullptr) {
          stream.request.on_frame(frame_->pixels.data());
        } else {
          black_.resize(services::kScreenWidth * services::kScreenHeight);
          stream.request.on_frame(black_.data());
        }
        ++stream.frames_made;
      }
    }
  }

 private:
  struct Stream {
    FrameStream request;
    std::int64_t frames_made;
  };

  const services::Framebuffer* frame_ = nullptr;
  services::DeferredPaint* deferred_ = nullptr;
  std::optional<Screen> kept_;
  std::vector<Stream> streams_;
  std::int64_t from_ns_ = 0;
  Screen black_;
};

Screen copy_of(services::Machine& machine) {
  if (machine.deferred_paint != nullptr) machine.deferred_paint->settle();
  const services::Framebuffer& frame = machine.frame;
  std::lock_guard lock(frame.mutex);
  return Screen(frame.pixels.begin(), frame.pixels.end());
}

std::vector<StateEntry> state_entries(const std::vector<services::StateField>& fields) {
  std::vector<StateEntry> entries;
  entries.reserve(fields.size());
  for (const services::StateField& field : fields) {
    if (const services::Real* real = std::get_if<services::Real>(&field.value))
      entries.push_back({std::string(field.name), static_cast<double>(*real)});
    else
      entries.push_back({std::string(field.name), std::get<std::string>(field.value)});
  }
  return entries;
}

// A step's screen handed over under the frame's lock; apart, so that run_steps has nothing to destroy.
[[gnu::noinline]] void hand_over_step_screen(const RunRequest& request, services::Machine& machine) {
  std::lock_guard lock(machine.frame.mutex);
  request.on_step_screen(machine.frame.pixels.data());
}

// The steps, outside any try block and with nothing to destroy: where exceptions are caught by the
// module's script (the page's build), the calls here are then plain calls rather than each a round trip
// through the script, which cost a replay of many steps most of its time.
[[gnu::noinline]] void run_steps(const services::ProgramDriver& driver, const RunRequest& request,
                                 services::Machine& machine, VirtualPlatform& platform,
                                 const std::function<void()>& at_keys, int& step, RunResult& result) {
  for (step = 1; step <= request.steps; ++step) {
    driver.step(at_keys);
    result.steps = step;
    if (request.on_step_screen && platform.now_ns() >= request.from_ns)
      hand_over_step_screen(request, machine);
    if (request.on_step) request.on_step(step);
    if (request.on_step_time) request.on_step_time(step, platform.now_ns());
  }
}

}  // namespace

RunResult run(const RunRequest& request) {
  const services::ProgramDriver& driver = session::program(request.program).driver();
  const std::shared_ptr<void> program_run = driver.begin_run();

  VirtualPlatform platform(services::tick_start_ns(request.ticks));
  KeepingPlatform keeping(platform);
  services::Machine machine(keeping);
  services::MachineScope scope(machine);

  // Nothing looks at the pictures before the last: paint only what the last one shows.
  std::optional<services::DeferredPaint> deferred;
  if (request.paint_only_last && request.frame_streams.empty() && !request.on_step_screen) {
    deferred.emplace(machine.frame);
    machine.deferred_paint = &*deferred;
    keeping.settle_before_reading(&*deferred);
  }

  if (request.on_tone) machine.sound.on_tone = request.on_tone;
  keeping.make_frames(request.frame_streams, request.from_ns);
  if (request.on_samples && request.from_ns > 0) {
    // Sample k is heard from the first whole nanosecond at or after k / rate, as the frames are timed.
    const auto heard_at = [](std::int64_t k) {
      return static_cast<std::int64_t>(
          (static_cast<services::Int128>(k) * services::kNanosPerSecond + VirtualPlatform::kSampleRate - 1) /
          VirtualPlatform::kSampleRate);
    };
    std::int64_t first = static_cast<std::int64_t>(static_cast<services::Int128>(request.from_ns) *
                                                   VirtualPlatform::kSampleRate / services::kNanosPerSecond);
    while (heard_at(first) < request.from_ns) ++first;
    while (first > 0 && heard_at(first - 1) >= request.from_ns) --first;
    platform.on_samples = [&request, first, made = std::int64_t{0}](const float* samples,
                                                                    std::int64_t count) mutable {
      const std::int64_t skip = std::clamp<std::int64_t>(first - made, 0, count);
      made += count;
      if (skip < count) request.on_samples(samples + skip, count - skip);
    };
  } else if (request.on_samples) {
    platform.on_samples = request.on_samples;
  }
  machine.sound.set_voice(request.voice, request.volume);

  // Keys in the order given, each at its own step.
  session::KeyTypist typist(request.keys,
                            [&platform](const services::InputEvent& key) { platform.report(key); });

  RunResult result;
  // The help screen's wait is the first that nothing but a key can end: the screen is shown as it stands
  // and the keys @0 are typed there, after the opening note (a key typed before the wait would not end it).
  platform.on_idle = [&] {
    if (result.help_screen) return;
    result.help_screen = copy_of(machine);
    typist.type_at(0);
  };

  int step = 0;  // the step running or last completed
  try {
    driver.show_help_screen();
    // Nothing draws a random number between the seeding and the end of the help screen.
    result.seed_state = machine.random.state;
    const std::function<void()> at_keys = [&] { typist.type_at(step); };
    run_steps(driver, request, machine, platform, at_keys, step, result);
    result.stop = Stop::after_steps;
  } catch (const services::ProgramEnd&) {
    result.stop = Stop::program_ended;
    result.steps = step;
  } catch (const virtual_platform::Stalled&) {
    result.stop = Stop::stalled;
    result.steps = step;
  }

  // The queued tones play out, as they would after the last step had been seen or at the program's end.
  platform.on_idle = nullptr;
  services::finish_run(machine);
  // The picture lasts as long as the sound.
  keeping.emit_frames_until(platform.now_ns());
  result.end_ns = platform.now_ns();

  result.screen = keeping.kept() ? std::move(*keeping.kept()) : copy_of(machine);

  result.state = state_entries(driver.state());
  return result;
}

}  // namespace render
