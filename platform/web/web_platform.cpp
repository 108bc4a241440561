// SPDX-License-Identifier: GPL-2.0-or-later
#include "web_platform.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "present/changed.h"
#include "services/clock_random.h"

// The page's host script (page/host.js) does the browser's part; these are its entry points.
EM_JS(void, host_show_screen, (int shown), { Module.host.showScreen(shown); });
EM_JS(void, host_request_paint, (), { Module.host.requestPaint(); });
EM_JS(void, host_request_paint_later, (double ms), { Module.host.requestPaintLater(ms); });
EM_JS(double, host_now_ms, (), { return performance.now(); });
EM_JS(double, host_day_ms, (), {
  const now = new Date();
  return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1000 + now.getMilliseconds();
});
EM_ASYNC_JS(void, host_sleep, (double ms), { await Module.host.sleep(ms); });
EM_ASYNC_JS(void, host_hand_over, (), { await Module.host.handOver(); });
EM_JS(int, host_start_sound, (int frames_per_pull), { return Module.host.startSound(frames_per_pull); });
EM_JS(void, host_stop_sound, (), { Module.host.stopSound(); });
EM_JS(void, host_rest_sound, (), { Module.host.restSound(); });
EM_JS(void, host_resume_sound, (), { Module.host.resumeSound(); });
EM_JS(int, host_sound_heard, (), { return Module.host.soundHeard(); });
EM_JS(int, host_sound_rate, (), { return Module.host.soundRate(); });
EM_JS(double, host_heard_at_ms, (double frame), { return Module.host.heardAt(frame); });
EM_JS(void, host_shown_kept, (double sequence, double kept_ms, double heard_ms),
      { Module.host.shownKept(sequence, kept_ms, heard_ms); });

