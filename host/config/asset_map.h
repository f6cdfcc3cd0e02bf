#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/result.h"

namespace tarnwell::config {

enum class AssetEncoding { identity, brotli };

// One entry of a map generated at build time by embed_asset.
struct EmbeddedAsset {
  std::string_view key;  // "/index.html"
  const std::uint8_t* data;
  std::size_t size;          // stored size
  std::size_t decoded_size;  // size of the original file
  AssetEncoding encoding;

  std::span<const std::uint8_t> bytes() const { return {data, size}; }
};

struct DecodedAsset {
  std::string key;
  std::string bytes;
  std::string mime_type;
};

class AssetMap {
 public:
  AssetMap() = default;
  explicit AssetMap(std::span<const EmbeddedAsset> entries) : entries_(entries.begin(), entries.end()) {}

  const EmbeddedAsset* find(std::string_view key) const;

  // The first key that exists among: the path itself, the path with ".html",
  // the path with "/index.html", and "index.html". With "/index.html" in the
  // map every path finds an entry.
  const EmbeddedAsset* lookup(std::string_view request_path) const;

  std::size_t size() const { return entries_.size(); }
  const std::vector<EmbeddedAsset>& entries() const { return entries_; }

 private:
  std::vector<EmbeddedAsset> entries_;
};

// Brotli-decodes (or copies) the stored bytes and checks the result against
// the recorded size.
Result<std::string, ErrorText> decode_asset(const EmbeddedAsset& asset);

std::string mime_type_for(std::string_view key);

}  // namespace tarnwell::config
