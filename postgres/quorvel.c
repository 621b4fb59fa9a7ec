/* The quorvel extension: HRG grouping inside PostgreSQL, a thin adapter over the plug-in's C
 * interface. quorvel_group sends a request to CS_Process and answers its reply, quorvel_explain
 * asks CS_Explain, quorvel_schema answers CS_GetSchema; the aggregate quorvel_spell (in
 * spell_aggregate.c) makes a spell's request from its episode rows. Each backend prepares its own
 * plug-in on its first call (plugin_session.h). */
#include "postgres.h"

#include "fmgr.h"
#include "key_redaction.h"
#include "plugin_session.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/json.h"
#include "utils/jsonb.h"

PG_MODULE_MAGIC;

extern PGDLLEXPORT void _PG_init(void);

extern PGDLLEXPORT Datum quorvel_group_jsonb(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(quorvel_group_jsonb);
extern PGDLLEXPORT Datum quorvel_group_text(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(quorvel_group_text);
extern PGDLLEXPORT Datum quorvel_explain_jsonb(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(quorvel_explain_jsonb);
extern PGDLLEXPORT Datum quorvel_schema_jsonb(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(quorvel_schema_jsonb);

void _PG_init(void) {
  DefinePluginSettings();
  MarkGUCPrefixReserved("quorvel");
  InstallKeyRedaction();
}

static Datum ReplyAsJsonb(const char* reply) { return DirectFunctionCall1(jsonb_in, CStringGetDatum(reply)); }

static char* RequestText(Jsonb* request) { return JsonbToCString(NULL, &request->root, VARSIZE(request)); }

Datum quorvel_group_jsonb(PG_FUNCTION_ARGS) {
  uint32 length;
  const char* reply = CallPlugin(kPluginProcess, RequestText(PG_GETARG_JSONB_P(0)), &length);
  PG_RETURN_DATUM(ReplyAsJsonb(reply));
}

/* The reply's bytes exactly as the plug-in writes them. */
Datum quorvel_group_text(PG_FUNCTION_ARGS) {
  uint32 length;
  const char* reply = CallPlugin(kPluginProcess, text_to_cstring(PG_GETARG_TEXT_PP(0)), &length);
  PG_RETURN_TEXT_P(cstring_to_text_with_len(reply, (int)length));
}

/* The request with "WhyNot" first among its members, so that it is the one the plug-in reads even
 * when the request has one of its own. A request that is no object goes as it is: the plug-in
 * answers it as it answers any unusable request. */
static char* WithWhyNot(char* request, ArrayType* codes) {
  StringInfoData out;
  Datum* items;
  bool* nulls;
  int count, i, written = 0;
  const char* rest;
  if (request[0] != '{') return request;
  deconstruct_array(codes, TEXTOID, -1, false, TYPALIGN_INT, &items, &nulls, &count);
  if (count == 0) return request;
  initStringInfo(&out);
  appendStringInfoString(&out, "{\"WhyNot\":[");
  for (i = 0; i < count; ++i) {
    if (nulls[i]) continue;
    if (written++ > 0) appendStringInfoChar(&out, ',');
    escape_json(&out, TextDatumGetCString(items[i]));
  }
  appendStringInfoChar(&out, ']');
  rest = request + 1;
  while (*rest == ' ') ++rest;
  if (*rest != '}') appendStringInfoChar(&out, ',');
  appendStringInfoString(&out, rest);
  return out.data;
}

/* Called on NULL input too, so that a NULL why_not asks for nothing; a NULL request answers NULL. */
Datum quorvel_explain_jsonb(PG_FUNCTION_ARGS) {
  uint32 length;
  char* request;
  const char* reply;
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  request = RequestText(PG_GETARG_JSONB_P(0));
  if (!PG_ARGISNULL(1)) request = WithWhyNot(request, PG_GETARG_ARRAYTYPE_P(1));
  reply = CallPlugin(kPluginExplain, request, &length);
  PG_RETURN_DATUM(ReplyAsJsonb(reply));
}

Datum quorvel_schema_jsonb(PG_FUNCTION_ARGS) {
  uint32 length;
  (void)fcinfo;
  PG_RETURN_DATUM(ReplyAsJsonb(PluginSchema(&length)));
}
