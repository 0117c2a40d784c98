#include "platform/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/lock_files.h"
#include "platform/own_files.h"
#include "platform/path_names.h"
#include "platform/write_faults.h"

namespace tabulane::platform {
namespace {

constexpr std::string_view kTempPrefix = ".tabulane-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTempRandomLength = 6;
constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The target of a write: its folder, open, and its name in that folder.
struct Target {
  Fd folder;
  std::string name;
  std::optional<struct stat> existing;  // the regular file there now
};

// The path of the folder and the last name of `path` ("." for a bare name).
// A path ending in "/" has an empty name.
std::pair<std::string, std::string> split_path(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  std::string folder = path.substr(0, slash);
  if (folder.empty()) folder = "/";
  return {folder, path.substr(slash + 1)};
}

FileResult<Fd> open_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_file_error(errno);
  return Fd(fd);
}

FileStatus check_kind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return system_file_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return not_regular_file_error();
  return {};
}

// May the user write the file `name` in `folder`? A plain open for writing
// decides by the access check; root passes it for any mode, so a file that
// grants nobody write permission is refused by its mode as well.
FileStatus check_writable(int folder, const std::string& name, const struct stat& st) {
  if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) return system_file_error(errno);
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return system_file_error(EACCES);
  return {};
}

// Finds the file that a replacement writes: the path itself, or, through
// symbolic links when they are written through, the file that they name.
FileResult<Target> locate_for_replace(const std::string& path, AtLink at_link) {
  if (path.empty()) return system_file_error(ENOENT);
  if (!check_path_text(path).ok()) return unusable_path_error();
  std::string real = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0) {
    if (S_ISLNK(lst.st_mode) && at_link == AtLink::write_through) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return system_file_error(errno);  // dangling, or a loop
      FILE_TRY(check_kind(st));
      char resolved[PATH_MAX];
      if (::realpath(path.c_str(), resolved) == nullptr) return system_file_error(errno);
      real = resolved;
    }
  } else if (errno != ENOENT) {
    return system_file_error(errno);
  }
  auto [folder_path, name] = split_path(real);
  if (name.empty()) return system_file_error(EISDIR);
  // An office program holding the file open does not stop a rename on
  // Linux; the lock file it keeps beside the file (under the name it was
  // opened by, the link's or the file's) says it is open.
  if (has_office_lock_file(path) || (real != path && has_office_lock_file(real))) return system_file_error(EBUSY);
  FILE_ASSIGN_OR_RETURN(Fd folder, open_folder(folder_path));
  Target t{std::move(folder), name, std::nullopt};
  struct stat st {};
  if (::fstatat(t.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // A link that gives way is no file of ours to keep attributes of.
    if (S_ISLNK(st.st_mode) && at_link == AtLink::replace_link) return t;
    // A link here now was put here after the look above; write nothing then.
    if (S_ISLNK(st.st_mode)) return system_file_error(ELOOP);
    FILE_TRY(check_kind(st));
    FILE_TRY(check_writable(t.folder.get(), name, st));
    t.existing = st;
  } else if (errno != ENOENT) {
    return system_file_error(errno);
  }
  return t;
}

FileResult<Target> locate_for_create(const std::string& path) {
  if (path.empty()) return system_file_error(ENOENT);
  if (!check_path_text(path).ok()) return unusable_path_error();
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0) return system_file_error(EEXIST);
  if (errno != ENOENT) return system_file_error(errno);
  auto [folder_path, name] = split_path(path);
  if (name.empty()) return system_file_error(EISDIR);
  FILE_ASSIGN_OR_RETURN(Fd folder, open_folder(folder_path));
  return Target{std::move(folder), name, std::nullopt};
}

std::string random_temp_name() {
  unsigned char bytes[kTempRandomLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += size_t(n);
  }
  if (got < sizeof bytes) {  // no entropy source: the names need only differ, not be secret
    static unsigned counter = 0;
    unsigned seed = unsigned(::getpid()) * 2654435761u ^ ++counter ^ unsigned(uintptr_t(&got));
    for (auto& b : bytes) b = static_cast<unsigned char>(rand_r(&seed));
  }
  std::string name(kTempPrefix);
  for (unsigned char b : bytes) name.push_back(kTempAlphabet[b % kTempAlphabet.size()]);
  name.append(kTempSuffix);
  return name;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int lock_exclusive(int fd, bool wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Whether an unnamed file can be linked into a folder: through /proc, which
// works for every user (AT_EMPTY_PATH needs a capability).
bool proc_fd_links_available() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The file the bytes are written to before they take the target's name.
struct Temporary {
  Fd fd;
  std::string name;  // empty while the file is unnamed (O_TMPFILE)
  int folder = -1;
  bool keep_name = false;  // the name has become the target's

  Temporary() = default;
  Temporary(Temporary&& o) noexcept
      : fd(std::move(o.fd)), name(std::exchange(o.name, {})), folder(o.folder), keep_name(o.keep_name) {}
  Temporary& operator=(Temporary&&) = delete;
  // The name goes while the lock is still held (the descriptor closes after).
  ~Temporary() {
    if (!name.empty() && !keep_name) ::unlinkat(folder, name.c_str(), 0);
  }
};

// A named temporary file, created and locked; the lock is checked against the
// name, since a cleaner may have taken the file away between the two.
FileResult<Temporary> named_temporary(int folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = random_temp_name();
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return system_file_error(errno);
    }
    Fd owned(fd);
    if (int e = lock_exclusive(fd, true); e != 0) {
      ::unlinkat(folder, name.c_str(), 0);
      return system_file_error(e);
    }
    struct stat by_fd {}, by_name {};
    if (::fstat(fd, &by_fd) != 0 || ::fstatat(folder, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(by_fd, by_name))
      continue;  // removed as stale before we held the lock: take another name
    Temporary t;
    t.fd = std::move(owned);
    t.name = std::move(name);
    t.folder = folder;
    return t;
  }
  return system_file_error(EEXIST);
}

FileResult<Temporary> make_temporary(int folder, bool named) {
  if (!named && proc_fd_links_available()) {
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      Temporary t;
      t.fd = Fd(fd);
      t.folder = folder;
      return t;
    }
    // Kernels or file systems without O_TMPFILE answer one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return system_file_error(errno);
  }
  return named_temporary(folder);
}

