// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the screen as 640x480 8-bit indexed PNG files (palette = the 16 standard colours, pixel values
// = colour indices), optionally carrying the session recipe that made them in a text chunk; and where the
// live programs put the pictures they are asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace recipes {

using Screen = std::vector<std::uint8_t>;  // 640x480 colour indices, row by row

// The keyword of the text chunk that holds the recipe.
inline constexpr const char* kRecipeKeyword = "canvas-recipe";

// Receives the encoded bytes in order.
using ByteSink = void (*)(void* context, const void* data, std::size_t size);

// Encodes `pixels` (640x480 colour indices), with `recipe` in a text chunk when given. Returns false with
// libpng's reason in `error` (at least 128 bytes) when it fails.
bool encode_png(const std::uint8_t* pixels, const std::string* recipe, ByteSink sink, void* context,
                char* error);
std::vector<std::uint8_t> encode_png(const Screen& pixels, const std::string* recipe);
// The same for a picture of any size in the 16 colours, row by row.
bool encode_indexed_png(const std::uint8_t* pixels, int width, int height, const std::string* recipe,
                        ByteSink sink, void* context, char* error);

struct PngPicture {
  Screen pixels;                      // as colour indices, for a PNG of that kind
  std::optional<std::string> recipe;  // the recipe chunk, if the file has one
};

// The largest picture file read (a saved picture with a long session's recipe is a few MB).
inline constexpr std::size_t kMostPictureFileBytes = std::size_t{64} << 20;

// A PNG file's signature at the start of `bytes`.
bool looks_like_png(std::string_view bytes);
// Reads a 640x480 8-bit indexed PNG (the pixels) and its recipe chunk. Throws std::runtime_error.
PngPicture read_png(const std::string& path);
// Reads only the recipe chunk of any PNG held in `bytes`; none when it has none. Throws std::runtime_error
// saying why the PNG cannot be read (without naming a file). Bounded: no chunk or inflated text beyond 32 MB.
std::optional<std::string> read_png_recipe(std::string_view bytes);

// The whole of the file, device or FIFO at `path`, read once from its start; at most `limit` bytes, else
// std::runtime_error naming the path and why (as for any failure to read it).
std::string read_input(const std::string& path, std::size_t limit);

// Where pictures go: $XDG_PICTURES_DIR, else XDG_PICTURES_DIR of the user's user-dirs.dirs, else
// ~/Pictures; the first of these that is a directory. Else the working directory (".").
std::string pictures_directory();

// Writes the picture into `directory` as PROGRAM-YYYYMMDD-HHMMSS.png (local time `when`), or with -2, -3 ...
// before ".png" when that name is taken; never replaces a file, and leaves none behind on failure. Returns
// the path written. Throws std::runtime_error saying why it could not.
std::string save_picture(const std::string& directory, const std::string& program, std::time_t when,
                         const Screen& pixels, const std::string& recipe);

}  // namespace recipes
