// The admitted patient care spells the APC benchmarks and the instruction-count driver group: chest
// pain, then coronary bypass with critical care, then recovery with rehabilitation and imaging,
// repeated. Stateless.
#ifndef QUORVEL_BENCH_APC_SPELLS_H_
#define QUORVEL_BENCH_APC_SPELLS_H_

#include <string>

namespace quorvel::bench {

inline std::string Episode(int id, const char* diagnoses, const char* procedures, const std::string& extra) {
  return std::string("{\"Id\":\"") + std::to_string(id) +
         "\",\"PROCODET\":\"RZZ\",\"Age\":\"67\",\"SEX\":\"1\",\"CLASSPAT\":\"1\",\"ADMISORC\":\"19\","
         "\"ADMIMETH\":\"21\",\"MAINSPEF\":\"320\",\"TRETSPEF\":\"320\",\"NEOCARE\":\"8\",\"EpiDur\":\"4\"," +
         extra + "\"Diagnosis\":[" + diagnoses + "],\"Procedure\":[" + procedures + "]}";
}

// A request of a spell of n episodes.
inline std::string Spell(int n) {
  std::string request = "{\"Group\":\"APC\",\"Spell\":{\"Id\":\"BENCH\",\"Episodes\":[";
  for (int i = 1; i <= n; ++i) {
    const bool last = i == n;
    const std::string discharge =
        last ? "\"DISMETH\":\"1\",\"DISDEST\":\"19\"," : "\"DISMETH\":\"8\",\"DISDEST\":\"98\",";
    std::string episode;
    switch ((i - 1) % 3) {
      case 0:
        episode = Episode(i, "\"R074\"", "", discharge);
        break;
      case 1:
        episode =
            Episode(i, "\"I210\",\"I10X\",\"E119\"", "\"K401\",\"Y751\"", discharge + "\"CRITICALCAREDAYS\":\"2\",");
        break;
      default:
        episode = Episode(i, "\"I251\",\"E119\"", "\"U071\",\"U502\"", discharge + "\"REHABILITATIONDAYS\":\"2\",");
        break;
    }
    request += (i > 1 ? "," : "") + episode;
  }
  return request + "]}}";
}

}  // namespace quorvel::bench

#endif  // QUORVEL_BENCH_APC_SPELLS_H_
