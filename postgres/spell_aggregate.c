/* quorvel_spell(method, spell_id, episode jsonb): the aggregate that makes one spell's request from
 * its episode rows, for instance
 *   SELECT quorvel_group(quorvel_spell('APC', spell_id, to_jsonb(e) ORDER BY episode_order))
 *   FROM episodes e GROUP BY spell_id;
 * Each row's columns are matched to the method's input fields ignoring case; columns that name no
 * field are left out. A number is sent as its text, a date or timestamp (YYYY-MM-DD...) as
 * YYYYMMDD, an array as a list, and a text for a list field as the list of its ';'-separated
 * codes, as in the command's CSV. SQL NULL and empty texts send nothing.
 *
 * The state is the spell's episodes already written as JSON, in the aggregate's memory; the
 * final function wraps them in the request. How a row's columns map to fields is worked out once
 * per set of column names and kept with the call, so rows of one table are matched only once.
 *
 * quorvel_spell(method, spell_id, episode, map) does the same under a column map, given as its TOML
 * text: read once per statement (again only when another text comes), by the command's own reader
 * (column_map_bridge.h). A NULL method is the map's, else its Group column's, and a NULL spell_id
 * its SpellId column's. */
#include "postgres.h"

#include <string.h>

#include "catalog/pg_type.h"
#include "column_map_bridge.h"
#include "fmgr.h"
#include "mode_fields.h"
#include "plugin_session.h"
#include "utils/builtins.h"
#include "utils/jsonb.h"
#include "utils/lsyscache.h"

extern PGDLLEXPORT Datum quorvel_spell_step(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(quorvel_spell_step);
extern PGDLLEXPORT Datum quorvel_spell_map_step(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(quorvel_spell_map_step);
extern PGDLLEXPORT Datum quorvel_spell_final(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(quorvel_spell_final);

/* Room for a message of the map's reader. */
#define kMapErrorCapacity 1024

typedef struct SpellState {
  char* method; /* NULL: the rows name none, and the request gets no "Group" */
  int method_length;
  char* id; /* NULL until a row gives one */
  StringInfoData episodes;
  int episode_count;
} SpellState;

/* Which field each of a row's columns names: the columns in the order jsonb keeps them (by length,
 * then bytes), each with its field's index or -1. */
typedef struct ColumnPlan {
  const ModeFields* mode;
  uint64 generation;
  int count;
  int capacity;
  char** names;
  int* lengths;
  int* fields;
} ColumnPlan;

/* What one aggregate call keeps from row to row, in the call's own memory. */
typedef struct SpellCall {
  MemoryContext memory;
  Oid id_type;
  bool id_is_text;
  FmgrInfo id_output;
  ColumnPlan plan;
  /* One row's columns, filled anew for every row. */
  int capacity;
  const char** names;
  int* lengths;
  JsonbValue* values;
  /* Under a column map: the map, its text, the preparation it was checked against, and the
   * columns (in plan) and method it has laid out and bound. */
  ColumnMapBridge* map;
  char* map_text;
  int map_length;
  uint64 map_generation;
  bool map_laid_out;
  char* bound_method;
  bool map_freed_with_call;
} SpellCall;

static void AppendJsonText(StringInfo out, const char* text, int length) {
  static const char kHex[] = "0123456789abcdef";
  const char* end = text + length;
  const char* run = text;
  appendStringInfoChar(out, '"');
  for (; text < end; ++text) {
    unsigned char c = (unsigned char)*text;
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    appendBinaryStringInfo(out, run, (int)(text - run));
    run = text + 1;
    switch (c) {
      case '"':
        appendStringInfoString(out, "\\\"");
        break;
      case '\\':
        appendStringInfoString(out, "\\\\");
        break;
      case '\n':
        appendStringInfoString(out, "\\n");
        break;
      case '\r':
        appendStringInfoString(out, "\\r");
        break;
      case '\t':
        appendStringInfoString(out, "\\t");
        break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        appendBinaryStringInfo(out, escape, 6);
      }
    }
  }
  appendBinaryStringInfo(out, run, (int)(end - run));
  appendStringInfoChar(out, '"');
}

/* YYYY-MM-DD, alone or followed by a time as PostgreSQL writes timestamps. */
static bool IsIsoDate(const char* text, int length) {
  static const char kShape[] = "dddd-dd-dd";
  int i;
  if (length < 10 || (length > 10 && text[10] != 'T' && text[10] != ' ')) return false;
  for (i = 0; i < 10; ++i) {
    if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != '-') return false;
  }
  return true;
}

/* A value as the plug-in's text: dates as YYYYMMDD, anything else as it stands. */
static void AppendValueText(StringInfo out, const char* text, int length) {
  if (IsIsoDate(text, length)) {
    char date[8] = {text[0], text[1], text[2], text[3], text[5], text[6], text[8], text[9]};
    AppendJsonText(out, date, 8);
  } else {
    AppendJsonText(out, text, length);
  }
}

/* Writes how a row's cell goes into an episode object: members are separated by ',' and a field
 * that gets nothing is not written at all. */
typedef struct EpisodeWriter {
  StringInfo out;
  bool member_written;
  const InputField* field;
  const char* column;
  int column_length;
  bool item_written; /* of the list being written */
} EpisodeWriter;

static void BeginMember(EpisodeWriter* writer) {
  if (writer->member_written) appendStringInfoChar(writer->out, ',');
  writer->member_written = true;
  AppendJsonText(writer->out, writer->field->name, writer->field->length);
  appendStringInfoChar(writer->out, ':');
}

static void AppendItem(EpisodeWriter* writer, const char* text, int length) {
  if (length == 0) return;
  if (!writer->item_written) {
    BeginMember(writer);
    appendStringInfoChar(writer->out, '[');
    writer->item_written = true;
  } else {
    appendStringInfoChar(writer->out, ',');
  }
  AppendValueText(writer->out, text, length);
}

/* The text of a scalar: a string as it is, a number as PostgreSQL writes it; false for null. */
static bool ScalarText(const JsonbValue* value, const char** text, int* length) {
  switch (value->type) {
    case jbvString:
      *text = value->val.string.val;
      *length = value->val.string.len;
      return true;
    case jbvNumeric:
      *text = DatumGetCString(DirectFunctionCall1(numeric_out, NumericGetDatum(value->val.numeric)));
      *length = (int)strlen(*text);
      return true;
    case jbvBool:
      *text = value->val.boolean ? "true" : "false";
      *length = (int)strlen(*text);
      return true;
    default:
      return false;
  }
}

static void RaiseNotAValue(const EpisodeWriter* writer, const char* what) {
  ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                  errmsg("quorvel_spell: column \"%.*s\" holds %s, but the field %s takes %s", writer->column_length,
                         writer->column, what, writer->field->name,
                         writer->field->list ? "a list of texts" : "one text or number")));
}

