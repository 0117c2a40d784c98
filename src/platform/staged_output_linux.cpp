#include "platform/staged_output.h"

#include "common/parallel_tasks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <numeric>
#include <set>
#include <utility>

#include "common/utf8.h"
#include "platform/file_write.h"
#include "platform/own_files.h"
#include "platform/path_names.h"

namespace tabulane::platform {
namespace {

constexpr unsigned kLastNumber = 9999;
// Tries at other times when a temporary name is taken (by a file left from
// an earlier run whose clock gave the same time, in practice never).
constexpr int kTemporaryNameTries = 64;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<Identity> identity_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

bool name_taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Removes `path` only while it still names the file this call made.
void remove_if_ours(const std::string& path, const std::optional<Identity>& ours) {
  if (!ours) return;
  auto now = identity_of(path);
  if (now && now->device == ours->device && now->inode == ours->inode) ::unlink(path.c_str());
}

struct Split {
  std::string folder;  // "." when the path has no folder part
  std::string name;
};

Split split_planned_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  std::string folder = end == 0 ? std::string("/") : path.substr(0, end);
  return {folder, path.substr(slash + 1)};
}

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The path as a list of components: repeated separators and "." components
// count for nothing, so "./out.xlsx", "out.xlsx" and ".//out.xlsx" are one.
std::string path_key(const std::string& path) {
  std::string key = !path.empty() && path[0] == '/' ? "/" : "";
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string_view part(path.data() + i, j - i);
    if (!part.empty() && part != ".") {
      key.append(part);
      key.push_back('\0');
    }
    i = j + 1;
  }
  return key;
}

