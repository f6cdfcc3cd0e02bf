#include "shell/fs_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "shell/fd.h"
#include "shell/path_text.h"
#include "shell/safe_open.h"
#include "shell/new_file.h"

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

// Why a write could not make the file its content goes into.
std::string no_new_file(int err) { return "cannot create a temporary file in the folder: " + system_error(err); }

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

// Copies what `from` holds from its current offset to `to`: a slice at a
// time in the kernel, where the file systems let it, so that no buffer is
// made, filled and emptied for each copy (an append's old content is
// copied in its turn on the file, while others wait for it).
Written copy_all(int from, int to, const FileJobs* jobs) {
  while (true) {
    if (cancelled(jobs)) return Written::cancelled;
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kSlice, 0);
    if (n > 0) continue;
    if (n == 0) return Written::all;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return Written::failed;
    break;  // then the copy goes through memory
  }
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

namespace {

using Clock = std::chrono::steady_clock;

// How often a lock another program holds is tried again.
constexpr auto kRetry = std::chrono::milliseconds(20);

// The turns of writes made through write_file_bytes.
FileTurns& shared_turns() {
  static auto* turns = new FileTurns;  // never destroyed: a worker may still write at exit
  return *turns;
}

// Runs a write's steps on the thread that waits for it: the first step at
// once, those posted later as they come due.
class WaitingThread : public Executor {
 public:
  void on_main(std::function<void()> fn) override { fn(); }
  std::optional<std::string> on_worker(std::function<void()> fn) override {
    on_worker_at(Clock::time_point::min(), std::move(fn));
    return std::nullopt;
  }
  void on_worker_at(Clock::time_point when, std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      jobs_.emplace(when, std::move(fn));
    }
    cv_.notify_one();
  }
  void run_until(const std::atomic<bool>& done) {
    std::unique_lock lock(mu_);
    while (!done.load()) {
      if (jobs_.empty()) {
        cv_.wait(lock);
        continue;
      }
      if (jobs_.begin()->first > Clock::now()) {
        const Clock::time_point due = jobs_.begin()->first;  // the entry may go while this waits
        cv_.wait_until(lock, due);
        continue;
      }
      auto job = std::move(jobs_.begin()->second);
      jobs_.erase(jobs_.begin());
      lock.unlock();
      job();
      lock.lock();
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::function<void()>> jobs_;
};

// One write, from its call until it is settled. Every step runs on a worker
// of `exec`; a write that waits for its turn is a queued job or an entry of
// the turns, never a thread.
class Write final : public TurnWaiter, public std::enable_shared_from_this<Write> {
 public:
  using Done = std::function<void(std::optional<std::string>)>;

  Write(std::string canonical, std::shared_ptr<const RawBody> body, WriteOptions options, FileJobs* jobs,
        FileTurns& turns, Executor& exec, Done done)
      : canonical_(std::move(canonical)),
        body_(std::move(body)),
        options_(options),
        jobs_(jobs),
        turns_(turns),
        exec_(exec),
        done_(std::move(done)),
        called_(Clock::now()) {}

  void start();

  void resume(FileTurns::Key key) override {
    key_ = key;
    holding_ = true;
    post([self = shared_from_this()] { self->place(); });
  }
  // Only what comes after this write's own call counts against it, and
  // the wait on one file starts again when the lock waited on is another's.
  bool charge(FileTurns::Key key, Clock::time_point from, Clock::time_point to) override {
    if (key != waited_key_) {
      waited_key_ = key;
      waited_on_file_ = {};
    }
    from = std::max(from, called_);
    if (to > from) {
      waited_ += to - from;
      waited_on_file_ += to - from;
    }
    return waited_out();
  }
  void refuse() override {
    post([self = shared_from_this()] { self->finish(std::string(kFileInUse)); });
  }

 private:
  bool waited_out() const { return waited_on_file_ >= kTurnWait || waited_ >= kTurnWaitInAll; }
  void post(std::function<void()> step) {
    auto again = step;
    if (exec_.on_worker(std::move(step))) again();
  }
  void place();
  void lock_or_wait();
  void poll();
  void replace_in_turn();
  std::optional<std::string> write_body(int to);
  std::optional<std::string> copy_out(int from, int to);
  std::optional<std::string> append_body(int to);
  std::optional<std::string> stage();
  void end_turn();
  void finish(std::optional<std::string> error);
  void fail(int err) { finish(system_error(err)); }

  const std::string canonical_;
  const std::shared_ptr<const RawBody> body_;
  const WriteOptions options_;
  FileJobs* const jobs_;
  FileTurns& turns_;
  Executor& exec_;
  Done done_;
  const Clock::time_point called_;

  Fd dir_;
  std::string name_;
  std::optional<NewFile> staged_;  // the body, once it is written to a file of its own
  Fd target_;                      // the file whose turn this write takes
  struct stat target_st_{};
  FileTurns::Key key_{};
  bool holding_ = false;  // the turn on key_ is this write's
  FileTurns::Key waited_key_{};
  Clock::duration waited_{}, waited_on_file_{};
  // Since when this write has waited on another program's lock without a
  // break: every moment from there counts, the looks between two tries too.
  bool waiting_ = false;
  Clock::time_point last_try_;
  std::vector<std::shared_ptr<Write>> joined_;  // appends written with this one
};

void Write::start() {
  auto parent = open_parent(canonical_);
  if (!parent) return fail(parent.error());
  dir_ = std::move(parent.value().dir);
  name_ = std::move(parent.value().name);
  // What no write can change is refused before the body is read.
  struct stat st;
  bool exists = ::fstatat(dir_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  const int err = exists ? 0 : errno;
  // The name was looked up as another program renamed a file over it: what
  // it holds is decided when the write looks again.
  const bool unsure = err == ESTALE;
  if (!exists && err != ENOENT && !unsure) return fail(err);
  if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) return finish(std::string(kNotRegularFile));
  if (exists && options_.create_new) return fail(EEXIST);
  if (!exists && !unsure && !options_.create && !options_.create_new) return fail(ENOENT);
  if (cancelled(jobs_)) return finish(std::string(kCancelled));

  remove_abandoned_temps(dir_.get());
  // A body still to come is read now, before the write takes any turn, so a
  // slow page holds up no other write; one already in memory goes straight
  // into the content it ends in.
  if (body_->rest) {
    if (auto err = stage()) return finish(std::move(*err));
  }
  place();
}

// Writes the body (what is in memory, then what is still to come) to `to`.
std::optional<std::string> Write::write_body(int to) {
  auto outcome = [](Written w) { return w == Written::cancelled ? std::string(kCancelled) : system_error(errno); };
  for (const auto& chunk : body_->chunks)
    if (Written w = write_all(to, chunk, jobs_); w != Written::all) return outcome(w);
  if (body_->rest) {
    Written w = copy_body(*body_->rest, to, jobs_);
    if (w == Written::failed && body_->rest->failed()) return std::string(kBodyUnreadable);
    if (w != Written::all) return outcome(w);
  }
  return std::nullopt;
}

std::optional<std::string> Write::copy_out(int from, int to) {
  Written w = copy_all(from, to, jobs_);
  if (w == Written::all) return std::nullopt;
  return w == Written::cancelled ? std::string(kCancelled) : system_error(errno);
}

// Adds the body to `to`: from the staged file if it was read ahead,
// straight from memory otherwise.
std::optional<std::string> Write::append_body(int to) {
  if (!staged_) return write_body(to);
  if (::lseek(staged_->fd(), 0, SEEK_SET) != 0) return system_error(errno);
  return copy_out(staged_->fd(), to);
}

std::optional<std::string> Write::stage() {
  auto made = NewFile::make(dir_.get(), 0666, jobs_);
  if (!made) return no_new_file(made.error());
  staged_.emplace(std::move(made).value());
  return write_body(staged_->fd());
}

// Puts the body in place: a new name gets the staged file itself; an
// existing file is replaced in this write's turn on it. Runs again whenever
// what the name holds has changed under the write.
void Write::place() {
  // A name that changes under every look is another program at work too:
  // the time spent looking again counts against the bound in all.
  auto since = Clock::now();
  auto looked_again_too_long = [&] {
    auto now = Clock::now();
    waited_ += now - since;
    since = now;
    return waited_ >= kTurnWaitInAll;
  };
  while (true) {
    if (cancelled(jobs_)) return finish(std::string(kCancelled));
    struct stat named;
    if (::fstatat(dir_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      // ESTALE: the entry pointed, as it was looked up, at a file another
      // program's rename over the name had just let go of. Look again.
      if (errno == ESTALE) {
        if (looked_again_too_long()) return finish(std::string(kFileInUse));
        continue;
      }
      if (errno != ENOENT) return fail(errno);
      end_turn();
      if (!options_.create && !options_.create_new) return fail(ENOENT);
      if (!staged_) {
        if (auto err = stage()) return finish(std::move(*err));
      }
      if (int err = staged_->sync()) return fail(err);
      int err = staged_->link_as(name_);
      if (err == 0) return finish(std::nullopt);
      // Made meanwhile, by another write or program: createNew must not
      // touch it; anything else takes that file's turn.
      if (err != EEXIST || options_.create_new) return fail(err);
      if (looked_again_too_long()) return finish(std::string(kFileInUse));
      continue;
    }
    if (S_ISDIR(named.st_mode)) return fail(EISDIR);
    if (!S_ISREG(named.st_mode)) return finish(std::string(kNotRegularFile));
    if (options_.create_new) return fail(EEXIST);
    Fd target(::openat(dir_.get(), name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!target.valid()) {
      if (errno != ENOENT && errno != ELOOP && errno != ESTALE) return fail(errno);
      if (looked_again_too_long()) return finish(std::string(kFileInUse));
      continue;  // replaced since the look
    }
    struct stat st;
    if (::fstat(target.get(), &st) != 0) return fail(errno);
    if (!same_file(st, named) || !S_ISREG(st.st_mode)) {
      if (looked_again_too_long()) return finish(std::string(kFileInUse));
      continue;
    }
    FileTurns::Key key{st.st_dev, st.st_ino};
    // The wait on one file starts again when the name holds another.
    if (key != waited_key_) {
      waited_key_ = key;
      waited_on_file_ = {};
    }
    target_ = std::move(target);
    target_st_ = st;
    if (!holding_ || key != key_) {
      // A turn on what the name held before goes over to what it holds
      // now, and the writes queued for it go along, all at once.
      bool mine = holding_ ? turns_.move(std::exchange(key_, key), key, shared_from_this())
                           : turns_.take(key_ = key, shared_from_this());
      if (!mine) {
        holding_ = false;
        waiting_ = false;  // the write ahead waits now, and charges this one
        return;            // resume() comes with the turn
      }
      holding_ = true;
    }
    return lock_or_wait();
  }
}

// In this process's turn: the system's lock keeps other processes out. A
// file system without such locks has only this process's turns.
void Write::lock_or_wait() {
  while (::flock(target_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;
    if (waited_out()) return finish(std::string(kFileInUse));
    auto now = Clock::now();
    if (!waiting_) {
      waiting_ = true;
      last_try_ = now;
    }
    // The last try comes when the wait is up, not a retry later.
    auto left = std::min(kTurnWait - waited_on_file_, kTurnWaitInAll - waited_);
    exec_.on_worker_at(std::min(now + kRetry, last_try_ + left), [self = shared_from_this()] { self->poll(); });
    return;
  }
  // The wait goes on unbroken: a lock won on a file the name no longer
  // holds (another program renamed a fresh one over it and let the old one
  // go) sends the write back to look again, and that time counts too.
  replace_in_turn();
}

void Write::poll() {
  auto now = Clock::now();
  charge(key_, last_try_, now);
  auto from = std::exchange(last_try_, now);
  // The writes queued behind this one wait on the same program.
  turns_.charge_queued(key_, from, now);
  if (cancelled(jobs_)) return finish(std::string(kCancelled));
  // A wait that is up still ends with a look and a try: this try may come
  // later than it was due (the workers had other jobs), and the lock may
  // be free by now. Only then is the write refused.
  //
  // Another window's write puts its new content in place and so moves the
  // name on; the turn is then on what the name holds now.
  if (!names_file(dir_.get(), name_, target_.get())) return place();
  lock_or_wait();
}

void Write::replace_in_turn() {
  // The write that had the lock before may have replaced the file meanwhile.
  if (!names_file(dir_.get(), name_, target_.get())) {
    target_.close();
    return place();
  }
  std::optional<NewFile> joined;
  if (options_.append) {
    // The old content, then the body.
    auto made = NewFile::make(dir_.get(), 0600, jobs_);
    if (!made) return finish(no_new_file(made.error()));
    joined.emplace(std::move(made).value());
    if (auto err = copy_out(target_.get(), joined->fd())) return finish(std::move(*err));
    if (auto err = append_body(joined->fd())) return finish(std::move(*err));
    // The appends queued right behind go in with this one, in their order:
    // one copy, one sync and one rename for all, and the system's lock is
    // free for another program sooner.
    auto appends_here = [this](TurnWaiter& w) {
      auto* other = dynamic_cast<Write*>(&w);
      return other && other->options_.append && other->jobs_ == jobs_;
    };
    for (auto& w : turns_.take_joining(key_, appends_here)) {
      // Recorded before its body goes in: from here it ends as this one does.
      joined_.push_back(std::static_pointer_cast<Write>(std::move(w)));
      if (auto err = joined_.back()->append_body(joined->fd())) return finish(std::move(*err));
    }
  } else if (!staged_) {
    if (auto err = stage()) return finish(std::move(*err));
  }
  NewFile* content = joined ? &*joined : &*staged_;
  // An existing file keeps its mode, but not the set-user-ID and
  // set-group-ID bits: the page's content is not the program they were
  // given to.
  if (::fchmod(content->fd(), target_st_.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) != 0) return fail(errno);
  if (int err = content->sync()) return fail(err);
  if (cancelled(jobs_)) return finish(std::string(kCancelled));
  if (int err = content->replace(name_)) return fail(err);
  finish(std::nullopt);
}

// The system's lock goes first: by the time the next write of this process
// has the turn, it can take that lock too.
void Write::end_turn() {
  target_.close();
  if (!holding_) return;
  holding_ = false;
  turns_.release(key_);
}

void Write::finish(std::optional<std::string> error) {
  staged_.reset();
  end_turn();
  // The appends that went in with this one were written, or not, with it.
  for (auto& w : std::exchange(joined_, {})) w->post([w, error] { w->finish(error); });
  if (auto done = std::exchange(done_, nullptr)) done(std::move(error));
}

}  // namespace

std::optional<std::string> write_file_bytes(const std::string& canonical, const RawBody& body, const WriteOptions& o,
                                            FileJobs* jobs) {
  WaitingThread here;
  std::atomic<bool> settled{false};
  std::optional<std::string> error;
  // The body stays the caller's: it outlives the write.
  std::shared_ptr<const RawBody> borrowed(&body, [](const RawBody*) {});
  auto write = std::make_shared<Write>(canonical, std::move(borrowed), o, jobs, shared_turns(), here,
                                       [&](std::optional<std::string> e) {
                                         error = std::move(e);
                                         settled.store(true);
                                       });
  write->start();
  write.reset();
  here.run_until(settled);
  return error;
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
  FileTurns turns;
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

void write_command(FsState& state, Call& call, Responder done) {
  if (call.form != BodyForm::raw) return done(errors::unexpected_body());
  if (!call.path_header) return done(errors::missing_file_path());
  auto checked = check(state, *call.path_header, &errors::write_failed);
  if (!checked) return done(checked.error());
  const Checked& c = checked.value();
  // "name/" names a folder, which a write cannot make into a file.
  if (c.names_folder) return done(errors::write_failed(c.decoded, system_error(EISDIR)));
  auto options = parse_write_options(call.options_header);
  // The body is read only once the checks have passed, straight into the
  // new content: the write holds no copy of its bytes.
  auto body = std::make_shared<RawBody>(std::move(call.body));
  auto settle = [done = std::move(done), body, path = c.decoded](std::optional<std::string> err) mutable {
    if (!err) return done(Reply::none());
    if (body->rest && body->rest->failed()) return done(errors::unexpected_body());
    done(errors::write_failed(path, *err));
  };
  if (!state.ctx.executor) {
    // Waits here, on the thread that runs the command.
    auto err = write_file_bytes(c.canonical, *body, options, state.ctx.jobs);
    return settle(std::move(err));
  }
  std::make_shared<Write>(c.canonical, std::move(body), options, state.ctx.jobs, state.turns, *state.ctx.executor,
                          std::move(settle))
      ->start();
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
    return ServiceCommand{RunOn::worker, [state, fn](Call& c, Responder done) { fn(*state, c, done); }, body};
  };
  // A write may go on after its command returns, with the call's body and
  // the only responder.
  auto write = ServiceCommand{
      RunOn::worker, [state](Call& c, Responder done) { write_command(*state, c, std::move(done)); }, BodyForm::raw};
  s.commands.emplace("write_file", write);
  s.commands.emplace("write_text_file", write);
  s.commands.emplace("read_text_file", on_worker(&read_text_command, BodyForm::json));
  s.commands.emplace("read_dir", on_worker(&read_dir_command, BodyForm::json));
  return s;
}

}  // namespace tarnwell::shell
