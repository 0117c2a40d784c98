// Writing whole files so that each is complete or not there.
//
// Every file the program writes goes through here. Two ways to write:
// replace_file puts new bytes at a path whether or not a file is there,
// create_new_file never replaces anything. Both write the bytes to a file of
// their own in the target's folder, flush it to the disk, and only then give
// it the target's name in one step, so a reader, a crash or a kill at any
// moment sees the old file or the complete new one, never a torn one.
//
// What is refused, as a plain write would refuse it (nothing is written then):
// - a folder at the path: EISDIR; a missing folder: ENOENT;
// - a device, pipe or socket at the path: kNotRegularFileText (file_error.h);
// - a symbolic link that names nothing (ENOENT) or loops (ELOOP);
// - replace_file: a file another program holds open, EBUSY: an office lock
//   file of it stands beside it (lock_files.h), which on Linux would not
//   stop the rename (every writer of a user's file meets this one rule);
// - replace_file: a file the user may not write, EACCES. The mode is looked
//   at as well as the access check, so a file without any write permission
//   bit is refused also where the access check would let it pass (root);
// - create_new_file: anything at the path, a dangling link included: EEXIST.
// The new file is made in the target's folder, so a folder the user may not
// write refuses the write (EACCES, EROFS) even where the old file itself
// could have been overwritten in place.
// - a path holding NUL or another control character: unusable_path
//   (path_names.h), before anything is looked at.
// A symbolic link at the path is either written through or replaced, as the
// caller says (AtLink). Written through (a path the user chose, such as a
// save dialog's): the file it names (after every link in the chain) is
// replaced and the link stays. Replaced (a name the program made, where a
// link may have been planted to lead the write elsewhere): the link itself
// gives way to the new file and whatever it names is not touched. The
// replaced file keeps its permission bits and, where the system lets us,
// its owner and group; other hard links to it keep the old bytes. A new
// file (a replaced link included) gets 0666 less the umask.
//
// The temporary file. Where the file system supports O_TMPFILE (ext4, xfs,
// btrfs, tmpfs and more), the bytes go to an unnamed file that cannot outlive
// the process: killed before it is complete, it simply disappears. It gets a
// name only when it is complete and flushed: create_new_file links it at the
// target's name directly (the link fails when the name is taken);
// replace_file links it straight to the target when nothing is there, else
// under a temporary name that is renamed over the target at once.
// Elsewhere (no O_TMPFILE) the bytes go to a named temporary file that is
// renamed into place (replace_file) or linked there without replacing
// (create_new_file: renameat2 RENAME_NOREPLACE, else link and unlink).
//
// Temporary names are ".tabulane-XXXXXX.tmp" (six random letters and digits)
// in the target's folder: short, and independent of the target's name, so a
// target whose name is as long as the system allows (255 bytes, e.g. 85
// Chinese characters) can still be written.
//
// A named temporary file can be left behind only by a process that died while
// it had one: mid-write on a file system without O_TMPFILE, or in the
// instant between the link and the rename of a replacement. No such file
// lives on: each write first removes the stale temporary files of this
// pattern in its folder. A writer holds an exclusive flock on its temporary
// file for as long as the file has that name (the lock is taken before the
// name exists where O_TMPFILE is used, and checked against the name
// otherwise), and the lock goes with the process, so a temporary file whose
// lock can be taken has no live writer. Only regular files owned by the
// current user are considered, only when the lock is granted, and only while
// the name still names the locked file. A file of the pattern whose mode
// lets its owner neither read nor write cannot be locked and is left alone.
//
// After the rename the folder is flushed too, so the new name survives a
// power loss; a failure of that last flush is not reported, because the new
// file is in place by then and reporting a failure would claim the old one is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_error.h"

namespace tabulane::platform {

// What a replacement does with a symbolic link at the path (see above).
enum class AtLink {
  write_through,  // the file the link names is replaced; the link stays
  replace_link,   // the link is replaced; what it names is left as it is
};

// Writes `bytes` at `path`: creates the file or replaces the one there (see
// above). On failure nothing at the path has changed and no temporary file is
// left.
FileStatus replace_file(const std::string& path, std::string_view bytes, AtLink at_link = AtLink::write_through);

// As replace_file, for bytes made while they are written: `produce` hands
// them in order, piece by piece, to the writer it is given (which fails with
// the file's error once a write fails), so a file of any size is written
// without being held whole. A failure of `produce` (its text) or of the
// file fails the call, and then, as on any failure, nothing at the path has
// changed and no temporary file is left.
using ByteWriter = std::function<common::Status(std::string_view bytes)>;
common::Status replace_file_streamed(const std::string& path,
                                     const std::function<common::Status(const ByteWriter& write)>& produce,
                                     AtLink at_link = AtLink::write_through);

// Writes `bytes` as a new file at `path`; fails with EEXIST when anything is
// at the path, and then as on any failure leaves nothing behind.
FileStatus create_new_file(const std::string& path, std::string_view bytes);

// Renames `from` to `to` unless something is at `to` (EEXIST then, both
// left as they were). Both names must be on one file system.
FileStatus rename_without_replacing(const std::string& from, const std::string& to);

// Removes the stale temporary files of the pattern above from `folder` (see
// above for which); every write does this for its own folder first.
void remove_stale_write_temporaries(const std::string& folder);

// True when `name` has the form of this layer's temporary files.
bool is_write_temporary_name(std::string_view name);

}  // namespace tabulane::platform
