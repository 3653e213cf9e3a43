#include "hote/mode_navigateur.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <thread>
#include <variant>

#include "hote/commandes_hote.hpp"
#include "plateforme/aleatoire.hpp"
#include "plateforme/processus.hpp"
#include "plateforme/reseau.hpp"

namespace kaldra::navigateur {

namespace {

constexpr int kDelaiLectureMs = 15'000;
constexpr auto kDureeMaxRequete = std::chrono::seconds(120);
constexpr int kConnexionsMax = 64;
constexpr std::string_view kPrefixePont = "/__hote/";

// Le pont côté page : fetch vers /__hote/<commande>, jeton lu dans l'URL puis
// gardé dans le stockage de session (il survit aux rechargements de l'onglet).
constexpr std::string_view kScriptPont = R"JS(<script>(() => {
  const CLE = 'kaldra-hote-jeton';
  let jeton = null;
  try {
    jeton = new URLSearchParams(location.search).get('jeton');
    if (jeton) sessionStorage.setItem(CLE, jeton);
    else jeton = sessionStorage.getItem(CLE);
  } catch (e) { /* stockage indisponible : le jeton de l'URL suffit */ }
  const invoke = async (commande, args) => {
    let reponse;
    try {
      reponse = await fetch('/__hote/' + encodeURIComponent(String(commande)), {
        method: 'POST', cache: 'no-store',
        headers: { 'Content-Type': 'application/json', 'X-Kaldra-Jeton': jeton || '' },
        body: JSON.stringify(args ?? {}),
      });
    } catch (e) {
      throw "Hôte KALDRA injoignable : " + (e && e.message ? e.message : String(e));
    }
    let donnees = null;
    try { donnees = await reponse.json(); } catch (e) { donnees = null; }
    if (donnees && donnees.ok === true) return donnees.valeur ?? null;
    throw (donnees && typeof donnees.erreur === 'string') ? donnees.erreur : "Réponse invalide de l'hôte KALDRA (" + reponse.status + ")";
  };
  Object.defineProperty(window, '__KALDRA_HOTE__', { value: Object.freeze({ invoke }), writable: false, configurable: false });
})();</script>
)JS";

std::string minuscules(std::string_view texte) {
  std::string sortie(texte);
  for (auto& c : sortie) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return sortie;
}

std::string_view sans_blancs(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

std::string_view texte_statut(int statut) {
  switch (statut) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    default:
      return "Error";
  }
}

std::string json_texte(const nlohmann::json& valeur) {
  return valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ReponseHttp reponse_json(int statut, const nlohmann::json& valeur) {
  return {statut, "application/json; charset=utf-8", json_texte(valeur)};
}

ReponseHttp refus(int statut, std::string_view erreur) {
  return reponse_json(statut, {{"ok", false}, {"erreur", erreur}});
}

// Lit une requête complète sur la connexion ; une réponse d'erreur quand elle est refusée.
std::variant<RequeteHttp, ReponseHttp> lire_requete(const plateforme::Prise& prise, const ServeurNavigateur& serveur) {
  const auto limite = std::chrono::steady_clock::now() + kDureeMaxRequete;
  std::string tampon;
  std::size_t fin_tete = std::string::npos;
  while ((fin_tete = tampon.find("\r\n\r\n")) == std::string::npos) {
    if (tampon.size() > kTailleMaxEntete) return refus(431, "En-tête trop grand");
    auto morceau = plateforme::lire(prise, 8192, kDelaiLectureMs);
    if (!morceau || morceau->empty() || std::chrono::steady_clock::now() > limite) {
      return refus(408, "Requête incomplète");
    }
    tampon += *morceau;
  }
  if (fin_tete > kTailleMaxEntete) return refus(431, "En-tête trop grand");
  auto requete = analyser_entete(std::string_view(tampon).substr(0, fin_tete));
  if (!requete) return refus(400, "Requête mal formée");

  if (requete->en_tetes.contains("transfer-encoding")) return refus(501, "Transfer-Encoding non pris en charge");
  std::size_t longueur = 0;
  if (const auto trouve = requete->en_tetes.find("content-length"); trouve != requete->en_tetes.end()) {
    const auto& texte = trouve->second;
    if (texte.empty() || texte.size() > 12 || texte.find_first_not_of("0123456789") != std::string::npos) {
      return refus(400, "Content-Length invalide");
    }
    longueur = std::stoull(texte);
  } else if (requete->methode == "POST") {
    return refus(411, "Content-Length obligatoire");
  }
  if (auto refus_tete = serveur.refus_avant_corps(*requete)) return std::move(*refus_tete);
  if (longueur > kTailleMaxCorps) return refus(413, "Corps de requête trop grand");

  requete->corps = tampon.substr(fin_tete + 4);
  while (requete->corps.size() < longueur) {
    auto morceau =
        plateforme::lire(prise, std::min<std::size_t>(1 << 20, longueur - requete->corps.size()), kDelaiLectureMs);
    if (!morceau || morceau->empty() || std::chrono::steady_clock::now() > limite) {
      return refus(408, "Requête incomplète");
    }
    requete->corps += *morceau;
  }
  requete->corps.resize(longueur);
  return std::move(*requete);
}

} // namespace

