// Where a download goes: one plain name, into the permitted Downloads folder,
// in a file of its own, never over a file that is there already, never
// through a link.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "config/permissions.h"
#include "shell/download_target.h"
#include "shell/fd.h"
#include "mounted_folder.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

struct NameCase {
  std::string suggested;
  unsigned n;
  std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.suggested.substr(0, 40) << "\" #" << c.n; }

class DownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadName, IsOnePlainNumberedName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(numbered_name(plain_download_name(c.suggested), c.n), c.expected);
}

const std::string kLong(300, 'x');
// 200 two-byte characters: a cut at an odd byte count would split one.
std::string accented() {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "\xc3\xa9";
  return s;
}
std::string accented_prefix(int chars) {
  std::string s;
  for (int i = 0; i < chars; ++i) s += "\xc3\xa9";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DownloadName,
    ::testing::Values(NameCase{"report.pdf", 0, "report.pdf"}, NameCase{"report.pdf", 1, "report (1).pdf"},
                      NameCase{"report.pdf", 2, "report (2).pdf"}, NameCase{"notes", 1, "notes (1)"},
                      NameCase{"archive.tar.gz", 1, "archive.tar (1).gz"}, NameCase{"kiln 3.trnwl", 10, "kiln 3 (10).trnwl"},
                      // Never a hidden file, never a path.
                      NameCase{".bash_profile", 0, "bash_profile"}, NameCase{".bash_profile", 1, "bash_profile (1)"},
                      NameCase{"...hidden.txt", 0, "hidden.txt"}, NameCase{"../escape.txt", 0, "_escape.txt"},
                      NameCase{"a/b/c.csv", 0, "a_b_c.csv"}, NameCase{"/etc/passwd", 0, "_etc_passwd"},
                      NameCase{"..", 0, "download"}, NameCase{".", 0, "download"}, NameCase{"", 0, "download"},
                      NameCase{"", 1, "download (1)"},
                      // Within the system's 255 bytes, the extension kept, no character cut in two.
                      NameCase{kLong + ".pdf", 0, std::string(251, 'x') + ".pdf"},
                      NameCase{kLong + ".pdf", 12, std::string(246, 'x') + " (12).pdf"},
                      NameCase{accented() + ".csv", 0, accented_prefix(125) + ".csv"},
                      NameCase{accented() + ".csv", 1, accented_prefix(123) + " (1).csv"},
                      NameCase{"a." + kLong, 1, std::string("a.") + std::string(249, 'x') + " (1)"}));

// A home with its Downloads folder, as the scope of the file-access service
// sees it.
class DownloadFixture {
 public:
  testing::TempTree tree;
  UserFolders folders;
  // Compiled once, as the host does at start.
  CompiledScope scope;

