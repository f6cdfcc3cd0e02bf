#include "shell/context_menu_gtk.h"

namespace tarnwell::shell {
namespace {

// The stock actions that act on the page's text, the clipboard or the
// input method only, with the names the test probe reports. Anything else
// (navigation, opening or downloading links, images, frames and media, the
// inspector, the font menu, actions WebKit adds in later versions) goes.
struct Harmless {
  WebKitContextMenuAction action;
  const char* name;
};
constexpr Harmless kHarmless[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-as-plain-text"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "input-methods"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "unicode"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "insert-emoji"},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses-found"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "ignore-grammar"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "copy-link"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "copy-image"},
};

const char* harmless_name(WebKitContextMenuAction action) {
  for (const auto& h : kHarmless)
    if (h.action == action) return h.name;
  return nullptr;
}

// Removes every item that is not harmless, then the separators that no
// longer stand between two kept items. The names of what is left go to
// `kept`. A kept item's submenu (input methods, Unicode control
// characters) stays as it is: its entries only insert text.
void trim(WebKitContextMenu* menu, std::vector<std::string>& kept) {
  // The menu holds a reference to each item, so the pointers stay good
  // while others are removed; the list itself would not.
  std::vector<WebKitContextMenuItem*> drop;
  WebKitContextMenuItem* separator = nullptr;  // waiting for a kept item after it
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (kept.empty() || separator)
        drop.push_back(item);
      else
        separator = item;
      continue;
    }
    const char* name = harmless_name(webkit_context_menu_item_get_stock_action(item));
    if (!name) {
      drop.push_back(item);
      continue;
    }
    if (separator) kept.emplace_back("-");
    separator = nullptr;
    kept.emplace_back(name);
  }
  if (separator) drop.push_back(separator);
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
}

}  // namespace

ContextMenuFilter::ContextMenuFilter(Report report) : report_(std::move(report)) {}

void ContextMenuFilter::attach(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(&ContextMenuFilter::on_context_menu), this);
}

gboolean ContextMenuFilter::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                            gpointer self) {
  auto* filter = static_cast<ContextMenuFilter*>(self);
  std::vector<std::string> kept;
  trim(menu, kept);
  if (filter->report_) filter->report_(kept);
  return kept.empty() ? TRUE : FALSE;  // TRUE: handled here, WebKit shows nothing
}

}  // namespace tarnwell::shell
