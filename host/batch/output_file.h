// Where the replies of a run go: standard output or a file, through one large buffer. A failed
// write is remembered, so a run that lost output never ends as a success. Belongs to the thread
// that writes the output.
#ifndef QUORVEL_HOST_BATCH_OUTPUT_FILE_H_
#define QUORVEL_HOST_BATCH_OUTPUT_FILE_H_

#include <cstdio>
#include <string>

namespace quorvel::host {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // path empty or "-": standard output. False with error set when the file cannot be created.
  bool Open(const std::string& path, std::string& error);
  // False once anything could not be written.
  bool Write(const std::string& text);
  // Flushes and closes; false with error set when anything could not be written.
  bool Close(std::string& error);

 private:
  void Fail();

  std::FILE* file_ = nullptr;
  std::string name_;
  bool failed_ = false;
  int errno_ = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_OUTPUT_FILE_H_
