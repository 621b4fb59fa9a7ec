// How an enciphered CSV file is read: whether its first line is a header, the field separator and
// the quote byte. A plain value; safe to share between threads.
#ifndef QUORVEL_REFDATA_READER_OPTIONS_H_
#define QUORVEL_REFDATA_READER_OPTIONS_H_

#include <cstdint>

namespace quorvel {

struct ReaderOptions {
  uint8_t skipHeader = 0;  // 1: the first line is discarded at Open
  char separator = ',';
  char quote = '"';
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_READER_OPTIONS_H_
