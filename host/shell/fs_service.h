#pragma once

// The file-access service and the file operations under it. Threads:
// make_fs_service runs once, on the thread that builds the shell; the
// service's commands run on workers (a write goes on as jobs of the
// context's executor after its command returns); write_file_bytes, the
// reads and file_stamp run on the calling thread, any thread but one of the
// process's own write workers. Nothing here touches GTK, and no call waits
// on another program's lock: a write that finds one tries again later.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "config/permissions.h"
#include "shell/file_jobs.h"
#include "shell/path_scope.h"
#include "shell/service.h"

namespace tarnwell::shell {

struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
};

// A missing or unreadable value means the defaults: create if absent,
// replace the content.
WriteOptions parse_write_options(const std::optional<std::string>& encoded_json);

// What the file-access commands need: the permission table that holds the
// service's static scope, the run-time scope that the dialogs widen, the
// folders the variables stand for (resolved once, when the service is made),
// the shutdown's cancel flag and record of temporary files (none: never
// cancelled), and the executor whose workers run the commands. With an
// executor a write goes on as jobs of its workers after its command
// returns, and one that waits for a lock is a job for later; without one,
// the command waits for the write, which runs on the process's own workers.
struct FsContext {
  const config::PermissionTable* table = nullptr;
  const UserFolders* folders = nullptr;
  RuntimeScope* runtime = nullptr;
  FileJobs* jobs = nullptr;
  Executor* executor = nullptr;
};

// write_file, write_text_file, read_text_file, read_dir; all on workers.
Service make_fs_service(FsContext ctx);

// Reads and writes act on regular files only; anything else is refused with
// this text at once.
inline constexpr const char* kNotRegularFile = "not a regular file";

// A path inside the scope whose last part is "." is refused with this text.
inline constexpr const char* kDotLastPart = "the last part of the path is \".\"";

// The text a write ends with when the rest of its body cannot be read; the
// target is then left as it was.
inline constexpr const char* kBodyUnreadable = "the request body could not be read";

// The text a write ends with when another program held the lock of its
// target for longer than a write waits (kTurnWait, kTurnWaitInAll); the
// target is then left as it was, and the write is never made afterwards.
inline constexpr const char* kFileInUse = "the file is in use by another program";

// Writes all bytes to an already checked canonical path, opened folder by
// folder (see safe_open.h). What is still to come of the body is read as it
// is written, a slice at a time, and only once the checks have passed. The
// body goes into a new file made without a name in the target's folder
// (new_file.h): a new target is that file, linked to its name; an existing
// one is replaced by it, or for an append by a second one that holds the old
// content and then the body. An append's body still to come is read ahead
// into memory of the host's own, not into a file on the target's disk:
// nothing written to a new file is read back from it. So a failed, cancelled or killed write leaves
// the old content in place, a name that is a hard link to a file elsewhere
// never changes that file, and a folder that takes no new file gets no
// write at all. A file the user may not write is refused and stays as it
// is.
//
// The writes of one folder and name go in call order, one at a time (a
// lane per name); other processes are kept out by the system's lock on the
// target, which is only ever tried: while another program holds it the
// write tries again as a job for later, kTurnWait while the lock stays on
// one file and kTurnWaitInAll in all, from its own call; so does a new
// file's naming that finds the folder's lock held by another (new_file.h),
// and a look that finds the name changed under it. Whether the file is to
// be there (create, createNew) is judged in the write's turn. The appends waiting
// in a lane go in together, in one replacement. Writes of different names
// never wait for each other. The write is answered once its content is in
// place and the folder synced.
//
// Runs on the process's own workers (the writes of every caller share
// their lanes) and waits for the answer on the calling thread, which may be
// any thread but one of those workers; returns the error text on failure.
std::optional<std::string> write_file_bytes(const std::string& canonical, const RawBody& bytes,
                                            const WriteOptions& options, FileJobs* jobs = nullptr);

// Opens a regular file at an already checked canonical path for reading, no
// larger than a read may be; the error text on failure.
Result<FileContent, ErrorText> open_file_for_read(const std::string& canonical);

// The text a read of an opened file ends with when the file is cut shorter
// than it was on opening.
inline constexpr const char* kFileShrank = "the file became shorter while it was read";

// All `file.size` bytes of an opened file.
Result<std::string, ErrorText> read_file_content(const FileContent& file, const FileJobs* jobs = nullptr);

// A large text read goes to the page in ranges, one call each, so that a
// call made meanwhile waits behind a range or two at most and the page
// decodes a range at a time. A quarter of a mebibyte lets such a call
// through about twice as soon as a mebibyte does, and with two ranges asked
// for at a time the read is no slower. Every range is of the same file as
// the first: the stamp the first one gives back (device, inode, size and
// both change times of the opened file) comes with each later one and must
// still match.
inline constexpr std::size_t kReadRange = std::size_t{256} << 10;

// The text a range read ends with when the file is no longer the one whose
// first range was read.
inline constexpr const char* kFileChanged = "the file changed while it was read";

struct FileRange {
  std::string bytes;
  std::uint64_t size = 0;  // of the whole file
  std::string stamp;
};

// The stamp of an opened file as text.
std::string file_stamp(const struct stat& st);

// Up to kReadRange bytes from `offset` of a regular file at an already
// checked canonical path. Without a stamp only the first range (offset 0)
// may be read; with one, the file must still be the one it was taken from,
// before and after the bytes are read.
Result<FileRange, ErrorText> read_file_range(const std::string& canonical, std::uint64_t offset,
                                             const std::optional<std::string>& stamp);

// Reads a regular file at an already checked canonical path; the error text
// on failure.
Result<std::string, ErrorText> read_file_bytes(const std::string& canonical, const FileJobs* jobs = nullptr);

}  // namespace tarnwell::shell
