#include "shell/dialogs_gtk.h"

#include <cctype>
#include <memory>

#include "shell/gobject_ptr.h"

namespace tarnwell::shell {
namespace {

// GTK 3's patterns are case-sensitive; accept "x.PDF" as well as "x.pdf".
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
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

void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool saving) {
  if (!path || path->empty()) return;
  const std::string& p = *path;
  if (p.find('/') == std::string::npos) {
    if (saving) gtk_file_chooser_set_current_name(chooser, p.c_str());
    return;
  }
  if (is_dir(p)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  GCharPtr dir(g_path_get_dirname(p.c_str()));
  GCharPtr base(g_path_get_basename(p.c_str()));
  if (is_dir(dir.get())) gtk_file_chooser_set_current_folder(chooser, dir.get());
  if (saving) gtk_file_chooser_set_current_name(chooser, base.get());
}

// Keeps the native dialog and the caller's continuation alive until the
// response arrives.
template <class Done>
struct Pending {
  GtkFileChooserNative* dialog;
  Done done;
};

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* list = gtk_file_chooser_get_filenames(chooser);
  for (GSList* l = list; l; l = l->next) {
    out.emplace_back(static_cast<char*>(l->data));
    g_free(l->data);
  }
  g_slist_free(list);
  return out;
}

}  // namespace

void GtkDialogs::save(const FileDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : "Save",
                                                             parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  add_filters(chooser, options.filters);
  apply_default_path(chooser, options.default_path, true);
  using P = Pending<std::function<void(std::optional<std::string>)>>;
  auto* pending = new P{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<P> p(static_cast<P*>(data));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GCharPtr f(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                       if (f) path = f.get();
                     }
                     auto finish = std::move(p->done);
                     g_object_unref(p->dialog);
                     finish(path);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::open(const FileDialogOptions& options, std::function<void(std::vector<std::string>)> done) {
  auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* fallback_title = options.directory ? "Select Folder" : "Open";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title ? options.title->c_str() : fallback_title, parent_, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (!options.directory) add_filters(chooser, options.filters);
  apply_default_path(chooser, options.default_path, false);
  using P = Pending<std::function<void(std::vector<std::string>)>>;
  auto* pending = new P{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<P> p(static_cast<P*>(data));
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) paths = chosen_files(GTK_FILE_CHOOSER(d));
                     auto finish = std::move(p->done);
                     g_object_unref(p->dialog);
                     finish(std::move(paths));
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::message(const std::string& text, const std::optional<std::string>& title, std::function<void()> done) {
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : "Tarnwell");
  auto* pending = new std::function<void()>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*finish)();
                   }),
                   pending);
  gtk_widget_show(dialog);
}

}  // namespace tarnwell::shell
