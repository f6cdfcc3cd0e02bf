/*
 * Builds the path, app, window and dialog services as tables of named commands, all of them run on
 * the main thread and answered through a Responder. Commands that take arguments check the JSON
 * first and answer a bad call with an error instead of acting on it. Path and app replies come
 * from values copied in when the service is made, while window commands look their window up
 * afresh on every call. Dialog commands answer later, from the backend's callback; save and open
 * share one memory of picked folders, and a confirmed pick widens the run-time scope before the
 * path goes back to the page.
 */
#include "shell/core_services.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace tarnwell::shell {

// ---- path -------------------------------------------------------------

Service make_path_service(AppFolders folders) {
  Service s;
  s.name = "path";
  s.commands.emplace("resolve_directory", ServiceCommand{RunOn::main_thread, [folders](const Call& call, Responder done) {
    const char* cmd = "resolve_directory";
    // Arguments that are not an object are reported as the missing key too, so the lookup below
    // only ever runs on an object that has it.
    if (!call.args.is_object() || !call.args.contains("directory"))
      return done(errors::missing_required_key(cmd, "directory"));
    const auto& v = call.args["directory"];
    if (!v.is_number_integer()) return done(errors::invalid_args(cmd, "directory", "expected a directory number"));
    // Compared as the number sent, never narrowed first: 4294967297 is not 1.
    auto is = [&v](BaseDirectory d) {
      // The JSON value keeps signed and unsigned integers apart, so each is compared in its own
      // type. Read as signed, 18446744073709551615 would turn into -1; read as unsigned, -1 would
      // turn into that large number.
      auto want = static_cast<std::int64_t>(d);
      return v.is_number_unsigned() ? v.get<std::uint64_t>() == static_cast<std::uint64_t>(want)
                                    : v.get<std::int64_t>() == want;
    };
    // Trailing slashes are cut before the reply, so "/data/app//" is answered as "/data/app" and
    // the page can append "/name" to it. The size check keeps a lone "/" whole and stops the loop
    // on an empty string.
    std::string folder;
    if (is(BaseDirectory::app_data))
      folder = folders.app_data;
    else if (is(BaseDirectory::app_local_data))
      folder = folders.app_local_data;
    else
      return done(errors::invalid_args(cmd, "directory", "unknown directory " + v.dump()));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    done(Reply::json(folder));
  }});
  return s;
}

// ---- app --------------------------------------------------------------

Service make_app_service(const config::ProductInfo& product, std::string identifier) {
  Service s;
  s.name = "app";
  // The text is copied into the command, so `product` need not outlive this function. Arguments
  // are ignored.
  auto constant = [](std::string value) {
    return ServiceCommand{RunOn::main_thread, [value](const Call&, Responder done) { done(Reply::json(value)); }};
  };
  s.commands.emplace("name", constant(product.name));
  s.commands.emplace("version", constant(product.version_text));
  s.commands.emplace("identifier", constant(std::move(identifier)));
  return s;
}

// ---- window -----------------------------------------------------------

Service make_window_service(WindowLookup windows) {
  Service s;
  s.name = "window";
  using Op = std::function<Reply(WindowControl&)>;
  // Wraps an operation on a window into a full command: it settles the label, finds the window,
  // runs the operation and sends its reply. The pointer is used within the one call and never
  // kept, so a window that has gone since the last call gives window_not_found.
  auto command = [windows](Op op) {
    return ServiceCommand{RunOn::main_thread, [windows, op](const Call& call, Responder done) {
      // Without a label the call means the window it came from.
      std::string label = call.origin.window_label;
      if (call.args.is_object() && call.args.contains("label")) {
        // A label that is present must be text. Even null is refused here and does not fall back
        // to the calling window.
        const auto& l = call.args["label"];
        if (!l.is_string()) return done(errors::invalid_args("window", "label", "expected a window label"));
        label = l.get<std::string>();
      }
      WindowControl* w = windows(label);
      if (!w) return done(errors::window_not_found(label));
      done(op(*w));
    }};
  };
  // Adapts a method without a result to an Op. The reply is sent once the method has returned and
  // carries no value.
  auto action = [](void (WindowControl::*fn)()) {
    return [fn](WindowControl& w) {
      (w.*fn)();
      return Reply::none();
    };
  };
  auto query = [](bool (WindowControl::*fn)() const) {
    return [fn](WindowControl& w) { return Reply::json((w.*fn)()); };
  };
  // Reads the state at the moment of the call, so the page need not know whether the window is
  // maximized. Both toggle command names below use it.
  auto toggle = [](WindowControl& w) {
    if (w.is_maximized())
      w.unmaximize();
    else
      w.maximize();
    return Reply::none();
  };
  // Turns a PixelSize into an object, for example {"width": 800, "height": 600}.
  auto size = [](PixelSize (WindowControl::*fn)() const) {
    return [fn](WindowControl& w) {
      PixelSize p = (w.*fn)();
      return Reply::json({{"width", p.width}, {"height", p.height}});
    };
  };
  s.commands.emplace("minimize", command(action(&WindowControl::minimize)));
  s.commands.emplace("maximize", command(action(&WindowControl::maximize)));
  s.commands.emplace("unmaximize", command(action(&WindowControl::unmaximize)));
  s.commands.emplace("close", command(action(&WindowControl::close)));
  s.commands.emplace("start_dragging", command(action(&WindowControl::start_dragging)));
  s.commands.emplace("toggle_maximize", command(toggle));
  s.commands.emplace("internal_toggle_maximize", command(toggle));
  s.commands.emplace("is_maximized", command(query(&WindowControl::is_maximized)));
  s.commands.emplace("is_minimized", command(query(&WindowControl::is_minimized)));
  s.commands.emplace("is_decorated", command(query(&WindowControl::is_decorated)));
  s.commands.emplace("is_resizable", command(query(&WindowControl::is_resizable)));
  s.commands.emplace("is_visible", command(query(&WindowControl::is_visible)));
  s.commands.emplace("is_focused", command(query(&WindowControl::is_focused)));
  s.commands.emplace("title", command([](WindowControl& w) { return Reply::json(w.title()); }));
  s.commands.emplace("inner_size", command(size(&WindowControl::inner_size)));
  s.commands.emplace("outer_size", command(size(&WindowControl::outer_size)));
  s.commands.emplace("outer_position", command([](WindowControl& w) {
    Point p = w.outer_position();
    return Reply::json({{"x", p.x}, {"y", p.y}});
  }));
  s.commands.emplace("scale_factor", command([](WindowControl& w) { return Reply::json(w.scale_factor()); }));
  return s;
}

