// The file-access path check: canonical paths, whole components, symlinks
// resolved, picks widening the scope for the run.
#include <gtest/gtest.h>

#include "config/permissions.h"
#include "shell/path_scope.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

// home/ with the three user folders, a sibling "Documents2", the app's own
// data folder, and an "outside" tree beside home that symlinks point into.
class ScopeFixture {
 public:
  testing::TempTree tree;
  UserFolders folders;
  RuntimeScope runtime;
  // Compiled once, at the end of the constructor. Later changes to folders do not reach it,
  // whereas picks added to runtime do, through check().
  CompiledScope fs_scope;

  // The order matters: the folders and links are made first, then the user folders are named, and
  // only then are the entries compiled, since compiling resolves the folders to their canonical
  // paths.
  ScopeFixture() {
    tree.dir("home/Documents/sub");
    tree.dir("home/Downloads");
    tree.dir("home/Desktop");
    tree.file("home/Documents2/x.txt");
    tree.file("home/.bashrc");
    tree.dir("home/.local/share/com.vennacor.tarnwell");
    tree.file("outside/secret.txt", "secret");
    tree.dir("outside/inner");
    tree.link("home/Documents/link-out", tree.path("outside/secret.txt"));
    // Resolved from the folder that holds the link: two levels up from home/Documents is the
    // tree's root, so this leads to outside/.
    tree.link("home/Documents/dir-out", "../../outside");  // relative target
    // The target does not exist. The link must still be followed, or a write to this name would
    // create a file outside the scope.
    tree.link("home/Documents/dangling", tree.path("outside/not-yet.txt"));
    tree.link("home/Documents/inner-link", "sub");
    tree.file("picked/file.csv");
    tree.file("picked/other.csv");
    tree.file("picked-folder/a.csv");
    tree.file("picked-folder/sub/b.csv");
    // A folder whose name really is "%2e%2e". The path "%252e%252e" decodes to it once; a second
    // decoding would turn it into "..".
    tree.dir("home/Documents/%2e%2e");

    folders.home = tree.path("home");
    folders.document = tree.path("home/Documents");
    folders.download = tree.path("home/Downloads");
    folders.desktop = tree.path("home/Desktop");
    folders.private_folders = {tree.path("home/.local/share/com.vennacor.tarnwell")};
    fs_scope = compile_path_entries(config::global_scopes().at("fs"), folders);

    // Picking a file admits that file alone; picked/other.csv beside it stays forbidden.
    runtime.allow_picked_file(tree.path("picked/file.csv"));
    // Without the recursive flag the pick covers the folder and its direct entries, so a.csv is
    // allowed and sub/b.csv is not.
    runtime.allow_picked_folder(tree.path("picked-folder"), false);
  }

  // Takes a new snapshot for each call, so a pick made after construction counts at the next
  // check.
  Verdict check(const std::string& encoded) {
    CompiledScope rt = runtime.snapshot();
    return check_path(encoded, true, fs_scope, &rt, folders).verdict;
  }
};

struct ScopeCase {
  // Also becomes the end of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* label;
  const char* path;  // {H} the home folder, {R} the tree's root
  Verdict expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.label; }


// With the root /tmp/t, "{H}/Documents" becomes "/tmp/t/home/Documents". Each search starts again
// at the front, so the loop ends only because the inserted value does not contain the key.
std::string expand(std::string p, const std::string& root) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{H}", root + "/home"}, {"{R}", root}}) {
    for (std::size_t at = p.find(key); at != std::string::npos; at = p.find(key)) p.replace(at, key.size(), value);
  }
  return p;
}

class FsScope : public ::testing::TestWithParam<ScopeCase> {};

// Each case builds its own tree and picks, so no case can see what another one left behind.
TEST_P(FsScope, Verdict) {
  ScopeFixture f;
  const ScopeCase& c = GetParam();
  EXPECT_EQ(f.check(expand(c.path, f.tree.root())), c.expected) << c.path;
}

