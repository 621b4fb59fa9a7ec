// The inputs of a run as a source reads them: one at a time, in command-line order, with a message
// for each that could not be opened or read to the end. Belongs to the reading thread.
#ifndef QUORVEL_HOST_BATCH_INPUT_CURSOR_H_
#define QUORVEL_HOST_BATCH_INPUT_CURSOR_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/batch/input_set.h"

namespace quorvel::host {

class InputCursor {
 public:
  explicit InputCursor(InputSet& inputs) : inputs_(inputs) {}
  InputCursor(const InputCursor&) = delete;
  InputCursor& operator=(const InputCursor&) = delete;
  ~InputCursor() { Close(); }

  // Closes the current input and moves to the next one that opens (inputs already opened are
  // not opened again), recording why for each that does not. False when no input is left.
  bool OpenNext();
  // Closes the current input, if one is open. readError: the errno of a read that failed, or 0
  // when the input was read to its end; a regular file that changed while it was read is then a
  // problem too.
  void Close(int readError = 0);
  // Records a problem with the current input as "NAME: what".
  void AddProblem(std::string_view what);
  // Records a message that names its input itself.
  void AddMessage(std::string message) { problems_.push_back(std::move(message)); }

  std::FILE* File() const { return file_; }  // nullptr when no input is open
  size_t Current() const { return current_; }
  std::string Name() const { return inputs_.Name(current_); }
  InputSet& Inputs() { return inputs_; }
  const InputSet& Inputs() const { return inputs_; }
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  InputSet& inputs_;
  size_t next_ = 0;     // the input to open next
  size_t current_ = 0;  // the input open, or last open
  std::FILE* file_ = nullptr;
  std::vector<std::string> problems_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_INPUT_CURSOR_H_