  DownloadFixture() {
    tree.dir("home/Downloads");
    tree.dir("home/Documents");
    folders.home = tree.path("home");
    folders.download = tree.path("home/Downloads");
    folders.document = tree.path("home/Documents");
    folders.private_folders = {tree.path("home/.local/share/com.vennacor.tarnwell")};
    scope = compile_path_entries(config::global_scopes().at("fs"), folders);
  }
  // A download's file, made as the web view is handed it.
  struct Started {
    std::string folder;
    NewFile file;
  };
  Result<Started, ErrorText> start() {
    auto folder = open_downloads_folder(scope, folders);
    if (!folder) return folder.error();
    auto made = NewFile::make(folder.value().dir.get(), 0666, nullptr);
    if (!made) return ErrorText{std::strerror(made.error())};
    return Started{folder.value().path, std::move(made).value()};
  }
  // What the web view does with the path it is given.
  static void write_through_path(const NewFile& file, const std::string& content) {
    Fd out(::open(file.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    ASSERT_TRUE(out.valid());
    ASSERT_EQ(::write(out.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
  }
  // A complete download of `content`, placed under the name `suggested`.
  Result<std::string, ErrorText> place(const std::string& suggested, const std::string& content = "content") {
    auto started = start();
    if (!started) return started.error();
    write_through_path(started.value().file, content);
    return place_download(started.value().file, suggested, started.value().folder);
  }
  std::optional<std::string> destination(const std::string& suggested, const std::string& content = "content") {
    auto target = place(suggested, content);
    if (!target) return std::nullopt;
    return target.value();
  }
  bool exists(const std::string& path) const {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  std::string in_downloads(const std::string& name) const { return tree.path("home/Downloads/" + name); }
  std::vector<std::string> names_in(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tree.path(rel))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(DownloadDestination, IsTheSuggestedNameInDownloadsWhenItIsFree) {
  DownloadFixture f;
  EXPECT_EQ(f.destination("report.pdf", "%PDF-1.3 the report"), f.in_downloads("report.pdf"));
  EXPECT_EQ(f.tree.read(f.in_downloads("report.pdf")), "%PDF-1.3 the report");
  EXPECT_EQ(f.names_in("home/Downloads"), std::vector<std::string>{"report.pdf"});
}

TEST(DownloadDestination, GivesTwoDownloadsOfOneNameTwoFiles) {
  DownloadFixture f;
  EXPECT_EQ(f.destination("kiln.csv", "one"), f.in_downloads("kiln.csv"));
  EXPECT_EQ(f.destination("kiln.csv", "two"), f.in_downloads("kiln (1).csv"));
  EXPECT_EQ(f.destination("kiln.csv", "three"), f.in_downloads("kiln (2).csv"));
  EXPECT_EQ(f.tree.read(f.in_downloads("kiln.csv")), "one");
  EXPECT_EQ(f.tree.read(f.in_downloads("kiln (1).csv")), "two");
  EXPECT_EQ(f.tree.read(f.in_downloads("kiln (2).csv")), "three");
}

TEST(DownloadDestination, TakesTheNextFreeNumberAndLeavesTakenNamesAlone) {
  DownloadFixture f;
  f.tree.file("home/Downloads/report.pdf", "first");
  f.tree.file("home/Downloads/report (1).pdf", "second");
  f.tree.file("home/Downloads/report (3).pdf", "fourth");
  EXPECT_EQ(f.destination("report.pdf", "third"), f.in_downloads("report (2).pdf"));
  EXPECT_EQ(f.tree.read(f.in_downloads("report.pdf")), "first");
  EXPECT_EQ(f.tree.read(f.in_downloads("report (1).pdf")), "second");
  EXPECT_EQ(f.tree.read(f.in_downloads("report (2).pdf")), "third");
  EXPECT_EQ(f.tree.read(f.in_downloads("report (3).pdf")), "fourth");
}

TEST(DownloadDestination, CountsAFolderOrADanglingLinkAsTaken) {
  DownloadFixture f;
  f.tree.dir("home/Downloads/scan.png");
  f.tree.link("home/Downloads/scan (1).png", f.tree.path("nowhere/scan.png"));
  EXPECT_EQ(f.destination("scan.png"), f.in_downloads("scan (2).png"));
  EXPECT_FALSE(f.exists(f.tree.path("nowhere/scan.png")));
}

TEST(DownloadDestination, KeepsADotNameAPlainFileInDownloads) {
  DownloadFixture f;
  f.tree.file("home/.bash_profile", "mine");
  EXPECT_EQ(f.destination(".bash_profile"), f.in_downloads("bash_profile"));
  EXPECT_EQ(f.destination("../.bash_profile"), f.in_downloads("_.bash_profile"));
  EXPECT_EQ(f.tree.read(f.tree.path("home/.bash_profile")), "mine");
}

TEST(DownloadDestination, IsNowhereWithoutAPermittedDownloadsFolder) {
  {
    DownloadFixture f;
    f.folders.download.reset();  // no user-dirs entry for it
    EXPECT_EQ(f.destination("report.pdf"), std::nullopt);
  }
  {
    DownloadFixture f;
    f.folders.download = f.folders.home;  // the download folder set to home
    f.scope = compile_path_entries(config::global_scopes().at("fs"), f.folders);
    EXPECT_EQ(f.destination("report.pdf"), std::nullopt);
    EXPECT_FALSE(f.exists(f.tree.path("home/report.pdf")));
  }
  {
    DownloadFixture f;
    f.folders.download = f.tree.path("home/.local");  // above the app's own data
    f.tree.dir("home/.local/share/com.vennacor.tarnwell");
    f.scope = compile_path_entries(config::global_scopes().at("fs"), f.folders);
    EXPECT_EQ(f.destination("report.pdf"), std::nullopt);
    EXPECT_FALSE(f.exists(f.tree.path("home/.local/report.pdf")));
  }
  {
    DownloadFixture f;
    config::AccessScope documents_only{{config::ScopeEntry::path("$DOCUMENT/**")}, {}};
    f.scope = compile_path_entries(documents_only, f.folders);
    EXPECT_EQ(f.destination("report.pdf"), std::nullopt);
    EXPECT_FALSE(f.exists(f.in_downloads("report.pdf")));
  }
}

TEST(DownloadDestination, SaysWhyItIsNowhere) {
  {
    DownloadFixture f;
    f.folders.download.reset();
    auto target = f.place("report.pdf");
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error().text, "No Downloads folder to save in");
  }
  {
    DownloadFixture f;
    f.folders.download = f.folders.home;
    f.scope = compile_path_entries(config::global_scopes().at("fs"), f.folders);
    auto target = f.place("report.pdf");
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error().text, "No Downloads folder to save in");
  }
}

// The Downloads folder has become a link to a folder elsewhere since the
// host started (a hostile process swapped it): the download goes nowhere,
// and the folder the link points to gets nothing, even a file of the same
// name stays whole.
TEST(DownloadDestination, TakesNothingWhileDownloadsIsALinkToElsewhere) {
  DownloadFixture f;
  f.tree.file("elsewhere/report.pdf", "theirs");
  std::filesystem::rename(f.tree.path("home/Downloads"), f.tree.path("home/Downloads-real"));
  f.tree.link("home/Downloads", f.tree.path("elsewhere"));
  auto target = f.place("report.pdf", "ours");
  EXPECT_FALSE(target.ok());
  EXPECT_EQ(f.names_in("elsewhere"), std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(f.tree.read(f.tree.path("elsewhere/report.pdf")), "theirs");
  EXPECT_EQ(f.names_in("home/Downloads-real"), std::vector<std::string>{});
}

// The Downloads folder is swapped for a link once the download has started:
// the file was made in the real folder and goes there, and the folder the
// link leads to gets nothing.
TEST(DownloadDestination, StaysInTheFolderItWasMadeInWhenDownloadsIsSwappedMeanwhile) {
  DownloadFixture f;
  f.tree.file("elsewhere/report.pdf", "theirs");
  auto started = f.start();
  ASSERT_TRUE(started.ok());
  DownloadFixture::write_through_path(started.value().file, "ours");
  std::filesystem::rename(f.tree.path("home/Downloads"), f.tree.path("home/Downloads-real"));
  f.tree.link("home/Downloads", f.tree.path("elsewhere"));
  auto placed = place_download(started.value().file, "report.pdf", started.value().folder);
  ASSERT_TRUE(placed.ok()) << placed.error().text;
  EXPECT_EQ(f.tree.read(f.tree.path("home/Downloads-real/report.pdf")), "ours");
  EXPECT_EQ(f.names_in("elsewhere"), std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(f.tree.read(f.tree.path("elsewhere/report.pdf")), "theirs");
}

// Until it is placed the download has no name at all: nothing in Downloads
// shows it, and a download dropped unfinished leaves nothing.
TEST(DownloadDestination, HasNoEntryUntilItIsPlaced) {
  DownloadFixture f;
  {
    auto started = f.start();
    ASSERT_TRUE(started.ok());
    DownloadFixture::write_through_path(started.value().file, "half a download");
    EXPECT_EQ(f.names_in("home/Downloads"), std::vector<std::string>{});
  }
  EXPECT_EQ(f.names_in("home/Downloads"), std::vector<std::string>{});
}

// The page hears the verdict as JSON data: whatever the names hold, the text
// parses back to exactly what the host meant, and holds nothing but ASCII.
struct VerdictCase {
  std::string label;
  std::string url;
  Result<std::string, ErrorText> target;
  nlohmann::json expected;
};

TEST(DownloadVerdict, IsJsonThatGivesBackEveryTextWhole) {
  // A download's name never holds a "/": plain_download_name replaced it.
  const std::string odd = "a \"quoted\" name \\ with <script>, \u2028 \u2029 and \xc3\xa9 \xf0\x9f\x94\xa5.csv";
  const std::vector<VerdictCase> cases = {
      {"taken", "blob:app://localhost/1", std::string("/home/k/Downloads/kiln (1).csv"),
       {{"url", "blob:app://localhost/1"}, {"outcome", "taken"}, {"name", "kiln (1).csv"}}},
      {"taken, odd name", "blob:app://localhost/2", "/home/k/Downloads/" + odd,
       {{"url", "blob:app://localhost/2"}, {"outcome", "taken"}, {"name", odd}}},
      {"refused", "blob:app://localhost/3", ErrorText{"No Downloads folder to save in"},
       {{"url", "blob:app://localhost/3"}, {"outcome", "refused"}, {"reason", "No Downloads folder to save in"}}},
      {"refused, odd url", "data:text/plain,\"'</script>\u2028", ErrorText{"why: \"\\\n"},
       {{"url", "data:text/plain,\"'</script>\u2028"}, {"outcome", "refused"}, {"reason", "why: \"\\\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = download_verdict_json(c.url, c.target);
    EXPECT_EQ(nlohmann::json::parse(text), c.expected);
    for (unsigned char ch : text) EXPECT_LT(ch, 0x80);
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnwell::shell

namespace tarnwell::shell {
namespace {

// A download that fails into a full disk is told apart from one that fails
// for another reason, on the file it was written to, on every file system
// a Downloads folder may be on: exFAT (through FUSE) refuses a write whole
// that it has no room for, and keeps a little room the rest would not fit.
class DownloadSpace : public ::testing::TestWithParam<testing::FileSystem> {};

TEST_P(DownloadSpace, AFullDiskIsToldFromTheFileWrittenTo) {
  testing::TempTree tree;
  testing::MountedFolder small(GetParam(), tree);
  if (small.skip()) GTEST_SKIP() << "mounting takes root";
  ASSERT_TRUE(small.ready()) << small.why();
  Fd dir(::open(small.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto made = NewFile::make(dir.get(), 0644, nullptr);
  ASSERT_TRUE(made.ok());
  NewFile file = std::move(made).value();
  ASSERT_EQ(::write(file.fd(), "begun", 5), 5);
  // Larger than the disk: the page's download that does not fit.
  constexpr std::uint64_t kWhole = std::uint64_t{80} << 20;
  EXPECT_FALSE(no_space_left(file.fd()));
  EXPECT_FALSE(no_space_left(file.fd(), 1 << 20));
  // The web view writes until the disk takes no more.
  std::string block(1 << 20, 'x');
  while (::write(file.fd(), block.data(), block.size()) > 0) {
  }
  // fusefat says EPERM where the others say ENOSPC.
  ASSERT_TRUE(errno == ENOSPC || errno == EPERM) << std::strerror(errno);
  EXPECT_TRUE(no_space_left(file.fd(), kWhole));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DownloadSpace,
                         ::testing::Values(testing::FileSystem::tmpfs, testing::FileSystem::vfat,
                                           testing::FileSystem::exfat),
                         [](const auto& info) { return std::string(testing::fs_name(info.param)); });

}  // namespace
}  // namespace tarnwell::shell
