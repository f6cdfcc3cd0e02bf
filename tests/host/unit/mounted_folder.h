#pragma once

// A folder on one of the file systems a user saves to, mounted for one test
// and unmounted when it ends, a failed test too. Mounting takes root: as
// another user every file system but the temporary folder's own is
// skipped; as root a missing tool or a mount that fails is a failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/fd.h"
#include "temp_tree.h"

extern char** environ;

namespace tarnwell::testing {

enum class FileSystem { tmpdir, tmpfs, bind, vfat, exfat };

inline const char* fs_name(FileSystem fs) {
  switch (fs) {
    case FileSystem::tmpdir: return "tmpdir";
    case FileSystem::tmpfs: return "tmpfs";
    case FileSystem::bind: return "bind";
    case FileSystem::vfat: return "vfat";
    case FileSystem::exfat: return "exfat";
  }
  return "?";
}

// Whether the file system keeps what FAT has no room for.
inline bool keeps_links(FileSystem fs) { return fs != FileSystem::vfat && fs != FileSystem::exfat; }
inline bool keeps_modes(FileSystem fs) { return fs != FileSystem::vfat && fs != FileSystem::exfat; }

// What a file of /proc holds, or less: a process can end while it is read,
// which a stream would report by throwing.
inline std::string read_proc_file(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Runs a program to its end; its exit status, or -1 when it cannot start.
inline int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An image file `size_mib` large, made into a file system by `mkfs`.
inline ::testing::AssertionResult make_image(const std::string& image, int size_mib, const std::string& mkfs) {
  int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, off_t{size_mib} << 20) != 0) return ::testing::AssertionFailure() << image;
  ::close(fd);
  if (run_program({mkfs, image}) != 0) return ::testing::AssertionFailure() << mkfs << " failed or is missing";
  return ::testing::AssertionSuccess();
}

// Attaches `image` to a free loop device that goes again once nothing holds
// it: the device, held open until the mount holds it too; its path is
// /proc/self/fd/<n>. Invalid when there is none.
inline tarnwell::shell::Fd attach_loop(const std::string& image) {
  using tarnwell::shell::Fd;
  Fd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  Fd backing(::open(image.c_str(), O_RDWR | O_CLOEXEC));
  // Another process may take the free device first: ask again.
  for (int attempt = 0; attempt < 10 && control.valid() && backing.valid(); ++attempt) {
    int n = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (n < 0) break;
    Fd loop(::open(("/dev/loop" + std::to_string(n)).c_str(), O_RDWR | O_CLOEXEC));
    if (!loop.valid() || ::ioctl(loop.get(), LOOP_SET_FD, backing.get()) != 0) continue;
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ::ioctl(loop.get(), LOOP_SET_STATUS64, &info);
    return loop;
  }
  return Fd();
}

class MountedFolder {
 public:
  // Mounts the file system on a folder of `tree`; check ready() (or the
  // skip) before use.
  MountedFolder(FileSystem fs, const TempTree& tree) : fs_(fs), tree_(tree), point_(tree.dir("mounted")) {
    if (fs == FileSystem::tmpdir) {
      ready_ = true;
      return;
    }
    if (::geteuid() != 0) {
      skip_ = true;
      return;
    }
    mounted_ = mount(/*fresh=*/true);
    ready_ = mounted_;
  }
  ~MountedFolder() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;

  // Unmounts the file system, waits for its driver to have written all out
  // and ended, and mounts it again: what is read then is what the disk holds,
  // not what a driver still keeps. tmpfs keeps nothing past its unmount and
  // the temporary folder is no mount: both stay as they are.
  ::testing::AssertionResult remount() {
    if (!mounted_ || fs_ == FileSystem::tmpfs) return ::testing::AssertionSuccess();
    // A write lets go of the file it replaced just after its answer: the
    // mount may be busy for that moment.
    int tries = 0;
    while (::umount2(point_.c_str(), 0) != 0) {
      if (errno != EBUSY || ++tries == 1000)
        return ::testing::AssertionFailure() << "umount " << point_ << ": " << std::strerror(errno);
      ::usleep(10000);
    }
    mounted_ = false;
    if (!driver_gone()) return ::testing::AssertionFailure() << "the driver of " << point_ << " did not end";
    mounted_ = mount(/*fresh=*/false);
    if (!mounted_) return ::testing::AssertionFailure() << why_;
    return ::testing::AssertionSuccess();
  }

  bool skip() const { return skip_; }
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return point_; }

 private:
  // Whether no process runs with the mount point among its arguments (a
  // FUSE driver), within ten seconds.
  bool driver_gone() const {
    for (int i = 0; i < 1000; ++i) {
      bool running = false;
      for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read_proc_file(e.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if ((cmdline + " ").find(" " + point_ + " ") != std::string::npos) running = true;
      }
      if (!running) return true;
      ::usleep(10000);
    }
    return false;
  }

  bool mount(bool fresh) {
    using tarnwell::shell::Fd;
    const TempTree& tree = tree_;
    switch (fs_) {
      case FileSystem::tmpfs:
        return check(::mount("tarnwell-test", point_.c_str(), "tmpfs", 0, "size=64m") == 0,
                     std::string("mount tmpfs: ") + std::strerror(errno));
      case FileSystem::bind: {
        std::string source = tree.dir("bound");
        return check(::mount(source.c_str(), point_.c_str(), nullptr, MS_BIND, nullptr) == 0,
                     std::string("mount --bind: ") + std::strerror(errno));
      }
      case FileSystem::vfat: {
        std::string image = tree.path("vfat.img");
        if (auto made = fresh ? make_image(image, 32, "mkfs.vfat") : ::testing::AssertionSuccess(); !made)
          return check(false, made.message());
        return check(run_program({"fusefat", "-o", "rw+", image, point_}) == 0, "fusefat failed or is missing");
      }
      case FileSystem::exfat: {
        std::string image = tree.path("exfat.img");
        if (auto made = fresh ? make_image(image, 32, "mkfs.exfat") : ::testing::AssertionSuccess(); !made)
          return check(false, made.message());
        // The FUSE driver takes a block device only.
        Fd device = attach_loop(image);
        if (!device.valid()) return check(false, "no loop device for the image");
        char path[64];
        ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(device.get())).c_str(), path, sizeof path - 1);
        if (n <= 0) return check(false, "no path for the loop device");
        return check(run_program({"mount.exfat-fuse", std::string(path, n), point_}) == 0,
                     "mount.exfat-fuse failed or is missing");
      }
      case FileSystem::tmpdir: break;
    }
    return true;
  }
  bool check(bool ok, const std::string& what) {
    if (!ok) why_ = what;
    return ok;
  }

  FileSystem fs_;
  const TempTree& tree_;
  std::string point_;
  bool skip_ = false;
  bool ready_ = false;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tarnwell::testing