static void AppendArray(EpisodeWriter* writer, JsonbContainer* array) {
  JsonbIterator* iterator = JsonbIteratorInit(array);
  JsonbValue element;
  JsonbIteratorToken token;
  while ((token = JsonbIteratorNext(&iterator, &element, true)) != WJB_DONE) {
    const char* text;
    int length;
    if (token != WJB_ELEM) continue;
    if (element.type == jbvBinary) RaiseNotAValue(writer, "a nested array or object");
    if (ScalarText(&element, &text, &length)) AppendItem(writer, text, length);
  }
}

/* The codes of one cell of a list: an array's items, a text's ';'-separated codes (as in the
 * command's CSV), a number. The cells of a wide field continue one list. */
static void AppendItems(EpisodeWriter* writer, const JsonbValue* value) {
  const char* text;
  int length;
  if (value->type == jbvBinary) {
    if (!JsonContainerIsArray(value->val.binary.data)) RaiseNotAValue(writer, "a JSON object");
    AppendArray(writer, value->val.binary.data);
  } else if (ScalarText(value, &text, &length) && length > 0) {
    if (value->type == jbvString) {
      const char* end = text + length;
      const char* start = text;
      for (;;) {
        const char* separator = memchr(start, ';', end - start);
        const char* stop = separator != NULL ? separator : end;
        AppendItem(writer, start, (int)(stop - start));
        if (separator == NULL) break;
        start = separator + 1;
      }
    } else {
      AppendItem(writer, text, length);
    }
  }
}

static void AppendCell(EpisodeWriter* writer, const JsonbValue* value) {
  const char* text;
  int length;
  writer->item_written = false;
  if (value->type == jbvBinary && !JsonContainerIsArray(value->val.binary.data))
    RaiseNotAValue(writer, "a JSON object");
  if (writer->field->list) {
    AppendItems(writer, value);
  } else if (value->type == jbvBinary) {
    RaiseNotAValue(writer, "an array");
  } else if (ScalarText(value, &text, &length) && length > 0) {
    BeginMember(writer);
    AppendValueText(writer->out, text, length);
  }
  if (writer->item_written) appendStringInfoChar(writer->out, ']');
}

