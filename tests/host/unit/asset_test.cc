// The embedded page: lookup order and decoding.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/asset_map.h"
#include "config/generated_assets.h"

namespace tarnwell::config {
namespace {

// Checks the assets compiled into the host against the files they come from, and the lookup and
// decoding rules on small hand-made entries. The page and script tests take their entries from the
// generated tables, decode them and compare the bytes with what read_file gives for the file on
// disk. The other lookup and decoding cases build their entries in place, so their results do not
// depend on the built page.
std::string read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(EmbeddedPage, IsTheOneBrotliEntryUnderIndexHtml) {
  AssetMap map(generated::page_assets());
  ASSERT_EQ(map.size(), 1u);
  const EmbeddedAsset& e = map.entries()[0];
  EXPECT_EQ(e.key, "/index.html");
  EXPECT_EQ(e.encoding, AssetEncoding::brotli);
  EXPECT_LT(e.size, e.decoded_size);
}

TEST(EmbeddedPage, DecodesByteForByteToTheBuiltPage) {
  std::string built = read_file(TARNWELL_PAGE_HTML);
  // read_file gives an empty string for a file it cannot open, so a missing build stops here
  // instead of showing up as a content mismatch.
  ASSERT_FALSE(built.empty()) << "the page build must run before the host build";
  AssetMap map(generated::page_assets());
  auto decoded = decode_asset(*map.find("/index.html"));
  ASSERT_TRUE(decoded.ok()) << decoded.error().text;
  EXPECT_EQ(decoded.value().size(), built.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole pages on a mismatch.
  EXPECT_TRUE(decoded.value() == built) << "decoded page differs from dist/index.html";
  EXPECT_TRUE(decoded.value().starts_with("<!DOCTYPE html>"));
}

TEST(AssetLookup, EveryPathAnswersWithThePage) {
  AssetMap map(generated::page_assets());
  // With a single entry each of these must end at the page: names without the leading slash, the
  // empty path, doubled and trailing slashes, and parent segments.
  for (const char* path : {"/index.html", "index.html", "/", "", "/favicon.ico", "/index", "/a/b/c.js",
                           "//index.html", "/index.html/", "/../../etc/passwd", "/ipc/greet"}) {
    const EmbeddedAsset* e = map.lookup(path);
    ASSERT_NE(e, nullptr) << path;
    EXPECT_EQ(e->key, "/index.html") << path;
  }
}

// A map with several keys shows the order: the path, then ".html", then
// "/index.html", then the page.
TEST(AssetLookup, TriesThePathThenHtmlThenIndexThenThePage) {
  static const std::uint8_t byte[] = {'x'};
  // "/about" stands after "/about.html", so a lookup that took the first near match in table order
  // would fail the "/about" case.
  const EmbeddedAsset entries[] = {
      {"/index.html", byte, 1, 1, AssetEncoding::identity},
      {"/about.html", byte, 1, 1, AssetEncoding::identity},
      {"/about", byte, 1, 1, AssetEncoding::identity},
      {"/docs/index.html", byte, 1, 1, AssetEncoding::identity},
      {"/guide.html", byte, 1, 1, AssetEncoding::identity},
  };
  AssetMap map(entries);
  // For example "/docs" misses "/docs" and "/docs.html" and lands on "/docs/index.html", while
  // "/docs/x" misses all three forms and falls back to "/index.html".
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/about", "/about"},          {"/guide", "/guide.html"},       {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"}, {"/missing", "/index.html"},     {"/", "/index.html"},
      {"about.html", "/about.html"}, {"/docs/x", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(map.lookup(c.path)->key, c.key) << c.path;
  // An empty map has no page to fall back on, so callers must expect null from lookup.
  EXPECT_EQ(AssetMap().lookup("/"), nullptr);
}

TEST(AssetDecoding, RoundTripsAndRejectsCorruptData) {
  std::string original = "<!DOCTYPE html><p>kiln ü</p>";
  for (int i = 0; i < 2000; ++i) original += char('a' + i % 26);
  std::string packed(BrotliEncoderMaxCompressedSize(original.size()), '\0');
  // Goes in as the capacity of the buffer and comes back as the compressed length, to which packed
  // is then cut.
  std::size_t n = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, original.size(),
                                    reinterpret_cast<const std::uint8_t*>(original.data()), &n,
                                    reinterpret_cast<std::uint8_t*>(packed.data())));
  packed.resize(n);
  auto data = reinterpret_cast<const std::uint8_t*>(packed.data());
  EmbeddedAsset good{"/p.html", data, packed.size(), original.size(), AssetEncoding::brotli};
  ASSERT_TRUE(decode_asset(good).ok());
  EXPECT_EQ(decode_asset(good).value(), original);

  // The stream itself is intact; only the declared size is one byte short, so decoding must hold
  // the output to exactly decoded_size.
  EmbeddedAsset wrong_size{"/p.html", data, packed.size(), original.size() - 1, AssetEncoding::brotli};
  EXPECT_FALSE(decode_asset(wrong_size).ok());
  EmbeddedAsset truncated{"/p.html", data, packed.size() / 2, original.size(), AssetEncoding::brotli};
  EXPECT_FALSE(decode_asset(truncated).ok());
  std::string garbage(64, '\xff');
  EmbeddedAsset corrupt{"/p.html", reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size(),
                        original.size(), AssetEncoding::brotli};
  EXPECT_FALSE(decode_asset(corrupt).ok());
}

TEST(AssetMime, ByExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/a.png"), "image/png");
  EXPECT_EQ(mime_type_for("/a.bin"), "application/octet-stream");
}

TEST(ShellScripts, AreEmbeddedUncompressedAndUnaltered) {
  AssetMap scripts(generated::shell_scripts());
  for (const char* name : {"/host-core.js", "/host-dialog.js", "/host-fs.js", "/host-opener.js",
                           "/dialog-alert-confirm.js", "/opener-links.js", "/window-drag-region.js"}) {
    const EmbeddedAsset* e = scripts.find(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->encoding, AssetEncoding::identity);
    // Each name starts with a slash, so it joins the folder path without a separator.
    std::string on_disk = read_file((std::string(TARNWELL_SHELL_SCRIPTS) + name).c_str());
    EXPECT_EQ(decode_asset(*e).value(), on_disk) << name;
  }
}

}  // namespace
}  // namespace tarnwell::config