namespace web_platform {

namespace {

constexpr std::int64_t kMillisecond = 1000000;
// Half of a 60 Hz display's frame.
constexpr std::int64_t kHalfDisplayFrame = 8 * kMillisecond;
// How long the program may draw before it hands the thread over: within one frame of the display.
constexpr std::int64_t kBusySlice = 12 * kMillisecond;
// Samples per pull: about 21 ms at 48 kHz, the same order as the desktop's device buffer; the device holds
// three of them. Pulls of 2048 (two held) cost the page a little less but ran dry on a loaded machine.
constexpr int kFramesPerPull = 1024;

WebPlatform* running = nullptr;

std::int64_t now_ns() {
  return static_cast<std::int64_t>(host_now_ms() * 1e6);
}

}  // namespace

void Presenter::show(const services::Framebuffer* frame) {
  frame_ = frame;
  painted_once_ = false;
  host_show_screen(frame != nullptr ? 1 : 0);
  request();
}

void Presenter::keep(std::uint64_t sequence) {
  if (!in_step_ || frame_ == nullptr || frame_ == &kept_) return;
  awaiting_sound_.keep(*frame_, sequence, now_ns());
}

void Presenter::clear_kept() {
  awaiting_sound_.clear();
}

void Presenter::set_in_step(bool on) {
  in_step_ = on;
  if (!on) awaiting_sound_.clear();
  request();
}

// One animation frame at or after `at_ns`: a timer until then, so that no frame runs only to find nothing
// due.
void Presenter::request_at(std::int64_t at_ns, std::int64_t now_ns) {
  if (requested_ && at_ns >= requested_at_ns_) return;  // a paint is asked for by then already
  requested_ = true;
  requested_at_ns_ = at_ns;
  if (at_ns <= now_ns) {
    host_request_paint();
  } else {
    host_request_paint_later(static_cast<double>(at_ns - now_ns) / 1e6);
  }
}

void Presenter::keep_last_picture() {
  if (frame_ == nullptr || frame_ == &kept_) return;
  kept_.pixels = frame_->pixels;
  kept_.version.fetch_add(1, std::memory_order_release);
  frame_ = &kept_;  // painted as any other frame: only what it adds to the last paint
  request();
}

namespace {

std::int64_t heard_at(std::uint64_t sequence) {
  const WebPlatform* platform = current_platform();
  return platform != nullptr ? platform->heard_at(sequence) : INT64_MAX;
}

}  // namespace

void Presenter::request() {
  if (frame_ == nullptr || (requested_ && requested_at_ns_ == INT64_MIN)) return;
  const bool news = !painted_once_ || frame_->version.load(std::memory_order_acquire) != painted_version_;
  std::int64_t at = news ? INT64_MIN : INT64_MAX;
  if (in_step_ && frame_ != &kept_) {
    // The animation frame nearest to when the tone is heard: half a display frame ahead counts as now.
    at = awaiting_sound_.next_due(news, heard_at);
    if (at != INT64_MIN && at != INT64_MAX) at -= kHalfDisplayFrame;
  }
  if (at != INT64_MAX) request_at(at, now_ns());
}

const std::uint8_t* Presenter::paint() {
  requested_ = false;
  requested_at_ns_ = INT64_MAX;
  if (frame_ == nullptr) return nullptr;
  const std::int64_t now = now_ns();
  // The picture whose tone is heard now; the run's last picture and the help screen's are shown at once.
  WebPicturesAwaitingSound::Picture picture{frame_->pixels.data(),
                                            frame_->version.load(std::memory_order_acquire)};
  if (in_step_ && frame_ != &kept_) {
    std::int64_t next = INT64_MAX;
    picture = awaiting_sound_.due(*frame_, now + kHalfDisplayFrame, heard_at, next);
    if (next != INT64_MAX) request_at(next - kHalfDisplayFrame, now);
    if (picture.pixels == nullptr) return nullptr;
  }
  const std::uint64_t version = picture.version;
  if (painted_once_ && version == painted_version_) return nullptr;
  static const auto palette = [] {
    std::array<std::uint32_t, 16> rgba{};
    for (std::size_t i = 0; i < 16; ++i) {
      const services::Rgb c = services::kPalette[i];
      rgba[i] =
          0xFF000000u | static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.r;
    }
    return rgba;
  }();
  constexpr std::size_t kWidth = services::kScreenWidth;
  const std::uint8_t* pixels = picture.pixels;
  const present::Changed changed =
      painted_once_ ? present::changed_rectangle(pixels, shown_)
                    : present::Changed{0, services::kScreenHeight, 0, services::kScreenWidth};
  // A new picture to show is always painted; only the flashes between pictures are thinned out.
  if (painted_once_ && calm_.on()) {
    if (!calm_.may_show(present::changed_pixels(pixels, shown_, changed), now)) {
      request_at(calm_.next_large_ns(), now);
      return nullptr;
    }
  }
  const auto left = static_cast<std::size_t>(changed.left);
  const auto right = static_cast<std::size_t>(std::max(changed.left, changed.right));
  for (int y = changed.top; y < changed.bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kWidth;
    for (std::size_t x = row + left; x < row + right; ++x) rgba_[x] = palette[pixels[x] & 15];
    std::memcpy(shown_ + row + left, pixels + row + left, right - left);
  }
  painted_top_ = changed.top;
  painted_bottom_ = std::max(changed.top, changed.bottom);
  painted_left_ = changed.left;
  painted_right_ = std::max(changed.left, changed.right);
  painted_version_ = version;
  painted_once_ = true;
  if (picture.kept) {
    const double heard_ms =
        picture.heard_ns == INT64_MAX ? -1.0 : static_cast<double>(picture.heard_ns) / 1e6;
    host_shown_kept(static_cast<double>(picture.sequence), static_cast<double>(picture.kept_ns) / 1e6,
                    heard_ms);
  }
  return reinterpret_cast<const std::uint8_t*>(rgba_);
}

Presenter& presenter() {
  static Presenter p;
  return p;
}

WebPlatform* current_platform() {
  return running;
}

WebPlatform::WebPlatform(std::int64_t start_tick, bool set)
    : start_tod_ns_(start_tick >= 0 ? services::tick_start_ns(start_tick)
                                    : static_cast<std::int64_t>(host_day_ms()) * kMillisecond),
      start_monotonic_ns_(now_ns()),
      last_handover_ns_(start_monotonic_ns_) {
  if (set && start_tick >= 0) set_clock_.emplace(start_tod_ns_);
  running = this;
}

void WebPlatform::key_arrived() {
  if (set_clock_) set_clock_->key_arrived(monotonic_ns());
}

WebPlatform::~WebPlatform() {
  stop_sound();
  hide_screen();
  running = nullptr;
}

void WebPlatform::show_screen(const services::Framebuffer& frame) {
  screen_ = &frame;
  screen_shown_ = true;
  if (!catching_up_) presenter().show(&frame);
}

// The end keeps the picture: the page shows the run's last frame until the next run shows its own.
void WebPlatform::hide_screen() {
  if (catching_up_ && screen_shown_) presenter().show(screen_);
  screen_shown_ = false;
  presenter().keep_last_picture();
}

void WebPlatform::begin_catch_up() {
  catching_up_ = true;
  virtual_ns_ = start_monotonic_ns_;
}

void WebPlatform::go_live() {
  if (!catching_up_) return;
  catching_up_ = false;
  live_offset_ns_ = virtual_ns_ - now_ns();
  if (screen_shown_) presenter().show(screen_);
  if (source_ != nullptr) {
    // The device starts where the tone player stands; a settled player rests at once.
    host_start_sound(kFramesPerPull);
    heard_ = host_sound_heard() != 0;
    flowing_ = true;
  }
}

void WebPlatform::report(const services::InputEvent& event) {
  if (events_ == nullptr) return;
  switch (event.kind) {
    case services::InputEvent::Kind::key:
      events_->key_typed(event.key);
      break;
    case services::InputEvent::Kind::modifier:
      events_->key_down();
      break;
    case services::InputEvent::Kind::ctrl_break:
      events_->break_pressed();
      break;
    case services::InputEvent::Kind::quit:
      events_->quit_requested();
      break;
  }
}

services::SoundFormat WebPlatform::start_sound(services::SoundSource& source) {
  stop_sound();
  source_ = &source;
  flowing_ = true;
  wanted_ = 0;
  source_frames_ = 0;
  sound_origin_ns_ = virtual_ns_;
  // Catching up, the device starts only once live; the player is pulled at the device's rate all along.
  const int rate = catching_up_ ? host_sound_rate() : host_start_sound(kFramesPerPull);
  heard_ = !catching_up_ && host_sound_heard() != 0;
  rate_ = rate;
  source_->prepare(rate);
  return {rate, kFramesPerPull};
}

void WebPlatform::stop_sound() {
  if (source_ == nullptr) return;
  if (!catching_up_) host_stop_sound();
  presenter().clear_kept();
  source_ = nullptr;
}

const float* WebPlatform::pull(int frames) {
  if (source_ == nullptr || !flowing_) return nullptr;
  frames = std::clamp(frames, 0, static_cast<int>(sizeof samples_ / sizeof samples_[0]));
  pulled_frame_ = source_frames_;
  const bool sounding = source_->frames_to_next_change() >= 0;
  source_->render(samples_, frames);
  if (set_clock_) set_clock_->pulled(frames, rate_, sounding);
  source_frames_ += frames;
  // A waiting page costs nothing: with only silence to come, the device plays out what it has and stops
  // asking until a tone is queued.
  if (source_->settled()) {
    flowing_ = false;
    rested_at_ns_ = now_ns();
    host_rest_sound();
  }
  return samples_;
}

// The source is caught up to the present, as if it had been pulled all along, and the flow resumes.
void WebPlatform::sound_wanted() {
  if (source_ == nullptr || catching_up_) {
    ++wanted_;
    return;
  }
  if (!flowing_) {
    const std::int64_t frames = (now_ns() - rested_at_ns_) / 1000 * rate_ / 1000000;
    if (frames > 0) {
      source_->render(nullptr, frames);
      source_frames_ += frames;
    }
    flowing_ = true;
    host_resume_sound();
  }
  // What is drawn by now goes with the entry about to be queued. Only a sound that is heard has a delay
  // worth waiting for.
  if (heard_) presenter().keep(wanted_);
  ++wanted_;
}

std::int64_t WebPlatform::heard_at(std::uint64_t sequence) const {
  const std::int64_t frame = source_ != nullptr ? source_->start_frame(sequence) : -1;
  if (frame < 0) return INT64_MAX;
  const double ms = host_heard_at_ms(static_cast<double>(frame));
  return std::isfinite(ms) ? static_cast<std::int64_t>(ms * 1e6) : INT64_MAX;
}

std::int64_t WebPlatform::monotonic_ns() {
  return catching_up_ ? virtual_ns_ : now_ns() + live_offset_ns_;
}

// The time of day runs on the monotonic clock from its reading at the start, so that the two never
// disagree about how long a wait is.
std::int64_t WebPlatform::ns_since_midnight() {
  if (set_clock_) return set_clock_->ns_since_midnight(monotonic_ns());
  return (start_tod_ns_ + (monotonic_ns() - start_monotonic_ns_)) % services::kNanosPerDay;
}

void WebPlatform::wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  waiting_for_key_ = deadline_ns == services::kNoDeadline && !catching_up_;
  wait(ready, deadline_ns);
  waiting_for_key_ = false;
}

