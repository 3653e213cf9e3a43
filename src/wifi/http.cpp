#include "wifi/http.hpp"

#include <algorithm>

#include "http/texte.hpp"

namespace kaldra::wifi {

namespace {

char minuscule_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool finit_par_ci(std::string_view texte, std::string_view suffixe) {
  if (texte.size() < suffixe.size()) return false;
  const auto fin = texte.substr(texte.size() - suffixe.size());
  return std::equal(fin.begin(), fin.end(), suffixe.begin(), [](char a, char b) { return minuscule_ascii(a) == b; });
}

} // namespace

RequeteHttp requete_wifi(const http::Tete& tete) {
  RequeteHttp requete;
  requete.methode = tete.methode;
  requete.cible = tete.cible;
  const auto interrogation = requete.cible.find('?');
  requete.chemin = decoder_pourcent(std::string_view(requete.cible).substr(0, interrogation));
  if (interrogation != std::string::npos) requete.requete = requete.cible.substr(interrogation + 1);
  for (const auto& e : tete.en_tetes) {
    if (e.nom == "authorization") {
      // Le dernier en-tête porteur l'emporte ; un autre schéma ne donne rien.
      if (e.valeur.size() > 6 && (e.valeur.starts_with("Bearer ") || e.valeur.starts_with("bearer "))) {
        requete.jeton = http::jeton_porteur(e.valeur);
      }
    } else if (e.nom == "content-length") {
      requete.longueur_contenu = lire_longueur_contenu(e.valeur);
    } else if (e.nom == "content-type") {
      requete.type_contenu = e.valeur;
    } else if (e.nom == "if-none-match") {
      requete.si_aucune_correspondance = e.valeur;
    }
  }
  requete.accepte_gzip = http::accepte_codage(tete, "gzip");
  return requete;
}

std::size_t lire_longueur_contenu(std::string_view valeur) {
  return http::lire_longueur_contenu(valeur, TAILLE_MAX_CORPS);
}

std::optional<RequeteHttp> analyser_tete(std::string_view tete) {
  auto analysee = http::analyser_tete(tete);
  if (!analysee) return std::nullopt;
  return requete_wifi(*analysee);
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
  const std::string document = http::utf8_assaini(document_brut);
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

const std::vector<std::string>& en_tetes_communs() {
  static const std::vector<std::string> communs = {"Cache-Control: no-store", "Connection: close"};
  return communs;
}

std::string entete_reponse(const Reponse& reponse) { return http::entete_reponse(reponse, en_tetes_communs()); }

} // namespace kaldra::wifi
