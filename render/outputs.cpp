// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <variant>

#include <ogg/ogg.h>
#include <sndfile.h>
#include <nlohmann/json.hpp>

#include "recipe/picture.h"
#include "services/platform.h"
#include "services/screen.h"

namespace render {

namespace fs = std::filesystem;

namespace {

// Signals whose default action ends the process; a render stopped by one removes its temporary
// files first.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Temporary files not yet renamed, for the signal handler: copies of their names in static storage, so
// that the handler reads nothing that the program could be freeing.
constexpr int kMaxTempFiles = 16;
// At most kMaxTempFiles temporary files are listed at once; one made when every slot is taken is
// not listed and is not removed by a signal.
char temp_names[kMaxTempFiles][PATH_MAX];
volatile std::sig_atomic_t temp_in_use[kMaxTempFiles];

// After removing the files, the default action is put back and the signal raised again, so the
// process still ends as that signal would end it.
extern "C" void remove_temp_files_and_die(int signal_number) {
  for (int slot = 0; slot < kMaxTempFiles; ++slot)
    if (temp_in_use[slot]) ::unlink(temp_names[slot]);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The cleanup signals held off for a scope: a temporary file and its entry in the list above come and go
// together.
class SignalsHeld {
 public:
  // The old mask is saved so that the destructor puts back exactly what was blocked before, nested
  // holds included.
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kCleanupSignals) sigaddset(&set, signal_number);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Renders on several threads of one process claim slots at once. The signal handler only reads the list,
// and each writer holds the cleanup signals off meanwhile.
std::mutex temp_list_mutex;

// Returns the slot taken, or -1 when the name does not fit a slot or every slot is in use; the
// terminating NUL is copied with the name.
int note_temp(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  std::lock_guard lock(temp_list_mutex);
  for (int slot = 0; slot < kMaxTempFiles; ++slot)
    if (!temp_in_use[slot]) {
      std::memcpy(temp_names[slot], path.c_str(), path.size() + 1);
      temp_in_use[slot] = 1;
      return slot;
    }
  return -1;
}

// A slot of -1, from a file that was never listed, is passed over.
void forget_temp(int slot) {
  if (slot < 0) return;
  std::lock_guard lock(temp_list_mutex);
  temp_in_use[slot] = 0;
}

std::string message(std::string_view what, std::string_view name, std::string_view why) {
  std::string text(what);
  text.append(" ").append(name).append(": ").append(why);
  return text;
}

// umask can only be read by setting it, so it is set and at once put back. With a umask of 022
// this gives 0644, the mode a file newly created by open would get, instead of mkstemp's 0600.
mode_t file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// "DIR/.NAME.XXXXXX" for mkstemp, with NAME shortened (at a character boundary) where the whole would
// pass the directory's limit on a file name's length.
std::string temp_pattern(const std::string& path) {
  const fs::path target(path);
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string base = target.filename().string();
  long name_max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  // With a limit of 255 bytes, at most 247 bytes of the name are kept.
  const std::size_t room = static_cast<std::size_t>(name_max) - 8;  // the leading '.' and ".XXXXXX"
  if (base.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  std::string name = ".";
  name.append(base).append(".XXXXXX");
  return (directory / name).string();
}

// An unnamed file for making the sound in, when the target cannot be rewritten.
int anonymous_file() {
  // TMPDIR is used when set and not empty, else /tmp.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Where the file system cannot make an unnamed file (EOPNOTSUPP or EISDIR), a named one is made
  // and removed at once, which leaves it just as unnamed; any other error returns -1 with errno
  // set.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string pattern = directory + "/.canvas-render.XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

bool under_proc(const std::string& path) {
  return path.rfind("/proc/", 0) == 0;
}

// An output is marked as discarding when it is the character device /dev/null is, so that two
// outputs both sent there are not taken for one file.
void note_identity(OutputTarget& target, const struct stat& status) {
  target.exists = true;
  target.device = status.st_dev;
  target.inode = status.st_ino;
  struct stat null_device {};
  target.discards = S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_device) == 0 &&
                    status.st_rdev == null_device.st_rdev;
}

}  // namespace

// A signal already set to be ignored (as under nohup) stays ignored. SA_RESTART lets system calls
// interrupted by a handled signal carry on.
void remove_output_files_on_signals() {
  for (int signal_number : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_temp_files_and_die;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
  }
}

// Decides how an output name is written: a regular file or a new one by a temporary file renamed
// over it (replace), anything else by opening the name itself (direct). It also records the file's
// identity and a normalised absolute path, which same_file compares.
OutputTarget resolve_output(const std::string& name) {
  OutputTarget target;
  target.name = name;
  if (name.empty()) throw OutputError("the file name is empty");
  struct stat status {};
  // "-" is standard output; its device and inode, where fstat gives them, let a file that standard
  // output is redirected to be matched against the same file named directly.
  if (name == "-") {
    target.kind = OutputTarget::Kind::direct;
    target.standard_output = true;
    target.absolute = name;
    if (::fstat(STDOUT_FILENO, &status) == 0) note_identity(target, status);
    return target;
  }

  // Links at the end of the name are followed one by one, so that the file renamed into place is the one
  // they lead to. The descriptor links of /proc (behind /dev/stdout and /dev/fd/N) are opened as they are.
  std::string path = name;
  // After 40 links the name fails with ELOOP instead of being followed further.
  for (int links = 0;; ++links) {
    if (under_proc(path)) {
      if (::stat(path.c_str(), &status) != 0)
        throw OutputError(message("cannot write", name, std::strerror(errno)));
      target.kind = OutputTarget::Kind::direct;
      target.path = name;
      target.exists = true;
      break;
    }
    // A name that does not exist, even at the end of a link, is a new file, created by rename at
    // the link's target.
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) throw OutputError(message("cannot write", name, std::strerror(errno)));
      target.kind = OutputTarget::Kind::replace;  // a new file
      target.path = path;
      break;
    }
    if (S_ISLNK(status.st_mode)) {
      if (links == 40) throw OutputError(message("cannot write", name, std::strerror(ELOOP)));
      std::error_code error;
      const fs::path leads_to = fs::read_symlink(path, error);
      if (error) throw OutputError(message("cannot write", name, error.message()));
      // A relative link is read from the link's own directory.
      path = leads_to.is_absolute() ? leads_to.string() : (fs::path(path).parent_path() / leads_to).string();
      continue;
    }
    if (S_ISDIR(status.st_mode)) throw OutputError(message("cannot write", name, "it is a directory"));
    // Devices, FIFOs and sockets cannot be replaced by a rename, so they are opened and written as
    // they are, by the name given.
    target.kind = S_ISREG(status.st_mode) ? OutputTarget::Kind::replace : OutputTarget::Kind::direct;
    target.path = target.kind == OutputTarget::Kind::replace ? path : name;
    target.exists = true;
    break;
  }
  // For a /proc link the status came from stat, so the identity is that of the file the link leads
  // to.
  if (target.exists) note_identity(target, status);
  std::error_code error;
  // The absolute path is made canonical where possible, resolving links in the part that exists;
  // where that fails it is only normalised in its text.
  const fs::path absolute = fs::absolute(path, error);
  const fs::path normal = error ? fs::path(path).lexically_normal() : fs::weakly_canonical(absolute, error);
  target.absolute = error ? absolute.lexically_normal().string() : normal.string();
  return target;
}

// When both files exist, device and inode decide, except that /dev/null never counts as the same
// file; otherwise the normalised absolute paths are compared, which also catches two names for one
// new file.
bool same_file(const OutputTarget& a, const OutputTarget& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode && !a.discards;
  return a.absolute == b.absolute;
}

// A replaced target is written to a temporary file beside it; a direct one is standard output
// duplicated to a descriptor of 3 or more that closes on exec, or the path opened for writing
// without being created.
OutputFile::OutputFile(OutputTarget target) : target_(std::move(target)) {
  if (target_.kind == OutputTarget::Kind::replace) {
    create_temp();
    return;
  }
  if (target_.standard_output)
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  else
    fd_ = ::open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) fail(errno);
  // A regular file reached through a descriptor link is written from its start, like one given by name.
  struct stat status {};
  // Standard output is left untouched here.
  if (!target_.standard_output && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
      ::ftruncate(fd_, 0) != 0)
    fail(errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  drop_temp();
}

// The file is made and listed while the cleanup signals are held, so that no signal can come
// between its creation and its entry and leave it behind.
void OutputFile::create_temp() {
  std::string path = temp_pattern(target_.path);
  int fd = -1;
  int slot = -1;
  {
    SignalsHeld held;
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) slot = note_temp(path);
  }
  if (fd < 0) fail(errno);
  fd_ = fd;
  temp_path_ = std::move(path);
  temp_slot_ = slot;
  // temp_path_ is already set, so when fchmod fails and throws, the destructor still removes the
  // file.
  if (::fchmod(fd_, file_mode()) != 0) fail(errno);
}

