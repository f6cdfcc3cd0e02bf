#include "shell/fs_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/fd.h"
#include "shell/new_file.h"
#include "shell/path_text.h"
#include "shell/safe_open.h"
#include "shell/worker_pool.h"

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

// A file as a lane knows it: its device and inode.
using FileId = std::pair<dev_t, ino_t>;

class Write;

// The writes of one window, one lane per folder and name. The writes of a
// name go in call order, one at a time: only the head of a lane runs, the
// writes behind it are data here and hold no thread. Writes of different
// names never meet here. Any thread may call; nothing waits but for the
// lanes' own lock, which is held for a few steps on this data only.
class WriteLanes {
 public:
  struct Key {
    dev_t dev;
    ino_t ino;  // of the folder
    std::string name;
    auto operator<=>(const Key&) const = default;
  };

  // Queues `write` at the end of its lane: true when it heads the lane and
  // is to be run now.
  bool enter(const Key& key, std::shared_ptr<Write> write) {
    std::lock_guard lock(mu_);
    auto& writes = lanes_[key].writes;
    writes.push_back(std::move(write));
    return writes.size() == 1;
  }
  // The head leaves its lane: the write that heads it now, if any.
  std::shared_ptr<Write> leave(const Key& key) {
    std::lock_guard lock(mu_);
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return nullptr;
    it->second.writes.pop_front();
    if (it->second.writes.empty()) {
      lanes_.erase(it);
      return nullptr;
    }
    return it->second.writes.front();
  }
  // The writes right behind the head that `joins` takes, up to the first it
  // does not: from here they are the head's to finish.
  std::vector<std::shared_ptr<Write>> take_behind(const Key& key, const std::function<bool(const Write&)>& joins) {
    std::vector<std::shared_ptr<Write>> taken;
    std::lock_guard lock(mu_);
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return taken;
    auto& writes = it->second.writes;
    while (writes.size() > 1 && joins(*writes[1])) {
      taken.push_back(std::move(writes[1]));
      writes.erase(writes.begin() + 1);
    }
    return taken;
  }
  // Since when the lane's writes have found `file` locked by another
  // program: `now` when it is a new finding. What one head found holds for
  // the writes behind it, so that a lock that stays on one file refuses each
  // of them about kTurnWait after its own call, not kTurnWait after the last.
  Clock::time_point held_since(const Key& key, FileId file, Clock::time_point now) {
    std::lock_guard lock(mu_);
    auto& held = lanes_[key].held;
    if (!held || held->first != file) held.emplace(file, now);
    return held->second;
  }
  void lock_won(const Key& key) {
    std::lock_guard lock(mu_);
    if (auto it = lanes_.find(key); it != lanes_.end()) it->second.held.reset();
  }

 private:
  struct Lane {
    std::deque<std::shared_ptr<Write>> writes;  // the head first
    std::optional<std::pair<FileId, Clock::time_point>> held;
  };
  std::mutex mu_;
  std::map<Key, Lane> lanes_;
};

// One write, from its call until it is answered. Its state has one owner
// at a time: the thread that runs the command until the write enters its
// lane; then the job that runs it as the lane's head (again as a job for
// later while another program holds the target's lock); an append that
// goes in with the head's is the head's from when it is taken.
class Write final : public std::enable_shared_from_this<Write> {
 public:
  using Done = std::function<void(std::optional<std::string>)>;

  Write(std::string canonical, std::shared_ptr<const RawBody> body, WriteOptions options, FileJobs* jobs,
        WriteLanes& lanes, Executor& exec, Done done)
      : canonical_(std::move(canonical)),
        body_(std::move(body)),
        options_(options),
        jobs_(jobs),
        lanes_(lanes),
        exec_(exec),
        done_(std::move(done)),
        called_(Clock::now()),
        all_by_(called_ + kTurnWaitInAll) {}

