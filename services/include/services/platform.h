// The seam between the machine layer and whatever it runs on. A backend (platform/sdl2 for a real window,
// platform/virtual for tests and offline rendering) implements Platform; the services never see more of it.
//
// Threads: the program runs on one thread and is the only caller of Platform. A backend may run threads of
// its own (an event loop, a sound device); from those it reports to the machine through PlatformEvents and
// pulls samples through SoundSource.
//
// Depends on nothing but the standard library: the bottom of the layers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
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

// 128-bit intermediates keep time and sample arithmetic exact (a GCC and Clang extension).
__extension__ typedef __int128 Int128;

inline constexpr std::int64_t kNanosPerSecond = 1000000000;
inline constexpr std::int64_t kNanosPerDay = 86400 * kNanosPerSecond;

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

// One key event for the keyboard buffer: the character the user's layout typed (0 for none) and the
// PC scan code of the key.
struct KeyEvent {
  std::uint8_t character = 0;
  std::uint8_t scan_code = 0;
  bool operator==(const KeyEvent&) const = default;
};

// One thing a backend reports to the machine (PlatformEvents), as data: a key event, a modifier going down
// alone, Ctrl+Break, or a quit request. Backends that script or record input (the virtual one, the
// renderer's key list, a session recipe) carry it in this form.
struct InputEvent {
  enum class Kind { key, modifier, ctrl_break, quit };
  Kind kind = Kind::key;
  KeyEvent key{};  // for Kind::key
  bool operator==(const InputEvent&) const = default;

  static constexpr InputEvent typed(KeyEvent k) { return {Kind::key, k}; }
  static constexpr InputEvent typed(char c) { return {Kind::key, {static_cast<std::uint8_t>(c), 0}}; }
  static constexpr InputEvent modifier() { return {Kind::modifier, {}}; }      // Shift, Ctrl or Alt alone
  static constexpr InputEvent ctrl_break() { return {Kind::ctrl_break, {}}; }  // Ctrl+Break
  static constexpr InputEvent quit() { return {Kind::quit, {}}; }              // e.g. the window was closed
};

// PC scan codes of the keys the programs, the backends and the renderer name. The numeric pad shares
// 71..83 with the cursor and editing keys (7 Home, 8 Up, 9 PgUp, 4 Left, 6 Right, 1 End, 2 Down, 3 PgDn,
// 0 Ins, . Del); its 5 is kKeypadCentre.
namespace scan_code {
inline constexpr std::uint8_t kEscape = 1;
inline constexpr std::uint8_t kDigit1 = 2;  // 1..9 are 2..10, 0 is 11
inline constexpr std::uint8_t kDigit0 = 11;
inline constexpr std::uint8_t kMinus = 12;
inline constexpr std::uint8_t kEquals = 13;
inline constexpr std::uint8_t kBackspace = 14;
inline constexpr std::uint8_t kTab = 15;
inline constexpr std::uint8_t kLeftBracket = 26;
inline constexpr std::uint8_t kRightBracket = 27;
inline constexpr std::uint8_t kEnter = 28;
inline constexpr std::uint8_t kCtrl = 29;
inline constexpr std::uint8_t kSemicolon = 39;
inline constexpr std::uint8_t kApostrophe = 40;
inline constexpr std::uint8_t kBackquote = 41;
inline constexpr std::uint8_t kLeftShift = 42;
inline constexpr std::uint8_t kBackslash = 43;
inline constexpr std::uint8_t kComma = 51;
inline constexpr std::uint8_t kPeriod = 52;
inline constexpr std::uint8_t kSlash = 53;
inline constexpr std::uint8_t kRightShift = 54;
inline constexpr std::uint8_t kKeypadStar = 55;
inline constexpr std::uint8_t kAlt = 56;
inline constexpr std::uint8_t kSpace = 57;
inline constexpr std::uint8_t kCapsLock = 58;
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kNumLock = 69;
inline constexpr std::uint8_t kScrollLock = 70;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kKeypadMinus = 74;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kKeypadCentre = 76;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kKeypadPlus = 78;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kExtraBackslash = 86;  // the key beside left Shift on ISO keyboards
inline constexpr std::uint8_t kF11 = 87;
inline constexpr std::uint8_t kF12 = 88;
inline constexpr std::uint8_t kLeftWindows = 91;
inline constexpr std::uint8_t kRightWindows = 92;
inline constexpr std::uint8_t kMenu = 93;
}  // namespace scan_code

