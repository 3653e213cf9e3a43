/*
 * Parses a received head into a Requete and answers questions about it. analyser_requete cleans
 * the bytes, splits the lines, collects the headers in order of arrival, then calls
 * decoder_valeurs, which fills the fields that routes read. forme_stricte works on that finished
 * result, for callers that want less tolerance. Repeated headers are all kept, and lookups favour
 * the last one.
 */
#include "http/requete.hpp"

#include <algorithm>
#include <map>

#include "http/texte.hpp"

namespace kaldra::http {

namespace {

constexpr std::string_view BLANCS = " \t\r\n\v\f";

int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Mot suivant de `ligne` à partir de `position` (blancs sautés) ; vide à la fin.
std::string_view mot_suivant(std::string_view ligne, std::size_t& position) {
  const auto debut = ligne.find_first_not_of(BLANCS, position);
  if (debut == std::string_view::npos) {
    // Parking the cursor at the end makes later calls return empty too; a request line of two
    // words thus gets an empty version.
    position = ligne.size();
    return {};
  }
  auto fin = ligne.find_first_of(BLANCS, debut);
  if (fin == std::string_view::npos) fin = ligne.size();
  position = fin;
  return ligne.substr(debut, fin - debut);
}

// Décimal non signé avec "+" facultatif ; autre chose donne 0. Saturé bien au-delà de toute
// limite (un nombre démesuré reste plus grand que chacune).
LongueurAnnoncee lire_longueur(std::string_view valeur) {
  constexpr std::uint64_t saturation = std::uint64_t{1} << 50;
  LongueurAnnoncee longueur;
  longueur.presente = true;
  // Judged on the raw value, before the sign is dropped: "+12" gives stricte false but octets 12.
  longueur.stricte =
      !valeur.empty() && valeur.size() <= 12 && valeur.find_first_not_of("0123456789") == std::string_view::npos;
  if (!valeur.empty() && valeur.front() == '+') valeur.remove_prefix(1);
  if (valeur.empty()) return longueur;
  std::uint64_t n = 0;
  for (const char c : valeur) {
    if (c < '0' || c > '9') return longueur;
    // Past 2^50 further digits are still checked but no longer added, so n stays below 10 * 2^50
    // and cannot overflow 64 bits. A bad character, as in "12x", returns with octets still 0.
    if (n < saturation) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  longueur.octets = std::min(n, saturation);
  return longueur;
}

// Jeton d'un en-tête "Authorization: Bearer <jeton>" (schéma "Bearer " ou "bearer "), rogné ;
// rien pour un autre schéma.
std::optional<std::string> jeton_porteur(std::string_view valeur) {
  if (valeur.size() > 6 && (valeur.starts_with("Bearer ") || valeur.starts_with("bearer "))) {
    return rogner(valeur.substr(7));
  }
  return std::nullopt;
}

// Vrai quand le client accepte le codage `codage` ("gzip") dans Accept-Encoding (et ne l'exclut
// pas par q=0).
bool accepte_codage(const Requete& requete, std::string_view codage) {
  bool accepte = false;
  for (const auto& e : requete.en_tetes) {
    if (e.nom != "accept-encoding") continue;
    std::size_t debut = 0;
    // The bound is inclusive so that an empty last element is still visited; after it, debut is
    // size + 1 and the loop ends.
    while (debut <= e.valeur.size()) {
      auto fin = e.valeur.find(',', debut);
      if (fin == std::string::npos) fin = e.valeur.size();
      const std::string_view element = std::string_view(e.valeur).substr(debut, fin - debut);
      const auto point_virgule = element.find(';');
      if (egal_ci(rogner(element.substr(0, point_virgule)), codage)) {
        const auto parametres =
            point_virgule == std::string_view::npos ? std::string() : rogner(element.substr(point_virgule + 1));
        // "q=0", "q=0.0", "q=0.000" : refus explicite.
        const bool refuse = parametres.starts_with("q=0") && parametres.find_first_not_of("0.", 2) == std::string::npos;
        // The last mention wins: "gzip, gzip;q=0" ends as false. With "q=0.5" the search from
        // index 2 finds the 5, so the coding is accepted.
        accepte = !refuse;
      }
      debut = fin + 1;
    }
  }
  return accepte;
}

// Chemin, requête et en-têtes que les routes consultent, lus une fois (le dernier en-tête l'emporte).
void decoder_valeurs(Requete& r) {
  const auto interrogation = r.cible.find('?');
  // The cut comes before the decoding, so an escaped "?" stays in the path: "/a%3Fb?c=1" gives
  // chemin "/a?b" and requete "c=1".
  r.chemin = decoder_pourcent(std::string_view(r.cible).substr(0, interrogation));
  r.chemin_brut = r.cible.substr(0, r.cible.find_first_of("?#"));
  if (interrogation != std::string::npos) r.requete = r.cible.substr(interrogation + 1);
  for (const auto& e : r.en_tetes) {
    if (e.nom == "authorization") {
      // A later Authorization header with another scheme leaves an earlier bearer token in place.
      if (auto jeton = jeton_porteur(e.valeur)) r.jeton = std::move(*jeton);
    } else if (e.nom == "content-length") {
      r.longueur = lire_longueur(e.valeur);
    } else if (e.nom == "content-type") {
      r.type_contenu = e.valeur;
    } else if (e.nom == "if-none-match") {
      r.si_aucune_correspondance = e.valeur;
    }
  }
  r.accepte_gzip = accepte_codage(r, "gzip");
}

} // namespace

// Names are compared exactly, so `nom` must already be in lower case. The pointer refers into
// en_tetes and must not be used after that vector is changed or destroyed.
const std::string* Requete::valeur(std::string_view nom) const {
  for (auto it = en_tetes.rbegin(); it != en_tetes.rend(); ++it) {
    if (it->nom == nom) return &it->valeur;
  }
  return nullptr;
}

std::size_t Requete::nombre(std::string_view nom) const {
  return static_cast<std::size_t>(
      std::count_if(en_tetes.begin(), en_tetes.end(), [&](const EnTete& e) { return e.nom == nom; }));
}

std::optional<Requete> analyser_requete(std::string_view tete_brute) {
  const std::string tete = utf8_assaini(tete_brute);
  Requete resultat;
  std::size_t position = 0;
  bool premiere = true;
  // An empty head still goes round once, giving an empty first line and therefore no result.
  while (position <= tete.size()) {
    auto fin = tete.find('\n', position);
    if (fin == std::string::npos) fin = tete.size();
    std::string_view ligne(tete.data() + position, fin - position);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    position = fin + 1;
    if (premiere) {
      premiere = false;
      std::size_t curseur = 0;
      const auto methode = mot_suivant(ligne, curseur);
      const auto cible = mot_suivant(ligne, curseur);
      if (methode.empty() || cible.empty()) return std::nullopt;
      resultat.methode = std::string(methode);
      resultat.cible = std::string(cible);
      resultat.version = std::string(mot_suivant(ligne, curseur));
      continue;
    }
    if (ligne.empty()) continue;
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) {
      ++resultat.lignes_douteuses;
      continue;
    }
    const auto nom_brut = ligne.substr(0, deux_points);
    // A doubtful name is counted but the header is still stored: "Host : x" stays readable for
    // tolerant callers, while forme_stricte refuses the request because of the count.
    if (nom_brut.empty() || nom_brut.find_first_of(" \t") != std::string_view::npos) ++resultat.lignes_douteuses;
    resultat.en_tetes.push_back({minuscules_ascii(rogner(nom_brut)), rogner(ligne.substr(deux_points + 1))});
  }
  decoder_valeurs(resultat);
  return resultat;
}

bool forme_stricte(const Requete& requete) {
  if (requete.methode.empty() || !requete.cible.starts_with("/") || !requete.version.starts_with("HTTP/1.") ||
      requete.lignes_douteuses > 0) {
    return false;
  }
  std::map<std::string_view, std::string_view> vus;
  for (const auto& e : requete.en_tetes) {
    const auto [place, nouveau] = vus.emplace(e.nom, e.valeur);
    // Comparing with the first value is enough, since the first difference ends the check. Exact
    // repeats pass.
    if (!nouveau && place->second != e.valeur) return false;
  }
  return true;
}

std::size_t Requete::longueur_contenu(std::size_t plafond) const {
  // The minimum is taken in 64 bits before narrowing, so the result fits size_t whatever its
  // width.
  return static_cast<std::size_t>(std::min<std::uint64_t>(longueur.octets, plafond));
}

std::string decoder_pourcent(std::string_view texte) {
  std::string octets;
  octets.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    // Two characters must follow the "%": "%41" gives 4 * 16 + 1 = 65, "A", while "%4" at the end
    // is copied as it stands.
    if (c == '%' && i + 2 < texte.size()) {
      const int h = valeur_hex(texte[i + 1]);
      const int l = valeur_hex(texte[i + 2]);
      if (h >= 0 && l >= 0) {
        octets.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
      octets.push_back('%');
    } else if (c == '+') {
      octets.push_back(' ');
    } else {
      octets.push_back(c);
    }
  }
  // Cleaning must wait until all bytes are decoded, because one character can span several
  // escapes, such as "%C3%A9".
  return utf8_assaini(octets);
}

std::string parametre_requete(std::string_view requete, std::string_view nom) {
  std::size_t debut = 0;
  while (debut <= requete.size()) {
    auto fin = requete.find('&', debut);
    if (fin == std::string_view::npos) fin = requete.size();
    const auto partie = requete.substr(debut, fin - debut);
    const auto egal = partie.find('=');
    // The name is compared without decoding. A bare "a" matches and gives an empty string, just
    // like a missing parameter.
    if (partie.substr(0, egal) == nom) {
      return egal == std::string_view::npos ? std::string() : decoder_pourcent(partie.substr(egal + 1));
    }
    debut = fin + 1;
  }
  return {};
}

} // namespace kaldra::http
