// Where the replies of a run go: standard output or a file, through one large buffer. A file is
// written under a temporary name in its own folder and renamed over the path only when the run
// has written all of it, so an existing file stays as it was until then, and a run that fails or
// is interrupted leaves nothing half-written behind (devices and FIFOs are written directly). A
// failed write is remembered, so a run that lost output never ends as a success. Belongs to the
// thread that writes the output.
#ifndef QUORVEL_HOST_BATCH_OUTPUT_FILE_H_
#define QUORVEL_HOST_BATCH_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "host/batch/interrupt_watch.h"

namespace quorvel::host {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without a successful Close, the temporary file is removed.
  ~OutputFile();

  // path empty or "-": standard output. False with error set when the file cannot be created.
  // watch, when given, removes the temporary file should the run be interrupted.
  bool Open(const std::string& path, std::string& error, InterruptWatch* watch = nullptr);
  // False once anything could not be written.
  bool Write(const std::string& text);
  // Flushes and closes, and puts a file written under a temporary name in place; false with error
  // set when anything could not be written (the temporary file is then removed).
  bool Close(std::string& error);
  // Closes without putting anything in place: the temporary file is removed.
  void Discard();

 private:
  void Fail();

  std::FILE* file_ = nullptr;
  std::string name_;
  std::string path_;           // where the output goes
  std::string temporaryPath_;  // empty when written directly
  mode_t mode_ = 0;            // of the file once in place
  InterruptWatch* watch_ = nullptr;
  int ticket_ = -1;
  bool failed_ = false;
  int errno_ = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_OUTPUT_FILE_H_
