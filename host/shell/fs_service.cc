#include "shell/fs_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "shell/fd.h"
#include "shell/path_text.h"
#include "shell/safe_open.h"
#include "shell/temp_file.h"

namespace tarnwell::shell {
namespace {

// Reads larger than this are refused rather than risking the whole process.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;
// Large transfers go in slices of this size, with a look at the cancel flag
// between two.
constexpr std::size_t kSlice = std::size_t{1} << 20;

constexpr const char* kCancelled = "cancelled: the application is closing";

std::string system_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

bool cancelled(const FileJobs* jobs) { return jobs && jobs->cancelled(); }

enum class Written { all, failed, cancelled };

Written write_all(int fd, std::string_view bytes, const FileJobs* jobs) {
  while (!bytes.empty()) {
    if (cancelled(jobs)) return Written::cancelled;
    ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kSlice));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Written::failed;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Written::all;
}

// Copies what `from` holds from its current offset to `to`.
Written copy_all(int from, int to, const FileJobs* jobs) {
  std::string buf(kSlice, '\0');
  while (true) {
    if (cancelled(jobs)) return Written::cancelled;
    ssize_t n = ::read(from, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Written::failed;
    }
    if (n == 0) return Written::all;
    Written w = write_all(to, std::string_view(buf.data(), static_cast<std::size_t>(n)), jobs);
    if (w != Written::all) return w;
  }
}

// Streams what is still to come of a body to `to`, one slice at a time.
Written copy_body(BodySource& from, int to, const FileJobs* jobs) {
  std::string buf(kSlice, '\0');
  while (true) {
    if (cancelled(jobs)) return Written::cancelled;
    auto n = from.read(buf.data(), buf.size());
    if (!n) return Written::failed;
    if (*n == 0) return Written::all;
    Written w = write_all(to, std::string_view(buf.data(), *n), jobs);
    if (w != Written::all) return w;
  }
}

}  // namespace

int copy_content(int from, int to) { return copy_all(from, to, nullptr) == Written::all ? 0 : errno; }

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

std::optional<std::string> write_file_bytes(const std::string& canonical, const RawBody& body, const WriteOptions& o,
                                            FileJobs* jobs) {
  auto parent = open_parent(canonical);
  if (!parent) return system_error(parent.error());
  const int dir = parent.value().dir.get();
  const std::string& name = parent.value().name;

  // Held until the new content has replaced the target (or failed to): the
  // look below and the old content an append starts from stay the target's
  // own meanwhile.
  auto turn = FileTurn::take(dir, name, jobs);
  if (!turn) {
    switch (turn.error()) {
      case FileTurn::Refused::file_in_use:
        return std::string(kFileInUse);
      case FileTurn::Refused::folder_in_use:
        return std::string(kFolderInUse);
      case FileTurn::Refused::cancelled:
        return std::string(kCancelled);
    }
  }
  struct stat st;
  bool exists = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return system_error(errno);
  if (exists && S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) return std::string(kNotRegularFile);
  if (exists && o.create_new) return system_error(EEXIST);
  if (!exists && !o.create && !o.create_new) return system_error(ENOENT);
  if (cancelled(jobs)) return std::string(kCancelled);

  // An existing file keeps its mode, but not the set-user-ID and
  // set-group-ID bits: the page's content is not the program they were
  // given to.
  const mode_t mode = exists ? (st.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) : 0666;
  remove_abandoned_temps(dir);
  TempFile temp(dir, jobs);
  // Until it is complete the replacement stays readable to its owner (so a
  // later sweep can look at it) and to nobody else. Writing the target in
  // place instead, where no temporary file can be made, would leave it torn
  // if the write failed or the host died half-way.
  if (int err = temp.create(exists ? 0600 : 0666))
    return "cannot create a temporary file in the folder: " + system_error(err);
  auto outcome = [](Written w) { return w == Written::cancelled ? std::string(kCancelled) : system_error(errno); };

  if (o.append && exists) {
    Fd old(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!old.valid()) return system_error(errno);
    struct stat ost;
    if (::fstat(old.get(), &ost) != 0) return system_error(errno);
    if (!S_ISREG(ost.st_mode)) return std::string(kNotRegularFile);
    if (Written w = copy_all(old.get(), temp.fd(), jobs); w != Written::all) return outcome(w);
  }
  for (const auto& chunk : body.chunks)
    if (Written w = write_all(temp.fd(), chunk, jobs); w != Written::all) return outcome(w);
  if (body.rest) {
    Written w = copy_body(*body.rest, temp.fd(), jobs);
    if (w == Written::failed && body.rest->failed()) return std::string(kBodyUnreadable);
    if (w != Written::all) return outcome(w);
  }
  // umask must not narrow an existing file's mode.
  if (exists && ::fchmod(temp.fd(), mode) != 0) return system_error(errno);
  if (int err = temp.finish()) return system_error(err);
  if (cancelled(jobs)) return std::string(kCancelled);
  // createNew must not replace a file that appeared since the look above.
  int renamed = o.create_new ? ::renameat2(dir, temp.name().c_str(), dir, name.c_str(), RENAME_NOREPLACE)
                             : ::renameat(dir, temp.name().c_str(), dir, name.c_str());
  if (renamed != 0) return system_error(errno);
  temp.renamed();
  return std::nullopt;
}

