// The files the host writes, from their making until they have their names:
// nothing in the folder shows one before then, it takes a name only where
// none is, it replaces a target whole, and it goes without a trace if it is
// dropped. Both ways of making one are tried: without a name, and under a
// hidden temporary name where a file system makes no unnamed files; and on
// every kind of file system a user saves to, FAT's too, which has neither
// unnamed files nor hard links.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "shell/fd.h"
#include "shell/new_file.h"
#include "mounted_folder.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

using testing::FileSystem;

class NewFileTest : public ::testing::TestWithParam<std::tuple<FileSystem, bool>> {
 protected:
  void SetUp() override {
    if (mounted.skip()) GTEST_SKIP() << "mounting takes root";
    ASSERT_TRUE(mounted.ready()) << mounted.why();
    folder = mounted.path() + "/docs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
    dir = Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.valid());
  }

  FileSystem fs() const { return std::get<0>(GetParam()); }
  bool unnamed_way() const { return std::get<1>(GetParam()); }
  std::string at(const std::string& name) const { return folder + "/" + name; }

  NewFile make() {
    auto made = unnamed_way() ? NewFile::make(dir.get(), 0644, nullptr) : NewFile::make_named(dir.get(), 0644, nullptr);
    if (!made) throw std::runtime_error(std::strerror(made.error()));
    return std::move(made).value();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string temp_in_folder() const {
    for (const auto& name : names())
      if (is_temp_name(name)) return name;
    return {};
  }
  void put(const std::string& name, const std::string& bytes) const { tree.file(at(name).substr(tree.root().size() + 1), bytes); }
  std::string read(const std::string& name) const { return tree.read(at(name)); }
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
  // Larger than any one write or copy slice, so that a file put in place
  // half-copied shows.
  static std::string long_content(char seed) {
    std::string s(3 << 20, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(seed + i % 251);
    return s;
  }

  testing::TempTree tree;
  testing::MountedFolder mounted{fs(), tree};
  std::string folder;
  Fd dir;
};

INSTANTIATE_TEST_SUITE_P(
    FileSystems, NewFileTest,
    ::testing::Combine(::testing::Values(FileSystem::tmpdir, FileSystem::tmpfs, FileSystem::bind, FileSystem::vfat,
                                         FileSystem::exfat),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(testing::fs_name(std::get<0>(info.param))) +
             (std::get<1>(info.param) ? "_unnamed" : "_under_a_temporary_name");
    });

TEST_P(NewFileTest, IsFilledThroughItsPathAndNamedOnlyWhereNothingIs) {
  put("report.pdf", "the user's report");
  std::vector<std::string> before{"report.pdf"};
  if (keeps_links(fs())) {
    ASSERT_EQ(::symlink(at("nowhere.pdf").c_str(), at("dangling.pdf").c_str()), 0);
    before.insert(before.begin(), "dangling.pdf");
  }
  NewFile f = make();
  if (f.unnamed()) {
    EXPECT_EQ(names(), before);
  }
  write_through_path(f, "the download");
  EXPECT_EQ(f.link_as("report.pdf"), EEXIST);
  EXPECT_FALSE(f.named());
  if (keeps_links(fs())) {
    EXPECT_EQ(f.link_as("dangling.pdf"), EEXIST);
    EXPECT_FALSE(std::filesystem::exists(at("nowhere.pdf")));
  }
  EXPECT_EQ(f.sync(), 0);
  ASSERT_EQ(f.link_as("report (1).pdf"), 0);
  EXPECT_TRUE(f.named());
  EXPECT_EQ(read("report (1).pdf"), "the download");
  EXPECT_EQ(read("report.pdf"), "the user's report");
  EXPECT_FALSE(marked(at("report (1).pdf")));
  // The temporary name, if it had one, went with the naming, and so did
  // any claim on the name.
  before.push_back("report (1).pdf");
  std::sort(before.begin(), before.end());
  EXPECT_EQ(names(), before);
}

TEST_P(NewFileTest, ReplacesATargetWholeAndLeavesNoOtherName) {
  put("log.csv", "old");
  if (keeps_links(fs())) {
    ASSERT_EQ(::link(at("log.csv").c_str(), (mounted.path() + "/elsewhere-link").c_str()), 0);
  }
  const std::string content = long_content('a');
  NewFile f = make();
  ASSERT_EQ(::write(f.fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ASSERT_EQ(f.replace("log.csv", 0640), 0);
  EXPECT_TRUE(f.named());
  EXPECT_TRUE(read("log.csv") == content) << "the new content is not whole in place";
  EXPECT_FALSE(marked(at("log.csv")));
  struct stat st;
  ASSERT_EQ(::stat(at("log.csv").c_str(), &st), 0);
  if (keeps_modes(fs())) {
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  // A second name of the old file is a file of its own now and keeps its
  // content.
  if (keeps_links(fs())) {
    EXPECT_EQ(tree.read(mounted.path() + "/elsewhere-link"), "old");
  }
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

// Another program renames its own file over the host's temporary name
// before the host gives the file its name. The host's file can no longer
// be named, and its content is not read back to make another (FAT through
// FUSE would give zeros for it): the naming is refused, the target keeps
// what it held, and the other program's file stays where it put it.
TEST_P(NewFileTest, ATemporaryNameRenamedOverIsRefusedAndLeavesTheTargetAsItWas) {
  const std::string content = long_content('k');
  for (bool replacing : {true, false}) {
    SCOPED_TRACE(replacing ? "replace" : "new name");
    auto made = NewFile::make_named(dir.get(), 0644, nullptr);
    ASSERT_TRUE(made.ok()) << std::strerror(made.error());
    NewFile f = std::move(made).value();
    ASSERT_EQ(::write(f.fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    const std::string temp = temp_in_folder();
    ASSERT_FALSE(temp.empty());
    put("theirs", "their file");
    ASSERT_EQ(::rename(at("theirs").c_str(), at(temp).c_str()), 0);
    const std::string target = replacing ? "target.bin" : "fresh.bin";
    if (replacing) put(target, "old");
    EXPECT_EQ(replacing ? f.replace(target, 0644) : f.link_as(target), EBUSY);
    EXPECT_FALSE(f.named());
    if (replacing) {
      EXPECT_EQ(read(target), "old");
    } else {
      EXPECT_FALSE(std::filesystem::exists(at(target)));
    }
    EXPECT_EQ(read(temp), "their file");
    ASSERT_EQ(::unlink(at(temp).c_str()), 0);
    if (replacing) {
      ASSERT_EQ(::unlink(at(target).c_str()), 0);
    }
  }
}

// Another program of the user opens the host's new file through /proc, as
// it may any of the user's files, and locks it: the host neither waits on
// that lock nor lets a sweep take the file meanwhile.
TEST_P(NewFileTest, ALockAnotherProgramTakesOnTheNewFileHoldsNothingUp) {
  for (bool replacing : {true, false}) {
    SCOPED_TRACE(replacing ? "replace" : "new name");
    const std::string target = replacing ? "locked-target.txt" : "locked-new.txt";
    if (replacing) put(target, "old");
    NewFile f = make();
    ASSERT_EQ(::write(f.fd(), "new", 3), 3);
    Fd theirs(::open(f.path().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(theirs.valid()) << std::strerror(errno);
    if (::flock(theirs.get(), LOCK_EX | LOCK_NB) != 0) {
      // The host holds its own lock on a file under a temporary name from
      // its making: a sweep keeps off it already.
      ASSERT_FALSE(f.unnamed());
      ASSERT_EQ(errno, EWOULDBLOCK);
    } else if (!f.unnamed()) {
      Fd listing(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      remove_abandoned_temps(listing.get());
      ASSERT_FALSE(temp_in_folder().empty()) << "a sweep took a file another program holds";
    }
    auto naming = std::async(std::launch::async, [&] { return replacing ? f.replace(target, 0644) : f.link_as(target); });
    // Far longer than the naming takes on any machine; it never ends while
    // it waits on the lock, which is then let go so the test can end.
    if (naming.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      theirs.close();
      naming.wait();
      FAIL() << "the naming waited on another program's lock";
    }
    EXPECT_EQ(naming.get(), 0);
    EXPECT_EQ(read(target), "new");
  }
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
