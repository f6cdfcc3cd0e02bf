// The page's writes on every kind of folder a user saves to: a home folder,
// tmpfs, a bind mount, and FAT and exFAT memory cards (through FUSE). A new
// file, a replacement, appends and a createNew each land whole, and nothing
// but the file is left in the folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/fs_service.h"
#include "mounted_folder.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

using testing::FileSystem;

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
  static std::optional<std::string> write(const std::string& path, const std::string& bytes, WriteOptions o = {}) {
    return write_file_bytes(path, RawBody(bytes), o);
  }

  testing::TempTree tree;
  testing::MountedFolder mounted{GetParam(), tree};
};

TEST_P(WritesOn, NewReplacedAndAppendedFilesLandWhole) {
  WriteOptions append;
  append.append = true;
  WriteOptions create_new;
  create_new.create_new = true;
  const std::string report = at("report.csv");
  EXPECT_EQ(write(report, "stack,mc\n"), std::nullopt);
  EXPECT_EQ(write(report, "stack,mc\nA,14.2\n"), std::nullopt);
  for (const char* line : {"B,15.0\n", "C,13.8\n"}) EXPECT_EQ(write(report, line, append), std::nullopt);
  EXPECT_EQ(tree.read(report), "stack,mc\nA,14.2\nB,15.0\nC,13.8\n");
  EXPECT_EQ(write(at("log.txt"), "first\n", append), std::nullopt);
  EXPECT_EQ(write(at("log.txt"), "second\n", append), std::nullopt);
  EXPECT_EQ(tree.read(at("log.txt")), "first\nsecond\n");
  EXPECT_EQ(write(at("kiln.tarnwell"), "{}", create_new), std::nullopt);
  auto again = write(at("kiln.tarnwell"), "{\"new\":1}", create_new);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->find("File exists"), std::string::npos) << *again;
  EXPECT_EQ(tree.read(at("kiln.tarnwell")), "{}");
  EXPECT_EQ(names(), (std::vector<std::string>{"kiln.tarnwell", "log.txt", "report.csv"}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WritesOn,
                         ::testing::Values(FileSystem::tmpdir, FileSystem::tmpfs, FileSystem::bind, FileSystem::vfat,
                                           FileSystem::exfat),
                         [](const auto& info) { return std::string(testing::fs_name(info.param)); });

}  // namespace
}  // namespace tarnwell::shell
