/* The public header must stay valid C: a C host includes it and sees every export. */
#include "quorvel/plugin.h"

#include <stdio.h>

int main(void) {
  /* sizeof evaluates nothing, so the exports are named without a library to link. */
  size_t declared = sizeof(CS_Process(0, NULL, NULL, 0)) + sizeof(CS_Explain(0, NULL, NULL, 0)) +
                    sizeof(CS_Describe(NULL, NULL, 0)) + sizeof(CS_GetSchema(NULL, 0)) + sizeof(CS_Prepare(NULL)) +
                    sizeof(CS_SetReferenceKey(NULL)) + sizeof(CS_LastError());
  InfoRecord record;
  record.versionMajor = 0;
  (void)record;
  printf("plugin.h compiles as C (%u bytes of results)\n", (unsigned)declared);
  return 0;
}