  // On the thread that runs the command: what no write can change is
  // refused at once, a body still to come is read, and the write queues in
  // its lane.
  void start();

 private:
  void run_as_job();
  void run();
  void look_again();
  void replace(mode_t mode);
  std::optional<std::string> stage();
  std::optional<std::string> fill_content();
  std::optional<std::string> fill_appended(int old, mode_t mode);
  std::optional<std::string> write_body(int to);
  std::optional<std::string> copy_out(int from, int to);
  std::optional<std::string> append_body(int to);
  void finish(std::optional<std::string> error);
  void answer(std::optional<std::string> error);
  // EBUSY: another program took the new content's temporary name.
  void fail(int err) { finish(err == EBUSY ? std::string(kFileInUse) : system_error(err)); }
  // A name that changes under every look is another program at work too:
  // looking again ends with the wait in all.
  bool waited_out() const { return Clock::now() >= all_by_; }

  const std::string canonical_;
  const std::shared_ptr<const RawBody> body_;
  const WriteOptions options_;
  FileJobs* const jobs_;
  WriteLanes& lanes_;
  Executor& exec_;
  Done done_;
  const Clock::time_point called_, all_by_;

  Fd dir_;
  Fd target_;  // the file replaced, whose lock the write holds
  std::string name_;
  WriteLanes::Key key_;
  bool in_lane_ = false;
  std::optional<NewFile> content_;              // the new content, in the target's folder
  Fd body_copy_;                                // an append's body still to come, read ahead
  std::vector<std::shared_ptr<Write>> joined_;  // appends written with this one
};