static SpellCall* CallOf(FunctionCallInfo fcinfo) {
  SpellCall* call = (SpellCall*)fcinfo->flinfo->fn_extra;
  if (call == NULL) {
    Oid output;
    call = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(SpellCall));
    call->memory = fcinfo->flinfo->fn_mcxt;
    call->id_type = get_fn_expr_argtype(fcinfo->flinfo, 2);
    if (call->id_type == InvalidOid)
      ereport(ERROR, (errmsg("quorvel_spell: cannot tell the type of the spell identifier")));
    call->id_is_text = call->id_type == TEXTOID || call->id_type == VARCHAROID;
    if (!call->id_is_text) {
      bool varlena;
      getTypeOutputInfo(call->id_type, &output, &varlena);
      fmgr_info_cxt(output, &call->id_output, call->memory);
    }
    fcinfo->flinfo->fn_extra = call;
  }
  return call;
}

static void GrowRow(SpellCall* call) {
  int capacity = call->capacity ? call->capacity * 2 : 32;
  MemoryContext previous = MemoryContextSwitchTo(call->memory);
  call->names = call->names ? repalloc(call->names, sizeof(char*) * capacity) : palloc(sizeof(char*) * capacity);
  call->lengths = call->lengths ? repalloc(call->lengths, sizeof(int) * capacity) : palloc(sizeof(int) * capacity);
  call->values =
      call->values ? repalloc(call->values, sizeof(JsonbValue) * capacity) : palloc(sizeof(JsonbValue) * capacity);
  MemoryContextSwitchTo(previous);
  call->capacity = capacity;
}

static bool SameColumns(const ColumnPlan* plan, const SpellCall* call, int count) {
  int i;
  if (plan->count != count) return false;
  for (i = 0; i < count; ++i) {
    if (plan->lengths[i] != call->lengths[i] || memcmp(plan->names[i], call->names[i], call->lengths[i]) != 0)
      return false;
  }
  return true;
}

/* Keeps the row's column names in the plan, each with its field of mode (none when mode is NULL). */
static void RememberColumns(SpellCall* call, int count, const ModeFields* mode) {
  ColumnPlan* plan = &call->plan;
  MemoryContext previous = MemoryContextSwitchTo(call->memory);
  int i;
  for (i = 0; i < plan->count; ++i) pfree(plan->names[i]);
  if (plan->capacity < count) {
    int capacity = count > 32 ? count : 32;
    if (plan->names != NULL) {
      pfree(plan->names);
      pfree(plan->lengths);
      pfree(plan->fields);
    }
    plan->names = palloc(sizeof(char*) * capacity);
    plan->lengths = palloc(sizeof(int) * capacity);
    plan->fields = palloc(sizeof(int) * capacity);
    plan->capacity = capacity;
  }
  plan->count = 0;
  plan->mode = mode;
  plan->generation = PluginGeneration();
  for (i = 0; i < count; ++i) {
    plan->names[i] = pnstrdup(call->names[i], call->lengths[i]);
    plan->lengths[i] = call->lengths[i];
    plan->fields[i] = mode != NULL ? FindInputField(mode, call->names[i], call->lengths[i]) : -1;
    plan->count = i + 1;
  }
  MemoryContextSwitchTo(previous);
}

static bool PlanFits(const ColumnPlan* plan, const SpellCall* call, int count, const ModeFields* mode) {
  return plan->mode == mode && plan->generation == PluginGeneration() && SameColumns(plan, call, count);
}

static void MakePlan(SpellCall* call, int count, const ModeFields* mode) {
  ColumnPlan* plan = &call->plan;
  int matched = 0;
  int i, j;
  RememberColumns(call, count, mode);
  if (mode == NULL) return;
  for (i = 0; i < count; ++i) {
    if (plan->fields[i] < 0) continue;
    ++matched;
    for (j = 0; j < i; ++j) {
      if (plan->fields[j] == plan->fields[i])
        ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                        errmsg("quorvel_spell: the columns \"%s\" and \"%s\" both name the field %s of %s",
                               plan->names[j], plan->names[i], mode->fields[plan->fields[i]].name, mode->name)));
    }
  }
  if (matched == 0) {
    StringInfoData names;
    initStringInfo(&names);
    for (i = 0; i < count && i < 12; ++i) appendStringInfo(&names, "%s%s", i ? ", " : "", plan->names[i]);
    if (count > 12) appendStringInfoString(&names, ", ...");
    plan->mode = NULL; /* made again, and refused again, for the next row */
    ereport(ERROR,
            (errcode(ERRCODE_UNDEFINED_COLUMN),
             errmsg("quorvel_spell: none of the row's columns (%s) is an input field of %s", names.data, mode->name),
             errhint("quorvel_schema() lists the fields of every method.")));
  }
}