Result<FileContent, ErrorText> open_file_for_read(const std::string& canonical) {
  auto parent = open_parent(canonical);
  if (!parent) return ErrorText{system_error(parent.error())};
  // Non-blocking open so that a FIFO cannot hang a worker; regular files
  // ignore the flag.
  Fd fd(::openat(parent.value().dir.get(), parent.value().name.c_str(),
                 O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return ErrorText{system_error(errno)};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return ErrorText{system_error(errno)};
  if (S_ISDIR(st.st_mode)) return ErrorText{system_error(EISDIR)};
  if (!S_ISREG(st.st_mode)) return ErrorText{kNotRegularFile};
  if (static_cast<std::uint64_t>(st.st_size) > kMaxRead) return ErrorText{system_error(EFBIG)};
  return FileContent{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

Result<std::string, ErrorText> read_file_content(const FileContent& file, const FileJobs* jobs) {
  std::string out(static_cast<std::size_t>(file.size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    if (cancelled(jobs)) return ErrorText{kCancelled};
    ssize_t n = ::pread(file.fd.get(), out.data() + got, std::min(out.size() - got, kSlice), static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorText{system_error(errno)};
    }
    if (n == 0) return ErrorText{kFileShrank};
    got += static_cast<std::size_t>(n);
  }
  return out;
}

std::string file_stamp(const struct stat& st) {
  char text[160];
  std::snprintf(text, sizeof text, "%llx-%llx-%llx-%llx.%lx-%llx.%lx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec), static_cast<unsigned long>(st.st_mtim.tv_nsec),
                static_cast<unsigned long long>(st.st_ctim.tv_sec), static_cast<unsigned long>(st.st_ctim.tv_nsec));
  return text;
}

Result<FileRange, ErrorText> read_file_range(const std::string& canonical, std::uint64_t offset,
                                             const std::optional<std::string>& stamp) {
  if (!stamp && offset != 0) return ErrorText{system_error(EINVAL)};
  auto file = open_file_for_read(canonical);
  if (!file) return file.error();
  const int fd = file.value().fd.get();
  struct stat st;
  if (::fstat(fd, &st) != 0) return ErrorText{system_error(errno)};
  FileRange range{{}, static_cast<std::uint64_t>(st.st_size), file_stamp(st)};
  if (stamp && *stamp != range.stamp) return ErrorText{kFileChanged};
  if (offset > range.size) return ErrorText{system_error(EINVAL)};
  range.bytes.assign(static_cast<std::size_t>(std::min<std::uint64_t>(kReadRange, range.size - offset)), '\0');
  std::size_t got = 0;
  while (got < range.bytes.size()) {
    ssize_t n = ::pread(fd, range.bytes.data() + got, range.bytes.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorText{system_error(errno)};
    }
    if (n == 0) return ErrorText{kFileShrank};
    got += static_cast<std::size_t>(n);
  }
  // Written to while these bytes were read: they may be half old, half new.
  if (::fstat(fd, &st) != 0) return ErrorText{system_error(errno)};
  if (file_stamp(st) != range.stamp) return ErrorText{kFileChanged};
  return range;
}

Result<std::string, ErrorText> read_file_bytes(const std::string& canonical, const FileJobs* jobs) {
  auto file = open_file_for_read(canonical);
  if (!file) return file.error();
  return read_file_content(file.value(), jobs);
}

namespace {

struct Checked {
  std::string decoded;
  std::string canonical;
  bool names_folder = false;
};

using FailureText = CallError (*)(std::string path, std::string system_error);

// What the commands of one service share. The static scope is made once, at
// start, with the user's folders resolved then: resolved again for every
// call, a Downloads or Documents folder swapped for a link would bring the
// link's target into the scope for as long as the swap lasts.
struct FsState {
  FsContext ctx;
  CompiledScope static_scope;
};

// The scope check of one path argument. A path too long to name anything is
// the command's own failure (`fail`), not a refusal.
Result<Checked, CallError> check(const FsState& state, std::string_view encoded, FailureText fail) {
  CompiledScope runtime = state.ctx.runtime->snapshot();
  PathCheck pc = check_path(encoded, /*decode=*/true, state.static_scope, &runtime, *state.ctx.folders);
  if (pc.verdict == Verdict::not_utf8) return errors::path_not_utf8();
  if (pc.verdict == Verdict::name_too_long) return fail(pc.decoded, system_error(ENAMETOOLONG));
  if (pc.verdict == Verdict::dot_last_part) return fail(pc.decoded, kDotLastPart);
  if (pc.verdict != Verdict::allowed) return errors::forbidden_path(pc.decoded);
  return Checked{pc.decoded, pc.canonical, pc.names_folder};
}

void write_command(FsState& state, const Call& call, const Responder& done) {
  if (call.form != BodyForm::raw) return done(errors::unexpected_body());
  if (!call.path_header) return done(errors::missing_file_path());
  auto checked = check(state, *call.path_header, &errors::write_failed);
  if (!checked) return done(checked.error());
  const Checked& c = checked.value();
  // "name/" names a folder, which a write cannot make into a file.
  if (c.names_folder) return done(errors::write_failed(c.decoded, system_error(EISDIR)));
  auto options = parse_write_options(call.options_header);
  // The body is read only under the target's turn, straight into the new
  // content: a write waiting for its turn holds no copy of its bytes.
  if (auto err = write_file_bytes(c.canonical, call.body, options, state.ctx.jobs)) {
    if (call.body.rest && call.body.rest->failed()) return done(errors::unexpected_body());
    return done(errors::write_failed(c.decoded, *err));
  }
  done(Reply::none());
}

void read_text_command(FsState& state, const Call& call, const Responder& done) {
  auto path = string_arg(call, "read_text_file", "path");
  if (!path) return done(path.error());
  auto checked = check(state, path.value(), &errors::read_failed);
  if (!checked) return done(checked.error());
  const Checked& c = checked.value();
  if (c.names_folder) {
    // "name/" names a folder; a file of that name is not one. The look by
    // name only picks the error text.
    struct stat st;
    bool is_dir = ::stat(c.canonical.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return done(errors::read_failed(c.decoded, system_error(is_dir ? EISDIR : ENOTDIR)));
  }
  if (auto it = call.args.find("range"); it != call.args.end()) {
    auto bad = [&](const char* what) {
      return done(errors::invalid_args("read_text_file", "range", what));
    };
    if (!it->is_object()) return bad("expected an object with `offset` and, after the first range, `stamp`");
    auto off = it->find("offset");
    if (off == it->end() || !off->is_number_integer() || off->get<std::int64_t>() < 0) return bad("`offset` must be a whole number of bytes");
    std::optional<std::string> stamp;
    if (auto st = it->find("stamp"); st != it->end()) {
      if (!st->is_string()) return bad("`stamp` must be text");
      stamp = st->get<std::string>();
    }
    auto range = read_file_range(c.canonical, off->get<std::uint64_t>(), stamp);
    if (!range) return done(errors::read_failed(c.decoded, range.error().text));
    Reply reply = Reply::raw(std::move(range.value().bytes));
    reply.headers = {{"Tarnwell-File-Size", std::to_string(range.value().size)},
                     {"Tarnwell-File-Stamp", std::move(range.value().stamp)}};
    return done(std::move(reply));
  }
  // Opened and checked here; the bytes are read on their way to the page.
  auto file = open_file_for_read(c.canonical);
  if (!file) return done(errors::read_failed(c.decoded, file.error().text));
  done(Reply::file_content(std::move(file).value()));
}

void read_dir_command(FsState& state, const Call& call, const Responder& done) {
  auto path = string_arg(call, "read_dir", "path");
  if (!path) return done(path.error());
  auto checked = check(state, path.value(), &errors::read_dir_failed);
  if (!checked) return done(checked.error());
  const Checked& c = checked.value();
  auto fail = [&](int err) { done(errors::read_dir_failed(c.decoded, system_error(err))); };
  auto parent = open_parent(c.canonical);
  if (!parent) return fail(parent.error());
  Fd dfd(::openat(parent.value().dir.get(), parent.value().name.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!dfd.valid()) return fail(errno);
  int listing = ::fcntl(dfd.get(), F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return fail(errno);
  DIR* d = ::fdopendir(listing);
  if (!d) {
    int err = errno;
    ::close(listing);
    return fail(err);
  }
  struct Entry {
    std::string name;
    bool is_dir, is_file, is_link;
  };
  std::vector<Entry> entries;
  int err = 0;
  while (true) {
    if (cancelled(state.ctx.jobs)) {
      err = ECANCELED;
      break;
    }
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      err = errno;
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // JSON cannot carry such a name faithfully; the page could not read it
    // back by that name either.
    if (!is_valid_utf8(name)) continue;
    struct stat st;
    bool have = ::fstatat(dfd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // An entry that went away while we listed (a write's temporary file
    // renamed over its target) is simply no longer there.
    if (!have && errno == ENOENT) continue;
    // The host's own temporary files are not the user's: a write's, or one
    // that a write killed half-way left until the next write here clears it.
    if (have && S_ISREG(st.st_mode) && is_host_temp(dfd.get(), name)) continue;
    entries.push_back({std::move(name), have && S_ISDIR(st.st_mode), have && S_ISREG(st.st_mode),
                       have && S_ISLNK(st.st_mode)});
  }
  ::closedir(d);
  if (err != 0) return fail(err);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  nlohmann::json list = nlohmann::json::array();
  for (auto& e : entries)
    list.push_back({{"name", std::move(e.name)}, {"isDirectory", e.is_dir}, {"isFile", e.is_file}, {"isSymlink", e.is_link}});
  done(Reply::json(std::move(list)));
}

}  // namespace

Service make_fs_service(FsContext ctx) {
  auto state = std::make_shared<FsState>();
  state->ctx = ctx;
  if (const auto* global = ctx.table->global_scope("fs")) state->static_scope = compile_path_entries(*global, *ctx.folders);
  Service s;
  s.name = "fs";
  auto on_worker = [state](void (*fn)(FsState&, const Call&, const Responder&), BodyForm body) {
    return ServiceCommand{RunOn::worker, [state, fn](const Call& c, Responder done) { fn(*state, c, done); }, body};
  };
  s.commands.emplace("write_file", on_worker(&write_command, BodyForm::raw));
  s.commands.emplace("write_text_file", on_worker(&write_command, BodyForm::raw));
  s.commands.emplace("read_text_file", on_worker(&read_text_command, BodyForm::json));
  s.commands.emplace("read_dir", on_worker(&read_dir_command, BodyForm::json));
  return s;
}

}  // namespace tarnwell::shell
