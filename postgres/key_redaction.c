#include "postgres.h"

#include "key_redaction.h"

#include "tcop/tcopprot.h"
#include "utils/elog.h"

static emit_log_hook_type previous_hook;

static bool MentionsKey(const char* text) {
  static const char kName[] = "quorvel.key";
  if (text == NULL) return false;
  for (; *text != '\0'; ++text) {
    if (pg_strncasecmp(text, kName, sizeof kName - 1) == 0) return true;
  }
  return false;
}

/* The reports of log_statement and log_min_duration_statement, which quote the statement, told by
 * their untranslated texts. */
static bool QuotesStatement(const char* format) {
  return format != NULL && (strstr(format, "statement: %s") != NULL || strstr(format, "execute %s") != NULL ||
                            strstr(format, "bind %s") != NULL || strstr(format, "parse %s") != NULL);
}

static void HideKey(ErrorData* report) {
  /* The reload's report, told by its untranslated text whatever lc_messages says. */
  if (report->message_id != NULL && strcmp(report->message_id, "parameter \"%s\" changed to \"%s\"") == 0 &&
      MentionsKey(report->message)) {
    report->message = pstrdup("parameter \"quorvel.key\" changed (the value is not logged)");
  }
  /* A statement that names the key may hold it, in its text or in its parameters. */
  if (MentionsKey(debug_query_string)) {
    report->hide_stmt = true;
    if (QuotesStatement(report->message_id)) {
      report->message = pstrdup("statement: (not logged: it names quorvel.key, so it may hold the key)");
      report->detail = NULL;
      report->detail_log = NULL;
    }
  }
  if (previous_hook != NULL) previous_hook(report);
}

void InstallKeyRedaction(void) {
  previous_hook = emit_log_hook;
  emit_log_hook = HideKey;
}
