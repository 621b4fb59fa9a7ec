#include "postgres.h"

#include "plugin_session.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "access/parallel.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#define kPluginFile "libquorvel.so"
#define kKeyVariable "QUORVEL_REFDATA_KEY"
/* The plug-in answers nothing below 256 bytes; most replies fit in the first buffer. */
#define kInitialReplyCapacity (64 * 1024)

static const char* const kReferenceFiles[] = {
    "ValidationLists.csv.enc",      "Lists.csv.enc",       "RuleDefs.csv.enc",
    "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc",
};

typedef uint32 (*ProcessFunction)(int32, const char*, char*, uint64);

typedef struct Plugin {
  void* library;
  char path[MAXPGPATH];
  bool (*prepare)(const char*);
  ProcessFunction process;
  ProcessFunction explain; /* NULL for a plug-in built before CS_Explain */
  uint32 (*get_schema)(char*, uint64);
  int32 (*set_key)(const char*);
  const char* (*last_error)(void);
} Plugin;

static Plugin plugin;
static bool prepared;
static uint64 generation;
static bool demo_noticed;

static char* refdata_setting;
static char* key_setting;

static char* reply;
static uint32 reply_capacity;
static char* schema;
static uint32 schema_length;

static bool SameText(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") == 0; }

/* A changed folder or key takes effect at the next call: the plug-in is prepared again then. */
static void AssignRefdata(const char* value, void* extra) {
  (void)extra;
  if (!SameText(value, refdata_setting)) prepared = false;
}

static void AssignKey(const char* value, void* extra) {
  (void)extra;
  if (!SameText(value, key_setting)) prepared = false;
}

/* Not even a superuser reads the key back: SHOW and current_setting see this instead. */
static const char* ShowKey(void) { return key_setting && key_setting[0] ? "********" : ""; }

void DefinePluginSettings(void) {
  DefineCustomStringVariable("quorvel.refdata",
                             "Folder of the enciphered reference files the plug-in is prepared with.",
                             "Empty: the demonstration data installed with the extension (not clinical data).",
                             &refdata_setting, "", PGC_SUSET, 0, NULL, AssignRefdata, NULL);
  DefineCustomStringVariable("quorvel.key", "Key the reference files are enciphered with.",
                             "Empty: the server's QUORVEL_REFDATA_KEY, else the plug-in's default.", &key_setting, "",
                             PGC_SUSET, GUC_SUPERUSER_ONLY | GUC_NO_SHOW_ALL | GUC_NOT_IN_SAMPLE, NULL, AssignKey,
                             ShowKey);
  /* Until the extension defines it, a setting is a placeholder that any role may read. */
  if (!process_shared_preload_libraries_in_progress && key_setting != NULL && key_setting[0] != '\0')
    ereport(WARNING, (errmsg("quorvel: quorvel.key was set before the extension was loaded, when any role could read "
                             "it with SHOW"),
                      errhint("Add quorvel to shared_preload_libraries, so that the setting is protected from the "
                              "server's start.")));
}

/* Finds an export, storing its address in *function as dlsym's manual page shows: ISO C has no
 * cast from an object pointer to a function pointer. */
static void Export(const char* name, bool required, void* function) {
  void* address = dlsym(plugin.library, name);
  memcpy(function, &address, sizeof address);
  if (address == NULL && required) {
    dlclose(plugin.library);
    plugin.library = NULL;
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("quorvel: the plug-in %s has no export %s", plugin.path, name)));
  }
}

/* Any object of this library tells dladdr which file the library was loaded from. */
static const char kThisLibrary = 0;

/* libquorvel.so is looked for beside this extension's own library, where the install puts it. */
static void LoadPlugin(void) {
  Dl_info self;
  char* slash;
  void* library;
  if (plugin.library != NULL) return;
  if (dladdr(&kThisLibrary, &self) == 0 || self.dli_fname == NULL)
    ereport(ERROR, (errmsg("quorvel: cannot tell which folder the extension was loaded from")));
  strlcpy(plugin.path, self.dli_fname, sizeof plugin.path);
  slash = strrchr(plugin.path, '/');
  if (slash == NULL || (size_t)(slash + 1 - plugin.path) + sizeof kPluginFile > sizeof plugin.path)
    ereport(ERROR, (errmsg("quorvel: cannot tell which folder the extension was loaded from")));
  strcpy(slash + 1, kPluginFile);
  library = dlopen(plugin.path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL)
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FILE),
                    errmsg("quorvel: cannot load the plug-in %s: %s", plugin.path, dlerror())));
  plugin.library = library;
  Export("CS_Prepare", true, &plugin.prepare);
  Export("CS_Process", true, &plugin.process);
  Export("CS_GetSchema", true, &plugin.get_schema);
  Export("CS_SetReferenceKey", true, &plugin.set_key);
  Export("CS_LastError", true, &plugin.last_error);
  Export("CS_Explain", false, &plugin.explain);
}