void WebPlatform::wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  if (set_clock_) {
    set_clock_->wait_begins(deadline_ns != services::kNoDeadline, monotonic_ns());
    wait_on_page(ready, deadline_ns);
    set_clock_->wait_ends(monotonic_ns());
    return;
  }
  wait_on_page(ready, deadline_ns);
}

void WebPlatform::wait_on_page(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  if (catching_up_) {
    catch_up_wait(ready, deadline_ns);
    if (!catching_up_) wait_on_page(ready, deadline_ns);  // live from the middle of the wait
    return;
  }
  for (;;) {
    presenter().request();
    if (ready()) return;
    const std::int64_t now = monotonic_ns();
    if (now >= deadline_ns) return;
    host_sleep(deadline_ns == services::kNoDeadline ? -1.0 : static_cast<double>(deadline_ns - now) / 1e6);
    last_handover_ns_ = now_ns();
  }
}

// The virtual backend's wait: the clock jumps to the deadline or to the tone player's next change,
// whichever comes first.
void WebPlatform::catch_up_wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  while (catching_up_) {
    if (ready() || virtual_ns_ >= deadline_ns) return;
    std::int64_t next = deadline_ns;
    if (source_ != nullptr && rate_ > 0) {
      const std::int64_t frames = source_->frames_to_next_change();
      if (frames >= 0) {
        const std::int64_t frame = source_frames_ + std::max<std::int64_t>(frames, 1);
        next =
            std::min(next, sound_origin_ns_ +
                               static_cast<std::int64_t>(
                                   (static_cast<services::Int128>(frame) * 1000000000 + rate_ - 1) / rate_));
      }
    }
    if (next == services::kNoDeadline) {
      if (on_idle) on_idle();
      if (ready()) return;
      go_live();  // nothing more to replay: from here the page's own keys
      return;
    }
    advance_to(next);
    hand_over_now_and_then();
  }
}