constexpr Verdict A = Verdict::allowed;
constexpr Verdict F = Verdict::forbidden;
// Kept apart from forbidden: bytes that do not decode to valid UTF-8 get this verdict. An encoded
// NUL is valid UTF-8 and is therefore forbidden instead.
constexpr Verdict U = Verdict::not_utf8;

// Decoding has to come before the path is split: "sub%2f..%2f..%2f.bashrc" becomes
// "sub/../../.bashrc", whose parent segments are then seen and refused. A parent segment is
// refused even where the path would end up back inside Documents.
INSTANTIATE_TEST_SUITE_P(
    Cases, FsScope,
    ::testing::Values(
        // Plain paths in the three folders, existing or not yet.
        ScopeCase{"new_file_in_documents", "{H}/Documents/report.pdf", A},
        ScopeCase{"new_file_in_downloads", "{H}/Downloads/data.csv", A},
        ScopeCase{"new_file_on_desktop", "{H}/Desktop/view.png", A},
        ScopeCase{"deep_new_file", "{H}/Documents/sub/deeper/new.txt", A},
        ScopeCase{"encoded_blank", "{H}/Documents/my%20report.pdf", A},
        ScopeCase{"decoded_unicode", "{H}/Documents/caf%C3%A9.txt", A},
        ScopeCase{"doubled_separators", "{H}//Documents///x.txt", A},
        ScopeCase{"dot_segments", "{H}/./Documents/./x.txt", A},
        // The folders themselves.
        ScopeCase{"documents_itself", "{H}/Documents", A},
        ScopeCase{"downloads_itself", "{H}/Downloads", A},
        ScopeCase{"desktop_itself", "{H}/Desktop", A},
        ScopeCase{"documents_trailing_slash", "{H}/Documents/", A},
        // ".." in every form.
        ScopeCase{"dotdot_raw", "{H}/Documents/../.bashrc", F},
        ScopeCase{"dotdot_encoded_lower", "{H}/Documents/%2e%2e/.bashrc", F},
        ScopeCase{"dotdot_encoded_upper", "{H}/Documents/%2E%2E/.bashrc", F},
        ScopeCase{"dotdot_mixed_1", "{H}/Documents/.%2e/.bashrc", F},
        ScopeCase{"dotdot_mixed_2", "{H}/Documents/%2E./.bashrc", F},
        ScopeCase{"dotdot_encoded_slash", "{H}/Documents/sub%2f..%2f..%2f.bashrc", F},
        ScopeCase{"dotdot_back_in", "{H}/Documents/../Documents/x.txt", F},
        ScopeCase{"dotdot_at_end", "{H}/Documents/sub/..", F},
        // Decoded exactly once: "%252e%252e" is the literal name "%2e%2e".
        ScopeCase{"double_encoded_is_a_name", "{H}/Documents/%252e%252e/x.txt", A},
        // Whole components, never a string prefix.
        ScopeCase{"sibling_folder", "{H}/Documents2", F},
        ScopeCase{"file_in_sibling_folder", "{H}/Documents2/x.txt", F},
        ScopeCase{"shorter_prefix", "{H}/Doc", F},
        ScopeCase{"longer_name", "{H}/Documents.bak/x", F},
        // Symlinks that lead out.
        ScopeCase{"file_symlink_out", "{H}/Documents/link-out", F},
        ScopeCase{"dir_symlink_out", "{H}/Documents/dir-out", F},
        ScopeCase{"file_through_dir_symlink", "{H}/Documents/dir-out/secret.txt", F},
        ScopeCase{"new_file_under_dir_symlink", "{H}/Documents/dir-out/new.txt", F},
        ScopeCase{"new_folder_under_dir_symlink", "{H}/Documents/dir-out/inner/new.txt", F},
        ScopeCase{"dangling_symlink_out", "{H}/Documents/dangling", F},
        ScopeCase{"symlink_staying_inside", "{H}/Documents/inner-link/x.txt", A},
        // Picks of this run.
        ScopeCase{"picked_file", "{R}/picked/file.csv", A},
        ScopeCase{"unpicked_sibling_of_picked_file", "{R}/picked/other.csv", F},
        ScopeCase{"picked_folder", "{R}/picked-folder", A},
        ScopeCase{"picked_folder_direct_entry", "{R}/picked-folder/a.csv", A},
        ScopeCase{"picked_folder_new_direct_entry", "{R}/picked-folder/new.csv", A},
        ScopeCase{"picked_folder_subfolder_entry", "{R}/picked-folder/sub/b.csv", F},
        // The application's own data folder and the rest of home.
        ScopeCase{"app_data_file", "{H}/.local/share/com.vennacor.tarnwell/eula_v3.flag", F},
        ScopeCase{"app_data_folder", "{H}/.local/share/com.vennacor.tarnwell", F},
        ScopeCase{"home_itself", "{H}", F},
        ScopeCase{"dotfile_in_home", "{H}/.bashrc", F},
        ScopeCase{"outside_home", "{R}/outside/secret.txt", F},
        ScopeCase{"root", "/", F},
        ScopeCase{"system_file", "/etc/passwd", F},
        // Empty, relative and malformed.
        ScopeCase{"empty", "", F},
        ScopeCase{"relative", "Documents/x.txt", F},
        ScopeCase{"dot_relative", "./x.txt", F},
        ScopeCase{"tilde_is_not_home", "~/Documents/x.txt", F},
        ScopeCase{"encoded_nul", "{H}/Documents/a%00b", F},
        ScopeCase{"invalid_utf8", "{H}/Documents/%ff.txt", U},
        ScopeCase{"overlong_utf8", "{H}/Documents/%c0%af", U},
        ScopeCase{"truncated_utf8", "{H}/Documents/%e2%82", U},
        ScopeCase{"encoded_surrogate", "{H}/Documents/%ed%a0%80", U}),
    [](const auto& info) { return std::string(info.param.label); });