uint64_t now_ns() {
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<uint64_t>(since.count());
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A folder the call writes its temporary files in, held under a shared lock
// for as long as the call runs. Whoever gets the lock exclusively knows that
// no call of any running program is staging there, so every temporary file
// of the pattern in it is what a killed run left behind.
class FolderLock {
 public:
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FolderLock& operator=(FolderLock&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

int lock_folder(int fd, int how) {
  for (;;) {
    if (::flock(fd, how) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Removes the regular files of this user in `folder` whose names have the
// form of `names`' temporary files.
void remove_stale_temporaries(int folder, const StagedOutputNames& names) {
  for_each_own_file(
      folder, [&](std::string_view name) { return is_staged_temporary_name(names, name); },
      [&](const std::string& name) { ::unlinkat(folder, name.c_str(), 0); });
}

// Takes the shared lock of `folder` for the call, first clearing what killed
// runs left there when no running call is staging in it. Nothing when the
// folder cannot be opened (it does not exist yet).
std::optional<FolderLock> hold_folder(const std::string& folder, const StagedOutputNames& names, bool may_clear) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FolderLock lock(fd);
  if (may_clear && lock_folder(fd, LOCK_EX | LOCK_NB) == 0) remove_stale_temporaries(fd, names);
  // Shared from here on (blocking only while another call clears the folder).
  if (lock_folder(fd, LOCK_SH) != 0) return std::nullopt;
  return lock;
}

struct Staged {
  std::string planned;
  std::string temporary;
  std::optional<Identity> made;
};

StagedOutput failed(StagedFailure f) {
  StagedOutput out;
  out.failure = std::move(f);
  return out;
}

}  // namespace

std::string staged_output_folder(const std::string& planned_path) { return split_planned_path(planned_path).folder; }

bool is_staged_temporary_name(const StagedOutputNames& names, std::string_view name) {
  const std::string_view prefix = names.temporary_prefix, suffix = names.temporary_suffix;
  if (prefix.empty() || name.size() <= prefix.size() + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  for (int part = 0; part < 3; ++part) {
    const size_t cut = part < 2 ? middle.find('_') : middle.size();
    if (cut == std::string_view::npos || !all_digits(middle.substr(0, cut))) return false;
    middle = part < 2 ? middle.substr(cut + 1) : std::string_view();
  }
  return true;
}

std::string staged_temporary_name(const StagedOutputNames& names, uint64_t process_id, std::size_t index,
                                  uint64_t now) {
  return names.temporary_prefix + std::to_string(process_id) + "_" + std::to_string(index) + "_" +
         std::to_string(now) + names.temporary_suffix;
}

std::string staged_numbered_path(const StagedOutputNames& names, const std::string& planned_path, unsigned n) {
  Split s = split_planned_path(planned_path);
  std::string stem;
  std::string extension;
  if (!s.name.empty() && s.name != "." && s.name != "..") {
    const size_t dot = s.name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
      stem = s.name;
    } else {
      stem = s.name.substr(0, dot);
      extension = s.name.substr(dot + 1);
    }
  }
  if (stem.empty() || !common::is_valid_utf8(stem)) stem = names.default_stem;
  if (extension.empty() || !common::is_valid_utf8(extension)) extension = names.default_extension;
  // Cut to fit the file system's name length, the number and the
  // extension kept whole.
  return join(s.folder, fit_file_name(stem, "_" + std::to_string(n) + "." + extension));
}

StagedOutput run_staged_output(const StagedBatch& batch, const StagedOutputNames& names) {
  std::vector<Staged> staged;
  staged.reserve(batch.job_count);
  const uint64_t pid = static_cast<uint64_t>(::getpid());
  // Declared before anything is staged, so the locks outlast every removal.
  std::map<std::string, std::optional<FolderLock>> folders;
  // A folder is cleared only when the call first comes to it, before any
  // job of the call has written there.
  auto hold = [&](const std::string& folder, bool before_write) {
    auto it = folders.find(folder);
    if (it != folders.end() && it->second) return;
    const bool first = it == folders.end();
    folders[folder] = hold_folder(folder, names, before_write && first);
  };

  auto remove_staged = [&staged] {
    for (const Staged& s : staged) remove_if_ours(s.temporary, s.made);
  };

  // Staging: every job written to its temporary file, or none kept. Jobs
  // are planned and named in order; each is written in turn, or, side by
  // side, once every job up to the first refused is planned; either way the
  // first failure in job order is the call's.
  const bool side_by_side = batch.parallel_writes > 1;
  struct Prepared {
    std::string planned, temporary;
    common::Status written;
  };
  std::vector<Prepared> prepared;
  std::optional<StagedFailure> stopped;  // where planning stopped
  for (std::size_t i = 0; i < batch.job_count && !stopped; ++i) {
    auto planned = batch.plan_job(i);
    if (planned.ok()) {
      // The system would stop at a NUL and write elsewhere.
      if (auto usable = check_path_text(*planned); !usable.ok()) planned = fail(usable.error());
    }
    if (!planned.ok()) {
      stopped = StagedFailure{StagedFailureKind::job, i, planned.error(), {}, {}};
      break;
    }
    const std::string folder = staged_output_folder(*planned);
    hold(folder, true);
    std::string temporary;
    for (int t = 0; t < kTemporaryNameTries; ++t) {
      temporary = join(folder, staged_temporary_name(names, pid, i, now_ns()));
      if (!name_taken(temporary)) break;
      if (t + 1 == kTemporaryNameTries) stopped = StagedFailure{StagedFailureKind::rename, i, {}, system_file_error(EEXIST), *planned};
    }
    if (stopped) break;
    prepared.push_back({std::move(planned).value(), std::move(temporary), {}});
    if (!side_by_side) {
      prepared.back().written = batch.write_job(i, prepared.back().temporary);
      if (!prepared.back().written.ok()) break;
    }
  }
  if (side_by_side) {
    std::vector<std::size_t> order(prepared.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (batch.write_weight) {
      std::vector<uint64_t> weight(prepared.size());
      for (std::size_t i = 0; i < prepared.size(); ++i) weight[i] = batch.write_weight(i);
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
    }
    common::run_parallel_tasks(
        order.size(),
        [&](std::size_t k) {
          const std::size_t i = order[k];
          prepared[i].written = batch.write_job(i, prepared[i].temporary);
        },
        batch.parallel_writes);
  }
  std::optional<StagedFailure> failure;
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    Prepared& p = prepared[i];
    if (!p.written.ok()) {
      // Nothing was at the temporary name before the write, so whatever is
      // there now is what the failed write left.
      ::unlink(p.temporary.c_str());
      if (!failure) failure = StagedFailure{StagedFailureKind::job, i, p.written.error(), {}, {}};
      continue;
    }
    // A folder the job step made only now is held from here on.
    hold(staged_output_folder(p.planned), false);
    staged.push_back({std::move(p.planned), p.temporary, identity_of(p.temporary)});
  }
  if (!failure) failure = std::move(stopped);
  if (failure) {
    remove_staged();
    return failed(std::move(*failure));
  }

  // Publishing, in job order, each under the first free name.
  std::set<std::string> chosen;
  std::vector<std::string> finals;
  finals.reserve(staged.size());
  auto roll_back = [&](std::size_t published) {
    for (std::size_t k = 0; k < published; ++k) remove_if_ours(finals[k], staged[k].made);
    for (std::size_t k = published; k < staged.size(); ++k) remove_if_ours(staged[k].temporary, staged[k].made);
  };

  for (std::size_t k = 0; k < staged.size(); ++k) {
    const Staged& s = staged[k];
    bool placed = false;
    for (unsigned n = 1; n <= kLastNumber && !placed; ++n) {
      std::string candidate = n == 1 ? s.planned : staged_numbered_path(names, s.planned, n);
      if (chosen.count(path_key(candidate)) != 0 || name_taken(candidate)) continue;
      FileStatus renamed = rename_without_replacing(s.temporary, candidate);
      if (renamed.ok()) {
        chosen.insert(path_key(candidate));
        finals.push_back(std::move(candidate));
        placed = true;
      } else if (renamed.error_number() != EEXIST) {
        roll_back(k);
        return failed({StagedFailureKind::rename, k, {}, renamed.file_error(), s.planned});
      }
    }
    if (!placed) {
      roll_back(k);
      return failed({StagedFailureKind::no_free_name, k, {}, {}, s.planned});
    }
  }

  StagedOutput out;
  out.final_paths = std::move(finals);
  return out;
}

}  // namespace tabulane::platform
