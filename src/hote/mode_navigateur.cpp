/*
 * Serves the embedded page and a command bridge over HTTP on the loopback interface.
 * executer_mode_navigateur opens the port, creates the token, prints the address and hands control
 * to the common HTTP front. For a request, GestionnaireNavigateur::examiner judges the head before
 * the body is accepted, then repondre answers with a stored gzip file or passes the request to
 * ServeurNavigateur::traiter. Paths under the bridge prefix become calls to the command registry,
 * and other paths are looked up in the asset store. The token travels in the URL, is picked up by
 * the script inserted into the page, and returns in a header on each bridge call.
 */
#include "hote/mode_navigateur.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iostream>

#include "hote/commandes_hote.hpp"
#include "http/gzip.hpp"
#include "http/hote.hpp"
#include "http/jetons.hpp"
#include "plateforme/processus.hpp"
#include "plateforme/reseau.hpp"

namespace kaldra::navigateur {

namespace {

// The script below spells the same prefix out in its fetch call, so the two must change together.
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

// Compact output. Invalid UTF-8 in a string is replaced rather than making dump throw, so an error
// message with odd bytes can still be sent.
std::string json_texte(const nlohmann::json& valeur) {
  return valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ReponseHttp reponse_json(int statut, const nlohmann::json& valeur) {
  return {statut, "application/json; charset=utf-8", json_texte(valeur)};
}

// The page script relies on this shape: without ok set to true, it throws the erreur string to the
// caller.
ReponseHttp refus(int statut, std::string_view erreur) {
  return reponse_json(statut, {{"ok", false}, {"erreur", erreur}});
}

http::Reponse vers_http(const ReponseHttp& reponse) {
  return http::reponse_texte(reponse.statut, reponse.type_contenu, reponse.corps);
}

} // namespace

std::optional<RequeteHttp> requete_stricte(const http::Tete& tete) {
  // A single doubtful header line is enough to reject the whole head; nothing is repaired.
  if (tete.methode.empty() || !tete.cible.starts_with("/") || !tete.version.starts_with("HTTP/1.") ||
      tete.lignes_douteuses > 0) {
    return std::nullopt;
  }
  RequeteHttp requete;
  requete.methode = tete.methode;
  // "/a.js?x=1" gives "/a.js". Without "?" or "#", find_first_of returns npos and substr keeps the
  // whole target.
  requete.chemin = tete.cible.substr(0, tete.cible.find_first_of("?#"));
  for (const auto& e : tete.en_tetes) {
    // Deux Content-Length ou deux jetons différents : requête ambiguë.
    const auto [place, nouveau] = requete.en_tetes.emplace(e.nom, e.valeur);
    // emplace leaves the first value in place when the name already exists. A repeated header with
    // the same value is therefore accepted, and only a contradiction rejects the request.
    if (!nouveau && place->second != e.valeur) return std::nullopt;
  }
  return requete;
}

std::optional<RequeteHttp> analyser_entete(std::string_view tete) {
  // La ligne de requête n'a que trois mots séparés d'une espace.
  const auto premiere = tete.substr(0, tete.find("\r\n"));
  // "GET / HTTP/1.1" has exactly two spaces. "GET /a b HTTP/1.1" has three and is refused here,
  // before the general parser has to decide where the target ends.
  if (std::count(premiere.begin(), premiere.end(), ' ') != 2) return std::nullopt;
  const auto analysee = http::analyser_tete(tete);
  if (!analysee) return std::nullopt;
  return requete_stricte(*analysee);
}

bool jetons_egaux(std::string_view attendu, std::string_view recu) { return http::jetons_egaux(attendu, recu); }

// Only the first "</head>" counts, and the search is case-sensitive. The page's own scripts placed
// after that point find the bridge already defined.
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

std::string nouveau_jeton() { return http::nouveau_jeton(); }

ServeurNavigateur::ServeurNavigateur(const MagasinActifs& magasin, const RegistreCommandes& registre, std::string jeton,
                                     std::string politique_contenu)
    : magasin_(magasin),
      registre_(registre),
      jeton_(std::move(jeton)),
      politique_contenu_(std::move(politique_contenu)) {}

// An empty result means the request may go on. Bridge paths need POST and then a matching token;
// everything else is limited to GET and HEAD and needs no token, since the page has to load before
// its script can send one.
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
  // Checked again even though examiner has already done so: traiter is public and must not run a
  // command for a caller that skipped the first check.
  if (auto refuse = refus_avant_corps(requete)) return std::move(*refuse);
  if (requete.chemin.starts_with(kPrefixePont)) {
    // Only the part after the prefix is the command name: "/__hote/lire" calls "lire". It is
    // passed on as received, without percent-decoding.
    return appeler_commande(std::string_view(requete.chemin).substr(kPrefixePont.size()), requete);
  }
  const std::string chemin = requete.chemin == "/" ? "/index.html" : requete.chemin;
  auto actif = magasin_.lire(chemin);
  if (!actif) return refus(404, "Introuvable");
  // The comparison uses the rewritten path, so "/" and "/index.html" both receive the bridge.
  if (chemin == "/index.html") actif->octets = inserer_pont(actif->octets);
  return {200, std::move(actif->type_contenu), std::move(actif->octets)};
}

// An empty result is not an error: repondre then falls back to traiter, which produces the
// refusal, the 404 or the decompressed file.
std::optional<http::Reponse> ServeurNavigateur::fichier_gzip(const RequeteHttp& requete) const {
  if (refus_avant_corps(requete) || requete.chemin.starts_with(kPrefixePont)) return std::nullopt;
  // The document cannot go out as stored, because the bridge has to be inserted into its
  // decompressed text.
  if (requete.chemin == "/" || requete.chemin == "/index.html") return std::nullopt;
  const auto stocke = magasin_.lire_gzip(requete.chemin);
  if (!stocke) return std::nullopt;
  return http::reponse_gzip_stockee(stocke->type_contenu, stocke->gzip);
}

ReponseHttp ServeurNavigateur::appeler_commande(std::string_view commande, const RequeteHttp& requete) const {
  nlohmann::json arguments;
  try {
    // An empty body counts as an object without arguments. Text that is not JSON gives a 400, and
    // the registry is not called.
    arguments = requete.corps.empty() ? nlohmann::json::object() : nlohmann::json::parse(requete.corps);
  } catch (const nlohmann::json::exception&) {
    return refus(400, "Arguments JSON invalides");
  }
  try {
    return reponse_json(200, {{"ok", true}, {"valeur", registre_.appeler(commande, arguments)}});
  } catch (const ErreurCommande& e) {
    // A failed command still answers 200: the HTTP exchange worked, and ok set to false carries
    // the failure. The message goes out as it is, while other standard exceptions get a prefix
    // marking them as internal.
    return refus(200, e.what());
  } catch (const std::exception& e) {
    return refus(200, std::string("Erreur interne de l'hôte : ") + e.what());
  }
}

http::Reglages ServeurNavigateur::reglages(std::uint16_t port) const {
  http::Reglages reglages;
  // The head limit matches kTailleMaxEntete. The body budget just below comes to 512 + 64 = 576
  // MiB, so one body of the maximum size leaves 64 MiB for others.
  reglages.limites.taille_max_tete = kTailleMaxEntete;
  // Un très gros corps (sauvegarde) à la fois, et la place pour les petits appels à côté.
  reglages.limites.budget_corps_total = kTailleMaxCorps + 64 * 1024 * 1024;
  // Un seul client possible (127.0.0.1) : pas de plafond par adresse, seulement le total.
  reglages.limites.connexions_par_adresse = reglages.limites.connexions_en_lecture;
  // The port is captured by value because the function object outlives this call.
  reglages.hote_autorise = [port](std::string_view host) { return http::hote_autorise_boucle_locale(host, port); };
  reglages.en_tetes_communs = {"Connection: close", "Cache-Control: no-store", "X-Content-Type-Options: nosniff",
                               "Content-Security-Policy: " + politique_contenu_};
  // These replies are built in advance with refus, so the page reads them like any other refusal.
  reglages.si_tete_invalide = vers_http(refus(400, "Requête mal formée"));
  reglages.si_tete_trop_grande = vers_http(refus(431, "En-tête trop grand"));
  reglages.si_delai = vers_http(refus(408, "Requête incomplète"));
  return reglages;
}

std::string ServeurNavigateur::serialiser(const ReponseHttp& reponse, bool avec_corps) const {
  const auto r = vers_http(reponse);
  // Port 0 is harmless here: only the common headers are used, and they do not depend on the port.
  // The head is computed from the full response even when the body is left out.
  std::string sortie = http::entete_reponse(r, reglages(0).en_tetes_communs);
  if (avec_corps) sortie += reponse.corps;
  return sortie;
}

// Either fills in reponse, which refuses the request, or sets longueur_corps to the number of body
// bytes to expect. The order of the tests decides which status a request with several faults
// receives.
http::Examen GestionnaireNavigateur::examiner(const http::Tete& tete, const std::string&) {
  http::Examen examen;
  const auto requete = requete_stricte(tete);
  if (!requete) {
    examen.reponse = vers_http(refus(400, "Requête mal formée"));
    return examen;
  }
  const auto& en_tetes = requete->en_tetes;
  // Body length is taken from Content-Length alone, so a request framed another way is turned
  // down.
  if (en_tetes.contains("transfer-encoding")) {
    examen.reponse = vers_http(refus(501, "Transfer-Encoding non pris en charge"));
    return examen;
  }
  std::size_t longueur = 0;
  if (const auto trouve = en_tetes.find("content-length"); trouve != en_tetes.end()) {
    const auto& texte = trouve->second;
    // Digits only, so "-1", "+5" and "1e3" are refused. Twelve digits reach at most 999999999999,
    // which stoull converts without overflow; a longer number is refused here instead of throwing.
    if (texte.empty() || texte.size() > 12 || texte.find_first_not_of("0123456789") != std::string::npos) {
      examen.reponse = vers_http(refus(400, "Content-Length invalide"));
      return examen;
    }
    longueur = std::stoull(texte);
  } else if (requete->methode == "POST") {
    examen.reponse = vers_http(refus(411, "Content-Length obligatoire"));
    return examen;
  }
  // Method and token are checked before the size limit: a bridge call without the right token gets
  // 403 whatever length it announces.
  if (auto refus_tete = serveur_.refus_avant_corps(*requete)) {
    examen.reponse = vers_http(*refus_tete);
    return examen;
  }
  // GET et HEAD n'ont pas de corps : on ne l'attend ni ne le lit.
  if (longueur > 0 && (requete->methode == "GET" || requete->methode == "HEAD")) {
    examen.reponse = vers_http(refus(400, "Corps refusé pour GET et HEAD"));
    return examen;
  }
  // Exactly 512 MiB is still accepted.
  if (longueur > kTailleMaxCorps) {
    examen.reponse = vers_http(refus(413, "Corps de requête trop grand"));
    return examen;
  }
  examen.longueur_corps = longueur;
  return examen;
}

http::Reponse GestionnaireNavigateur::repondre(const http::Tete& tete, std::string corps, const std::string&) {
  // The head is analysed a second time because examiner keeps nothing between the two calls.
  auto requete = requete_stricte(tete);
  if (!requete) return vers_http(refus(400, "Requête mal formée"));
  if (http::accepte_codage(tete, "gzip")) {
    // Bridge calls never take this branch, since fichier_gzip returns nothing for their prefix.
    if (auto stocke = serveur_.fichier_gzip(*requete)) return std::move(*stocke);
  }
  requete->corps = std::move(corps);
  return vers_http(serveur_.traiter(*requete));
}

void servir_connexion(const plateforme::Prise& prise, const ServeurNavigateur& serveur) {
  GestionnaireNavigateur gestionnaire(serveur);
  // Port inconnu ici : seul le nom d'hôte de la boucle locale compte.
  auto reglages = serveur.reglages(plateforme::port_local(prise));
  http::servir_connexion(prise, gestionnaire, reglages, "127.0.0.1");
}

// The port is opened first, so a failure returns kCodePortPris before any token or address exists.
// The address is printed and flushed before the serving loop starts, which lets a program reading
// the output connect at once.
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
    return kCodePortPris;
  }

  const auto jeton = nouveau_jeton();
  // Replaced by the port actually bound, which differs from the request if that was 0. The Host
  // check below compares against this value.
  options.port = plateforme::port_local(ecoute);
  const ServeurNavigateur serveur(magasin, registre, jeton, std::string(politique_contenu));
  const auto url = "http://127.0.0.1:" + std::to_string(plateforme::port_local(ecoute)) + "/?jeton=" + jeton;
  // Une seule ligne sur la sortie standard : c'est elle que lisent les outils de test.
  std::cout << "KALDRA_URL=" << url << std::endl;
  // A supplied ouvrir_page takes precedence, even when ouvrir is false.
  if (options.ouvrir_page) {
    options.ouvrir_page(url);
  } else if (options.ouvrir) {
    // A failure to open the browser is only reported; the server still starts, as the address has
    // already been printed.
    if (auto erreur = plateforme::lancer_detache(plateforme::commande_ouverture(url))) {
      std::cerr << "Ouverture du navigateur impossible (" << *erreur << ") : ouvrez l'adresse ci-dessus.\n";
    }
  }

  // Sert jusqu'à la fin du processus, avec le front commun (délais, plafonds, Host).
  static const std::atomic<bool> toujours{true};
  // The handler holds a reference to serveur, a local of this function, so it must not be used
  // once this function has returned.
  http::servir(std::move(ecoute), std::make_shared<GestionnaireNavigateur>(serveur),
               std::make_shared<const http::Reglages>(serveur.reglages(options.port)), toujours);
  return 0;
}

} // namespace kaldra::navigateur
