#include "wifi/http.hpp"

#include <algorithm>

#include "wifi/outils.hpp"

namespace kaldra::wifi {

namespace {

int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char minuscule_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool finit_par_ci(std::string_view texte, std::string_view suffixe) {
  if (texte.size() < suffixe.size()) return false;
  const auto fin = texte.substr(texte.size() - suffixe.size());
  return std::equal(fin.begin(), fin.end(), suffixe.begin(), [](char a, char b) { return minuscule_ascii(a) == b; });
}

} // namespace

std::string decoder_pourcent(std::string_view texte) {
  std::string octets;
  octets.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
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
  return utf8_assaini(octets);
}

std::string parametre_requete(std::string_view requete, std::string_view nom) {
  std::size_t debut = 0;
  while (debut <= requete.size()) {
    auto fin = requete.find('&', debut);
    if (fin == std::string_view::npos) fin = requete.size();
    const auto partie = requete.substr(debut, fin - debut);
    const auto egal = partie.find('=');
    const auto cle = partie.substr(0, egal);
    if (cle == nom) {
      return egal == std::string_view::npos ? std::string() : decoder_pourcent(partie.substr(egal + 1));
    }
    debut = fin + 1;
  }
  return {};
}

std::size_t lire_longueur_contenu(std::string_view valeur) {
  if (!valeur.empty() && valeur.front() == '+') valeur.remove_prefix(1);
  if (valeur.empty()) return 0;
  std::size_t n = 0;
  for (const char c : valeur) {
    if (c < '0' || c > '9') return 0;
    if (n < TAILLE_MAX_CORPS) n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return std::min(n, TAILLE_MAX_CORPS);
}

std::optional<RequeteHttp> analyser_tete(std::string_view tete_brute) {
  const std::string tete = utf8_assaini(tete_brute);
  RequeteHttp requete;
  std::size_t position = 0;
  bool premiere = true;
  while (position <= tete.size()) {
    auto fin = tete.find('\n', position);
    if (fin == std::string::npos) fin = tete.size();
    std::string_view ligne(tete.data() + position, fin - position);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    position = fin + 1;
    if (premiere) {
      premiere = false;
      constexpr std::string_view blancs = " \t\r\n\v\f";
      const auto d1 = ligne.find_first_not_of(blancs);
      if (d1 == std::string_view::npos) return std::nullopt;
      auto f1 = ligne.find_first_of(blancs, d1);
      if (f1 == std::string_view::npos) return std::nullopt;
      const auto d2 = ligne.find_first_not_of(blancs, f1);
      if (d2 == std::string_view::npos) return std::nullopt;
      auto f2 = ligne.find_first_of(blancs, d2);
      if (f2 == std::string_view::npos) f2 = ligne.size();
      requete.methode = std::string(ligne.substr(d1, f1 - d1));
      requete.cible = std::string(ligne.substr(d2, f2 - d2));
      const auto interrogation = requete.cible.find('?');
      requete.chemin = decoder_pourcent(std::string_view(requete.cible).substr(0, interrogation));
      if (interrogation != std::string::npos) requete.requete = requete.cible.substr(interrogation + 1);
      continue;
    }
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) continue;
    std::string nom = rogner(ligne.substr(0, deux_points));
    std::transform(nom.begin(), nom.end(), nom.begin(), minuscule_ascii);
    const std::string valeur = rogner(ligne.substr(deux_points + 1));
    if (nom == "authorization") {
      if (valeur.size() > 6 && (valeur.rfind("Bearer ", 0) == 0 || valeur.rfind("bearer ", 0) == 0)) {
        requete.jeton = rogner(std::string_view(valeur).substr(7));
      }
    } else if (nom == "content-length") {
      requete.longueur_contenu = lire_longueur_contenu(valeur);
    }
  }
  return requete;
}

std::string type_par_extension(std::string_view nom) {
  if (nom.size() < 3) return "application/octet-stream";
  struct Type {
    std::string_view suffixe;
    std::string_view type;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "application/javascript; charset=utf-8"},
      {".mjs", "application/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".json", "application/json; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
  };
  for (const auto& t : types) {
    if (finit_par_ci(nom, t.suffixe)) return std::string(t.type);
  }
  return "application/octet-stream";
}

std::string inserer_marqueur(std::string_view document_brut) {
  static constexpr std::string_view marqueur = "<meta name=\"kaldra-wifi-host\" content=\"1\" />";
  static constexpr std::string_view fin_tete = "</head>";
  const std::string document = utf8_assaini(document_brut);
  if (document.find(fin_tete) == std::string::npos) return std::string(marqueur) + document;
  std::string sortie;
  sortie.reserve(document.size() + marqueur.size());
  std::size_t position = 0;
  for (auto trouve = document.find(fin_tete); trouve != std::string::npos; trouve = document.find(fin_tete, position)) {
    sortie.append(document, position, trouve - position);
    sortie.append(marqueur);
    sortie.append(fin_tete);
    position = trouve + fin_tete.size();
  }
  sortie.append(document, position);
  return sortie;
}

std::string_view raison(int statut) {
  switch (statut) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    default:
      return "Internal Server Error";
  }
}

std::size_t Reponse::taille_corps() const {
  std::size_t total = 0;
  for (const auto& m : morceaux) total += m->size();
  return total;
}

std::string Reponse::corps() const {
  std::string sortie;
  sortie.reserve(taille_corps());
  for (const auto& m : morceaux) sortie += *m;
  return sortie;
}

Reponse reponse_texte(int statut, std::string_view type, std::string corps) {
  Reponse r;
  r.statut = statut;
  r.type = std::string(type);
  r.morceaux.push_back(std::make_shared<const std::string>(std::move(corps)));
  return r;
}

std::string entete_reponse(const Reponse& reponse) {
  std::string tete = "HTTP/1.1 ";
  tete += std::to_string(reponse.statut);
  tete += ' ';
  tete += raison(reponse.statut);
  tete += "\r\nContent-Type: ";
  tete += reponse.type;
  tete += "\r\nContent-Length: ";
  tete += std::to_string(reponse.taille_corps());
  tete += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  return tete;
}

} // namespace kaldra::wifi
