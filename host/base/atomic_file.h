// A file the command writes whole or not at all: every file it makes (the output of a run, its
// trace, summary and provenance files, the reference files of refdata encrypt and decrypt) goes
// through one. A regular file is written under a temporary name of its own in the same folder,
// flushed to disk and renamed over the path only when all of it is written, keeping the mode of
// the file it replaces: an existing file stays as it was until then, two writers never share a
// temporary file, and a failed or interrupted write leaves nothing half-written. A device or a FIFO
// is never replaced: it is written directly, and a path that becomes one while the file is written
// is left as it is (the write fails). Standard output is written directly. A failed write is
// remembered, so a write that lost data never ends as a success. A temporary file's name says
// which file it becomes and which process writes it (".NAME.quorvel-PID-XXXXXX"), and its writer
// holds a lock on it, so that what a killed run leaves behind is told apart from a file in use:
// opening a path first removes the leftovers of its earlier writers, saying so on standard error.
// Belongs to the thread that writes.
#ifndef QUORVEL_HOST_BASE_ATOMIC_FILE_H_
#define QUORVEL_HOST_BASE_ATOMIC_FILE_H_

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/interrupt_watch.h"

namespace quorvel::host {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Without a successful Close, the temporary file is removed.
  ~AtomicFile();

  // path empty or "-": standard output. False with error set when the file cannot be created.
  // watch, when given, removes the temporary file should the run be interrupted. what names the
  // file in messages before its path ("the provenance file"); empty: the path alone.
  bool Open(const std::string& path, std::string& error, InterruptWatch* watch = nullptr, std::string what = {});
  // False once anything could not be written.
  bool Write(std::string_view text);
  // Flushes and closes, and puts a file written under a temporary name in place; false with error
  // set when anything could not be written (the temporary file is then removed).
  bool Close(std::string& error);
  // Closes without putting anything in place: the temporary file is removed.
  void Discard();

  // Removes the temporary files for path of writers that ended before they were finished: those
  // named for path whose process no longer runs and that no writer holds locked, when they are
  // regular files of this user. Says each on standard error as "COMMAND: removed ...". Returns
  // their paths. Open calls it.
  static std::vector<std::string> RemoveLeftovers(const std::string& path, const std::string& command);

  // Open, Write and Close in one.
  static bool WriteWhole(const std::string& path, std::string_view bytes, std::string& error,
                         InterruptWatch* watch = nullptr, std::string what = {});

 private:
  void Fail(int error = 0);
  std::string Named() const;

  std::FILE* file_ = nullptr;
  std::string name_;           // how messages name the file
  std::string path_;           // where the file goes
  std::string temporaryPath_;  // empty when written directly
  mode_t mode_ = 0;            // of the file once in place
  InterruptWatch* watch_ = nullptr;
  int ticket_ = -1;
  bool failed_ = false;
  int errno_ = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_ATOMIC_FILE_H_