FileStatus write_all(int fd, std::string_view bytes, const std::optional<WriteFaultPlan>& plan) {
  uint64_t done = 0;
  const bool fault = plan && plan->step == WriteFaultPlan::Step::write;
  while (done < bytes.size()) {
    size_t chunk = bytes.size() - done;
    if (fault) {
      if (done >= plan->at_byte) return system_file_error(plan->error_number);
      chunk = std::min<uint64_t>(chunk, plan->at_byte - done);
    }
    ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_file_error(errno);
    }
    done += uint64_t(n);
  }
  return {};
}

FileStatus flush(int fd, const std::optional<WriteFaultPlan>& plan) {
  if (plan && plan->step == WriteFaultPlan::Step::fsync) return system_file_error(plan->error_number);
  // EINVAL: the file system cannot flush at all; there is nothing more to do.
  if (::fsync(fd) != 0 && errno != EINVAL) return system_file_error(errno);
  return {};
}

FileStatus publish_fault(const std::optional<WriteFaultPlan>& plan) {
  if (plan && plan->step == WriteFaultPlan::Step::publish) return system_file_error(plan->error_number);
  return {};
}

// The replaced file's owner, group and permission bits, on the new file.
FileStatus copy_attributes(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
    (void)::fchown(fd, old.st_uid, old.st_gid);  // allowed only to root or to the owner's groups
  if (::fchmod(fd, old.st_mode & 07777) != 0) return system_file_error(errno);
  return {};
}