// What a backend reports to the machine, from any of its threads.
class PlatformEvents {
 public:
  virtual ~PlatformEvents() = default;
  virtual void key_typed(KeyEvent key) = 0;  // a key went down and gave a key event
  virtual void key_down() = 0;               // a key went down without a key event (Shift, Ctrl, Alt)
  virtual void break_pressed() = 0;          // Ctrl+Break
  virtual void quit_requested() = 0;         // window closed, SIGINT, SIGTERM: end as end_program does
};

// The tone player as seen by a sound device. Called on the device's own thread: it must not block,
// allocate or lock.
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // The format the device will pull in; called by start_sound before the first pull.
  virtual void prepare(int sample_rate) noexcept = 0;
  // Produces the next `frames` mono samples in [-1, 1] at the rate given to start_sound. `out` may be null:
  // time then passes exactly as if the samples had been made, without making them.
  virtual void render(float* out, std::int64_t frames) noexcept = 0;
  // Frames from now until the player's state can next change by itself (its next tone-unit boundary),
  // or -1 when it is idle and only a new tone can change it.
  virtual std::int64_t frames_to_next_change() const noexcept = 0;
  // Idle, nothing waiting and every edge rung out: pulling it only passes time, and it makes zeros.
  // A device may stop pulling a settled source until sound_wanted(); see Platform::sound_wanted.
  virtual bool settled() const noexcept { return false; }
  // The frame at which queue entry `sequence` (counted from 0 since the source was last emptied) started
  // to sound, once it has and for a while after; -1 otherwise or if the source keeps no entries. Any
  // thread: a presenter shows each picture when the sound queued with it is heard.
  virtual std::int64_t start_frame(std::uint64_t) const noexcept { return -1; }
};

// How a sound device pulls a source.
struct SoundFormat {
  int sample_rate = 48000;
  // The most frames the device pulls at once. The source's state runs up to this far ahead of what is
  // heard, and the program sees it change only once per pull; 0 on the virtual backend.
  std::int64_t frames_per_pull = 0;
};

inline constexpr std::int64_t kNoDeadline = INT64_MAX;

class Platform {
 public:
  virtual ~Platform() = default;

  // attach: the machine that receives this backend's events, from now on. detach: none any more; after it
  // returns, the backend reports nothing to the old one.
  virtual void attach(PlatformEvents& events) = 0;
  virtual void detach() = 0;

  // Display. show_screen: the graphics screen is open; show `frame` from now on, refreshed as it changes.
  // hide_screen: give the display back (close the window). Both are idempotent.
  virtual void show_screen(const Framebuffer& frame) = 0;
  virtual void hide_screen() = 0;
  // Whether the backend reads the framebuffer on a thread other than the program's.
  virtual bool shows_from_another_thread() const { return true; }

  // Sound. start_sound: prepares `source` for the device's format, then pulls it from now on (with no
  // device the backend still pulls it, silently, in real time), and returns that format. stop_sound: pull no
  // more; after it returns, `source` is not touched again.
  virtual SoundFormat start_sound(SoundSource& source) = 0;
  virtual void stop_sound() = 0;
  // Called by the program before it queues sound for the source being pulled. A backend that stopped
  // pulling a settled source catches it up to the present time first (as if it had pulled it all along,
  // with nothing queued), so that the source's time and the program's pacing stay exact.
  virtual void sound_wanted() {}

  // Time: a monotonic clock, and the local time of day, both in nanoseconds.
  virtual std::int64_t monotonic_ns() = 0;
  virtual std::int64_t ns_since_midnight() = 0;

  // Blocks the program until `ready()` holds or monotonic_ns() reaches `deadline_ns`. `ready` is looked at
  // again whenever anything the backend reports may have changed it: a key, a quit request, progress of
  // the sound source. It is read on the program's thread only.
  virtual void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) = 0;
  // As wait(), for a `ready` that no progress of the sound source can change (keys, the clock): a backend
  // need not wake the program for every pull of the source.
  virtual void wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) {
    wait(ready, deadline_ns);
  }

  // Whether the backend's display, keys and sound run on the program's own thread (the browser). The
  // drawing services then call program_busy() before each operation, which may run for long without a
  // wait, and the backend hands the thread over there now and then.
  virtual bool shares_program_thread() const { return false; }
  virtual void program_busy() {}
};

}  // namespace services
