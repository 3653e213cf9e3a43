#include <fstream>
#include <sstream>

#include "wifi/runtime.hpp"

namespace kaldra::wifi {

namespace {

std::optional<Actif> chercher_fichier(const MagasinActifs* magasin, std::string_view chemin) {
  const auto debut = chemin.find_first_not_of('/');
  const std::string relatif(debut == std::string_view::npos ? std::string_view() : chemin.substr(debut));
  if (relatif.find("..") != std::string::npos) return std::nullopt;
  if (magasin != nullptr) {
    if (auto actif = magasin->lire("/" + relatif)) return actif;
  }
#ifndef NDEBUG
  // Construction de développement seulement : sert ../dist si l'actif n'est pas embarqué.
  std::error_code ec;
  const auto fichier = std::filesystem::path("../dist") / relatif;
  if (!relatif.empty() && std::filesystem::is_regular_file(fichier, ec)) {
    std::ifstream entree(fichier, std::ios::binary);
    std::stringstream tampon;
    tampon << entree.rdbuf();
    if (entree) return Actif{tampon.str(), type_par_extension(relatif)};
  }
#endif
  return std::nullopt;
}

} // namespace

Reponse fichier_statique(const MagasinActifs* magasin, const std::string& chemin) {
  bool page = chemin == "/" || chemin == "/rejoindre-equipe" || chemin.rfind("/rejoindre-equipe/", 0) == 0;
  if (!page) {
    const auto dernier = chemin.substr(chemin.rfind('/') == std::string::npos ? 0 : chemin.rfind('/') + 1);
    if (dernier.find('.') != std::string::npos) {
      auto actif = chercher_fichier(magasin, chemin);
      if (!actif) return reponse_texte(404, "text/plain", "Not Found");
      return reponse_texte(200, actif->type_contenu, std::move(actif->octets));
    }
    page = true;
  }
  const auto document = chercher_fichier(magasin, "index.html");
  if (!document) return reponse_texte(404, "text/plain", "index.html introuvable");
  return reponse_texte(200, "text/html; charset=utf-8", inserer_marqueur(document->octets));
}

Reponse traiter_requete(WifiRuntime& rt, const RequeteHttp& requete, std::string_view corps,
                        const std::string& adresse_client) {
  const auto& methode = requete.methode;
  const auto& chemin = requete.chemin;
  if (methode == "OPTIONS") return reponse_texte(204, "text/plain", "");
  // Le corps est analysé avant de prendre le verrou.
  const auto sous_verrou = [&rt](auto&& route) {
    std::lock_guard<std::mutex> garde(rt.verrou);
    return route(rt.etat, rt.horloge());
  };
  if (methode == "GET") {
    if (chemin == "/api/wifi/info") {
      return sous_verrou([](EtatServeur& e, std::int64_t) { return route_info(e); });
    }
    if (chemin == "/api/wifi/salt") {
      return sous_verrou([&](EtatServeur& e, std::int64_t) { return route_salt(e, requete.requete); });
    }
    if (chemin == "/api/wifi/snapshot") {
      return sous_verrou([&](EtatServeur& e, std::int64_t t) { return route_snapshot(e, requete.jeton, t); });
    }
  } else if (methode == "POST") {
    if (chemin == "/api/wifi/rejoindre") {
      const auto objet = analyser_corps(corps);
      return sous_verrou([&](EtatServeur& e, std::int64_t t) { return route_rejoindre(e, objet, adresse_client, t); });
    }
    if (chemin == "/api/wifi/login") {
      const auto objet = analyser_corps(corps);
      return sous_verrou([&](EtatServeur& e, std::int64_t t) { return route_login(e, objet, t); });
    }
    if (chemin == "/api/wifi/logout") {
      return sous_verrou([&](EtatServeur& e, std::int64_t) { return route_logout(e, requete.jeton); });
    }
    if (chemin == "/api/wifi/mutate") {
      const auto objet = analyser_corps(corps);
      return sous_verrou([&](EtatServeur& e, std::int64_t t) { return route_mutate(e, requete.jeton, objet, t); });
    }
  }
  if (methode == "GET" || methode == "HEAD") return fichier_statique(rt.magasin, chemin);
  return reponse_texte(405, "text/plain", "Method Not Allowed");
}

} // namespace kaldra::wifi