// Gives the unnamed file a name in the folder; EEXIST when it is taken.
int link_unnamed(int fd, int folder, const std::string& name) {
  if (::linkat(AT_FDCWD, proc_fd_path(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// Gives the unnamed file a fresh temporary name, locked as named temporaries are.
FileStatus name_unnamed(Temporary& t) {
  if (int e = lock_exclusive(t.fd.get(), true); e != 0) return system_file_error(e);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = random_temp_name();
    int e = link_unnamed(t.fd.get(), t.folder, name);
    if (e == EEXIST) continue;
    if (e != 0) return system_file_error(e);
    t.name = std::move(name);
    return {};
  }
  return system_file_error(EEXIST);
}

void flush_folder(int folder) { (void)::fsync(folder); }

// Renames without replacing; EINVAL or ENOSYS from renameat2 (file systems or
// kernels without RENAME_NOREPLACE) fall back to a hard link and an unlink.
int rename_no_replace(int from_folder, const char* from, int to_folder, const char* to) {
  if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(from_folder, from, to_folder, to, 0) != 0) return errno;
  ::unlinkat(from_folder, from, 0);
  return 0;
}

void remove_stale_in(int folder) {
  const uid_t me = ::geteuid();
  for_each_own_file(folder, is_write_temporary_name, [&](const std::string& name) {
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    Fd owned(fd);
    struct stat by_fd {}, by_name {};
    if (::fstat(fd, &by_fd) != 0 || !S_ISREG(by_fd.st_mode) || by_fd.st_uid != me) return;
    if (lock_exclusive(fd, false) != 0) return;  // a live writer holds it
    if (::fstatat(folder, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(by_fd, by_name))
      return;  // renamed into place (or replaced) meanwhile
    ::unlinkat(folder, name.c_str(), 0);
  });
}

}  // namespace

bool is_write_temporary_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandomLength + kTempSuffix.size()) return false;
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  if (name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) return false;
  for (char c : name.substr(kTempPrefix.size(), kTempRandomLength))
    if (kTempAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

void remove_stale_write_temporaries(const std::string& folder) {
  auto fd = open_folder(folder);
  if (fd.ok()) remove_stale_in(fd->get());
}

// Puts the complete, flushed temporary file at the target's name.
static FileStatus publish_replacement(Target& target, Temporary& temp, const std::optional<WriteFaultPlan>& plan) {
  const int folder = target.folder.get();
  if (target.existing) FILE_TRY(copy_attributes(temp.fd.get(), *target.existing));
  FILE_TRY(flush(temp.fd.get(), plan));
  FILE_TRY(publish_fault(plan));
  if (temp.name.empty()) {
    // Nothing at the name: the complete file is linked there, no name between.
    int e = target.existing ? EEXIST : link_unnamed(temp.fd.get(), folder, target.name);
    if (e == 0) {
      flush_folder(folder);
      return {};
    }
    if (e != EEXIST) return system_file_error(e);
    FILE_TRY(name_unnamed(temp));
  }
  if (::renameat(folder, temp.name.c_str(), folder, target.name.c_str()) != 0) return system_file_error(errno);
  temp.keep_name = true;
  flush_folder(folder);
  return {};
}

namespace {

// The file a replacement puts at the target's name, begun beside it once
// the folder's stale temporaries are gone.
struct Replacement {
  Target target;
  Temporary temp;
};

}  // namespace

static FileResult<Replacement> begin_replacement(const std::string& path, AtLink at_link,
                                                 const std::optional<WriteFaultPlan>& plan) {
  FILE_ASSIGN_OR_RETURN(Target target, locate_for_replace(path, at_link));
  const int folder = target.folder.get();
  remove_stale_in(folder);
  FILE_ASSIGN_OR_RETURN(Temporary temp, make_temporary(folder, plan && plan->named_temporary));
  return Replacement{std::move(target), std::move(temp)};
}

FileStatus replace_file(const std::string& path, std::string_view bytes, AtLink at_link) {
  const auto plan = write_fault_plan();
  FILE_ASSIGN_OR_RETURN(Replacement r, begin_replacement(path, at_link, plan));
  FILE_TRY(write_all(r.temp.fd.get(), bytes, plan));
  return publish_replacement(r.target, r.temp, plan);
}

common::Status replace_file_streamed(const std::string& path,
                                     const std::function<common::Status(const ByteWriter& write)>& produce,
                                     AtLink at_link) {
  const auto plan = write_fault_plan();
  RESULT_ASSIGN_OR_RETURN(Replacement r, begin_replacement(path, at_link, plan));
  // Small pieces (zip headers, short entries) gather in a buffer so the file
  // sees few large writes; large ones go straight through.
  constexpr size_t kGather = size_t{1} << 20;
  std::string gathered;
  uint64_t offset = 0;  // bytes handed to the file so far, for the fault plan
  std::optional<WriteFaultPlan> shifted = plan;
  auto put = [&](std::string_view bytes) -> FileStatus {
    if (bytes.empty()) return {};
    if (shifted && shifted->step == WriteFaultPlan::Step::write)
      shifted->at_byte = plan->at_byte > offset ? plan->at_byte - offset : 0;
    FILE_TRY(write_all(r.temp.fd.get(), bytes, shifted));
    offset += bytes.size();
    return {};
  };
  const ByteWriter write = [&](std::string_view bytes) -> common::Status {
    if (gathered.size() + bytes.size() <= kGather) {
      if (gathered.capacity() < kGather) gathered.reserve(kGather);
      gathered.append(bytes);
      return {};
    }
    RESULT_TRY(put(gathered));
    gathered.clear();
    if (bytes.size() >= kGather / 2) return put(bytes);
    gathered.append(bytes);
    return {};
  };
  RESULT_TRY(produce(write));
  RESULT_TRY(put(gathered));
  RESULT_TRY(publish_replacement(r.target, r.temp, plan));
  return {};
}

FileStatus create_new_file(const std::string& path, std::string_view bytes) {
  const auto plan = write_fault_plan();
  FILE_ASSIGN_OR_RETURN(Target target, locate_for_create(path));
  const int folder = target.folder.get();
  remove_stale_in(folder);
  FILE_ASSIGN_OR_RETURN(Temporary temp, make_temporary(folder, plan && plan->named_temporary));
  FILE_TRY(write_all(temp.fd.get(), bytes, plan));
  FILE_TRY(flush(temp.fd.get(), plan));
  FILE_TRY(publish_fault(plan));
  int e = temp.name.empty() ? link_unnamed(temp.fd.get(), folder, target.name)
                            : rename_no_replace(folder, temp.name.c_str(), folder, target.name.c_str());
  if (e != 0) return system_file_error(e);
  temp.keep_name = true;
  flush_folder(folder);
  return {};
}

FileStatus rename_without_replacing(const std::string& from, const std::string& to) {
  if (!check_path_text(from).ok() || !check_path_text(to).ok()) return unusable_path_error();
  if (int e = rename_no_replace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()); e != 0) return system_file_error(e);
  auto [folder_path, name] = split_path(to);
  if (auto folder = open_folder(folder_path); folder.ok()) flush_folder(folder->get());
  return {};
}

}  // namespace tabulane::platform
