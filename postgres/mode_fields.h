/* The input episode fields of each grouping method, read from the plug-in's schema document:
 * their names as the schema writes them and whether each is a list. Looked up ignoring case, since
 * PostgreSQL folds unquoted column names to lower case. Read again after each preparation; lives
 * in the backend's memory, so it is neither shared nor locked. */
#ifndef QUORVEL_POSTGRES_MODE_FIELDS_H_
#define QUORVEL_POSTGRES_MODE_FIELDS_H_

#include "postgres.h"

typedef struct InputField {
  const char* name;
  int length;
  bool list; /* "stringarray" in the schema */
} InputField;

typedef struct ModeFields {
  const char* name;
  int length;
  int count;
  const InputField* fields;
} ModeFields;

/* The fields of the method the prepared plug-in names so (exactly), or NULL when it has no such
 * method. Prepares the plug-in first when needed. Valid until the plug-in is prepared again, which
 * PluginGeneration tells. */
extern const ModeFields* FindModeFields(const char* method, int length);

/* The index of the field whose name equals name ignoring ASCII case, or -1. */
extern int FindInputField(const ModeFields* mode, const char* name, int length);

#endif /* QUORVEL_POSTGRES_MODE_FIELDS_H_ */
