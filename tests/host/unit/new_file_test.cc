// The files the host writes, from their making until they have their names:
// nothing in the folder shows one before then, it takes a name only where
// none is, it replaces a target whole, and it goes without a trace if it is
// dropped. Both ways of making one are tried: without a name, and under a
// hidden temporary name where a file system makes no unnamed files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/fd.h"
#include "shell/new_file.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

class NewFileTest : public ::testing::TestWithParam<bool> {
 protected:
  testing::TempTree tree;
  std::string folder = tree.dir("docs");
  Fd dir{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};

  NewFile make() {
    auto made = GetParam() ? NewFile::make(dir.get(), 0644, nullptr) : NewFile::make_named(dir.get(), 0644, nullptr);
    if (!made) throw std::runtime_error(std::strerror(made.error()));
    return std::move(made).value();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool marked(const std::string& path) {
    char value[8];
    return ::getxattr(path.c_str(), kTempMark, value, sizeof value) > 0;
  }
  // What the web view does with the path it is handed.
  static void write_through_path(const NewFile& f, const std::string& bytes) {
    Fd out(::open(f.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    ASSERT_TRUE(out.valid()) << std::strerror(errno);
    ASSERT_EQ(::write(out.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, NewFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "unnamed" : "under_a_temporary_name"; });

TEST_P(NewFileTest, IsFilledThroughItsPathAndNamedOnlyWhereNothingIs) {
  tree.file("docs/report.pdf", "the user's report");
  tree.link("docs/dangling.pdf", tree.path("docs/nowhere.pdf"));
  NewFile f = make();
  EXPECT_EQ(f.unnamed(), GetParam());
  if (f.unnamed()) {
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling.pdf", "report.pdf"}));
  }
  write_through_path(f, "the download");
  EXPECT_EQ(f.link_as("report.pdf"), EEXIST);
  EXPECT_EQ(f.link_as("dangling.pdf"), EEXIST);
  EXPECT_FALSE(std::filesystem::exists(tree.path("docs/nowhere.pdf")));
  EXPECT_EQ(f.sync(), 0);
  ASSERT_EQ(f.link_as("report (1).pdf"), 0);
  EXPECT_EQ(tree.read(tree.path("docs/report (1).pdf")), "the download");
  EXPECT_EQ(tree.read(tree.path("docs/report.pdf")), "the user's report");
  EXPECT_FALSE(marked(tree.path("docs/report (1).pdf")));
  // The temporary name, if it had one, went with the naming.
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling.pdf", "report (1).pdf", "report.pdf"}));
}

TEST_P(NewFileTest, ReplacesATargetWholeAndLeavesNoOtherName) {
  const std::string target = tree.file("docs/log.csv", "old");
  ASSERT_EQ(::link(target.c_str(), tree.path("elsewhere-link").c_str()), 0);
  NewFile f = make();
  ASSERT_EQ(::write(f.fd(), "new", 3), 3);
  ASSERT_EQ(f.replace("log.csv", 0644), 0);
  EXPECT_EQ(tree.read(target), "new");
  EXPECT_FALSE(marked(target));
  // A second name of the old file is a file of its own now and keeps its
  // content.
  EXPECT_EQ(tree.read(tree.path("elsewhere-link")), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"log.csv"});
}

// Dropped before it has a name (a failed or cancelled write, a download
// that failed): nothing is left.
TEST_P(NewFileTest, DroppedUnnamedItLeavesNothing) {
  {
    NewFile f = make();
    write_through_path(f, "half");
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// While it is being written under a temporary name, that name is the host's
// marked, locked file, which no sweep takes; another program's file put in
// its place stays when the host drops its own.
TEST(NewFileNamed, ItsTemporaryNameIsHeldMarkedAndOnlyItsOwnIsRemoved) {
  testing::TempTree tree;
  const std::string folder = tree.dir("docs");
  Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Fd listing(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string temp;
  {
    auto made = NewFile::make_named(dir.get(), 0644, nullptr);
    ASSERT_TRUE(made.ok());
    NewFile f = std::move(made).value();
    for (const auto& e : std::filesystem::directory_iterator(folder)) temp = e.path().filename();
    ASSERT_TRUE(is_temp_name(temp)) << temp;
    EXPECT_TRUE(is_host_temp(dir.get(), temp));
    remove_abandoned_temps(listing.get());
    ASSERT_TRUE(std::filesystem::exists(tree.path("docs/" + temp))) << "a sweep took a file in use";
    // Another program swaps its own file in under that name.
    tree.file("theirs", "their file");
    ASSERT_EQ(::rename(tree.path("theirs").c_str(), tree.path("docs/" + temp).c_str()), 0);
  }
  EXPECT_EQ(tree.read(tree.path("docs/" + temp)), "their file");
}

}  // namespace
}  // namespace tarnwell::shell
