// The downloads' staging folder: held by a descriptor, so that a swap of its
// name for a link never leads a staged file, a read or a removal elsewhere;
// and the start-up sweep, which takes only folders the host provably left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "shell/staging_folder.h"
#include "shell/temp_file.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The one staging folder in `dir`, by name.
std::string staging_in(const std::string& dir) {
  std::string found;
  for (const auto& name : names_in(dir))
    if (is_staging_name(name) && std::filesystem::is_directory(std::filesystem::symlink_status(dir + "/" + name)))
      found = name;
  return found;
}

void write_through(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool same_file(const std::string& a, const struct stat& b) {
  struct stat st;
  return ::lstat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// Marks a folder by hand, as the host marks its own; false where the file
// system takes no mark, and then the sweep cases that need one are skipped.
bool mark(const std::string& path) {
  return ::setxattr(path.c_str(), kTempMark, "1", 1, 0) == 0;
}

TEST(StagingFolder, IsMadeForThisUserAloneAndReachedThroughItsDescriptor) {
  testing::TempTree tree;
  auto made = StagingFolder::make(tree.root());
  ASSERT_TRUE(made) << std::strerror(made.error());
  auto& staging = *made.value();
  std::string name = staging_in(tree.root());
  ASSERT_FALSE(name.empty());
  struct stat st;
  ASSERT_EQ(::stat(tree.path(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(staging.entry_path("1").rfind("/proc/", 0), 0u) << staging.entry_path("1");

  write_through(staging.entry_path("1"), "staged");
  EXPECT_EQ(tree.read(tree.path(name + "/1")), "staged");
  auto look = staging.look("1");
  ASSERT_TRUE(look);
  EXPECT_TRUE(same_file(tree.path(name + "/1"), look.value()));
}

// Renamed away and a link to a folder of the user's put in its place (or
// exchanged with such a link): the web view's path, the host's reads and
// its clean-up all stay with the folder it made.
TEST(StagingFolder, SwappedForALinkStillLeadsOnlyToItself) {
  for (bool exchange : {false, true}) {
    SCOPED_TRACE(exchange ? "exchanged" : "renamed away");
    testing::TempTree tree;
    std::string thesis = tree.dir("thesis");
    tree.file("thesis/1", "chapter one");
    tree.file("thesis/2", "chapter two");
    {
      auto made = StagingFolder::make(tree.root());
      ASSERT_TRUE(made);
      auto& staging = *made.value();
      std::string name = staging_in(tree.root());
      write_through(staging.entry_path("1"), "download one");
      if (exchange) {
        tree.link("link", thesis);
        ASSERT_EQ(::renameat2(AT_FDCWD, tree.path(name).c_str(), AT_FDCWD, tree.path("link").c_str(), RENAME_EXCHANGE), 0);
      } else {
        ASSERT_EQ(::rename(tree.path(name).c_str(), tree.path("moved").c_str()), 0);
        tree.link(name, thesis);
      }
      write_through(staging.entry_path("2"), "download two");
      auto read = staging.open_staged("1", nullptr);
      ASSERT_TRUE(read);
      char buf[64] = {};
      ASSERT_GT(::read(read.value().get(), buf, sizeof buf), 0);
      EXPECT_STREQ(buf, "download one");
      staging.remove("2");
    }
    EXPECT_EQ(names_in(thesis), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(tree.read(tree.path("thesis/1")), "chapter one");
    EXPECT_EQ(tree.read(tree.path("thesis/2")), "chapter two");
    // The folder it made is emptied, wherever it went, but stays: its old
    // name no longer holds it.
    std::string moved = exchange ? "link" : "moved";
    EXPECT_TRUE(names_in(tree.path(moved)).empty());
  }
}

TEST(StagingFolder, IsRemovedAtTheEndWithWhatIsLeftInIt) {
  testing::TempTree tree;
  {
    auto made = StagingFolder::make(tree.root());
    ASSERT_TRUE(made);
    write_through(made.value()->entry_path("1"), "unfinished");
    write_through(made.value()->entry_path("2"), "unfinished");
  }
  EXPECT_TRUE(names_in(tree.root()).empty());
}

// Only the file the web view made is taken: not a link put in its place,
// not a second name of a file elsewhere, not another file under its name.
TEST(StagingFolder, OpensOnlyTheStagedFileItself) {
  testing::TempTree tree;
  std::string secret = tree.file("secret.txt", "not for Downloads");
  auto made = StagingFolder::make(tree.root());
  ASSERT_TRUE(made);
  auto& staging = *made.value();
  std::string dir = tree.path(staging_in(tree.root()));

  write_through(staging.entry_path("1"), "download");
  auto written = staging.look("1");
  ASSERT_TRUE(written);
  EXPECT_TRUE(staging.open_staged("1", &written.value()));

  ASSERT_EQ(::symlink(secret.c_str(), (dir + "/2").c_str()), 0);
  ASSERT_EQ(::link(secret.c_str(), (dir + "/3").c_str()), 0);
  // Made before the staged file goes, so it cannot be given the same inode.
  write_through(dir + "/other", "another file");
  ASSERT_EQ(::rename((dir + "/other").c_str(), (dir + "/1").c_str()), 0);
  struct Case {
    const char* name;
    const struct stat* written;
    int error;
  } cases[] = {{"1", &written.value(), ESTALE}, {"2", nullptr, ELOOP}, {"3", nullptr, EMLINK}, {"4", nullptr, ENOENT}};
  for (const auto& c : cases) {
    auto opened = staging.open_staged(c.name, c.written);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
}

TEST(StagingSweep, RemovesOnlyFoldersAKilledHostLeft) {
  testing::TempTree tree;
  // A running host's, which holds its folder.
  auto running = StagingFolder::make(tree.root());
  ASSERT_TRUE(running);
  std::string live = staging_in(tree.root());
  write_through(running.value()->entry_path("1"), "in progress");
  // A killed host's: its own, marked and held by nobody.
  std::string left = tree.dir("tarnwell-downloads-K1lled");
  tree.file("tarnwell-downloads-K1lled/7", "a staged copy");
  if (!mark(left)) GTEST_SKIP() << "this file system keeps no extended attributes";
  // The user's: one of the name without the mark, one with the mark and
  // another name, and a link of the name to a folder of files.
  tree.file("tarnwell-downloads-Ab12Cd/notes.txt", "mine");
  std::string other = tree.dir("tarnwell-downloads-of-mine");
  tree.file("tarnwell-downloads-of-mine/notes.txt", "mine");
  ASSERT_TRUE(mark(other));
  tree.file("kept/schedule.docx", "mine");
  tree.link("tarnwell-downloads-Zz99Yy", tree.path("kept"));

  remove_abandoned_staging(tree.root());

  std::vector<std::string> expected{"kept", "tarnwell-downloads-Ab12Cd", "tarnwell-downloads-Zz99Yy",
                                    "tarnwell-downloads-of-mine", live};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(tree.root()), expected);
  EXPECT_EQ(tree.read(tree.path(live + "/1")), "in progress");
  EXPECT_EQ(tree.read(tree.path("tarnwell-downloads-Ab12Cd/notes.txt")), "mine");
  EXPECT_EQ(tree.read(tree.path("tarnwell-downloads-of-mine/notes.txt")), "mine");
  EXPECT_EQ(tree.read(tree.path("kept/schedule.docx")), "mine");
}

}  // namespace
}  // namespace tarnwell::shell