// Documents configured as each of these; {H} the home folder, {R} the
// tree's root (above home). "" means not configured.
struct WideCase {
  const char* label;
  const char* documents;
  const char* kept_as;  // the canonical folder the entries keep, or nullptr when they are dropped
};

// gtest finds this through the argument's type, so it has to stay in the same namespace as
// WideCase.
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.label; }

class FsScopeWideFolders : public ::testing::TestWithParam<WideCase> {};

// A folder is too wide when it is home or lies above it, or when it is a private folder or lies
// above one. The place it resolves to decides, not the configured spelling: home/wide sits inside
// home but leads to the tree's root, so its entries are dropped.
TEST_P(FsScopeWideFolders, AFolderThatIsTooWideIsLeftOut) {
  testing::TempTree tree;
  tree.dir("home/Documents");
  tree.dir("home/.local/share/com.vennacor.tarnwell");
  tree.dir("data/docs");
  tree.link("home/wide", tree.root());
  tree.link("home/Docs-link", tree.path("home/Documents"));
  tree.link("home/root-link", "/");
  const WideCase& c = GetParam();
  UserFolders folders;
  folders.home = tree.path("home");
  // An empty string leaves the folder unset. Download and desktop are unset in every case, so any
  // entry that survives comes from Documents.
  if (*c.documents) folders.document = expand(c.documents, tree.root());
  folders.private_folders = {tree.path("home/.local/share/com.vennacor.tarnwell")};
  CompiledScope s = compile_path_entries(config::global_scopes().at("fs"), folders);
  if (!c.kept_as) {
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(s.allow.empty()) << s.allow.front().base;
    // Dropping the entries closes even the ordinary Documents folder. Had "/" or home been kept,
    // both of these paths would be allowed.
    EXPECT_EQ(check_path(tree.path("home/Documents/x.txt"), true, s, nullptr, folders).verdict, Verdict::forbidden);
    EXPECT_EQ(check_path(tree.path("home/.bashrc"), true, s, nullptr, folders).verdict, Verdict::forbidden);
    return;
  }
  // The bare folder and everything below it, by the folder's canonical path.
  ASSERT_EQ(s.allow.size(), 2u);
  // For symlink_inside_home the configured path is home/Docs-link, yet the base must be
  // home/Documents.
  for (const auto& p : s.allow) EXPECT_EQ(p.base, expand(c.kept_as, tree.root()));
  EXPECT_EQ(check_path(expand(c.kept_as, tree.root()) + "/x.txt", true, s, nullptr, folders).verdict,
            Verdict::allowed);
}