std::optional<RequeteHttp> analyser_entete(std::string_view tete) {
  RequeteHttp requete;
  auto fin_ligne = tete.find("\r\n");
  const auto premiere = tete.substr(0, fin_ligne);
  const auto espace1 = premiere.find(' ');
  const auto espace2 = premiere.rfind(' ');
  if (espace1 == std::string_view::npos || espace2 == espace1) return std::nullopt;
  requete.methode = std::string(premiere.substr(0, espace1));
  const auto cible = premiere.substr(espace1 + 1, espace2 - espace1 - 1);
  const auto version = premiere.substr(espace2 + 1);
  if (requete.methode.empty() || cible.empty() || cible.front() != '/' || !version.starts_with("HTTP/1.")) {
    return std::nullopt;
  }
  requete.chemin = std::string(cible.substr(0, cible.find_first_of("?#")));

  while (fin_ligne != std::string_view::npos) {
    const auto debut = fin_ligne + 2;
    fin_ligne = tete.find("\r\n", debut);
    const auto ligne =
        tete.substr(debut, fin_ligne == std::string_view::npos ? std::string_view::npos : fin_ligne - debut);
    if (ligne.empty()) continue;
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos || deux_points == 0) return std::nullopt;
    auto nom = minuscules(ligne.substr(0, deux_points));
    if (nom.find_first_of(" \t") != std::string::npos) return std::nullopt;
    auto valeur = std::string(sans_blancs(ligne.substr(deux_points + 1)));
    // Deux Content-Length ou deux jetons différents : requête ambiguë.
    const auto [place, nouveau] = requete.en_tetes.emplace(std::move(nom), valeur);
    if (!nouveau && place->second != valeur) return std::nullopt;
  }
  return requete;
}

bool jetons_egaux(std::string_view attendu, std::string_view recu) {
  unsigned char difference = attendu.size() == recu.size() ? 0 : 1;
  for (std::size_t i = 0; i < attendu.size(); ++i) {
    const char c = i < recu.size() ? recu[i] : '\0';
    difference |= static_cast<unsigned char>(attendu[i] ^ c);
  }
  return !attendu.empty() && difference == 0;
}

std::string inserer_pont(std::string_view html) {
  const auto position = html.find("</head>");
  std::string sortie;
  sortie.reserve(html.size() + kScriptPont.size());
  if (position == std::string_view::npos) {
    sortie.append(kScriptPont).append(html); // document sans tête : le pont passe devant
  } else {
    sortie.append(html.substr(0, position)).append(kScriptPont).append(html.substr(position));
  }
  return sortie;
}

std::string nouveau_jeton() {
  std::array<std::byte, 32> octets{};
  plateforme::remplir_aleatoire(octets);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string jeton;
  jeton.reserve(64);
  for (const auto o : octets) {
    const auto v = std::to_integer<unsigned>(o);
    jeton += kHex[v >> 4];
    jeton += kHex[v & 0xF];
  }
  return jeton;
}

ServeurNavigateur::ServeurNavigateur(const MagasinActifs& magasin, const RegistreCommandes& registre, std::string jeton,
                                     std::string politique_contenu)
    : magasin_(magasin),
      registre_(registre),
      jeton_(std::move(jeton)),
      politique_contenu_(std::move(politique_contenu)) {}

std::optional<ReponseHttp> ServeurNavigateur::refus_avant_corps(const RequeteHttp& requete) const {
  if (requete.chemin.starts_with(kPrefixePont)) {
    if (requete.methode != "POST") return refus(405, "Méthode non autorisée");
    const auto jeton = requete.en_tetes.find(std::string(kEnteteJeton));
    if (jeton == requete.en_tetes.end() || !jetons_egaux(jeton_, jeton->second)) {
      return refus(403, "Accès refusé : jeton de l'hôte absent ou invalide");
    }
    return std::nullopt;
  }
  if (requete.methode != "GET" && requete.methode != "HEAD") return refus(405, "Méthode non autorisée");
  return std::nullopt;
}

