// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/session_capture.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace session {

SessionCapture::SessionCapture(const char* program) : program_(program), recorder_(program) {
  // Both callbacks capture this, which is one reason copying is deleted: a copy would still write
  // and save through the original.
  recorder_.on_lines = [this](const std::string& lines) { write_lines(lines); };
  recorder_.on_picture = [this](const recipes::Screen& screen, const std::string& recipe) {
    save(screen, recipe);
  };
}

SessionCapture::~SessionCapture() {
  // Closes a record file that finish() did not close; any error from this close goes unreported.
  if (record_ != nullptr) std::fclose(record_);
}

void SessionCapture::record_to(const std::string& path, int fd) {
  record_path_ = path;
  // If fdopen succeeds, the FILE owns fd. If it fails, fd is closed below and record_ stays null,
  // so write_lines does nothing.
  record_ = ::fdopen(fd, "w");
  if (record_ == nullptr) {
    record_failed_ = true;
    ::close(fd);
    std::fprintf(stderr, "%s: --record: cannot write %s: %s; not recorded\n", program_, path.c_str(),
                 std::strerror(errno));
  }
}

// Flushed at once, so that a program killed in the middle still leaves every key it took.
void SessionCapture::write_lines(const std::string& lines) {
  // After one failure every later line is dropped, so the file ends at its last good write.
  if (record_ == nullptr || record_failed_) return;
  if (std::fputs(lines.c_str(), record_) < 0 || std::fflush(record_) != 0) {
    record_failed_ = true;
    // errno is read before fprintf runs, because fprintf could change it.
    const char* why = std::strerror(errno);
    std::fprintf(stderr, "%s: --record: cannot write %s: %s; recording stopped\n", program_,
                 record_path_.c_str(), why);
    // The short form goes to the window's title; standard error already has the full message.
    if (on_note) on_note(std::string("recording stopped: ") + why);
  }
}

void SessionCapture::save(const recipes::Screen& screen, const std::string& recipe) {
  // The picture is named with the current wall-clock time. Any error from saving becomes a note
  // instead of leaving the recorder's callback.
  const std::string directory = recipes::pictures_directory();
  try {
    const std::string path = recipes::save_picture(directory, program_, std::time(nullptr), screen, recipe);
    note("picture saved to " + path);
  } catch (const std::exception& error) {
    note(std::string("picture not saved: ") + error.what());
  }
}

void SessionCapture::note(const std::string& line) {
  // Every note goes to standard error; it goes to on_note only when a handler is set.
  std::fprintf(stderr, "%s: %s\n", program_, line.c_str());
  if (on_note) on_note(line);
}

void SessionCapture::finish() {
  // The recorder finishes first, while the file is still open for any lines it hands to
  // write_lines.
  recorder_.finish();
  if (record_ != nullptr) {
    // fclose also flushes, so a late write failure can show up here. It is reported only if no
    // earlier failure was reported.
    if (std::fclose(record_) != 0 && !record_failed_) {
      record_failed_ = true;
      std::fprintf(stderr, "%s: --record: cannot write %s: %s\n", program_, record_path_.c_str(),
                   std::strerror(errno));
    }
    // Set to null so the destructor does not close the file a second time.
    record_ = nullptr;
  }
}

}  // namespace session
