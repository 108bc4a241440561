#include "web_platform.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "services/clock_random.h"

// The page's host script (web/host.js) does the browser's part; these are its entry points.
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

namespace web_platform {

namespace {

constexpr std::int64_t kMillisecond = 1000000;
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

void Presenter::keep_last_picture() {
  if (frame_ == nullptr || frame_ == &kept_) return;
  kept_.pixels = frame_->pixels;
  kept_.version.fetch_add(1, std::memory_order_release);
  frame_ = &kept_;  // painted as any other frame: only what it adds to the last paint
  request();
}

void Presenter::request() {
  if (frame_ == nullptr || requested_) return;
  if (painted_once_ && frame_->version.load(std::memory_order_acquire) == painted_version_) return;
  requested_ = true;
  host_request_paint();
}

const std::uint8_t* Presenter::paint() {
  requested_ = false;
  if (frame_ == nullptr) return nullptr;
  const std::uint64_t version = frame_->version.load(std::memory_order_acquire);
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
  const std::uint8_t* pixels = frame_->pixels.data();
  int top = services::kScreenHeight;
  int bottom = 0;
  std::int64_t changed = 0;
  for (int y = 0; y < services::kScreenHeight; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kWidth;
    if (painted_once_ && std::memcmp(pixels + row, shown_ + row, kWidth) == 0) continue;
    top = std::min(top, y);
    bottom = y + 1;
    changed += painted_once_ ? platform::CalmPresentation::changed_in_row(pixels + row, shown_ + row)
                             : static_cast<std::int64_t>(kWidth);
  }
  // A new picture to show is always painted; only the flashes between pictures are thinned out.
  const std::int64_t now = now_ns();
  if (painted_once_ && !calm_.may_show(changed, now)) {
    requested_ = true;
    host_request_paint_later(static_cast<double>(calm_.next_large_ns() - now) / 1e6);
    return nullptr;
  }
  for (int y = top; y < bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kWidth;
    for (std::size_t x = row; x < row + kWidth; ++x) rgba_[x] = palette[pixels[x] & 15];
  }
  if (top < bottom)
    std::memcpy(shown_ + static_cast<std::size_t>(top) * kWidth,
                pixels + static_cast<std::size_t>(top) * kWidth,
                static_cast<std::size_t>(bottom - top) * kWidth);
  painted_top_ = top;
  painted_bottom_ = std::max(top, bottom);
  painted_version_ = version;
  painted_once_ = true;
  return reinterpret_cast<const std::uint8_t*>(rgba_);
}

Presenter& presenter() {
  static Presenter p;
  return p;
}

WebPlatform* current_platform() {
  return running;
}

WebPlatform::WebPlatform(std::int64_t start_tick)
    : start_tod_ns_(start_tick >= 0 ? services::tick_start_ns(start_tick)
                                    : static_cast<std::int64_t>(host_day_ms()) * kMillisecond),
      start_monotonic_ns_(now_ns()),
      last_handover_ns_(start_monotonic_ns_) {
  running = this;
}

WebPlatform::~WebPlatform() {
  stop_sound();
  hide_screen();
  running = nullptr;
}

void WebPlatform::show_screen(const services::Framebuffer& frame) {
  presenter().show(&frame);
}

// The end keeps the picture: the page shows the run's last frame until the next run shows its own.
void WebPlatform::hide_screen() {
  presenter().keep_last_picture();
}

services::SoundFormat WebPlatform::start_sound(services::SoundSource& source) {
  stop_sound();
  source_ = &source;
  flowing_ = true;
  const int rate = host_start_sound(kFramesPerPull);
  rate_ = rate;
  source_->prepare(rate);
  return {rate, kFramesPerPull};
}

void WebPlatform::stop_sound() {
  if (source_ == nullptr) return;
  host_stop_sound();
  source_ = nullptr;
}

const float* WebPlatform::pull(int frames) {
  if (source_ == nullptr || !flowing_) return nullptr;
  frames = std::clamp(frames, 0, static_cast<int>(sizeof samples_ / sizeof samples_[0]));
  source_->render(samples_, frames);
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
  if (flowing_ || source_ == nullptr) return;
  const std::int64_t frames = (now_ns() - rested_at_ns_) / 1000 * rate_ / 1000000;
  if (frames > 0) source_->render(nullptr, frames);
  flowing_ = true;
  host_resume_sound();
}

std::int64_t WebPlatform::monotonic_ns() {
  return now_ns();
}

// The time of day runs on the monotonic clock from its reading at the start, so that the two never
// disagree about how long a wait is.
std::int64_t WebPlatform::ns_since_midnight() {
  return (start_tod_ns_ + (now_ns() - start_monotonic_ns_)) % services::kNanosPerDay;
}

void WebPlatform::wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  for (;;) {
    presenter().request();
    if (ready()) return;
    const std::int64_t now = now_ns();
    if (now >= deadline_ns) return;
    host_sleep(deadline_ns == services::kNoDeadline ? -1.0 : static_cast<double>(deadline_ns - now) / 1e6);
    last_handover_ns_ = now_ns();
  }
}

void WebPlatform::program_busy() {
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

// The rows the last paint changed, top * 65536 + bottom.
EMSCRIPTEN_KEEPALIVE int web_painted_rows() {
  const web_platform::Presenter& p = web_platform::presenter();
  return p.painted_top() * 65536 + p.painted_bottom();
}

EMSCRIPTEN_KEEPALIVE void web_set_calm(int on) {
  web_platform::presenter().calm().set_on(on != 0);
}

EMSCRIPTEN_KEEPALIVE const float* web_pull(int frames) {
  web_platform::WebPlatform* p = web_platform::current_platform();
  return p != nullptr ? p->pull(frames) : nullptr;
}
}
