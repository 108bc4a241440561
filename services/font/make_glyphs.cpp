// SPDX-License-Identifier: GPL-2.0-or-later
// Build-time tool: turns an uncompressed PSF console font with 256 glyphs of 8x16 pixels (code page 437
// order) into a C++ source holding the glyph table, so the programs need no font file at run time.
//
//   make_glyphs FONT.psf OUT.cpp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphCount = 256;
constexpr int kGlyphHeight = 16;

int fail(const std::string& message) {
  std::fprintf(stderr, "make_glyphs: %s\n", message.c_str());
  return 1;
}

std::uint32_t little_endian32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: make_glyphs FONT.psf OUT.cpp");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  const std::vector<unsigned char> font((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());

  // Both PSF versions: version 1 has a 4-byte header, version 2 a header that gives its own size.
  std::size_t offset = 0;
  std::size_t count = 0;
  std::size_t bytes_per_glyph = 0;
  std::size_t width = 8;
  if (font.size() >= 4 && font[0] == 0x36 && font[1] == 0x04) {
    offset = 4;
    count = (font[2] & 0x01) ? 512 : 256;
    bytes_per_glyph = font[3];
  } else if (font.size() >= 32 && little_endian32(font, 0) == 0x864ab572u) {
    offset = little_endian32(font, 8);
    count = little_endian32(font, 16);
    bytes_per_glyph = little_endian32(font, 20);
    width = little_endian32(font, 28);
    if (little_endian32(font, 24) != kGlyphHeight) return fail("the font's glyphs are not 16 pixels high");
  } else {
    return fail(std::string(argv[1]) + " is not a PSF font");
  }
  if (width != 8 || bytes_per_glyph != kGlyphHeight) return fail("the font's glyphs are not 8x16 pixels");
  if (count < kGlyphCount) return fail("the font has fewer than 256 glyphs");
  if (font.size() < offset + kGlyphCount * bytes_per_glyph) return fail("the font file is cut short");

  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return fail(std::string("cannot write ") + argv[2]);
  std::fprintf(out,
               "// Generated at build time by make_glyphs from the console font; do not edit.\n"
               "#include \"services/glyphs.h\"\n\n"
               "namespace services {\n\n"
               "const std::uint8_t kGlyphs[256][16] = {\n");
  for (int code = 0; code < kGlyphCount; ++code) {
    std::fprintf(out, "    {");
    for (int row = 0; row < kGlyphHeight; ++row)
      std::fprintf(out, "0x%02x%s", font[offset + code * bytes_per_glyph + row],
                   row + 1 < kGlyphHeight ? ", " : "");
    std::fprintf(out, "},  // %d\n", code);
  }
  std::fprintf(out, "};\n\n}  // namespace services\n");
  return std::fclose(out) == 0 ? 0 : fail(std::string("cannot write ") + argv[2]);
}
