/*
 * Computes a 16 by 16 icon at compile time, a colour-graded block on a plain field, and hands out
 * copies of that constant.
 */
#include "config/window_icon.h"

namespace tarnwell::config {
namespace {

struct Rgb {
  int r, g, b;
};

constexpr Rgb kField{0x0b, 0x16, 0x30};  // dark navy

// Blue through green and amber to red, the moisture ramp of the page.
constexpr Rgb ramp(int i, int n) {
  constexpr Rgb stops[] = {{0x3b, 0x82, 0xf6}, {0x22, 0xc5, 0x5e}, {0xf5, 0x9e, 0x0b}, {0xef, 0x44, 0x44}};
  const int segments = 3;
  // n must be above 1. With n = 10, i = 4 gives pos 341, so segment 1 and f = 85.
  int pos = i * segments * 256 / (n - 1);  // fixed point, 8 fractional bits
  // The last column gives pos 768, which would be segment 3; clamping to 2 makes f 256 and lands
  // exactly on the final stop.
  int seg = pos / 256 >= segments ? segments - 1 : pos / 256;
  int f = pos - seg * 256;
  const Rgb a = stops[seg], b = stops[seg + 1];
  return {a.r + (b.r - a.r) * f / 256, a.g + (b.g - a.g) * f / 256, a.b + (b.b - a.b) * f / 256};
}

constexpr WindowIcon make_icon() {
  WindowIcon icon{};
  for (int y = 0; y < WindowIcon::kHeight; ++y) {
    for (int x = 0; x < WindowIcon::kWidth; ++x) {
      bool block = x >= 3 && x <= 12 && y >= 4 && y <= 11;
      Rgb c = block ? ramp(x - 3, 10) : kField;
      auto* p = &icon.rgba[static_cast<std::size_t>((y * WindowIcon::kWidth + x) * 4)];
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
      p[3] = 0xff;
    }
  }
  return icon;
}

constexpr WindowIcon kIcon = make_icon();

}  // namespace

WindowIcon default_window_icon() { return kIcon; }

}  // namespace tarnwell::config