// outside_home is kept: a user folder need not lie inside home, as long as it contains neither
// home nor a private folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, FsScopeWideFolders,
    ::testing::Values(WideCase{"not_configured", "", nullptr}, WideCase{"home_itself", "{H}/", nullptr},
                      WideCase{"root", "/", nullptr}, WideCase{"symlink_to_root", "{H}/root-link", nullptr},
                      WideCase{"above_home", "{R}", nullptr}, WideCase{"symlink_above_home", "{H}/wide", nullptr},
                      WideCase{"app_data_itself", "{H}/.local/share/com.vennacor.tarnwell", nullptr},
                      WideCase{"above_app_data", "{H}/.local", nullptr},
                      WideCase{"inside_home", "{H}/Documents", "{H}/Documents"},
                      WideCase{"symlink_inside_home", "{H}/Docs-link", "{H}/Documents"},
                      WideCase{"outside_home", "{R}/data/docs", "{R}/data/docs"}),
    [](const auto& info) { return std::string(info.param.label); });

// An entry that names $HOME itself is kept, although home holds the private folder; the width rule
// above concerns other folders that turn out to be home. Only a home of "/" loses the entry.
TEST(FsScopeHome, HomeItselfStaysWhatHomeNames) {
  testing::TempTree tree;
  tree.dir("home/.local/share/com.vennacor.tarnwell");
  UserFolders folders;
  folders.home = tree.path("home");
  folders.private_folders = {tree.path("home/.local/share/com.vennacor.tarnwell")};
  config::AccessScope opener_paths{{config::ScopeEntry::path("$HOME/**")}, {}};
  CompiledScope s = compile_path_entries(opener_paths, folders);
  ASSERT_EQ(s.allow.size(), 1u);
  EXPECT_EQ(s.allow[0].base, tree.path("home"));
  folders.home = "/";
  EXPECT_TRUE(compile_path_entries(opener_paths, folders).allow.empty());
}

// The configured folder and the checked path are both resolved before they are compared, so a file
// is allowed by either spelling, through the link or directly.
TEST(FsScopeFolders, AUserFolderReachedThroughASymlinkIsMatchedByItsTarget) {
  testing::TempTree tree;
  tree.dir("data/docs");
  tree.dir("home");
  tree.link("home/Documents", tree.path("data/docs"));
  UserFolders folders;
  folders.home = tree.path("home");
  folders.document = tree.path("home/Documents");
  CompiledScope s = compile_path_entries(config::global_scopes().at("fs"), folders);
  auto v = check_path(tree.path("home/Documents/a.txt"), true, s, nullptr, folders);
  EXPECT_EQ(v.verdict, Verdict::allowed);
  EXPECT_EQ(v.canonical, tree.path("data/docs/a.txt"));
  EXPECT_EQ(check_path(tree.path("data/docs/b.txt"), true, s, nullptr, folders).verdict, Verdict::allowed);
  // Only the link's target is opened up, not the folder data/ that contains it.
  EXPECT_EQ(check_path(tree.path("data/other.txt"), true, s, nullptr, folders).verdict, Verdict::forbidden);
}

TEST(FsScopePrivate, TheAppsOwnFolderStaysRefusedEvenInsideAPickedFolder) {
  testing::TempTree tree;
  tree.dir("data/app");
  UserFolders folders;
  folders.home = tree.path("home");
  folders.private_folders = {tree.path("data/app")};
  RuntimeScope runtime;
  runtime.allow_picked_folder(tree.path("data"), /*recursive=*/true);
  CompiledScope rt = runtime.snapshot();
  // An empty configured scope, so an allowed verdict can come only from the pick.
  CompiledScope none;
  // The pick of data/ covers this path, yet the private folder wins over it, recursive or not.
  EXPECT_EQ(check_path(tree.path("data/app/x"), true, none, &rt, folders).verdict, Verdict::forbidden);
  EXPECT_EQ(check_path(tree.path("data/app"), true, none, &rt, folders).verdict, Verdict::forbidden);
  EXPECT_EQ(check_path(tree.path("data/x"), true, none, &rt, folders).verdict, Verdict::allowed);
}

