#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/result.h"
#include "shell/fd.h"
#include "shell/new_file.h"
#include "shell/path_scope.h"

namespace tarnwell::shell {

// Where the page's downloads go. The web view would put them in its own
// default place (home, when no Downloads folder is configured), over any
// file of the same name, and by a path that it opens again as it writes, so
// any entry it is given could be planted or swapped by another program. So
// each download is a new file without a name in the Downloads folder that
// the file-access scope permits (new_file.h), the web view writes it through
// the path of its descriptor, and once it is complete the host gives it a
// name no file has yet.

// The suggested name made one plain file name: no separator, no leading dot
// (which would hide the file, or make "." or ".."), at most the length the
// system allows, "download" when nothing is left.
std::string plain_download_name(std::string_view suggested);

// The n-th name of the row "report.pdf", "report (1).pdf", "report (2).pdf"…
// (a name without an extension: "notes", "notes (1)"), cut to the length the
// system allows. `name` is a plain name.
std::string numbered_name(std::string_view name, unsigned n);

// The canonical Downloads folder that downloads may go into, or why there is
// none, in words the page can show the operator: no Downloads folder is
// configured, or the scope does not allow files directly in it.
Result<std::string, ErrorText> downloads_folder(const CompiledScope& scope, const UserFolders& folders);

// The Downloads folder, opened for the downloads made in it: reached one
// component at a time without following a link, so a folder swapped for a
// link meanwhile is refused rather than followed. Its canonical path goes
// with it, for the page's verdict.
struct DownloadsFolder {
  std::string path;
  Fd dir;
};
Result<DownloadsFolder, ErrorText> open_downloads_folder(const CompiledScope& scope, const UserFolders& folders);

// Syncs the complete download `file`, made in the Downloads folder `folder`,
// and gives it its name there: the first of the row of `suggested` that
// names nothing, never over anything, not even a dangling link. The new
// file's path, or why it has none (no name is free, the system refuses).
// Runs on a worker: where another naming holds the folder's lock it pauses
// a few milliseconds at a time, kTurnWaitInAll at the most.
Result<std::string, ErrorText> place_download(NewFile& file, std::string_view suggested, const std::string& folder);

// Whether the file system that holds the open file `fd` has no room left:
// a probe allocation past the file's end is refused for want of space, or,
// where the file system takes no such probe, it has no free block for this
// user, or fewer than the rest of `whole_size` (the download's size, when
// known) needs. For a download that failed, whose own words ("Load request
// cancelled") would not say so.
bool no_space_left(int fd, std::uint64_t whole_size = 0);

// Removes the temporary files that killed runs left in the user's folders
// that the scope lets the page write (Downloads, Documents, Desktop), with
// the proof every sweep asks for (new_file.h).
void remove_abandoned_temps(const CompiledScope& scope, const UserFolders& folders);

// What the page hears of a download it started, as JSON text: the address
// it downloaded (`url`, which tells its downloads apart) and either
// "taken" with the `name` of the file it went to, or "refused" with the
// `reason`. Every text comes from the page or the system and may hold any
// character; the JSON is plain ASCII.
std::string download_verdict_json(std::string_view url, const Result<std::string, ErrorText>& target);

}  // namespace tarnwell::shell
