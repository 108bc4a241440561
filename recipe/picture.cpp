// SPDX-License-Identifier: GPL-2.0-or-later
#include "recipe/picture.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "services/platform.h"

namespace recipes {

namespace {

constexpr std::size_t kErrorSize = 128;

struct WriteContext {
  ByteSink sink;
  void* context;
  char* error;
};

void png_failed(png_structp png, png_const_charp text) {
  auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
  std::snprintf(context->error, kErrorSize, "%s", text);
  png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

void png_wrote(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
  context->sink(context->context, data, size);
}

void png_flushed(png_structp) {}

void append_bytes(void* context, const void* data, std::size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs: a quoted path, absolute or under $HOME.
std::string pictures_dir_of_user_dirs(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string base = config != nullptr && config[0] == '/' ? config : home + "/.config";
  std::ifstream file(base + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=";
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) return home + value.substr(5);
    return value.front() == '/' ? value : std::string{};
  }
  return {};
}

std::string error_text(int error) {
  return std::strerror(error);
}

}  // namespace

// libpng reports errors by longjmp: nothing with a destructor may live in this frame.
bool encode_png(const std::uint8_t* pixels, const std::string* recipe, ByteSink sink, void* context,
                char* error) {
  return encode_indexed_png(pixels, services::kScreenWidth, services::kScreenHeight, recipe, sink, context,
                            error);
}

bool encode_indexed_png(const std::uint8_t* pixels, int width, int height, const std::string* recipe,
                        ByteSink sink, void* context, char* error) {
  WriteContext write{sink, context, error};
  std::snprintf(error, kErrorSize, "out of memory");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, png_failed, png_warned);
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
  png_set_write_fn(png, &write, png_wrote, png_flushed);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i)
    palette[i] = {services::kPalette[i].r, services::kPalette[i].g, services::kPalette[i].b};
  png_set_PLTE(png, info, palette, 16);
  png_text text{};
  if (recipe != nullptr) {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>(kRecipeKeyword);
    text.text = const_cast<char*>(recipe->c_str());
    text.text_length = recipe->size();
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<std::ptrdiff_t>(y) * width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::vector<std::uint8_t> encode_png(const Screen& pixels, const std::string* recipe) {
  std::vector<std::uint8_t> bytes;
  char error[kErrorSize];
  if (!encode_png(pixels.data(), recipe, append_bytes, &bytes, error)) throw std::runtime_error(error);
  return bytes;
}

bool looks_like_png(std::string_view bytes) {
  return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

namespace {

// What a picture's reader takes on: far more than the recipe of any real session, and far less than the
// memory of any machine.
constexpr png_alloc_size_t kMostChunkBytes = 32u << 20;  // one chunk, or one text chunk inflated
constexpr png_uint_32 kMostPictureSide = 1u << 14;
constexpr png_uint_32 kMostKeptChunks = 64;  // unknown chunks kept for the reader (none are asked for)

struct ReadState {
  std::string_view bytes;
  std::size_t read = 0;
  Screen pixels;
  std::optional<std::string> recipe;
  bool indexed = false;
  char error[kErrorSize] = "out of memory";
};

// libpng's errors end up in one message of ours, and its warnings nowhere.
void read_failed(png_structp png, png_const_charp text) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->error, kErrorSize, "not a readable PNG file (%s)", text);
  png_longjmp(png, 1);
}

void read_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (size > state->bytes.size() - state->read) png_error(png, "the file ends early");
  std::memcpy(data, state->bytes.data() + state->read, size);
  state->read += size;
}

// Where a chunk's length says it runs past the end of the file, the file is cut short or corrupt; caught
// here, before libpng sets memory aside for data that is not there.
bool chunks_fit(std::string_view bytes) {
  constexpr std::size_t kSignature = 8, kFrame = 12;  // length, type, ..., CRC
  std::size_t at = kSignature;
  while (bytes.size() - at >= kFrame) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::size_t length =
        std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3];
    if (length > bytes.size() - at - kFrame) return false;
    if (std::memcmp(p + 4, "IEND", 4) == 0) return true;
    at += kFrame + length;
  }
  return at == bytes.size();
}

