/*
 * Shows file choosers and message boxes and turns each dialog's end into one callback. save, open
 * and message each build a dialog, wrap it with two continuations in a Shown record, list that
 * through add, and only then connect signals and show it. A response, a destroyed box or page_gone
 * takes the record off shown_ before a continuation runs, so the list holds just the calls still
 * waiting.
 */
#include "shell/dialogs_gtk.h"

#include <cctype>
#include <memory>

#include "shell/gobject_ptr.h"

namespace tarnwell::shell {
namespace {

// GTK 3's patterns are case-sensitive; accept "x.PDF" as well as "x.pdf".
std::string any_case_pattern(const std::string& ext) {
  // Each letter becomes a two-case set and other characters are copied: "pdf" gives
  // "*.[pP][dD][fF]", "7z" gives "*.7[zZ]".
  std::string p = "*.";
  // unsigned char, because std::isalpha and std::tolower are undefined for negative values, which
  // a plain char may hold for non-ASCII bytes.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

bool is_dir(const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_IS_DIR); }

// When saving, "a.txt" only fills in the name, and "/home/u/a.txt" sets folder "/home/u" and name
// "a.txt". When opening, a bare name does nothing and a full path sets only the folder.
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool saving) {
  if (!path || path->empty()) return;
  const std::string& p = *path;
  if (p.find('/') == std::string::npos) {
    if (saving) gtk_file_chooser_set_current_name(chooser, p.c_str());
    return;
  }
  // Tested before the split; otherwise an existing folder "/home/u/docs" would open "/home/u" and
  // suggest "docs" as the file name.
  if (is_dir(p)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  GCharPtr dir(g_path_get_dirname(p.c_str()));
  GCharPtr base(g_path_get_basename(p.c_str()));
  // A missing parent folder leaves the chooser's own starting folder, while a save still gets the
  // suggested name.
  if (is_dir(dir.get())) gtk_file_chooser_set_current_folder(chooser, dir.get());
  if (saving) gtk_file_chooser_set_current_name(chooser, base.get());
}

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  // The caller owns both the list and its strings, so each string is freed once copied and the
  // list last. No selection is a null list and gives an empty vector.
  GSList* list = gtk_file_chooser_get_filenames(chooser);
  for (GSList* l = list; l; l = l->next) {
    out.emplace_back(static_cast<char*>(l->data));
    g_free(l->data);
  }
  g_slist_free(list);
  return out;
}

}  // namespace

// Either chooser or box is set, never both. The record's address is the signal handlers' data, so
// it must stay put while they are connected.
struct GtkDialogs::Shown {
  GtkDialogs* owner = nullptr;
  GtkNativeDialog* chooser = nullptr;  // a file dialog, one reference held
  GtkWidget* box = nullptr;            // a message box
  // Settle the call: with the user's answer, read from the dialog while it
  // is still there, or with a refusal.
  std::function<void(gint response)> answer;
  std::function<void(CallError)> refuse;

  // Off the screen; no response comes after this.
  void close() {
    if (chooser) {
      g_signal_handlers_disconnect_by_data(chooser, this);
      gtk_native_dialog_destroy(chooser);
      // Destroying a native dialog does not release the creator's reference, so it is dropped
      // here.
      g_object_unref(chooser);
      chooser = nullptr;
    }
    if (box) {
      GtkWidget* b = box;
      // Destroying the box emits "destroy"; with the handler still connected, on_box_destroyed
      // would run for a record already being closed.
      box = nullptr;
      g_signal_handlers_disconnect_by_data(b, this);
      gtk_widget_destroy(b);
    }
  }

  static void on_response(gpointer, gint response, gpointer data) {
    auto* s = static_cast<Shown*>(data);
    // Unlisted first, so a page_gone called from inside the answer does not settle this call
    // again; `own` keeps the record alive until the function returns.
    std::unique_ptr<Shown> own = s->owner->take(s);
    own->answer(response);
    own->close();
  }

  // A message box goes with its parent window when that closes first.
  static void on_box_destroyed(GtkWidget*, gpointer data) {
    auto* s = static_cast<Shown*>(data);
    // GTK is already destroying the box, so clearing the pointer keeps close() from destroying it
    // a second time.
    s->box = nullptr;
    std::unique_ptr<Shown> own = s->owner->take(s);
    own->close();
    own->refuse(errors::dialog_failed(kPageEnded));
  }
};

