#include "render/outputs.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "services/platform.h"
#include "services/screen.h"

namespace render {

namespace {

std::string reason(int error) {
  return std::strerror(error);
}

// Temporary files not yet renamed, for the signal handler: plain pointers into OutputFile's own strings.
constexpr int kMaxOutputs = 8;
const char* volatile pending_temp_files[kMaxOutputs] = {};

void note_pending(const char* path) {
  for (auto& slot : pending_temp_files)
    if (slot == nullptr) {
      slot = path;
      return;
    }
}

void forget_pending(const char* path) {
  for (auto& slot : pending_temp_files)
    if (slot == path) slot = nullptr;
}

extern "C" void remove_pending_and_die(int signal_number) {
  for (const char* path : pending_temp_files)
    if (path != nullptr) ::unlink(path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

mode_t file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void remove_output_files_on_signals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, remove_pending_and_die);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  namespace fs = std::filesystem;
  if (path_.empty()) throw OutputError("an output file name is empty");
  std::error_code ec;
  if (fs::is_directory(path_, ec)) throw OutputError("cannot write " + path_ + ": it is a directory");
  const fs::path target(path_);
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  temp_path_ = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkstemp(temp_path_.data());
  if (fd_ < 0) fail("cannot write " + path_, errno);
  created_ = true;
  note_pending(temp_path_.c_str());
  if (::fchmod(fd_, file_mode()) != 0) fail("cannot write " + path_, errno);
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr)
    std::fclose(stream_);
  else if (fd_ >= 0)
    ::close(fd_);
  if (created_ && !committed_) ::unlink(temp_path_.c_str());
  forget_pending(temp_path_.c_str());
}

void OutputFile::fail(const std::string& what, int error) const {
  throw OutputError(what + ": " + reason(error));
}

std::FILE* OutputFile::stream() {
  if (stream_ == nullptr) {
    stream_ = ::fdopen(fd_, "wb");
    if (stream_ == nullptr) fail("cannot write " + path_, errno);
  }
  return stream_;
}

void OutputFile::commit() {
  int error = 0;
  if (stream_ != nullptr) {
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
    if (std::fclose(stream_) != 0 && error == 0) error = errno;
    stream_ = nullptr;
  } else if (::close(fd_) != 0) {
    error = errno;
  }
  fd_ = -1;
  if (error == 0 && ::rename(temp_path_.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) fail("cannot write " + path_, error);  // the destructor removes the temporary file
  committed_ = true;
}

namespace {

void png_failed(png_structp png, png_const_charp message) {
  auto* text = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(text, 256, "%s", message);
  png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing with a destructor may live in this frame.
bool encode_png(std::FILE* out, const std::uint8_t* pixels, char* error_text) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error_text, png_failed, png_warned);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, services::kScreenWidth, services::kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i)
    palette[i] = {services::kPalette[i].r, services::kPalette[i].g, services::kPalette[i].b};
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < services::kScreenHeight; ++y) png_write_row(png, pixels + y * services::kScreenWidth);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void write_png(OutputFile& file, const std::vector<std::uint8_t>& screen) {
  char error_text[256] = "out of memory";
  if (!encode_png(file.stream(), screen.data(), error_text))
    throw OutputError("cannot write " + file.path() + ": " + error_text);
}

void write_tones(OutputFile& file, const std::vector<services::ToneEntry>& tones) {
  std::FILE* out = file.stream();
  for (const services::ToneEntry& tone : tones)
    std::fprintf(out, "%u %u %u\n", static_cast<unsigned>(tone.divisor),
                 static_cast<unsigned>(tone.sound_units), static_cast<unsigned>(tone.silence_units));
}

void write_json(OutputFile& file, const nlohmann::ordered_json& document) {
  const std::string text =
      document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), file.stream());
}

WavWriter::WavWriter(OutputFile& file, int sample_rate) : file_(file) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  sound_ = sf_open_fd(file.descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (sound_ == nullptr) throw OutputError("cannot write " + file.path() + ": " + sf_strerror(nullptr));
  // Samples beyond full scale are clipped rather than wrapped around.
  sf_command(sound_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

WavWriter::~WavWriter() {
  if (sound_ != nullptr) sf_close(sound_);
}

void WavWriter::write(const float* samples, std::int64_t count) {
  if (failed_) return;
  if (sf_write_float(sound_, samples, count) != count) failed_ = true;
}

void WavWriter::close() {
  std::string error = failed_ ? sf_strerror(sound_) : "";
  const int closed = sf_close(sound_);
  sound_ = nullptr;
  if (error.empty() && closed != 0) error = sf_error_number(closed);
  if (!error.empty()) throw OutputError("cannot write " + file_.path() + ": " + error);
}

}  // namespace render
