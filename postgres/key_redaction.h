/* Keeps the reference-data key out of the server log. PostgreSQL itself writes a setting's new
 * value when a reload changes it, and log_statement (or an error's STATEMENT line) writes the text
 * of a statement that sets it; a log hook rewrites those messages in every process that has loaded
 * the extension. The postmaster, which reports reloads, loads it only through
 * shared_preload_libraries. Not thread-safe, like everything a backend runs. */
#ifndef QUORVEL_POSTGRES_KEY_REDACTION_H_
#define QUORVEL_POSTGRES_KEY_REDACTION_H_

/* Installs the hook in front of any other; called once, from _PG_init. */
extern void InstallKeyRedaction(void);

#endif /* QUORVEL_POSTGRES_KEY_REDACTION_H_ */
