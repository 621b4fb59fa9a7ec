/* Quorvel: an HRG grouping plug-in.
 *
 * A host loads libquorvel.so, calls CS_Prepare with the folder of the enciphered reference files,
 * then CS_Process once per record (a JSON request in, a JSON reply out into a buffer the host
 * owns) and CS_GetSchema when it needs the field lists. Every call may be made from any thread:
 * CS_Process, CS_Explain, CS_Describe and CS_GetSchema calls may run at once, and CS_Prepare may be called again
 * (to reload the reference data) while they run. It builds the new state aside and puts it in place
 * in one step, once it has succeeded: each call finishes on the state it began with, calls begun
 * after see the new state, and a CS_Prepare that fails leaves the state in use as it was.
 * Overlapping CS_Prepare calls run one after the other.
 *
 * Replies are never NUL-terminated: the host reads min(result, capacity) bytes and knows the reply
 * was cut when the result exceeds the capacity. */
#ifndef QUORVEL_PLUGIN_H_
#define QUORVEL_PLUGIN_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(QUORVEL_BUILDING_LIBRARY)
#define QUORVEL_EXPORT __attribute__((visibility("default")))
#else
#define QUORVEL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Filled by Info. The texts are static and live as long as the library is loaded. */
typedef struct InfoRecord {
  int32_t versionMajor;    /* 1 */
  int32_t versionMinor;    /* 1 */
  const char* pluginName;  /* "Quorvel" */
  const char* className;   /* "Processor" */
  const char* protocol;    /* "JSON" */
  const char* description; /* "Orvandel 2022-23" */
} InfoRecord;

QUORVEL_EXPORT int32_t GetVersion(void);

/* Fills the record and returns the pointer it was given (NULL for NULL). */
QUORVEL_EXPORT InfoRecord* Info(InfoRecord* record);

QUORVEL_EXPORT const char* CS_PluginName(void);
QUORVEL_EXPORT const char* CS_ProtocolFormat(void);
QUORVEL_EXPORT const char* CS_Description(void);
QUORVEL_EXPORT int32_t CS_VersionMjr(void);
QUORVEL_EXPORT int32_t CS_VersionMnr(void);

/* Loads the reference folder (its text must end with the path separator) and prepares every mode.
 * False when a file is missing, the data cannot be loaded or a mode could not bind its tables;
 * CS_LastError then says why. A false result keeps the state in use, with one exception that makes
 * a first CS_Prepare behave as it always has: a preparation whose files loaded is put in place when
 * every mode that groups now is prepared in it (its other modes refuse to group until a later
 * CS_Prepare binds them). Returns once the state it replaced is no longer used by any call. */
QUORVEL_EXPORT bool CS_Prepare(const char* folder);

/* Groups one JSON request into reply (capacity bytes). Returns the full reply length; 0 when reply is
 * NULL or capacity is below 256. The first argument is not used. */
QUORVEL_EXPORT uint32_t CS_Process(int32_t unused, const char* request, char* reply, uint64_t capacity);

/* Groups one request as CS_Process does and answers CS_Process's reply with one more member, "Trace",
 * last in the root object: how every output field was decided, step by step, and, for each HRG
 * code of the request's optional "WhyNot" array, why the record did not group to it. Everything
 * before ,"Trace" is CS_Process's reply byte for byte (for a request answered "{}", the reply is
 * {"Trace":{...}}). The same contract as CS_Process: the full length is returned, nothing is
 * written past capacity, and 0 means reply was NULL or capacity below 256. */
QUORVEL_EXPORT uint32_t CS_Explain(int32_t unused, const char* request, char* reply, uint64_t capacity);

/* What the prepared reference tables say about item, a JSON document written into reply (capacity
 * bytes), with the same contract as CS_Process: the full length is returned, nothing is written past
 * capacity, and 0 means reply was NULL or capacity below 256. item may be an HRG (the trigger rows
 * that give it), a code (its list values, validation lists, trigger entries and combination rows),
 * a list name (its codes and the rules that read it) or a rule ID (its rows and where it is used);
 * every row cited has its "Line" in the deciphered file, the first line being 1. An item no table
 * knows as given is looked up again in upper case without dots and blanks. NULL or "" answers the
 * tables' sizes and every code description they hold. */
QUORVEL_EXPORT uint32_t CS_Describe(const char* item, char* reply, uint64_t capacity);

/* Writes the schema document. Capacity 0 returns the length without writing. */
QUORVEL_EXPORT uint32_t CS_GetSchema(char* buffer, uint64_t capacity);

/* Sets the key later CS_Prepare calls decipher the reference files with; NULL or "" restores the
 * default. Waits for a CS_Prepare in progress. Returns 1. */
QUORVEL_EXPORT int32_t CS_SetReferenceKey(const char* key);

/* Why the last CS_Prepare returned false, for the host's user: the folder (missing, not a folder,
 * not ending with the separator), a file (missing, unreadable), the key (nothing reads under it),
 * the load error of the data (for instance "InputRules - bad integer 'x1'"), or the modes that
 * could not bind and the table each lacked. "" after a CS_Prepare that returned true. The key
 * itself is never shown. Valid until the next CS_Prepare (it may be read while that one runs). */
QUORVEL_EXPORT const char* CS_LastError(void);

#ifdef __cplusplus
} /* extern "C" */

/* The plug-in's exported interface; GetPlugin returns its only implementation. */
class QUORVEL_EXPORT IProcessor {
 public:
  IProcessor();
  IProcessor(const IProcessor&);
  IProcessor& operator=(const IProcessor&);
  virtual ~IProcessor();

  virtual uint32_t Process(int32_t unused, const char* request, char* reply, uint64_t capacity) = 0;
  virtual uint32_t GetSchema(char* buffer, uint64_t capacity) = 0;
  virtual bool Prepare(const char* folder) = 0;
};

extern "C" QUORVEL_EXPORT IProcessor* GetPlugin(void);
#else
/* C hosts see the processor as an opaque pointer. */
typedef struct IProcessor IProcessor;
QUORVEL_EXPORT IProcessor* GetPlugin(void);
#endif

#endif /* QUORVEL_PLUGIN_H_ */