std::uint32_t big_endian(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool is_text_chunk(std::string_view type) {
  return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// Inflates a zlib stream, handing each piece to `take`; false when the stream is not whole or passes
// kMostChunkBytes (`too_large`).
template <typename Take>
bool inflate_stream(std::string_view data, bool& too_large, Take take) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::size_t size = 0;
  char block[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t made = sizeof block - stream.avail_out;
    size += made;
    if (size > kMostChunkBytes) {
      too_large = true;
      break;
    }
    take(block, made);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // the stream ends early
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END && !too_large;
}

// A zlib stream inflated, or none (see inflate_stream). Inflated twice: once to learn its size, so that the
// text is held once, never while it grows into a copy of itself.
std::optional<std::string> inflated(std::string_view data, bool& too_large) {
  std::size_t size = 0;
  if (!inflate_stream(data, too_large, [&](const char*, std::size_t n) { size += n; })) return std::nullopt;
  std::string text;
  text.reserve(size);
  inflate_stream(data, too_large, [&](const char* piece, std::size_t n) { text.append(piece, n); });
  return text;
}

// The text of a recipe chunk's body after its keyword and NUL, as the chunk's type lays it out; none, with
// the reason in `error`, when it cannot be read.
std::optional<std::string> recipe_text(std::string_view type, std::string_view body, char* error) {
  bool compressed = type == "zTXt";
  if (type == "zTXt") {
    if (body.empty() || body[0] != 0)
      body = {};
    else
      body.remove_prefix(1);
  } else if (type == "iTXt") {
    // compression flag, method, language tag NUL, translated keyword NUL
    const std::size_t language = body.size() >= 2 ? body.find('\0', 2) : std::string_view::npos;
    const std::size_t translated = body.find('\0', language == body.npos ? body.size() : language + 1);
    if (translated == body.npos || (body[0] != 0 && body[0] != 1) || (body[0] == 1 && body[1] != 0)) {
      std::snprintf(error, kErrorSize, "not a readable PNG file (iTXt: a malformed canvas-recipe chunk)");
      return std::nullopt;
    }
    compressed = body[0] == 1;
    body.remove_prefix(translated + 1);
  }
  if (!compressed) return std::string(body);
  bool too_large = false;
  std::optional<std::string> text = inflated(body, too_large);
  if (!text)
    std::snprintf(error, kErrorSize, "not a readable PNG file (%.4s: the canvas-recipe text %s)", type.data(),
                  too_large ? "inflates to more than 32 MB" : "is not a whole zlib stream");
  return text;
}

// The recipe chunk, wherever it is among the chunks (an image tool may move text chunks after the pixels);
// nothing else is inflated or kept. Needs chunks_fit(bytes).
bool find_recipe(ReadState& state) {
  constexpr std::size_t kSignature = 8, kFrame = 12;
  const std::string_view keyword(kRecipeKeyword, std::strlen(kRecipeKeyword) + 1);  // with its NUL
  std::string_view found_type;
  bool after_pixels = false, found_after_pixels = false;
  for (std::size_t at = kSignature; state.bytes.size() - at >= kFrame;) {
    const auto* p = reinterpret_cast<const unsigned char*>(state.bytes.data() + at);
    const std::size_t length = big_endian(p);
    const std::string_view type = state.bytes.substr(at + 4, 4);
    const std::string_view body = state.bytes.substr(at + 8, length);
    at += kFrame + length;
    if (type == "IDAT") after_pixels = true;
    if (type == "IEND") break;
    if (!is_text_chunk(type) || body.substr(0, keyword.size()) != keyword) continue;
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0, p + 4, 4), reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(length)));
    if (crc != big_endian(p + 8 + length)) {
      std::snprintf(state.error, kErrorSize,
                    "the picture is damaged: its canvas-recipe chunk (%.4s) fails its CRC check",
                    type.data());
      return false;
    }
    if (!found_type.empty()) {
      std::snprintf(
          state.error, kErrorSize,
          "two canvas-recipe chunks, a %.4s %s the pixels and a %.4s %s them; a picture holds one recipe",
          found_type.data(), found_after_pixels ? "after" : "before", type.data(),
          after_pixels ? "after" : "before");
      return false;
    }
    found_type = type;
    found_after_pixels = after_pixels;
    state.recipe = recipe_text(type, body.substr(keyword.size()), state.error);
    if (!state.recipe) return false;
  }
  return true;
}

