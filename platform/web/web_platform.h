// The browser's side of the seam. The program runs on the page's only thread: each wait hands the thread
// back to the browser (an await, through the build's asyncify transform) until a key, a deadline or the
// sound side wakes it, and a program that draws for long without waiting hands it over now and then too.
// Keys, sound pulls and painting run in the browser's own callbacks while the program is suspended.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/calm.h"
#include "services/platform.h"

namespace web_platform {

// Shows a framebuffer on the page's canvas: at most once per animation frame, and only the rows that
// changed since the last paint are converted through the palette and handed to the canvas.
class Presenter {
 public:
  void show(const services::Framebuffer* frame);
  // The run's framebuffer goes away: its last picture stays on the page, from a copy of its own.
  void keep_last_picture();
  // Asks for a paint at the next animation frame if the frame changed since the last one.
  void request();
  // From the animation frame: the frame as RGBA, or null when nothing is to be painted now. Only the rows
  // in painted_rows() are new.
  const std::uint8_t* paint();
  // The rows the last paint changed: [top, bottom).
  int painted_top() const { return painted_top_; }
  int painted_bottom() const { return painted_bottom_; }
  platform::CalmPresentation& calm() { return calm_; }

 private:
  const services::Framebuffer* frame_ = nullptr;
  std::uint64_t painted_version_ = 0;
  bool painted_once_ = false;
  bool requested_ = false;
  int painted_top_ = 0;
  int painted_bottom_ = 0;
  platform::CalmPresentation calm_;
  services::Framebuffer kept_;  // the last picture of a run that ended
  std::uint8_t shown_[services::kScreenWidth * services::kScreenHeight]{};  // colour indices as painted
  std::uint32_t rgba_[services::kScreenWidth * services::kScreenHeight]{};
};

Presenter& presenter();

class WebPlatform final : public services::Platform {
 public:
  // `start_tick`: the clock reading at the start (-1: the local time of day).
  explicit WebPlatform(std::int64_t start_tick);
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
  void program_busy() override;

  // From the browser's callbacks, while the program is suspended.
  services::PlatformEvents* events() const { return events_; }
  // The next `frames` samples of the sound source, or null when no sound is playing or the flow rests.
  const float* pull(int frames);

 private:
  services::PlatformEvents* events_ = nullptr;
  services::SoundSource* source_ = nullptr;
  bool flowing_ = false;  // false while the sound side rests, asking for nothing
  std::int64_t rested_at_ns_ = 0;
  int rate_ = 0;
  std::int64_t start_tod_ns_;
  std::int64_t start_monotonic_ns_;
  std::int64_t last_handover_ns_;
  float samples_[8192]{};
};

// The platform of the run in progress, null between runs.
WebPlatform* current_platform();

}  // namespace web_platform
