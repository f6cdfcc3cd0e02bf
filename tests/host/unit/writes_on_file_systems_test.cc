// The page's writes on every kind of folder a user saves to: a home folder,
// tmpfs, a bind mount, and FAT and exFAT memory cards (through FUSE). A new
// file, a replacement, appends and a createNew each land whole, and nothing
// but the file is left in the folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/fs_service.h"
#include "mounted_folder.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

using testing::FileSystem;

// A body as the page sends it: its first bytes already in memory, the rest
// still to come, handed over a slice at a time as the web view reads it.
class BodyToCome : public BodySource {
 public:
  explicit BodyToCome(std::string bytes) : bytes_(std::move(bytes)) {}

 protected:
  std::optional<std::size_t> read_some(char* into, std::size_t size) override {
    std::size_t n = std::min({size, kSlice, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  static constexpr std::size_t kSlice = 4096;
  std::string bytes_;
  std::size_t at_ = 0;
};

// How a body reaches the write: whole in memory, or as the page's calls
// bring it, with a part still to come.
enum class Way { in_memory, as_the_page_sends_it };

RawBody body_of(const std::string& bytes, Way way) {
  if (way == Way::in_memory) return RawBody(bytes);
  RawBody body;
  const std::size_t first = std::min<std::size_t>(bytes.size(), 3);
  if (first > 0) body.chunks.push_back(bytes.substr(0, first));
  body.rest = std::make_shared<BodyToCome>(bytes.substr(first));
  return body;
}

class WritesOn : public ::testing::TestWithParam<FileSystem> {
 protected:
  void SetUp() override {
    if (mounted.skip()) GTEST_SKIP() << "mounting takes root";
    ASSERT_TRUE(mounted.ready()) << mounted.why();
  }
  std::string at(const std::string& name) const { return mounted.path() + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(mounted.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::optional<std::string> write(const std::string& path, const std::string& bytes, WriteOptions o = {},
                                          Way way = Way::in_memory) {
    return write_file_bytes(path, body_of(bytes, way), o);
  }

  testing::TempTree tree;
  testing::MountedFolder mounted{GetParam(), tree};
};

TEST_P(WritesOn, NewReplacedAndAppendedFilesLandWhole) {
  WriteOptions append;
  append.append = true;
  WriteOptions create_new;
  create_new.create_new = true;
  for (Way way : {Way::in_memory, Way::as_the_page_sends_it}) {
    const std::string in = way == Way::in_memory ? "memory-" : "page-";
    SCOPED_TRACE(in);
    const std::string report = at(in + "report.csv");
    EXPECT_EQ(write(report, "stack,mc\n", {}, way), std::nullopt);
    EXPECT_EQ(write(report, "stack,mc\nA,14.2\n", {}, way), std::nullopt);
    for (const char* line : {"B,15.0\n", "C,13.8\n"}) EXPECT_EQ(write(report, line, append, way), std::nullopt);
    EXPECT_EQ(tree.read(report), "stack,mc\nA,14.2\nB,15.0\nC,13.8\n");
    EXPECT_EQ(write(at(in + "log.txt"), "first\n", append, way), std::nullopt);
    EXPECT_EQ(write(at(in + "log.txt"), "second\n", append, way), std::nullopt);
    EXPECT_EQ(tree.read(at(in + "log.txt")), "first\nsecond\n");
    EXPECT_EQ(write(at(in + "kiln.tarnwell"), "{}", create_new, way), std::nullopt);
    auto again = write(at(in + "kiln.tarnwell"), "{\"new\":1}", create_new, way);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->find("File exists"), std::string::npos) << *again;
    EXPECT_EQ(tree.read(at(in + "kiln.tarnwell")), "{}");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"memory-kiln.tarnwell", "memory-log.txt", "memory-report.csv",
                                               "page-kiln.tarnwell", "page-log.txt", "page-report.csv"}));
}

std::string text_of(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (seed + i) % 26);
  return s;
}

// Appends as the page makes them, of the sizes where a body read back from
// a file still open shows (FAT through FUSE gives zeros for what is not a
// whole page of its cache): every byte is there after a fresh mount.
TEST_P(WritesOn, AppendsThroughThePagesPathAreWholeAfterAFreshMount) {
  WriteOptions append;
  append.append = true;
  struct Case {
    const char* name;
    std::vector<std::string> appends;
  };
  const Case cases[] = {
      {"nine.txt", {"APPENDED\n"}},
      {"three.txt", {"a1\n", "b2\n", "c3\n"}},
      {"page-and-five.txt", {text_of(4101, 1)}},
      {"mebibyte-and-five.txt", {text_of((1 << 20) + 5, 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(write(at(c.name), "OLD\n"), std::nullopt);
    for (const auto& bytes : c.appends)
      EXPECT_EQ(write(at(c.name), bytes, append, Way::as_the_page_sends_it), std::nullopt);
  }
  ASSERT_TRUE(mounted.remount());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want = "OLD\n";
    for (const auto& bytes : c.appends) want += bytes;
    const std::string got = tree.read(at(c.name));
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "first difference at byte "
                             << std::distance(got.begin(), std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first);
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WritesOn,
                         ::testing::Values(FileSystem::tmpdir, FileSystem::tmpfs, FileSystem::bind, FileSystem::vfat,
                                           FileSystem::exfat),
                         [](const auto& info) { return std::string(testing::fs_name(info.param)); });

}  // namespace
}  // namespace tarnwell::shell
