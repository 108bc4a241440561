// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's side of the seam. The program runs on the page's only thread: each wait hands the thread
// back to the browser (an await, through the build's asyncify transform) until a key, a deadline or the
// sound side wakes it, and a program that draws for long without waiting hands it over now and then too.
// Keys, sound pulls and painting run in the browser's own callbacks while the program is suspended.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/calm.h"
#include "services/platform.h"
#include "session/render_paced_clock.h"
#include "web_platform/web_pictures_awaiting_sound.h"

namespace web_platform {

// Shows a framebuffer on the page's canvas: at most once per animation frame, and only the rectangle that
// changed since the last paint is converted through the palette and handed to the canvas. With sound that
// is heard, each picture is shown when its tone is heard (WebPicturesAwaitingSound), not when it was drawn,
// and an animation frame is asked for only once a picture is due.
class Presenter {
 public:
  void show(const services::Framebuffer* frame);
  // The frame as it stands belongs to tone queue entry `sequence`, about to be queued.
  void keep(std::uint64_t sequence);
  // No sound to wait for: the live frame is shown as drawn.
  void clear_kept();
  // Off: every picture is shown as drawn (the page's "in step with the sound" setting).
  void set_in_step(bool on);
  bool in_step() const { return in_step_; }
  // The run's framebuffer goes away: its last picture stays on the page, from a copy of its own.
  void keep_last_picture();
  // Asks for a paint at the animation frame when the next picture to show is due.
  void request();
  // From the animation frame: the frame as RGBA, or null when nothing is to be painted now. Only the
  // painted rectangle is new.
  const std::uint8_t* paint();
  // The rectangle the last paint changed: rows [top, bottom), columns [left, right).
  int painted_top() const { return painted_top_; }
  int painted_bottom() const { return painted_bottom_; }
  int painted_left() const { return painted_left_; }
  int painted_right() const { return painted_right_; }
  platform::CalmPresentation& calm() { return calm_; }

 private:
  // Asks for a paint at `at_ns`, when a picture held back is due.
  void request_at(std::int64_t at_ns, std::int64_t now_ns);

  const services::Framebuffer* frame_ = nullptr;
  WebPicturesAwaitingSound awaiting_sound_;
  bool in_step_ = true;
  std::uint64_t painted_version_ = 0;
  bool painted_once_ = false;
  bool requested_ = false;
  std::int64_t requested_at_ns_ = INT64_MAX;  // when the paint asked for is due; INT64_MIN: the next frame
  int painted_top_ = 0;
  int painted_bottom_ = 0;
  int painted_left_ = 0;
  int painted_right_ = 0;
  platform::CalmPresentation calm_;
  services::Framebuffer kept_;  // the last picture of a run that ended
  std::uint8_t shown_[services::kScreenWidth * services::kScreenHeight]{};  // colour indices as painted
  std::uint32_t rgba_[services::kScreenWidth * services::kScreenHeight]{};
};

Presenter& presenter();

class WebPlatform final : public services::Platform {
 public:
  // `start_tick`: the clock reading at the start (-1: the local time of day). `set`: the clock is set to it
  // as --ticks sets the desktop's, so that the seed does not depend on how long the help screen waits.
  explicit WebPlatform(std::int64_t start_tick, bool set = false);
  ~WebPlatform() override;
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  void attach(services::PlatformEvents& events) override { events_ = &events; }
  void detach() override { events_ = nullptr; }
  void show_screen(const services::Framebuffer& frame) override;
  void hide_screen() override;
  // The page paints the frame while the program is suspended, on the same thread.
  bool shows_from_another_thread() const override { return false; }
  bool shares_program_thread() const override { return true; }
  services::SoundFormat start_sound(services::SoundSource& source) override;
  void stop_sound() override;
  void sound_wanted() override;
  std::int64_t monotonic_ns() override;
  std::int64_t ns_since_midnight() override;
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override;
  void wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) override;
  void program_busy() override;
  // The program waits for a key with nothing else to come (live, not catching up).
  bool waiting_for_key() const { return waiting_for_key_; }
  // A key of the page's went down (the set clock runs in real time from the first).
  void key_arrived();

  // Catching up with a replayed session: the run goes on in virtual time, as canvas-render replays it
  // (no sleeping, nothing painted or heard, the clock and the tone player moving on as they would), until
  // go_live(); from there on real time, the clock going on from the reading it had reached. The page's
  // keys are not the run's meanwhile: the replay types its own (report()).
  void begin_catch_up();
  void go_live();
  bool catching_up() const { return catching_up_; }
  // Catching up: the program waits for a key with nothing else to come (the help screen's wait).
  std::function<void()> on_idle;
  void report(const services::InputEvent& event);

  // From the browser's callbacks, while the program is suspended.
  services::PlatformEvents* events() const { return events_; }
  // The next `frames` samples of the sound source, or null when no sound is playing or the flow rests.
  const float* pull(int frames);
  // The source frame of the first sample the last pull gave.
  std::int64_t pulled_frame() const { return pulled_frame_; }
  // When queue entry `sequence` is heard, on the page's clock (ns of performance.now()); INT64_MAX while
  // that is not known.
  std::int64_t heard_at(std::uint64_t sequence) const;

 private:
  services::PlatformEvents* events_ = nullptr;
  services::SoundSource* source_ = nullptr;  // the program's source in the page's voice and volume
  bool heard_ = false;                       // a sound device plays it, with a clock the page can read
  std::uint64_t wanted_ = 0;                 // sound_wanted() calls since start_sound: the next entry
  std::int64_t source_frames_ = 0;           // frames the source has made or stepped over
  std::int64_t pulled_frame_ = 0;
  bool flowing_ = false;  // false while the sound side rests, asking for nothing
  std::int64_t rested_at_ns_ = 0;
  int rate_ = 0;
  void wait_on_page(const std::function<bool()>& ready, std::int64_t deadline_ns);
  // Catching up: advances the virtual clock to `time_ns`, the tone player with it.
  void advance_to(std::int64_t time_ns);
  void catch_up_wait(const std::function<bool()>& ready, std::int64_t deadline_ns);
  void hand_over_now_and_then();

  std::optional<session::RenderPacedClock> set_clock_;
  std::int64_t start_tod_ns_;
  std::int64_t start_monotonic_ns_;
  std::int64_t last_handover_ns_;
  bool catching_up_ = false;
  bool waiting_for_key_ = false;
  std::int64_t virtual_ns_ = 0;                    // the monotonic clock while catching up
  std::int64_t live_offset_ns_ = 0;                // after catching up: the monotonic clock less the page's
  std::int64_t sound_origin_ns_ = 0;               // catching up: the virtual time of the source's frame 0
  const services::Framebuffer* screen_ = nullptr;  // catching up: the frame shown once live
  bool screen_shown_ = false;
  float samples_[8192]{};
};

// The platform of the run in progress, null between runs.
WebPlatform* current_platform();

}  // namespace web_platform
