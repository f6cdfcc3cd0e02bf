#pragma once

#include <string>
#include <string_view>

#include "config/result.h"
#include "shell/path_scope.h"

namespace tarnwell::shell {

// Where the page's downloads go. The web view would put them in its own
// default place (home, when no Downloads folder is configured), over any
// file of the same name, and by a path that it opens again as it writes, so
// a Downloads folder swapped for a link meanwhile would take it elsewhere.
// So the web view writes each download into a folder of the host's own, and
// once it is complete the host puts it into the Downloads folder that the
// file-access scope permits, under a name no file has yet.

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

// Puts the complete download whose content `staged` holds (read from its
// start) into the Downloads folder and gives the new file's path: under the
// first name of the row of `suggested` that names nothing there, never over
// anything, not even a dangling link. The folder is reached one component at
// a time without following a link, so while it is swapped for a link to
// elsewhere no file goes there or anywhere else, and the download is
// refused. No file, and why, when there is no Downloads folder, no name is
// free or the system refuses the file.
Result<std::string, ErrorText> place_download(int staged, std::string_view suggested, const CompiledScope& scope,
                                              const UserFolders& folders);

// Removes the part-files that puts into the Downloads folder left when the
// host was killed half-way, with the proof every sweep asks for (see
// temp_file.h); the folder is reached without following a link. Nothing when
// there is no Downloads folder.
void remove_abandoned_parts(const CompiledScope& scope, const UserFolders& folders);

// What the page hears of a download it started, as JSON text: the address
// it downloaded (`url`, which tells its downloads apart) and either
// "taken" with the `name` of the file it went to, or "refused" with the
// `reason`. Every text comes from the page or the system and may hold any
// character; the JSON is plain ASCII.
std::string download_verdict_json(std::string_view url, const Result<std::string, ErrorText>& target);

}  // namespace tarnwell::shell