/* Reads a row's columns into the call's arrays; returns how many it has. */
static int ReadRow(SpellCall* call, Jsonb* row) {
  JsonbIterator* iterator;
  JsonbValue value;
  JsonbIteratorToken token;
  int count = 0;
  if (!JB_ROOT_IS_OBJECT(row) || JB_ROOT_IS_SCALAR(row))
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("quorvel_spell: an episode is a JSON object of its columns, such as to_jsonb(e) of a "
                           "table row")));
  iterator = JsonbIteratorInit(&row->root);
  while ((token = JsonbIteratorNext(&iterator, &value, true)) != WJB_DONE) {
    if (token == WJB_KEY) {
      if (count == call->capacity) GrowRow(call);
      call->names[count] = value.val.string.val;
      call->lengths[count] = value.val.string.len;
    } else if (token == WJB_VALUE) {
      call->values[count++] = value;
    }
  }
  return count;
}

static void AppendEpisode(SpellCall* call, SpellState* state, Jsonb* row) {
  const ModeFields* mode = state->method != NULL ? FindModeFields(state->method, state->method_length) : NULL;
  EpisodeWriter writer;
  int count = ReadRow(call, row);
  int i;
  if (!PlanFits(&call->plan, call, count, mode)) MakePlan(call, count, mode);

  if (state->episode_count++ > 0) appendStringInfoChar(&state->episodes, ',');
  appendStringInfoChar(&state->episodes, '{');
  writer.out = &state->episodes;
  writer.member_written = false;
  for (i = 0; i < count; ++i) {
    int field = call->plan.fields[i];
    if (field < 0) continue;
    writer.field = &mode->fields[field];
    writer.column = call->names[i];
    writer.column_length = call->lengths[i];
    AppendCell(&writer, &call->values[i]);
  }
  appendStringInfoChar(&state->episodes, '}');
}

/* The episode of the row read last, its columns laid out and bound under the call's map. */
static void AppendMappedEpisode(SpellCall* call, SpellState* state) {
  EpisodeWriter writer;
  InputField field;
  MappedField mapped;
  char error[kMapErrorCapacity];
  int count = MapBridgeFieldCount(call->map);
  int i, c;
  if (state->episode_count++ > 0) appendStringInfoChar(&state->episodes, ',');
  appendStringInfoChar(&state->episodes, '{');
  writer.out = &state->episodes;
  writer.member_written = false;
  writer.field = &field;
  for (i = 0; i < count; ++i) {
    const JsonbValue* value;
    const char* text;
    int length;
    MapBridgeField(call->map, i, &mapped);
    field.name = mapped.name;
    field.length = mapped.name_length;
    field.list = mapped.list != 0;
    value = &call->values[mapped.columns[0]];
    writer.column = call->names[mapped.columns[0]];
    writer.column_length = call->lengths[mapped.columns[0]];
    if (mapped.wide) {
      writer.item_written = false;
      for (c = 0; c < mapped.column_count; ++c) {
        writer.column = call->names[mapped.columns[c]];
        writer.column_length = call->lengths[mapped.columns[c]];
        AppendItems(&writer, &call->values[mapped.columns[c]]);
      }
      if (writer.item_written) appendStringInfoChar(writer.out, ']');
    } else if (mapped.date) {
      char compact[8];
      if (value->type == jbvBinary)
        RaiseNotAValue(&writer, JsonContainerIsArray(value->val.binary.data) ? "an array" : "a JSON object");
      if (!ScalarText(value, &text, &length) || length == 0) continue;
      if (!MapBridgeDate(call->map, i, text, length, writer.column, writer.column_length, compact, error, sizeof error))
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT), errmsg("quorvel_spell: %s", error)));
      BeginMember(&writer);
      AppendJsonText(writer.out, compact, 8);
    } else {
      AppendCell(&writer, value);
    }
  }
  appendStringInfoChar(&state->episodes, '}');
}

