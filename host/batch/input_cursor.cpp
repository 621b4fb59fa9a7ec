#include "host/batch/input_cursor.h"

#include <cstring>
#include <utility>

namespace quorvel::host {

bool InputCursor::OpenNext() {
  Close();
  while (next_ < inputs_.Count()) {
    current_ = next_++;
    std::string error;
    file_ = inputs_.Open(current_, error);
    if (file_) return true;
    problems_.push_back(error);
  }
  return false;
}

void InputCursor::Close(int readError) {
  if (!file_) return;
  if (readError) {
    problems_.push_back("cannot read " + Name() + ": " + std::strerror(readError));
  } else if (std::string changed = inputs_.Changed(current_); !changed.empty()) {
    // Read to its end, but not the file it was: what was grouped is not the input.
    problems_.push_back(std::move(changed) + "; what was grouped of it is not the file");
  }
  inputs_.Close(current_);
  file_ = nullptr;
}

void InputCursor::AddProblem(std::string_view what) { problems_.push_back(Name() + ": " + std::string(what)); }

}  // namespace quorvel::host
