/* The plug-in as one backend holds it: libquorvel.so from the folder this extension was loaded
 * from, prepared from the settings quorvel.refdata and quorvel.key on the first call that needs it,
 * and again after either setting changes. There is one per backend process (and one per parallel
 * worker); a backend runs one call at a time, so nothing here is locked.
 *
 * Every failure is raised with ereport(ERROR). No message ever holds the key. */
#ifndef QUORVEL_POSTGRES_PLUGIN_SESSION_H_
#define QUORVEL_POSTGRES_PLUGIN_SESSION_H_

#include "postgres.h"

typedef enum PluginCall { kPluginProcess, kPluginExplain } PluginCall;

/* Defines quorvel.refdata and quorvel.key; called once, from _PG_init. */
extern void DefinePluginSettings(void);

/* Loads and prepares the plug-in unless it is prepared with the current settings. */
extern void PreparePlugin(void);

/* The reply of CS_Process or CS_Explain to a NUL-terminated request, prepared first when needed.
 * The reply lies in a buffer of the backend's, NUL-terminated, valid until the next call. */
extern const char* CallPlugin(PluginCall call, const char* request, uint32* length);

/* The schema document of the prepared plug-in (NUL-terminated), valid until it is prepared again. */
extern const char* PluginSchema(uint32* length);

/* Counts the successful preparations of this backend, so that what is derived from the schema can
 * tell when to read it again. */
extern uint64 PluginGeneration(void);

#endif /* QUORVEL_POSTGRES_PLUGIN_SESSION_H_ */