GtkDialogs::GtkDialogs(GtkWindow* parent) : parent_(parent) {}
GtkDialogs::~GtkDialogs() { page_gone(); }

// The returned reference stays valid as the list changes, since the list moves only the pointer
// and not the record.
GtkDialogs::Shown& GtkDialogs::add(std::unique_ptr<Shown> shown) {
  shown->owner = this;
  shown_.push_back(std::move(shown));
  return *shown_.back();
}

std::unique_ptr<GtkDialogs::Shown> GtkDialogs::take(Shown* shown) {
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (it->get() != shown) continue;
    // Moved out before the erase, which would otherwise delete the record.
    std::unique_ptr<Shown> own = std::move(*it);
    shown_.erase(it);
    return own;
  }
  return nullptr;
}

void GtkDialogs::page_gone() {
  // Set before any refusal runs, so a dialog requested from within one is refused at once.
  page_gone_ = true;
  // A refusal runs page-call code; the list is emptied first so that
  // nothing it does meets a dialog half closed.
  std::list<std::unique_ptr<Shown>> closing;
  closing.swap(shown_);
  for (auto& s : closing) {
    s->close();
    s->refuse(errors::dialog_failed(kPageEnded));
  }
}

void GtkDialogs::save(const FileDialogOptions& options, std::function<void(SaveAnswer)> done) {
  // Here `done` runs before save returns, so callers must be ready for an immediate answer.
  if (page_gone_) return done(errors::dialog_failed(kPageEnded));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : "Save",
                                                             parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  add_filters(chooser, options.filters);
  apply_default_path(chooser, options.default_path, true);
  auto shown = std::make_unique<Shown>();
  shown->chooser = GTK_NATIVE_DIALOG(dialog);
  // The raw pointer is enough: the record holds the chooser's reference until close(), which
  // on_response calls after the answer.
  shown->answer = [done, chooser](gint response) {
    // Cancelling leaves this empty, which is still an answer and not a refusal.
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      GCharPtr f(gtk_file_chooser_get_filename(chooser));
      if (f) path = f.get();
    }
    done(std::move(path));
  };
  shown->refuse = [done](CallError why) { done(std::move(why)); };
  Shown& s = add(std::move(shown));
  g_signal_connect(dialog, "response", G_CALLBACK(&Shown::on_response), &s);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::open(const FileDialogOptions& options, std::function<void(OpenAnswer)> done) {
  if (page_gone_) return done(errors::dialog_failed(kPageEnded));
  auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* fallback_title = options.directory ? "Select Folder" : "Open";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title ? options.title->c_str() : fallback_title, parent_, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (!options.directory) add_filters(chooser, options.filters);
  apply_default_path(chooser, options.default_path, false);
  auto shown = std::make_unique<Shown>();
  shown->chooser = GTK_NATIVE_DIALOG(dialog);
  shown->answer = [done, chooser](gint response) {
    std::vector<std::string> paths;
    // Any response but accept answers with an empty list.
    if (response == GTK_RESPONSE_ACCEPT) paths = chosen_files(chooser);
    done(std::move(paths));
  };
  shown->refuse = [done](CallError why) { done(std::move(why)); };
  Shown& s = add(std::move(shown));
  g_signal_connect(dialog, "response", G_CALLBACK(&Shown::on_response), &s);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::message(const std::string& text, const std::optional<std::string>& title,
                         std::function<void(std::optional<CallError>)> done) {
  if (page_gone_) return done(errors::dialog_failed(kPageEnded));
  // The "%s" keeps percent signs in the text from being read as format directives.
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : "Tarnwell");
  auto shown = std::make_unique<Shown>();
  shown->box = dialog;
  // Whatever the response, OK or closing the box, the call succeeds.
  shown->answer = [done](gint) { done(std::nullopt); };
  shown->refuse = [done](CallError why) { done(std::move(why)); };
  Shown& s = add(std::move(shown));
  g_signal_connect(dialog, "response", G_CALLBACK(&Shown::on_response), &s);
  // The parent can take the box down without a response; this handler then settles the call.
  g_signal_connect(dialog, "destroy", G_CALLBACK(&Shown::on_box_destroyed), &s);
  gtk_widget_show(dialog);
}

}  // namespace tarnwell::shell