// The look every write makes at a file before it acts: one the user may
// not write stays as it is, as with every editor, though its folder would
// take a new file in its place.
int may_write(int dir, const std::string& name) {
  return ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

void Write::start() {
  auto parent = open_parent(canonical_);
  if (!parent) return fail(parent.error());
  dir_ = std::move(parent.value().dir);
  name_ = std::move(parent.value().name);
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
  if (exists) {
    if (int denied = may_write(dir_.get(), name_); denied == EACCES || denied == EPERM) return fail(denied);
  }
  if (cancelled(jobs_)) return finish(std::string(kCancelled));
  struct stat folder;
  if (::fstat(dir_.get(), &folder) != 0) return fail(errno);
  // A body still to come is read now, before the write enters its lane, so
  // a slow page holds up no other write; one already in memory goes
  // straight into the content it ends in. Whether the file is to be there
  // or not is judged in the write's turn, after the writes ahead of it.
  if (body_->rest) {
    if (auto failed = stage()) return finish(std::move(*failed));
  }
  key_ = {folder.st_dev, folder.st_ino, name_};
  in_lane_ = true;
  // From here the write is the lane's: another thread may run it or take
  // it at once.
  if (lanes_.enter(key_, shared_from_this())) run_as_job();
}

void Write::run_as_job() {
  if (exec_.on_worker([self = shared_from_this()] { self->run(); })) run();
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

// Adds the body to `to`: from the host's own copy if it was read ahead,
// straight from memory otherwise.
std::optional<std::string> Write::append_body(int to) {
  if (!body_copy_.valid()) return write_body(to);
  if (::lseek(body_copy_.get(), 0, SEEK_SET) != 0) return system_error(errno);
  return copy_out(body_copy_.get(), to);
}

// Reads what is still to come of the body. An append's goes into memory of
// the host's own, from where it is copied into the new content in its turn:
// a file just written on the target's file system may not read back true
// (FAT through FUSE gives zeros while it is open). Any other write's body
// goes straight into its new content.
std::optional<std::string> Write::stage() {
  if (!options_.append) return fill_content();
  body_copy_ = Fd(::memfd_create("tarnwell-append", MFD_CLOEXEC));
  if (!body_copy_.valid()) return system_error(errno);
  return write_body(body_copy_.get());
}

// The new content of a write that replaces what it finds: its body, in a
// new file in the target's folder, made once however often the write looks.
std::optional<std::string> Write::fill_content() {
  if (content_) return std::nullopt;
  auto made = NewFile::make(dir_.get(), 0666, jobs_);
  if (!made) return no_new_file(made.error());
  content_.emplace(std::move(made).value());
  return write_body(content_->fd());
}

// The new content of an append, made anew in each turn that finds the file:
// what `old` holds (nothing for a new file, -1), then this body and those of
// the appends that go in with it, in their order. The appends queued right
// behind join it, those that would make the file only if it is not there
// excepted: one copy, one sync and one rename for all, and the system's
// lock is free for another program sooner.
std::optional<std::string> Write::fill_appended(int old, mode_t mode) {
  content_.reset();
  auto made = NewFile::make(dir_.get(), mode, jobs_);
  if (!made) return no_new_file(made.error());
  content_.emplace(std::move(made).value());
  if (old >= 0) {
    if (auto err = copy_out(old, content_->fd())) return err;
  }
  if (auto err = append_body(content_->fd())) return err;
  for (auto& w : joined_)
    if (auto err = w->append_body(content_->fd())) return err;
  for (auto& w : lanes_.take_behind(key_, [](const Write& w) { return w.options_.append && !w.options_.create_new; })) {
    joined_.push_back(std::move(w));
    if (auto err = joined_.back()->append_body(content_->fd())) return err;
  }
  return std::nullopt;
}

// The name changed under the write's look (another program at work): it
// looks again a little later, as it tries a held lock again, and gives up
// with the wait in all.
void Write::look_again() {
  if (waited_out()) return finish(std::string(kFileInUse));
  exec_.on_worker_at(std::min(Clock::now() + kRetry, all_by_), [self = shared_from_this()] { self->run(); });
}

// As the head of its lane: puts the body in place. A new name gets the
// new content itself; an existing file is replaced once its lock is won.
// Runs again, as a job for later, while another program holds that lock or
// another naming holds the folder's, and looks again a little later
// whenever what the name holds changed under it.
void Write::run() {
  if (cancelled(jobs_)) return finish(std::string(kCancelled));
  struct stat named;
  if (::fstatat(dir_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    // ESTALE: the entry pointed, as it was looked up, at a file another
    // program's rename over the name had just let go of.
    if (errno == ESTALE) return look_again();
    if (errno != ENOENT) return fail(errno);
    if (!options_.create && !options_.create_new) return fail(ENOENT);
    if (auto failed = options_.append ? fill_appended(-1, 0666) : fill_content()) return finish(std::move(*failed));
    if (int err = content_->sync()) return fail(err);
    int err = content_->link_as(name_);
    if (err == 0) return finish(std::nullopt);
    // Another naming in the folder holds its lock for a moment.
    if (err == EWOULDBLOCK) return look_again();
    // Made meanwhile, by another program: createNew must not touch it;
    // anything else writes that file.
    if (err != EEXIST || options_.create_new) return fail(err);
    return look_again();
  }
  if (S_ISDIR(named.st_mode)) return fail(EISDIR);
  if (!S_ISREG(named.st_mode)) return finish(std::string(kNotRegularFile));
  if (options_.create_new) return fail(EEXIST);
  Fd target(::openat(dir_.get(), name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st;
  if (!target.valid() || ::fstat(target.get(), &st) != 0 || !same_file(st, named) || !S_ISREG(st.st_mode)) {
    if (!target.valid() && errno != ENOENT && errno != ELOOP && errno != ESTALE) return fail(errno);
    return look_again();  // replaced since the look
  }
  if (int err = may_write(dir_.get(), name_); err == EACCES || err == EPERM) return fail(err);
  // The system's lock keeps other processes out while this write puts
  // its content in place; a file system without such locks has only the
  // lane. The lock is only ever tried: a wait is a job for later.
  if (::flock(target.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    const FileId file{st.st_dev, st.st_ino};
    const auto now = Clock::now();
    const auto by = std::min(std::max(called_, lanes_.held_since(key_, file, now)) + kTurnWait, all_by_);
    // A wait that is up still ended with a look and a try: this try may
    // have come later than it was due, and the lock may have been free.
    if (now >= by) return finish(std::string(kFileInUse));
    exec_.on_worker_at(std::min(now + kRetry, by), [self = shared_from_this()] { self->run(); });
    return;
  }
  lanes_.lock_won(key_);
  // The write that held the lock before may have replaced the file: the
  // lock won is then on a file the name no longer holds.
  if (!names_file(dir_.get(), name_, target.get())) return look_again();
  // An existing file keeps its mode, but not the set-user-ID and
  // set-group-ID bits: the page's content is not the program they were
  // given to.
  target_ = std::move(target);
  replace(st.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID});
}

// With the target's lock held (by target_, until the write is answered).
void Write::replace(mode_t mode) {
  if (auto failed = options_.append ? fill_appended(target_.get(), 0600) : fill_content())
    return finish(std::move(*failed));
  if (cancelled(jobs_)) return finish(std::string(kCancelled));
  // Answered once the content is in place and its folder synced: what
  // becomes of the name afterwards is another write's.
  if (int err = content_->replace(name_, mode)) return fail(err);
  finish(std::nullopt);
}

void Write::finish(std::optional<std::string> error) {
  if (std::exchange(in_lane_, false)) {
    if (auto next = lanes_.leave(key_)) next->run_as_job();
  }
  // The appends that went in with this one were written, or not, with it.
  for (auto& w : std::exchange(joined_, {})) w->answer(error);
  answer(std::move(error));
}

// The new content is closed before the write is answered (it was at its
// naming), so that a read of it through its name finds it whole. The file
// it replaced is let go only after the answer: its last descriptor takes
// the file system's freeing of it along, which is no part of the write.
void Write::answer(std::optional<std::string> error) {
  content_.reset();
  body_copy_.close();
  if (auto done = std::exchange(done_, nullptr)) done(std::move(error));
  target_.close();
  dir_.close();
}

// The lanes and workers of the writes that their callers wait for:
// write_file_bytes, and a service made without an executor.
WriteLanes& own_lanes() {
  static auto* lanes = new WriteLanes;  // never destroyed: a worker may still write at exit
  return *lanes;
}
Executor& own_workers() {
  static auto* pool = new WorkerPool(4);
  static auto* workers = new PoolExecutor(*pool);
  return *workers;
}

// Runs a write on `exec`'s workers and waits for its answer.
std::optional<std::string> write_and_wait(WriteLanes& lanes, Executor& exec, const std::string& canonical,
                                          std::shared_ptr<const RawBody> body, const WriteOptions& o,
                                          FileJobs* jobs) {
  std::promise<std::optional<std::string>> answered;
  auto answer = answered.get_future();
  std::make_shared<Write>(canonical, std::move(body), o, jobs, lanes, exec,
                          [&answered](std::optional<std::string> e) { answered.set_value(std::move(e)); })
      ->start();
  return answer.get();
}

}  // namespace

std::optional<std::string> write_file_bytes(const std::string& canonical, const RawBody& body, const WriteOptions& o,
                                            FileJobs* jobs) {
  // The body stays the caller's: it outlives the write.
  std::shared_ptr<const RawBody> borrowed(&body, [](const RawBody*) {});
  return write_and_wait(own_lanes(), own_workers(), canonical, std::move(borrowed), o, jobs);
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
  WriteLanes lanes;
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
    return settle(write_and_wait(state.lanes, own_workers(), c.canonical, std::move(body), options, state.ctx.jobs));
  }
  std::make_shared<Write>(c.canonical, std::move(body), options, state.ctx.jobs, state.lanes, *state.ctx.executor,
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