// libpng reports errors by longjmp: nothing with a destructor may live in this frame.
bool decode_png(ReadState& state, bool want_pixels) {
  if (!chunks_fit(state.bytes)) {
    std::snprintf(state.error, kErrorSize, "not a readable PNG file (cut short or corrupt)");
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, read_failed, png_warned);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  png_infop end_info = png_create_info_struct(png);
  if (info == nullptr || end_info == nullptr) {
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }
  png_set_read_fn(png, &state, read_bytes);
  // Bounded as a recipe needs; anything libpng would pass over with a warning (a chunk too large, a bad
  // CRC) fails the read instead.
  png_set_user_limits(png, kMostPictureSide, kMostPictureSide);
  png_set_chunk_malloc_max(png, kMostChunkBytes);
  png_set_chunk_cache_max(png, kMostKeptChunks);
  png_set_benign_errors(png, 0);
  // Text and every other chunk the picture does not need are passed over unread (the recipe is found apart,
  // in find_recipe): a picture full of comments costs no memory.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
  state.indexed = width == services::kScreenWidth && height == services::kScreenHeight && depth == 8 &&
                  colour == PNG_COLOR_TYPE_PALETTE;
  if (want_pixels && state.indexed) {
    state.pixels.resize(static_cast<std::size_t>(width) * height);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, state.pixels.data() + y * width, nullptr);
    png_read_end(png, end_info);
  }
  png_destroy_read_struct(&png, &info, &end_info);
  return find_recipe(state);
}

ReadState read(std::string_view bytes, bool want_pixels) {
  ReadState state;
  state.bytes = bytes;
  if (!decode_png(state, want_pixels)) throw std::runtime_error(state.error);
  return state;
}

}  // namespace

PngPicture read_png(const std::string& path) {
  const std::string bytes = read_input(path, kMostPictureFileBytes);
  ReadState state;
  try {
    state = read(bytes, true);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("cannot read " + path + ": " + error.what());
  }
  if (!state.indexed) throw std::runtime_error(path + " is not a 640x480 8-bit indexed PNG");
  return {std::move(state.pixels), std::move(state.recipe)};
}

std::optional<std::string> read_png_recipe(std::string_view bytes) {
  return read(bytes, false).recipe;
}

std::string read_input(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw std::runtime_error("cannot read " + path + ": " + error_text(error));
  }
  std::string bytes;
  // Room for all of it at once, so that growing never holds two copies; only what is read takes memory.
  const bool sized = S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) < limit;
  bytes.reserve(sized ? static_cast<std::size_t>(st.st_size) + 1 : limit + 1);
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + path + ": " + error_text(error));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
      ::close(fd);
      throw std::runtime_error(path + " is larger than " + std::to_string(limit >> 20) +
                               " MB, more than this program reads");
    }
  }
  ::close(fd);
  return bytes;
}

std::string pictures_directory() {
  if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg != nullptr && is_directory(xdg)) return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    if (const std::string listed = pictures_dir_of_user_dirs(home); is_directory(listed)) return listed;
    if (const std::string pictures = std::string(home) + "/Pictures"; is_directory(pictures)) return pictures;
  }
  return ".";
}

std::string save_picture(const std::string& directory, const std::string& program, std::time_t when,
                         const Screen& pixels, const std::string& recipe) {
  const std::vector<std::uint8_t> bytes = encode_png(pixels, &recipe);
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = directory + "/" + program + "-" + stamp;

  // Written whole under a temporary name, then linked to the first free name: a link never replaces a file.
  std::string temp = directory + "/." + program + "-picture-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error("cannot write in " + directory + ": " + error_text(errno));
  auto fail = [&](int error) -> std::runtime_error {
    ::unlink(temp.c_str());
    return std::runtime_error("cannot write " + stem + ".png: " + error_text(error));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      throw fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    throw fail(error);
  }
  if (::close(fd) != 0) throw fail(errno);
  for (int n = 1;; ++n) {
    const std::string path = n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png";
    if (::link(temp.c_str(), path.c_str()) == 0) {
      ::unlink(temp.c_str());
      return path;
    }
    if (errno != EEXIST) throw fail(errno);
  }
}

}  // namespace recipes
