/* The public header must stay valid C: a C host includes it and sees every export. */
#include "quorvel/plugin.h"

#include <stdio.h>

int main(void) {
  uint32_t (*process)(int32_t, const char*, char*, uint64_t) = 0;
  InfoRecord record;
  record.versionMajor = 0;
  (void)process;
  (void)record;
  puts("plugin.h compiles as C");
  return 0;
}