static char* IdText(SpellCall* call, FunctionCallInfo fcinfo) {
  Datum id = PG_GETARG_DATUM(2);
  if (call->id_is_text) return text_to_cstring(DatumGetTextPP(id));
  return OutputFunctionCall(&call->id_output, id);
}

/* The spell's state, made on its first row; a row naming another method than the spell's is an
 * error. */
static SpellState* StateOf(FunctionCallInfo fcinfo, MemoryContext aggregate_memory, const char* method,
                           int method_length) {
  SpellState* state;
  if (PG_ARGISNULL(0)) {
    MemoryContext previous = MemoryContextSwitchTo(aggregate_memory);
    state = palloc0(sizeof(SpellState));
    initStringInfo(&state->episodes);
    if (method != NULL) {
      state->method = pnstrdup(method, method_length);
      state->method_length = method_length;
    }
    MemoryContextSwitchTo(previous);
  } else {
    state = (SpellState*)PG_GETARG_POINTER(0);
    if ((method == NULL) != (state->method == NULL) ||
        (method != NULL && (method_length != state->method_length || memcmp(method, state->method, method_length))))
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("quorvel_spell: the rows of spell %s name two methods, %s and %.*s",
                             state->id ? state->id : "(no identifier)", state->method ? state->method : "NULL",
                             method ? method_length : 4, method ? method : "NULL"),
                      errhint("Group by the method as well as by the spell.")));
  }
  return state;
}

static MemoryContext StepMemory(FunctionCallInfo fcinfo) {
  MemoryContext aggregate_memory;
  if (!AggCheckCallContext(fcinfo, &aggregate_memory))
    ereport(ERROR, (errmsg("quorvel_spell_step is the step of the aggregate quorvel_spell, not a function")));
  return aggregate_memory;
}

Datum quorvel_spell_step(PG_FUNCTION_ARGS) {
  MemoryContext aggregate_memory = StepMemory(fcinfo);
  SpellCall* call = CallOf(fcinfo);
  SpellState* state;
  const char* method = NULL;
  int method_length = 0;
  if (!PG_ARGISNULL(1)) {
    text* method_text = PG_GETARG_TEXT_PP(1);
    method = VARDATA_ANY(method_text);
    method_length = VARSIZE_ANY_EXHDR(method_text);
  }
  state = StateOf(fcinfo, aggregate_memory, method, method_length);
  if (state->id == NULL && !PG_ARGISNULL(2)) {
    char* id = IdText(call, fcinfo);
    state->id = MemoryContextStrdup(aggregate_memory, id);
  }
  /* Only the episodes' text lives on in the aggregate's memory (a StringInfo grows where it was
   * made); what a row needs on the way is freed with the row. */
  if (!PG_ARGISNULL(3)) AppendEpisode(call, state, PG_GETARG_JSONB_P(3));
  PG_RETURN_POINTER(state);
}

/* The map's reader holds memory of its own (C++), given back when the call's memory goes. */
static void FreeMap(void* arg) {
  SpellCall* call = (SpellCall*)arg;
  if (call->map != NULL) MapBridgeFree(call->map);
  call->map = NULL;
}

/* Reads the map of text unless the call holds it already, read under the current preparation. */
static void UseMap(SpellCall* call, text* map_text) {
  const char* text = VARDATA_ANY(map_text);
  int length = VARSIZE_ANY_EXHDR(map_text);
  char error[kMapErrorCapacity];
  const char* schema;
  uint32 schema_length;
  if (call->map != NULL && call->map_generation == PluginGeneration() && call->map_length == length &&
      memcmp(call->map_text, text, length) == 0)
    return;
  schema = PluginSchema(&schema_length);
  FreeMap(call);
  if (call->map_text != NULL) pfree(call->map_text);
  call->map_text = NULL;
  call->map_laid_out = false;
  if (call->bound_method != NULL) pfree(call->bound_method);
  call->bound_method = NULL;
  if (!call->map_freed_with_call) {
    MemoryContextCallback* callback = MemoryContextAllocZero(call->memory, sizeof(MemoryContextCallback));
    callback->func = FreeMap;
    callback->arg = call;
    MemoryContextRegisterResetCallback(call->memory, callback);
    call->map_freed_with_call = true;
  }
  call->map = MapBridgeRead(text, (size_t)length, schema, schema_length, error, sizeof error);
  if (call->map == NULL) ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("quorvel_spell: %s", error)));
  call->map_text = MemoryContextAlloc(call->memory, (Size)length + 1);
  memcpy(call->map_text, text, length);
  call->map_length = length;
  call->map_generation = PluginGeneration();
}

