// Writing the outputs of a batch so that a call gives all of them or none.
//
// Each job is written first to a hidden temporary file beside its planned
// output; only when every job has been written are the temporary files given
// their final names. A final name never replaces anything: the planned path is
// taken when nothing is there, else the first free "{stem}_{n}.{extension}"
// (n = 2..9999) in the planned path's folder. Each rename is exclusive
// (renameat2 RENAME_NOREPLACE, see file_write.h): when another program takes
// a name between the check and the rename (EEXIST), the next free name is
// tried. When no name is left the call fails rather than publish onto an
// existing file.
//
// What a call leaves behind:
// - success: exactly the final files, and no temporary file;
// - any failure: no final file of the call and no temporary file of the call,
//   the temporary file a failed job's own write left (a partial file)
//   included. Only files this call created are ever removed: each is removed
//   only while its name still names the file the call made (device and
//   inode), so a file that was there before the call, or was put at one of
//   its names afterwards by someone else, is left alone. A removal that fails
//   is ignored (there is nothing better to do with the failure).
//
// The module words no text of its own: a job's failure text comes from the
// job, and the other failures are values (the system's error, the path that
// had no free name) that the caller turns into its own texts.
//
// A run killed before it finished leaves its temporary files behind. The
// next run that stages in the same folder with the same temporary names
// removes them, under a lock: every call holds a shared flock on each folder
// it stages in until it ends, and a folder is cleared only by a call that
// gets that lock exclusively, so no running call's files are ever taken.
// Only regular files of the current user whose names have the form of the
// call's own temporary names are removed.
//
// A planned path holding NUL or another control character fails its job
// with the file layer's text (path_names.h) before anything is written.
// Numbered names are cut to fit the file system's 255 bytes (the number and
// the extension kept whole).
//
// Paths are texts as the caller gives them; the temporary file and the
// numbered names live in the planned path's folder ("." when the path has no
// folder part), so every rename stays on one file system. Jobs are planned one
// after another in the calling thread; their writes run so too, or side by
// side when the batch allows it; between the stages only paths are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/file_error.h"

namespace tabulane::platform {

// How the call's file names are made.
struct StagedOutputNames {
  // Temporary file name: "{prefix}{process id}_{job index}_{now ns}{suffix}",
  // the process id and the time (nanoseconds since 1970, 0 before it) keeping
  // two calls, also of two running programs, apart. The prefix should start
  // with "." so that the file is hidden by name.
  std::string temporary_prefix;
  std::string temporary_suffix = ".xlsx";
  // Used in the numbered names when the planned path has no file stem or no
  // extension, or when either is not valid UTF-8.
  std::string default_stem = "workbook";
  std::string default_extension = "xlsx";
};

// The jobs, run in index order 0..job_count-1. For each: plan_job checks the
// job's own inputs and gives its planned output path (or the job's failure
// text); then write_job writes the job's file at the temporary path it is
// given (or gives the job's failure text). write_job may create missing
// folders above the path. Nothing is at the temporary path when write_job is
// called.
struct StagedBatch {
  std::size_t job_count = 0;
  std::function<common::Result<std::string>(std::size_t index)> plan_job;
  std::function<common::Status(std::size_t index, const std::string& temporary_path)> write_job;
  // How many write_job calls may run at once, each on its own thread; with
  // more than 1 every job is planned before any is written, and a failing
  // job's later jobs are written and removed again. Either way the outcome,
  // and the failure given (the first in job order), is the same.
  unsigned parallel_writes = 1;
  // Side by side, how much work each job is (its input's size, say): the
  // largest are begun first, so that no long job is left running alone at
  // the end while the others are done. Without it, index order. Either way
  // the outcome is the same.
  std::function<uint64_t(std::size_t index)> write_weight;
};

enum class StagedFailureKind {
  job,           // plan_job or write_job failed: `text` is the job's text
  rename,        // publishing failed: `error` is the system's error of the rename
  no_free_name,  // the planned path and all 9,998 numbered names were taken
};

struct StagedFailure {
  StagedFailureKind kind = StagedFailureKind::job;
  std::size_t job_index = 0;
  std::string text;          // kind job: the job's failure text
  FileError error;           // kind rename: the rename's error ("... (os error N)")
  std::string planned_path;  // kinds rename and no_free_name: the job's planned path
};

struct StagedOutput {
  std::vector<std::string> final_paths;  // success: the final path of each job, in job order
  std::optional<StagedFailure> failure;  // set when the call failed (final_paths empty then)
  bool ok() const { return !failure.has_value(); }
};

// Runs the batch: stages every job, then publishes them in job order.
StagedOutput run_staged_output(const StagedBatch& batch, const StagedOutputNames& names);

// The folder of a planned path as the batch uses it ("." when it has none).
std::string staged_output_folder(const std::string& planned_path);

// True when `name` has the form of the temporary file names of `names`.
bool is_staged_temporary_name(const StagedOutputNames& names, std::string_view name);

// The temporary file name for a job (no folder).
std::string staged_temporary_name(const StagedOutputNames& names, uint64_t process_id, std::size_t index,
                                  uint64_t now_ns);

// The numbered name "{stem}_{n}.{extension}" for a planned path, joined to
// its folder.
std::string staged_numbered_path(const StagedOutputNames& names, const std::string& planned_path, unsigned n);

}  // namespace tabulane::platform