/* The folder as the plug-in wants it, ending in a separator: the setting, or the demo data. */
static void ResolveFolder(char* folder) {
  size_t length;
  if (refdata_setting != NULL && refdata_setting[0] != '\0') {
    strlcpy(folder, refdata_setting, MAXPGPATH - 1);
  } else {
    char share[MAXPGPATH];
    get_share_path(my_exec_path, share);
    snprintf(folder, MAXPGPATH - 1, "%s/quorvel/refdata/demo", share);
    /* Once per session; parallel workers leave it to their leader. */
    if (!demo_noticed && !IsParallelWorker())
      ereport(WARNING, (errmsg("quorvel: grouping with the demo reference data in %s (made up for demonstration, "
                               "not clinical data)",
                               folder),
                        errhint("Set quorvel.refdata to the folder of your own reference files.")));
    demo_noticed = true;
  }
  length = strlen(folder);
  if (length == 0 || folder[length - 1] != '/') strcat(folder, "/");
}

static void ReadSchema(void) {
  uint32 length = plugin.get_schema(NULL, 0);
  char* text = MemoryContextAlloc(TopMemoryContext, (Size)length + 1);
  length = plugin.get_schema(text, length);
  text[length] = '\0';
  if (schema != NULL) pfree(schema);
  schema = text;
  schema_length = length;
}

/* Why a preparation failed, as near the cause as can be told: a file that is missing or cannot be
 * read, else the plug-in's own reason, else what the empty schema suggests. */
static void ReportFailure(const char* folder) {
  StringInfoData reason, unreadable;
  struct stat status;
  size_t i;
  initStringInfo(&reason);
  initStringInfo(&unreadable);
  if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("quorvel: reference data not prepared: %s is not a folder the server can read", folder),
                    errhint("Set quorvel.refdata to the folder of the six enciphered reference files.")));
  }
  /* "missing A, B" for the files that are not there, then "cannot read C (why)" for the others. */
  for (i = 0; i < lengthof(kReferenceFiles); ++i) {
    char path[MAXPGPATH];
    FILE* file;
    snprintf(path, sizeof path, "%s%s", folder, kReferenceFiles[i]);
    file = fopen(path, "rb");
    if (file != NULL) {
      fclose(file);
    } else if (errno == ENOENT) {
      appendStringInfo(&reason, "%s%s", reason.len ? ", " : "missing ", kReferenceFiles[i]);
    } else {
      int error = errno;
      appendStringInfo(&unreadable, "%scannot read %s (%s)", unreadable.len ? ", " : "", kReferenceFiles[i],
                       strerror(error));
    }
  }
  if (unreadable.len > 0) appendStringInfo(&reason, "%s%s", reason.len ? "; " : "", unreadable.data);
  if (reason.len == 0) {
    const char* last = plugin.last_error();
    if (last != NULL && last[0] != '\0')
      appendStringInfoString(&reason, last);
    else if (strstr(schema, "\"Modes\":[]") != NULL)
      appendStringInfoString(&reason, "the reference files could not be read (a wrong key?)");
    else
      appendStringInfoString(&reason,
                             "the files loaded, but not every grouping method found its tables in them (is the "
                             "key right? 'quorvel refdata check' shows what loaded)");
  }
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                  errmsg("quorvel: reference data not prepared from %s: %s", folder, reason.data)));
}

void PreparePlugin(void) {
  char folder[MAXPGPATH];
  const char* key;
  sigset_t all, saved;
  bool ok;
  if (prepared) return;
  LoadPlugin();
  ResolveFolder(folder);
  key = key_setting != NULL && key_setting[0] != '\0' ? key_setting : getenv(kKeyVariable);
  plugin.set_key(key != NULL && key[0] != '\0' ? key : NULL);
  /* The plug-in reads the files on threads of its own; with every signal blocked here they start
   * blocked too, so a signal meant for this backend is never handled on one of them. It waits
   * for the preparation to end and is then taken here. */
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  ok = plugin.prepare(folder);
  pthread_sigmask(SIG_SETMASK, &saved, NULL);
  ReadSchema();
  if (!ok) ReportFailure(folder);
  prepared = true;
  ++generation;
}

static void GrowReply(uint32 capacity) {
  char* grown = MemoryContextAlloc(TopMemoryContext, capacity);
  if (reply != NULL) pfree(reply);
  reply = grown;
  reply_capacity = capacity;
}

const char* CallPlugin(PluginCall call, const char* request, uint32* length) {
  ProcessFunction function;
  int attempt;
  PreparePlugin();
  function = call == kPluginExplain ? plugin.explain : plugin.process;
  if (function == NULL)
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("quorvel: the plug-in %s has no explain (it lacks the export CS_Explain)", plugin.path),
                    errhint("A newer libquorvel.so has it.")));
  if (reply == NULL) GrowReply(kInitialReplyCapacity);
  /* A reply is the same on every call; the bound only guards against a plug-in that misbehaves. */
  for (attempt = 0; attempt < 4; ++attempt) {
    /* One byte is kept back for the NUL that jsonb_in needs. */
    uint32 full = function(0, request, reply, (uint64)reply_capacity - 1);
    if (full == 0) ereport(ERROR, (errmsg("quorvel: the plug-in %s answered nothing to a request", plugin.path)));
    if (full < reply_capacity) {
      reply[full] = '\0';
      *length = full;
      return reply;
    }
    if (full >= MaxAllocSize - 1)
      ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                      errmsg("quorvel: a reply of %u bytes is longer than PostgreSQL can hold", full)));
    GrowReply(full + 1);
  }
  ereport(ERROR, (errmsg("quorvel: the plug-in %s gave a longer reply length on every call", plugin.path)));
  return NULL;
}

const char* PluginSchema(uint32* length) {
  PreparePlugin();
  *length = schema_length;
  return schema;
}

uint64 PluginGeneration(void) { return generation; }
