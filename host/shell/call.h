#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/permissions.h"
#include "config/result.h"
#include "shell/fd.h"

namespace tarnwell::shell {

// The fixed set of failures a page call can end in. Each carries the value
// it is about; refusal_text() is the one place that words them.
enum class ErrorKind { denied, not_found, invalid_argument, io_failure, cancelled };

enum class Refusal {
  not_allowed_by_acl,  // subject: the command as sent
  command_not_found,   // subject: the command name that was looked up
  invalid_args,        // command, subject: the argument, detail: what is wrong
  unexpected_body,
  missing_file_path,
  path_not_utf8,
  forbidden_path,      // subject: the path
  write_failed,        // subject: the path, detail: the system's error
  read_failed,         // subject: the path, detail: the system's error
  read_dir_failed,     // subject: the path, detail: the system's error
  open_path_denied,    // subject: the path
  open_url_denied,     // subject: the address
  launch_failed,       // subject: what was opened, detail: the system's error
  window_not_found,    // subject: the label
  dialog_failed,       // detail: why
  no_thread,           // subject: the command, detail: the system's reason
};

struct CallError {
  ErrorKind kind;
  Refusal what;
  std::string subject;
  std::string detail;
  std::string command;
};

std::string refusal_text(const CallError& e);

// Builders for the errors, so that kind and refusal always go together.
namespace errors {
CallError not_allowed_by_acl(std::string command);
CallError command_not_found(std::string name);
CallError invalid_args(std::string command, std::string arg, std::string description);
CallError missing_required_key(std::string command, std::string arg);
CallError unexpected_body();
CallError missing_file_path();
CallError path_not_utf8();
CallError forbidden_path(std::string path);
CallError write_failed(std::string path, std::string system_error);
CallError read_failed(std::string path, std::string system_error);
CallError read_dir_failed(std::string path, std::string system_error);
CallError open_path_denied(std::string path);
CallError open_url_denied(std::string url);
CallError launch_failed(std::string what, std::string system_error);
CallError window_not_found(std::string label);
CallError dialog_failed(std::string why);
CallError no_thread(std::string command, std::string why);
}  // namespace errors

// The content of an open regular file as a reply: sent as it is read, so
// that a large file is never held whole in memory on its way to the page.
struct FileContent {
  Fd fd;
  std::uint64_t size = 0;  // read from the start up to here, as it was on opening
};

struct Reply {
  enum class Kind { json, bytes, file };
  Kind kind = Kind::json;
  nlohmann::json value;               // Kind::json
  std::string bytes;                  // Kind::bytes
  std::shared_ptr<FileContent> file;  // Kind::file
  // Named values sent beside the reply, as response headers.
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply json(nlohmann::json v) { return {Kind::json, std::move(v), {}, nullptr, {}}; }
  static Reply none() { return {Kind::json, nullptr, {}, nullptr, {}}; }
  static Reply raw(std::string b) { return {Kind::bytes, nullptr, std::move(b), nullptr, {}}; }
  static Reply file_content(FileContent f) {
    return {Kind::file, nullptr, {}, std::make_shared<FileContent>(std::move(f)), {}};
  }
};

using CallResult = Result<Reply, CallError>;

// Where a call came from, as the shell established it.
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  // True only for the top frame of the window's view while it shows a page
  // on the application's own local origin.
  bool local = false;
};

// How the arguments travel: a JSON object, or raw bytes with the path and
// options beside them (the two file writes).
enum class BodyForm { json, raw };

// The part of a raw body still to come: the command that takes the body
// reads it a slice at a time as it writes it, so that the host never holds
// a copy of its own beside the one the web view hands over.
class BodySource {
 public:
  virtual ~BodySource() = default;

  // Up to `size` bytes into `into`: how many, 0 at the end of the body, or
  // nullopt when the body cannot be read, after which failed() stays true.
  std::optional<std::size_t> read(char* into, std::size_t size) {
    auto n = read_some(into, size);
    if (!n) failed_ = true;
    return n;
  }
  bool failed() const { return failed_; }

 protected:
  virtual std::optional<std::size_t> read_some(char* into, std::size_t size) = 0;

 private:
  bool failed_ = false;
};

// The raw bytes of a call: those already in memory, as the chunks they
// arrived in, then whatever `rest` still gives.
struct RawBody {
  std::vector<std::string> chunks;
  std::shared_ptr<BodySource> rest;

  RawBody() = default;
  // A body already in one piece.
  RawBody(std::string whole) {
    if (!whole.empty()) chunks.push_back(std::move(whole));
  }
  // Of the chunks in memory only.
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& c : chunks) n += c.size();
    return n;
  }
};

struct Call {
  std::string command;  // as the page sent it
  CallOrigin origin;
  BodyForm form = BodyForm::json;
  nlohmann::json args = nlohmann::json::object();
  RawBody body;                               // BodyForm::raw
  std::optional<std::string> path_header;     // BodyForm::raw, still percent-encoded
  std::optional<std::string> options_header;  // BodyForm::raw
  // The grants that allowed the call; services read their command scopes.
  std::vector<const config::PermissionGrant*> grants;
};

// Settles a call; called exactly once.
using Responder = std::function<void(CallResult)>;

// Reads a text argument the way every command does: missing and mistyped
// values give the invalid-args refusal.
Result<std::string, CallError> string_arg(const Call& call, std::string_view command, const char* name);

}  // namespace tarnwell::shell
