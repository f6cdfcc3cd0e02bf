/*
 * Finds embedded assets by path, unpacks them and names their media type. A request path goes
 * through lookup, which normalises it and tries several keys with find; the entry found can then
 * be passed to decode_asset, and its key to mime_type_for. Entries returned by pointer live in the
 * map's own vector, so they must not be used after the map is gone.
 */
#include "config/asset_map.h"

#include <brotli/decode.h>

#include <memory>

namespace tarnwell::config {
namespace {

// Keys always carry one leading slash; request paths may carry none or many.
std::string normalise_key(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string key;
  key.reserve(path.size() + 1);
  key.push_back('/');
  key.append(path);
  return key;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  // The length test has to come first: with a shorter s the subtraction would wrap round and
  // substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Compares keys exactly, without normalising, and the first of two equal keys wins.
const EmbeddedAsset* AssetMap::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

const EmbeddedAsset* AssetMap::lookup(std::string_view request_path) const {
  std::string path = normalise_key(request_path);
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // For "//docs/" the keys tried are "/docs/", "/docs/.html", "/docs/index.html" and
  // "/index.html". For the root, dir becomes empty so that the third key is not "//index.html".
  const std::string candidates[] = {
      path,
      path + ".html",
      (dir == "/" ? std::string() : dir) + "/index.html",
      normalise_key("index.html"),
  };
  for (const auto& c : candidates)
    if (const auto* e = find(c)) return e;
  return nullptr;
}

Result<std::string, ErrorText> decode_asset(const EmbeddedAsset& asset) {
  if (asset.encoding == AssetEncoding::identity) {
    if (asset.size != asset.decoded_size) return ErrorText{"asset size mismatch: " + std::string(asset.key)};
    return std::string(reinterpret_cast<const char*>(asset.data), asset.size);
  }
  std::string out(asset.decoded_size, '\0');
  // Goes in as the room available and comes back as the bytes written, which is how a stream that
  // ends too early is caught below.
  std::size_t out_size = out.size();
  // The decoded size is known from the build, so one call decodes all; a
  // stream that wants more room is corrupt.
  BrotliDecoderResult r = BrotliDecoderDecompress(asset.size, asset.data, &out_size,
                                                  reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.decoded_size)
    return ErrorText{"asset does not decode: " + std::string(asset.key)};
  return out;
}

// The comparison is case-sensitive, so ".PNG" gets the generic type, as does a key with no listed
// extension.
std::string mime_type_for(std::string_view key) {
  struct Row {
    std::string_view ext, mime;
  };
  static constexpr Row rows[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".png", "image/png"},                 {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},              {".ico", "image/x-icon"},
  };
  for (const auto& r : rows)
    if (ends_with(key, r.ext)) return std::string(r.mime);
  return "application/octet-stream";
}

}  // namespace tarnwell::config
