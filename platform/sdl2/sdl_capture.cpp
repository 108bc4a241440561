/*
 * Keeps a live session on record. The recorder's lines go to the file that record_to opens, and
 * each picture goes with its recipe into the pictures directory. The constructor points the
 * recorder's callbacks at write_lines and save, so once the recorder is attached it drives all
 * writing. finish ends the recorder first, so its last lines reach the file, and then closes the
 * file.
 */
#include "sdl_capture.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace sdl2_platform {

SessionCapture::SessionCapture(const char* program) : program_(program), recorder_(program) {
  recorder_.on_lines = [this](const std::string& lines) { write_lines(lines); };
  recorder_.on_picture = [this](const capture::Screen& screen, const std::string& recipe) { save(screen, recipe); };
}

SessionCapture::~SessionCapture() {
  if (record_ != nullptr) std::fclose(record_);
}

bool SessionCapture::record_to(const std::string& path) {
  record_ = std::fopen(path.c_str(), "w");
  if (record_ == nullptr) {
    std::fprintf(stderr, "%s: --record: cannot write %s: %s\n", program_, path.c_str(), std::strerror(errno));
    return false;
  }
  record_path_ = path;
  return true;
}

// Flushed at once, so that a program killed in the middle still leaves every key it took.
void SessionCapture::write_lines(const std::string& lines) {
  // After a failure, lines are dropped, so the error is printed only once.
  if (record_ == nullptr || record_failed_) return;
  if (std::fputs(lines.c_str(), record_) < 0 || std::fflush(record_) != 0) {
    record_failed_ = true;
    std::fprintf(stderr, "%s: --record: cannot write %s: %s; recording stopped\n", program_,
                 record_path_.c_str(), std::strerror(errno));
  }
}

void SessionCapture::save(const capture::Screen& screen, const std::string& recipe) {
  const std::string directory = capture::pictures_directory();
  try {
    const std::string path = capture::save_picture(directory, program_, std::time(nullptr), screen, recipe);
    std::fprintf(stderr, "%s: picture saved to %s\n", program_, path.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: picture not saved: %s\n", program_, error.what());
  }
}

void SessionCapture::finish() {
  recorder_.finish();
  if (record_ != nullptr) {
    // fclose also flushes, so it can fail too; its error is skipped if write_lines already
    // reported one.
    if (std::fclose(record_) != 0 && !record_failed_)
      std::fprintf(stderr, "%s: --record: cannot write %s: %s\n", program_, record_path_.c_str(),
                   std::strerror(errno));
    // Cleared so that the destructor does not close the file a second time.
    record_ = nullptr;
  }
}

}  // namespace sdl2_platform