// The file is kept only when commit renamed it into place; its slot is freed either way.
void OutputFile::drop_temp() {
  if (temp_path_.empty()) return;
  SignalsHeld held;
  if (!committed_) ::unlink(temp_path_.c_str());
  forget_temp(temp_slot_);
  temp_slot_ = -1;
  temp_path_.clear();
}

void OutputFile::fail(int error) const {
  throw OutputError(message("cannot write", shown(), std::strerror(error)));
}

// Partial writes continue from where they stopped and EINTR is retried; the first other error is
// kept in error_, stops all later writes, and is reported by commit.
void OutputFile::write_all(const char* data, std::size_t size) {
  while (size > 0 && error_ == 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno != EINTR) error_ = errno;
      continue;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Small writes gather in a 64 KiB buffer. Example: with 60000 bytes held, a write of 10000 first
// flushes the 60000 and is then buffered; a write of 64 KiB or more goes straight to the file
// after the flush.
void OutputFile::write(const void* data, std::size_t size) {
  constexpr std::size_t kBufferSize = 1 << 16;
  if (error_ != 0) return;
  const char* bytes = static_cast<const char*>(data);
  if (buffer_.size() + size > kBufferSize) {
    write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  if (size >= kBufferSize)
    write_all(bytes, size);
  else
    buffer_.append(bytes, size);
}

// Replaces the temporary file with a new empty one and returns its descriptor. The new file is
// made before the old one is touched, so a failure restores the old descriptor, path and slot and
// leaves the file as it was.
int OutputFile::start_over() {
  const int old_fd = fd_;
  const std::string old_path = temp_path_;
  const int old_slot = temp_slot_;
  fd_ = -1;
  try {
    create_temp();
  } catch (...) {
    fd_ = old_fd;
    temp_path_ = old_path;
    temp_slot_ = old_slot;
    throw;
  }
  SignalsHeld held;
  ::unlink(old_path.c_str());
  forget_temp(old_slot);
  ::close(old_fd);
  return fd_;
}

// The buffer is flushed and the descriptor closed before anything else, so that an error from
// either is reported instead of a partial file being put in place.
void OutputFile::commit() {
  write_all(buffer_.data(), buffer_.size());
  buffer_.clear();
  int error = error_;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) fail(error);  // the destructor removes the temporary file
  if (target_.kind == OutputTarget::Kind::direct) return;
  SignalsHeld held;
  // The rename happens with the signals held, so that a signal cannot remove a file already
  // renamed over the target.
  if (::rename(temp_path_.c_str(), target_.path.c_str()) != 0) fail(errno);
  committed_ = true;
  forget_temp(temp_slot_);
  temp_slot_ = -1;
}

namespace {

// Lets the PNG encoder, which takes a C callback and a context pointer, write through the
// OutputFile's buffer.
void write_to_file(void* file, const void* data, std::size_t size) {
  static_cast<OutputFile*>(file)->write(data, size);
}

}  // namespace

void write_png(OutputFile& file, const std::vector<std::uint8_t>& screen) {
  write_indexed_png(file, screen.data(), services::kScreenWidth, services::kScreenHeight);
}

void write_indexed_png(OutputFile& file, const std::uint8_t* pixels, int width, int height) {
  char error[256];
  // The encoder fills `error` with its reason when it fails.
  if (!recipes::encode_indexed_png(pixels, width, height, nullptr, write_to_file, &file, error))
    throw OutputError(message("cannot write", file.shown(), error));
}

// One line per tone: divisor, sound units and silence units, separated by spaces; with a 32-bit
// unsigned, three numbers of at most 10 digits fit in the 48-byte line.
void write_tone(OutputFile& file, const services::ToneEntry& tone) {
  char line[48];
  const int length =
      std::snprintf(line, sizeof line, "%u %u %u\n", static_cast<unsigned>(tone.divisor),
                    static_cast<unsigned>(tone.sound_units), static_cast<unsigned>(tone.silence_units));
  file.write(line, static_cast<std::size_t>(length));
}

void write_state(OutputFile& file, const RunResult& result) {
  // ordered_json keeps the order of insertion, so the state's entries come first as the run gave
  // them, then seed_state and steps; an entry named either of those is overwritten.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const StateEntry& entry : result.state)
    std::visit([&](const auto& value) { document[entry.name] = value; }, entry.value);
  document["seed_state"] = result.seed_state ? nlohmann::ordered_json(*result.seed_state) : nullptr;
  document["steps"] = result.steps;
  // Two-space indent; invalid UTF-8 in a string is replaced instead of making dump throw.
  const std::string text =
      document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  file.write(text.data(), text.size());
}

// A sample as libsndfile writes a float into 16-bit WAV with clipping on: clipped at full scale, else
// rounded to a 32-bit integer of which the upper half is kept (so a tiny negative value is 0, not -1).
short wav_sample(float sample) {
  // Example: 0.25 gives lrint(536870912) >> 16 = 8192; 1.0 scales to 32768, which is past 0x7FFF
  // and clips to 32767.
  const double scaled = static_cast<double>(sample) * 0x8000;
  if (scaled >= 0x7FFF) return 0x7FFF;
  if (scaled <= -0x8000) return -0x8000;
  return static_cast<short>(std::lrint(static_cast<double>(sample) * 2147483648.0) >> 16);
}

// libsndfile numbers an Ogg stream at random. Every page of the finished file gets one fixed number instead
// (and its checksum again), so that the same options give the same file. The error, if any, goes to `error`.
void fix_ogg_stream_number(int fd, std::string& error) {
  constexpr std::uint32_t kStreamNumber = 0x63616E76;  // "canv"
  constexpr std::size_t kHeader = 27;                  // a page's header before its segment table
  std::vector<unsigned char> page;
  // Each pass reads one page at offset `at`: the 27-byte header, then its segment table, whose
  // entries add up to the body's length, then the body.
  for (off_t at = 0;;) {
    page.resize(kHeader + 255);
    const ssize_t got = ::pread(fd, page.data(), kHeader, at);
    // Reading nothing at the start of a page is the end of the stream.
    if (got == 0) return;
    if (got != static_cast<ssize_t>(kHeader) || std::memcmp(page.data(), "OggS", 4) != 0) {
      error = got < 0 ? std::strerror(errno) : "the Ogg stream is cut short";
      return;
    }
    // Byte 26 of an Ogg page header holds the number of segments, at most 255, which is why `page`
    // was sized kHeader + 255.
    const std::size_t segments = page[26];
    if (::pread(fd, page.data() + kHeader, segments, at + static_cast<off_t>(kHeader)) !=
        static_cast<ssize_t>(segments)) {
      error = "the Ogg stream is cut short";
      return;
    }
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += page[kHeader + i];
    const std::size_t header = kHeader + segments;
    page.resize(header + body);
    if (::pread(fd, page.data() + header, body, at + static_cast<off_t>(header)) !=
        static_cast<ssize_t>(body)) {
      error = "the Ogg stream is cut short";
      return;
    }
    // Bytes 14 to 17 of the header hold the stream's serial number, least significant byte first.
    for (int i = 0; i < 4; ++i)
      page[14 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(kStreamNumber >> (8 * i));
    ogg_page og{page.data(), static_cast<long>(header), page.data() + header, static_cast<long>(body)};
    // The checksum covers header and body and is stored in the header, so only the header is
    // written back.
    ogg_page_checksum_set(&og);
    if (::pwrite(fd, page.data(), header, at) != static_cast<ssize_t>(header)) {
      error = std::strerror(errno);
      return;
    }
    at += static_cast<off_t>(header + body);
  }
}

// An ending is matched whatever its case, as in "SONG.FLAC"; a name with no known ending,
// including one with no ending at all, is taken as WAV.
SoundFormat sound_format_of(std::string_view name) {
  const auto ends_with = [name](std::string_view ending) {
    if (name.size() < ending.size()) return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  if (ends_with(".flac")) return SoundFormat::flac;
  if (ends_with(".ogg") || ends_with(".oga")) return SoundFormat::vorbis;
  if (ends_with(".opus")) return SoundFormat::opus;
  return SoundFormat::wav;
}

// Only a WAV has a frame limit. A file that is not rewritable gets its sound made in an unnamed
// spool file, which close copies into it.
WavWriter::WavWriter(OutputFile& file, int sample_rate, std::int64_t wav_frame_limit, SoundFormat format)
    : file_(file),
      sample_rate_(sample_rate),
      limit_(format == SoundFormat::wav ? wav_frame_limit : INT64_MAX),
      format_(format),
      staged_(!file.rewritable()) {
  // Without staging, libsndfile writes straight to the OutputFile's own descriptor.
  spool_ = staged_ ? anonymous_file() : file.descriptor();
  if (spool_ < 0) throw OutputError(message("cannot write", file.shown(), std::strerror(errno)));
  switch (format) {
    case SoundFormat::wav:
      open_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16);
      break;
    case SoundFormat::flac:
      open_sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
      break;
    case SoundFormat::vorbis:
      open_sound(SF_FORMAT_OGG | SF_FORMAT_VORBIS);
      break;
    case SoundFormat::opus:
      open_sound(SF_FORMAT_OGG | SF_FORMAT_OPUS);
      break;
  }
  // open_sound leaves the sound null and notes the reason in error_ when libsndfile cannot start
  // the file.
  if (sound_ == nullptr) throw OutputError(message("cannot write", file.shown(), error_));
}

WavWriter::~WavWriter() {
  if (sound_ != nullptr) sf_close(sound_);
  // The descriptor is closed only when it is the spool's own; otherwise it belongs to the
  // OutputFile.
  if (staged_ && spool_ >= 0) ::close(spool_);
}

void WavWriter::open_sound(int format) {
  SF_INFO info{};
  info.samplerate = sample_rate_;
  info.channels = 1;
  info.format = format;
  // SF_FALSE: closing the sound leaves the descriptor open for the OutputFile or the spool.
  sound_ = sf_open_fd(spool_, SFM_WRITE, &info, SF_FALSE);
  if (sound_ == nullptr) {
    failed(sf_strerror(nullptr));
    return;
  }
  // Samples beyond full scale are clipped rather than wrapped around.
  sf_command(sound_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void WavWriter::failed(const std::string& what) {
  if (error_.empty()) error_ = what.empty() ? "write error" : what;
}

// Once an error is noted every later write is skipped; the error is reported by close.
void WavWriter::write(const float* samples, std::int64_t count) {
  if (!error_.empty()) return;
  // The switch happens before the block that would pass the limit, so with frames_ at limit - 100
  // and count 200 the whole block goes into the RF64 file.
  if (!rf64_ && frames_ + count > limit_) grow_into_rf64();
  if (!error_.empty()) return;
  if (format_ == SoundFormat::flac) {
    // libsndfile scales floats for FLAC by another factor than for WAV: the samples are made here as the
    // WAV's are, so that the FLAC holds exactly the WAV's samples.
    shorts_.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < shorts_.size(); ++i) shorts_[i] = wav_sample(samples[i]);
    if (sf_write_short(sound_, shorts_.data(), count) != count) failed(sf_strerror(sound_));
  } else if (sf_write_float(sound_, samples, count) != count) {
    failed(sf_strerror(sound_));
  }
  // frames_ counts what was handed in, whether or not it was written.
  frames_ += count;
}

// The sound so far, read back from the finished WAV, goes first into an RF64 file that takes its place.
void WavWriter::grow_into_rf64() {
  rf64_ = true;
  const int closed = sf_close(sound_);
  sound_ = nullptr;
  if (closed != 0) return failed(sf_error_number(closed));
  // A duplicate is needed because start_over closes the OutputFile's descriptor and removes the
  // old temporary file; the duplicate still reads it.
  const int wav = staged_ ? spool_ : ::dup(file_.descriptor());
  if (wav < 0) return failed(std::strerror(errno));
  try {
    spool_ = staged_ ? anonymous_file() : file_.start_over();
  } catch (const OutputError& error) {
    ::close(wav);
    return failed(error.what());
  }
  if (spool_ < 0) {
    ::close(wav);
    return failed(std::strerror(errno));
  }
  ::lseek(wav, 0, SEEK_SET);
  SF_INFO info{};
  // SF_TRUE: closing `from` also closes `wav`.
  SNDFILE* from = sf_open_fd(wav, SFM_READ, &info, SF_TRUE);
  if (from == nullptr) {
    ::close(wav);
    return failed(sf_strerror(nullptr));
  }
  open_sound(SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
  // The samples are copied in blocks of 65536 until reading gives none or a write fails.
  std::vector<short> block(1 << 16);
  const auto block_size = static_cast<sf_count_t>(block.size());
  for (sf_count_t read = 0; sound_ != nullptr && (read = sf_read_short(from, block.data(), block_size)) > 0;)
    if (sf_write_short(sound_, block.data(), read) != read) {
      failed(sf_strerror(sound_));
      break;
    }
  sf_close(from);
}

// Completes the sound, gives Ogg streams their fixed number, and for a staged file copies the
// spool into the OutputFile. Any error noted since the start is thrown here, naming the file.
void WavWriter::close() {
  if (sound_ != nullptr) {
    const int closed = sf_close(sound_);
    sound_ = nullptr;
    if (closed != 0) failed(sf_error_number(closed));
  }
  // The stream number is fixed only in a stream that was completed without error.
  if (error_.empty() && (format_ == SoundFormat::vorbis || format_ == SoundFormat::opus)) {
    std::string error;
    fix_ogg_stream_number(spool_, error);
    if (!error.empty()) failed(error);
  }
  if (error_.empty() && staged_) {
    std::vector<char> block(1 << 16);
    off_t at = 0;
    // pread keeps its own offset; the loop ends when it reads nothing, retrying after EINTR and
    // stopping at any other error.
    for (ssize_t read = 0; (read = ::pread(spool_, block.data(), block.size(), at)) != 0;) {
      if (read < 0) {
        if (errno == EINTR) continue;
        failed(std::strerror(errno));
        break;
      }
      // Goes through the OutputFile's buffer; the copy reaches its target only when the file is
      // committed.
      file_.write(block.data(), static_cast<std::size_t>(read));
      at += read;
    }
  }
  if (!error_.empty()) throw OutputError(message("cannot write", file_.shown(), error_));
}

}  // namespace render
