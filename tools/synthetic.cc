// A large synthetic user base for benchmarks: deterministic, written in big
// blocks.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>

#include "tools/board.h"

using namespace molvan;

namespace board {

namespace {

// All in code page 437 once converted (no ø, ł, š: code page 437 lacks them).
const char* const kFirstNames[] = {
    "Anna",       "Björn",       "Chloé",      "Dmitri", "Elif",   "François", "Giulia", "Hiroshi",
    "Ingrid",     "José",        "Kwame",      "Lena",   "Mårten", "Nadia",    "Oguz",   "Priya",
    "Quentin",    "Rosa",        "Sören",      "Tomás",  "Ursula", "Václav",   "Wen",    "Ximena",
    "Yusuf",      "Zofia",       "Émile",      "Åsa",    "Jürgen", "Noémie",   "Raúl",   "Aiko",
    "Bongani",    "Carmen",      "Dagny",      "Ewa",    "Farid",  "Gústav",   "Hélène", "Ivan",
    "Jana",       "Kalle",       "Leilani",    "Matías", "Nils",   "Olga",     "Pedro",  "Rania",
    "Sakura",     "Thabo",       "Ulla",       "Vera",   "Wojtek", "Yara",     "Zoë",    "Andrés",
    "Maximilian", "Bartholomew", "Christophe", "Gudrún"};
// UTF-8 here and code page 437 in the records: Convert runs over the list once before any user is
// made. Names are drawn by the list's size, so a new entry needs no other change, though it shifts
// which names a given seed produces.
const char* const kLastNames[] = {
    "Andersson",      "Bianchi",         "Çelik",       "Dubois",        "Eriksen",    "Fernández",
    "García",         "Hoffmann",        "Ivanova",     "Jansen",        "Kowalski",   "Lefèvre",
    "Müller",         "Nakamura",        "Okafor",      "Petrovic",      "Quispe",     "Rossi",
    "Schröder",       "Tanaka",          "Uçar",        "Virtanen",      "Wójcik",     "Xu",
    "Yilmaz",         "Zimmermann",      "Öztürk",      "Åberg",         "Nguyen",     "O'Brien",
    "Papadopoulos",   "Van der Merwe",   "Mbeki",       "Haraldsdóttir", "Sánchez",    "Kuznetsov",
    "Lindqvist",      "de la Cruz",      "Moreau",      "Novák",         "Bergström",  "Castillo",
    "Fitzgerald",     "Gonçalves",       "Hakimi",      "Ishikawa",      "Jovanovic",  "Kaya",
    "Lund",           "Martínez-Ortega", "Nordström",   "Oyelaran",      "Pellegrino", "Rasmussen",
    "Schwarzenegger", "Thorvaldsen",     "Vasconcelos", "Wisniewski",    "Yamamoto",   "Zhang"};
// Code page 437 has no a with tilde, so Sao Paulo stands without it. A city whose letters cannot
// be converted makes the whole run fail before the output file is opened.
const char* const kCities[] = {
    "Stockholm", "Zürich", "Sao Paulo", "Kraków", "Reykjavík", "Montréal", "München", "Tokyo",
    "Lagos", "Kraljevo", "Málaga", "Göteborg", "Istanbul", "Helsinki", "Nairobi", "Buenos Aires",
    "Cape Town", "Wellington", "Vancouver", "Lyon", "Bologna", "Antwerpen", "Düsseldorf", "Porto",
    "Ciudad de México", "Ho Chi Minh City", "Johannesburg", "Thessaloniki", "Trondheim",
    "Linköping", "Aix-en-Provence", "Llanfairpwllgwyngyll", "Rio de Janeiro", "San Sebastián",
    "Kyiv", "Brno", "Córdoba", "Dún Laoghaire", "Bergen", "Valparaíso",
    "Frankfurt am Main, Germany", "Saint-Jean-sur-Richelieu, Quebec", "Athens", "Izmir", "Osaka",
    "Accra", "Lisboa"};

// The sequence depends on the starting state alone, so equal seeds give equal draws. A seed of
// zero works too, because the state is advanced before its first use.
struct Rng {
  uint64_t state;
  uint64_t Next() {  // splitmix64
    // The state keeps the plain running sum, which wraps at 64 bits; the mixing below works on the
    // copy in z and must not be stored back.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must not be zero, since it is the divisor. The result runs from 0 to n - 1: Below(5) gives 0
  // to 4.
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
};

// Converts a list to code page 437 once.
bool Convert(std::span<const char* const> list, std::vector<std::string>* out, std::string* error) {
  for (const char* s : list) {
    std::string cp;
    // Utf8ToCp437 leaves its reason in *error, and the next line puts the offending name in front
    // of it.
    if (!Utf8ToCp437(s, &cp, error)) {
      *error = std::string("name list: ") + s + ": " + *error;
      return false;
    }
    out->push_back(cp);
  }
  return true;
}

}  // namespace

// Fills one block of records over and over and writes it out until count users are done, so memory
// use stays the same however large count is. A count of zero makes an empty file and succeeds.
bool WriteSyntheticUsers(const std::string& hostPath, uint64_t count, uint64_t seed,
                         std::string* error) {
  std::vector<std::string> first, last, cities;
  // Converted before the file is opened, so a bad name leaves an existing file as it was. The
  // first list that fails stops the chain and its message is the one returned.
  if (!Convert(kFirstNames, &first, error) || !Convert(kLastNames, &last, error) ||
      !Convert(kCities, &cities, error))
    return false;
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(hostPath).parent_path();
  // The result in ec is not looked at: if the directory is still missing, fopen fails below and
  // reports it.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + hostPath + ": " + std::strerror(errno);
    return false;
  }
  constexpr size_t kBlock = 4096;  // records per write: 4 MB
  std::unique_ptr<UserRecord[]> block(new UserRecord[kBlock]);
  // Cleared once, not per block: fields the loop does not set stay zero in every record. A field
  // set in the loop must be set on every pass, or it would keep the value of the record 4096
  // places earlier.
  std::memset(static_cast<void*>(block.get()), 0, kBlock * sizeof(UserRecord));
  Rng rng{seed};
  bool ok = true;
  for (uint64_t done = 0; ok && done < count;) {
    // The last block may be short: 10000 users go out as 4096, 4096 and 1808 records.
    size_t n = size_t(std::min<uint64_t>(kBlock, count - done));
    for (size_t i = 0; i < n; ++i) {
      UserRecord& r = block[i];
      std::string name = first[rng.Below(first.size())] + " " + last[rng.Below(last.size())];
      r.Name.assign(name);
      r.Location.assign(cities[rng.Below(cities.size())]);
      // A fifth have never written; the rest fall off steeply, so the low
      // counts tie often and a few users write thousands.
      int32_t messages = 0;
      if (rng.Below(5) != 0) {
        // The cube gives the steep fall: x = 100 makes 20 messages, 500 makes 2500 and 999 makes
        // 19940, while anything up to 36 rounds down to 0.
        uint64_t x = rng.Below(1000);
        messages = int32_t(x * x * x / 50000);
      }
      r.Messages = messages;
      // The final 1 gives even a silent user one call. With 2500 messages, a divisor of 2 and a
      // draw of 40, the user has 1250 + 40 + 1 = 1291 calls.
      r.Calls = int32_t(messages / (1 + rng.Below(4)) + rng.Below(300) + 1);
      r.Excluded = rng.Below(250) == 0 ? 1 : 0;
    }
    // fwrite counts whole records here, so anything less than n is a failure and ends the loop.
    ok = std::fwrite(block.get(), sizeof(UserRecord), n, f) == n;
    done += n;
  }
  // Closing flushes what stdio still buffers, so a full disk may show up only now. It is also
  // reached after a failed write, so the file is closed either way.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) *error = "cannot write " + hostPath;
  return ok;
}

}  // namespace board
