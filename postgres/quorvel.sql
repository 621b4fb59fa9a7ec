-- The quorvel extension's objects; run by CREATE EXTENSION quorvel.
\echo Use "CREATE EXTENSION quorvel" to load this file. \quit

-- STABLE: the reply depends on quorvel.refdata, which may change between statements. A call costs
-- a few microseconds, far more than an operator: the cost tells the planner that spreading calls
-- over parallel workers pays.
CREATE FUNCTION quorvel_group(request jsonb) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'quorvel_group_jsonb'
  LANGUAGE C STRICT STABLE PARALLEL SAFE COST 1000;

CREATE FUNCTION quorvel_group(request text) RETURNS text
  AS 'MODULE_PATHNAME', 'quorvel_group_text'
  LANGUAGE C STRICT STABLE PARALLEL SAFE COST 1000;

CREATE FUNCTION quorvel_explain(request jsonb, why_not text[] DEFAULT '{}') RETURNS jsonb
  AS 'MODULE_PATHNAME', 'quorvel_explain_jsonb'
  LANGUAGE C CALLED ON NULL INPUT STABLE PARALLEL SAFE COST 5000;

CREATE FUNCTION quorvel_schema() RETURNS jsonb
  AS 'MODULE_PATHNAME', 'quorvel_schema_jsonb'
  LANGUAGE C STABLE PARALLEL SAFE;

-- quorvel_spell(method, spell_id, episode): one spell's request from its episode rows, in the
-- order the call's ORDER BY gives.
CREATE FUNCTION quorvel_spell_step(internal, text, "any", jsonb) RETURNS internal
  AS 'MODULE_PATHNAME', 'quorvel_spell_step'
  LANGUAGE C CALLED ON NULL INPUT STABLE PARALLEL SAFE;

-- quorvel_spell(method, spell_id, episode, map): the same under a column map, its TOML text.
CREATE FUNCTION quorvel_spell_map_step(internal, text, "any", jsonb, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'quorvel_spell_map_step'
  LANGUAGE C CALLED ON NULL INPUT STABLE PARALLEL SAFE;

CREATE FUNCTION quorvel_spell_final(internal) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'quorvel_spell_final'
  LANGUAGE C STABLE PARALLEL SAFE;

CREATE AGGREGATE quorvel_spell(method text, spell_id "any", episode jsonb) (
  SFUNC = quorvel_spell_step,
  STYPE = internal,
  FINALFUNC = quorvel_spell_final,
  PARALLEL = SAFE
);

CREATE AGGREGATE quorvel_spell(method text, spell_id "any", episode jsonb, map text) (
  SFUNC = quorvel_spell_map_step,
  STYPE = internal,
  FINALFUNC = quorvel_spell_final,
  PARALLEL = SAFE
);