/* A scalar cell of the row read last as text, or NULL for none (no column, null or empty). */
static char* CellText(SpellCall* call, int column, int* length) {
  const char* text;
  if (column < 0 || call->values[column].type == jbvBinary || !ScalarText(&call->values[column], &text, length) ||
      *length == 0)
    return NULL;
  return pnstrdup(text, *length);
}

Datum quorvel_spell_map_step(PG_FUNCTION_ARGS) {
  MemoryContext aggregate_memory;
  SpellCall* call;
  SpellState* state;
  char error[kMapErrorCapacity];
  const char* method = NULL;
  int method_length = 0;
  Jsonb* row = NULL;
  aggregate_memory = StepMemory(fcinfo);
  call = CallOf(fcinfo);
  if (PG_ARGISNULL(4)) {
    call->map_laid_out = false; /* the plan's columns are now those of a row without a map */
    return quorvel_spell_step(fcinfo);
  }
  UseMap(call, PG_GETARG_TEXT_PP(4));
  if (!PG_ARGISNULL(3)) {
    int count;
    row = PG_GETARG_JSONB_P(3);
    count = ReadRow(call, row);
    if (!call->map_laid_out || !SameColumns(&call->plan, call, count)) {
      call->map_laid_out = false;
      if (call->bound_method != NULL) pfree(call->bound_method);
      call->bound_method = NULL;
      if (!MapBridgeLayOut(call->map, count, (const char* const*)call->names, call->lengths, error, sizeof error))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("quorvel_spell: %s", error)));
      RememberColumns(call, count, NULL);
      call->plan.mode = NULL;
      call->plan.generation = 0; /* the plan without a map is made again */
      call->map_laid_out = true;
    }
  }
  /* What the call leaves NULL, the map gives: the method of every row or its column, the spell
   * identifier's column. */
  if (!PG_ARGISNULL(1)) {
    text* method_text = PG_GETARG_TEXT_PP(1);
    method = VARDATA_ANY(method_text);
    method_length = VARSIZE_ANY_EXHDR(method_text);
  } else if (MapBridgeGroup(call->map)[0] != '\0') {
    method = MapBridgeGroup(call->map);
    method_length = (int)strlen(method);
  } else if (row != NULL) {
    method = CellText(call, MapBridgeGroupColumn(call->map), &method_length);
  }
  state = StateOf(fcinfo, aggregate_memory, method, method_length);
  if (state->id == NULL) {
    int length;
    char* id = !PG_ARGISNULL(2) ? IdText(call, fcinfo)
               : row != NULL    ? CellText(call, MapBridgeSpellColumn(call->map), &length)
                                : NULL;
    if (id != NULL) state->id = MemoryContextStrdup(aggregate_memory, id);
  }
  if (row == NULL) PG_RETURN_POINTER(state);
  if (call->bound_method == NULL || strcmp(call->bound_method, state->method ? state->method : "") != 0) {
    if (call->bound_method != NULL) pfree(call->bound_method);
    call->bound_method = NULL;
    if (!MapBridgeBind(call->map, state->method, state->method_length, error, sizeof error))
      ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN), errmsg("quorvel_spell: %s", error)));
    call->bound_method = MemoryContextStrdup(call->memory, state->method ? state->method : "");
  }
  AppendMappedEpisode(call, state);
  PG_RETURN_POINTER(state);
}

Datum quorvel_spell_final(PG_FUNCTION_ARGS) {
  SpellState* state;
  StringInfoData request;
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  state = (SpellState*)PG_GETARG_POINTER(0);
  initStringInfo(&request);
  enlargeStringInfo(&request, state->episodes.len + 64);
  appendStringInfoChar(&request, '{');
  if (state->method != NULL) {
    appendStringInfoString(&request, "\"Group\":");
    AppendJsonText(&request, state->method, state->method_length);
    appendStringInfoChar(&request, ',');
  }
  appendStringInfoString(&request, "\"Spell\":{");
  if (state->id != NULL) {
    appendStringInfoString(&request, "\"Id\":");
    AppendJsonText(&request, state->id, (int)strlen(state->id));
    appendStringInfoChar(&request, ',');
  }
  appendStringInfoString(&request, "\"Episodes\":[");
  appendBinaryStringInfo(&request, state->episodes.data, state->episodes.len);
  appendStringInfoString(&request, "]}}");
  PG_RETURN_DATUM(DirectFunctionCall1(jsonb_in, CStringGetDatum(request.data)));
}