TEST(FsScopeRuntime, ARecursivePickReachesEverythingBelow) {
  ScopeFixture f;
  // In the case table the same path through dir-out is forbidden. This pick changes that, because
  // the verdict follows the link's target.
  f.runtime.allow_picked_folder(f.tree.path("outside"), true);
  EXPECT_EQ(f.check(f.tree.path("outside/inner/deep.txt")), Verdict::allowed);
  // and with it the symlink into it from Documents resolves to an allowed place
  EXPECT_EQ(f.check(f.tree.path("home/Documents/dir-out/secret.txt")), Verdict::allowed);
}

TEST(Canonicalize, ResolvesSymlinksAndRefusesParentSegments) {
  testing::TempTree tree;
  tree.dir("a/b");
  tree.link("a/up", "..");
  // The two links point at each other. Resolving them must end in an error instead of going round
  // forever.
  tree.link("a/loop1", "loop2");
  tree.link("a/loop2", "loop1");
  // Only a/b exists; the missing rest is kept as written, which lets a file that is yet to be
  // created be checked. The comparison needs a tree root that has no symlink in its own path.
  EXPECT_EQ(canonicalize(tree.path("a/b/new/file")).value(), tree.path("a/b/new/file"));
  // a/up leads to the tree's root, so the remaining "a/b" is looked up from there.
  EXPECT_EQ(canonicalize(tree.path("a/up/a/b")).value(), tree.path("a/b"));  // ".." inside a link target is followed
  EXPECT_FALSE(canonicalize(tree.path("a/loop1")).ok());
  // Refused although it would lead back to a/, since a ".." in the given path is an error in
  // itself.
  EXPECT_EQ(canonicalize(tree.path("a/../a")).error(), PathProblem::parent_segment);
  EXPECT_EQ(canonicalize("relative/x").error(), PathProblem::relative);
  EXPECT_EQ(canonicalize("").error(), PathProblem::empty);
  // The root is a valid canonical path; refusing it is left to check_path().
  EXPECT_EQ(canonicalize("/").value(), "/");
  // Longer than the system allows a name or a path to be: not a refusal but
  // a failure the caller reports with the system's words.
  EXPECT_EQ(canonicalize(tree.path(std::string(256, 'n'))).error(), PathProblem::name_too_long);
  // 255 bytes is the longest name allowed, so this one passes and the 256 above does not.
  EXPECT_TRUE(canonicalize(tree.path(std::string(255, 'n'))).ok());
  // Each step adds 201 bytes until the path reaches 4200, past the system's limit of 4096. The
  // single names stay at 200 bytes, so only the total length can cause the error.
  std::string deep = tree.root();
  while (deep.size() < 4200) deep += "/" + std::string(200, 'd');
  EXPECT_EQ(canonicalize(deep).error(), PathProblem::name_too_long);
}

TEST(CheckPath, ATrailingSeparatorMarksAFolder) {
  ScopeFixture f;
  CompiledScope rt = f.runtime.snapshot();
  auto with = check_path(f.tree.path("home/Documents/sub/"), true, f.fs_scope, &rt, f.folders);
  EXPECT_EQ(with.verdict, Verdict::allowed);
  EXPECT_TRUE(with.names_folder);
  // The same folder without the separator is not marked, so the flag reflects how the path was
  // written, not what is on disk.
  EXPECT_FALSE(check_path(f.tree.path("home/Documents/sub"), true, f.fs_scope, &rt, f.folders).names_folder);
  // The name of 300 bytes would lie in an allowed folder, and the length problem comes back as its
  // own verdict, not as forbidden.
  auto too_long = check_path(f.tree.path("home/Documents/") + std::string(300, 'x'), true, f.fs_scope, &rt, f.folders);
  EXPECT_EQ(too_long.verdict, Verdict::name_too_long);
}

}  // namespace
}  // namespace tarnwell::shell