void WebPlatform::advance_to(std::int64_t time_ns) {
  if (source_ != nullptr && rate_ > 0) {
    const auto due = static_cast<std::int64_t>(static_cast<services::Int128>(time_ns - sound_origin_ns_) *
                                               rate_ / 1000000000);
    if (due > source_frames_) {
      source_->render(nullptr, due - source_frames_);
      source_frames_ = due;
    }
  }
  virtual_ns_ = std::max(virtual_ns_, time_ns);
}

// A long catch-up still leaves the page answering.
void WebPlatform::hand_over_now_and_then() {
  if (now_ns() - last_handover_ns_ < kBusySlice) return;
  host_hand_over();
  last_handover_ns_ = now_ns();
}

void WebPlatform::program_busy() {
  if (catching_up_) {
    hand_over_now_and_then();
    return;
  }
  const std::int64_t now = now_ns();
  if (now - last_handover_ns_ < kBusySlice) return;
  presenter().request();
  host_hand_over();
  last_handover_ns_ = now_ns();
}

}  // namespace web_platform

extern "C" {

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_paint() {
  return web_platform::presenter().paint();
}

// The rectangle the last paint changed: its rows, top * 65536 + bottom, and its columns, left * 65536 +
// right.
EMSCRIPTEN_KEEPALIVE int web_painted_rows() {
  const web_platform::Presenter& p = web_platform::presenter();
  return p.painted_top() * 65536 + p.painted_bottom();
}

EMSCRIPTEN_KEEPALIVE int web_painted_columns() {
  const web_platform::Presenter& p = web_platform::presenter();
  return p.painted_left() * 65536 + p.painted_right();
}

EMSCRIPTEN_KEEPALIVE void web_set_calm(int on) {
  web_platform::presenter().calm().set_on(on != 0);
}

EMSCRIPTEN_KEEPALIVE const float* web_pull(int frames) {
  web_platform::WebPlatform* p = web_platform::current_platform();
  return p != nullptr ? p->pull(frames) : nullptr;
}

// The source frame of the last pull's first sample: the page tells the sound device, which says when it
// plays it.
EMSCRIPTEN_KEEPALIVE double web_pulled_frame() {
  const web_platform::WebPlatform* p = web_platform::current_platform();
  return p != nullptr ? static_cast<double>(p->pulled_frame()) : 0.0;
}

// 1: each picture shown when its tone is heard; 0: as drawn.
EMSCRIPTEN_KEEPALIVE void web_set_in_step(int on) {
  web_platform::presenter().set_in_step(on != 0);
}
}
