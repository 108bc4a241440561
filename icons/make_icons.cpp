// SPDX-License-Identifier: GPL-2.0-or-later
// make_icons: cuts a program's icon out of a screen that canvas-render painted, in the hicolor theme's sizes,
// and writes the window icon's pixels as a C++ source for the program to link.
//
//   make_icons SCREEN.png NAME X Y SIDE OUTDIR
//
// The square of SIDE pixels at (X, Y) is the icon at its largest. Small sizes are cut from a smaller square
// at the same corner (at most four screen pixels to one icon pixel), so that their shapes stay legible
// instead of averaging away. Each size is an area average of its square.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kWindowIconSize = 64;
constexpr int kMostScreenPixelsPerIconPixel = 4;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // row by row, 4 bytes a pixel
};

Image read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
    throw std::runtime_error(path + ": " + image.message);
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0)
    throw std::runtime_error(path + ": " + image.message);
  return out;
}

void write_png(const std::filesystem::path& path, const Image& image) {
  std::filesystem::create_directories(path.parent_path());
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(image.width);
  out.height = static_cast<png_uint_32>(image.height);
  out.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&out, path.c_str(), 0, image.rgba.data(), 0, nullptr) == 0)
    throw std::runtime_error(path.string() + ": " + out.message);
}

// The square of `side` at (x0, y0), averaged down to `size` pixels a side: each icon pixel is the mean of
// the screen area it covers, fractional pixels at its edges weighted by how much of them it covers.
Image cut(const Image& screen, int x0, int y0, int side, int size) {
  if (x0 < 0 || y0 < 0 || x0 + side > screen.width || y0 + side > screen.height || size > side)
    throw std::runtime_error("the square does not fit the screen");
  Image icon;
  icon.width = icon.height = size;
  icon.rgba.resize(static_cast<std::size_t>(size) * size * 4);
  const double step = static_cast<double>(side) / size;
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      double sum[4] = {0, 0, 0, 0};
      double area = 0;
      const double ya = v * step, yb = (v + 1) * step;
      const double xa = u * step, xb = (u + 1) * step;
      for (int y = static_cast<int>(ya); y < yb && y < side; ++y) {
        const double wy = std::min<double>(y + 1, yb) - std::max<double>(y, ya);
        for (int x = static_cast<int>(xa); x < xb && x < side; ++x) {
          const double w = wy * (std::min<double>(x + 1, xb) - std::max<double>(x, xa));
          const std::size_t at = (static_cast<std::size_t>(y0 + y) * screen.width + x0 + x) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += w * screen.rgba[at + c];
          area += w;
        }
      }
      for (int c = 0; c < 4; ++c)
        icon.rgba[(static_cast<std::size_t>(v) * size + u) * 4 + c] =
            static_cast<std::uint8_t>(std::min(255.0, sum[c] / area + 0.5));
    }
  }
  return icon;
}

void write_window_icon(const std::filesystem::path& path, const std::string& name, const Image& icon) {
  std::ofstream out(path);
  out << "// Made by make_icons from " << name << "'s own picture; the window icon, 0xAARRGGBB row by row.\n"
      << "#include <cstdint>\n\n"
      << "extern const int window_icon_size = " << icon.width << ";\n"
      << "extern const std::uint32_t window_icon_argb[] = {\n";
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    const std::uint32_t argb = std::uint32_t{icon.rgba[i + 3]} << 24 | std::uint32_t{icon.rgba[i]} << 16 |
                               std::uint32_t{icon.rgba[i + 1]} << 8 | icon.rgba[i + 2];
    char word[16];
    std::snprintf(word, sizeof word, "0x%08x,", argb);
    out << word << ((i / 4 + 1) % 8 == 0 ? "\n" : " ");
  }
  out << "};\n";
  if (!out) throw std::runtime_error(path.string() + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: make_icons SCREEN.png NAME X Y SIDE OUTDIR\n");
    return 2;
  }
  try {
    const Image screen = read_png(argv[1]);
    const std::string name = argv[2];
    const int x = std::stoi(argv[3]);
    const int y = std::stoi(argv[4]);
    const int side = std::stoi(argv[5]);
    const std::filesystem::path outdir = argv[6];
    auto square_for = [&](int size) { return std::min(side, size * kMostScreenPixelsPerIconPixel); };
    for (const int size : kSizes) {
      const std::string dir = std::to_string(size) + "x" + std::to_string(size);
      write_png(outdir / "hicolor" / dir / "apps" / (name + ".png"),
                cut(screen, x, y, square_for(size), size));
    }
    write_window_icon(outdir / (name + "_window_icon.cpp"), name,
                      cut(screen, x, y, square_for(kWindowIconSize), kWindowIconSize));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_icons: %s\n", error.what());
    return 1;
  }
  return 0;
}
