#pragma once

#include <string>
#include <string_view>

#include "config/result.h"
#include "shell/path_scope.h"

namespace tarnwell::shell {

// Where the page's downloads go. The web view would put them in its own
// default place (home, when no Downloads folder is configured) and over any
// file of the same name; the host puts each one into the Downloads folder
// that the file-access scope permits, under a name no file has yet. (WebKit
// writes a download over an existing file even when told not to, so the
// host makes the file itself.)

// The suggested name made one plain file name: no separator, no leading dot
// (which would hide the file, or make "." or ".."), at most the length the
// system allows, "download" when nothing is left.
std::string plain_download_name(std::string_view suggested);

// The n-th name of the row "report.pdf", "report (1).pdf", "report (2).pdf"…
// (a name without an extension: "notes", "notes (1)"), cut to the length the
// system allows. `name` is a plain name.
std::string numbered_name(std::string_view name, unsigned n);

// Makes the file a download of `suggested` is written to and gives its
// path: the first name of the row that names nothing yet in the Downloads
// folder, created empty and exclusively, so that a name another program
// takes meanwhile is passed over rather than overwritten. No file, and why
// in words the page can show the operator, when no Downloads folder is
// configured, the scope does not allow files directly in it, no name is
// free or the system refuses the file.
Result<std::string, ErrorText> create_download_file(std::string_view suggested, const CompiledScope& scope,
                                                    const UserFolders& folders);

// What the page hears of a download it started, as JSON text: the address
// it downloaded (`url`, which tells its downloads apart) and either
// "taken" with the `name` of the file it went to, or "refused" with the
// `reason`. Every text comes from the page or the system and may hold any
// character; the JSON is plain ASCII.
std::string download_verdict_json(std::string_view url, const Result<std::string, ErrorText>& target);

}  // namespace tarnwell::shell
