#pragma once

#include <span>

#include "config/asset_map.h"

// Defined in sources that embed_asset generates into the build tree.
namespace tarnwell::generated {

// The page: "/index.html", brotli-compressed.
std::span<const config::EmbeddedAsset> page_assets();

// The page scripts of the shell and its services, by file name.
std::span<const config::EmbeddedAsset> shell_scripts();

}  // namespace tarnwell::generated
