#include "postgres.h"

#include "mode_fields.h"

#include "fmgr.h"
#include "plugin_session.h"
#include "utils/fmgrprotos.h"
#include "utils/jsonb.h"
#include "utils/memutils.h"

static MemoryContext fields_context;
static ModeFields* modes;
static int mode_count;
static uint64 modes_generation;

/* The member key of an object container, or NULL when it is absent or not of the type wanted. */
static JsonbValue* Member(JsonbContainer* object, const char* key, enum jbvType type, JsonbValue* value) {
  if (object == NULL || !JsonContainerIsObject(object)) return NULL;
  if (getKeyJsonValueFromContainer(object, key, (int)strlen(key), value) == NULL) return NULL;
  return value->type == type ? value : NULL;
}

static JsonbContainer* Container(JsonbContainer* object, const char* key) {
  JsonbValue value;
  return Member(object, key, jbvBinary, &value) ? value.val.binary.data : NULL;
}

static char* Copy(const JsonbValue* text) { return pnstrdup(text->val.string.val, text->val.string.len); }

static void ReadMode(JsonbContainer* object, ModeFields* mode) {
  JsonbValue name;
  JsonbContainer* fields = Container(object, "InputEpisodeFields");
  int count = fields != NULL && JsonContainerIsArray(fields) ? (int)JsonContainerSize(fields) : 0;
  InputField* read = palloc0(sizeof(InputField) * (count > 0 ? count : 1));
  int i;
  mode->name = Member(object, "Name", jbvString, &name) ? Copy(&name) : "";
  mode->length = (int)strlen(mode->name);
  mode->count = 0;
  for (i = 0; i < count; ++i) {
    JsonbValue* field = getIthJsonbValueFromContainer(fields, (uint32)i);
    JsonbValue text, type;
    if (field == NULL || field->type != jbvBinary) continue;
    if (!Member(field->val.binary.data, "Name", jbvString, &text)) continue;
    read[mode->count].name = Copy(&text);
    read[mode->count].length = text.val.string.len;
    read[mode->count].list = Member(field->val.binary.data, "Type", jbvString, &type) && type.val.string.len == 11 &&
                             memcmp(type.val.string.val, "stringarray", 11) == 0;
    ++mode->count;
  }
  mode->fields = read;
}

static void ReadModes(void) {
  uint32 length;
  const char* text = PluginSchema(&length);
  MemoryContext previous;
  Jsonb* document;
  JsonbContainer* list;
  int count, i;
  if (fields_context == NULL)
    fields_context = AllocSetContextCreate(TopMemoryContext, "quorvel mode fields", ALLOCSET_SMALL_SIZES);
  MemoryContextReset(fields_context);
  modes = NULL;
  mode_count = 0;
  previous = MemoryContextSwitchTo(fields_context);
  document = DatumGetJsonbP(DirectFunctionCall1(jsonb_in, CStringGetDatum(text)));
  list = Container(Container(&document->root, "SpellEpisode"), "Modes");
  count = list != NULL && JsonContainerIsArray(list) ? (int)JsonContainerSize(list) : 0;
  modes = palloc0(sizeof(ModeFields) * (count > 0 ? count : 1));
  for (i = 0; i < count; ++i) {
    JsonbValue* mode = getIthJsonbValueFromContainer(list, (uint32)i);
    if (mode != NULL && mode->type == jbvBinary) ReadMode(mode->val.binary.data, &modes[mode_count++]);
  }
  MemoryContextSwitchTo(previous);
  modes_generation = PluginGeneration();
}

const ModeFields* FindModeFields(const char* method, int length) {
  int i;
  PreparePlugin();
  if (modes_generation != PluginGeneration()) ReadModes();
  for (i = 0; i < mode_count; ++i) {
    if (modes[i].length == length && memcmp(modes[i].name, method, length) == 0) return &modes[i];
  }
  return NULL;
}

int FindInputField(const ModeFields* mode, const char* name, int length) {
  int i;
  for (i = 0; i < mode->count; ++i) {
    if (mode->fields[i].length == length && pg_strncasecmp(mode->fields[i].name, name, length) == 0) return i;
  }
  return -1;
}