ReponseHttp ServeurNavigateur::traiter(const RequeteHttp& requete) const {
  if (auto refuse = refus_avant_corps(requete)) return std::move(*refuse);
  if (requete.chemin.starts_with(kPrefixePont)) {
    return appeler_commande(std::string_view(requete.chemin).substr(kPrefixePont.size()), requete);
  }
  const std::string chemin = requete.chemin == "/" ? "/index.html" : requete.chemin;
  auto actif = magasin_.lire(chemin);
  if (!actif) return refus(404, "Introuvable");
  if (chemin == "/index.html") actif->octets = inserer_pont(actif->octets);
  return {200, std::move(actif->type_contenu), std::move(actif->octets)};
}

ReponseHttp ServeurNavigateur::appeler_commande(std::string_view commande, const RequeteHttp& requete) const {
  nlohmann::json arguments;
  try {
    arguments = requete.corps.empty() ? nlohmann::json::object() : nlohmann::json::parse(requete.corps);
  } catch (const nlohmann::json::exception&) {
    return refus(400, "Arguments JSON invalides");
  }
  try {
    return reponse_json(200, {{"ok", true}, {"valeur", registre_.appeler(commande, arguments)}});
  } catch (const ErreurCommande& e) {
    return refus(200, e.what());
  } catch (const std::exception& e) {
    return refus(200, std::string("Erreur interne de l'hôte : ") + e.what());
  }
}

std::string ServeurNavigateur::serialiser(const ReponseHttp& reponse, bool avec_corps) const {
  std::string sortie = "HTTP/1.1 " + std::to_string(reponse.statut) + " " + std::string(texte_statut(reponse.statut)) +
                       "\r\nContent-Type: " + reponse.type_contenu +
                       "\r\nContent-Length: " + std::to_string(reponse.corps.size()) +
                       "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                       "\r\nContent-Security-Policy: " +
                       politique_contenu_ + "\r\n\r\n";
  if (avec_corps) sortie += reponse.corps;
  return sortie;
}

void servir_connexion(const plateforme::Prise& prise, const ServeurNavigateur& serveur) {
  auto lu = lire_requete(prise, serveur);
  if (auto* requete = std::get_if<RequeteHttp>(&lu)) {
    const auto reponse = serveur.traiter(*requete);
    (void)plateforme::ecrire_tout(prise, serveur.serialiser(reponse, requete->methode != "HEAD"));
  } else {
    (void)plateforme::ecrire_tout(prise, serveur.serialiser(std::get<ReponseHttp>(lu), true));
  }
}

int executer_mode_navigateur(const MagasinActifs& magasin, const RegistreCommandes& registre,
                             std::string_view politique_contenu, OptionsNavigateur options) {
  plateforme::Prise ecoute;
  try {
    ecoute = plateforme::ecouter_boucle_locale(options.port);
  } catch (const plateforme::ErreurReseau& e) {
    if (e.adresse_occupee()) {
      std::cerr << "Le port " << options.port
                << " de 127.0.0.1 est déjà utilisé : KALDRA Lumessa Pro est peut-être déjà ouvert. "
                   "Fermez l'autre fenêtre ou choisissez un autre port avec --port-local.\n";
    } else {
      std::cerr << "Impossible d'écouter sur 127.0.0.1:" << options.port << " : " << e.what() << "\n";
    }
    return 3;
  }

  const auto jeton = nouveau_jeton();
  const ServeurNavigateur serveur(magasin, registre, jeton, std::string(politique_contenu));
  const auto url = "http://127.0.0.1:" + std::to_string(plateforme::port_local(ecoute)) + "/?jeton=" + jeton;
  // Une seule ligne sur la sortie standard : c'est elle que lisent les outils de test.
  std::cout << "KALDRA_URL=" << url << std::endl;
  if (options.ouvrir) {
    if (auto erreur = plateforme::lancer_detache(plateforme::commande_ouverture(url))) {
      std::cerr << "Ouverture du navigateur impossible (" << *erreur << ") : ouvrez l'adresse ci-dessus.\n";
    }
  }

  std::atomic<int> actives{0};
  for (;;) {
    auto connexion = plateforme::accepter(ecoute, 1000);
    if (!connexion) continue;
    if (actives.load() >= kConnexionsMax) continue; // fermée aussitôt : trop de connexions ouvertes
    actives.fetch_add(1);
    std::thread([&serveur, &actives, prise = std::move(*connexion)]() {
      servir_connexion(prise, serveur);
      actives.fetch_sub(1);
    }).detach();
  }
}

} // namespace kaldra::navigateur
