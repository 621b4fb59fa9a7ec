/* A column map for the aggregate quorvel_spell, read from its TOML text by the command's own
 * reader (C++) and checked against the plug-in's schema, and a row's columns laid out under it.
 * Nothing here raises: every function catches what the C++ code throws and says it with its result
 * and an error text, so that the caller reports it with ereport once no C++ frame is on the stack.
 * One per aggregate call, in the backend that made it; not shared. */
#ifndef QUORVEL_POSTGRES_COLUMN_MAP_BRIDGE_H_
#define QUORVEL_POSTGRES_COLUMN_MAP_BRIDGE_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColumnMapBridge ColumnMapBridge;

/* A field a row sends under the map, from its columns (indexes into the row's names). */
typedef struct MappedField {
  const char* name;
  int name_length;
  int list; /* the method takes a list */
  int wide; /* one list from several columns */
  int date; /* written in a form of the map's, read by MapBridgeDate */
  int column_count;
  const int* columns;
} MappedField;

/* The map of text under the schema document; NULL with error set (cut to capacity) when the text
 * is no column map, does not fit the schema, or memory runs out. */
extern ColumnMapBridge* MapBridgeRead(const char* text, size_t length, const char* schema, size_t schema_length,
                                      char* error, size_t capacity);
extern void MapBridgeFree(ColumnMapBridge* map);

/* The method of every row the map names, or "". */
extern const char* MapBridgeGroup(const ColumnMapBridge* map);

/* Lays out a row's columns (count names with their lengths); 0 with error set when a column the
 * map names is missing. The spell and method columns (-1: none) are known after it. */
extern int MapBridgeLayOut(ColumnMapBridge* map, int count, const char* const* names, const int* lengths, char* error,
                           size_t capacity);
extern int MapBridgeSpellColumn(const ColumnMapBridge* map);
extern int MapBridgeGroupColumn(const ColumnMapBridge* map);

/* Chooses the fields a row of method sends (a method the schema lacks: none); 0 with error set
 * when two columns name one field. */
extern int MapBridgeBind(ColumnMapBridge* map, const char* method, int method_length, char* error, size_t capacity);
extern int MapBridgeFieldCount(const ColumnMapBridge* map);
extern void MapBridgeField(const ColumnMapBridge* map, int field, MappedField* out);

/* Writes text, a date of field's form, as YYYYMMDD into out; 0 with error set (naming column,
 * the form and the map's line) when it is not of the form. */
extern int MapBridgeDate(const ColumnMapBridge* map, int field, const char* text, int length, const char* column,
                         int column_length, char* out, char* error, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_POSTGRES_COLUMN_MAP_BRIDGE_H_ */
