#pragma once

#include <array>
#include <cstdint>

namespace tarnwell::config {

// The window's and taskbar entry's icon: 16 by 16 RGBA, 8 bits a channel.
struct WindowIcon {
  static constexpr int kWidth = 16;
  static constexpr int kHeight = 16;
  std::array<std::uint8_t, kWidth * kHeight * 4> rgba;
};

WindowIcon default_window_icon();

}  // namespace tarnwell::config
