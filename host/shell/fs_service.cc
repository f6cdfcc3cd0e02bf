#include "shell/fs_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "shell/path_text.h"

namespace tarnwell::shell {
namespace {

// Reads larger than this are refused rather than risking the whole process.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;

std::string system_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports close's own failure (a late write error).
  int close() {
    int fd = fd_;
    fd_ = -1;
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string temp_name_for(const std::string& canonical) {
  std::size_t slash = canonical.rfind('/');
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return canonical.substr(0, slash + 1) + "." + canonical.substr(slash + 1) + ".tarnwell-" + suffix;
}

// In place: append, or a target that is not a plain file, or a folder that
// does not let us create the temporary file.
std::optional<std::string> write_in_place(const std::string& path, std::string_view bytes, const WriteOptions& o) {
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  if (o.create_new)
    flags |= O_CREAT | O_EXCL;
  else if (o.create)
    flags |= O_CREAT;
  flags |= o.append ? O_APPEND : O_TRUNC;
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) return system_error(errno);
  if (!write_all(fd.get(), bytes)) return system_error(errno);
  if (fd.close() != 0) return system_error(errno);
  return std::nullopt;
}

}  // namespace

WriteOptions parse_write_options(const std::optional<std::string>& encoded_json) {
  WriteOptions o;
  if (!encoded_json) return o;
  auto j = nlohmann::json::parse(percent_decode(*encoded_json), nullptr, false);
  if (!j.is_object()) return o;
  auto flag = [&](const char* key, bool& field) {
    if (auto it = j.find(key); it != j.end() && it->is_boolean()) field = it->get<bool>();
  };
  flag("append", o.append);
  flag("create", o.create);
  flag("createNew", o.create_new);
  return o;
}

std::optional<std::string> write_file_bytes(const std::string& canonical, std::string_view bytes,
                                            const WriteOptions& o) {
  struct stat st;
  bool exists = ::lstat(canonical.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return system_error(errno);
  if (exists && o.create_new) return system_error(EEXIST);
  if (!exists && !o.create && !o.create_new) return system_error(ENOENT);
  if (o.append || (exists && !S_ISREG(st.st_mode))) return write_in_place(canonical, bytes, o);

  std::string temp = temp_name_for(canonical);
  mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return write_in_place(canonical, bytes, o);
    return system_error(errno);
  }
  auto fail = [&](int err) {
    ::unlink(temp.c_str());
    return system_error(err);
  };
  if (exists) (void)::fchmod(fd.get(), mode);  // umask must not narrow an existing file's mode
  if (!write_all(fd.get(), bytes)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), canonical.c_str()) != 0) return fail(errno);
  return std::nullopt;
}

Result<std::string, ErrorText> read_file_bytes(const std::string& canonical) {
  // Non-blocking open so that a FIFO cannot hang a worker; regular files
  // ignore the flag.
  Fd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return ErrorText{system_error(errno)};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return ErrorText{system_error(errno)};
  if (S_ISDIR(st.st_mode)) return ErrorText{system_error(EISDIR)};
  if (!S_ISREG(st.st_mode)) return ErrorText{"not a regular file"};
  if (static_cast<std::uint64_t>(st.st_size) > kMaxRead) return ErrorText{system_error(EFBIG)};
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorText{system_error(errno)};
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > kMaxRead) return ErrorText{system_error(EFBIG)};
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

struct Checked {
  std::string decoded;
  std::string canonical;
};

Result<Checked, CallError> check(const FsContext& ctx, std::string_view encoded) {
  CompiledScope static_scope;
  if (const auto* global = ctx.table->global_scope("fs")) static_scope = compile_path_entries(*global, *ctx.folders);
  CompiledScope runtime = ctx.runtime->snapshot();
  PathCheck pc = check_path(encoded, /*decode=*/true, static_scope, &runtime, *ctx.folders);
  if (pc.verdict == Verdict::not_utf8) return errors::path_not_utf8();
  if (pc.verdict != Verdict::allowed) return errors::forbidden_path(pc.decoded);
  return Checked{pc.decoded, pc.canonical};
}

void write_command(const FsContext& ctx, const Call& call, const Responder& done) {
  if (call.form != BodyForm::raw) return done(errors::unexpected_body());
  if (!call.path_header) return done(errors::missing_file_path());
  auto checked = check(ctx, *call.path_header);
  if (!checked) return done(checked.error());
  auto options = parse_write_options(call.options_header);
  if (auto err = write_file_bytes(checked.value().canonical, call.body, options))
    return done(errors::write_failed(checked.value().decoded, *err));
  done(Reply::none());
}

void read_text_command(const FsContext& ctx, const Call& call, const Responder& done) {
  auto path = string_arg(call, "read_text_file", "path");
  if (!path) return done(path.error());
  auto checked = check(ctx, path.value());
  if (!checked) return done(checked.error());
  auto bytes = read_file_bytes(checked.value().canonical);
  if (!bytes) return done(errors::read_failed(checked.value().decoded, bytes.error().text));
  done(Reply::raw(std::move(bytes).value()));
}

void read_dir_command(const FsContext& ctx, const Call& call, const Responder& done) {
  auto path = string_arg(call, "read_dir", "path");
  if (!path) return done(path.error());
  auto checked = check(ctx, path.value());
  if (!checked) return done(checked.error());
  const std::string& dir = checked.value().canonical;
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (dfd.get() < 0) return done(errors::read_dir_failed(checked.value().decoded, system_error(errno)));
  DIR* d = ::fdopendir(::dup(dfd.get()));
  if (!d) return done(errors::read_dir_failed(checked.value().decoded, system_error(errno)));
  std::vector<nlohmann::json> entries;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // JSON cannot carry such a name faithfully; the page could not read it
    // back by that name either.
    if (!is_valid_utf8(name)) continue;
    struct stat st;
    bool have = ::fstatat(dfd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool is_link = have && S_ISLNK(st.st_mode);
    entries.push_back({{"name", name},
                       {"isDirectory", have && S_ISDIR(st.st_mode)},
                       {"isFile", have && S_ISREG(st.st_mode)},
                       {"isSymlink", is_link}});
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return done(errors::read_dir_failed(checked.value().decoded, system_error(err)));
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a["name"].template get<std::string>() < b["name"].template get<std::string>(); });
  done(Reply::json(nlohmann::json(std::move(entries))));
}

}  // namespace

Service make_fs_service(FsContext ctx) {
  Service s;
  s.name = "fs";
  auto on_worker = [ctx](void (*fn)(const FsContext&, const Call&, const Responder&)) {
    return ServiceCommand{RunOn::worker, [ctx, fn](const Call& c, Responder done) { fn(ctx, c, done); }};
  };
  s.commands.emplace("write_file", on_worker(&write_command));
  s.commands.emplace("write_text_file", on_worker(&write_command));
  s.commands.emplace("read_text_file", on_worker(&read_text_command));
  s.commands.emplace("read_dir", on_worker(&read_dir_command));
  return s;
}

}  // namespace tarnwell::shell
