// Every text a refused or failed page call comes back with.
#include "shell/call.h"

namespace tarnwell::shell {

// Which of subject, detail and command are read depends on e.what, so each function in errors
// below has to fill the parts that its case here reads. A part left empty does not fail; it only
// leaves a gap in the sentence.
std::string refusal_text(const CallError& e) {
  switch (e.what) {
    case Refusal::not_allowed_by_acl:
      return "Command " + e.subject + " not allowed by ACL";
    case Refusal::command_not_found:
      return "Command " + e.subject + " not found";
    case Refusal::invalid_args:
      return "invalid args `" + e.subject + "` for command `" + e.command + "`: " + e.detail;
    case Refusal::unexpected_body:
      return "unexpected invoke body";
    case Refusal::missing_file_path:
      return "missing file path";
    case Refusal::path_not_utf8:
      return "path is not a valid UTF-8";
    case Refusal::forbidden_path:
      return "forbidden path: " + e.subject;
    case Refusal::write_failed:
      return "failed to write bytes to file at path: " + e.subject + " with error: " + e.detail;
    case Refusal::read_failed:
      return "failed to read file as text at path: " + e.subject + " with error: " + e.detail;
    case Refusal::read_dir_failed:
      return "failed to read directory at path: " + e.subject + " with error: " + e.detail;
    case Refusal::open_path_denied:
      return "Not allowed to open path " + e.subject;
    case Refusal::open_url_denied:
      return "Not allowed to open url " + e.subject;
    case Refusal::launch_failed:
      return "failed to open " + e.subject + " with error: " + e.detail;
    case Refusal::window_not_found:
      return "window not found: " + e.subject;
    case Refusal::dialog_failed:
      return "dialog failed: " + e.detail;
    case Refusal::no_thread:
      return "no thread could be started for command " + e.subject + ": " + e.detail;
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a newly added Refusal. This line answers a value that no case names.
  return "unknown failure";
}

namespace errors {

CallError not_allowed_by_acl(std::string command) {
  // The braces fill by position: kind, refusal, subject, detail, command. The last three are all
  // strings, so swapping two of them would still compile and only garble the text.
  return {ErrorKind::denied, Refusal::not_allowed_by_acl, std::move(command), {}, {}};
}
CallError command_not_found(std::string name) {
  return {ErrorKind::not_found, Refusal::command_not_found, std::move(name), {}, {}};
}
// The parameters come in another order than the fields: arg becomes the subject, description the
// detail, and command goes last.
CallError invalid_args(std::string command, std::string arg, std::string description) {
  return {ErrorKind::invalid_argument, Refusal::invalid_args, std::move(arg), std::move(description),
          std::move(command)};
}
CallError missing_required_key(std::string command, std::string arg) {
  // Built before the call because both strings are moved from there. For command "save" and key
  // "path" the detail reads "command save missing required key path".
  std::string description = "command " + command + " missing required key " + arg;
  return invalid_args(std::move(command), std::move(arg), std::move(description));
}
CallError unexpected_body() { return {ErrorKind::invalid_argument, Refusal::unexpected_body, {}, {}, {}}; }
CallError missing_file_path() { return {ErrorKind::invalid_argument, Refusal::missing_file_path, {}, {}, {}}; }
CallError path_not_utf8() { return {ErrorKind::invalid_argument, Refusal::path_not_utf8, {}, {}, {}}; }
CallError forbidden_path(std::string path) {
  return {ErrorKind::denied, Refusal::forbidden_path, std::move(path), {}, {}};
}
// The system's message stays apart from the path so that the text can put it last: "/a/b" and
// "Permission denied" end as "path: /a/b with error: Permission denied".
CallError write_failed(std::string path, std::string system_error) {
  return {ErrorKind::io_failure, Refusal::write_failed, std::move(path), std::move(system_error), {}};
}
CallError read_failed(std::string path, std::string system_error) {
  return {ErrorKind::io_failure, Refusal::read_failed, std::move(path), std::move(system_error), {}};
}
CallError read_dir_failed(std::string path, std::string system_error) {
  return {ErrorKind::io_failure, Refusal::read_dir_failed, std::move(path), std::move(system_error), {}};
}
CallError open_path_denied(std::string path) {
  return {ErrorKind::denied, Refusal::open_path_denied, std::move(path), {}, {}};
}
CallError open_url_denied(std::string url) {
  return {ErrorKind::denied, Refusal::open_url_denied, std::move(url), {}, {}};
}
CallError launch_failed(std::string what, std::string system_error) {
  return {ErrorKind::io_failure, Refusal::launch_failed, std::move(what), std::move(system_error), {}};
}
CallError window_not_found(std::string label) {
  return {ErrorKind::not_found, Refusal::window_not_found, std::move(label), {}, {}};
}
// The subject stays empty, since the text for this case reads the detail alone.
CallError dialog_failed(std::string why) {
  return {ErrorKind::io_failure, Refusal::dialog_failed, {}, std::move(why), {}};
}

// The command's name goes into the subject, not the command field, because that is where the text
// for this case looks for it.
CallError no_thread(std::string command, std::string why) {
  return {ErrorKind::io_failure, Refusal::no_thread, std::move(command), std::move(why), {}};
}

}  // namespace errors

// Reads one required string from the call's JSON arguments. A missing key and a value of another
// type both come back as invalid_args and differ only in the detail.
Result<std::string, CallError> string_arg(const Call& call, std::string_view command, const char* name) {
  std::string cmd(command);
  // Arguments that are an array, a plain string or null are reported as a missing key too. A key
  // that is present with the value null passes this test and fails in get() below.
  if (!call.args.is_object() || !call.args.contains(name)) return errors::missing_required_key(cmd, name);
  try {
    // get() does not convert: the number 5 throws a type error instead of becoming "5".
    return call.args.at(name).get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    // The reader's own description of the mismatch.
    return errors::invalid_args(cmd, name, e.what());
  }
}

}  // namespace tarnwell::shell