// ---- dialog -----------------------------------------------------------

Result<FileDialogOptions, CallError> parse_dialog_options(const Call& call, std::string_view command) {
  std::string cmd(command);
  FileDialogOptions o;
  // No options at all is a valid request: missing or null options give the defaults, a single file
  // with no title, path or filters.
  if (!call.args.is_object() || !call.args.contains("options") || call.args["options"].is_null()) return o;
  const auto& j = call.args["options"];
  if (!j.is_object()) return errors::invalid_args(cmd, "options", "expected an object");
  // False means a value of the wrong type only. An absent or null key returns true and leaves the
  // field at its default; `flag` below follows the same rule.
  auto text = [&](const char* key, std::optional<std::string>& field) -> bool {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    field = it->get<std::string>();
    return true;
  };
  auto flag = [&](const char* key, bool& field) -> bool {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    field = it->get<bool>();
    return true;
  };
  if (!text("title", o.title)) return errors::invalid_args(cmd, "options", "title must be text");
  if (!text("defaultPath", o.default_path)) return errors::invalid_args(cmd, "options", "defaultPath must be text");
  if (!flag("multiple", o.multiple) || !flag("directory", o.directory) || !flag("recursive", o.recursive))
    return errors::invalid_args(cmd, "options", "multiple, directory and recursive must be true or false");
  // One malformed filter refuses the whole request; none is skipped quietly. An empty filter list
  // or an empty extension list passes.
  if (auto it = j.find("filters"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return errors::invalid_args(cmd, "options", "filters must be a list");
    for (const auto& f : *it) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return errors::invalid_args(cmd, "options", "a filter needs a name and a list of extensions");
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return errors::invalid_args(cmd, "options", "extensions must be text");
        filter.extensions.push_back(e.get<std::string>());
      }
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

namespace {

// A path that cannot be canonicalized leaves the scope as it was, and the caller is not told.
void widen_with_file(RuntimeScope* runtime, const std::string& path) {
  if (auto c = canonicalize(path)) runtime->allow_picked_file(c.value());
}

// The error_code overload does not throw for a missing or unreadable path; such a path counts as
// no folder.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Where a dialog opens when the page proposes only a file name or nothing.
// Left alone, GTK opens such a dialog in the process's working folder,
// which is wherever the host happened to be started (a repository, /), and
// Enter would save there. So a dialog opens in the folder the user last
// chose in a dialog of the same kind during this run, else in Documents,
// else in Downloads; the home folder is the last resort. A kind is the
// command with the dialog's title, so "Save CSV Export" and "Save PNG
// Export" each keep their own folder. Nothing is stored beyond the run.
// Main thread only, as the dialog commands and their answers are.
class DialogFolders {
 public:
  explicit DialogFolders(const UserFolders* folders) : folders_(folders) {}

  // Serves as the key of `last_`, which needs the ordering below. A dialog without a title is a
  // different kind from one whose title is empty text.
  struct Kind {
    std::string command;  // "save", "open" or "open folder"
    std::optional<std::string> title;
    auto operator<=>(const Kind&) const = default;
  };

  // The suffix keeps a folder picker's memory apart from that of a file picker with the same
  // title.
  static Kind kind_of(std::string_view command, const FileDialogOptions& o) {
    return {o.directory ? std::string(command) + " folder" : std::string(command), o.title};
  }

  // The options as the backend gets them: a bare name gains the folder, no
  // proposal becomes the folder itself. A proposal with a folder in it is
  // the page's choice (the bulk loader's remembered folder) and stays.
  FileDialogOptions placed(const Kind& kind, FileDialogOptions o) const {
    if (o.default_path && o.default_path->find('/') != std::string::npos) return o;
    // With no usable folder the options go on unchanged, and the choice of where to open is left
    // to the backend.
    auto folder = starting_folder(kind);
    if (!folder) return o;
    // With "/home/u/Documents" as the folder, "a.csv" becomes "/home/u/Documents/a.csv". An empty
    // proposal counts as none and becomes the folder alone.
    if (o.default_path && !o.default_path->empty())
      o.default_path = *folder + "/" + *o.default_path;
    else
      o.default_path = *folder;
    return o;
  }

  // A confirmed pick: a file's folder, or a picked folder itself.
  void picked(const Kind& kind, const std::string& path, bool is_folder_pick) {
    // "/home/u/out/a.csv" is remembered as "/home/u/out". A path without a folder part gives an
    // empty string, which is dropped so that the earlier entry survives.
    std::string folder = is_folder_pick ? path : std::filesystem::path(path).parent_path().string();
    if (!folder.empty()) last_[kind] = std::move(folder);
  }

 private:
  std::optional<std::string> starting_folder(const Kind& kind) const {
    // A folder chosen earlier may have been removed since; GTK would then
    // fall back to the working folder again.
    if (auto it = last_.find(kind); it != last_.end() && is_folder(it->second)) return it->second;
    if (!folders_) return std::nullopt;
    // The order is the preference. An entry that is unset or is not an existing directory is
    // passed over for the next.
    for (const auto* f : {&folders_->document, &folders_->download, &folders_->home})
      if (*f && is_folder(**f)) return **f;
    return std::nullopt;
  }

  // Borrowed, and may be null: then only folders picked earlier in the run are offered.
  const UserFolders* folders_;
  std::map<Kind, std::string> last_;
};

}  // namespace

Service make_dialog_service(DialogBackend* backend, RuntimeScope* runtime, const UserFolders* folders) {
  Service s;
  s.name = "dialog";
  // Shared by both commands and by every answer still pending, so it lives until the last of them
  // is gone. `backend` and `runtime` are plain pointers and must outlive the service and any open
  // dialog.
  auto places = std::make_shared<DialogFolders>(folders);
  auto save = [backend, runtime, places](const Call& call, Responder done) {
    auto options = parse_dialog_options(call, "save");
    if (!options) return done(options.error());
    auto kind = DialogFolders::kind_of("save", options.value());
    auto o = places->placed(kind, options.value());
    backend->save(o, [runtime, places, kind, done](SaveAnswer answer) {
      if (!answer) return done(answer.error());
      const std::optional<std::string>& path = answer.value();
      // A cancel replies with no value and changes neither the scope nor the remembered folder.
      if (!path) return done(Reply::none());
      widen_with_file(runtime, *path);
      places->picked(kind, *path, false);
      done(Reply::json(*path));
    });
  };
  auto open = [backend, runtime, places](const Call& call, Responder done) {
    auto options = parse_dialog_options(call, "open");
    if (!options) return done(options.error());
    FileDialogOptions o = options.value();
    auto kind = DialogFolders::kind_of("open", o);
    // The callback runs after this function has returned, so it holds its own copy of the options;
    // it needs them to tell files from folders and one pick from many.
    backend->open(places->placed(kind, o), [runtime, places, kind, done, o](OpenAnswer answer) {
      if (!answer) return done(answer.error());
      const std::vector<std::string>& paths = answer.value();
      if (paths.empty()) return done(Reply::none());
      for (const auto& p : paths) {
        if (!o.directory) {
          widen_with_file(runtime, p);
        } else if (auto c = canonicalize(p)) {
          // `recursive` comes from the page's request and is handed on with the folder. A folder
          // that cannot be canonicalized is skipped, while the others still join the scope.
          runtime->allow_picked_folder(c.value(), o.recursive);
        }
      }
      // Only the first pick sets the folder for the next dialog of this kind; the empty case has
      // already returned.
      places->picked(kind, paths.front(), o.directory);
      // The request decides the shape of the reply, not the number of picks: with `multiple` even
      // one file comes back as a list, otherwise as plain text.
      if (o.multiple) return done(Reply::json(paths));
      done(Reply::json(paths.front()));
    });
  };
  s.commands.emplace("save", ServiceCommand{RunOn::main_thread, save});
  s.commands.emplace("open", ServiceCommand{RunOn::main_thread, open});
  s.commands.emplace("message", ServiceCommand{RunOn::main_thread, [backend](const Call& call, Responder done) {
    auto text = string_arg(call, "message", "message");
    if (!text) return done(text.error());
    std::optional<std::string> title;
    // The title is optional, and one that is not text is ignored, whereas save and open refuse
    // such a title.
    if (call.args.contains("title") && call.args["title"].is_string()) title = call.args["title"].get<std::string>();
    // An empty optional means the message was shown and closed, and the page gets a reply without
    // a value.
    backend->message(text.value(), title, [done](std::optional<CallError> refused) {
      if (refused) return done(std::move(*refused));
      done(Reply::none());
    });
  }});
  return s;
}

}  // namespace tarnwell::shell
