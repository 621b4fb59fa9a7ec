// The SQLite extension loaded as a host loads it (sqlite3_load_extension of the built library), in a
// program of ours, so that the sanitizer builds watch its callbacks: replies, the aggregate, and the
// statements it refuses, including aggregates abandoned part-way. tests/sql/test_sqlite.py holds
// the behaviour against the command's; this keeps to the paths that allocate or fail.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kExtension = QUORVEL_BUILD_DIR "/libquorvel_sqlite.so";
constexpr const char* kDemo = QUORVEL_BUILD_DIR "/refdata/demo";

class SqliteExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_load_extension(db_, kExtension, nullptr, &error), SQLITE_OK) << (error ? error : "");
    ASSERT_EQ(Run("SELECT quorvel_prepare('" + std::string(kDemo) + "')"), "1");
  }
  void TearDown() override { sqlite3_close(db_); }

  // The first column of every row, joined by '\n'; "error: ..." when the statement fails.
  std::string Run(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return std::string("error: ") + sqlite3_errmsg(db_);
    }
    std::string out;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      out += (out.empty() ? "" : "\n") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    std::string result = rc == SQLITE_DONE ? out : std::string("error: ") + sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return result;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(SqliteExtension, GroupsRequestsAndSpells) {
  std::string reply = Run(R"(SELECT quorvel_group('{"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"1","Age":"71",)"
                          R"("Diagnosis":["M161"],"Procedure":["W371","Z943"]}]}}'))");
  EXPECT_EQ(reply.rfind(R"({"Success":false,"Id":"S1","HRG":"UZ01Z")", 0), 0u) << reply;
  EXPECT_NE(Run("SELECT quorvel_schema()").find("\"Modes\""), std::string::npos);
  EXPECT_EQ(Run("SELECT quorvel_spell('APC', s, json_object('id', i, 'Age', 71, 'diagnosis', 'A01;B02', "
                "'ccdate', '2021-04-01', 'procedure', json_array('P1', NULL)), -i) "
                "FROM (SELECT 1 AS s, 1 AS i UNION ALL SELECT 1, 2) GROUP BY s"),
            R"({"Group":"APC","Spell":{"Id":"1","Episodes":[)"
            R"({"Id":"2","Age":"71","Diagnosis":["A01","B02"],"Procedure":["P1"]},)"
            R"({"Id":"1","Age":"71","Diagnosis":["A01","B02"],"Procedure":["P1"]}]}})");
  EXPECT_EQ(Run("SELECT quorvel_spell('APC', 1, json_object('id', 1)) WHERE 0"), "NULL");
}

// A column map's method and spell column, a date in its form, wide columns in the order of their
// numbers (an empty one sends nothing), names matched ignoring case.
constexpr const char* kMap =
    "'group = \"NCC\"\n[fields]\nSpellId = \"SPELL\"\nCCDate = \"CARE_DAY\"\nCCAC = \"CCAC_*\"\n"
    "[dates]\nCCDate = \"DD/MM/YYYY\"\n'";

TEST_F(SqliteExtension, GroupsUnderAColumnMap) {
  EXPECT_EQ(Run(std::string("SELECT quorvel_spell(NULL, NULL, json_object('spell', 'N1', 'care_day', '01/04/2021', "
                            "'ccac_02', '03', 'ccac_01', '02', 'ccac_03', '', 'disdate', '2021-04-02'), 1, ") +
                kMap + ")"),
            R"({"Group":"NCC","Spell":{"Id":"N1","Episodes":[)"
            R"({"CCDate":"20210401","CCAC":["02","03"],"DISDATE":"20210402"}]}})");
}

TEST_F(SqliteExtension, RefusesWhatItCannotSend) {
  struct Case {
    const char* sql;
    const char* error;
  };
  // Each fails on a later row, so the aggregate holds a spell when it is abandoned.
  const Case kCases[] = {
      {"SELECT quorvel_spell('APC', 1, r) FROM (SELECT json_object('id', 1) AS r UNION ALL SELECT "
       "json_object('id', 2, 'age', json_object('a', 1)))",
       "column \"age\" holds a JSON object"},
      {"SELECT quorvel_spell(m, 1, json_object('id', 1)) FROM (SELECT 'APC' AS m UNION ALL SELECT 'NAC')",
       "name two methods, APC and NAC"},
      {"SELECT quorvel_spell('APC', 1, r) FROM (SELECT json_object('id', 1) AS r UNION ALL SELECT '[1')",
       "an episode is a JSON object"},
      {"SELECT quorvel_spell('APC', 1, json_object('x', 1, 'y', 2))", "none of the row's columns (x, y)"},
      {"SELECT quorvel_group(CAST(X'7B7D007B7D' AS TEXT))", "a request holds a NUL character"},
      {"SELECT quorvel_spell(NULL, NULL, r, 1, 'group = \"NCC\"\n[fields]\nCCDate = \"DAY\"\n[dates]\n"
       "CCDate = \"DD/MM/YYYY\"') FROM (SELECT json_object('day', '01/04/2021') AS r UNION ALL SELECT "
       "json_object('day', '31/04/2021'))",
       "the column \"day\" holds \"31/04/2021\", which is no date of the form DD/MM/YYYY"},
      {"SELECT quorvel_spell('APC', 1, r, 1, m) FROM (SELECT json_object('age', 1) AS r, '[fields]' AS m "
       "UNION ALL SELECT json_object('age', 2), '[fields]\nAge = ')",
       "quorvel_spell: map line 2: not TOML"},
      {"SELECT quorvel_spell('APC', 1, r, 1, '[fields]\nAge = \"STARTAGE\"') FROM (SELECT "
       "json_object('startage', 1) AS r UNION ALL SELECT json_object('age', 2))",
       "the row has no column \"STARTAGE\""},
      {"SELECT quorvel_prepare('/nonexistent/folder')", "/nonexistent/folder is not a folder"},
  };
  for (const Case& c : kCases) {
    std::string result = Run(c.sql);
    EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.sql << " gave " << result;
    EXPECT_NE(result.find(c.error), std::string::npos) << c.sql << " gave " << result;
  }
  // The failed preparation left the plug-in unprepared.
  EXPECT_NE(Run("SELECT quorvel_group('{}')").find("call quorvel_prepare(folder) first"), std::string::npos);
}

}  // namespace
