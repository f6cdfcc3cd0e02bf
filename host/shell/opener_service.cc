/*
 * Decides whether a page may have a file or an address opened by the system's default application,
 * and hands on what it may. Both commands go the same way: read one string argument, refuse a call
 * with a non-null "with", merge the scopes that apply, test the argument against them, then
 * launch. The launcher gets the normalised address or the canonical path, while error replies
 * quote the page's own text. The context's pointers are copied into both handlers and must stay
 * valid while the service is in use.
 */
#include "shell/opener_service.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>

#include "shell/path_text.h"
#include "shell/safe_open.h"

namespace tarnwell::shell {
namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "scheme:rest" with a lower-cased scheme, or nullopt when there is no valid
// scheme. Leading and trailing blanks and control characters are dropped, as
// a browser does; any left inside make the address unusable.
std::optional<std::pair<std::string, std::string>> split_url(std::string_view url) {
  while (!url.empty() && is_c0_or_space(static_cast<unsigned char>(url.front()))) url.remove_prefix(1);
  while (!url.empty() && is_c0_or_space(static_cast<unsigned char>(url.back()))) url.remove_suffix(1);
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  if (!is_valid_utf8(url)) return std::nullopt;
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (unsigned char c : scheme)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  return std::pair{lower(scheme), std::string(url.substr(colon + 1))};
}

bool has_host(std::string_view rest) {
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  // An IPv6 address in brackets has colons of its own, so it ends at ']'. Without a ']', npos + 1
  // wraps to 0 and the host comes out empty.
  host = host.substr(0, host.starts_with('[') ? host.find(']') + 1 : host.find(':'));
  return !host.empty();
}

}  // namespace

std::optional<std::string> allowed_url(std::string_view url, const config::AccessScope& scope) {
  auto parts = split_url(url);
  if (!parts) return std::nullopt;
  const auto& [scheme, rest] = *parts;
  std::string normalised = scheme + ":" + rest;
  auto matches = [&](const config::ScopeEntry& e) {
    if (e.kind != config::ScopeEntry::Kind::url) return false;
    // Patterns are "<scheme>:<prefix>*": the scheme compares exactly, the
    // part before '*' as a prefix of the rest.
    std::string_view pat = e.pattern;
    // The address compared here has a lower-case scheme, so a pattern must spell its scheme that
    // way to match.
    if (!pat.ends_with('*')) return normalised == pat;
    pat.remove_suffix(1);
    return normalised.starts_with(pat);
  };
  for (const auto& e : scope.deny)
    if (matches(e)) return std::nullopt;
  for (const auto& e : scope.allow) {
    if (!matches(e)) continue;
    // These two checks do not depend on the entry, so the first match settles the answer:
    // "https:x" under "https:*" has no host and is refused without trying later entries.
    if ((scheme == "http" || scheme == "https") && !has_host(rest)) return std::nullopt;
    if (rest.empty()) return std::nullopt;
    return normalised;
  }
  return std::nullopt;
}

std::optional<std::string> allowed_open_path(std::string_view path, const config::AccessScope& scope,
                                             const UserFolders& folders) {
  CompiledScope compiled = compile_path_entries(scope, folders);
  // With no runtime scope given, files picked in the dialogs do not widen what may be opened here.
  PathCheck pc = check_path(path, /*decode=*/false, compiled, nullptr, folders);
  if (pc.verdict != Verdict::allowed) return std::nullopt;
  // Only documents: a folder, a device or a socket is never handed on. The
  // file is looked at where the check found it, folder by folder without
  // following a symlink, so a folder swapped since the check is refused.
  auto parent = open_parent(pc.canonical);
  if (!parent) return std::nullopt;
  // O_PATH looks the file up without opening it for reading, so a FIFO cannot block and a device
  // is not touched. Together with O_NOFOLLOW it yields a symlink itself, which the regular-file
  // test then turns down.
  Fd fd(::openat(parent.value().dir.get(), parent.value().name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return pc.canonical;
}

namespace {

bool with_given(const Call& call) { return call.args.is_object() && call.args.contains("with") && !call.args["with"].is_null(); }

// Joins the lists of all sources. The checks try deny first, so one grant's deny also limits what
// another allows. With no scope found the result is empty and refuses everything.
config::AccessScope merged_scope(const OpenerContext& ctx, const Call& call) {
  config::AccessScope s;
  if (const auto* g = ctx.table->global_scope("opener")) s = *g;
  for (const auto* grant : call.grants) {
    if (!grant->scope_id) continue;
    if (const auto* cs = ctx.table->command_scope(*grant->scope_id)) {
      s.allow.insert(s.allow.end(), cs->allow.begin(), cs->allow.end());
      s.deny.insert(s.deny.end(), cs->deny.begin(), cs->deny.end());
    }
  }
  return s;
}

}  // namespace

Service make_opener_service(OpenerContext ctx) {
  Service s;
  s.name = "opener";
  s.commands.emplace("open_path", ServiceCommand{RunOn::main_thread, [ctx](const Call& call, Responder done) {
    auto path = string_arg(call, "open_path", "path");
    if (!path) return done(path.error());
    // Choosing the application is not the page's business.
    if (with_given(call)) return done(errors::open_path_denied(path.value()));
    auto canonical = allowed_open_path(path.value(), merged_scope(ctx, call), *ctx.folders);
    if (!canonical) return done(errors::open_path_denied(path.value()));
    // The launch can end after this handler has returned, so the callback owns copies of the
    // responder and of the page's text.
    ctx.launcher->open_file(*canonical, [done, p = path.value()](std::optional<std::string> err) {
      if (err) return done(errors::launch_failed(p, *err));
      done(Reply::none());
    });
  }});
  s.commands.emplace("open_url", ServiceCommand{RunOn::main_thread, [ctx](const Call& call, Responder done) {
    auto url = string_arg(call, "open_url", "url");
    if (!url) return done(url.error());
    if (with_given(call)) return done(errors::open_url_denied(url.value()));
    auto target = allowed_url(url.value(), merged_scope(ctx, call));
    if (!target) return done(errors::open_url_denied(url.value()));
    ctx.launcher->open_uri(*target, [done, u = url.value()](std::optional<std::string> err) {
      if (err) return done(errors::launch_failed(u, *err));
      done(Reply::none());
    });
  }});
  return s;
}

}  // namespace tarnwell::shell
